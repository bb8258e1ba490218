#include "engine/image/UpdateBlock.h"

#include <cstdio>

#include "engine/flash/FlashLayout.h"
#include "engine/image/ImageLoad.h"
#include "engine/image/RegionMap.h"
#include "base/ArgValue.h"
#include "base/Console.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "base/RunBuffers.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

constexpr char FUNCTION[] = "UpdateBlockCheckNewFile";
constexpr DWORD READ_PIECE = 0x100000;  // 1 MB
constexpr DWORD SECTOR_SIZE = 0x1000;
// One past the last 32-bit address, so sums compared with it must be formed in 64 bits.
constexpr QWORD ADDRESS_SPACE_END = 0x100000000ull;

bool Refuse(int iMessage, int iErrorClass, const char* pcNote) {
  ShowMessage(iMessage, nullptr);
  SetReturnCodeByClass(iErrorClass);
  LogLeaveFunction(FUNCTION, pcNote);
  return false;
}

// The file is closed here, so the caller must not use pFile afterwards.
bool RefuseAndClose(FILE* pFile, int iMessage, const char* pcNote) {
  ZYRFclose(pFile);
  return Refuse(iMessage, ERROR_CLASS_ERROR_BEFORE_FLASH, pcNote);
}

bool CheckAddress(DWORD dwAddress) {
  // Zero is tested first to get its own message, as it would also fail the test against a nonzero
  // base.
  if (dwAddress == 0) return Refuse(MESSAGE_UPDATE_ADDRESS_ZERO, ERROR_CLASS_ERROR_BEFORE_FLASH, " (address 0)");
  if (dwAddress < g_dwRomBaseAddr) {
    return Refuse(MESSAGE_UPDATE_ADDRESS_MUST_HIGHER, ERROR_CLASS_ERROR_BEFORE_FLASH, " (address below the part)");
  }
  return true;
}

// A file on a removable disk gets one more try after the user inserted it.
FILE* OpenBlockFile(const char* pcFileName) {
  FILE* pFile = ZYRFopen(pcFileName, "rb");
  if (pFile != nullptr) {
    // A cleared flag means no disk was swapped; UpdateBlockCheckNewFile asks for the program disk
    // only while it is still set.
    g_sArgValue.bLoadFdFromFloppy = 0;
    return pFile;
  }
  if (g_sArgValue.bLoadFdFromFloppy == 0) return nullptr;
  WaitAnyKey("Insert disk and press a key.");
  return ZYRFopen(pcFileName, "rb");
}

// A piece needs data to take from, and a "$KTS" payload goes whole or not at
// all: one cut to whole 512 KB units (to nothing, when it is smaller) would be
// flashed short without a word.
bool CheckDataSize(FILE* pFile, DWORD dwDataSize, BYTE bUnaligned, BYTE* pbKtsImageUnaligned) {
  if (bUnaligned != 0) {
    if (pbKtsImageUnaligned != nullptr) *pbKtsImageUnaligned = 1;
    return RefuseAndClose(pFile, MESSAGE_SIZE_DOES_NOT_MATCH, " (KTS payload not whole 512 KB units)");
  }
  if (dwDataSize == 0) return RefuseAndClose(pFile, MESSAGE_SIZE_DOES_NOT_MATCH, " (0 size File)");
  return true;
}

// The offset, size and alignment against the file's data size, then the
// bounds of the new-image buffer and of the address space, all before a
// byte is read.
bool CheckPiece(FILE* pFile, DWORD dwDataSize) {
  INI_UPDATE_BLOCK& sBlock = g_sIniValue.sUpdateBlock;
  if (sBlock.dwFileOffset > dwDataSize) return RefuseAndClose(pFile, MESSAGE_FILE_OFFSET_IS_BIGGER, " (offset)");
  // Size 0 stands for the whole data size and is stored in the settings, where the later read
  // picks it up. Since the offset is added next, this passes only with offset 0.
  if (sBlock.dwFlashSize == 0) sBlock.dwFlashSize = dwDataSize;
  if (QWORD{sBlock.dwFileOffset} + sBlock.dwFlashSize > dwDataSize) {
    return RefuseAndClose(pFile, MESSAGE_FILE_OFFSET_SIZE_IS_BIGGER, " (offset + size)");
  }
  if (dwDataSize % SECTOR_SIZE != 0) return RefuseAndClose(pFile, MESSAGE_SECTOR_SIZE_ALIGNMENT_FILE, " (alignment)");
  // The piece is read to the start of the buffer, so its size alone is compared. A range ending
  // exactly at 4 GB is allowed: FFFF0000h + 10000h.
  if (sBlock.dwFlashSize > g_dwImageBufferSize ||
      QWORD{sBlock.dwPhysicalAddress} + sBlock.dwFlashSize > ADDRESS_SPACE_END) {
    return RefuseAndClose(pFile, MESSAGE_SIZE_DOES_NOT_MATCH, " (range past the part or the image buffer)");
  }
  return true;
}

