#include "front/kavrit.h"

#include "base/ArgAlias.h"
#include "front/ArgParse.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/Console.h"
#include "base/FileIoBrick.h"
#include "base/RunBuffers.h"
#include "front/FirmwarePhase.h"
#include "front/FlashPhases.h"
#include "engine/firmware/FirmwareChecks.h"
#include "engine/firmware/FirmwareIdentity.h"
#include "engine/firmware/OemHooks.h"
#include "engine/firmware/OemVariables.h"
#include "engine/firmware/PlatformModel.h"
#include "engine/flash/ExtraData.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "engine/flash/PreserveRegion.h"
#include "engine/flash/ProtectArea.h"
#include "engine/flash/SecureCapsule.h"
#include "engine/flash/SecureFlash.h"
#include "engine/image/ImageLoad.h"
#include "engine/image/KtsImage.h"
#include "engine/image/PlatformCheck.h"
#include "engine/image/RegionMap.h"
#include "engine/image/VersionTable.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "front/OptionFilter.h"
#include "base/PlatformFacts.h"
#include "front/SinglePackage.h"
#include "engine/flash/ExtraData.h"
#include "front/MultiImage.h"
#include "front/StartupPhase.h"
#include "base/ReturnCode.h"
#include "front/Usage.h"
#include "base/iniproc/PlatformIni.h"
#include "front/iniproc/ProcessIni.h"
#include "generic/common/CommonFunc.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/smi/smi.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxDpmi.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

BYTE g_bHasArguments = 0;

