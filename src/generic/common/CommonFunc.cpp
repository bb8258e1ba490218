// The module's routines that reach the firmware: the region table, the
// completion call, the interface query, and the whole-part reader and writer.
#include "generic/common/CommonFunc.h"

#include <cstring>
#include <vector>

#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr DWORD HOOK_FLASH_COMPLETE = 0;
constexpr DWORD HOOK_INITIALISED = 1;
constexpr DWORD HOOK_FLASH_ACCESS = 2;
constexpr DWORD HOOK_BEFORE_WRITE = 3;
// The module's own short map: 20 entries of {size in 256-byte units, count}.
constexpr DWORD SHORT_MAP_SIZE = 80;
// 80 bytes at 4 bytes per entry give the 20 entries.
constexpr DWORD SHORT_MAP_ENTRIES = SHORT_MAP_SIZE / sizeof(FD_BLOCK_MAP_ENTRY);
// With the delay below, a map that never arrives costs up to 5 x 100 ms.
constexpr int WHOLE_ROM_MAP_TRIES = 5;
constexpr DWORD WHOLE_ROM_MAP_RETRY_DELAY_MS = 100;
constexpr BYTE WHOLE_ROM_MAP_END = 0xFF;

struct ROM_BLOCK {
  DWORD dwOffset;  // from the start of the part
  DWORD dwSize;
};

// The blocks of the short map, in order, none past the part.
std::vector<ROM_BLOCK> BlocksOfShortMap(const BYTE* pbyMap, DWORD dwPartSize) {
  std::vector<ROM_BLOCK> asBlocks;
  // Kept in 64 bits so that adding up the blocks cannot wrap before it is compared with the part
  // size.
  QWORD qwOffset = 0;
  for (DWORD i = 0; i < SHORT_MAP_ENTRIES; i++) {
    FD_BLOCK_MAP_ENTRY sEntry;
    std::memcpy(&sEntry, pbyMap + i * sizeof(sEntry), sizeof(sEntry));
    // A size of 0 or FFFFh ends the map. It also means that no block in the list has size 0, which
    // the divisions by a block size further on rely on.
    if (sEntry.wBlockSize == 0 || sEntry.wBlockSize == 0xFFFF) break;
    TRACE_NAMED("BlockSize=0x%x\n", DWORD{sEntry.wBlockSize} * FLASH_BLOCK_MAP_UNIT);
    // Each entry is unrolled into single blocks: size 16 with count 4 gives blocks of 1000h bytes
    // at 0, 1000h, 2000h and 3000h. The offset test stops a large count once the part is covered.
    for (DWORD n = 0; n < sEntry.wBlockCount && qwOffset < dwPartSize; n++) {
      const DWORD dwSize = DWORD{sEntry.wBlockSize} * FLASH_BLOCK_MAP_UNIT;
      asBlocks.push_back({static_cast<DWORD>(qwOffset), dwSize});
      qwOffset += dwSize;
    }
  }
  return asBlocks;
}

// Function 13h with the short map; 0 and the part size, 177 or 181.
int QueryPart(BYTE* pbyMap, DWORD* pdwPartSize) {
  BYTE abyDevice[FLASH_DEVICE_RECORD_SIZE] = {};
  if (ZYRGetBiosRomInfo(abyDevice, pbyMap, SHORT_MAP_SIZE, 0) != 0) return STATUS_GENERAL_FAILURE;
  FBTS_FLASH_DEVICE sDevice;
  // Copied out of the byte buffer rather than cast, so alignment does not matter.
  std::memcpy(&sDevice, abyDevice, sizeof(sDevice));
  *pdwPartSize = FlashPartSizeFromCode(sDevice.bySizeCode, sDevice.dwExplicitSize);
  if (*pdwPartSize == 0) {
    TRACE_NAMED("Get ROM size not allow!\n");
    return COMMON_STATUS_OUT_OF_RANGE;
  }
  return STATUS_SUCCESS;
}

