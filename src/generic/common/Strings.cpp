#include "generic/common/Strings.h"

#include <cstring>

#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

// Only ASCII letters have a case, and only 09h-0Dh and 20h are white space:
// the run-time library's default locale, whatever the host's is.
bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsBlank(char c) { return c == ' '; }
bool IsDecDigit(char c) { return c >= '0' && c <= '9'; }
bool IsPunct(char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Going through unsigned char keeps E9h as 00E9h; a signed char would be extended to FFE9h.
CHAR16 Widen(char c) { return static_cast<CHAR16>(static_cast<unsigned char>(c)); }

char NarrowOrReplace(CHAR16 w, char cReplacement) { return w < 0x80 ? static_cast<char>(w) : cReplacement; }

// A text of blanks and zeros alone ends up at its NUL, so the decimal parsers read "0", and an
// empty text too, as 0.
const char* SkipBlanksAndZeros(const char* pc) {
  while (IsBlank(*pc)) ++pc;
  while (*pc == '0') ++pc;
  return pc;
}

// Hexadecimal digits of [pcBegin, pcEnd) into a value; false on any other
// character, or (bCheckOverflow) when a further digit would not fit 64 bits.
bool HexRangeToU64(const char* pcBegin, const char* pcEnd, bool bCheckOverflow, QWORD* pqwValue) {
  QWORD qwValue = 0;
  for (const char* pc = pcBegin; pc < pcEnd; ++pc) {
    BYTE byDigit;
    if (!HexDigitValue(&byDigit, *pc)) return false;
    // The top four bits must be free before the shift, so 16 significant digits pass and a 17th
    // fails. Without the check the upper digits fall out and the last 16 remain.
    if (bCheckOverflow && (qwValue >> 60) != 0) return false;
    qwValue = qwValue << 4 | byDigit;
  }
  *pqwValue = qwValue;
  return true;
}

// The hexadecimal parsers' common form: blanks, then a text that is not empty,
// then zeros, then digits up to pcEnd.
bool HexTextToU64(const char* pcText, const char* pcEnd, bool bCheckOverflow, QWORD* pqwValue) {
  const char* pc = pcText;
  while (pc < pcEnd && IsBlank(*pc)) ++pc;
  // Refuses an empty or blank text, which would otherwise read as 0; "0" itself passes and leaves
  // an empty digit range, hence 0.
  if (pc == pcEnd) return false;
  while (pc < pcEnd && *pc == '0') ++pc;
  return HexRangeToU64(pc, pcEnd, bCheckOverflow, pqwValue);
}

template <typename CHAR>
CHAR* AllocChars(DWORD dwCount) {
  return static_cast<CHAR*>(ZYRMalloc(dwCount * static_cast<DWORD>(sizeof(CHAR))));
}

// "0x..." hexadecimal, "...h" hexadecimal, else decimal: the number forms of
// NumStrToU32 and NumStrToU64.
template <typename VALUE>
int NumText(const char* pcText, bool bSkipTabs, VALUE* pValue, int (*pfnDec)(const char*, VALUE*),
            bool bCheckOverflow) {
  // "0x10" and "10h" both give 16, "10" gives 10. The prefix is tested first, so the h in "0x1h"
  // is an invalid digit. Hexadecimal failure is -1 but decimal failure is whatever pfnDec returns,
  // so callers should test for 0 only.
  if (pcText == nullptr || pValue == nullptr) return -1;
  while (IsBlank(*pcText) || (bSkipTabs && *pcText == '\t')) ++pcText;
  const char* pcEnd = pcText + ZYRStrLen(pcText);
  const char* pcHexBegin = nullptr;
  if (pcText[0] == '0' && (pcText[1] == 'x' || pcText[1] == 'X')) {
    pcHexBegin = pcText + 2;
  } else if (pcEnd > pcText && (pcEnd[-1] == 'h' || pcEnd[-1] == 'H')) {
    pcHexBegin = pcText;
    --pcEnd;
  }
  if (pcHexBegin == nullptr) return pfnDec(pcText, pValue);
  QWORD qwValue;
  if (!HexTextToU64(pcHexBegin, pcEnd, bCheckOverflow, &qwValue)) return -1;
  *pValue = static_cast<VALUE>(qwValue);
  return 0;
}

BYTE* CopyBytes(const void* pData, DWORD dwSize) {
  BYTE* pbyCopy = static_cast<BYTE*>(ZYRMalloc(dwSize));
  if (pbyCopy != nullptr) ZYRCopyMem(pbyCopy, pData, dwSize);
  return pbyCopy;
}

int NumberToRaw(DWORD dwType, const char* pcText, DWORD* pdwSize, BYTE** ppbyData) {
  // dwType itself is the index, so only types 0 to 3 may get here.
  static const DWORD adwSize[] = {1, 2, 4, 8};
  QWORD qwValue = 0;
  if (NumStrToU64(pcText, &qwValue) != 0) return STRS_NUMBER_NOT_VALID;
  DWORD dwSize = adwSize[dwType];
  // For one byte, 256 is refused since 256 >= 1 << 8. Eight bytes skip the test because a shift by
  // 64 is undefined and every QWORD fits.
  if (dwSize < 8 && qwValue >= (QWORD{1} << (8 * dwSize))) return STRS_VALUE_OUT_OF_RANGE;
  BYTE abyValue[8];
  // Shifting puts the low byte first whatever the host's byte order: 1234h in two bytes becomes 34
  // 12.
  for (DWORD i = 0; i < 8; ++i) abyValue[i] = static_cast<BYTE>(qwValue >> (8 * i));
  BYTE* pbyData = CopyBytes(abyValue, dwSize);
  if (pbyData == nullptr) return STRS_OUT_OF_MEMORY;
  *pdwSize = dwSize;
  *ppbyData = pbyData;
  return STRS_SUCCESS;
}

int Ucs2ToRaw(const char* pcText, DWORD* pdwSize, BYTE** ppbyData) {
  CHAR16* pwWide = AsciiToUcs2Alloc(pcText);
  if (pwWide == nullptr) return STRS_OUT_OF_MEMORY;
  // The size is in bytes and counts the 16-bit terminator: "AB" gives 6.
  DWORD dwSize = Ucs2StrSize(pwWide);
  BYTE* pbyData = CopyBytes(pwWide, dwSize);
  ZYRFree(pwWide);
  if (pbyData == nullptr) return STRS_OUT_OF_MEMORY;
  *pdwSize = dwSize;
  *ppbyData = pbyData;
  return STRS_SUCCESS;
}

// Where the next StrTokChar call with a null text goes on; null when the scan is over. There is
// one such place, so a second scan started before the first is finished takes it over.
char* s_pcTokenRest = nullptr;

}  // namespace