namespace {

constexpr const char* ERROR_PAUSE_TEXT = "Error occurred, press any key to exit.\r";
constexpr int PHASE_FAILED = -1;

// MainFlow clears this at the start of a run and EndProgram sets it, so the clean-up happens once
// per run.
BYTE s_bProgramEnded = 0;

void FreeEdtValueCopies() {
  EDT_ARGUMENT& sEdt = g_sArgValue.sEdtArgument;
  // The stored count is forced into the array's bounds before it limits the loop: -1 becomes 0,
  // and EDT_ARGUMENT_MAX + 3 becomes EDT_ARGUMENT_MAX.
  int iCount = sEdt.iCount < 0 ? 0 : (sEdt.iCount > EDT_ARGUMENT_MAX ? EDT_ARGUMENT_MAX : sEdt.iCount);
  for (int i = 0; i < iCount; ++i) FreeMemAndNull(&sEdt.apcValue[i]);
  sEdt.iCount = 0;
}

// After a phase that stopped the run: the pause on error, or the success class
// when the stop was not an error.
void FinishStoppedPhase(int iStatus, bool bSettingsLoaded) {
  if (iStatus == PHASE_FAILED) {
    // The INI settings count only once they are loaded; a stop in phase 1 can pause only through
    // the argument value.
    bool bPause = g_sArgValue.bPauseOnError || (bSettingsLoaded && g_sIniValue.sOthers.bErrorPause);
    if (bPause) WaitAnyKey(ERROR_PAUSE_TEXT);
    return;
  }
  SetReturnCodeByClass(RETURN_SUCCESSFUL);
}

// An empty password passes without asking the interface. A refusal sets its own return code, so
// the caller returns directly: going through FinishStoppedPhase could replace that code with the
// success class.
bool CheckInterfacePassword() {
  if (g_sArgValue.acOvrixPassword[0] == '\0') return true;
  if (ZYRAuthSetPassword(g_sArgValue.acOvrixPassword) == 0) return true;
  ZYRPrintf("Incorrect password\n");
  SetReturnCode(RETURN_CODE_INCORRECT_PASSWORD);
  OvrixRelease();
  return false;
}

// Phases 2 to 5 stop the same way: the settings are loaded by then.
bool RunPhase(int (*pfnPhase)(int*), int* piStatus) {
  if (pfnPhase(piStatus) == 0) return true;
  FinishStoppedPhase(*piStatus, true);
  return false;
}

// The argument line is one buffer of MainFlow's that phases 1 and 2 both receive. The first phase
// has its own stop handling because the settings may not be loaded yet.
void RunPhases(int iArgc, char** ppcArgv, char* pcArgumentLine) {
  int iStatus = 0;
  if (MainFlow1_InitAndFunctionWithoutOVRIX(iArgc, ppcArgv, pcArgumentLine, &iStatus) != 0) {
    FinishStoppedPhase(iStatus, false);
    return;
  }
  // A run that phase 1 stops never gets here. The password check has to follow this call, since a
  // refusal releases the interface again.
  OvrixInit();
  if (!CheckInterfacePassword()) return;
  if (MainFlow2_InitAndFunctionWithOVRIX(pcArgumentLine, &iStatus) != 0) {
    FinishStoppedPhase(iStatus, true);
    return;
  }
  if (!RunPhase(MainFlow3_CheckBeforeFlash, &iStatus)) return;
  if (!RunPhase(MainFlow4_FlashRomInit, &iStatus)) return;
  // Set between phases 4 and 5, so a stop in any earlier phase leaves the flash not marked as
  // started.
  SetFlashStarted(1);
  if (!RunPhase(MainFlow5_FlashRomRun, &iStatus)) return;
  LogLeaveFunction("MainFlow", "");
  SetReturnCodeByClass(RETURN_SUCCESSFUL);
}

// --- The reset of a run's globals, room by room --------------------------

void ResetSettingsState() {
  g_sIniValue = INI_VALUE{};
  ResetPlatformIniPassingData();
  g_iSmiErrorRetry = SMI_ERROR_RETRY_DEFAULT;
  g_iSmiErrorRetryDelay = SMI_ERROR_RETRY_DELAY_DEFAULT;
  g_iVerifyErrorRetry = VERIFY_ERROR_RETRY_DEFAULT;
  g_bMessageIniLoaded = 0;
  FreeMemAndNull(&g_pcMessageIniBuf);
  g_dwMessageIniSize = 0;
  g_dwPlatformIniSize = 0;
  g_pcPlatformIniPath[0] = g_pcMessageIniPath[0] = '\0';
  g_pcProgramPath[0] = g_pcCommandIniPath[0] = '\0';
}

// The run's buffers and the lists the command line brought in.
void FreeRunLists() {
  FreeExtraDataBuffers();
  FreeGlobalBuffers();
  FreeVendorArgList();
  FreePlatformNameList();
}

// The option record last: the buffers hold its -EDT value copies.
void ResetOptionState() {
  FreeRunLists();
  g_sArgValue = ARG_VALUE{};
  ResetArgParseState();
  ResetOptionFilter();
  ResetVendorOptions();
  g_bHasArguments = 0;
}

void ResetPackageState() {
  SetSinglePackageMode(false);
  ForgetPackSignatures();
  ResetExtractFolder();
  g_sRomPackHeader = ROM_PACK_HEADER{};
  g_sPackChosenEntry = PACK_ENTRY{};
  g_dwPackModeImageSize = 0;
  g_dwPackModeFdSize = 0;
}

void ResetImageState() {
  g_dwFileImgDataSize = g_dwEcSize = g_dwMeImgSize = 0;
  g_eImageKind = IMAGE_KIND_PLAIN;
  g_bKtsImage = g_bKtsImageUnaligned = 0;
  BoundedStrCopy(g_pcNewImageBiosVersion, "<N/A>", sizeof(g_pcNewImageBiosVersion));
  g_pcNewImageModelName[0] = g_pcNewImageBiosBuild[0] = g_pcNewImageBiosOptionalVersion[0] = '\0';
  g_bUserCancelled = 0;
  FreeBvdtInfo(&g_sBvdtInfo);
  FreeBvdtInfo(&g_sCurrentBvdtInfo);
  g_sPlatformExtRomMap = g_sFileExtRomMap = EXTERNAL_ROM_MAP{};
  g_dwNewImgIndex = 0;
}

void ResetFirmwareFacts() {
  g_sPowerStatus = POWER_STATUS{};
  g_bAmdPlatform = 0;
  g_bFlashByBiosChecked = 0;
  g_sFlashByBiosResult = FLASH_BY_BIOS_RESULT{};
  g_pcOnboardModelName[0] = g_pcOnboardBiosVersion[0] = g_pcOnboardBiosBuild[0] = '\0';
  ZYRSetMem(g_wszOnboardOptionalVersion, 0, sizeof(g_wszOnboardOptionalVersion));
  ResetPlatformFacts();
  ForgetLoadedFiles();
}

void ResetFlashState() {
  ResetFlashLayout();
  ResetSecureFlashState();
  ForgetPhysPieces();
  g_bRomWritten = 0;
  ZYRSetMem(g_asCurPrivateProtect, 0, sizeof(g_asCurPrivateProtect));
  ZYRSetMem(g_asPlatformPrivateProtect, 0, sizeof(g_asPlatformPrivateProtect));
  ZYRSetMem(g_asFilePrivateProtect, 0, sizeof(g_asFilePrivateProtect));
  g_pCurPrivateProtect = g_pFilePrivateProtect = g_asPlatformPrivateProtect;
  g_bPrivateMapChanged = 0;
  g_sOemBinaryRegion = OEM_BINARY_REGION{};
  g_sSpecialRegion = SPECIAL_REGION{};
  g_bSpecialRegion = 0;
  ZYRSetMem(g_abySmbiosSave, 0, sizeof(g_abySmbiosSave));
  g_dwSmbiosStart = g_dwSmbiosEnd = 0;
  ZYRSetMem(g_asSecureData, 0, sizeof(g_asSecureData));
}

// The interface session and the memory host under it; nothing is sent to
// the firmware.
void ResetInterfaceState() {
  ResetOvrixState();
  DpmiResetHost();
  g_sSmiRegs = SMI_REGISTER_IMAGE{};
  *SmiProcessorRegisters() = SMI_REGISTERS{};
  SetSmiCmdPort(SMI_DEFAULT_PORT);
  SetSmiCmdValue(SMI_DEFAULT_VALUE);
  SeedRandom(1);
}

}  // namespace

