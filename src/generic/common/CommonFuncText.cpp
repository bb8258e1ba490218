// The module's file readers, text and number routines.
#include <cstring>

#include "generic/common/CommonFunc.h"
#include "generic/common/Strings.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr QWORD HASH_SEED_MIX = 0x0638F225;
constexpr QWORD HASH_MULTIPLIER = 0x9E3779CD;
constexpr DWORD RANDOM_MULTIPLIER = 214013;
constexpr DWORD RANDOM_INCREMENT = 2531011;
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// One generator state for the whole program: each NextRandom call advances it for the other
// callers too.
DWORD g_dwRandomState = 1;

bool IsUrlSafe(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// A stream's length, or -1 when it cannot be told or does not fit 32 bits.
long LengthOf(FILE* pFile) {
  const long lSize = GetStreamSize(pFile);
  // The largest DWORD is refused because the readers allocate one byte more than the length, and
  // that sum has to fit a DWORD as well.
  return lSize < 0 || static_cast<unsigned long>(lSize) >= 0xFFFFFFFFul ? -1 : lSize;
}

}  // namespace

int ReadBinaryFile(const char* pcPath, BYTE** ppbyData, DWORD* pdwSize) {
  if (ppbyData == nullptr || pdwSize == nullptr) return STATUS_NULL_PARAMETER;
  FILE* pFile = pcPath != nullptr ? ZYRFopen(pcPath, "rb") : nullptr;
  if (pFile == nullptr) return COMMON_STATUS_OPEN_FAILED;
  const long lSize = LengthOf(pFile);
  // The added byte keeps the request above zero for an empty file. It is not filled in, so the
  // data must be used with its size and not as a NUL-terminated text.
  BYTE* pbyData = lSize >= 0 ? static_cast<BYTE*>(ZYRMalloc(static_cast<DWORD>(lSize) + 1)) : nullptr;
  if (pbyData == nullptr) {
    ZYRFclose(pFile);
    // A length that could not be told ends here too, with the same status as a failed allocation.
    return STATUS_OUT_OF_RESOURCES;
  }
  const size_t nRead = ZYRFread(pbyData, 1, static_cast<size_t>(lSize), pFile);
  ZYRFclose(pFile);
  if (nRead != static_cast<size_t>(lSize)) {
    ZYRFree(pbyData);
    *pdwSize = 0;
    return COMMON_STATUS_SHORT_READ;
  }
  *ppbyData = pbyData;
  *pdwSize = static_cast<DWORD>(lSize);
  return 0;
}

int ReadTxtFile(const char* pcPath, char** ppcText, DWORD* pdwSize) {
  if (ppcText == nullptr || pcPath == nullptr) return STATUS_GENERAL_FAILURE;
  // This mode needs an existing file that may also be written to.
  FILE* pFile = ZYRFopen(pcPath, "r+");
  if (pFile == nullptr) return STATUS_GENERAL_FAILURE;
  const long lSize = LengthOf(pFile);
  char* pcText = lSize >= 0 ? static_cast<char*>(ZYRMalloc(static_cast<DWORD>(lSize) + 1)) : nullptr;
  if (pcText == nullptr) {
    ZYRFclose(pFile);
    return STATUS_GENERAL_FAILURE;
  }
  const size_t nRead = ZYRFread(pcText, 1, static_cast<size_t>(lSize), pFile);
  ZYRFclose(pFile);
  // Fewer characters than the stream's length are no error here, since text mode may shorten line
  // ends. The NUL therefore goes behind what was read, and that count is what the caller receives.
  pcText[nRead] = '\0';
  *ppcText = pcText;
  if (pdwSize != nullptr) *pdwSize = static_cast<DWORD>(nRead);
  return 0;
}

int ReadTxtFileRemove0x0c(const char* pcPath, char** ppcText, DWORD* pdwLength) {
  char* pcRead = nullptr;
  DWORD dwSize = 0;
  const int iStatus = ReadTxtFile(pcPath, &pcRead, &dwSize);
  if (iStatus != 0) return iStatus;
  char* pcText = static_cast<char*>(ZYRMalloc(dwSize + 1));
  if (pcText == nullptr) {
    ZYRFree(pcRead);
    return STATUS_OUT_OF_RESOURCES;
  }
  std::memset(pcText, 0, dwSize + 1);
  DWORD dwLength = 0;
  for (DWORD i = 0; i < dwSize; i++) {
    // Only '\r' is dropped; other characters stay, form feeds included. The zeroed buffer supplies
    // the final NUL.
    if (pcRead[i] != '\r') pcText[dwLength++] = pcRead[i];
  }
  ZYRFree(pcRead);
  *ppcText = pcText;
  if (pdwLength != nullptr) *pdwLength = dwLength;
  return 0;
}