// The first block to work from: the one where the BIOS region starts, or the
// part's first block.
size_t BaseBlock(const std::vector<ROM_BLOCK>& asBlocks, bool* pbRegion, DWORD* pdwRegionSize,
                 const char* pcNotFound, const char* pcWhole) {
  DWORD dwOffset = 0, dwSize = 0;
  *pbRegion = false;
  TRACE_NAMED("Get BIOS ROM Region\n");
  if (GetBiosRomRegion(ROM_REGION_TYPE_BIOS, &dwOffset, &dwSize) == 0) {
    TRACE_NAMED("Get BIOS ROM Region offset=0x%x, size=0x%x\n", dwOffset, dwSize);
    for (size_t i = 0; i < asBlocks.size(); i++) {
      // Only a region that starts exactly on a block boundary counts. One that starts inside a
      // block is treated like a missing region: the work begins at block 0 and the region size is
      // left unset.
      if (asBlocks[i].dwOffset != dwOffset) continue;
      *pbRegion = true;
      *pdwRegionSize = dwSize;
      return i;
    }
  }
  TRACE_NAMED("%s", pcNotFound);
  TRACE_NAMED("%s", pcWhole);
  // Index 0 is returned even for an empty list, so callers must check the list before using it.
  return 0;
}

// Must succeed before any block is read or written. On failure no hook has been notified, and the
// callers return without CloseInterface.
int OpenInterface() {
  BYTE abyRecord[OVRIX_QUERY_RECORD_SIZE] = {};
  BYTE bySupport = 0;
  WORD wVersion = 0;
  const int iStatus = IsSupportOvrix(abyRecord, &bySupport, &wVersion);
  if (iStatus != 0) return iStatus;
  ZYRNotifyHookPoint(HOOK_INITIALISED);
  return 0;
}

// The counterpart of a successful OpenInterface, called whether the work in between succeeded or
// not.
void CloseInterface() {
  ZYRNotifyHookPoint(HOOK_FLASH_COMPLETE);
  NotifyFlashComplete(0, 0, 0);
}

int ReadBlocks(const std::vector<ROM_BLOCK>& asBlocks, size_t nFirst, DWORD dwPartSize, BYTE* pbyBuffer,
               DWORD dwTotal) {
  // The part is mapped so that it ends at 4 GB, and the unsigned subtraction gives its first
  // address: a part of 1000000h bytes starts at FF000000h, so its block at 10000h is read from
  // FF010000h.
  const DWORD dwBase = 0u - dwPartSize;
  TRACE_NAMED("Dump ROM to buffer\n");
  ZYRNotifyHookPoint(HOOK_FLASH_ACCESS);
  DWORD dwDone = 0;
  for (size_t i = nFirst; i < asBlocks.size() && dwDone < dwTotal; i++) {
    // The last block is cut to what the buffer still has room for.
    const DWORD dwSize = asBlocks[i].dwSize < dwTotal - dwDone ? asBlocks[i].dwSize : dwTotal - dwDone;
    const int iStatus = ZYRDumpBiosRomFromAddr(pbyBuffer + dwDone, dwSize, dwBase + asBlocks[i].dwOffset);
    if (iStatus != 0) {
      TRACE_NAMED("Read failed, status=0x%x\n", iStatus);
      return iStatus;
    }
    dwDone += dwSize;
  }
  return 0;
}

// The whole blocks from nFirst that cover the region, or the part.
DWORD BytesToRead(const std::vector<ROM_BLOCK>& asBlocks, size_t nFirst, bool bRegion, DWORD dwRegionSize,
                  DWORD dwPartSize) {
  // Without a region the total is the part size. With one it is rounded up to whole blocks: a
  // region of 11000h bytes in blocks of 10000h gives 20000h. The tail size, 1000h here, is only
  // traced.
  if (!bRegion) return dwPartSize;
  QWORD qwTotal = 0;
  for (size_t i = nFirst; i < asBlocks.size() && qwTotal < dwRegionSize; i++) qwTotal += asBlocks[i].dwSize;
  TRACE_NAMED("BiosRegionTailSize=0x%x\n", dwRegionSize % asBlocks[nFirst].dwSize);
  return static_cast<DWORD>(qwTotal);
}

