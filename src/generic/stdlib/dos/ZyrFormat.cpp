// The program's own bounded formatter: it never writes past the buffer it is
// given, and it returns what it stored rather than what it would have stored.
#include <cstdlib>
#include <cstring>

#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr DWORD FMT_ZEROPAD = 0x01;
constexpr DWORD FMT_SIGN = 0x02;
constexpr DWORD FMT_PLUS = 0x04;
constexpr DWORD FMT_SPACE = 0x08;
constexpr DWORD FMT_LEFT = 0x10;
constexpr DWORD FMT_SPECIAL = 0x20;
constexpr DWORD FMT_LARGE = 0x40;

constexpr int FMT_UNSET = -1;
constexpr int FMT_FLOAT_MAX_PRECISION = 16;
constexpr int FMT_FLOAT_DEFAULT_PRECISION = 6;
constexpr DWORD FMT_FLOAT_WORK_SIZE = 512;

// Output cursor with the room that is left; a character past the room is dropped.
struct FORMAT_OUTPUT {
  char* pcCursor;
  int iRoom;
  int iStored;
};

void PutChar(FORMAT_OUTPUT* pOut, char c) {
  if (pOut->iRoom <= 0) return;
  *pOut->pcCursor++ = c;
  --pOut->iRoom;
  ++pOut->iStored;
}

void PutRepeated(FORMAT_OUTPUT* pOut, char c, int iCount) {
  for (int i = 0; i < iCount; ++i) PutChar(pOut, c);
}

int ParseDecimalDigits(const char** ppcCursor) {
  int iValue = 0;
  while (**ppcCursor >= '0' && **ppcCursor <= '9') {
    if (iValue < 100000000) iValue = iValue * 10 + (**ppcCursor - '0');
    ++*ppcCursor;
  }
  return iValue;
}

void FormatNumber(FORMAT_OUTPUT* pOut, QWORD qwValue, int iBase, int iWidth, int iPrecision, DWORD dwFlags) {
  static const char kLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static const char kUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const char* pcDigits = (dwFlags & FMT_LARGE) ? kUpper : kLower;
  if (dwFlags & FMT_LEFT) dwFlags &= ~FMT_ZEROPAD;
  if (iBase < 2 || iBase > 36) return;
  char cPad = (dwFlags & FMT_ZEROPAD) ? '0' : ' ';
  char cSign = 0;
  if (dwFlags & FMT_SIGN) {
    if (static_cast<int64_t>(qwValue) < 0) {
      cSign = '-';
      qwValue = 0 - qwValue;
    } else if (dwFlags & FMT_PLUS) {
      cSign = '+';
    } else if (dwFlags & FMT_SPACE) {
      cSign = ' ';
    }
  }
  if (cSign != 0) --iWidth;
  if (dwFlags & FMT_SPECIAL) {
    if (iBase == 16) iWidth -= 2;
    if (iBase == 8) iWidth -= 1;
  }
  char acDigits[66];
  int iDigitCount = 0;
  if (qwValue == 0) acDigits[iDigitCount++] = '0';
  while (qwValue != 0) {
    acDigits[iDigitCount++] = pcDigits[qwValue % static_cast<QWORD>(iBase)];
    qwValue /= static_cast<QWORD>(iBase);
  }
  if (iPrecision < iDigitCount) iPrecision = iDigitCount;
  iWidth -= iPrecision;
  if (!(dwFlags & (FMT_ZEROPAD | FMT_LEFT))) {
    PutRepeated(pOut, ' ', iWidth);
    iWidth = 0;
  }
  if (cSign != 0) PutChar(pOut, cSign);
  if (dwFlags & FMT_SPECIAL) {
    if (iBase == 8) {
      PutChar(pOut, '0');
    } else if (iBase == 16) {
      PutChar(pOut, '0');
      PutChar(pOut, (dwFlags & FMT_LARGE) ? 'X' : 'x');
    }
  }
  if (!(dwFlags & FMT_LEFT)) {
    PutRepeated(pOut, cPad, iWidth);
    iWidth = 0;
  }
  PutRepeated(pOut, '0', iPrecision - iDigitCount);
  while (iDigitCount > 0) PutChar(pOut, acDigits[--iDigitCount]);
  PutRepeated(pOut, ' ', iWidth);
}

