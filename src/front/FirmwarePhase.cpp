#include "front/FirmwarePhase.h"

#include "front/ArgParse.h"

#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/Console.h"
#include "engine/commands/CertificateDb.h"
#include "engine/firmware/OemHooks.h"
#include "engine/commands/CmosCommands.h"
#include "engine/commands/OtherFunctions.h"
#include "engine/firmware/BoardOem.h"
#include "engine/firmware/FirmwareIdentity.h"
#include "engine/flash/FlashComplete.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "front/OptionFilter.h"
#include "engine/firmware/PowerPolicy.h"
#include "engine/image/VersionTable.h"
#include "front/MultiImage.h"
#include "engine/image/PlatformCheck.h"
#include "engine/firmware/PlatformModel.h"
#include "base/ReturnCode.h"
#include "front/Usage.h"
#include "generic/smi/SmiBuffer.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/smi/smi.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/PlatformFacts.h"


namespace {

using namespace MessageNumber;

constexpr const char* PHASE_NAME = "MainFlow2_InitAndFunctionWithOVRIX";
constexpr int PHASE_STOP = 1;
constexpr int PHASE_GO_ON = 0;
constexpr int STATUS_FAILED = -1;
constexpr int STATUS_DONE = 0;
// DoFuncCMOS gives this when no CMOS command was asked for. Any other result ends the phase and
// becomes the status itself.
constexpr int DO_FUNC_CMOS_NONE = 1;
constexpr int UPDATE_DB_FAILED = 2;
constexpr int OTHER_FUNCTIONS_NONE = 1;
constexpr int OTHER_FUNCTIONS_FAILED = -1;
constexpr int ATP_FLASH_ALLOWED = 1;
// Upper limit of the start delay; 3600 seconds make 3,600,000 ms, while more than 4,294,967
// seconds would overflow the DWORD product.
constexpr DWORD MAX_DELAY_SECONDS = 3600;

// What the phase holds while it runs: the identity record and its bitmap,
// which is freed on every path out of the phase.
struct PHASE_STATE {
  // Zeroed at the start, so its filter table pointer is null if the phase stops before the 10h
  // call.
  OVRIX_SUPPORT_INFO sSupportInfo;
  int* piStatus;
};

// Returns PHASE_STOP in every case, so a caller can end the phase with one return statement.
// LearnPlatform frees the bitmap after the filter has used it, so the pointer may already be
// cleared here.
int Stop(PHASE_STATE* pState, int iStatus, const char* pcNote) {
  FreeMemAndNull(&pState->sSupportInfo.pbyFilterTable);
  *pState->piStatus = iStatus;
  LogLeaveFunction(PHASE_NAME, pcNote);
  return PHASE_STOP;
}

// Tells the firmware that the run is over, without an after-flash action. The
// flash-by-firmware check has not run by this phase.
void CompleteWithoutAction() { FlashComplete_QMT(1, &g_sArgValue, 0, 0); }

// For stops made once the firmware has answered: the completion call goes out first, then the
// common cleanup.
int StopAfterCompletion(PHASE_STATE* pState, int iStatus, const char* pcNote) {
  CompleteWithoutAction();
  return Stop(pState, iStatus, pcNote);
}

// Hands the part of the reserved buffer behind the command part to the OEM hook. Only three memory
// modes take part, and without a window the hook is not called.
void OfferImageWindow() {
  int iMode = GetSmiMemType();
  if (iMode != SMI_MEM_ACPI_TABLE && iMode != SMI_MEM_RESERVED && iMode != SMI_MEM_CMD_BUF_V2) return;
  DWORD dwAddress = 0, dwSize = 0;
  if (GetImageBuffer(FIRMWARE_PHASE_COMMAND_PART_SIZE, &dwAddress, &dwSize)) {
    OemHookAfterOvrixInit(dwAddress, dwSize);
  }
}

void WaitBeforeRun() {
  int iSeconds = g_sIniValue.sUi.iBeforeRunToolDelayTime;
  if (iSeconds <= 0) return;
  // Zero and negative settings have returned above, so the cast cannot turn -1 into a huge wait. A
  // setting of 5000 is cut to 3600.
  DWORD dwSeconds = static_cast<DWORD>(iSeconds) < MAX_DELAY_SECONDS ? static_cast<DWORD>(iSeconds) : MAX_DELAY_SECONDS;
  LogPrint(PHASE_NAME, "Wait %u seconds before the run\n", dwSeconds);
  ZYRDelayMs(dwSeconds * 1000);
}

// The region skip is only switched on here, so on other platforms a skip chosen in the settings
// stays as it was.
void NoteCpuVendor() {
  g_bAmdPlatform = CheckAMDPlatform() ? 1 : 0;
  // No descriptor regions exist on these platforms.
  if (g_bAmdPlatform) g_sIniValue.sRegion.bSkipRegionCheck = 1;
}

// Ends the run in both cases; only a failed query sets a return code and the error status.
int ShowCurrentPlatform(PHASE_STATE* pState) {
  if (!SMI_GetPlatformInfo(g_pcOnboardModelName, g_pcOnboardBiosVersion, g_pcOnboardBiosBuild)) {
    ShowMessage(MESSAGE_PLATFORM_VERSION, "");
    SetReturnCode(RETURN_CODE_PLATFORM_INFO_FAILED);
    return StopAfterCompletion(pState, STATUS_FAILED, " (platform information not available)");
  }
  ShowCurrentBiosInfo(g_pcOnboardModelName, g_pcOnboardBiosVersion, g_pcOnboardBiosBuild);
  return StopAfterCompletion(pState, STATUS_DONE, " (current BIOS information shown)");
}

// A record with six zero fields counts as having no date, and ShowBiosInfo then drops the build
// line. Month 3, day 7, year 24, 9:05:00 gives "03/07/2024 09:05:00".
void FormatBuildDate(const BVDT_INFO& sInfo, char* pcDate, DWORD dwSize) {
  if (sInfo.byBuildMonth == 0 && sInfo.byBuildDay == 0 && sInfo.byBuildYear == 0 && sInfo.byBuildHour == 0 &&
      sInfo.byBuildMinute == 0 && sInfo.byBuildSecond == 0) {
    BoundedStrCopy(pcDate, PLATFORM_TEXT_NONE, dwSize);
    return;
  }
  BoundedSnprintf(pcDate, dwSize, "%02d/%02d/20%02d %02d:%02d:%02d", sInfo.byBuildMonth, sInfo.byBuildDay,
                  sInfo.byBuildYear, sInfo.byBuildHour, sInfo.byBuildMinute, sInfo.byBuildSecond);
}

// GetBiosFileInfo also fills the global g_sBvdtInfo, from which the date is built, so it has to
// succeed before the formatting.
int ShowNewImage(PHASE_STATE* pState) {
  char acModel[BIOS_INFO_MODEL_SIZE] = {};
  char acVersion[BIOS_INFO_VERSION_SIZE] = {};
  if (!GetBiosFileInfo(g_sIniValue.sFdFile.acFileName, acModel, sizeof(acModel), acVersion, sizeof(acVersion),
                       &g_sBvdtInfo)) {
    return StopAfterCompletion(pState, STATUS_FAILED, "fail in GetBiosFileInfo");
  }
  char acDate[BIOS_INFO_BUILD_SIZE] = {};
  FormatBuildDate(g_sBvdtInfo, acDate, sizeof(acDate));
  ShowNewBiosInfo(acModel, acVersion, acDate);
  return StopAfterCompletion(pState, STATUS_DONE, " (new BIOS information shown)");
}

int RunOtherFunctions(PHASE_STATE* pState) {
  ShowBanner(false);
  int iResult = CheckOtherFunctions(0);
  if (iResult == OTHER_FUNCTIONS_NONE) {
    // Going on needs neither Stop nor a completion call: the bitmap was freed in LearnPlatform,
    // and the run still has work for the firmware.
    LogLeaveFunction(PHASE_NAME, "");
    return PHASE_GO_ON;
  }
  if (iResult == OTHER_FUNCTIONS_FAILED) {
    return StopAfterCompletion(pState, STATUS_FAILED, "CheckOtherFunctions return < 0");
  }
  return StopAfterCompletion(pState, STATUS_DONE, "CheckOtherFunctions return = 0");
}

// The filter may switch the AC or battery check on after the power policy
// ran over the 10h answer: the policy is judged again on that same answer.
bool PowerPolicyHoldsAfterFilter(OVRIX_SUPPORT_INFO& sInfo) {
  // With the checks unchanged, the verdict reached during the 10h call still stands.
  if (!OptionFilterChangedPowerPolicy()) return true;
  // CheckAcDcPower expects an answer buffer, so one is rebuilt from the two bytes kept in the
  // record, each at its own offset; the rest stays zero.
  BYTE abyAnswer[OVRIX_SUPPORT_BUFFER_SIZE] = {};
  abyAnswer[OVRIX_ANSWER_AC] = sInfo.byAcAdapter;
  abyAnswer[OVRIX_ANSWER_BATTERY_LIFE] = sInfo.byBatteryLife;
  return CheckAcDcPower(&sInfo, &g_sPowerStatus, &g_sArgValue, abyAnswer) == POWER_POLICY_PASS;
}

// Steps 8 to 12: identity and permissions, the hook, the certificate
// database, the filter and the anti-theft state. False when the phase stopped.
bool LearnPlatform(PHASE_STATE* pState, char* pcArgumentLine, int* piResult) {
  OVRIX_SUPPORT_INFO& sInfo = pState->sSupportInfo;
  SetArgWordParser(&ParseArg);
  int iSupport =
      SMI_IsSupportOvrix(&sInfo, &g_sPowerStatus, &g_sArgValue, &g_sVariableGuid, g_pcEraseVariableFile, g_pcIniDir);
  if (iSupport != OVRIX_SUPPORT_OK) {
    if (iSupport != OVRIX_SUPPORT_CALL_FAILED) CompleteWithoutAction();
    SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
    *piResult = Stop(pState, STATUS_FAILED, "call 10h fail.");
    return false;
  }
  SMI_NotifyHookPoint1();
  if (g_sIniValue.sOthers.iUpdateVariableDb == 1 && UpdateDbFromFile() == UPDATE_DB_FAILED) {
    ShowMessage(MESSAGE_UPDATE_VARIABLE_DB_FAILED, "");
    SetReturnCode(RETURN_CODE_UPDATE_AREA_ERROR);
    *piResult = Stop(pState, STATUS_FAILED, " (UpdateDbFromFile failed)");
    return false;
  }
  bool bPermitted =
      CheckOptionFilter(sInfo.pbyFilterTable, sInfo.dwFilterLength, pcArgumentLine, &g_sIniValue, &g_sArgValue);
  FreeMemAndNull(&sInfo.pbyFilterTable);
  if (!bPermitted) {
    *piResult = Stop(pState, STATUS_FAILED, " (option not permitted)");
    return false;
  }
  if (!PowerPolicyHoldsAfterFilter(sInfo)) {
    CompleteWithoutAction();
    *piResult = Stop(pState, STATUS_FAILED, " (power policy forced by the firmware refuses)");
    return false;
  }
  if (g_sArgValue.bNewOvrixVersion && SMI_IsATpSupport() != ATP_FLASH_ALLOWED) {
    *piResult = Stop(pState, STATUS_FAILED, " (anti-theft state refuses the update)");
    return false;
  }
  return true;
}

// Copies a text that may hold 16-bit characters, never reading past its end:
// a 16-bit text ends at a 16-bit zero, any other at a zero byte.
void CopyIdentityText(char* pcOut, DWORD dwOutSize, const char* pcText) {
  // Clearing the whole output first supplies the terminator, and a null text comes out empty.
  ZYRSetMem(pcOut, 0, dwOutSize);
  if (pcText == nullptr) return;
  bool bWide = pcText[0] != '\0' && pcText[1] == '\0';
  DWORD dwStep = bWide ? 2 : 1;
  // The bound keeps the last character zero: with 64 bytes, a 16-bit copy last writes bytes 60 and
  // 61, a plain one byte 62.
  for (DWORD i = 0; i + dwStep < dwOutSize; i += dwStep) {
    if (pcText[i] == '\0' && (!bWide || pcText[i + 1] == '\0')) break;
    pcOut[i] = pcText[i];
    if (bWide) pcOut[i + 1] = pcText[i + 1];
  }
}

// Works on local copies because the conversion is done in place and would otherwise change the
// caller's texts.
void ShowBiosInfo(const char* const apcLabels[3], const char* pcModelName, const char* pcVersion, const char* pcBuild) {
  char acModel[BIOS_INFO_MODEL_SIZE];
  char acVersion[BIOS_INFO_VERSION_SIZE];
  char acBuild[BIOS_INFO_BUILD_SIZE];
  CopyIdentityText(acModel, sizeof(acModel), pcModelName);
  CopyIdentityText(acVersion, sizeof(acVersion), pcVersion);
  CopyIdentityText(acBuild, sizeof(acBuild), pcBuild);
  UnicodeToAsciiInPlace(reinterpret_cast<BYTE*>(acModel), sizeof(acModel));
  UnicodeToAsciiInPlace(reinterpret_cast<BYTE*>(acVersion), sizeof(acVersion));
  UnicodeToAsciiInPlace(reinterpret_cast<BYTE*>(acBuild), sizeof(acBuild));
  PrintIndented(BIOS_INFO_INDENT, "%s%s", apcLabels[0], acModel);
  PrintIndented(BIOS_INFO_INDENT, "%s%s", apcLabels[1], acVersion);
  // Compared after the conversion, so a 16-bit "N/A" is recognised as well.
  if (ZYRStrCmp(acBuild, PLATFORM_TEXT_NONE) != 0) PrintIndented(BIOS_INFO_INDENT, "%s%s", apcLabels[2], acBuild);
}

}  // namespace