// --- Used by the flows -------------------------------------------------------

DWORD AsciiToUcs2N(const char* pcText, DWORD dwCount, CHAR16* pwDest) {
  // Copies exactly dwCount characters without looking for a NUL, so pcText must hold that many and
  // pwDest one more. The count returned includes the terminator.
  for (DWORD i = 0; i < dwCount; ++i) pwDest[i] = Widen(pcText[i]);
  pwDest[dwCount] = 0;
  return dwCount + 1;
}

CHAR16* AsciiToUcs2Alloc(const char* pcText) {
  if (pcText == nullptr) return nullptr;
  DWORD dwLength = static_cast<DWORD>(ZYRStrLen(pcText));
  CHAR16* pwCopy = AllocChars<CHAR16>(dwLength + 1);
  if (pwCopy == nullptr) return nullptr;
  AsciiToUcs2N(pcText, dwLength, pwCopy);
  return pwCopy;
}

void StrToLowerUnderscore(char* pcText) {
  if (pcText == nullptr) return;
  for (char* pc = pcText; *pc != '\0'; ++pc) {
    if (*pc >= 'A' && *pc <= 'Z') {
      *pc = static_cast<char>(*pc - 'A' + 'a');
    } else if (IsAsciiSpace(*pc)) {
      *pc = '_';
    }
  }
}

DWORD Ucs2StrLen(const CHAR16* pwText) {
  if (pwText == nullptr) return 0;
  DWORD dwLength = 0;
  while (pwText[dwLength] != 0) ++dwLength;
  return dwLength;
}

// In bytes with the terminator; a null text gives 2, where AsciiStrSize gives 0.
DWORD Ucs2StrSize(const CHAR16* pwText) { return 2 * Ucs2StrLen(pwText) + 2; }

// --- Conversions -------------------------------------------------------------

int AsciiToUcs2Dup(const char* pcText, CHAR16** ppwCopy) {
  if (pcText == nullptr || ppwCopy == nullptr) return STRS_NULL_PARAMETER;
  *ppwCopy = AsciiToUcs2Alloc(pcText);
  return *ppwCopy == nullptr ? STRS_OUT_OF_MEMORY : STRS_SUCCESS;
}

