// An OEM's password service behind command byte 40h with "SM" (534Dh) in the
// upper half of EAX: is a KVW password installed (AH 01h, EBX 0), does flashing
// need the MVQ password (AH 00h, EBX 80h), and the password itself: handed over
// (AH 01h, EBX 1, ESI = text) and then checked (AH 01h, EBX 5, EDI = text).
// The password lives only in machine.ini and in this process; nothing logs it.
#include <string>

#include "SimIni.h"
#include "SimMachine.h"
#include "SimMemory.h"
#include "SimSmi.h"

namespace {

constexpr uint8_t OEM_COMMAND = 0x40;
constexpr uint32_t OEM_MARKER = 0x534D;
constexpr uint32_t TEXT_BYTES = 64;
// Answers in EAX: 0 success; bit 0 denied, bit 1 locked (no attempts left),
// bit 2 invalid parameter; bit 31 not supported.
constexpr uint32_t EAX_SUCCESS = 0;
constexpr uint32_t EAX_DENIED = 1u << 0;
constexpr uint32_t EAX_LOCKED = 1u << 1;
constexpr uint32_t EAX_INVALID = 1u << 2;
constexpr uint32_t EAX_NOT_SUPPORTED = 1u << 31;

struct OEM_PASSWORD {
  bool bKvw = false;
  bool bRequireAdmin = false;
  std::string sPassword;
  uint32_t dwAttempts = 3;
  uint32_t dwFailures = 0;
  bool bHandedOver = false;
};

OEM_PASSWORD g_sOem;

bool ReadText(uint32_t dwAddress, std::string* psText) {
  char acText[TEXT_BYTES + 1] = {};
  if (dwAddress == 0 || !SimPhysRead(dwAddress, acText, TEXT_BYTES)) return false;
  *psText = acText;  // the caller's text ends with its NUL within the 64 bytes
  return true;
}

uint32_t CheckPassword(uint32_t dwText) {
  std::string sText;
  if (!g_sOem.bHandedOver || !ReadText(dwText, &sText)) return EAX_INVALID;
  g_sOem.bHandedOver = false;
  if (g_sOem.dwFailures >= g_sOem.dwAttempts) return EAX_LOCKED;
  if (sText == g_sOem.sPassword) {
    g_sOem.dwFailures = 0;
    return EAX_SUCCESS;
  }
  g_sOem.dwFailures++;
  return g_sOem.dwFailures >= g_sOem.dwAttempts ? EAX_LOCKED : EAX_DENIED;
}

uint32_t Serve(MACHINE_SMI_REGS* pRegs) {
  uint8_t byAh = static_cast<uint8_t>(pRegs->dwEax >> 8);
  std::string sText;
  pRegs->dwEcx = 0;
  if (byAh == 0x01 && pRegs->dwEbx == 0) {
    pRegs->dwEcx = g_sOem.bKvw ? 1 : 0;
    return EAX_SUCCESS;
  }
  if (byAh == 0x00 && pRegs->dwEbx == 0x80) {
    pRegs->dwEcx = g_sOem.bRequireAdmin ? 1 : 0;
    return EAX_SUCCESS;
  }
  if (byAh == 0x01 && pRegs->dwEbx == 1) {
    g_sOem.bHandedOver = ReadText(pRegs->dwEsi, &sText);
    return g_sOem.bHandedOver ? EAX_SUCCESS : EAX_INVALID;
  }
  if (byAh == 0x01 && pRegs->dwEbx == 5) return CheckPassword(pRegs->dwEdi);
  return EAX_NOT_SUPPORTED;
}

bool Flag(const char* pcKey, bool* pbValue, std::string* psError) {
  std::string sValue = SimMachineSetting("OemPassword", pcKey, "0");
  if (sValue != "0" && sValue != "1") {
    *psError = std::string("[OemPassword] ") + pcKey + " = \"" + sValue + "\": expected 0 or 1";
    return false;
  }
  *pbValue = sValue == "1";
  return true;
}

}  // namespace

bool SimOemPasswordAttach(std::string* psError) {
  g_sOem = OEM_PASSWORD{};
  if (!Flag("Kvw", &g_sOem.bKvw, psError) || !Flag("RequireAdmin", &g_sOem.bRequireAdmin, psError)) return false;
  g_sOem.sPassword = SimMachineSetting("OemPassword", "Password", "");
  if (g_sOem.sPassword.size() >= TEXT_BYTES) {
    *psError = "[OemPassword] Password: at most 63 characters";
    return false;
  }
  uint64_t qwAttempts = 3;
  std::string sAttempts = SimMachineSetting("OemPassword", "Attempts", "3");
  if (!SimParseNumber(sAttempts, &qwAttempts) || qwAttempts == 0 || qwAttempts > 255) {
    *psError = "[OemPassword] Attempts = \"" + sAttempts + "\": expected 1 to 255";
    return false;
  }
  g_sOem.dwAttempts = static_cast<uint32_t>(qwAttempts);
  SimRegisterSmiHandler({SimSmiPort(), OEM_COMMAND, std::nullopt, std::nullopt}, [](SIM_SMI_CALL& sCall) {
    if (sCall.pRegs->dwEax >> 16 != OEM_MARKER) return false;
    // [Faults] OemPasswordEax: every call answers this EAX instead.
    std::string sFault = SimMachineSetting("Faults", "OemPasswordEax", "");
    uint64_t qwFault = 0;
    if (!sFault.empty() && SimParseNumber(sFault, &qwFault) && qwFault <= 0xFFFFFFFFu) {
      sCall.pRegs->dwEax = static_cast<uint32_t>(qwFault);
      return true;
    }
    sCall.pRegs->dwEax = Serve(sCall.pRegs);
    return true;
  });
  return true;
}

void SimOemPasswordDetach() { g_sOem = OEM_PASSWORD{}; }
