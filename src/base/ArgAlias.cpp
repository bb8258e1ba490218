#include "base/ArgAlias.h"

#include <cstdio>

#include "base/ArgText.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

PLATFORM_NAME_NODE* g_pPlatformNameList = nullptr;
VENDOR_ARG_NODE* g_pVendorArgList = nullptr;

namespace {

constexpr int PLATFORM_LIST_LINE_SIZE = 128;  // lines of at most 127 characters
constexpr int VENDOR_ARG_LINE_SIZE = 256;
constexpr char PLATFORM_NAME_KEY[] = "PlatformName";
constexpr char VENDOR_ARG_FILE[] = "VENDOR.ARG";
constexpr char VENDOR_ARG_SECTION[] = "[OEM_ARGUMENTS]";

bool IsOneOf(char c, const char* pcSet) { return c != '\0' && ZYRStrChr(pcSet, c) != nullptr; }

// Reads one line into pcLine; the rest of a longer line is skipped, so that
// it never counts as a line of its own. False at the end of the file.
bool ReadLine(FILE* pFile, char* pcLine, int iSize) {
  if (ZYRFgets(pcLine, iSize, pFile) == nullptr) return false;
  if (ZYRStrChr(pcLine, '\n') != nullptr) return true;
  int iChar = 0;
  while ((iChar = ZYRFgetc(pFile)) != EOF && iChar != '\n') {
  }
  return true;
}

// The text from pc that holds none of pcSet, after skipping leading characters
// of pcSkip; its end is returned through ppcEnd.
const char* TakeToken(const char* pc, const char* pcSkip, const char* pcStop, const char** ppcEnd) {
  while (IsOneOf(*pc, pcSkip)) ++pc;
  const char* pcEnd = pc;
  while (*pcEnd != '\0' && !IsOneOf(*pcEnd, pcStop)) ++pcEnd;
  *ppcEnd = pcEnd;
  return pc;
}

void CopySpan(char* pcDest, DWORD dwSize, const char* pcStart, const char* pcEnd) {
  DWORD dwLength = static_cast<DWORD>(pcEnd - pcStart);
  if (dwLength >= dwSize) dwLength = dwSize - 1;
  ZYRCopyMem(pcDest, pcStart, dwLength);
  pcDest[dwLength] = '\0';
}

// "PlatformName<anything>" then the name up to "=", CR, LF or tab; leading
// "=" are skipped but leading blanks stay ("PlatformName = ABC" gives " ABC").
bool GetPlatformName(const char* pcLine, char* pcName, DWORD dwSize) {
  const char* pcKeyEnd = nullptr;
  const char* pcKey = TakeToken(pcLine, " =\r\n\t", " =\r\n\t", &pcKeyEnd);
  if (!IsStringMatch(pcKey, PLATFORM_NAME_KEY, sizeof(PLATFORM_NAME_KEY) - 1)) return false;
  if (static_cast<size_t>(pcKeyEnd - pcKey) < sizeof(PLATFORM_NAME_KEY) - 1) return false;
  if (*pcKeyEnd == '\0') return false;
  const char* pcNameEnd = nullptr;
  const char* pcStart = TakeToken(pcKeyEnd + 1, "=\r\n\t", "=\r\n\t", &pcNameEnd);
  if (pcNameEnd == pcStart) return false;
  CopySpan(pcName, dwSize, pcStart, pcNameEnd);
  return true;
}

bool AppendPlatformName(const char* pcName) {
  PLATFORM_NAME_NODE* pNode = static_cast<PLATFORM_NAME_NODE*>(AllocZeroMem(sizeof(PLATFORM_NAME_NODE)));
  if (pNode == nullptr) return false;
  ZYRStrCpy(pNode->acName, sizeof(pNode->acName), pcName);
  PLATFORM_NAME_NODE** ppTail = &g_pPlatformNameList;
  while (*ppTail != nullptr) ppTail = &(*ppTail)->pNext;
  *ppTail = pNode;
  return true;
}

void AppendVendorArg(const char* pcLine) {
  const char* pcOptionEnd = nullptr;
  const char* pcOption = TakeToken(pcLine, "", " =\r\n\t", &pcOptionEnd);
  const char* pcReplacementEnd = nullptr;
  const char* pcReplacement = TakeToken(pcOptionEnd, " =", " \r\n\t", &pcReplacementEnd);
  VENDOR_ARG_NODE* pNode = static_cast<VENDOR_ARG_NODE*>(AllocZeroMem(sizeof(VENDOR_ARG_NODE)));
  if (pNode == nullptr) return;
  CopySpan(pNode->acOption, sizeof(pNode->acOption), pcOption, pcOptionEnd);
  CopySpan(pNode->acReplacement, sizeof(pNode->acReplacement), pcReplacement, pcReplacementEnd);
  VENDOR_ARG_NODE** ppTail = &g_pVendorArgList;
  while (*ppTail != nullptr) ppTail = &(*ppTail)->pNext;
  *ppTail = pNode;
}

}  // namespace

int ReadPlatformNameList() { return ReadPlatformNameListFrom(g_sArgValue.acPlatformModelName); }

int ReadPlatformNameListFrom(const char* pcFileName) {
  LogEnterFunction(__func__, "");
  FILE* pFile = ZYRFopen(pcFileName, "rb");
  if (pFile == nullptr) {
    SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
    ShowMessage(MessageNumber::MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcFileName);
    LogLeaveFunction(__func__, "open file fail");
    return -1;
  }
  char acLine[PLATFORM_LIST_LINE_SIZE] = {0};
  char acName[PLATFORM_NAME_SIZE] = {0};
  while (ReadLine(pFile, acLine, sizeof(acLine))) {
    if (GetPlatformName(acLine, acName, sizeof(acName)) && !AppendPlatformName(acName)) break;
  }
  ZYRFclose(pFile);
  LogLeaveFunction(__func__, "");
  return 1;
}

void FreePlatformNameList() {
  while (g_pPlatformNameList != nullptr) {
    PLATFORM_NAME_NODE* pNext = g_pPlatformNameList->pNext;
    ZYRFree(g_pPlatformNameList);
    g_pPlatformNameList = pNext;
  }
}

void ReplaceVendorArg(char* pcToken, DWORD dwTokenSize) {
  for (VENDOR_ARG_NODE* pNode = g_pVendorArgList; pNode != nullptr; pNode = pNode->pNext) {
    if (ZYRStriCmp(pcToken, pNode->acOption) != 0) continue;
    if (ZYRStrLen(pNode->acReplacement) < dwTokenSize) ZYRStrCpy(pcToken, dwTokenSize, pNode->acReplacement);
    return;
  }
}

void FreeVendorArgList() {
  while (g_pVendorArgList != nullptr) {
    VENDOR_ARG_NODE* pNext = g_pVendorArgList->pNext;
    ZYRFree(g_pVendorArgList);
    g_pVendorArgList = pNext;
  }
}

void ReadVendorArgFile() {
  FILE* pFile = ZYRFopen(VENDOR_ARG_FILE, "rb");
  if (pFile == nullptr) return;
  char acLine[VENDOR_ARG_LINE_SIZE] = {0};
  bool bInSection = false;
  while (ReadLine(pFile, acLine, sizeof(acLine))) {
    if (!bInSection) {
      bInSection = ZYRStrnCmp(acLine, VENDOR_ARG_SECTION, sizeof(VENDOR_ARG_SECTION) - 1) == 0;
      continue;
    }
    if (acLine[0] == '/') AppendVendorArg(acLine);
  }
  ZYRFclose(pFile);
}