int MainFlow2_InitAndFunctionWithOVRIX(char* pcArgumentLine, int* piStatus) {
  OfferImageWindow();
  LogEnterFunction(PHASE_NAME, "");
  PHASE_STATE sState = {};
  sState.piStatus = piStatus;
  *piStatus = STATUS_DONE;
  OemHookMainFlow2();
  WaitBeforeRun();
  // Runs before the SMI search, so a CMOS command works even where no SMI interface is found.
  int iCmos = DoFuncCMOS(g_sArgValue.bReadCmos, g_sArgValue.bWriteCmos, g_sIniValue.sFdFile.acFileName);
  if (iCmos != DO_FUNC_CMOS_NONE) return Stop(&sState, iCmos, " (CMOS command)");
  NoteCpuVendor();
  if (ZYRSearchSMI() != 0) {
    ShowMessage(MESSAGE_SMI_NOT_FOUND, "");
    SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
    return Stop(&sState, STATUS_FAILED, "ZYRSearchSMI fail");
  }
  DetectSpecialBoardType(&g_sArgValue);
  int iResult = PHASE_STOP;
  if (!LearnPlatform(&sState, pcArgumentLine, &iResult)) return iResult;
  // With both display options set, the current BIOS is shown and the new image is not.
  if (g_sArgValue.bShowCurrentBiosId) return ShowCurrentPlatform(&sState);
  if (g_sArgValue.bShowNewBiosId) return ShowNewImage(&sState);
  return RunOtherFunctions(&sState);
}

void ShowCurrentBiosInfo(const char* pcModelName, const char* pcVersion, const char* pcBuild) {
  static const char* const apcLabels[3] = {
      "Current BIOS Model Name : ", "Current BIOS Version    : ", "Current BIOS Build      : "};
  ShowBiosInfo(apcLabels, pcModelName, pcVersion, pcBuild);
}

void ShowNewBiosInfo(const char* pcModelName, const char* pcVersion, const char* pcDate) {
  static const char* const apcLabels[3] = {
      "New BIOS Model Name : ", "New BIOS Version    : ", "New BIOS Build      : "};
  ShowBiosInfo(apcLabels, pcModelName, pcVersion, pcDate);
}