int RemoveFile0x0cAppendTailString(const char* pcPath, const char* pcTail, char** ppcText, DWORD* pdwSize) {
  if (ppcText == nullptr) return STATUS_GENERAL_FAILURE;
  char* pcText = nullptr;
  DWORD dwLength = 0;
  const int iStatus = ReadTxtFileRemove0x0c(pcPath, &pcText, &dwLength);
  if (iStatus != 0) return iStatus;
  const char* pcAdd = pcTail != nullptr ? pcTail : "";
  const DWORD dwTail = static_cast<DWORD>(ZYRStrLen(pcAdd));
  char* pcLonger = static_cast<char*>(ZYRReallocMem(pcText, dwLength + 1, dwLength + dwTail + 1));
  if (pcLonger == nullptr) {
    ZYRFree(pcText);
    return STATUS_OUT_OF_RESOURCES;
  }
  // The tail is copied together with its NUL.
  std::memcpy(pcLonger + dwLength, pcAdd, dwTail + 1);
  *ppcText = pcLonger;
  // This size counts the NUL, unlike the length from ReadTxtFileRemove0x0c: a text of 2 characters
  // with a tail of 2 gives 5.
  if (pdwSize != nullptr) *pdwSize = dwLength + dwTail + 1;
  return 0;
}

bool HasUpperOrSpace(const char* pcText) {
  for (const char* pc = pcText; pc != nullptr && *pc != '\0'; pc++) {
    // The range from '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage
    // return.
    if ((*pc >= 'A' && *pc <= 'Z') || *pc == ' ' || (*pc >= '\t' && *pc <= '\r')) return true;
  }
  return false;
}

// In place: the rest of the text moves left over each line break.
void RemoveLineBreaks(char* pcText) {
  if (pcText == nullptr) return;
  char* pcTo = pcText;
  for (const char* pc = pcText; *pc != '\0'; pc++) {
    if (*pc != '\r' && *pc != '\n') *pcTo++ = *pc;
  }
  *pcTo = '\0';
}

DWORD AppendPathComponent(char* pcPath, DWORD dwPathSize, const char* pcName) {
  if (pcPath == nullptr || dwPathSize == 0) return 0;
  const DWORD dwLength = static_cast<DWORD>(strnlen(pcPath, dwPathSize));
  // A path without a NUL inside its buffer is left alone, as there is no end to append to.
  if (dwLength == dwPathSize || pcName == nullptr) return dwLength;
  // An empty path, or one that ends in a backslash or a space, takes the name directly.
  const bool bSeparator = dwLength > 0 && pcPath[dwLength - 1] != '\\' && pcPath[dwLength - 1] != ' ';
  const DWORD dwName = static_cast<DWORD>(ZYRStrLen(pcName));
  const QWORD qwNew = QWORD{dwLength} + (bSeparator ? 1 : 0) + dwName;
  // Room for the NUL is needed too: 6 characters, a separator and a name of 5 make 12 and need a
  // buffer of 13. When it does not fit, the path stays whole and its old length is returned.
  if (qwNew >= dwPathSize) return dwLength;
  if (bSeparator) pcPath[dwLength] = '\\';
  std::memcpy(pcPath + dwLength + (bSeparator ? 1 : 0), pcName, dwName + 1);
  return static_cast<DWORD>(qwNew);
}

int UrlDecode(char* pcText) {
  if (pcText == nullptr) return 0;
  int iDecoded = 0;
  char* pcTo = pcText;
  for (const char* pc = pcText; *pc != '\0'; pc++) {
    if (*pc == '+') {
      *pcTo++ = ' ';
      iDecoded++;
    } else if (*pc == '%') {
      BYTE byHigh = 0, byLow = 0;
      if (HexDigitValue(&byHigh, pc[1]) && HexDigitValue(&byLow, pc[2])) {
        *pcTo++ = static_cast<char>(byHigh << 4 | byLow);
        pc += 2;
        iDecoded++;
      }
    } else {
      *pcTo++ = *pc;
    }
  }
  *pcTo = '\0';
  return iDecoded;
}