void ResetRunState() {
  ResetLogState();
  ResetDebugSwitch();
  ResetConsoleState();
  ResetReturnCode();
  ResetOptionState();
  ResetSettingsState();
  ResetPackageState();
  ResetImageState();
  ResetFirmwareFacts();
  ResetFlashState();
  ResetInterfaceState();
  s_bProgramEnded = 0;
}

int MainFlow(int iArgc, char** ppcArgv) {
  char acArgumentLine[ARGUMENT_LINE_SIZE] = {0};
  s_bProgramEnded = 0;
  if (IsDebugMode()) TRACE_LINE("UTILITY_VERSION=%s", TOOL_VERSION_TEXT);
  LogEnterFunction("MainFlow", "");
  RunPhases(iArgc, ppcArgv, acArgumentLine);
  // The code is copied before the common end runs, so nothing done there can change what the
  // process returns.
  int iReturnCode = GetReturnCode();
  EndProgram();
  return iReturnCode;
}

void EndProgram() {
  // One end per run: a refusal may end the program before the flow does.
  if (s_bProgramEnded) return;
  s_bProgramEnded = 1;
  int iReturnCode = GetReturnCode();
  LogPrint(__func__, "    Error code : %d(0x%08X)\r\n", iReturnCode, static_cast<DWORD>(iReturnCode));
  OemHookEndProgram();
  FreeRunLists();
  CloseLogFile();
  OvrixRelease();
}

int MainFlow6_Finalize() {
  LogEnterFunction(__func__, "");
  OvrixRelease();
  LogLeaveFunction(__func__, "");
  return 0;
}

// Brings the globals back to their state before a run. The INI values are cleared first, and a
// failed allocation also gives up the buffers that AllocateImageBuffers does not handle.
bool ResetGlobals() {
  g_dwPlatformIniSize = 0;
  g_bHasArguments = 0;
  g_sIniValue = INI_VALUE{};
  ResetPlatformIniPassingData();
  if (AllocateImageBuffers(IMAGE_BUFFER_DEFAULT_SIZE)) return true;
  FreeGlobalBuffers();
  return false;
}

void FreeGlobalBuffers() {
  FreeImageBuffers();
  FreeEdtValueCopies();
}

// The count includes the program name, so 1 means that no argument was given.
void SetHasArguments(int iArgc, char**) { g_bHasArguments = iArgc > 1 ? 1 : 0; }

bool HasArguments() { return g_bHasArguments != 0; }

// Where the system keeps only the low byte, 256 would arrive as 0; here it becomes 255, and so
// does -1.
int ExitStatusForReturnCode(int iReturnCode) {
  return (iReturnCode >= 0 && iReturnCode <= 255) ? iReturnCode : 255;
}
