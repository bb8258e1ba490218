#include "engine/flash/FlashLayout.h"

#include <cstring>

#include "base/CommFunc.h"
#include "base/Console.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ArgValue.h"
#include "engine/image/RegionMap.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/RunBuffers.h"
#include "engine/firmware/smi_QMT.h"

FLASH_BLOCK_ENTRY g_sBlockTable[FLASH_TABLE_SIZE] = {};
DWORD g_dwBlockCount = 0;
DWORD g_dwBlockSize = 0;
DWORD g_dwFlashPartSize = 0;
DWORD g_dwRomBaseAddr = 0;
DWORD g_dwNewImgIndex = 0;
BYTE g_bFlashStarted = 0;
BYTE g_byFlashCompleteAction = 0;
BYTE g_bSecureBootSupported = 0;
DWORD g_dwNvStorageStart = 0;
DWORD g_dwNvStorageEnd = 0;
DWORD g_dwFactoryCopyStart = 0;
DWORD g_dwFactoryCopyEnd = 0;
PROTECT_RANGE_TABLE g_sProtectRangeTable = {};
// Counts the private ranges only. The two ranges that -PBI: adds sit above this count, so a reader
// that wants them must scan all the slots.
DWORD g_dwProtectRangeCount = 0;

namespace {

// 1: the row was left out when the update chose what to write.
BYTE s_abyRowLeftOut[FLASH_TABLE_SIZE] = {};

void ChooseEveryRow() { std::memset(s_abyRowLeftOut, 0, sizeof(s_abyRowLeftOut)); }

using namespace MessageNumber;

constexpr const char* FN = "SMI_GetFlashPartInfo";
constexpr BYTE FN_ROM_INFO = 0x13;
constexpr DWORD BLOCK_SIZE_64K = 0x10000;
constexpr WORD MAP_END_ZERO = 0;
constexpr WORD MAP_END_ONES = 0xFFFF;
constexpr DWORD MAP_LOGGED_BYTES = 11;
constexpr DWORD BLOCK_PROGRESS_DELAY_MS = 10;

// The false result lets a failing step log its note and leave in one return statement.
bool Leave(const char* pcNote) {
  LogLeaveFunction(FN, pcNote);
  return false;
}

// The four image buffers at the part size plus 4 MB. On failure none is left
// allocated: the run stops here, and no later step may find a buffer shorter
// than the size says.
bool GrowImageBuffers(DWORD dwPartSize) { return AllocateImageBuffers(dwPartSize + FLASH_IMAGE_BUFFER_SLACK); }

// -PBI: everything outside the update range becomes reserved (slots count + 1
// and count + 2), and no private range may overlap what is to be written.
bool ProtectOutsideUpdateRange(PROTECT_RANGE_TABLE* pTable, DWORD dwCount, DWORD dwRomBase, DWORD dwUpdateStart,
                               DWORD dwUpdateSize) {
  // The higher of the two new slots, dwCount + 2, must stay below PROTECT_RANGE_SLOTS; slot
  // dwCount itself keeps what it held. A null table is refused here because the null check in
  // GetFlashPartInfo lets it through for runs without -PBI:.
  if (pTable == nullptr || dwCount + 2 >= static_cast<DWORD>(PROTECT_RANGE_SLOTS)) {
    ShowMessage(MESSAGE_AREA_CANNOT_UPDATE, "");
    SetReturnCode(RETURN_CODE_UPDATE_AREA_ERROR);
    return Leave(" (Can't update this protect area)");
  }
  // At the edges of the part these ranges become empty by themselves. An update starting at ROM
  // base 0xFF000000 gives 0xFF000000 to 0xFEFFFFFF, which MarkBlocksInRange drops because the
  // start exceeds the end. An update of 0x10000 bytes at 0xFFFF0000 gives a second start of 0,
  // which MarkReservedBlock takes for an unused slot.
  pTable->adwStart[dwCount + 1] = dwRomBase;
  pTable->adwEnd[dwCount + 1] = dwUpdateStart - 1;
  pTable->adwStart[dwCount + 2] = dwUpdateStart + dwUpdateSize;
  pTable->adwEnd[dwCount + 2] = 0xFFFFFFFF;
  LogPrint(FN, "Protect Addr1: 0x%X, End Addr1: 0x%X, Protect Addr2: 0x%X, End Addr2: 0x%X\n",
           pTable->adwStart[dwCount + 1], pTable->adwEnd[dwCount + 1], pTable->adwStart[dwCount + 2],
           pTable->adwEnd[dwCount + 2]);
  // An update that reaches 4 GB ends at 0x100000000. In 32 bits that would be 0, and no private
  // range would ever seem to overlap.
  const QWORD qwUpdateEnd = QWORD{dwUpdateStart} + dwUpdateSize;  // exclusive
  for (DWORD i = 0; i < dwCount; i++) {
    if (pTable->adwStart[i] == 0) continue;
    // Private ends are inclusive and the update end is exclusive: a private range 0xFFF00000 to
    // 0xFFF0FFFF does not clash with an update starting at 0xFFF10000, but does with one starting
    // at 0xFFF0FFFF.
    if (QWORD{pTable->adwStart[i]} < qwUpdateEnd && pTable->adwEnd[i] >= dwUpdateStart) {
      ShowMessage(MESSAGE_AREA_CANNOT_UPDATE, "");
      SetReturnCode(RETURN_CODE_UPDATE_AREA_ERROR);
      return Leave(" (Can't update this protect area)");
    }
  }
  return true;
}

// The low byte comes first, so the bytes 10h 01h give 0x0110.
WORD MapWord(const BYTE* pbyMap, DWORD dwOffset) {
  return static_cast<WORD>(pbyMap[dwOffset] | pbyMap[dwOffset + 1] << 8);
}

bool IsMapEnd(WORD wBlockSize) { return wBlockSize == MAP_END_ZERO || wBlockSize == MAP_END_ONES; }

// Checks the whole map before a row is written: it must fit the table and
// cover exactly the part, so that no row lies past 4 GB and none is missing.
bool CheckBlockMap(const BYTE* pbyMap, DWORD dwPartSize) {
  // Summed in 64 bits so that an oversized map cannot wrap round to a matching size. An empty map
  // sums to 0 and is refused too, as the caller has already ruled out a part size of 0.
  QWORD qwRows = 0, qwBytes = 0;
  for (DWORD dwOffset = 0; dwOffset + sizeof(FD_BLOCK_MAP_ENTRY) <= FLASH_BLOCK_MAP_BUFFER_SIZE;
       dwOffset += sizeof(FD_BLOCK_MAP_ENTRY)) {
    const WORD wSize = MapWord(pbyMap, dwOffset);
    if (IsMapEnd(wSize)) break;
    const WORD wCount = MapWord(pbyMap, dwOffset + 2);
    qwRows += wCount;
    qwBytes += QWORD{wSize} * FLASH_BLOCK_MAP_UNIT * wCount;
  }
  // BuildBlockTable writes its rows without a bound of its own and relies on this test.
  if (qwRows > FLASH_TABLE_SIZE) {
    ShowMessage(MESSAGE_FLASH_TABLE_SIZE, "");
    SetReturnCode(RETURN_CODE_SIZE_ERROR);
    return Leave(" (Block count is over FLASH_TABLE_SIZE)");
  }
  if (qwBytes != dwPartSize) {
    LogPrint(FN, "OVRIX 13h MAP: blocks cover 0x%llX bytes, part size 0x%X\n",
             static_cast<unsigned long long>(qwBytes), dwPartSize);
    return Leave(" (Block map does not match the part size)");
  }
  return true;
}

void BuildBlockTable(const BYTE* pbyMap, DWORD dwRomBase, FLASH_BLOCK_ENTRY* pTable, DWORD* pdwBlockSize) {
  DWORD dwAddress = dwRomBase, dwRow = 0;
  for (DWORD dwOffset = 0; dwOffset + sizeof(FD_BLOCK_MAP_ENTRY) <= FLASH_BLOCK_MAP_BUFFER_SIZE;
       dwOffset += sizeof(FD_BLOCK_MAP_ENTRY)) {
    const WORD wSize = MapWord(pbyMap, dwOffset);
    const WORD wCount = MapWord(pbyMap, dwOffset + 2);
    LogPrint(FN, "Start Address: 0x%08X, Block Size: 0x%08X, Write Times: 0x%08X\n", dwAddress, wSize, wCount);
    if (IsMapEnd(wSize)) break;
    const DWORD dwBytes = DWORD{wSize} * FLASH_BLOCK_MAP_UNIT;
    if (dwBytes == BLOCK_SIZE_64K) *pdwBlockSize = BLOCK_SIZE_64K;
    for (DWORD i = 0; i < wCount; i++) {
      pTable[dwRow++] = {dwAddress, dwBytes, 0};
      dwAddress += dwBytes;
    }
  }
  SetBlockCount(dwRow);
  ChooseEveryRow();
  if (*pdwBlockSize == 0 && dwRow > 0) *pdwBlockSize = pTable[0].dwSize;
}

bool GetFlashPartInfo(bool bReportFailedCall, DWORD* pdwPartSize, DWORD dwUpdateStart, DWORD dwUpdateSize,
                      BYTE byFlashPartType, const ARG_VALUE* pArgValue, DWORD* pdwRomBase, DWORD* pdwBlockIndex,
                      DWORD* pdwBlockSize, PROTECT_RANGE_TABLE* pProtectTable, DWORD dwProtectCount,
                      FLASH_BLOCK_ENTRY* pBlockTable, DWORD* pdwPartSizeCopy) {
  LogEnterFunction(FN, "");
  if (pdwPartSize == nullptr || pArgValue == nullptr || pdwRomBase == nullptr || pdwBlockIndex == nullptr ||
      pdwBlockSize == nullptr || pBlockTable == nullptr || pdwPartSizeCopy == nullptr) {
    return Leave(" (Null parameter)");
  }
  *pdwPartSize = 0;
  *pdwRomBase = 0;
  *pdwBlockIndex = 0;
  *pdwBlockSize = 0;
  BYTE abyDevice[FLASH_BLOCK_MAP_BUFFER_SIZE] = {};
  BYTE abyMap[FLASH_BLOCK_MAP_BUFFER_SIZE] = {};

  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(FN_ROM_INFO), [&] {
    return ZYRGetBiosRomInfo(abyDevice, abyMap, sizeof(abyMap), byFlashPartType);
  });
  if (!sResult.bEnded) {
    char acLine[96];
    ZYRSprintf(acLine, sizeof(acLine), "PopError13:edi:%p, esi:%p, cl:%X, al:%X\n", static_cast<void*>(abyDevice),
               static_cast<void*>(abyMap), byFlashPartType, sResult.byStatus);
    if (bReportFailedCall) {
      ReportOvrixFailure(FN_ROM_INFO, sResult.byStatus, acLine);
    } else {
      LogPrint(FN, "%s", acLine);
    }
    return Leave(" (Call 13h fail)");
  }

