#include "generic/stdlib/dos/ZyrRuntime.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "MachineIf.h"

namespace {

// Formats into a heap string of whatever length the text needs.

int LowerAscii(int iChar) {
  return (iChar >= 'A' && iChar <= 'Z') ? iChar - 'A' + 'a' : iChar;
}

int UpperAscii(int iChar) {
  return (iChar >= 'a' && iChar <= 'z') ? iChar - 'a' + 'A' : iChar;
}

// A file opened to be read must be a regular file: a FIFO would hold the run
// in open() or read() for as long as no writer comes, and a directory or a
// device has no contents to load. Opening without blocking and checking the
// opened file leaves no gap between the check and the open.
FILE* OpenRegularFile(const char* pcPath, const char* pcMode) {
  const bool bWrite = std::strchr(pcMode, '+') != nullptr;
  const int iFd = open(pcPath, (bWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  if (iFd < 0) return nullptr;
  struct stat sInfo;
  const int iFlags = fcntl(iFd, F_GETFL);
  if (fstat(iFd, &sInfo) != 0 || !S_ISREG(sInfo.st_mode) || iFlags < 0 ||
      fcntl(iFd, F_SETFL, iFlags & ~O_NONBLOCK) != 0) {
    close(iFd);
    errno = ENOENT;
    return nullptr;
  }
  FILE* pFile = fdopen(iFd, pcMode);
  if (pFile == nullptr) close(iFd);
  return pFile;
}

}  // namespace

void ZYRFormatInto(std::string* psText, const char* pcFormat, va_list args) {
  constexpr size_t FIRST_ROOM = 256;
  if (psText->capacity() < FIRST_ROOM) psText->reserve(FIRST_ROOM);
  // The whole room, its terminator slot included, takes the first try.
  psText->resize(psText->capacity());
  va_list argsCopy;
  va_copy(argsCopy, args);
  int iLength = vsnprintf(psText->data(), psText->size() + 1, pcFormat, argsCopy);
  va_end(argsCopy);
  if (iLength <= 0) {
    psText->clear();
    return;
  }
  if (static_cast<size_t>(iLength) > psText->size()) {
    psText->resize(static_cast<size_t>(iLength));
    vsnprintf(psText->data(), psText->size() + 1, pcFormat, args);
  }
  psText->resize(static_cast<size_t>(iLength));
}

std::string ZYRFormatString(const char* pcFormat, va_list args) {
  std::string sText;
  ZYRFormatInto(&sText, pcFormat, args);
  return sText;
}

int ZYRVPrintf(const char* pcFormat, va_list args) {
  std::string sText = ZYRFormatString(pcFormat, args);
  MachineScreenWrite(sText.data(), sText.size());
  fflush(nullptr);
  return static_cast<int>(sText.size());
}

int ZYRPrintf(const char* pcFormat, ...) {
  va_list args;
  va_start(args, pcFormat);
  int iResult = ZYRVPrintf(pcFormat, args);
  va_end(args);
  return iResult;
}

int ZYRStriCmp(const char* pcA, const char* pcB) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(pcA);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(pcB);
  for (;; ++a, ++b) {
    int iDiff = LowerAscii(*a) - LowerAscii(*b);
    if (iDiff != 0 || *a == '\0') return iDiff;
  }
}

int ZYRStrniCmp(const char* pcA, const char* pcB, DWORD dwCount) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(pcA);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(pcB);
  for (DWORD i = 0; i < dwCount; ++i) {
    int iDiff = LowerAscii(a[i]) - LowerAscii(b[i]);
    if (iDiff != 0 || a[i] == '\0') return iDiff;
  }
  return 0;
}

bool ZYRFileExists(const char* pcPath) {
  struct stat sInfo;
  return pcPath != nullptr && stat(pcPath, &sInfo) == 0;
}

bool ZYRIsRegularFile(const char* pcPath) {
  struct stat sInfo;
  return pcPath != nullptr && lstat(pcPath, &sInfo) == 0 && S_ISREG(sInfo.st_mode);
}

