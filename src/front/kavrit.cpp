#include "front/kavrit.h"

#include "base/RunBuffers.h"

#include "base/ArgAlias.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/Console.h"
#include "front/FirmwarePhase.h"
#include "front/FlashPhases.h"
#include "engine/firmware/OemHooks.h"
#include "engine/flash/FlashLayout.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "engine/flash/ExtraData.h"
#include "front/MultiImage.h"
#include "front/StartupPhase.h"
#include "base/ReturnCode.h"
#include "front/Usage.h"
#include "base/iniproc/PlatformIni.h"
#include "generic/smi/smi.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

BYTE g_bHasArguments = 0;

namespace {

constexpr const char* ERROR_PAUSE_TEXT = "Error occurred, press any key to exit.\r";
constexpr int PHASE_FAILED = -1;

BYTE s_bProgramEnded = 0;

void FreeEdtValueCopies() {
  EDT_ARGUMENT& sEdt = g_sArgValue.sEdtArgument;
  int iCount = sEdt.iCount < 0 ? 0 : (sEdt.iCount > EDT_ARGUMENT_MAX ? EDT_ARGUMENT_MAX : sEdt.iCount);
  for (int i = 0; i < iCount; ++i) FreeMemAndNull(&sEdt.apcValue[i]);
  sEdt.iCount = 0;
}

// After a phase that stopped the run: the pause on error, or the success class
// when the stop was not an error.
void FinishStoppedPhase(int iStatus, bool bSettingsLoaded) {
  if (iStatus == PHASE_FAILED) {
    bool bPause = g_sArgValue.bPauseOnError || (bSettingsLoaded && g_sIniValue.sOthers.bErrorPause);
    if (bPause) WaitAnyKey(ERROR_PAUSE_TEXT);
    return;
  }
  SetReturnCodeByClass(RETURN_SUCCESSFUL);
}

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

void RunPhases(int iArgc, char** ppcArgv, char* pcArgumentLine) {
  int iStatus = 0;
  if (MainFlow1_InitAndFunctionWithoutOVRIX(iArgc, ppcArgv, pcArgumentLine, &iStatus) != 0) {
    FinishStoppedPhase(iStatus, false);
    return;
  }
  OvrixInit();
  if (!CheckInterfacePassword()) return;
  if (MainFlow2_InitAndFunctionWithOVRIX(pcArgumentLine, &iStatus) != 0) {
    FinishStoppedPhase(iStatus, true);
    return;
  }
  if (!RunPhase(MainFlow3_CheckBeforeFlash, &iStatus)) return;
  if (!RunPhase(MainFlow4_FlashRomInit, &iStatus)) return;
  SetFlashStarted(1);
  if (!RunPhase(MainFlow5_FlashRomRun, &iStatus)) return;
  LogLeaveFunction("MainFlow", "");
  SetReturnCodeByClass(RETURN_SUCCESSFUL);
}

}  // namespace

int MainFlow(int iArgc, char** ppcArgv) {
  char acArgumentLine[ARGUMENT_LINE_SIZE] = {0};
  s_bProgramEnded = 0;
  if (IsDebugMode()) TRACE_LINE("UTILITY_VERSION=%s", TOOL_VERSION_TEXT);
  LogEnterFunction("MainFlow", "");
  RunPhases(iArgc, ppcArgv, acArgumentLine);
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
  FreeExtraDataBuffers();
  FreeGlobalBuffers();
  FreeVendorArgList();
  FreePlatformNameList();
  CloseLogFile();
  OvrixRelease();
}

int MainFlow6_Finalize() {
  LogEnterFunction(__func__, "");
  OvrixRelease();
  LogLeaveFunction(__func__, "");
  return 0;
}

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

void SetHasArguments(int iArgc, char**) { g_bHasArguments = iArgc > 1 ? 1 : 0; }

bool HasArguments() { return g_bHasArguments != 0; }

int ExitStatusForReturnCode(int iReturnCode) {
  return (iReturnCode >= 0 && iReturnCode <= 255) ? iReturnCode : 255;
}