  FBTS_FLASH_DEVICE sDevice;
  std::memcpy(&sDevice, abyDevice, sizeof(sDevice));
  LogPrint(FN, "OVRIX 13h FLASH: %X\n", sDevice.bySizeCode);
  const DWORD dwPartSize = FlashPartSizeFromCode(sDevice.bySizeCode, sDevice.dwExplicitSize);
  // A size of 0 leaves nothing to divide by; one within 4 MB of 4 GB wraps
  // the buffer size below to a few bytes.
  if (dwPartSize == 0 || dwPartSize > 0xFFFFFFFFu - FLASH_IMAGE_BUFFER_SLACK) {
    LogPrint(FN, "OVRIX 13h, Part Size not usable: 0x%X\n", dwPartSize);
    return Leave(" (Flash part size not valid)");
  }
  *pdwPartSize = dwPartSize;
  *pdwRomBase = 0u - dwPartSize;
  *pdwPartSizeCopy = dwPartSize;

  if (dwPartSize > FLASH_LARGE_PART_SIZE && !GrowImageBuffers(dwPartSize)) {
    ShowMessage(MESSAGE_ALLOC_MEM_FAILED, " (0x%X)", dwPartSize + FLASH_IMAGE_BUFFER_SLACK);
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return Leave(" (Allocate image buffers failed)");
  }
  if (pArgValue->bFlashProtectRegion &&
      !ProtectOutsideUpdateRange(pProtectTable, dwProtectCount, *pdwRomBase, dwUpdateStart, dwUpdateSize)) {
    return false;
  }
  if (g_sIniValue.sUpdateBlock.iPatchFv == 1 && g_sIniValue.sUpdateBlock.dwPhysicalAddress < *pdwRomBase) {
    // A caller that only looks the layout up leaves the report to the update that needs it.
    if (bReportFailedCall) {
      ShowMessage(MESSAGE_UPDATE_BIOS_ADDR_ERR, "", g_sIniValue.sUpdateBlock.dwPhysicalAddress, *pdwRomBase);
      SetReturnCode(RETURN_CODE_UPDATE_AREA_ERROR);
    }
    return Leave(" (Update block address failed)");
  }

