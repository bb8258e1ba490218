#include "engine/commands/CommandFile.h"

#include <cstdio>

#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

void ReportFileFailure(int iMessage, const char* pcPath) {
  ShowMessage(iMessage, " (path=\"%s\")", pcPath == nullptr ? "" : pcPath);
  SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
}

// An empty path gives null, the same result as a failed open, so the caller needs one test.
FILE* OpenForWriting(const char* pcPath, COMMAND_FILE_ACCESS eAccess) {
  if (pcPath == nullptr || pcPath[0] == '\0') return nullptr;
  return eAccess == COMMAND_FILE_PRIVATE ? ZYRFopenWritePrivate(pcPath) : ZYRFopen(pcPath, "wb");
}

}  // namespace

bool WriteCommandFile(const char* pcPath, const BYTE* pbyData, DWORD dwSize, COMMAND_FILE_ACCESS eAccess) {
  FILE* pFile = OpenForWriting(pcPath, eAccess);
  if (pFile == nullptr) {
    ReportFileFailure(MESSAGE_OPEN_FILE_FAILED, pcPath);
    return false;
  }
  // The zero-size test comes first because an empty file is a valid save that needs no write.
  const bool bWritten = dwSize == 0 || ZYRFwrite(pbyData, 1, dwSize, pFile) == dwSize;
  // The close flushes what the stream still holds: a full disk shows here.
  const bool bClosed = ZYRFclose(pFile) == 0;
  if (bWritten && bClosed) return true;
  // Removal follows the close, so the stream is no longer in use.
  if (ZYRIsRegularFile(pcPath)) ZYRRemove(pcPath);
  ReportFileFailure(MESSAGE_OPEN_FILE_FAILED, pcPath);
  return false;
}

bool ReadCommandFile(const char* pcPath, BYTE* pbyData, DWORD dwRoom, DWORD* pdwRead) {
  *pdwRead = 0;
  FILE* pFile = pcPath != nullptr && pcPath[0] != '\0' ? ZYRFopen(pcPath, "rb") : nullptr;
  if (pFile == nullptr) {
    ReportFileFailure(MESSAGE_OPEN_FILE_FAILED, pcPath);
    return false;
  }
  *pdwRead = static_cast<DWORD>(ZYRFread(pbyData, 1, dwRoom, pFile));
  ZYRFclose(pFile);
  return true;
}

void ReportShortCommandFile(const char* pcPath) { ReportFileFailure(MESSAGE_READ_FAILED, pcPath); }
