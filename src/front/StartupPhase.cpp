#include "front/StartupPhase.h"

#include "front/ArgParse.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/FileIoBrick.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "front/Usage.h"
#include "front/kavrit.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/iniproc/PlatformIni.h"
#include "base/PackageMode.h"
#include "engine/flash/ExtraData.h"
#include "front/SinglePackage.h"


namespace {

// Returned to the caller, while the STATUS values go out through piStatus. The help text, for
// example, ends the run with PHASE_STOP and STATUS_NORMAL.
constexpr int PHASE_STOP = 1;
constexpr int PHASE_GO_ON = 0;
constexpr int STATUS_FAILED = -1;
constexpr int STATUS_NORMAL = 0;

constexpr char PLATFORM_INI_NAME[] = "platform.ini";
constexpr char COMMAND_INI_NAME[] = "command.ini";
constexpr char LINE_END[] = "\r\n";
constexpr DWORD LINE_END_LENGTH = 2;

// The flow's name is spelled out because __func__ would log this helper's name instead.
int Stop(int* piStatus, int iStatus, const char* pcNote) {
  LogLeaveFunction("MainFlow1_InitAndFunctionWithoutOVRIX", pcNote);
  *piStatus = iStatus;
  return PHASE_STOP;
}

// argv[0] may be a bare name found through PATH: the running executable is
// the file that holds a package.
void SetProgramPath(int iArgc, char** ppcArgv) {
  // The argv[0] fallback is used only when the runtime can't tell the path; without an argv[0] the
  // path becomes empty.
  if (ZYRGetProgramPath(g_pcProgramPath, sizeof(g_pcProgramPath))) return;
  const char* pcArgv0 = iArgc > 0 && ppcArgv[0] != nullptr ? ppcArgv[0] : "";
  ZYRStrCpy(g_pcProgramPath, sizeof(g_pcProgramPath), pcArgv0);
}

// The names are joined without a separator, so g_pcIniDir must be empty or end with one: "C:\K\"
// gives "C:\K\platform.ini", but "C:\K" would give "C:\Kplatform.ini".
void BuildSettingsPaths() {
  if (IsDebugMode()) TRACE_LINE("g_pcIniDir=%s", g_pcIniDir);
  ZYRSnprintf(g_pcPlatformIniPath, sizeof(g_pcPlatformIniPath), "%s%s", g_pcIniDir, PLATFORM_INI_NAME);
  ZYRSnprintf(g_pcCommandIniPath, sizeof(g_pcCommandIniPath), "%s%s", g_pcIniDir, COMMAND_INI_NAME);
}

// platform.ini, and command.ini after it when the program has no arguments;
// a missing file says nothing.
void LoadSettingsFiles() {
  LoadFileToBufferEx(g_pcPlatformIniPath, &g_pcPlatformIniBuf, &g_dwPlatformIniSize, LOAD_FILE_ANNOUNCE_SUCCESS);
  if (HasArguments()) return;
  char* pcCommandText = nullptr;
  DWORD dwCommandSize = 0;
  if (!LoadFileToBufferEx(g_pcCommandIniPath, &pcCommandText, &dwCommandSize, 0)) return;
  // When the join fails, the run goes on with the platform.ini text alone after the message.
  if (!AppendCommandIniText(&g_pcPlatformIniBuf, &g_dwPlatformIniSize, pcCommandText, dwCommandSize)) {
    ShowMessage(MessageNumber::MESSAGE_ALLOC_MEM_FAILED, "");
  }
  // The join copies the bytes, so this buffer is still owned here, whether the join worked or not.
  FreeMemAndNull(&pcCommandText);
}

// Either character counts as a line end. The size test comes first, so an empty text is never read
// at index -1.
bool EndsWithLineEnd(const char* pcText, DWORD dwSize) {
  return dwSize > 0 && (pcText[dwSize - 1] == '\n' || pcText[dwSize - 1] == '\r');
}

// Leftovers of an earlier run in the same process.
void ForgetEarlierRun() {
  g_bMessageIniLoaded = 0;
  FreeMemAndNull(&g_pcMessageIniBuf);
  g_dwMessageIniSize = 0;
  ResetPlatformFacts();
}

}  // namespace

// Joins into a new buffer and swaps it in only when complete, which is why both failures leave the
// old text intact. A null settings text counts as empty whatever its size says. Settings of 3
// bytes, "A=1", and a command text of 5 bytes give 3 + 2 + 5 = 10 bytes. No NUL is added, so the
// text must be read by its size.
bool AppendCommandIniText(char** ppcIniText, DWORD* pdwIniSize, const char* pcCommandText, DWORD dwCommandSize) {
  if (pcCommandText == nullptr || dwCommandSize == 0) return true;
  DWORD dwIniSize = *ppcIniText != nullptr ? *pdwIniSize : 0;
  DWORD dwSeparator = dwIniSize > 0 && !EndsWithLineEnd(*ppcIniText, dwIniSize) ? LINE_END_LENGTH : 0;
  // Summed in 64 bits, since a DWORD sum could wrap and lead to a buffer far too small for the
  // copies.
  QWORD qwTotal = QWORD{dwIniSize} + dwSeparator + dwCommandSize;
  if (qwTotal > 0xFFFFFFFFu) return false;
  char* pcJoined = static_cast<char*>(ZYRMalloc(static_cast<DWORD>(qwTotal)));
  if (pcJoined == nullptr) return false;
  if (dwIniSize > 0) ZYRCopyMem(pcJoined, *ppcIniText, dwIniSize);
  ZYRCopyMem(pcJoined + dwIniSize, LINE_END, dwSeparator);
  ZYRCopyMem(pcJoined + dwIniSize + dwSeparator, pcCommandText, dwCommandSize);
  FreeMemAndNull(ppcIniText);
  *ppcIniText = pcJoined;
  *pdwIniSize = static_cast<DWORD>(qwTotal);
  return true;
}

