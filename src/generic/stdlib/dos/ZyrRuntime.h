// The run-time library as the program sees it: every stream, string, console,
// port and delay operation goes through these names.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "KavritTypes.h"

#define ZYR_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))

// The value ZYRGetch returns at once when no key will ever come.
constexpr int ZYR_NO_KEY = -1;

// Console output, then a flush of every open stream (the log file included).
int ZYRPrintf(const char* pcFormat, ...) ZYR_PRINTF_LIKE(1, 2);
int ZYRVPrintf(const char* pcFormat, va_list args) ZYR_PRINTF_LIKE(1, 0);
// The formatted text whole, whatever its length: nothing is cut.
std::string ZYRFormatString(const char* pcFormat, va_list args) ZYR_PRINTF_LIKE(1, 0);
// The same into *psText, reusing its room: a caller that formats one line
// after another (the log) allocates only when a line is longer than any before.
void ZYRFormatInto(std::string* psText, const char* pcFormat, va_list args) ZYR_PRINTF_LIKE(2, 0);

int ZYRStriCmp(const char* pcA, const char* pcB);
int ZYRStrniCmp(const char* pcA, const char* pcB, DWORD dwCount);
bool ZYRFileExists(const char* pcPath);
// True for a regular file (not a device, a directory or a link).
bool ZYRIsRegularFile(const char* pcPath);
// Opened for writing ("wb") as a file only its owner may read: created mode
// 0600, an existing file set to 0600 before anything is written to it.
FILE* ZYRFopenWritePrivate(const char* pcPath);
void ZYRDelayMs(DWORD dwMilliseconds);
void ZYRStrLwr(char* pcText);
bool ZYRIsPrint(int iChar);
// True when the screen is an interactive terminal (colours and cursor moves allowed).
bool ZYRIsTerminal();
// The true DOS version (DOS service 33h, subfunction 06h): major in the high
// byte, minor in the low byte; 5.50 (0x0532) is the DOS box of a 32-bit system.
WORD ZYRGetDosVersion();
// The path of the running program's own file, into dwSize bytes; false when it
// cannot be told or does not fit.
bool ZYRGetProgramPath(char* pcPath, DWORD dwSize);

BYTE ZYRInByte(WORD wPort);
WORD ZYRInWord(WORD wPort);
DWORD ZYRInDword(WORD wPort);
void ZYROutByte(BYTE byValue, WORD wPort);
void ZYROutWord(WORD wValue, WORD wPort);
void ZYROutDword(DWORD dwValue, WORD wPort);
void ZYRInByteString(WORD wPort, BYTE* pbyBuffer, DWORD dwCount);
void ZYRInWordString(WORD wPort, WORD* pwBuffer, DWORD dwCount);
void ZYRInDwordString(WORD wPort, DWORD* pdwBuffer, DWORD dwCount);
void ZYROutByteString(WORD wPort, const BYTE* pbyBuffer, DWORD dwCount);
void ZYROutWordString(WORD wPort, const WORD* pwBuffer, DWORD dwCount);
void ZYROutDwordString(WORD wPort, const DWORD* pdwBuffer, DWORD dwCount);

