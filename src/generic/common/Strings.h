// 8-bit and UCS-2 text helpers and the number and byte-list parsers.
//
// UCS-2 text is 16-bit little-endian characters ending in a 16-bit NUL, as the
// firmware takes variable names and the interface password. Widening maps each
// byte b to the character b (zero extension, so 80h-FFh become 0080h-00FFh);
// narrowing keeps the low byte, or '?' where an operation says so.
// A returned copy is a heap block that the caller frees with ZYRFree.
#pragma once

#include "KavritTypes.h"

typedef WORD CHAR16;

// Status values of the parsers and copies.
constexpr int STRS_SUCCESS = 0;
constexpr int STRS_GENERAL_FAILURE = 177;
constexpr int STRS_NUMBER_NOT_VALID = 178;
constexpr int STRS_INVALID_PARAMETER = 179;
constexpr int STRS_VALUE_OUT_OF_RANGE = 181;
constexpr int STRS_OUT_OF_MEMORY = 185;
constexpr int STRS_NULL_PARAMETER = 202;

// --- Used by the flows -------------------------------------------------------

// Widens exactly dwCount bytes (the text need not end within them) and writes
// a 16-bit NUL: pwDest must hold 2 * dwCount + 2 bytes. Returns dwCount + 1.
DWORD AsciiToUcs2N(const char* pcText, DWORD dwCount, CHAR16* pwDest);
// A UCS-2 copy of the whole text; NULL for a NULL text or no memory.
CHAR16* AsciiToUcs2Alloc(const char* pcText);
// In place: ASCII upper case to lower case, white space to '_'.
void StrToLowerUnderscore(char* pcText);
// Characters before the NUL; 0 for NULL.
DWORD Ucs2StrLen(const CHAR16* pwText);
// Bytes with the NUL: 2 * length + 2 (2 for NULL).
DWORD Ucs2StrSize(const CHAR16* pwText);

// --- Present for the module record; no flow calls them -----------------------

int AsciiToUcs2Dup(const char* pcText, CHAR16** ppwCopy);
char* Ucs2ToAsciiDup(const CHAR16* pwText, DWORD* pdwSize);
// Widens into a buffer of dwDestChars characters (NUL included; the text is cut
// to fit); returns the position of the NUL, NULL when nothing fits.
CHAR16* AsciiToUcs2Write(const char* pcText, CHAR16* pwDest, DWORD dwDestChars);
char* StrTokChar(char* pcText, char cDelimiter);
DWORD AsciiStrSize(const char* pcText);
char* BytesToHexStr(const BYTE* pbyData, DWORD* pdwCount);
int DecStrToU32(const char* pcText, DWORD* pdwValue);
int DecStrToU64(const char* pcText, QWORD* pqwValue);
int HexStrToU32(const char* pcText, DWORD* pdwValue);
int HexStrToU64(const char* pcText, QWORD* pqwValue);
int DecStrNToInt(const char* pcText, DWORD dwCount);
DWORD HexStrNToU32(const char* pcText, DWORD dwCount);
void HexStrToBytesN(const char* pcText, DWORD dwCount, BYTE* pbyOut);
void StrTrimEndPunct(char* pcText);
void StrTidyQuestionMarks(char* pcText);
BYTE HexCharToValue(char cChar, BYTE* pbyValue);
QWORD HexStrToU64Lenient(const char* pcText);
BYTE* HexStrToBytesAlloc(const char* pcText, DWORD* pdwCount);
DWORD HexStrToU32Lenient(const char* pcText);
DWORD DottedStrToU32(const char* pcText);
bool IsUcs2Blank(const CHAR16* pwText);
bool HexDigitValue(BYTE* pbyValue, char cChar);
// dwBytes bytes from exactly 2 x dwBytes hexadecimal digits, two a byte, high
// digit first; false for any other length or a character that is no digit.
bool HexTextToBytes(const char* pcText, DWORD dwLength, BYTE* pbyOut, DWORD dwBytes);
int StrIndexOfChar(char cChar, const char* pcText);
const char* MultiStrSkip(const char* pcTexts, BYTE byCount);
const CHAR16* Ucs2MultiStrSkip(const CHAR16* pwTexts, BYTE byCount);
char* StrReplaceChar(const char* pcText, char cChar, const char* pcReplacement);
int NumStrToU32(const char* pcText, DWORD* pdwValue);
int NumStrToU64(const char* pcText, QWORD* pqwValue);
int ByteListStrToBytes(const char* pcText, DWORD* pdwCount, BYTE** ppbyBytes);
const char* StrFindLast(const char* pcText, const char* pcPart);
void StrTrimBlanks(char* pcText);
char* Ucs2ToAsciiAlloc(const CHAR16* pwText);
// Narrows into a buffer of dwDestSize bytes (NUL included; the text is cut to fit).
char* Ucs2ToAsciiCopy(const CHAR16* pwText, char* pcDest, DWORD dwDestSize);
DWORD Ucs2ToAsciiN(const CHAR16* pwText, DWORD dwCount, char* pcDest);
DWORD Ucs2ToAsciiNEx(const CHAR16* pwText, DWORD dwCount, char* pcDest, char cReplacement);
int Ucs2StrCmp(const CHAR16* pwA, const CHAR16* pwB);
// Copies into a buffer of dwDestChars characters (NUL included; cut to fit).
CHAR16* Ucs2StrCpy(CHAR16* pwDest, const CHAR16* pwText, DWORD dwDestChars);
CHAR16* Ucs2StrDup(const CHAR16* pwText);