// Expects the interface to be open. The buffer passes to the caller only on success; after a
// failed read it is freed and both outputs are cleared.
int ReadWithInterfaceOpen(BYTE** ppbyBuffer, DWORD* pdwSize) {
  BYTE abyMap[SHORT_MAP_SIZE] = {};
  DWORD dwPartSize = 0;
  int iStatus = QueryPart(abyMap, &dwPartSize);
  if (iStatus != 0) return iStatus;
  const std::vector<ROM_BLOCK> asBlocks = BlocksOfShortMap(abyMap, dwPartSize);
  // BaseBlock and BytesToRead index the list, so an empty map has to stop here.
  if (asBlocks.empty()) return STATUS_GENERAL_FAILURE;
  bool bRegion = false;
  DWORD dwRegionSize = 0;
  const size_t nFirst = BaseBlock(asBlocks, &bRegion, &dwRegionSize, "Bios Region is not found!\n",
                                  "Read all Region of ROM.\n");
  const DWORD dwTotal = BytesToRead(asBlocks, nFirst, bRegion, dwRegionSize, dwPartSize);
  TRACE_NAMED("RomSize=0x%x\n", dwTotal);
  BYTE* pbyBuffer = static_cast<BYTE*>(ZYRMalloc(dwTotal));
  if (pbyBuffer == nullptr) return STATUS_OUT_OF_RESOURCES;
  std::memset(pbyBuffer, 0, dwTotal);
  *ppbyBuffer = pbyBuffer;
  *pdwSize = dwTotal;
  iStatus = ReadBlocks(asBlocks, nFirst, dwPartSize, pbyBuffer, dwTotal);
  if (iStatus != 0) {
    ZYRFree(pbyBuffer);
    *ppbyBuffer = nullptr;
    *pdwSize = 0;
  }
  return iStatus;
}