// A piece over a region that the platform's map gives no write right would
// write what lies around it and leave the rest old: refused first, as a region
// option for it is ([Region] SkipRegionCheck leaves the locked blocks to the
// writer, whose locked blocks then fail the run).
bool PieceAvoidsLockedRegions(FILE* pFile) {
  const INI_UPDATE_BLOCK& sBlock = g_sIniValue.sUpdateBlock;
  if (g_sIniValue.sRegion.bSkipRegionCheck || sBlock.dwPhysicalAddress < g_dwRomBaseAddr) return true;
  const QWORD qwFrom = sBlock.dwPhysicalAddress - g_dwRomBaseAddr, qwTo = qwFrom + sBlock.dwFlashSize;
  EXTERNAL_REGION_ENTRY sEntry;
  for (DWORD i = 0; GetExternalRegionEntry(&g_sPlatformExtRomMap, i, &sEntry); i++) {
    if (sEntry.byAccess != 0) continue;
    if (qwFrom < QWORD{sEntry.dwOffset} + sEntry.dwSize && sEntry.dwOffset < qwTo) {
      ZYRFclose(pFile);
      ShowMessage(MESSAGE_CURRENT_REGION_ACCESS_DISABLE, "(%s)", GetRegionMessageName(sEntry.byType));
      SetReturnCode(RETURN_CODE_CONDITION_CHECK_FAILED);
      LogLeaveFunction(FUNCTION, " (piece over a locked region)");
      return false;
    }
  }
  return true;
}

void ShowLoading(DWORD dwDone, DWORD dwTotal) {
  if (IsSilentMode()) return;
  // The 64-bit product matters from about 43 MB on, where times 100 no longer fits 32 bits.
  // dwTotal is not 0 here, because ReadPiece calls this only after a piece was read.
  ZYRPrintf("\r                        File loading    %2d %%  ", static_cast<int>(QWORD{dwDone} * 100 / dwTotal));
}

bool ReadPiece(FILE* pFile, const char* pcFileName, DWORD dwSize) {
  if (!IsSilentMode()) ZYRPrintf("\r                        File loading    0 %% ");
  DWORD dwDone = 0;
  while (dwDone < dwSize) {
    // A size of 280000h is read as 100000h, 100000h and 80000h.
    const DWORD dwPiece = dwSize - dwDone < READ_PIECE ? dwSize - dwDone : READ_PIECE;
    if (ZYRFread(g_pbyNewImgBuf + dwDone, 1, dwPiece, pFile) != dwPiece) {
      ZYRFclose(pFile);
      ShowMessage(MESSAGE_READ_FAILED, " (%s)", pcFileName);
      // The number tells which read fell short: 3 for a full 1 MB piece, 4 for a smaller last one.
      LogPrint(FUNCTION, "Error: The file to be updated is removed!%d\n", dwPiece == READ_PIECE ? 3 : 4);
      SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
      LogLeaveFunction(FUNCTION, " (short read)");
      return false;
    }
    dwDone += dwPiece;
    ShowLoading(dwDone, dwSize);
  }
  if (!IsSilentMode()) ZYRPrintf("\r                        File loading    100 %%\n\n");
  return true;
}

}  // namespace

bool UpdateBlockCheckNewFile(const char* pcFileName, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned) {
  LogEnterFunction(FUNCTION, "");
  if (g_pbyNewImgBuf == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    LogLeaveFunction(FUNCTION, " (No image buffer)");
    return false;
  }
  INI_UPDATE_BLOCK& sBlock = g_sIniValue.sUpdateBlock;
  if (!CheckAddress(sBlock.dwPhysicalAddress)) return false;
  FILE* pFile = pcFileName != nullptr ? OpenBlockFile(pcFileName) : nullptr;
  if (pFile == nullptr) {
    ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcFileName != nullptr ? pcFileName : "");
    SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
    LogLeaveFunction(FUNCTION, " (open failed)");
    return false;
  }
  // The data size leaves the file at the payload of a "$KTS" file.
  BYTE bUnaligned = 0;
  const DWORD dwDataSize = GetImageFileDataSize(pFile, pbKtsImage, &bUnaligned);
  const long lPayload = ZYRFtell(pFile);
  if (g_bLogFileOpened && g_sArgValue.bLoadFdFromFloppy == 0) LogPrint(FUNCTION, "READ File Size: %X\n", dwDataSize);
  if (!CheckDataSize(pFile, dwDataSize, bUnaligned, pbKtsImageUnaligned)) return false;
  if (!CheckPiece(pFile, dwDataSize)) return false;
  if (!PieceAvoidsLockedRegions(pFile)) return false;
  if (lPayload < 0 || ZYRFseek(pFile, lPayload + static_cast<long>(sBlock.dwFileOffset), SEEK_SET) != 0) {
    return RefuseAndClose(pFile, MESSAGE_READ_FAILED, " (seek failed)");
  }
  FlushStdStreams();
  if (!ReadPiece(pFile, pcFileName, sBlock.dwFlashSize)) return false;
  ZYRFclose(pFile);
  if (g_sArgValue.bLoadFdFromFloppy != 0) WaitAnyKey("Insert program disk and press a key\r");
  LogLeaveFunction(FUNCTION, "");
  return true;
}