char* Ucs2ToAsciiDup(const CHAR16* pwText, DWORD* pdwSize) {
  if (pwText == nullptr) return nullptr;
  char* pcCopy = Ucs2ToAsciiAlloc(pwText);
  if (pcCopy != nullptr && pdwSize != nullptr) *pdwSize = Ucs2StrLen(pwText) + 1;
  return pcCopy;
}

CHAR16* AsciiToUcs2Write(const char* pcText, CHAR16* pwDest, DWORD dwDestChars) {
  if (pcText == nullptr || pwDest == nullptr || dwDestChars == 0) return nullptr;
  DWORD dwLength = static_cast<DWORD>(ZYRStrLen(pcText));
  // Leaves room for the terminator. The result points at that terminator, so a further call can
  // append there: "ABCD" into 3 characters stores "AB" and returns pwDest + 2.
  if (dwLength > dwDestChars - 1) dwLength = dwDestChars - 1;
  AsciiToUcs2N(pcText, dwLength, pwDest);
  return pwDest + dwLength;
}

char* Ucs2ToAsciiAlloc(const CHAR16* pwText) {
  if (pwText == nullptr) return nullptr;
  DWORD dwLength = Ucs2StrLen(pwText);
  char* pcCopy = AllocChars<char>(dwLength + 1);
  if (pcCopy == nullptr) return nullptr;
  // Keeps only the low byte, so 0141h turns into 'A'; Ucs2ToAsciiNEx substitutes a character
  // instead.
  for (DWORD i = 0; i < dwLength; ++i) pcCopy[i] = static_cast<char>(pwText[i] & 0xFF);
  pcCopy[dwLength] = '\0';
  return pcCopy;
}

char* Ucs2ToAsciiCopy(const CHAR16* pwText, char* pcDest, DWORD dwDestSize) {
  if (pwText == nullptr || pcDest == nullptr || dwDestSize == 0) return pcDest;
  DWORD i = 0;
  for (; pwText[i] != 0 && i < dwDestSize - 1; ++i) pcDest[i] = static_cast<char>(pwText[i] & 0xFF);
  pcDest[i] = '\0';
  return pcDest;
}

DWORD Ucs2ToAsciiNEx(const CHAR16* pwText, DWORD dwCount, char* pcDest, char cReplacement) {
  if (pcDest == nullptr) return 0;
  if (pwText == nullptr) {
    pcDest[0] = '\0';
    return 0;
  }
  // A NUL replacement would cut the result short, so '?' takes its place. dwCount characters are
  // read regardless of terminators, and pcDest needs dwCount + 1 bytes.
  char cUse = cReplacement != '\0' ? cReplacement : '?';
  for (DWORD i = 0; i < dwCount; ++i) pcDest[i] = NarrowOrReplace(pwText[i], cUse);
  pcDest[dwCount] = '\0';
  return dwCount + 1;
}

DWORD Ucs2ToAsciiN(const CHAR16* pwText, DWORD dwCount, char* pcDest) {
  return Ucs2ToAsciiNEx(pwText, dwCount, pcDest, '?');
}

int Ucs2StrCmp(const CHAR16* pwA, const CHAR16* pwB) {
  // Also makes two nulls equal; a single null sorts before any text, even an empty one.
  if (pwA == pwB) return 0;
  if (pwA == nullptr) return -1;
  if (pwB == nullptr) return 1;
  while (*pwA != 0 && *pwA == *pwB) {
    ++pwA;
    ++pwB;
  }
  return static_cast<int>(*pwA) - static_cast<int>(*pwB);
}

CHAR16* Ucs2StrCpy(CHAR16* pwDest, const CHAR16* pwText, DWORD dwDestChars) {
  if (pwDest == nullptr || pwText == nullptr || dwDestChars == 0) return pwDest;
  DWORD i = 0;
  for (; pwText[i] != 0 && i < dwDestChars - 1; ++i) pwDest[i] = pwText[i];
  pwDest[i] = 0;
  return pwDest;
}

CHAR16* Ucs2StrDup(const CHAR16* pwText) {
  if (pwText == nullptr) return nullptr;
  return reinterpret_cast<CHAR16*>(CopyBytes(pwText, Ucs2StrSize(pwText)));
}

bool IsUcs2Blank(const CHAR16* pwText) {
  // True for exactly one space. Keeping only the low byte would take 0120h for a space; the
  // replacement rules that out.
  return pwText != nullptr && NarrowOrReplace(pwText[0], '?') == ' ' && pwText[1] == 0;
}

