#include "front/FileIoBrick.h"

#include <cstdio>

#include "front/CommFunc.h"
#include "front/LogFile.h"
#include "front/Message.h"
#include "front/ReturnCode.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

// Large pieces: an image of tens of megabytes is read in a few dozen calls.
constexpr DWORD READ_PIECE_SIZE = 1024 * 1024;
// Sizes are handed out as a DWORD, so this is the largest one that can be reported.
constexpr long long LOADABLE_SIZE_LIMIT = 0xFFFFFFFFll;

// The log line is written in any case; the message needs the caller's flag.
void ReportReadFailure(const char* pcPath, BYTE byFlags) {
  LogPrint(__func__, "file read failed (%s)\n", pcPath);
  if (byFlags & LOAD_FILE_REPORT_FAILURE) ShowMessage(MESSAGE_READ_FAILED, " (path=\"%s\")", pcPath);
}

// The file's size, or -1 when it cannot be told or does not fit a 32-bit count.
long long TellFileSize(FILE* pFile) {
  if (ZYRFseek(pFile, 0, SEEK_END) != 0) return -1;
  long lSize = ZYRFtell(pFile);
  // Back to the start, where ReadWhole expects to begin.
  if (ZYRFseek(pFile, 0, SEEK_SET) != 0) return -1;
  if (lSize < 0 || static_cast<long long>(lSize) > LOADABLE_SIZE_LIMIT) return -1;
  return lSize;
}

bool ReadWhole(FILE* pFile, BYTE* pbyBuffer, DWORD dwSize) {
  DWORD dwDone = 0;
  while (dwDone < dwSize) {
    DWORD dwPiece = dwSize - dwDone < READ_PIECE_SIZE ? dwSize - dwDone : READ_PIECE_SIZE;
    // With an element size of 1 the result is a byte count, so a short read shows exactly.
    size_t nRead = ZYRFread(pbyBuffer + dwDone, 1, dwPiece, pFile);
    dwDone += static_cast<DWORD>(nRead);
    if (nRead != dwPiece) break;
  }
  return dwDone == dwSize;
}

}  // namespace

bool LoadFileToBufferEx(const char* pcPath, BYTE** ppbyBuffer, DWORD* pdwSize, BYTE byFlags) {
  if (pcPath == nullptr || ppbyBuffer == nullptr || pdwSize == nullptr) return false;
  FILE* pFile = ZYRFopen(pcPath, "rb");
  if (pFile == nullptr) {
    if (byFlags & LOAD_FILE_REPORT_FAILURE) {
      LogPrint(__func__, "file not found (%s)\n", pcPath);
      SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
      ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcPath);
    }
    return false;
  }
  long long llSize = TellFileSize(pFile);
  if (llSize < 0) {
    ZYRFclose(pFile);
    ReportReadFailure(pcPath, byFlags);
    return false;
  }
  DWORD dwSize = static_cast<DWORD>(llSize);
  if (dwSize == 0) {
    LogPrint(__func__, "file length is zero\n");
    ZYRFclose(pFile);
    if (byFlags & LOAD_FILE_REPORT_FAILURE) ShowMessage(MESSAGE_ZERO_FILE_SIZE, " (%s)", pcPath);
    return false;
  }
  BYTE* pbyBuffer = static_cast<BYTE*>(ZYRMalloc(dwSize));
  if (pbyBuffer == nullptr) {
    ZYRPrintf("allocate memory failed. size(0x%x)\n", dwSize);
    ZYRFclose(pFile);
    return false;
  }
  bool bComplete = ReadWhole(pFile, pbyBuffer, dwSize);
  ZYRFclose(pFile);
  if (!bComplete) {
    ZYRFree(pbyBuffer);
    ReportReadFailure(pcPath, byFlags);
    return false;
  }
  *ppbyBuffer = pbyBuffer;
  *pdwSize = dwSize;
  if (byFlags & LOAD_FILE_ANNOUNCE_SUCCESS) ShowMessage(MESSAGE_READ_FILE_SUCCESSFULLY, " (path=\"%s\")", pcPath);
  if (IsDebugMode()) {
    TRACE_NAMED("Load file success\n");
    FlushStdStreams();
  }
  return true;
}

bool LoadFileToBuffer(const char* pcPath, BYTE** ppbyBuffer, DWORD* pdwSize) {
  return LoadFileToBufferEx(pcPath, ppbyBuffer, pdwSize, LOAD_FILE_REPORT_FAILURE);
}

bool WriteBufferToFile(const char* pcPath, const BYTE* pbyData, DWORD dwSize, bool bTruncate) {
  if (pcPath == nullptr || (pbyData == nullptr && dwSize != 0)) return false;
  FILE* pFile = ZYRFopen(pcPath, bTruncate ? "wb+" : "ab+");
  if (pFile == nullptr) return false;
  size_t nWritten = dwSize != 0 ? ZYRFwrite(pbyData, 1, dwSize, pFile) : 0;
  bool bClosed = ZYRFclose(pFile) == 0;
  return nWritten == dwSize && bClosed;
}

bool CopyFileEx(const char* pcDestination, const char* pcSource, bool bDeleteSource) {
  BYTE* pbyBuffer = nullptr;
  DWORD dwSize = 0;
  if (!LoadFileToBuffer(pcSource, &pbyBuffer, &dwSize)) return false;
  // Opened for appending: an existing destination keeps its content and the source is added at its
  // end.
  bool bWritten = WriteBufferToFile(pcDestination, pbyBuffer, dwSize, false);
  FreeMemAndNull(&pbyBuffer);
  if (!bWritten) return false;
  // Reached only after a complete write. A failed removal does not change the result.
  if (bDeleteSource) ZYRRemove(pcSource);
  return true;
}
