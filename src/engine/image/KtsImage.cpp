#include "engine/image/KtsImage.h"

#include <cstring>

#include "base/ArgValue.h"
#include "base/PackageMode.h"
#include "base/RunPaths.h"
#include "engine/image/ImageLoad.h"
#include "base/Console.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "base/RunBuffers.h"
#include "generic/common/ByteFields.h"
#include "generic/stdlib/dos/Crc32.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "engine/flash/SecureFlash.h"

BYTE g_bKtsImage = 0;
BYTE g_bKtsImageUnaligned = 0;

namespace {

using namespace MessageNumber;

constexpr char FUNCTION[] = "VerifyBios";
constexpr char KTS_SIGNATURE[] = "$KTS";
constexpr DWORD KTS_SIGNATURE_LENGTH = 4;

bool Pass(const char* pcNote) {
  LogLeaveFunction(FUNCTION, pcNote);
  return true;
}

bool FailChecksum(const char* pcNote) {
  ShowMessage(MESSAGE_CHECKSUM_ERROR, " (KTS image)");
  SetReturnCode(RETURN_CODE_CHECKSUM_ERROR);
  LogLeaveFunction(FUNCTION, pcNote);
  return false;
}

void ClearWorkBuffer() { ZYRSetMem(g_pbyTempImgBuf, 0, g_dwImageBufferSize); }

bool StoredCrcMatches(const BYTE* pbyData, DWORD dwFrom, DWORD dwTo) {
  InitCrc32Table();
  DWORD dwCrc = 0;
  if (!Crc32(pbyData + dwFrom, dwTo - dwFrom, &dwCrc)) return false;
  return dwCrc == ReadLe32(pbyData + dwTo);
}

// The file into the zeroed work buffer. A file that does not fit is read up to
// the buffer's size; *pdwFileLength tells the caller how long it really is.
bool ReadIntoWorkBuffer(const char* pcPath, DWORD* pdwRead, QWORD* pqwFileLength) {
  FILE* pFile = ZYRFopen(pcPath, "rb");
  if (pFile == nullptr) return false;
  long lLength = -1;
  if (ZYRFseek(pFile, 0, SEEK_END) == 0) lLength = ZYRFtell(pFile);
  if (lLength < 0 || ZYRFseek(pFile, 0, SEEK_SET) != 0) {
    ZYRFclose(pFile);
    return false;
  }
  ClearWorkBuffer();
  *pqwFileLength = static_cast<QWORD>(lLength);
  *pdwRead = static_cast<DWORD>(ZYRFread(g_pbyTempImgBuf, 1, g_dwImageBufferSize, pFile));
  ZYRFclose(pFile);
  return true;
}

// The package entry the image choice took, as stored (its "$KTS" header and
// CRCs included), into the zeroed work buffer; *pqwEntryLength is its whole
// size, so an entry larger than the buffer is told from one that fits.
bool ReadChosenPackageEntry(DWORD* pdwRead, QWORD* pqwEntryLength) {
  if (!g_sPackChosenEntry.bChosen || g_sPackChosenEntry.dwSize == 0) return false;
  FILE* pFile = ZYRFopen(g_pcProgramPath, "rb");
  if (pFile == nullptr) return false;
  ClearWorkBuffer();
  const DWORD dwWanted =
      g_sPackChosenEntry.dwSize < g_dwImageBufferSize ? g_sPackChosenEntry.dwSize : g_dwImageBufferSize;
  const bool bRead = g_sPackChosenEntry.qwPosition <= 0x7FFFFFFFu &&
                     ZYRFseek(pFile, static_cast<long>(g_sPackChosenEntry.qwPosition), SEEK_SET) == 0 &&
                     ZYRFread(g_pbyTempImgBuf, 1, dwWanted, pFile) == dwWanted;
  ZYRFclose(pFile);
  *pdwRead = dwWanted;
  *pqwEntryLength = g_sPackChosenEntry.dwSize;
  return bRead;
}

// The CRCs stand in the file's last 8 bytes; a payload cut to whole 512 KB
// units for the flash is still covered whole.
bool CheckCrcs(DWORD dwLength) {
  DWORD dwHeader = 0;
  if (!GetKtsHeaderLength(g_pbyTempImgBuf, dwLength, dwLength, &dwHeader)) {
    return FailChecksum(" (KTS header runs past the file)");
  }
  const DWORD dwPayloadEnd = dwLength - KTS_TRAILER_SIZE;
  const DWORD dwCrcAFrom = g_pbyTempImgBuf[KTS_HEADER_LENGTH_OFFSET];
  if (!StoredCrcMatches(g_pbyTempImgBuf, 0, dwPayloadEnd + 4) ||
      !StoredCrcMatches(g_pbyTempImgBuf, dwCrcAFrom, dwPayloadEnd)) {
    return FailChecksum(" (Checksum fail)");
  }
  ClearWorkBuffer();
  return Pass(" (Verify OK)");
}

bool StartsWithKts(const BYTE* pbyData, DWORD dwLength) {
  return dwLength >= KTS_SIGNATURE_LENGTH && std::memcmp(pbyData, KTS_SIGNATURE, KTS_SIGNATURE_LENGTH) == 0;
}

}  // namespace