// Pass-through wrappers.
int ZYRAtoi(const char* pcText);
int ZYRFprintf(FILE* pFile, const char* pcFormat, ...) ZYR_PRINTF_LIKE(2, 3);
int ZYRVfprintf(FILE* pFile, const char* pcFormat, va_list args) ZYR_PRINTF_LIKE(2, 0);
// Bounded by dwSize (the buffer's size, NUL included); the unbounded forms of the
// run-time library are not offered.
int ZYRSprintf(char* pcBuffer, DWORD dwSize, const char* pcFormat, ...) ZYR_PRINTF_LIKE(3, 4);
int ZYRVsprintf(char* pcBuffer, DWORD dwSize, const char* pcFormat, va_list args) ZYR_PRINTF_LIKE(3, 0);
int ZYRSscanf(const char* pcText, const char* pcFormat, ...) __attribute__((format(scanf, 2, 3)));
FILE* ZYRFopen(const char* pcPath, const char* pcMode);
FILE* ZYRFopenRead(const char* pcPath);
FILE* ZYRFopenWrite(const char* pcPath);
int ZYRFclose(FILE* pFile);
// What tells one state of an open file from another: a file whose identity is
// unchanged holds the same bytes.
struct ZYR_FILE_IDENTITY {
  unsigned long long qwDevice;
  unsigned long long qwInode;
  long long llSize;
  long long llModifiedNs;
  long long llChangedNs;
  bool operator==(const ZYR_FILE_IDENTITY&) const = default;
};
bool ZYRFileIdentity(FILE* pFile, ZYR_FILE_IDENTITY* psIdentity);
int ZYRFflush(FILE* pFile);
void ZYRRewind(FILE* pFile);
long ZYRFtell(FILE* pFile);
int ZYRFseek(FILE* pFile, long iOffset, int iOrigin);
size_t ZYRFread(void* pBuffer, size_t dwItemSize, size_t dwCount, FILE* pFile);
size_t ZYRFwrite(const void* pBuffer, size_t dwItemSize, size_t dwCount, FILE* pFile);
int ZYRFgetc(FILE* pFile);
int ZYRGetc(FILE* pFile);
char* ZYRFgets(char* pcBuffer, int iSize, FILE* pFile);
int ZYRFputs(const char* pcText, FILE* pFile);
int ZYRGetch();
// Keys typed before a prompt must not answer it.
void ZYRDropTypedKeys();
// Keeps the keyboard without echo between ZYRGetch calls (a typed secret).
void ZYRHoldKeyMode(bool bHold);
int ZYRRemove(const char* pcPath);
int ZYRRename(const char* pcOldPath, const char* pcNewPath);
// 0 made, 1 it already exists, -1 any other failure.
int ZYRMakeDirectory(const char* pcPath);
bool ZYRIsDirectory(const char* pcPath);
// The directory that stands for the root of the current drive (where "\EFI"
// lies), without a trailing separator; false when it does not fit.
bool ZYRGetDriveRoot(char* pcPath, DWORD dwSize);
void ZYRDelayUs(DWORD dwMicroseconds);
void ZYRSleep(DWORD dwSeconds);
int ZYRStrCmp(const char* pcA, const char* pcB);
int ZYRStrnCmp(const char* pcA, const char* pcB, DWORD dwCount);
size_t ZYRStrLen(const char* pcText);
// Copies with the destination's size: at most dwSize - 1 characters and a NUL.
char* ZYRStrCpy(char* pcDest, DWORD dwSize, const char* pcSrc);
char* ZYRStrnCpy(char* pcDest, const char* pcSrc, DWORD dwCount);
// Appends within the destination's size; the text stays terminated.
char* ZYRStrCat(char* pcDest, DWORD dwSize, const char* pcSrc);
char* ZYRStrChr(const char* pcText, int iChar);
char* ZYRStrrChr(const char* pcText, int iChar);
char* ZYRStrStr(const char* pcText, const char* pcPattern);
size_t ZYRStrCspn(const char* pcText, const char* pcReject);
char* ZYRStrTok(char* pcText, const char* pcDelimiters);
char* ZYRStrUpr(char* pcText);
int ZYRToUpper(int iChar);
int ZYRToLower(int iChar);
bool ZYRIsSpace(int iChar);
bool ZYRIsLower(int iChar);
bool ZYRIsUpper(int iChar);
bool ZYRIsDigit(int iChar);
bool ZYRIsXDigit(int iChar);

// The program's own bounded formatter.
int ZYRSnprintf(char* pcBuffer, DWORD dwSize, const char* pcFormat, ...) ZYR_PRINTF_LIKE(3, 4);
int BoundedSnprintf(char* pcBuffer, DWORD dwSize, const char* pcFormat, ...) ZYR_PRINTF_LIKE(3, 4);
int BoundedVsnprintf(char* pcBuffer, DWORD dwSize, const char* pcFormat, va_list args) ZYR_PRINTF_LIKE(3, 0);
char* BoundedStrCopy(char* pcDest, const char* pcSrc, DWORD dwSize);
int BoundedStrLen(const char* pcText, int iMax);
