#include "base/FileIoBrick.h"

#include <cstdio>
#include <string>

#include "base/CommFunc.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

// Large pieces: an image of tens of megabytes is read in a few dozen calls.
constexpr DWORD READ_PIECE_SIZE = 1024 * 1024;
constexpr long long LOADABLE_SIZE_LIMIT = 0xFFFFFFFFll;

void ReportReadFailure(const char* pcPath, BYTE byFlags) {
  LogPrint(__func__, "file read failed (%s)\n", pcPath);
  if (byFlags & LOAD_FILE_REPORT_FAILURE) ShowMessage(MESSAGE_READ_FAILED, " (path=\"%s\")", pcPath);
}

// The file's size, or -1 when it cannot be told or does not fit a 32-bit count.
long long TellFileSize(FILE* pFile) {
  if (ZYRFseek(pFile, 0, SEEK_END) != 0) return -1;
  long lSize = ZYRFtell(pFile);
  if (ZYRFseek(pFile, 0, SEEK_SET) != 0) return -1;
  if (lSize < 0 || static_cast<long long>(lSize) > LOADABLE_SIZE_LIMIT) return -1;
  return lSize;
}

bool ReadWhole(FILE* pFile, BYTE* pbyBuffer, DWORD dwSize) {
  DWORD dwDone = 0;
  while (dwDone < dwSize) {
    DWORD dwPiece = dwSize - dwDone < READ_PIECE_SIZE ? dwSize - dwDone : READ_PIECE_SIZE;
    size_t nRead = ZYRFread(pbyBuffer + dwDone, 1, dwPiece, pFile);
    dwDone += static_cast<DWORD>(nRead);
    if (nRead != dwPiece) break;
  }
  return dwDone == dwSize;
}

// The last file this loader read, and a buffer offered back for the next load.
struct LOADED_FILE {
  std::string sPath;
  ZYR_FILE_IDENTITY sIdentity = {};
  BYTE* pbyData = nullptr;
  DWORD dwSize = 0;
};
LOADED_FILE g_sLastLoad;
LOADED_FILE g_sOffered;

// The offered buffer, when it holds this very file as it stands now. A load
// of another file leaves the offer; a load of this one takes it or, when the
// file changed, frees it.
BYTE* TakeOffered(const char* pcPath, FILE* pFile, DWORD dwSize) {
  if (g_sOffered.pbyData == nullptr || g_sOffered.sPath != pcPath) return nullptr;
  ZYR_FILE_IDENTITY sNow;
  BYTE* pbyTaken = nullptr;
  if (g_sOffered.dwSize == dwSize && ZYRFileIdentity(pFile, &sNow) && sNow == g_sOffered.sIdentity) {
    pbyTaken = g_sOffered.pbyData;
    g_sOffered.pbyData = nullptr;
  }
  DropOfferedFile();
  return pbyTaken;
}

void RecordLoad(const char* pcPath, FILE* pFile, BYTE* pbyData, DWORD dwSize) {
  g_sLastLoad = LOADED_FILE{};
  if (!ZYRFileIdentity(pFile, &g_sLastLoad.sIdentity)) return;
  g_sLastLoad.sPath = pcPath;
  g_sLastLoad.pbyData = pbyData;
  g_sLastLoad.dwSize = dwSize;
}

}  // namespace

void OfferLoadedFile(BYTE* pbyBuffer) {
  DropOfferedFile();
  if (pbyBuffer == nullptr) return;
  if (pbyBuffer != g_sLastLoad.pbyData) {
    ZYRFree(pbyBuffer);
    return;
  }
  g_sOffered = g_sLastLoad;
  g_sLastLoad = LOADED_FILE{};
}

void DropOfferedFile() {
  if (g_sOffered.pbyData != nullptr) ZYRFree(g_sOffered.pbyData);
  g_sOffered = LOADED_FILE{};
}

void ForgetLoadedFiles() {
  DropOfferedFile();
  g_sLastLoad = LOADED_FILE{};
}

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
  BYTE* pbyBuffer = TakeOffered(pcPath, pFile, dwSize);
  const bool bOffered = pbyBuffer != nullptr;
  if (!bOffered) pbyBuffer = static_cast<BYTE*>(ZYRMalloc(dwSize));
  if (pbyBuffer == nullptr) {
    ZYRPrintf("allocate memory failed. size(0x%x)\n", dwSize);
    ZYRFclose(pFile);
    return false;
  }
  bool bComplete = bOffered || ReadWhole(pFile, pbyBuffer, dwSize);
  if (bComplete) RecordLoad(pcPath, pFile, pbyBuffer, dwSize);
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
  if (g_sOffered.sPath == pcPath) DropOfferedFile();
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
  bool bWritten = WriteBufferToFile(pcDestination, pbyBuffer, dwSize, false);
  FreeMemAndNull(&pbyBuffer);
  if (!bWritten) return false;
  if (bDeleteSource) ZYRRemove(pcSource);
  return true;
}
