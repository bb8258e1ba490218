#include "base/LogFile.h"

#include <cstdarg>
#include <string>

#include "base/IniValue.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

BYTE g_bLogFileFlag = 1;
BYTE g_bErrorOutMode = 0;
BYTE g_bLogFileOpened = 0;
FILE* g_pLogFile = nullptr;

namespace {

void AppendToErrorFile(const std::string& sEntry) {
  // Opened and closed around each line, so that an abrupt end of the process
  // (an after-flash reset) loses nothing already written.
  FILE* pFile = ZYRFopen(ERROR_OUT_FILE_NAME, "a");
  if (pFile == nullptr) return;
  ZYRFwrite(sEntry.data(), 1, sEntry.size(), pFile);
  ZYRFclose(pFile);
}

}  // namespace

bool OpenLogFile(bool bLogFileFlag, bool bErrorOutMode, FILE** ppLogFile) {
  if (!bLogFileFlag && !bErrorOutMode) return true;
  // A later settings pass must not truncate the log of this run or open a second stream.
  if (g_bLogFileOpened) return true;
  const char* pcName = g_sIniValue.sLogFile.acFileName[0] != '\0' ? g_sIniValue.sLogFile.acFileName
                                                                  : LOG_DEFAULT_FILE_NAME;
  FILE* pFile = ZYRFopen(pcName, "w");
  if (pFile == nullptr) return false;
  if (bErrorOutMode) {
    ZYRFclose(pFile);
    pFile = nullptr;
  }
  *ppLogFile = pFile;
  g_bLogFileOpened = 1;
  return true;
}

void LogPrint(const char*, const char* pcFormat, ...) {
  va_list args;
  va_start(args, pcFormat);
  // Written whole, whatever its length: a cut line would hide the end of a
  // message the user may need. One buffer serves every line of the run.
  static std::string s_sEntry;
  std::string& sEntry = s_sEntry;
  ZYRFormatInto(&sEntry, pcFormat, args);
  va_end(args);
  if (!g_bLogFileOpened && !g_bErrorOutMode) return;
  if (g_bLogFileFlag && g_pLogFile != nullptr) {
    ZYRFwrite(sEntry.data(), 1, sEntry.size(), g_pLogFile);
  } else if (g_bErrorOutMode) {
    AppendToErrorFile(sEntry);
  }
  if (IsDebugMode()) ZYRPrintf("%s", sEntry.c_str());
}

void LogEnterFunction(const char* pcFunction, const char* pcNote) {
  LogPrint(pcFunction, "===> %s():%s\n", pcFunction, pcNote != nullptr ? pcNote : "");
}

namespace {
// The last leave line, kept whether or not a log is open: a caller that
// refuses on a check's result can tell the user the reason the check logged.
std::string s_sLastLeaveFunction;
std::string s_sLastLeaveNote;
}  // namespace

void LogLeaveFunction(const char* pcFunction, const char* pcNote) {
  s_sLastLeaveFunction = pcFunction != nullptr ? pcFunction : "";
  s_sLastLeaveNote = pcNote != nullptr ? pcNote : "";
  LogPrint(pcFunction, "<=== %s():%s\n", pcFunction, pcNote != nullptr ? pcNote : "");
}

std::string LastLeaveNoteOf(const char* pcFunction) {
  if (pcFunction == nullptr || s_sLastLeaveFunction != pcFunction) return "";
  return s_sLastLeaveNote;
}

void DebugMessage(const char* pcText, BYTE) { LogPrint(__func__, "%s", pcText); }

bool CloseLogFile() {
  if (g_bLogFileFlag && g_pLogFile != nullptr) {
    ZYRFclose(g_pLogFile);
    g_pLogFile = nullptr;
  }
  return true;
}

void FlushStdStreams() {
  fflush(stdout);
  fflush(stderr);
  ZYRDropTypedKeys();
}

void ResetLogState() {
  if (g_pLogFile != nullptr) ZYRFclose(g_pLogFile);
  g_pLogFile = nullptr;
  g_bLogFileFlag = 1;
  g_bErrorOutMode = 0;
  g_bLogFileOpened = 0;
  s_sLastLeaveFunction.clear();
  s_sLastLeaveNote.clear();
}
