// Function 43h, the firmware password check: ECX names a 269-byte "$PASSWDI"
// record {signature, size 269, action at 12, text at 13}. A query (action 0)
// answers at offset 12: 1 when [BiosPassword] Password is set, else 0. A
// compare (action 1) answers at offset 13: 0 right; wrong, 1 while tries are
// left and 2 once [BiosPassword] Tries wrong ones were given in this run (then
// every compare answers 2, the right text too, as a locked firmware would).
//
// The record is answered in place and left as it is, so that tests see what
// the program left in its buffer. The password lives only in machine.ini and
// in this process.
#include <cstring>
#include <string>

#include "SimFirmware.h"
#include "SimMachine.h"
#include "SimMemory.h"

namespace {

constexpr uint32_t RECORD_SIZE = 269;
constexpr uint32_t ACTION_OFFSET = 12;
constexpr uint32_t TEXT_OFFSET = 13;
constexpr uint32_t TEXT_BYTES = 256;
constexpr uint8_t ACTION_QUERY = 0;
constexpr uint8_t ACTION_COMPARE = 1;
constexpr uint8_t COMPARE_RIGHT = 0;
constexpr uint8_t COMPARE_RETRY = 1;
constexpr uint8_t COMPARE_NO_MORE = 2;

struct BIOS_PASSWORD {
  std::string sPassword;
  uint32_t dwTries = 3;
  uint32_t dwWrong = 0;
};

BIOS_PASSWORD g_sPassword;

bool Answer(SIM_SMI_CALL& sCall, uint8_t byStatus) {
  SimSetAl(sCall.pRegs, byStatus);
  return true;
}

uint8_t Compare(const uint8_t* pbyText) {
  if (g_sPassword.dwWrong >= g_sPassword.dwTries) return COMPARE_NO_MORE;
  const std::string sGiven(reinterpret_cast<const char*>(pbyText), strnlen(reinterpret_cast<const char*>(pbyText), TEXT_BYTES));
  if (sGiven == g_sPassword.sPassword) return COMPARE_RIGHT;
  g_sPassword.dwWrong++;
  return g_sPassword.dwWrong >= g_sPassword.dwTries ? COMPARE_NO_MORE : COMPARE_RETRY;
}

bool PasswordCheck(SIM_SMI_CALL& sCall) {
  const uint32_t dwAddress = sCall.pRegs->dwEcx;
  uint8_t abyRecord[RECORD_SIZE];
  if (!SimPhysRead(dwAddress, abyRecord, RECORD_SIZE) || std::memcmp(abyRecord, "$PASSWDI", 8) != 0 ||
      (abyRecord[8] | abyRecord[9] << 8 | abyRecord[10] << 16 | static_cast<uint32_t>(abyRecord[11]) << 24) !=
          RECORD_SIZE) {
    return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  }
  const uint8_t byAction = abyRecord[ACTION_OFFSET];
  if (byAction == ACTION_QUERY) {
    const uint8_t bySet = g_sPassword.sPassword.empty() ? 0 : 1;
    SimPhysWrite(dwAddress + ACTION_OFFSET, &bySet, 1);
    return Answer(sCall, SIM_ANSWER_SUCCESS);
  }
  if (byAction != ACTION_COMPARE) return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  const uint8_t byResult = Compare(abyRecord + TEXT_OFFSET);
  std::memset(abyRecord, 0, sizeof(abyRecord));
  SimPhysWrite(dwAddress + TEXT_OFFSET, &byResult, 1);
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

}  // namespace

bool SimFirmwarePasswordAttach(std::string* psError) {
  g_sPassword = BIOS_PASSWORD{};
  g_sPassword.sPassword = SimMachineSetting("BiosPassword", "Password", "");
  if (g_sPassword.sPassword.size() >= TEXT_BYTES) {
    *psError = "[BiosPassword] Password: at most 255 characters";
    return false;
  }
  uint64_t qwTries = 3;
  if (!SimFirmwareNumber("BiosPassword", "Tries", "3", 255, &qwTries, psError)) return false;
  if (qwTries == 0) {
    *psError = "[BiosPassword] Tries = 0: expected 1 to 255";
    return false;
  }
  g_sPassword.dwTries = static_cast<uint32_t>(qwTries);
  SimFirmwareRegister(0x43, PasswordCheck);
  return true;
}

void SimFirmwarePasswordDetach() { g_sPassword = BIOS_PASSWORD{}; }