// Data types of StringToRaw.
constexpr DWORD TYPE_DATA_UINT8 = 0;
constexpr DWORD TYPE_DATA_UINT16 = 1;
constexpr DWORD TYPE_DATA_UINT32 = 2;
constexpr DWORD TYPE_DATA_UINT64 = 3;
constexpr DWORD TYPE_DATA_BYTE_LIST = 4;
constexpr DWORD TYPE_DATA_ASCII = 5;
constexpr DWORD TYPE_DATA_UCS2 = 6;
constexpr DWORD TYPE_DATA_AMOUNT = 7;

int StringToRaw(DWORD dwType, const char* pcText, DWORD* pdwSize, BYTE** ppbyData);
int StringToRawEntry(DWORD dwType, const char* pcText, DWORD* pdwSize, BYTE** ppbyData);

// The module record: version, tag "STRS_MOD", the operations in a fixed order.
struct STRS_MODULE {
  DWORD dwVersion;
  char acTag[8];
  decltype(&AsciiToUcs2Dup) pfnAsciiToUcs2Dup;
  decltype(&Ucs2ToAsciiDup) pfnUcs2ToAsciiDup;
  decltype(&AsciiToUcs2Write) pfnAsciiToUcs2Write;
  decltype(&StrTokChar) pfnStrTokChar;
  decltype(&AsciiToUcs2N) pfnAsciiToUcs2N;
  decltype(&AsciiToUcs2Alloc) pfnAsciiToUcs2Alloc;
  decltype(&BytesToHexStr) pfnBytesToHexStr;
  decltype(&DecStrToU32) pfnDecStrToU32;
  decltype(&DecStrToU64) pfnDecStrToU64;
  decltype(&HexStrToU32) pfnHexStrToU32;
  decltype(&HexStrToU64) pfnHexStrToU64;
  decltype(&DecStrNToInt) pfnDecStrNToInt;
  decltype(&HexStrNToU32) pfnHexStrNToU32;
  decltype(&HexStrToBytesN) pfnHexStrToBytesN;
  decltype(&StrToLowerUnderscore) pfnStrToLowerUnderscore;
  decltype(&StrTrimEndPunct) pfnStrTrimEndPunct;
  decltype(&StrTidyQuestionMarks) pfnStrTidyQuestionMarks;
  decltype(&HexCharToValue) pfnHexCharToValue;
  decltype(&HexStrToU64Lenient) pfnHexStrToU64Lenient;
  decltype(&HexStrToBytesAlloc) pfnHexStrToBytesAlloc;
  decltype(&HexStrToU32Lenient) pfnHexStrToU32Lenient;
  decltype(&DottedStrToU32) pfnDottedStrToU32;
  decltype(&IsUcs2Blank) pfnIsUcs2Blank;
  decltype(&HexDigitValue) pfnHexDigitValue;
  decltype(&StrIndexOfChar) pfnStrIndexOfChar;
  decltype(&MultiStrSkip) pfnMultiStrSkip;
  decltype(&Ucs2MultiStrSkip) pfnUcs2MultiStrSkip;
  decltype(&StrReplaceChar) pfnStrReplaceChar;
  decltype(&NumStrToU32) pfnNumStrToU32;
  decltype(&NumStrToU64) pfnNumStrToU64;
  decltype(&StrFindLast) pfnStrFindLast;
  decltype(&StrTrimBlanks) pfnStrTrimBlanks;
  decltype(&Ucs2ToAsciiAlloc) pfnUcs2ToAsciiAlloc;
  decltype(&Ucs2StrLen) pfnUcs2StrLen;
  decltype(&Ucs2ToAsciiCopy) pfnUcs2ToAsciiCopy;
  decltype(&Ucs2ToAsciiN) pfnUcs2ToAsciiN;
  decltype(&Ucs2ToAsciiNEx) pfnUcs2ToAsciiNEx;
  decltype(&Ucs2StrCmp) pfnUcs2StrCmp;
  decltype(&Ucs2StrCpy) pfnUcs2StrCpy;
  decltype(&Ucs2StrDup) pfnUcs2StrDup;
};

int InitStrsModule(void* pIgnored, STRS_MODULE* pModule);
int ClearStrsModule(STRS_MODULE* pModule);