  LogPrint(FN, "OVRIX 13h MAP: %X %X %X %X %X %X %X %X %X %X %X\n", abyMap[0], abyMap[1], abyMap[2], abyMap[3],
           abyMap[4], abyMap[5], abyMap[6], abyMap[7], abyMap[8], abyMap[9], abyMap[MAP_LOGGED_BYTES - 1]);
  if (!CheckBlockMap(abyMap, dwPartSize)) return false;
  BuildBlockTable(abyMap, *pdwRomBase, pBlockTable, pdwBlockSize);
  LogPrint(FN, "OVRIX 13h, Total Write Times: 0x%X\n", GetBlockCount());
  LogPrint(FN, "OVRIX 13h, Part Size: 0x%X, RomBaseAddr: 0x%X\n", dwPartSize, *pdwRomBase);
  LogLeaveFunction(FN, "");
  return true;
}

}  // namespace

bool SMI_GetFlashPartInfo(DWORD* pdwPartSize, DWORD dwUpdateStart, DWORD dwUpdateSize, BYTE byFlashPartType,
                          const ARG_VALUE* pArgValue, DWORD* pdwRomBase, DWORD* pdwBlockIndex, DWORD* pdwBlockSize,
                          PROTECT_RANGE_TABLE* pProtectTable, DWORD dwProtectCount, FLASH_BLOCK_ENTRY* pBlockTable,
                          DWORD* pdwPartSizeCopy) {
  return GetFlashPartInfo(true, pdwPartSize, dwUpdateStart, dwUpdateSize, byFlashPartType, pArgValue, pdwRomBase,
                          pdwBlockIndex, pdwBlockSize, pProtectTable, dwProtectCount, pBlockTable, pdwPartSizeCopy);
}