const CHAR16* Ucs2MultiStrSkip(const CHAR16* pwTexts, BYTE byCount) {
  if (pwTexts == nullptr) return nullptr;
  // Each step passes one string and its terminator. No end is looked for, so the block must hold
  // at least byCount strings.
  for (BYTE i = 0; i < byCount; ++i) pwTexts += Ucs2StrLen(pwTexts) + 1;
  return pwTexts;
}

// --- 8-bit text --------------------------------------------------------------

char* StrTokChar(char* pcText, char cDelimiter) {
  // Works like strtok with one delimiter and puts NULs into the caller's text, which must be
  // writable. "a,,b" gives "a", "b", then null: runs of delimiters yield no empty tokens.
  char* pc = pcText != nullptr ? pcText : s_pcTokenRest;
  if (pc == nullptr) return nullptr;
  while (*pc == cDelimiter && *pc != '\0') ++pc;
  if (*pc == '\0') {
    s_pcTokenRest = nullptr;
    return nullptr;
  }
  char* pcToken = pc;
  while (*pc != '\0' && *pc != cDelimiter) ++pc;
  if (*pc == '\0') {
    s_pcTokenRest = nullptr;
  } else {
    *pc = '\0';
    s_pcTokenRest = pc + 1;
  }
  return pcToken;
}

DWORD AsciiStrSize(const char* pcText) { return pcText == nullptr ? 0 : static_cast<DWORD>(ZYRStrLen(pcText)) + 1; }

void StrTrimEndPunct(char* pcText) {
  if (pcText == nullptr) return;
  size_t nLength = ZYRStrLen(pcText);
  // Takes off one punctuation character and the blanks before it: "Boot Mode :" becomes "Boot
  // Mode", "Wait..." becomes "Wait..". A text ending in anything else keeps even its trailing
  // blanks.
  if (nLength == 0 || !IsPunct(pcText[nLength - 1])) return;
  --nLength;
  while (nLength > 0 && IsBlank(pcText[nLength - 1])) --nLength;
  pcText[nLength] = '\0';
}

void StrTidyQuestionMarks(char* pcText) {
  if (pcText == nullptr) return;
  const char* pcFrom = pcText;
  while (IsBlank(*pcFrom)) ++pcFrom;
  // Neighbours are judged on the text as it was, so each '?' is read before
  // anything in front of it is rewritten.
  char* pcTo = pcText;
  // A '?' beside a blank is dropped and any other becomes a space, so "a? b" and "a?b" both turn
  // into "a b". At most one character is written for each one read, so pcTo cannot overtake pcFrom
  // in the shared buffer.
  char cPrevious = '\0';
  for (; *pcFrom != '\0'; ++pcFrom) {
    char c = *pcFrom;
    char cNext = pcFrom[1];
    if (c == '?') {
      bool bNextToBlank = IsBlank(cPrevious) || IsBlank(cNext);
      cPrevious = c;
      if (bNextToBlank) continue;
      *pcTo++ = ' ';
      continue;
    }
    cPrevious = c;
    *pcTo++ = c;
  }
  while (pcTo > pcText && IsBlank(pcTo[-1])) --pcTo;
  *pcTo = '\0';
}

int StrIndexOfChar(char cChar, const char* pcText) {
  if (pcText == nullptr) return -1;
  for (int i = 0; pcText[i] != '\0'; ++i) {
    if (pcText[i] == cChar) return i;
  }
  return -1;
}

const char* MultiStrSkip(const char* pcTexts, BYTE byCount) {
  if (pcTexts == nullptr) return nullptr;
  for (BYTE i = 0; i < byCount; ++i) pcTexts += ZYRStrLen(pcTexts) + 1;
  return pcTexts;
}

char* StrReplaceChar(const char* pcText, char cChar, const char* pcReplacement) {
  if (pcText == nullptr || pcReplacement == nullptr) return nullptr;
  size_t nReplacement = ZYRStrLen(pcReplacement);
  size_t nSize = 1;
  // Measures the result so that the second pass can write without checks. "a/b" with '/' replaced
  // by "::" needs 1 + 1 + 2 + 1 = 5 bytes. An empty replacement deletes the character.
  for (const char* pc = pcText; *pc != '\0'; ++pc) nSize += (*pc == cChar) ? nReplacement : 1;
  if (nSize > 0xFFFFFFFFu) return nullptr;
  char* pcCopy = AllocChars<char>(static_cast<DWORD>(nSize));
  if (pcCopy == nullptr) return nullptr;
  char* pcTo = pcCopy;
  for (const char* pc = pcText; *pc != '\0'; ++pc) {
    if (*pc == cChar) {
      std::memcpy(pcTo, pcReplacement, nReplacement);
      pcTo += nReplacement;
    } else {
      *pcTo++ = *pc;
    }
  }
  *pcTo = '\0';
  return pcCopy;
}

