// Small helpers shared by the whole program: zero-filled buffers, byte-pattern
// search, hexadecimal and GUID texts, the part-size codes of the firmware
// interface, version comparison, a hexadecimal dump into the log and a few text
// tools. The marker-signature finders stand in Signature.h.
#pragma once

#include "KavritTypes.h"
#include "base/Message.h"
#include "generic/common/ByteFields.h"

// Buffers.
void* AllocZeroMem(DWORD dwSize);
void* AllocMem(DWORD dwSize);
void FreeMemAndNull(void** ppBuffer);
// Typed form, so that callers need no cast to void**.
template <typename T>
inline void FreeMemAndNull(T** ppBuffer) {
  void* p = *ppBuffer;
  FreeMemAndNull(&p);
  *ppBuffer = static_cast<T*>(p);
}
bool EnsureBufferSize(void** ppBuffer, DWORD* pdwCurrentSize, DWORD dwNeededSize);

// Search. The offset is -1 when nothing is found, except that a pattern longer
// than the data (or no data or pattern at all) leaves it as it was.
bool SearchPattern(const BYTE* pbyData, DWORD dwDataLength, const BYTE* pbyPattern, DWORD dwPatternLength,
                   int* piOffset);
bool SearchPatternBackward(const BYTE* pbyData, DWORD dwDataLength, const BYTE* pbyPattern,
                           DWORD dwPatternLength, int* piOffset);
bool FindSignature(const BYTE* pbyData, DWORD dwDataLength, const BYTE* pbyPattern, DWORD dwPatternLength,
                   int* piOffset, bool bBackward);

// Numbers and GUIDs.
// The value of one digit as HexStringToInt reads it ("X" counts as F), or -1.
int HexStringDigit(char c);
int HexStringToInt(const char* pcText);
// The text is split in place. 1 on success, -1 (message 72, return code 10) when
// a group is missing or groups 4 and 5 are shorter than 4 and 12 characters.
int GuidStringToStructure(char* pcText, GUID* pGuid);
DWORD RomSizeCodeToBytes(BYTE byCode);
BYTE RomSizeToCode(DWORD dwSize);
constexpr BYTE ROM_SIZE_CODE_NONE = 0xFF;
bool IsInRange(DWORD dwValue, DWORD dwUpper, DWORD dwLower);
// Like a text comparison of the two versions after each part is right-justified
// with "0" to the longest part of both.
int CompareVersionString(const char* pcVersion1, const char* pcVersion2, const char* pcSeparators);

// Text.
void ReplaceCharInList(char* pcText, char cOld, char cNew);
// dwOutputSize is the size of pcOutput; longer texts are cut there.
void TrimQuoteStr(char* pcInput, char* pcOutput, DWORD dwOutputSize);
void UnicodeToAsciiInPlace(BYTE* pbyBuffer, DWORD dwLength);
void ShiftStringLeft(char* pcBuffer, DWORD dwLength, DWORD dwPosition);
// The array is a heap block the caller frees; it ends with a null pointer.
bool SplitString(char* pcText, char cSeparator, char*** pppcArray, DWORD* pdwCount);
// Replacements in a text held in a buffer of dwTextSize bytes. The number of
// replacements; -1 when the result would not fit (the text is then unchanged).
int ReplaceSubString(char* pcText, DWORD dwTextSize, const char* pcOld, const char* pcNew, bool bAll);
bool IsEmptyString(const char* pcText);
bool IsFileExist(const char* pcPath);
void DumpHex(const BYTE* pbyBuffer, DWORD dwLength);
