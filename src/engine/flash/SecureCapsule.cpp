#include "engine/flash/SecureCapsule.h"

#include <cstring>

#include "front/IniValue.h"
#include "front/LogFile.h"
#include "front/PlatformFacts.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr char EXT_INFO_SENT[] = "$EXT";
constexpr char EXT_INFO_ESP_ANSWER[] = "$EXO";
constexpr DWORD SIGNATURE_SIZE = 4;

void BuildExtInfo(BYTE* pbyExtInfo) {
  std::memset(pbyExtInfo, 0, CAPSULE_EXT_INFO_SIZE);
  std::memcpy(pbyExtInfo, EXT_INFO_SENT, SIGNATURE_SIZE);
  const DWORD dwSize = CAPSULE_EXT_INFO_SIZE;
  std::memcpy(pbyExtInfo + SIGNATURE_SIZE, &dwSize, sizeof(dwSize));
  pbyExtInfo[8] = g_sIniValue.sSecureUpdate.bViaEsp ? 1 : 0;
}

// A firmware that took no notice of the call left AL as the command value:
// it has no capsule function, whatever else it says.
bool IsUnhandledAnswer(int iStatus) {
  return static_cast<BYTE>(iStatus) == static_cast<BYTE>(GetSmiValue());
}

}  // namespace

int SecureUpdateConditionCheck() {
  LogEnterFunction(__func__, "");
  // The probe sends an empty list; its size is what the firmware expects.
  static BYTE s_abyList[CAPSULE_PIECE_LIST_SIZE];
  std::memset(s_abyList, 0, sizeof(s_abyList));
  BYTE abyExtInfo[CAPSULE_EXT_INFO_SIZE];
  BuildExtInfo(abyExtInfo);
  DebugMessage("OVRIX 48h\n", 0);
  const int iStatus =
      ZYRSecureCapsuleFlash(s_abyList, sizeof(s_abyList), abyExtInfo, sizeof(abyExtInfo), 0, nullptr);
  if (static_cast<BYTE>(iStatus) == OVRIX_FUN_NOT_SUPPORTED || IsUnhandledAnswer(iStatus)) {
    LogLeaveFunction(__func__, " (Platform not support OVRIX 48h)");
    return SECURE_ROUTE_NONE;
  }
  SetSecureFlashSupported(1);
  const bool bEsp =
      std::memcmp(abyExtInfo, EXT_INFO_ESP_ANSWER, SIGNATURE_SIZE) == 0 && g_sIniValue.sSecureUpdate.bViaEsp;
  LogPrint(__func__, bEsp ? "Platform support via ESP.\n" : "Platform support via Memory.\n");
  LogLeaveFunction(__func__, "");
  return bEsp ? SECURE_ROUTE_ESP : SECURE_ROUTE_MEMORY;
}