const char* StrFindLast(const char* pcText, const char* pcPart) {
  if (pcText == nullptr || pcPart == nullptr) return nullptr;
  const char* pcLast = nullptr;
  // Searching on from pc + 1 finds overlapping matches too: "aa" in "aaa" is last found at index
  // 1.
  for (const char* pc = ZYRStrStr(pcText, pcPart); pc != nullptr; pc = ZYRStrStr(pc + 1, pcPart)) {
    pcLast = pc;
    // An empty part can match at the terminator, and pc + 1 would then point past the text.
    if (*pc == '\0') break;
  }
  return pcLast;
}

void StrTrimBlanks(char* pcText) {
  if (pcText == nullptr) return;
  const char* pcStart = pcText;
  while (IsBlank(*pcStart)) ++pcStart;
  size_t nLength = ZYRStrLen(pcStart);
  while (nLength > 0 && IsBlank(pcStart[nLength - 1])) --nLength;
  // Source and destination overlap in the same buffer, hence memmove. Only spaces are trimmed;
  // tabs stay.
  std::memmove(pcText, pcStart, nLength);
  pcText[nLength] = '\0';
}

// --- Numbers -----------------------------------------------------------------

BYTE HexCharToValue(char cChar, BYTE* pbyValue) {
  if (pbyValue == nullptr) return 0;
  return HexDigitValue(pbyValue, cChar) ? 1 : 0;
}

bool HexDigitValue(BYTE* pbyValue, char cChar) {
  BYTE byValue;
  if (cChar >= '0' && cChar <= '9') {
    byValue = static_cast<BYTE>(cChar - '0');
  } else if (cChar >= 'a' && cChar <= 'f') {
    byValue = static_cast<BYTE>(cChar - 'a' + 10);
  } else if (cChar >= 'A' && cChar <= 'F') {
    byValue = static_cast<BYTE>(cChar - 'A' + 10);
  } else {
    return false;
  }
  // A null pbyValue makes this a plain test. On failure nothing is written, which lets callers
  // preset 0 and ignore the result, so that an invalid character counts as a 0 digit.
  if (pbyValue != nullptr) *pbyValue = byValue;
  return true;
}

bool HexTextToBytes(const char* pcText, DWORD dwLength, BYTE* pbyOut, DWORD dwBytes) {
  if (pcText == nullptr || QWORD{dwLength} != QWORD{dwBytes} * 2) return false;
  for (DWORD i = 0; i < dwBytes; i++) {
    BYTE byHigh = 0, byLow = 0;
    if (!HexDigitValue(&byHigh, pcText[2 * i]) || !HexDigitValue(&byLow, pcText[2 * i + 1])) return false;
    pbyOut[i] = static_cast<BYTE>(byHigh << 4 | byLow);
  }
  return true;
}

int DecStrToU32(const char* pcText, DWORD* pdwValue) {
  if (pcText == nullptr || pdwValue == nullptr) return 1;
  DWORD dwValue = 0;
  for (const char* pc = SkipBlanksAndZeros(pcText); *pc != '\0'; ++pc) {
    if (!IsDecDigit(*pc)) return 1;
    dwValue = dwValue * 10 + static_cast<DWORD>(*pc - '0');
  }
  *pdwValue = dwValue;
  return 0;
}

int DecStrToU64(const char* pcText, QWORD* pqwValue) {
  if (pcText == nullptr || pqwValue == nullptr) return STRS_GENERAL_FAILURE;
  QWORD qwValue = 0;
  for (const char* pc = SkipBlanksAndZeros(pcText); *pc != '\0'; ++pc) {
    if (!IsDecDigit(*pc)) return STRS_GENERAL_FAILURE;
    QWORD qwDigit = static_cast<QWORD>(*pc - '0');
    // Asks before multiplying whether value * 10 + digit still fits. After 1844674407370955161 a 5
    // gives the largest QWORD and passes; with a 6 the limit drops to 1844674407370955160 and the
    // text is refused.
    if (qwValue > (~QWORD{0} - qwDigit) / 10) return STRS_GENERAL_FAILURE;
    qwValue = qwValue * 10 + qwDigit;
  }
  *pqwValue = qwValue;
  return 0;
}