// Only the failed call is quiet. A refused -PBI: range, a failed buffer allocation or a bad
// update-block address still shows its message and sets its return code.
bool SMI_GetFlashPartInfoUnreported(DWORD* pdwPartSize, DWORD dwUpdateStart, DWORD dwUpdateSize,
                                    BYTE byFlashPartType, const ARG_VALUE* pArgValue, DWORD* pdwRomBase,
                                    DWORD* pdwBlockIndex, DWORD* pdwBlockSize, PROTECT_RANGE_TABLE* pProtectTable,
                                    DWORD dwProtectCount, FLASH_BLOCK_ENTRY* pBlockTable, DWORD* pdwPartSizeCopy) {
  return GetFlashPartInfo(false, pdwPartSize, dwUpdateStart, dwUpdateSize, byFlashPartType, pArgValue, pdwRomBase,
                          pdwBlockIndex, pdwBlockSize, pProtectTable, dwProtectCount, pBlockTable, pdwPartSizeCopy);
}

// The clamp lets the loops over g_dwBlockCount index g_sBlockTable without a bound of their own.
void SetBlockCount(DWORD dwCount) { g_dwBlockCount = dwCount <= FLASH_TABLE_SIZE ? dwCount : FLASH_TABLE_SIZE; }

DWORD GetBlockCount() { return g_dwBlockCount; }

