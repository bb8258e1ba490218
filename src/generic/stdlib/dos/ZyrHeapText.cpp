#include "generic/stdlib/dos/ZyrHeapText.h"

#include <unistd.h>

#include <cstring>

#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

char* ZYRStrDup(const char* pcText) {
  if (pcText == nullptr) return nullptr;
  size_t nLength = strlen(pcText);
  char* pcCopy = static_cast<char*>(ZYRMalloc(static_cast<DWORD>(nLength + 1)));
  if (pcCopy != nullptr) memcpy(pcCopy, pcText, nLength + 1);
  return pcCopy;
}

char* ZYRStrDupUpper(const char* pcText) {
  if (pcText == nullptr) return nullptr;
  size_t nLength = strlen(pcText);
  char* pcCopy = static_cast<char*>(ZYRMalloc(static_cast<DWORD>(nLength + 1)));
  if (pcCopy == nullptr) return nullptr;
  memset(pcCopy, 0, nLength + 1);
  for (size_t i = 0; i < nLength; ++i) pcCopy[i] = static_cast<char>(ZYRToUpper(static_cast<unsigned char>(pcText[i])));
  return pcCopy;
}

char* ZYRStriStr(const char* pcText, const char* pcPattern) {
  if (pcText == nullptr || pcPattern == nullptr) return nullptr;
  char* pcUpperText = ZYRStrDupUpper(pcText);
  char* pcUpperPattern = ZYRStrDupUpper(pcPattern);
  char* pcFound = nullptr;
  if (pcUpperText != nullptr && pcUpperPattern != nullptr) {
    const char* pcMatch = strstr(pcUpperText, pcUpperPattern);
    if (pcMatch != nullptr) pcFound = const_cast<char*>(pcText) + (pcMatch - pcUpperText);
  }
  if (pcUpperText != nullptr) ZYRFree(pcUpperText);
  if (pcUpperPattern != nullptr) ZYRFree(pcUpperPattern);
  return pcFound;
}

char* ZYRMemToStr(const BYTE* pbyData, DWORD dwLength) {
  if (pbyData == nullptr || dwLength == 0 || dwLength == 0xFFFFFFFFu) return nullptr;
  char* pcText = static_cast<char*>(ZYRMalloc(dwLength + 1));
  if (pcText == nullptr) return nullptr;
  memset(pcText, 0, dwLength + 1);
  memcpy(pcText, pbyData, dwLength);
  return pcText;
}

char* ZYRGetCwd(char* pcBuffer, int iSize) {
  if (pcBuffer != nullptr) return getcwd(pcBuffer, static_cast<size_t>(iSize));
  if (iSize <= 0) return nullptr;
  char* pcNew = static_cast<char*>(ZYRMalloc(static_cast<DWORD>(iSize)));
  if (pcNew == nullptr) return nullptr;
  if (getcwd(pcNew, static_cast<size_t>(iSize)) == nullptr) {
    ZYRFree(pcNew);
    return nullptr;
  }
  return pcNew;
}