int HexStrToU32(const char* pcText, DWORD* pdwValue) {
  if (pcText == nullptr || pdwValue == nullptr) return -1;
  QWORD qwValue;
  // A "0x" prefix is not accepted here, as the x is no digit; NumStrToU32 handles the prefixed
  // form.
  if (!HexTextToU64(pcText, pcText + ZYRStrLen(pcText), false, &qwValue)) return -1;
  *pdwValue = static_cast<DWORD>(qwValue);
  return 0;
}

int HexStrToU64(const char* pcText, QWORD* pqwValue) {
  if (pcText == nullptr || pqwValue == nullptr) return -1;
  return HexTextToU64(pcText, pcText + ZYRStrLen(pcText), true, pqwValue) ? 0 : -1;
}

int DecStrNToInt(const char* pcText, DWORD dwCount) {
  if (pcText == nullptr) return 0;
  bool bNegative = false;
  DWORD dwValue = 0;
  for (DWORD i = 0; i < dwCount && pcText[i] != '\0'; ++i) {
    // The sign counts only as the first character, and blanks are not skipped. Reading stops at
    // the first non-digit, so "-12x" gives -12.
    if (i == 0 && pcText[i] == '-') {
      bNegative = true;
      continue;
    }
    if (!IsDecDigit(pcText[i])) break;
    dwValue = dwValue * 10 + static_cast<DWORD>(pcText[i] - '0');
  }
  return static_cast<int>(bNegative ? 0u - dwValue : dwValue);
}

DWORD HexStrNToU32(const char* pcText, DWORD dwCount) {
  if (pcText == nullptr) return 0;
  DWORD dwValue = 0;
  for (DWORD i = 0; i < dwCount && pcText[i] != '\0'; ++i) {
    BYTE byDigit = 0;
    // An invalid character still takes a digit's place: "1G2" gives 102h. Past eight characters
    // only the last eight count.
    HexDigitValue(&byDigit, pcText[i]);
    dwValue = dwValue << 4 | byDigit;
  }
  return dwValue;
}

void HexStrToBytesN(const char* pcText, DWORD dwCount, BYTE* pbyOut) {
  if (pcText == nullptr || pbyOut == nullptr) return;
  for (DWORD i = 0; i < dwCount && pcText[i] != '\0'; ++i) {
    BYTE byDigit = 0;
    HexDigitValue(&byDigit, pcText[i]);
    BYTE& byOut = pbyOut[i / 2];
    // The high digit overwrites the whole byte, so the buffer need not be cleared first. An odd
    // count leaves the last low digit 0: "ABC" gives AB C0.
    byOut = (i % 2 == 0) ? static_cast<BYTE>(byDigit << 4) : static_cast<BYTE>(byOut | byDigit);
  }
}

QWORD HexStrToU64Lenient(const char* pcText) {
  if (pcText == nullptr) return 0;
  QWORD qwValue = 0;
  // Reads to the end of the text with other characters as 0 digits, so the x in "0x1F" adds only a
  // leading zero and the result is 1Fh.
  for (const char* pc = pcText; *pc != '\0'; ++pc) {
    BYTE byDigit = 0;
    HexDigitValue(&byDigit, *pc);
    qwValue = qwValue << 4 | byDigit;
  }
  return qwValue;
}

DWORD HexStrToU32Lenient(const char* pcText) {
  if (pcText == nullptr) return 0;
  DWORD dwValue = 0;
  BYTE byDigit;
  // Here the first non-digit ends the number: "1F-3" gives 1Fh, and "0x1F" gives 0 because reading
  // stops at the x.
  for (const char* pc = SkipBlanksAndZeros(pcText); HexDigitValue(&byDigit, *pc); ++pc) dwValue = dwValue << 4 | byDigit;
  return dwValue;
}

DWORD DottedStrToU32(const char* pcText) {
  if (pcText == nullptr) return 0;
  constexpr size_t MAX_TEXT = 15;
  DWORD dwValue = 0;
  DWORD dwPart = 0;
  int iParts = 0;
  for (size_t i = 0; i <= MAX_TEXT && iParts < 4; ++i) {
    char c = i < MAX_TEXT ? pcText[i] : '\0';
    if (IsDecDigit(c)) {
      dwPart = dwPart * 10 + static_cast<DWORD>(c - '0');
      continue;
    }
    dwValue = dwValue << 8 | (dwPart & 0xFF);
    ++iParts;
    dwPart = 0;
    if (c != '.') break;
  }
  return dwValue;
}

