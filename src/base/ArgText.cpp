// Readers of option values: numbers, lists, and the type and format of -EDT.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/ArgText.h"

#include "base/CommFunc.h"
#include "generic/common/Strings.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr int DASH_GROUP_COUNT = 4;
constexpr char MULTI_NUMBER_SEPARATORS[] = ",\r\n\t";
constexpr char PASSWORD_MASK[] = "***";
const char* const PASSWORD_WORDS[] = {"opw:", "pwd:", "pass:"};

// The password word the token begins with (after an introducer), or null.
const char* PasswordWordOf(const char* pcToken) {
  const char* pcWord = HasArgIntroducer(pcToken) ? pcToken + 1 : pcToken;
  for (const char* pcPassword : PASSWORD_WORDS) {
    if (IsStringMatch(pcWord, pcPassword, static_cast<DWORD>(ZYRStrLen(pcPassword)))) return pcPassword;
  }
  return nullptr;
}

const char* TextAfterColon(const char* pcToken) {
  const char* pcColon = ZYRStrChr(pcToken, ':');
  return pcColon != nullptr ? pcColon + 1 : nullptr;
}

bool IsSeparator(char c) { return c != '\0' && ZYRStrChr(MULTI_NUMBER_SEPARATORS, c) != nullptr; }

DWORD HexOf(const std::string& sText) { return static_cast<DWORD>(HexStringToInt(sText.c_str())); }

// One field of hexadecimal digits (an optional "0x" before them) that fits 32
// bits, or nothing for 0; the run-time conversion would read a mistyped field
// as 0 too.
bool ParseHexField(const std::string& sField, DWORD* pdwValue) {
  if (sField.empty()) {
    *pdwValue = 0;
    return true;
  }
  size_t n = sField.size() > 1 && sField[0] == '0' && (sField[1] == 'x' || sField[1] == 'X') ? 2 : 0;
  if (n == sField.size()) return false;
  QWORD qwValue = 0;
  for (; n < sField.size(); ++n) {
    BYTE byDigit = 0;
    if (!HexDigitValue(&byDigit, sField[n])) return false;
    qwValue = qwValue * 16 + byDigit;
    if (qwValue > 0xFFFFFFFFu) return false;
  }
  *pdwValue = static_cast<DWORD>(qwValue);
  return true;
}

}  // namespace

bool HasArgIntroducer(const char* pcToken) { return pcToken[0] == '-' || pcToken[0] == '/'; }

bool IsPasswordToken(const char* pcToken) { return pcToken != nullptr && PasswordWordOf(pcToken) != nullptr; }

std::string MaskedArgToken(const char* pcToken) {
  const char* pcPassword = PasswordWordOf(pcToken);
  if (pcPassword == nullptr) return pcToken;
  std::string sMasked = HasArgIntroducer(pcToken) ? std::string(1, pcToken[0]) : std::string();
  return sMasked + pcPassword + PASSWORD_MASK;
}

void MaskArgToken(const char* pcToken, char* pcOut, DWORD dwOutSize) {
  if (dwOutSize == 0) return;
  ZYRStrCpy(pcOut, dwOutSize, MaskedArgToken(pcToken).c_str());
}

bool IsStringMatch(const char* pcText, const char* pcWord, DWORD dwCount) {
  return ZYRStrniCmp(pcText, pcWord, dwCount) == 0;
}

void GetArgStr(const char* pcToken, char* pcOut, DWORD dwOutSize) {
  const char* pcValue = TextAfterColon(pcToken);
  if (pcValue != nullptr) ZYRStrCpy(pcOut, dwOutSize, pcValue);
}

bool GetArgNum(const char* pcToken, int* piValue) {
  *piValue = 0;
  const char* pcValue = TextAfterColon(pcToken);
  if (pcValue == nullptr) return true;
  errno = 0;
  char* pcEnd = nullptr;
  long long llValue = strtoll(pcValue, &pcEnd, 10);
  if (errno == ERANGE || llValue < INT_MIN || llValue > INT_MAX) return false;
  *piValue = static_cast<int>(llValue);
  return true;
}

int GetArgMultiNumber(char* pcText, int* aiValues, int iCapacity) {
  int iCount = 0;
  char* pc = pcText;
  while (*pc != '\0') {
    while (IsSeparator(*pc)) *pc++ = '\0';
    if (*pc == '\0') break;
    char* pcPiece = pc;
    while (*pc != '\0' && !IsSeparator(*pc)) ++pc;
    if (*pc != '\0') *pc++ = '\0';
    if (iCount == iCapacity) return -1;
    aiValues[iCount++] = HexStringToInt(pcPiece);
  }
  return iCount;
}

bool GetArgInCSV(const char* pcText, DWORD adwValues[3]) {
  adwValues[0] = adwValues[1] = adwValues[2] = 0;
  const std::string sText = pcText;
  size_t nFrom = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t nComma = sText.find(',', nFrom);
    const std::string sField = sText.substr(nFrom, nComma == std::string::npos ? std::string::npos : nComma - nFrom);
    if (!ParseHexField(sField, &adwValues[i])) return false;
    if (nComma == std::string::npos) return true;
    nFrom = nComma + 1;
  }
  // A fourth field has no meaning: the text is not what the user meant.
  return false;
}

bool ParseDashNumbers(const char* pcText, BYTE abyOut[4]) {
  std::string sText = pcText;
  int iGroups = 0;
  size_t nStart = 0;
  while (nStart <= sText.size()) {
    size_t nEnd = sText.find('-', nStart);
    std::string sGroup = sText.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
    if (sGroup.empty() || sGroup.size() > 2) break;
    // A fifth group is counted, never stored.
    if (iGroups < DASH_GROUP_COUNT) abyOut[iGroups] = static_cast<BYTE>(HexOf(sGroup));
    ++iGroups;
    if (nEnd == std::string::npos) break;
    nStart = nEnd + 1;
  }
  return iGroups == DASH_GROUP_COUNT;
}

bool ParseAccessSpec(const char* pcToken, BYTE* pbyType, BYTE* pbyFormat) {
  if (ZYRStrLen(pcToken) < 5) return false;
  const char* pc = pcToken + 4;  // after "-edt"
  int iType = ZYRToLower(static_cast<unsigned char>(*pc));
  if (iType >= '4' && iType <= '9') {
    *pbyType = static_cast<BYTE>(iType - '0');
  } else if (iType >= 'a' && iType <= 'c') {
    *pbyType = static_cast<BYTE>(iType - 'a' + 10);
  } else {
    return false;
  }
  ++pc;
  struct FORMAT {
    const char* pcText;
    BYTE byFormat;
  };
  const FORMAT asFormats[] = {{"f:", 1}, {"s:", 2}, {"w:", 3}, {"dw:", 4}};
  for (const FORMAT& sFormat : asFormats) {
    if (IsStringMatch(pc, sFormat.pcText, static_cast<DWORD>(ZYRStrLen(sFormat.pcText)))) {
      *pbyFormat = sFormat.byFormat;
      return true;
    }
  }
  return false;
}