bool Crc32(const BYTE* pbyData, DWORD dwLength, DWORD* pdwCrc) {
  if (pbyData == nullptr || pdwCrc == nullptr || dwLength == 0) return false;
  // Entry 0 is 0 in a built table too: entry 1 tells whether it was built.
  if (g_adwCrc32Table[1] == 0) InitCrc32Table();
  *pdwCrc = UpdateCrc32Register(0xFFFFFFFFu, pbyData, dwLength);
  return true;
}

bool VerifyBios(const char* pcPath, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned) {
  LogEnterFunction(FUNCTION, "");
  if (g_pbyPackImgBuf == nullptr || g_pbyTempImgBuf == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    LogLeaveFunction(FUNCTION, " (No buffer)");
    return false;
  }
  DWORD dwLength = 0;
  QWORD qwFileLength = 0;
  if (IsSinglePackageMode()) {
    // The entry the image choice took, as the package stores it: never the
    // first section of the file by its own header, and never the payload the
    // choice has already cut out of its "$KTS" header.
    if (!ReadChosenPackageEntry(&dwLength, &qwFileLength)) {
      ShowMessage(MESSAGE_SINGLE_PACKAGE_EXTRACT, "");
      SetReturnCode(RETURN_CODE_PACKAGE_ERROR);
      ClearWorkBuffer();
      LogLeaveFunction(FUNCTION, " (Package entry not read)");
      return false;
    }
  } else if (pcPath == nullptr || !ReadIntoWorkBuffer(pcPath, &dwLength, &qwFileLength)) {
    return Pass(" (File open fail)");
  }
  if (!StartsWithKts(g_pbyTempImgBuf, dwLength)) {
    ClearWorkBuffer();
    return Pass(" (Not HDR BIOS)");
  }
  if (qwFileLength != dwLength) {
    ShowMessage(MESSAGE_SIZE_DOES_NOT_MATCH, nullptr);
    SetReturnCode(RETURN_CODE_SIZE_ERROR);
    ClearWorkBuffer();
    LogLeaveFunction(FUNCTION, " (KTS image larger than the work buffer)");
    return false;
  }
  BYTE bUnaligned = 0;
  ParseKtsHeader(g_pbyTempImgBuf, dwLength, dwLength, nullptr, nullptr, pbKtsImage, &bUnaligned);
  if (bUnaligned != 0) {
    // Only whole 512 KB units are flashed: the rest would be left out silently.
    if (pbKtsImageUnaligned != nullptr) *pbKtsImageUnaligned = 1;
    ShowMessage(MESSAGE_SIZE_DOES_NOT_MATCH, nullptr);
    SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
    ClearWorkBuffer();
    LogLeaveFunction(FUNCTION, " (KTS payload not whole 512 KB units)");
    return false;
  }
  return CheckCrcs(dwLength);
}

bool IsKtsImage() { return g_bKtsImage != 0; }
bool IsKtsImageUnaligned() { return g_bKtsImageUnaligned != 0; }
bool IsKtsImageUnalignedOemSecure() { return g_bKtsImageUnaligned != 0 && IsOemSecurePlatform(); }
