#include "base/iniproc/IniReader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr const char* KEY_DELIMITERS = " =\r\n\t";
constexpr const char* VALUE_DELIMITERS = "=\r\n\t";

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// A walk over the lines worth examining: trimmed, neither empty nor a comment.
// A line too long for the line buffer is passed over whole, so the settings
// after it are still found.
struct INI_SCAN {
  const char* pcText;
  DWORD dwSize;
  DWORD dwPos;
};

bool NextLine(INI_SCAN* pScan, char (&acLine)[INI_LINE_BUFFER_SIZE]) {
  while (pScan->dwPos < pScan->dwSize) {
    DWORD dwConsumed = 0;
    int iResult = IniGetLine(pScan->pcText + pScan->dwPos, pScan->dwSize - pScan->dwPos, acLine,
                             INI_LINE_BUFFER_SIZE, &dwConsumed);
    pScan->dwPos += dwConsumed;  // at least one byte: the walk always advances
    if (iResult == INI_LINE_TOO_LONG) continue;
    IniTrimLine(acLine, static_cast<DWORD>(strlen(acLine)));
    if (acLine[0] == '\0' || acLine[0] == ';') continue;
    return true;
  }
  return false;
}

bool HasText(const char* pcText, DWORD dwSize) { return pcText != nullptr && dwSize != 0; }

// The value of a key line when its key is the wanted one and its value is not
// empty. The key ends at its first delimiter, which the value never begins
// with; blanks after that belong to the value.
const char* KeyLineValue(char* pcLine, const char* pcKey, size_t* pnValueLength) {
  char* pcKeyStart = pcLine + strspn(pcLine, KEY_DELIMITERS);
  size_t nKeyLength = strcspn(pcKeyStart, KEY_DELIMITERS);
  if (nKeyLength == 0 || nKeyLength != strlen(pcKey)) return nullptr;
  if (ZYRStrniCmp(pcKeyStart, pcKey, static_cast<DWORD>(nKeyLength)) != 0) return nullptr;
  char* pcValue = pcKeyStart + nKeyLength;
  if (*pcValue != '\0') ++pcValue;
  pcValue += strspn(pcValue, VALUE_DELIMITERS);
  size_t nValueLength = strcspn(pcValue, VALUE_DELIMITERS);
  if (nValueLength == 0) return nullptr;
  *pnValueLength = nValueLength;
  return pcValue;
}

// The run-time library's reading of a number: white space, a sign, digits up
// to the first other character; 32-bit results saturate as strtol's do.
long long ReadSignedNumber(const char* pcText, int iBase, bool* pbNegative) {
  const char* pc = pcText;
  while (ZYRIsSpace(static_cast<unsigned char>(*pc))) ++pc;
  *pbNegative = false;
  if (*pc == '+' || *pc == '-') *pbNegative = (*pc++ == '-');
  if (*pc == '+' || *pc == '-' || ZYRIsSpace(static_cast<unsigned char>(*pc))) return 0;
  errno = 0;
  unsigned long long qwMagnitude = strtoull(pc, nullptr, iBase);
  if (errno == ERANGE || qwMagnitude > 0xFFFFFFFFull) qwMagnitude = 0x100000000ull;
  return static_cast<long long>(qwMagnitude);
}

int DecimalToInt(const char* pcText) {
  bool bNegative = false;
  long long llValue = ReadSignedNumber(pcText, 10, &bNegative);
  if (bNegative) llValue = -llValue;
  if (llValue > INT_MAX) return INT_MAX;
  if (llValue < INT_MIN) return INT_MIN;
  return static_cast<int>(llValue);
}

DWORD HexToDword(const char* pcText) {
  bool bNegative = false;
  long long llMagnitude = ReadSignedNumber(pcText, 16, &bNegative);
  if (llMagnitude > 0xFFFFFFFFll) return 0xFFFFFFFFu;
  DWORD dwValue = static_cast<DWORD>(llMagnitude);
  return bNegative ? static_cast<DWORD>(0u - dwValue) : dwValue;
}

}  // namespace

int IniGetLine(const char* pcText, DWORD dwLeft, char* pcLine, DWORD dwLineSize, DWORD* pdwConsumed) {
  DWORD dwTextEnd = 0;
  while (dwTextEnd < dwLeft && pcText[dwTextEnd] != '\r' && pcText[dwTextEnd] != '\n' &&
         pcText[dwTextEnd] != '\0') {
    ++dwTextEnd;
  }
  DWORD dwEnd = dwTextEnd;
  bool bLineEnded = dwTextEnd < dwLeft;
  if (bLineEnded) {
    if (pcText[dwEnd] == '\0') {
      ++dwEnd;  // a NUL ends the line; the text goes on after it
    } else {
      while (dwEnd < dwLeft && pcText[dwEnd] == '\r') ++dwEnd;
      if (dwEnd < dwLeft && pcText[dwEnd] == '\n') ++dwEnd;
    }
  }
  if (pdwConsumed != nullptr) *pdwConsumed = dwEnd;
  if (pcLine == nullptr || dwEnd >= dwLineSize) return INI_LINE_TOO_LONG;
  memcpy(pcLine, pcText, dwEnd);
  pcLine[dwEnd] = '\0';
  return bLineEnded ? INI_LINE_COMPLETE : INI_LINE_LAST;
}