char* BytesToHexStr(const BYTE* pbyData, DWORD* pdwCount) {
  if (pdwCount == nullptr) return nullptr;
  DWORD dwCount = *pdwCount;
  *pdwCount = 0;
  // The count goes in as bytes and comes out as characters with the NUL: 1A 2B, count 2, gives
  // "1a2b" and 5. Odd counts are refused, and the upper bound keeps 2 * dwCount + 1 within a
  // DWORD.
  if (pbyData == nullptr || dwCount == 0 || dwCount % 2 != 0 || dwCount > 0x7FFFFFFE) return nullptr;
  char* pcText = AllocChars<char>(2 * dwCount + 1);
  if (pcText == nullptr) return nullptr;
  static const char acDigits[] = "0123456789abcdef";
  for (DWORD i = 0; i < dwCount; ++i) {
    pcText[2 * i] = acDigits[pbyData[i] >> 4];
    pcText[2 * i + 1] = acDigits[pbyData[i] & 0x0F];
  }
  pcText[2 * dwCount] = '\0';
  *pdwCount = 2 * dwCount + 1;
  return pcText;
}

BYTE* HexStrToBytesAlloc(const char* pcText, DWORD* pdwCount) {
  if (pdwCount == nullptr) return nullptr;
  DWORD dwCount = *pdwCount;
  *pdwCount = 0;
  // The count must equal the text length without the NUL, so one obtained from BytesToHexStr has
  // to be lowered by one first. It stays 0 on failure.
  if (pcText == nullptr || dwCount == 0 || dwCount % 2 != 0 || ZYRStrLen(pcText) != dwCount) return nullptr;
  BYTE* pbyBytes = static_cast<BYTE*>(ZYRMalloc(dwCount / 2));
  if (pbyBytes == nullptr) return nullptr;
  for (DWORD i = 0; i < dwCount / 2; ++i) {
    BYTE byHigh, byLow;
    if (!HexDigitValue(&byHigh, pcText[2 * i]) || !HexDigitValue(&byLow, pcText[2 * i + 1])) {
      ZYRFree(pbyBytes);
      return nullptr;
    }
    pbyBytes[i] = static_cast<BYTE>(byHigh << 4 | byLow);
  }
  *pdwCount = dwCount / 2;
  return pbyBytes;
}

// Leading tabs are skipped and a hexadecimal value is cut to 32 bits; NumStrToU64 does neither.
int NumStrToU32(const char* pcText, DWORD* pdwValue) { return NumText<DWORD>(pcText, true, pdwValue, DecStrToU32, false); }

int NumStrToU64(const char* pcText, QWORD* pqwValue) { return NumText<QWORD>(pcText, false, pqwValue, DecStrToU64, true); }

int ByteListStrToBytes(const char* pcText, DWORD* pdwCount, BYTE** ppbyBytes) {
  if (pcText == nullptr || pdwCount == nullptr || ppbyBytes == nullptr) return STRS_NULL_PARAMETER;
  // Room for forms such as 0xFF, 0FFh and 255; a longer token fails before it is copied, whatever
  // its value.
  constexpr size_t MAX_TOKEN = 4;
  size_t nLength = ZYRStrLen(pcText);
  if (nLength > 0xFFFFFFFEu) return STRS_GENERAL_FAILURE;
  // A list never has more bytes than half its characters, rounded up.
  BYTE* pbyAll = static_cast<BYTE*>(ZYRMalloc(static_cast<DWORD>(nLength / 2 + 1)));
  if (pbyAll == nullptr) return STRS_OUT_OF_MEMORY;
  DWORD dwCount = 0;
  const char* pc = pcText;
  while (*pc != '\0') {
    if (IsBlank(*pc) || *pc == ',') {
      ++pc;
      continue;
    }
    size_t nToken = std::strcspn(pc, " ,");
    char acToken[MAX_TOKEN + 1];
    DWORD dwValue = 0;
    bool bGood = nToken <= MAX_TOKEN;
    if (bGood) {
      std::memcpy(acToken, pc, nToken);
      acToken[nToken] = '\0';
      bGood = NumStrToU32(acToken, &dwValue) == 0 && dwValue < 0x100;
    }
    if (!bGood) {
      ZYRFree(pbyAll);
      return STRS_GENERAL_FAILURE;
    }
    pbyAll[dwCount++] = static_cast<BYTE>(dwValue);
    pc += nToken;
  }
  // The first block is sized for the worst case, so the result moves into one of the exact size.
  // An empty list succeeds with a null pointer and a count of 0.
  BYTE* pbyBytes = dwCount == 0 ? nullptr : CopyBytes(pbyAll, dwCount);
  ZYRFree(pbyAll);
  if (dwCount != 0 && pbyBytes == nullptr) return STRS_OUT_OF_MEMORY;
  *pdwCount = dwCount;
  *ppbyBytes = pbyBytes;
  return STRS_SUCCESS;
}