void FormatFixedPoint(FORMAT_OUTPUT* pOut, double dValue, int iPrecision, DWORD dwFlags) {
  if (iPrecision < 0) iPrecision = FMT_FLOAT_DEFAULT_PRECISION;
  if (iPrecision > FMT_FLOAT_MAX_PRECISION) iPrecision = FMT_FLOAT_MAX_PRECISION;
  char acWork[FMT_FLOAT_WORK_SIZE];
  int iPoint = 0;
  int iNegative = 0;
  if (fcvt_r(dValue, iPrecision, &iPoint, &iNegative, acWork, sizeof(acWork)) != 0) return;
  if (!(acWork[0] >= '0' && acWork[0] <= '9')) {
    for (const char* p = acWork; *p != '\0'; ++p) PutChar(pOut, *p);
    return;
  }
  if (iNegative) {
    PutChar(pOut, '-');
  } else if (dwFlags & FMT_PLUS) {
    PutChar(pOut, '+');
  } else if (dwFlags & FMT_SPACE) {
    PutChar(pOut, ' ');
  }
  int iDigitCount = static_cast<int>(strlen(acWork));
  if (iPoint <= 0) {
    PutChar(pOut, '0');
    if (iDigitCount > 0) PutChar(pOut, '.');
    PutRepeated(pOut, '0', -iPoint);
    for (int i = 0; i < iDigitCount; ++i) PutChar(pOut, acWork[i]);
    return;
  }
  for (int i = 0; i < iDigitCount; ++i) {
    if (i == iPoint) PutChar(pOut, '.');
    PutChar(pOut, acWork[i]);
  }
  PutRepeated(pOut, '0', iPoint - iDigitCount);
}

// One conversion specification, as read after its "%".
struct FORMAT_SPEC {
  DWORD dwFlags;
  int iWidth;
  int iPrecision;
  bool bDotGiven;
  int iQualifier;  // 0, 'h', 'l', 'L', or 'q' for a second "l"
};

void ReadSpec(const char** ppc, va_list* pArgs, FORMAT_SPEC* pSpec) {
  const char*& pc = *ppc;
  *pSpec = FORMAT_SPEC{0, FMT_UNSET, FMT_UNSET, false, 0};
  for (;; ++pc) {
    if (*pc == ' ') pSpec->dwFlags |= FMT_SPACE;
    else if (*pc == '#') pSpec->dwFlags |= FMT_SPECIAL;
    else if (*pc == '+') pSpec->dwFlags |= FMT_PLUS;
    else if (*pc == '-') pSpec->dwFlags |= FMT_LEFT;
    else if (*pc == '0') pSpec->dwFlags |= FMT_ZEROPAD;
    else break;
  }
  if (*pc >= '0' && *pc <= '9') {
    pSpec->iWidth = ParseDecimalDigits(&pc);
  } else if (*pc == '*') {
    ++pc;
    pSpec->iWidth = va_arg(*pArgs, int);
    if (pSpec->iWidth < 0) {
      pSpec->iWidth = -pSpec->iWidth;
      pSpec->dwFlags |= FMT_LEFT;
    }
  }
  if (*pc == '.') {
    ++pc;
    pSpec->bDotGiven = true;
    if (*pc >= '0' && *pc <= '9') {
      pSpec->iPrecision = ParseDecimalDigits(&pc);
    } else if (*pc == '*') {
      ++pc;
      pSpec->iPrecision = va_arg(*pArgs, int);
    }
  }
  if (*pc == 'h' || *pc == 'l' || *pc == 'L') {
    pSpec->iQualifier = *pc++;
    if (pSpec->iQualifier == 'l' && *pc == 'l') {
      pSpec->iQualifier = 'q';
      ++pc;
    }
  }
}

QWORD ReadInteger(va_list* pArgs, int iQualifier, bool bSigned) {
  if (iQualifier == 'q') return va_arg(*pArgs, QWORD);
  DWORD dwRaw = va_arg(*pArgs, DWORD);
  if (iQualifier == 'h') {
    return bSigned ? static_cast<QWORD>(static_cast<int64_t>(static_cast<int16_t>(dwRaw))) : (dwRaw & 0xFFFFu);
  }
  return bSigned ? static_cast<QWORD>(static_cast<int64_t>(static_cast<int32_t>(dwRaw))) : dwRaw;
}

void FormatPadded(FORMAT_OUTPUT* pOut, const char* pcText, int iLength, const FORMAT_SPEC& sSpec) {
  int iFill = sSpec.iWidth - iLength;
  if (!(sSpec.dwFlags & FMT_LEFT)) PutRepeated(pOut, ' ', iFill);
  for (int i = 0; i < iLength; ++i) PutChar(pOut, pcText[i]);
  if (sSpec.dwFlags & FMT_LEFT) PutRepeated(pOut, ' ', iFill);
}