int UrlEncode(char* pcText, DWORD dwTextSize) {
  if (pcText == nullptr) return 0;
  const DWORD dwLength = static_cast<DWORD>(ZYRStrLen(pcText));
  // In the worst case each character turns into three.
  char* pcOut = static_cast<char*>(ZYRMalloc(3 * dwLength + 1));
  if (pcOut == nullptr) return -1;
  DWORD dwOut = 0;
  int iChanged = 0;
  for (DWORD i = 0; i < dwLength; i++) {
    const unsigned char c = static_cast<unsigned char>(pcText[i]);
    if (IsUrlSafe(c)) {
      pcOut[dwOut++] = static_cast<char>(c);
      continue;
    }
    iChanged++;
    if (c == ' ') {
      pcOut[dwOut++] = '+';
    } else {
      pcOut[dwOut++] = '%';
      pcOut[dwOut++] = HEX_DIGITS[c >> 4];
      pcOut[dwOut++] = HEX_DIGITS[c & 0x0F];
    }
  }
  pcOut[dwOut] = '\0';
  // pcText is written only once the result is known to fit with its NUL, so a return of -1 leaves
  // it unchanged. "a b/" becomes "a+b%2f", needs 7 bytes and returns 2.
  if (dwOut >= dwTextSize) {
    ZYRFree(pcOut);
    return -1;
  }
  std::memcpy(pcText, pcOut, dwOut + 1);
  ZYRFree(pcOut);
  return iChanged;
}

QWORD HashString64(const char* pcText, QWORD qwSeed) {
  QWORD qwHash = qwSeed ^ HASH_SEED_MIX;
  for (const char* pc = pcText; pc != nullptr && *pc != '\0'; pc++) {
    // Characters from 0x80 up are sign-extended, 0x80 becoming 0xFFFFFF80. The explicit signed
    // char gives the same hash whether plain char is signed or not.
    const DWORD dwChar = static_cast<DWORD>(static_cast<int>(static_cast<signed char>(*pc)));
    const QWORD qwProduct = HASH_MULTIPLIER * dwChar;
    qwHash += qwProduct ^ (qwHash >> 23);
  }
  return qwHash ^ (qwHash << 37);
}

QWORD AlignValueU64(QWORD qwValue, QWORD qwAlignment) {
  if (qwAlignment == 0 || qwValue % qwAlignment == 0) return qwValue;
  // Works for alignments that are not powers of two: 10 goes to 12 for both 4 and 6. An alignment
  // of 0 returns the value unchanged.
  return qwValue + (qwAlignment - qwValue % qwAlignment);
}

QWORD AlignValueU64To4(QWORD qwValue) { return AlignValueU64(qwValue, 4); }

int AbsInt(int iValue) { return iValue < 0 ? -iValue : iValue; }

bool IsValidDate(DWORD dwYear, DWORD dwMonth, DWORD dwDay) {
  static constexpr DWORD adwDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (dwMonth < 1 || dwMonth > 12 || dwDay < 1) return false;
  // A century is a leap year only when 400 divides it: 2000 has a 29 February and 1900 has not.
  const bool bLeap = (dwYear % 4 == 0 && dwYear % 100 != 0) || dwYear % 400 == 0;
  const DWORD dwLast = dwMonth == 2 && bLeap ? 29 : adwDays[dwMonth - 1];
  return dwDay <= dwLast;
}

bool IsValidTime(DWORD dwHour, DWORD dwMinute, DWORD dwSecond) {
  return dwHour <= 23 && dwMinute <= 59 && dwSecond <= 59;
}

void SeedRandom(DWORD dwSeed) { g_dwRandomState = dwSeed; }

DWORD NextRandom() {
  // The product wraps at 32 bits as part of the sequence. From the initial state 1 the new state
  // is 2745024, and its upper half gives 41. Results lie between 0 and 32767, and the same seed
  // repeats the same series.
  g_dwRandomState = g_dwRandomState * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
  return (g_dwRandomState >> 16) & 0x7FFF;
}