FLASH_BLOCK_ENTRY* GetBlockTable() { return g_sBlockTable; }

DWORD GetRomBaseAddress() { return g_dwRomBaseAddr; }

DWORD GetPartSize() { return g_dwFlashPartSize; }

void SetAllBlockSkipFlags(BYTE byValue) {
  for (DWORD i = 0; i < g_dwBlockCount; i++) g_sBlockTable[i].bySkip = byValue;
}

// Rows of a mixed map differ in size, so no single rounding finds the rows a
// range touches: each row is tested for overlap on its own.
void MarkBlocksInRange(DWORD dwStart, DWORD dwEnd, BYTE byValue) {
  if (dwStart > dwEnd) return;
  for (DWORD i = 0; i < g_dwBlockCount; i++) {
    FLASH_BLOCK_ENTRY& sRow = g_sBlockTable[i];
    if (sRow.dwSize == 0) continue;
    // The last row ends at 4 GB, so the sum needs 64 bits before 1 is taken off. Touching a single
    // byte is enough to flag a whole row: with 64 KB rows, the range 0xFFF0FFFF to 0xFFF10000
    // marks two of them.
    const QWORD qwRowLast = QWORD{sRow.dwAddress} + sRow.dwSize - 1;
    if (sRow.dwAddress <= dwEnd && qwRowLast >= dwStart) sRow.bySkip = byValue;
  }
}

void RememberChosenRows() {
  for (DWORD i = 0; i < g_dwBlockCount; i++) s_abyRowLeftOut[i] = g_sBlockTable[i].bySkip ? 1 : 0;
}

bool IsRowChosen(DWORD dwRow) { return dwRow < g_dwBlockCount && s_abyRowLeftOut[dwRow] == 0; }

// Order decides here: reserved ranges are set first, then the NV storage, and the two
// factory-update settings clear flags last. A row cleared at the end is written even if a
// protected range had reserved it. Flags set before the call are not reset.
void MarkReservedBlock() {
  LogEnterFunction(__func__, "");
  for (int i = 0; i < PROTECT_RANGE_SLOTS; i++) {
    if (g_sProtectRangeTable.adwStart[i] != 0) {
      MarkBlocksInRange(g_sProtectRangeTable.adwStart[i], g_sProtectRangeTable.adwEnd[i], 1);
    }
  }
  // With -alp the protected ranges stay reserved, but the secure-boot areas are neither reserved
  // nor released.
  if (g_sArgValue.bFlashAlp) {
    LogLeaveFunction(__func__, " (-alp)");
    return;
  }
  // Clears the global itself, so later readers also see secure boot as unsupported.
  if (g_sIniValue.sSkipSecureBootProtectNv.bEnable) g_bSecureBootSupported = 0;
  if (g_bSecureBootSupported) MarkBlocksInRange(g_dwNvStorageStart, g_dwNvStorageEnd, 1);
  if (g_sIniValue.sSecurityFlashFactoryUpdate.bUpdateNvStorage) {
    MarkBlocksInRange(g_dwNvStorageStart, g_dwNvStorageEnd, 0);
  }
  if (g_sIniValue.sSecurityFlashFactoryUpdate.bUpdateFactoryCopy) {
    MarkBlocksInRange(g_dwFactoryCopyStart, g_dwFactoryCopyEnd, 0);
  }
  LogLeaveFunction(__func__, "");
}

