// The OEM secure function 4Ch: ESI names a one-entry piece list {u32 1, u32 0,
// u64 size, u64 address}, EDI the step (1 validate, 0 write). An entry of
// size 0 is the probe, answered 01h. Validation answers 00h with AH =
// [OemSecure] ValidateAh, or 20h when the image is denied for this hardware;
// the write keeps the image the entry names and answers 00h with AH =
// WriteAh and CL = Mode (with bit 2 clear nothing is kept). Without [OemSecure] Supported every call answers EFh.
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "SimFirmwareCapsule.h"
#include "SimMachine.h"
#include "SimMemory.h"
#include "SimSession.h"

namespace {

constexpr uint32_t LIST_ENTRY = 8;
constexpr uint32_t IMAGE_MAX = 0x8000000;
constexpr uint8_t ANSWER_AVAILABLE = 0x01;
constexpr uint8_t ANSWER_DENIED = 0x20;
constexpr uint32_t STEP_VALIDATE = 1;
constexpr uint8_t WRITTEN = 0x04;

struct OEM_SECURE {
  bool bSupported = false;
  bool bDeny = false;
  uint8_t byValidateAh = 0;
  uint8_t byWriteAh = 0;
  uint8_t byMode = 0;
};

OEM_SECURE g_sOem;

bool Answer(SIM_SMI_CALL& sCall, uint8_t byAl, uint8_t byAh) {
  sCall.pRegs->dwEcx = (sCall.pRegs->dwEcx & ~0xFFu) | g_sOem.byMode;
  SimSetAh(sCall.pRegs, byAh);
  SimSetAl(sCall.pRegs, byAl);
  return true;
}

bool Function4Ch(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  if (!g_sOem.bSupported) return Answer(sCall, SIM_ANSWER_NOT_SUPPORTED, 0);
  uint64_t aqwEntry[2] = {};
  uint32_t dwCount = 0;
  if (!SimPhysRead(pRegs->dwEsi, &dwCount, sizeof(dwCount)) || dwCount != 1 ||
      !SimPhysRead(uint64_t{pRegs->dwEsi} + LIST_ENTRY, aqwEntry, sizeof(aqwEntry))) {
    return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT, 0);
  }
  const uint64_t qwSize = aqwEntry[0], qwAddress = aqwEntry[1];
  if (qwSize == 0) return Answer(sCall, ANSWER_AVAILABLE, 0);
  if (!SimSessionPasswordProven()) return Answer(sCall, SIM_ANSWER_ACCESS_PROHIBITED, 0);
  if (qwSize > IMAGE_MAX || qwSize != pRegs->dwEcx || qwAddress == 0 || qwAddress + qwSize > 0x100000000ull) {
    return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT, 0);
  }
  if (pRegs->dwEdi == STEP_VALIDATE) {
    return g_sOem.bDeny ? Answer(sCall, ANSWER_DENIED, 0) : Answer(sCall, SIM_ANSWER_SUCCESS, g_sOem.byValidateAh);
  }
  std::vector<uint8_t> abyImage(qwSize);
  if (!SimPhysRead(qwAddress, abyImage.data(), static_cast<uint32_t>(qwSize))) {
    return Answer(sCall, SIM_ANSWER_READ_FAIL, 0);
  }
  // A write that the firmware reports as failed (bit 2 clear) left nothing behind.
  if ((g_sOem.byWriteAh & WRITTEN) != 0 && !SimKeepCapsule(abyImage, {"oem", 1, 1, g_sOem.byMode})) {
    return Answer(sCall, SIM_ANSWER_WRITE_FAIL, 0);
  }
  return Answer(sCall, SIM_ANSWER_SUCCESS, g_sOem.byWriteAh);
}

bool Byte(const char* pcKey, const char* pcDefault, uint8_t* pbyValue, std::string* psError) {
  uint64_t qw = 0;
  if (!SimFirmwareNumber("OemSecure", pcKey, pcDefault, 0xFF, &qw, psError)) return false;
  *pbyValue = static_cast<uint8_t>(qw);
  return true;
}

}  // namespace

bool SimFirmwareOemSecureAttach(std::string* psError) {
  g_sOem = OEM_SECURE{};
  uint8_t bySupported = 0, byDeny = 0;
  if (!Byte("Supported", "0", &bySupported, psError) || !Byte("Deny", "0", &byDeny, psError) ||
      !Byte("ValidateAh", "0x01", &g_sOem.byValidateAh, psError) ||
      !Byte("WriteAh", "0x04", &g_sOem.byWriteAh, psError) || !Byte("Mode", "0", &g_sOem.byMode, psError)) {
    return false;
  }
  g_sOem.bSupported = bySupported != 0;
  g_sOem.bDeny = byDeny != 0;
  SimFirmwareRegister(0x4C, Function4Ch);
  return true;
}

void SimFirmwareOemSecureDetach() { g_sOem = OEM_SECURE{}; }