// The n blocks of size S from B that hold the target range, refused unless
// they all lie within the part.
int WriteWithInterfaceOpen(const BYTE* pbyData, DWORD dwWriteOffset, DWORD dwSize) {
  BYTE abyMap[SHORT_MAP_SIZE] = {};
  DWORD dwPartSize = 0;
  int iStatus = QueryPart(abyMap, &dwPartSize);
  if (iStatus != 0) return iStatus;
  const std::vector<ROM_BLOCK> asBlocks = BlocksOfShortMap(abyMap, dwPartSize);
  bool bRegion = false;
  DWORD dwRegionSize = 0;
  const size_t nFirst = BaseBlock(asBlocks, &bRegion, &dwRegionSize, "Bios Region doesn't be found!\n",
                                  "Handle all Region of ROM.\n");
  // The write offset counts from the start of the BIOS region when one was found, otherwise from
  // the start of the part. The sum is 64-bit, so a large offset fails the search below instead of
  // wrapping to a low address.
  const QWORD qwTarget = QWORD{nFirst < asBlocks.size() ? asBlocks[nFirst].dwOffset : 0} + dwWriteOffset;
  // The list's size stands for "no holder". An empty block list ends up there too and is refused.
  size_t nHolder = asBlocks.size();
  for (size_t i = nFirst; i < asBlocks.size(); i++) {
    if (qwTarget >= asBlocks[i].dwOffset && qwTarget < QWORD{asBlocks[i].dwOffset} + asBlocks[i].dwSize) nHolder = i;
  }
  if (nHolder == asBlocks.size() || pbyData == nullptr || dwSize == 0) {
    TRACE_NAMED("Search WriteAddress failed!!!\n");
    return STATUS_GENERAL_FAILURE;
  }
  const DWORD dwB = asBlocks[nHolder].dwOffset, dwS = asBlocks[nHolder].dwSize;
  const QWORD qwNeeded = qwTarget - dwB + dwSize;
  // One block is enough when the data ends inside the holder; otherwise the count is rounded up.
  // With B = 10000h, S = 1000h, a target of 10800h and 1000h bytes, 800h bytes remain in the
  // holder, 1800h are needed from B, and the count is 2.
  const QWORD qwCount = QWORD{dwB} + dwS - qwTarget >= dwSize ? 1 : (qwNeeded + dwS - 1) / dwS;
  // Checked in 64 bits before anything is allocated. Passing it also proves that the byte count
  // fits the 32-bit value below.
  if (QWORD{dwB} + qwCount * dwS > dwPartSize) {
    TRACE_NAMED("Search WriteAddress failed!!!\n");
    return STATUS_GENERAL_FAILURE;
  }
  const DWORD dwBytes = static_cast<DWORD>(qwCount * dwS);
  const DWORD dwBase = 0u - dwPartSize;
  std::vector<BYTE> abyBlocks(dwBytes, 0);
  ZYRNotifyHookPoint(HOOK_FLASH_ACCESS);
  // Every affected block is read before the first write, so a failed read leaves the flash as it
  // was.
  for (DWORD n = 0; n < qwCount; n++) {
    if (ZYRDumpBiosRomFromAddr(abyBlocks.data() + n * dwS, dwS, dwBase + dwB + n * dwS) != 0) {
      TRACE_NAMED("ZYRDumpBiosRomFromAddr failed! Address:0x%x\n", dwBase + dwB + n * dwS);
      return STATUS_GENERAL_FAILURE;
    }
  }
  // Only the target range is replaced; the rest of the first and last block keeps the bytes just
  // read and is written back with them.
  std::memcpy(abyBlocks.data() + (qwTarget - dwB), pbyData, dwSize);
  ZYRNotifyHookPoint(HOOK_BEFORE_WRITE);
  // Blocks go out in rising order and the first failure ends the loop, so the blocks before it
  // have already been written by then.
  for (DWORD n = 0; n < qwCount; n++) {
    if (ZYRWriteBiosRomToAddr(dwBase + dwB + n * dwS, dwS, abyBlocks.data() + n * dwS) != 0) {
      TRACE_NAMED("ZYRWriteBiosRomToAddr failed! Address:0x%x\n", dwBase + dwB + n * dwS);
      return STATUS_GENERAL_FAILURE;
    }
  }
  return 0;
}

}  // namespace

// Walks the firmware's table up to its end mark or the first entry of the type. The table is a
// heap block from the query, so after a successful query both outcomes leave through the ZYRFree
// at the bottom.
int GetBiosRomRegion(BYTE byType, DWORD* pdwOffset, DWORD* pdwSize) {
  TRACE_LINE("\n");
  BYTE* pbyTable = nullptr;
  DWORD dwTableSize = 0;
  if (ZYRGetBiosRegionTable(&pbyTable, &dwTableSize) != 0 || pbyTable == nullptr) {
    TRACE_NAMED("Get region failed\n");
    return -1;
  }
  TRACE_NAMED("RomRegionTableStart:0x%x.\n", static_cast<DWORD>(reinterpret_cast<uintptr_t>(pbyTable)));
  int iResult = -1;
  // The walk is limited by the smaller of the reported size and the fixed table size, and the loop
  // condition takes only entries that fit whole.
  const DWORD dwWhole = dwTableSize < REGION_TABLE_SIZE ? dwTableSize : REGION_TABLE_SIZE;
  for (DWORD dwOffset = 0; dwOffset + ROM_REGION_ENTRY_SIZE <= dwWhole; dwOffset += ROM_REGION_ENTRY_SIZE) {
    ROM_REGION_ENTRY sEntry;
    std::memcpy(&sEntry, pbyTable + dwOffset, sizeof(sEntry));
    // The end mark is tested before the type, so asking for ROM_REGION_END itself finds nothing.
    if (sEntry.byType == ROM_REGION_END) break;
    TRACE_NAMED("RomRegionTable:0x%x.\n", dwOffset);
    if (sEntry.byType == byType) {
      if (pdwOffset != nullptr) *pdwOffset = sEntry.dwOffset;
      if (pdwSize != nullptr) *pdwSize = sEntry.dwSize;
      TRACE_NAMED("RegionOffset=0x%x, RegionSize=0x%x\n", sEntry.dwOffset, sEntry.dwSize);
      iResult = 0;
      break;
    }
    if (dwOffset + 2 * ROM_REGION_ENTRY_SIZE > dwWhole) TRACE_NAMED("Over RomRegionTable region.\n");
  }
  ZYRFree(pbyTable);
  return iResult;
}