void FormatConversion(FORMAT_OUTPUT* pOut, char cConversion, FORMAT_SPEC sSpec, va_list* pArgs) {
  int iBase = 10;
  switch (cConversion) {
    case 'c': {
      char c = static_cast<char>(va_arg(*pArgs, int));
      FormatPadded(pOut, &c, 1, sSpec);
      return;
    }
    case 's': {
      const char* pcText = va_arg(*pArgs, const char*);
      if (pcText == nullptr) pcText = "(null)";
      int iLimit = sSpec.bDotGiven ? (sSpec.iPrecision < 0 ? 0 : sSpec.iPrecision) : FMT_UNSET;
      FormatPadded(pOut, pcText, BoundedStrLen(pcText, iLimit), sSpec);
      return;
    }
    case 'p': {
      if (sSpec.iWidth == FMT_UNSET) {
        sSpec.iWidth = 8;
        sSpec.dwFlags |= FMT_ZEROPAD;
      }
      QWORD qwPointer = reinterpret_cast<uintptr_t>(va_arg(*pArgs, void*)) & 0xFFFFFFFFu;
      FormatNumber(pOut, qwPointer, 16, sSpec.iWidth, sSpec.iPrecision, sSpec.dwFlags);
      return;
    }
    case 'n':
      if (sSpec.iQualifier == 'q') {
        *va_arg(*pArgs, long long*) = pOut->iStored;
      } else {
        *va_arg(*pArgs, int*) = pOut->iStored;
      }
      return;
    case 'f': {
      double dValue = va_arg(*pArgs, double);
      int iPrecision = sSpec.bDotGiven ? sSpec.iPrecision : FMT_UNSET;
      FormatFixedPoint(pOut, dValue, iPrecision, sSpec.dwFlags);
      return;
    }
    case 'o':
      iBase = 8;
      break;
    case 'X':
      sSpec.dwFlags |= FMT_LARGE;
      iBase = 16;
      break;
    case 'x':
      iBase = 16;
      break;
    case 'd':
    case 'i':
      sSpec.dwFlags |= FMT_SIGN;
      break;
    case 'u':
      break;
    default:
      PutChar(pOut, '%');
      if (cConversion != '%') PutChar(pOut, cConversion);
      return;
  }
  if (sSpec.bDotGiven && sSpec.iPrecision == FMT_UNSET) sSpec.iPrecision = 0;
  QWORD qwValue = ReadInteger(pArgs, sSpec.iQualifier, (sSpec.dwFlags & FMT_SIGN) != 0);
  FormatNumber(pOut, qwValue, iBase, sSpec.iWidth, sSpec.iPrecision, sSpec.dwFlags);
}

}  // namespace

int BoundedStrLen(const char* pcText, int iMax) {
  int iLength = 0;
  while ((iMax < 0 || iLength < iMax) && pcText[iLength] != '\0') ++iLength;
  return iLength;
}

char* BoundedStrCopy(char* pcDest, const char* pcSrc, DWORD dwSize) {
  if (pcDest == nullptr) return nullptr;
  if (dwSize == 0) return pcDest;
  DWORD i = 0;
  if (pcSrc != nullptr) {
    for (; i + 1 < dwSize && pcSrc[i] != '\0'; ++i) pcDest[i] = pcSrc[i];
  }
  pcDest[i] = '\0';
  return pcDest;
}

int BoundedVsnprintf(char* pcBuffer, DWORD dwSize, const char* pcFormat, va_list args) {
  // No room at all: nothing can be stored, not even the NUL.
  if (pcBuffer == nullptr || dwSize == 0) return 0;
  FORMAT_OUTPUT sOut{pcBuffer, dwSize - 1 > 0x7FFFFFFEu ? 0x7FFFFFFE : static_cast<int>(dwSize - 1), 0};
  va_list argsCopy;
  va_copy(argsCopy, args);
  for (const char* pc = pcFormat; *pc != '\0'; ++pc) {
    if (*pc != '%') {
      PutChar(&sOut, *pc);
      continue;
    }
    ++pc;
    if (*pc == '\0') {
      PutChar(&sOut, '%');
      break;
    }
    FORMAT_SPEC sSpec;
    ReadSpec(&pc, &argsCopy, &sSpec);
    if (*pc == '\0') {
      PutChar(&sOut, '%');
      break;
    }
    FormatConversion(&sOut, *pc, sSpec, &argsCopy);
  }
  va_end(argsCopy);
  *sOut.pcCursor = '\0';
  return sOut.iStored;
}

int BoundedSnprintf(char* pcBuffer, DWORD dwSize, const char* pcFormat, ...) {
  va_list args;
  va_start(args, pcFormat);
  int iResult = BoundedVsnprintf(pcBuffer, dwSize, pcFormat, args);
  va_end(args);
  return iResult;
}

int ZYRSnprintf(char* pcBuffer, DWORD dwSize, const char* pcFormat, ...) {
  va_list args;
  va_start(args, pcFormat);
  int iResult = BoundedVsnprintf(pcBuffer, dwSize, pcFormat, args);
  va_end(args);
  return iResult;
}