FILE* ZYRFopenWritePrivate(const char* pcPath) {
  if (pcPath == nullptr) return nullptr;
  const int iFd = open(pcPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (iFd < 0) return nullptr;
  // An existing file keeps its old mode through open(): narrow it before
  // anything secret is written.
  if (fchmod(iFd, S_IRUSR | S_IWUSR) != 0) {
    close(iFd);
    return nullptr;
  }
  FILE* pFile = fdopen(iFd, "wb");
  if (pFile == nullptr) close(iFd);
  return pFile;
}
int ZYRMakeDirectory(const char* pcPath) {
  if (pcPath == nullptr) return -1;
  if (mkdir(pcPath, 0755) == 0) return 0;
  return errno == EEXIST ? 1 : -1;
}

bool ZYRIsDirectory(const char* pcPath) {
  struct stat sInfo;
  return pcPath != nullptr && stat(pcPath, &sInfo) == 0 && S_ISDIR(sInfo.st_mode);
}

bool ZYRGetDriveRoot(char* pcPath, DWORD dwSize) { return MachineDriveRoot(pcPath, dwSize); }

void ZYRDelayMs(DWORD dwMilliseconds) { ZYRDelayUs(dwMilliseconds * 1000); }

void ZYRStrLwr(char* pcText) {
  if (pcText == nullptr) return;
  for (; *pcText != '\0'; ++pcText) *pcText = static_cast<char>(LowerAscii(static_cast<unsigned char>(*pcText)));
}

bool ZYRIsPrint(int iChar) { return iChar >= 32 && iChar <= 126; }

bool ZYRIsTerminal() { return MachineScreenIsTerminal(); }

WORD ZYRGetDosVersion() { return MachineDosVersion(); }

bool ZYRGetProgramPath(char* pcPath, DWORD dwSize) {
  if (pcPath == nullptr || dwSize == 0) return false;
  ssize_t iLength = readlink("/proc/self/exe", pcPath, dwSize);
  if (iLength <= 0 || static_cast<DWORD>(iLength) >= dwSize) {
    pcPath[0] = '\0';
    return false;
  }
  pcPath[iLength] = '\0';
  return true;
}

BYTE ZYRInByte(WORD wPort) { return static_cast<BYTE>(MachinePortIn(wPort, 1)); }
WORD ZYRInWord(WORD wPort) { return static_cast<WORD>(MachinePortIn(wPort, 2)); }
DWORD ZYRInDword(WORD wPort) { return MachinePortIn(wPort, 4); }
void ZYROutByte(BYTE byValue, WORD wPort) { MachinePortOut(wPort, byValue, 1); }
void ZYROutWord(WORD wValue, WORD wPort) { MachinePortOut(wPort, wValue, 2); }
void ZYROutDword(DWORD dwValue, WORD wPort) { MachinePortOut(wPort, dwValue, 4); }

void ZYRInByteString(WORD wPort, BYTE* pbyBuffer, DWORD dwCount) {
  for (DWORD i = 0; i < dwCount; ++i) pbyBuffer[i] = ZYRInByte(wPort);
}
void ZYRInWordString(WORD wPort, WORD* pwBuffer, DWORD dwCount) {
  for (DWORD i = 0; i < dwCount; ++i) pwBuffer[i] = ZYRInWord(wPort);
}
void ZYRInDwordString(WORD wPort, DWORD* pdwBuffer, DWORD dwCount) {
  for (DWORD i = 0; i < dwCount; ++i) pdwBuffer[i] = ZYRInDword(wPort);
}
void ZYROutByteString(WORD wPort, const BYTE* pbyBuffer, DWORD dwCount) {
  for (DWORD i = 0; i < dwCount; ++i) ZYROutByte(pbyBuffer[i], wPort);
}
void ZYROutWordString(WORD wPort, const WORD* pwBuffer, DWORD dwCount) {
  for (DWORD i = 0; i < dwCount; ++i) ZYROutWord(pwBuffer[i], wPort);
}
void ZYROutDwordString(WORD wPort, const DWORD* pdwBuffer, DWORD dwCount) {
  for (DWORD i = 0; i < dwCount; ++i) ZYROutDword(pdwBuffer[i], wPort);
}

int ZYRAtoi(const char* pcText) { return atoi(pcText); }

int ZYRFprintf(FILE* pFile, const char* pcFormat, ...) {
  va_list args;
  va_start(args, pcFormat);
  int iResult = vfprintf(pFile, pcFormat, args);
  va_end(args);
  return iResult;
}

int ZYRVfprintf(FILE* pFile, const char* pcFormat, va_list args) { return vfprintf(pFile, pcFormat, args); }

int ZYRSprintf(char* pcBuffer, DWORD dwSize, const char* pcFormat, ...) {
  va_list args;
  va_start(args, pcFormat);
  int iResult = ZYRVsprintf(pcBuffer, dwSize, pcFormat, args);
  va_end(args);
  return iResult;
}

int ZYRVsprintf(char* pcBuffer, DWORD dwSize, const char* pcFormat, va_list args) {
  if (pcBuffer == nullptr || dwSize == 0) return 0;
  int iLength = vsnprintf(pcBuffer, dwSize, pcFormat, args);
  if (iLength < 0) {
    pcBuffer[0] = '\0';
    return 0;
  }
  // The length of what was stored, not of what would have been.
  return iLength < static_cast<int>(dwSize) ? iLength : static_cast<int>(dwSize - 1);
}

int ZYRSscanf(const char* pcText, const char* pcFormat, ...) {
  va_list args;
  va_start(args, pcFormat);
  int iResult = vsscanf(pcText, pcFormat, args);
  va_end(args);
  return iResult;
}

FILE* ZYRFopen(const char* pcPath, const char* pcMode) {
  if (pcPath == nullptr || pcMode == nullptr) return nullptr;
  if (pcMode[0] == 'r') return OpenRegularFile(pcPath, pcMode);
  return fopen(pcPath, pcMode);
}
FILE* ZYRFopenRead(const char* pcPath) { return ZYRFopen(pcPath, "r"); }
FILE* ZYRFopenWrite(const char* pcPath) { return fopen(pcPath, "w"); }
int ZYRFclose(FILE* pFile) { return fclose(pFile); }

bool ZYRFileIdentity(FILE* pFile, ZYR_FILE_IDENTITY* psIdentity) {
  struct stat sStat;
  if (pFile == nullptr || psIdentity == nullptr || fstat(fileno(pFile), &sStat) != 0) return false;
  *psIdentity = {static_cast<unsigned long long>(sStat.st_dev), static_cast<unsigned long long>(sStat.st_ino),
                 static_cast<long long>(sStat.st_size),
                 static_cast<long long>(sStat.st_mtim.tv_sec) * 1000000000LL + sStat.st_mtim.tv_nsec,
                 static_cast<long long>(sStat.st_ctim.tv_sec) * 1000000000LL + sStat.st_ctim.tv_nsec};
  return true;
}

int ZYRFflush(FILE* pFile) { return fflush(pFile); }
void ZYRRewind(FILE* pFile) { rewind(pFile); }
long ZYRFtell(FILE* pFile) { return ftell(pFile); }
int ZYRFseek(FILE* pFile, long iOffset, int iOrigin) { return fseek(pFile, iOffset, iOrigin); }
size_t ZYRFread(void* pBuffer, size_t dwItemSize, size_t dwCount, FILE* pFile) {
  return fread(pBuffer, dwItemSize, dwCount, pFile);
}
size_t ZYRFwrite(const void* pBuffer, size_t dwItemSize, size_t dwCount, FILE* pFile) {
  return fwrite(pBuffer, dwItemSize, dwCount, pFile);
}
int ZYRFgetc(FILE* pFile) { return fgetc(pFile); }
int ZYRGetc(FILE* pFile) { return getc(pFile); }
char* ZYRFgets(char* pcBuffer, int iSize, FILE* pFile) { return fgets(pcBuffer, iSize, pFile); }
int ZYRFputs(const char* pcText, FILE* pFile) { return fputs(pcText, pFile); }

void ZYRDropTypedKeys() { MachineDropTypedKeys(); }

void ZYRHoldKeyMode(bool bHold) { MachineHoldKeyMode(bHold); }

int ZYRGetch() {
  int iKey = MachineGetKey();
  return iKey == MACHINE_NO_KEY ? ZYR_NO_KEY : iKey;
}

int ZYRRemove(const char* pcPath) { return remove(pcPath); }

int ZYRRename(const char* pcOldPath, const char* pcNewPath) { return rename(pcOldPath, pcNewPath); }

void ZYRDelayUs(DWORD dwMicroseconds) { MachineDelayUs(dwMicroseconds); }

void ZYRSleep(DWORD dwSeconds) {
  for (DWORD i = 0; i < dwSeconds; ++i) MachineDelayUs(1000000);
}

int ZYRStrCmp(const char* pcA, const char* pcB) { return strcmp(pcA, pcB); }
int ZYRStrnCmp(const char* pcA, const char* pcB, DWORD dwCount) { return strncmp(pcA, pcB, dwCount); }
size_t ZYRStrLen(const char* pcText) { return strlen(pcText); }

char* ZYRStrCpy(char* pcDest, DWORD dwSize, const char* pcSrc) {
  if (dwSize == 0) return pcDest;
  size_t nLength = strnlen(pcSrc, dwSize - 1);
  memcpy(pcDest, pcSrc, nLength);
  pcDest[nLength] = '\0';
  return pcDest;
}

char* ZYRStrnCpy(char* pcDest, const char* pcSrc, DWORD dwCount) {
  // The run-time's semantics: NUL-padded to dwCount, unterminated when the source is that long.
  size_t i = 0;
  for (; i < dwCount && pcSrc[i] != '\0'; ++i) pcDest[i] = pcSrc[i];
  for (; i < dwCount; ++i) pcDest[i] = '\0';
  return pcDest;
}

char* ZYRStrCat(char* pcDest, DWORD dwSize, const char* pcSrc) {
  size_t nUsed = strnlen(pcDest, dwSize);
  if (nUsed >= dwSize) return pcDest;
  ZYRStrCpy(pcDest + nUsed, static_cast<DWORD>(dwSize - nUsed), pcSrc);
  return pcDest;
}

char* ZYRStrChr(const char* pcText, int iChar) { return const_cast<char*>(strchr(pcText, iChar)); }
char* ZYRStrrChr(const char* pcText, int iChar) { return const_cast<char*>(strrchr(pcText, iChar)); }
char* ZYRStrStr(const char* pcText, const char* pcPattern) { return const_cast<char*>(strstr(pcText, pcPattern)); }
size_t ZYRStrCspn(const char* pcText, const char* pcReject) { return strcspn(pcText, pcReject); }

char* ZYRStrTok(char* pcText, const char* pcDelimiters) {
  static char* s_pcSaved = nullptr;
  return strtok_r(pcText, pcDelimiters, &s_pcSaved);
}

char* ZYRStrUpr(char* pcText) {
  if (pcText == nullptr) return nullptr;
  for (char* p = pcText; *p != '\0'; ++p) *p = static_cast<char>(UpperAscii(static_cast<unsigned char>(*p)));
  return pcText;
}

int ZYRToUpper(int iChar) { return UpperAscii(iChar); }
int ZYRToLower(int iChar) { return LowerAscii(iChar); }
bool ZYRIsSpace(int iChar) { return iChar == ' ' || (iChar >= '\t' && iChar <= '\r'); }
bool ZYRIsLower(int iChar) { return iChar >= 'a' && iChar <= 'z'; }
bool ZYRIsUpper(int iChar) { return iChar >= 'A' && iChar <= 'Z'; }
bool ZYRIsDigit(int iChar) { return iChar >= '0' && iChar <= '9'; }
bool ZYRIsXDigit(int iChar) {
  return ZYRIsDigit(iChar) || (iChar >= 'a' && iChar <= 'f') || (iChar >= 'A' && iChar <= 'F');
}