void IniTrimLine(char* pcLine, DWORD dwLength) {
  if (pcLine == nullptr) return;
  DWORD dwEnd = static_cast<DWORD>(strnlen(pcLine, dwLength));
  while (dwEnd > 0 && (IsBlankOrTab(pcLine[dwEnd - 1]) || pcLine[dwEnd - 1] == '\r' || pcLine[dwEnd - 1] == '\n')) {
    --dwEnd;
  }
  DWORD dwStart = 0;
  while (dwStart < dwEnd && IsBlankOrTab(pcLine[dwStart])) ++dwStart;
  memmove(pcLine, pcLine + dwStart, dwEnd - dwStart);
  pcLine[dwEnd - dwStart] = '\0';
}

bool IniGetSectionName(char* pcLine, DWORD dwLength) {
  if (pcLine == nullptr || dwLength == 0 || pcLine[0] != '[') return false;
  DWORD dwLineLength = static_cast<DWORD>(strnlen(pcLine, dwLength));
  const char* pcClose = static_cast<const char*>(memchr(pcLine, ']', dwLineLength));
  DWORD dwNameLength = pcClose != nullptr ? static_cast<DWORD>(pcClose - pcLine - 1) : 0;
  memmove(pcLine, pcLine + 1, dwNameLength);
  pcLine[dwNameLength] = '\0';
  return true;
}

namespace {
INI_RECORD_HOOK s_pfnRecordHook = nullptr;
}  // namespace

void IniSetRecordHook(INI_RECORD_HOOK pfnHook) { s_pfnRecordHook = pfnHook; }

bool IniGetStringN(const char* pcSection, const char* pcKey, char* pcOutput, DWORD dwOutputSize,
                   const char* pcText, DWORD dwSize, bool bRecord) {
  if (!HasText(pcText, dwSize) || pcSection == nullptr || pcKey == nullptr || pcOutput == nullptr ||
      dwOutputSize == 0) {
    return false;
  }
  INI_SCAN sScan = {pcText, dwSize, 0};
  char acLine[INI_LINE_BUFFER_SIZE];
  bool bInSection = false;
  while (NextLine(&sScan, acLine)) {
    if (IniGetSectionName(acLine, INI_LINE_BUFFER_SIZE)) {
      if (bInSection) return false;  // only the first section of a name counts
      bInSection = ZYRStriCmp(acLine, pcSection) == 0;
      continue;
    }
    if (!bInSection) continue;
    size_t nValueLength = 0;
    const char* pcValue = KeyLineValue(acLine, pcKey, &nValueLength);
    if (pcValue == nullptr) continue;
    DWORD dwCopy = static_cast<DWORD>(nValueLength < dwOutputSize ? nValueLength : dwOutputSize - 1);
    memcpy(pcOutput, pcValue, dwCopy);
    pcOutput[dwCopy] = '\0';
    if (bRecord && s_pfnRecordHook != nullptr) s_pfnRecordHook(pcSection, pcKey, pcOutput);
    return true;
  }
  return false;
}

bool IniGetString(const char* pcSection, const char* pcKey, char* pcOutput, const char* pcText, DWORD dwSize,
                  bool bRecord) {
  return IniGetStringN(pcSection, pcKey, pcOutput, INI_VALUE_BUFFER_SIZE, pcText, dwSize, bRecord);
}

int IniGetInt(const char* pcSection, const char* pcKey, int iDefault, const char* pcText, DWORD dwSize,
              bool bRecord) {
  char acValue[INI_VALUE_BUFFER_SIZE];
  if (!IniGetStringN(pcSection, pcKey, acValue, sizeof(acValue), pcText, dwSize, bRecord)) return iDefault;
  return DecimalToInt(acValue);
}

DWORD IniGetHex(const char* pcSection, const char* pcKey, DWORD dwDefault, const char* pcText, DWORD dwSize,
                bool bRecord) {
  char acValue[INI_VALUE_BUFFER_SIZE];
  if (!IniGetStringN(pcSection, pcKey, acValue, sizeof(acValue), pcText, dwSize, bRecord)) return dwDefault;
  return HexToDword(acValue);
}

bool IniSectionExists(const char* pcSection, const char* pcText, DWORD dwSize) {
  if (!HasText(pcText, dwSize) || pcSection == nullptr) return false;
  INI_SCAN sScan = {pcText, dwSize, 0};
  char acLine[INI_LINE_BUFFER_SIZE];
  while (NextLine(&sScan, acLine)) {
    // The whole name must match: a header that is only a prefix of it (or
    // empty) is another section.
    if (IniGetSectionName(acLine, INI_LINE_BUFFER_SIZE) && ZYRStriCmp(acLine, pcSection) == 0) return true;
  }
  return false;
}

void TrimBlanksAndQuotes(char* pcText) {
  if (pcText == nullptr) return;
  size_t nEnd = strlen(pcText);
  while (nEnd > 0 && IsBlankOrTab(pcText[nEnd - 1])) --nEnd;
  size_t nStart = 0;
  while (nStart < nEnd && IsBlankOrTab(pcText[nStart])) ++nStart;
  if (nEnd - nStart >= 2 && pcText[nStart] == '"' && pcText[nEnd - 1] == '"') {
    ++nStart;
    --nEnd;
  }
  memmove(pcText, pcText + nStart, nEnd - nStart);
  pcText[nEnd - nStart] = '\0';
}