// Here 1 means go on, the reverse of the phase result, where 1 stops the run.
int DoFuncBeforeOvrix(bool bHelp, bool bPause) {
  if (!bHelp) return 1;
  DisplayUsage();
  if (bPause) ZYRGetch();
  return 0;
}

void InitRegionRecord(BVDT_PROTECT_ENTRY* psEntry) {
  psEntry->byType = PROTECT_ENTRY_END;
  psEntry->dwAddress = 0;
  psEntry->dwSize = 0;
  psEntry->byAction = 0;
}

// Each of the three tables must have at least PRIVATE_PROTECT_ROWS rows, as one index walks them
// all.
void InitRegionRecords(BVDT_PROTECT_ENTRY* psCurrent, BVDT_PROTECT_ENTRY* psPlatform, BVDT_PROTECT_ENTRY* psFile) {
  for (int i = 0; i < PRIVATE_PROTECT_ROWS; ++i) {
    InitRegionRecord(&psCurrent[i]);
    InitRegionRecord(&psPlatform[i]);
    InitRegionRecord(&psFile[i]);
  }
}

bool CheckImageFileName(const char* pcFileName) {
  if (pcFileName != nullptr && pcFileName[0] != '\0') return true;
  if (g_sIniValue.sFdFile.acFileName[0] != '\0') return true;
  ShowUsageHeader();
  ShowMessage(MessageNumber::MESSAGE_NO_IMAGE_FILENAME_ERROR, "");
  SetReturnCode(RETURN_CODE_BAD_ARGUMENT);
  return false;
}

int MainFlow1_InitAndFunctionWithoutOVRIX(int iArgc, char** ppcArgv, char* pcArgumentLine, int* piStatus) {
  LogEnterFunction(__func__, "");
  *piStatus = STATUS_NORMAL;
  ForgetEarlierRun();
  if (!ResetGlobals()) {
    ShowMessage(MessageNumber::MESSAGE_ALLOC_MEM_FAILED, "");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return Stop(piStatus, STATUS_FAILED, "Allocate memory failed");
  }
  SetHasArguments(iArgc, ppcArgv);
  InitArgRecord(g_apvExtraDataBuffer, &g_sArgValue);
  // The defaults must be in place before the DOS check, because ShowBanner reads both records.
  InitDefaultSettings(&g_sArgValue, &g_sIniValue);
  InitRegionRecords(g_asCurPrivateProtect, g_asPlatformPrivateProtect, g_asFilePrivateProtect);

  if (!IsPureDos()) {
    ShowBanner(false);
    ShowMessage(MessageNumber::MESSAGE_PURE_DOS, "");
    return Stop(piStatus, STATUS_FAILED, "Not run in pure DOS");
  }
  SetProgramPath(iArgc, ppcArgv);
  CheckAndSetCommand_extrfd(iArgc, ppcArgv, &g_sArgValue);
  char* pcPackageCmdLine = nullptr;
  if (!SinglePackageCheckAndGetIni(iArgc, ppcArgv, g_pcProgramPath, &g_pcPlatformIniBuf, &g_dwPlatformIniSize,
                                   &g_pcMessageIniBuf, &g_dwMessageIniSize, &pcPackageCmdLine)) {
    return Stop(piStatus, STATUS_FAILED, "Single package check failed");
  }
  // Extraction ends the run before ProcessArgv, so the other arguments are not parsed.
  if (g_sArgValue.bExtractFd) {
    FreeMemAndNull(&pcPackageCmdLine);
    FuncCommand_extrfd();
    return Stop(piStatus, STATUS_NORMAL, "");
  }
  // Must follow the package check, which supplies the mode and the built-in command line, and
  // precede BuildSettingsPaths, which uses the g_pcIniDir handed over here.
  bool bArgumentsAccepted = ProcessArgv(iArgc, ppcArgv, IsSinglePackageMode(), pcPackageCmdLine, pcArgumentLine,
                                        &g_sArgValue, &g_sVariableGuid, g_pcEraseVariableFile, g_pcIniDir);
  FreeMemAndNull(&pcPackageCmdLine);
  if (!bArgumentsAccepted) {
    SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
    return Stop(piStatus, STATUS_FAILED, "Get argument fail");
  }
  // -CSGET and -CSSET: have done their work and recorded the code.
  if (ArgExitRequested()) return Stop(piStatus, STATUS_NORMAL, "");

  BuildSettingsPaths();
  // In package mode the settings buffer was already handed to the package check, so the files
  // beside it are not read.
  if (!IsSinglePackageMode()) LoadSettingsFiles();
  if (DoFuncBeforeOvrix(g_sArgValue.bShowHelp || g_sArgValue.bShowApHelp, g_sArgValue.bPauseAfterHelp) != 1) {
    return Stop(piStatus, STATUS_NORMAL, "Unknown error");
  }
  if (!ProcessIni(HasArguments(), &g_sArgValue, &g_sIniValue, &g_pcPlatformIniBuf, &g_dwPlatformIniSize,
                  &g_pcMessageIniBuf, &g_dwMessageIniSize, g_sMessageTable, g_szCaptionTable, 0,
                  IsSinglePackageMode())) {
    return Stop(piStatus, STATUS_FAILED, "ProcessIni failed");
  }
  LogLeaveFunction(__func__, "");
  return PHASE_GO_ON;
}