// The record holds the 8-byte signature at 0, its own length at 8 and the status at 12; the other
// bytes stay 0. The length is stored in one byte, so the record size must stay below 256.
int NotifyFlashComplete(BYTE byClearCmos, BYTE byAction, BYTE byCompleteStatus) {
  BYTE abyRecord[FLASH_COMPLETE_RECORD_SIZE] = {};
  std::memcpy(abyRecord, "$FINISHI", 8);
  abyRecord[8] = static_cast<BYTE>(FLASH_COMPLETE_RECORD_SIZE);
  abyRecord[12] = byCompleteStatus;
  return ZYRFlashComplete(byClearCmos, byAction, abyRecord);
}

// Fills the caller's record, which must hold OVRIX_QUERY_RECORD_SIZE bytes, and passes it to the
// firmware. The support and version outputs are optional and are written only on success.
int IsSupportOvrix(BYTE* pbyRecord, BYTE* pbySupport, WORD* pwVersion) {
  if (pbyRecord == nullptr) return STATUS_NULL_PARAMETER;
  std::memset(pbyRecord, 0, OVRIX_QUERY_RECORD_SIZE);
  std::memcpy(pbyRecord, "$VER", 4);
  // Byte 4 keeps the zero from the clearing above. The fields then follow without gaps: FFh at 5
  // to 8, the name at 9 to 14, the digits at 15 to 17 and FFh at 18.
  std::memset(pbyRecord + 5, 0xFF, 4);
  std::memcpy(pbyRecord + 9, "$OVRIX", 6);
  std::memcpy(pbyRecord + 15, "204", 3);
  pbyRecord[18] = 0xFF;
  BYTE byMajor = 0, byMinor = 0, bySupport = 0;
  const int iStatus = ZYRIsSupportOvrix(pbyRecord, OVRIX_QUERY_RECORD_SIZE, &bySupport, &byMajor, &byMinor);
  if (iStatus != 0) return iStatus;
  if (pbySupport != nullptr) *pbySupport = bySupport;
  // Major 2 and minor 4 give 0204h.
  if (pwVersion != nullptr) *pwVersion = static_cast<WORD>(byMajor << 8 | byMinor);
  return 0;
}

int GetRomSizeFromBios(DWORD* pdwRomSize) {
  if (pdwRomSize == nullptr) return STATUS_NULL_PARAMETER;
  BYTE abyMap[SHORT_MAP_SIZE] = {};
  // The block map is needed only for the call and is dropped. A size code that yields no size
  // leaves 0 in the output along with the error.
  return QueryPart(abyMap, pdwRomSize);
}

// Any failure to get the size is reported as a general failure, while a mapping failure keeps its
// own status. The outputs are written only on success.
int MapWholeRom(BYTE** ppbyCopy, DWORD* pdwRomSize) {
  if (ppbyCopy == nullptr || pdwRomSize == nullptr) return STATUS_NULL_PARAMETER;
  DWORD dwSize = 0;
  if (GetRomSizeFromBios(&dwSize) != 0 || dwSize == 0) return STATUS_GENERAL_FAILURE;
  void* pCopy = nullptr;
  // The window starts one part size below 4 GB, the same base that ReadBlocks uses.
  const int iStatus = ZYRMapPhyMem(0u - dwSize, &pCopy, dwSize);
  if (iStatus != 0) return iStatus;
  *ppbyCopy = static_cast<BYTE*>(pCopy);
  *pdwRomSize = dwSize;
  return 0;
}