// --- Raw data from text ------------------------------------------------------

int StringToRaw(DWORD dwType, const char* pcText, DWORD* pdwSize, BYTE** ppbyData) {
  if (dwType >= TYPE_DATA_AMOUNT || pcText == nullptr || pdwSize == nullptr || ppbyData == nullptr) {
    if (IsDebugMode()) {
      TRACE_NAMED("(DataType >= TYPE_DATA_AMOUNT) || (DataStr or DataSizeOut, DataOut is NULL)\n");
    }
    return STRS_INVALID_PARAMETER;
  }
  switch (dwType) {
    case TYPE_DATA_BYTE_LIST: {
      DWORD dwCount = 0;
      BYTE* pbyBytes = nullptr;
      if (ByteListStrToBytes(pcText, &dwCount, &pbyBytes) != STRS_SUCCESS) return STRS_NUMBER_NOT_VALID;
      *pdwSize = dwCount;
      *ppbyData = pbyBytes;
      return STRS_SUCCESS;
    }
    case TYPE_DATA_ASCII: {
      DWORD dwSize = AsciiStrSize(pcText);
      BYTE* pbyData = CopyBytes(pcText, dwSize);
      if (pbyData == nullptr) return STRS_OUT_OF_MEMORY;
      *pdwSize = dwSize;
      *ppbyData = pbyData;
      return STRS_SUCCESS;
    }
    case TYPE_DATA_UCS2:
      return Ucs2ToRaw(pcText, pdwSize, ppbyData);
    default:
      return NumberToRaw(dwType, pcText, pdwSize, ppbyData);
  }
}

int StringToRawEntry(DWORD dwType, const char* pcText, DWORD* pdwSize, BYTE** ppbyData) {
  return StringToRaw(dwType, pcText, pdwSize, ppbyData);
}

// --- The module record -------------------------------------------------------

int InitStrsModule(void*, STRS_MODULE* pModule) {
  // The initialiser below is positional: version, an eight-character tag without a NUL, then the
  // functions in the order of STRS_MODULE's fields. A changed field order must be repeated here,
  // since two functions of the same signature could be swapped without a compile error.
  if (pModule == nullptr) return STRS_NULL_PARAMETER;
  *pModule = STRS_MODULE{
      1,
      {'S', 'T', 'R', 'S', '_', 'M', 'O', 'D'},
      AsciiToUcs2Dup,
      Ucs2ToAsciiDup,
      AsciiToUcs2Write,
      StrTokChar,
      AsciiToUcs2N,
      AsciiToUcs2Alloc,
      BytesToHexStr,
      DecStrToU32,
      DecStrToU64,
      HexStrToU32,
      HexStrToU64,
      DecStrNToInt,
      HexStrNToU32,
      HexStrToBytesN,
      StrToLowerUnderscore,
      StrTrimEndPunct,
      StrTidyQuestionMarks,
      HexCharToValue,
      HexStrToU64Lenient,
      HexStrToBytesAlloc,
      HexStrToU32Lenient,
      DottedStrToU32,
      IsUcs2Blank,
      HexDigitValue,
      StrIndexOfChar,
      MultiStrSkip,
      Ucs2MultiStrSkip,
      StrReplaceChar,
      NumStrToU32,
      NumStrToU64,
      StrFindLast,
      StrTrimBlanks,
      Ucs2ToAsciiAlloc,
      Ucs2StrLen,
      Ucs2ToAsciiCopy,
      Ucs2ToAsciiN,
      Ucs2ToAsciiNEx,
      Ucs2StrCmp,
      Ucs2StrCpy,
      Ucs2StrDup,
  };
  return STRS_SUCCESS;
}

int ClearStrsModule(STRS_MODULE* pModule) {
  if (pModule == nullptr) return STRS_NULL_PARAMETER;
  char acTag[8];
  // The tag is saved and put back around the reset, so a cleared record keeps its tag while the
  // version and the pointers become zero.
  std::memcpy(acTag, pModule->acTag, sizeof(acTag));
  *pModule = STRS_MODULE{};
  std::memcpy(pModule->acTag, acTag, sizeof(acTag));
  return STRS_SUCCESS;
}