// ROM base plus part size is exactly 4 GB, hence the 64-bit sum; in 32 bits it would be 0 and
// every address would fail.
bool IsAddressInRom(DWORD dwAddress) {
  if (g_dwFlashPartSize == 0) return false;
  return dwAddress >= g_dwRomBaseAddr && QWORD{dwAddress} < QWORD{g_dwRomBaseAddr} + g_dwFlashPartSize;
}

// With ROM base 0xFF000000, address 0xFFFF0000 becomes offset 0xFF0000. On failure the output
// keeps its old value.
bool RomAddressToOffset(DWORD dwAddress, DWORD* pdwOffset) {
  if (!IsAddressInRom(dwAddress) || pdwOffset == nullptr) return false;
  *pdwOffset = dwAddress - g_dwRomBaseAddr;
  return true;
}

bool FindRegionMapEntry(BYTE byType, ROM_REGION_ENTRY* pEntry, const BYTE* pbyList, DWORD dwListSize) {
  if (pEntry == nullptr || pbyList == nullptr) return false;
  // The whole entry must fit, not just its first byte: with 10-byte entries, a 256-byte list is
  // searched up to entry 24, because entry 25 would end at 260.
  for (DWORD i = 0; i < REGION_MAP_MAX_ENTRIES && (i + 1) * ROM_REGION_ENTRY_SIZE <= dwListSize; i++) {
    ROM_REGION_ENTRY sEntry;
    std::memcpy(&sEntry, pbyList + i * ROM_REGION_ENTRY_SIZE, sizeof(sEntry));
    // Tested before the match, so a search for the end type itself finds nothing.
    if (sEntry.byType == ROM_REGION_END) return false;
    if (sEntry.byType == byType) {
      *pEntry = sEntry;
      return true;
    }
  }
  return false;
}

bool GetPlatformRegionEntry(BYTE byType, ROM_REGION_ENTRY* pEntry) {
  return FindRegionMapEntry(byType, pEntry, g_sPlatformExtRomMap.abyRawList, sizeof(g_sPlatformExtRomMap.abyRawList));
}

void ShowBlockProgress(const char* pcTitle, DWORD dwAddress, int iPercent) {
  ShowProgressBar(pcTitle, dwAddress, iPercent);
  // Only the flush and the pause are skipped. Otherwise each call costs at least 10 ms, about 2.5
  // seconds over 256 blocks.
  if (g_sArgValue.bSwOption) return;
  FlushStdStreams();
  ZYRDelayMs(BLOCK_PROGRESS_DELAY_MS);
}

void NotifyFlashStart(const char*) {}

void SetFlashStarted(BYTE bStarted) { g_bFlashStarted = bStarted; }

BYTE HasFlashStarted() { return g_bFlashStarted; }

void SetFlashCompleteAction(BYTE byAction) { g_byFlashCompleteAction = byAction; }

BYTE GetFlashCompleteAction() { return g_byFlashCompleteAction; }

bool IsUpdateBlockMode() { return g_sIniValue.sUpdateBlock.iPatchFv == 1; }

void ResetFlashLayout() {
  std::memset(g_sBlockTable, 0, sizeof(g_sBlockTable));
  ChooseEveryRow();
  g_dwBlockCount = 0;
  g_dwBlockSize = 0;
  g_dwFlashPartSize = 0;
  g_dwRomBaseAddr = 0;
  g_bFlashStarted = 0;
  g_byFlashCompleteAction = 0;
  g_bSecureBootSupported = 0;
  g_dwNvStorageStart = g_dwNvStorageEnd = 0;
  g_dwFactoryCopyStart = g_dwFactoryCopyEnd = 0;
  std::memset(&g_sProtectRangeTable, 0, sizeof(g_sProtectRangeTable));
  g_dwProtectRangeCount = 0;
}