// Once the arguments are accepted, every failure leaves a null buffer and size 0, because the
// outputs are cleared before the interface is opened.
int ReadBiosRom(BYTE** ppbyBuffer, DWORD* pdwSize) {
  TRACE_LINE("Enter\n");
  if (ppbyBuffer == nullptr || pdwSize == nullptr) return STATUS_NULL_PARAMETER;
  *ppbyBuffer = nullptr;
  *pdwSize = 0;
  int iStatus = OpenInterface();
  if (iStatus != 0) return iStatus;
  iStatus = ReadWithInterfaceOpen(ppbyBuffer, pdwSize);
  TRACE_LINE("Leave\n");
  CloseInterface();
  return iStatus;
}

int WriteBiosRom(const BYTE* pbyData, DWORD dwWriteOffset, DWORD dwSize) {
  TRACE_LINE("BufferSize=0x%x, WriteOffset=0x%x\n", dwSize, dwWriteOffset);
  int iStatus = OpenInterface();
  if (iStatus != 0) return iStatus;
  iStatus = WriteWithInterfaceOpen(pbyData, dwWriteOffset, dwSize);
  // The completion call is made even when the write failed, and its own result does not replace
  // the write's status.
  CloseInterface();
  return iStatus;
}

// Reads the raw map into a fixed buffer, counts the entries and hands over a copy of just those.
// The list is overwritten without freeing what it held, so a list in use must go through
// FreeWholeRomMapRecords first. On failure it is left untouched.
int GetWholeRomMapRecords(WHOLE_ROM_MAP_LIST* pMap) {
  if (pMap == nullptr) return STATUS_NULL_PARAMETER;
  std::vector<BYTE> aby(WHOLE_ROM_MAP_BUFFER_SIZE, 0);
  int iStatus = STATUS_GENERAL_FAILURE;
  for (int i = 0; i < WHOLE_ROM_MAP_TRIES; i++) {
    iStatus = ZYRGetWholeRomMap(aby.data(), WHOLE_ROM_MAP_BUFFER_SIZE);
    if (iStatus == 0) break;
    ZYRDelayMs(WHOLE_ROM_MAP_RETRY_DELAY_MS);
  }
  if (iStatus != 0) return iStatus;
  DWORD dwCount = 0;
  // An entry whose first byte is FFh ends the map. Without one, the size test stops at 295
  // entries, since 295 x 13 = 3835 fits in 3840 and 296 x 13 = 3848 does not.
  while ((dwCount + 1) * WHOLE_ROM_MAP_RAW_SIZE <= WHOLE_ROM_MAP_BUFFER_SIZE &&
         aby[dwCount * WHOLE_ROM_MAP_RAW_SIZE] != WHOLE_ROM_MAP_END) {
    dwCount++;
  }
  BYTE* pbyEntries = nullptr;
  // An empty map is a success with a null pointer and count 0.
  if (dwCount > 0) {
    pbyEntries = static_cast<BYTE*>(ZYRMalloc(dwCount * WHOLE_ROM_MAP_RAW_SIZE));
    if (pbyEntries == nullptr) return STATUS_OUT_OF_RESOURCES;
    std::memcpy(pbyEntries, aby.data(), dwCount * WHOLE_ROM_MAP_RAW_SIZE);
  }
  pMap->dwCount = dwCount;
  pMap->pbyEntries = pbyEntries;
  return 0;
}

// Clearing both fields makes a second call harmless and leaves the list ready to be filled again.
// The list structure itself stays with the caller.
int FreeWholeRomMapRecords(WHOLE_ROM_MAP_LIST* pMap) {
  if (pMap == nullptr) return STATUS_NULL_PARAMETER;
  if (pMap->pbyEntries != nullptr) ZYRFree(pMap->pbyEntries);
  pMap->pbyEntries = nullptr;
  pMap->dwCount = 0;
  return 0;
}
