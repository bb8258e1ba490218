#include "generic/stdlib/dos/DebugSwitch.h"

#include <cstdarg>

#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

BYTE g_bDebugMode = 0;
FILE* g_pDebugLogFile = nullptr;
BYTE g_bMsgLogEnabled = 0;
char g_szMsgLogName[512] = "msg.log";

namespace {

constexpr const char* DEBUG_LOG_FILE_NAME = "debug.log";

void TraceFreeOfNull(const char* pcFile, int iLine, const char* pcText) {
  TracePrintNamed("ZYRFree", pcFile, iLine, "%s", pcText);
}

}  // namespace

void SetDebugMode(BYTE bOn) {
  g_bDebugMode = bOn;
  SetMemTraceHook(bOn ? &TraceFreeOfNull : nullptr);
  if (bOn) {
    OpenDebugLog(DEBUG_LOG_FILE_NAME);
  } else if (g_pDebugLogFile != nullptr) {
    CloseDebugLog();
  }
}

BYTE IsDebugMode() { return g_bDebugMode; }

void ResetDebugSwitch() {
  SetDebugMode(0);
  g_bMsgLogEnabled = 0;
  ZYRStrCpy(g_szMsgLogName, sizeof(g_szMsgLogName), "msg.log");
}

int OpenDebugLog(const char* pcPath) {
  // Switching on twice opens the file again; the earlier stream is closed first.
  CloseDebugLog();
  g_pDebugLogFile = ZYRFopen(pcPath, "w");
  return g_pDebugLogFile != nullptr ? 0 : -1;
}

void CloseDebugLog() {
  if (g_pDebugLogFile == nullptr) return;
  ZYRFclose(g_pDebugLogFile);
  g_pDebugLogFile = nullptr;
}

void EnableMsgLog(const char* pcName) {
  g_bMsgLogEnabled = 1;
  if (pcName != nullptr) ZYRStrCpy(g_szMsgLogName, sizeof(g_szMsgLogName), pcName);
  // A file left under this name is removed, so the log starts empty. A null name keeps the current
  // one.
  if (g_szMsgLogName[0] != '\0' && ZYRFileExists(g_szMsgLogName)) ZYRRemove(g_szMsgLogName);
}

void AppendMsgLog(const char* pcFormat, ...) {
  if (!g_bMsgLogEnabled) return;
  // Opened and closed for each message, so the text is in the file before the caller goes on.
  FILE* pFile = ZYRFopen(g_szMsgLogName, "a");
  if (pFile == nullptr) return;
  va_list args;
  va_start(args, pcFormat);
  ZYRVfprintf(pFile, pcFormat, args);
  va_end(args);
  ZYRFclose(pFile);
}

namespace {

// One dump line: up to 16 bytes as hex columns, then the printable characters.
template <typename WRITE>
void DumpHexLines(const BYTE* pbyData, int iLength, WRITE fnWrite) {
  if (iLength < 0) iLength = 0;
  // 20 bytes give 20 / 16 + 1 = 2 lines, the second with 4 hex columns and 12 blank ones.
  int iLines = iLength / 16 + 1;
  for (int iLine = 0; iLine < iLines; ++iLine) {
    // 48 characters of hex columns, 16 of text, the newline and the NUL: 66 in all.
    char acLine[16 * 3 + 16 + 2];
    int iPos = 0;
    int iStart = iLine * 16;
    for (int i = 0; i < 16; ++i) {
      if (iStart + i < iLength) {
        iPos += ZYRSprintf(acLine + iPos, sizeof(acLine) - static_cast<DWORD>(iPos), "%02X ", pbyData[iStart + i]);
      } else {
        iPos += ZYRSprintf(acLine + iPos, sizeof(acLine) - static_cast<DWORD>(iPos), "   ");
      }
    }
    for (int i = 0; i < 16 && iStart + i < iLength; ++i) {
      BYTE byChar = pbyData[iStart + i];
      acLine[iPos++] = ZYRIsPrint(byChar) ? static_cast<char>(byChar) : '.';
    }
    acLine[iPos++] = '\n';
    acLine[iPos] = '\0';
    fnWrite(acLine);
  }
}

}  // namespace

void DumpHexToStream(FILE* pFile, const BYTE* pbyData, int iLength) {
  DumpHexLines(pbyData, iLength, [pFile](const char* pcLine) { ZYRFprintf(pFile, "%s", pcLine); });
}

void DumpHexToScreen(const BYTE* pbyData, int iLength) {
  DumpHexLines(pbyData, iLength, [](const char* pcLine) { ZYRPrintf("%s", pcLine); });
}

int SaveBufferToFile(const BYTE* pbyData, DWORD dwSize, const char* pcPath) {
  FILE* pFile = ZYRFopen(pcPath, "wb");
  if (pFile == nullptr) return -1;
  // The data is written as one item, so success is a count of 1. An empty buffer has no item to
  // write and counts as written.
  size_t nWritten = dwSize == 0 ? 1 : ZYRFwrite(pbyData, dwSize, 1, pFile);
  ZYRFclose(pFile);
  return nWritten == 1 ? 0 : -1;
}

void TracePrint(const char* pcFile, int iLine, const char* pcFunction, const char* pcFormat, ...) {
  if (!IsDebugMode()) return;
  ZYRPrintf("[%s:%d] %s() ", pcFile, iLine, pcFunction);
  va_list args;
  va_start(args, pcFormat);
  ZYRVPrintf(pcFormat, args);
  va_end(args);
  ZYRPrintf("\n");
  fflush(stdout);
}

// Unlike TracePrint, this adds no newline; the format brings its own.
void TracePrintNamed(const char* pcFunction, const char* pcFile, int iLine, const char* pcFormat, ...) {
  if (!IsDebugMode()) return;
  ZYRPrintf("%s [%s:%d] ", pcFunction, pcFile, iLine);
  va_list args;
  va_start(args, pcFormat);
  ZYRVPrintf(pcFormat, args);
  va_end(args);
  fflush(stdout);
}
