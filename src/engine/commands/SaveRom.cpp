#include "engine/commands/SaveRom.h"

#include <cstring>
#include <vector>

#include "engine/firmware/BoardOem.h"
#include "engine/commands/CommandFile.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "base/ArgValue.h"
#include "base/Console.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "base/RunBuffers.h"
#include "generic/common/CommonFunc.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

constexpr DWORD HOOK_POINT_INITIALISED = 1;
// The block map this read asks for: 20 entries of {size in 256-byte units, count}.
constexpr DWORD SHORT_MAP_SIZE = 80;
constexpr DWORD SHORT_MAP_ENTRIES = SHORT_MAP_SIZE / sizeof(FD_BLOCK_MAP_ENTRY);
constexpr const char* READING_TITLE = "Reading Block";

struct PART_BLOCK {
  DWORD dwOffset;  // from the start of the part
  DWORD dwSize;
};

// The blocks the map lists, in order, none past the part. The map ends at
// FFFFh, at the end of its buffer, or at a block size of 0, which no read
// could ever cover.
std::vector<PART_BLOCK> BlocksOfMap(const BYTE* pbyMap, DWORD dwPartSize) {
  std::vector<PART_BLOCK> asBlocks;
  // Held in 64 bits so that adding a block near 4 GB cannot wrap to a small offset and keep the
  // loop going.
  QWORD qwOffset = 0;
  for (DWORD i = 0; i < SHORT_MAP_ENTRIES && qwOffset < dwPartSize; i++) {
    FD_BLOCK_MAP_ENTRY sEntry;
    // Copied out because the map is a plain byte buffer, with no promise of the entry's alignment.
    std::memcpy(&sEntry, pbyMap + i * sizeof(sEntry), sizeof(sEntry));
    if (sEntry.wBlockSize == 0xFFFF || sEntry.wBlockSize == 0) break;
    // A size of 16 units is 16 * 256 = 4096 bytes.
    const DWORD dwSize = DWORD{sEntry.wBlockSize} * FLASH_BLOCK_MAP_UNIT;
    // A count larger than the part has room for is cut short here; a count of 0 adds no block.
    for (DWORD n = 0; n < sEntry.wBlockCount && qwOffset < dwPartSize; n++) {
      asBlocks.push_back({static_cast<DWORD>(qwOffset), dwSize});
      qwOffset += dwSize;
    }
  }
  return asBlocks;
}

// The BIOS region's first block, or -1 when no block starts where it does.
long FirstRegionBlock(const std::vector<PART_BLOCK>& asBlocks, DWORD dwRegionOffset) {
  // The match must be exact: a region that starts inside a block counts as not found, since reads
  // begin at block starts.
  for (size_t i = 0; i < asBlocks.size(); i++) {
    if (asBlocks[i].dwOffset == dwRegionOffset) return static_cast<long>(i);
  }
  return -1;
}

// The whole blocks from the first that cover the region: the reads are whole
// blocks, so the buffer must hold the last one whole too. 0 when the map ends
// before the region does.
QWORD CoveringBytes(const std::vector<PART_BLOCK>& asBlocks, size_t nFirst, DWORD dwRegionSize) {
  QWORD qwBytes = 0;
  // With 4096-byte blocks, a region of 10000 bytes takes three of them, 12288 bytes, and the last
  // 2288 are tail.
  for (size_t i = nFirst; i < asBlocks.size() && qwBytes < dwRegionSize; i++) qwBytes += asBlocks[i].dwSize;
  return qwBytes >= dwRegionSize ? qwBytes : 0;
}

// Measures the end of the block against the whole part, not the region. With base 0xFF000000 and a
// 16 MB part, the 4096-byte block at 0xFF7FF000 gives 0x800000 * 100 / 0x1000000 = 50. The product
// needs 64 bits, as a hundred times a part size can pass 32.
int PercentRead(DWORD dwAddress, DWORD dwBlockSize, DWORD dwBase, DWORD dwPartSize) {
  if (dwPartSize == 0) return 0;
  return static_cast<int>((QWORD{dwAddress} + dwBlockSize - dwBase) * 100 / dwPartSize);
}

bool ReadRegionBlocks(const std::vector<PART_BLOCK>& asBlocks, size_t nFirst, DWORD dwRegionSize, DWORD dwBase,
                      BYTE* pbyBuffer) {
  // The dispatcher asked for the layout first; the percentages follow it.
  const DWORD dwPercentBase = g_dwFlashPartSize != 0 ? g_dwRomBaseAddr : dwBase;
  const DWORD dwPercentSize = g_dwFlashPartSize != 0 ? g_dwFlashPartSize : 0u - dwBase;
  DWORD dwDone = 0;
  bool bAnyLocked = false;
  for (size_t i = nFirst; i < asBlocks.size() && dwDone < dwRegionSize; i++) {
    const DWORD dwAddress = dwBase + asBlocks[i].dwOffset;
    ShowBlockProgress(READING_TITLE, dwAddress, PercentRead(dwAddress, asBlocks[i].dwSize, dwPercentBase,
                                                            dwPercentSize));
    BYTE byLocked = 0;
    if (!SMI_ReadRom(dwAddress, asBlocks[i].dwSize, pbyBuffer + dwDone, &byLocked)) {
      ShowMessage(MESSAGE_READ_ROM_FAILED, "");
      SetReturnCode(RETURN_CODE_READ_ROM_FAILED);
      return false;
    }
    // A locked block stays zeros in the copy: the user must know that part of
    // the file is not the flash.
    if (byLocked) bAnyLocked = true;
    dwDone += asBlocks[i].dwSize;
  }
  if (bAnyLocked) ShowMessage(MESSAGE_ME_IS_LOCKED, "");
  return true;
}

// Steps 2 to 6 of the read, between the hook points.
int ReadRegionBetweenHooks(BYTE** ppbyBuffer, DWORD* pdwSize) {
  // Cleared so that entries the firmware leaves unfilled have a block size of 0, which ends the
  // walk in BlocksOfMap.
  BYTE abyMap[SHORT_MAP_SIZE] = {};
  BYTE abyDevice[FLASH_DEVICE_RECORD_SIZE] = {};
  if (ZYRGetBiosRomInfo(abyDevice, abyMap, sizeof(abyMap), g_sArgValue.byFlashPartType) != 0) {
    return BIOS_REGION_PART_INFO_FAILED;
  }
  FBTS_FLASH_DEVICE sDevice;
  std::memcpy(&sDevice, abyDevice, sizeof(sDevice));
  const DWORD dwPartSize = FlashPartSizeFromCode(sDevice.bySizeCode, sDevice.dwExplicitSize);
  if (dwPartSize == 0) return BIOS_REGION_OUT_OF_RANGE;
  // The part is mapped so that it ends at 4 GB; unsigned wrap gives its start, 0xFF000000 for 16
  // MB.
  const DWORD dwBase = 0u - dwPartSize;
  TRACE_NAMED("base=0x%x, g_dwRomBaseAddr=0x%x, size=0x%x, g_dwFlashPartSize=0x%x\n", dwBase, g_dwRomBaseAddr,
              dwPartSize, g_dwFlashPartSize);

  DWORD dwRegionOffset = 0, dwRegionSize = 0;
  const std::vector<PART_BLOCK> asBlocks = BlocksOfMap(abyMap, dwPartSize);
  const bool bRegion = GetBiosRomRegion(ROM_REGION_TYPE_BIOS, &dwRegionOffset, &dwRegionSize) == 0;
  // A failed lookup, an empty region and a start that matches no block all end as -1 and share one
  // report.
  const long iFirst = bRegion && dwRegionSize != 0 ? FirstRegionBlock(asBlocks, dwRegionOffset) : -1;
  if (iFirst < 0) {
    if (!IsSilentMode()) ZYRPrintf("Error! BIOS region not found!\n");
    return BIOS_REGION_NOT_FOUND;
  }
  const QWORD qwBuffer = CoveringBytes(asBlocks, static_cast<size_t>(iFirst), dwRegionSize);
  // The upper limit keeps the casts to DWORD below from losing bits.
  if (qwBuffer == 0 || qwBuffer > 0xFFFFFFFFu) {
    LogPrint("ReadBiosRegionBuffer", "BIOS region 0x%X+0x%X passes the end of the block map\n", dwRegionOffset,
             dwRegionSize);
    return BIOS_REGION_OUT_OF_RANGE;
  }
  TRACE_NAMED("BiosRegionTailSize=0x%x\n", static_cast<DWORD>(qwBuffer - dwRegionSize));
  // The caller's pointer is set before the reads, so that ReadBiosRegionBuffer can free the buffer
  // if one fails. The size handed back is the region's, without the tail.
  BYTE* pbyBuffer = static_cast<BYTE*>(ZYRMalloc(static_cast<DWORD>(qwBuffer)));
  if (pbyBuffer == nullptr) return BIOS_REGION_NO_MEMORY;
  std::memset(pbyBuffer, 0, static_cast<size_t>(qwBuffer));
  *ppbyBuffer = pbyBuffer;
  *pdwSize = dwRegionSize;

  // Sent only once the checks and the allocation have succeeded, right before the first read.
  SMI_NotifyHookPoint2();
  return ReadRegionBlocks(asBlocks, static_cast<size_t>(iFirst), dwRegionSize, dwBase, pbyBuffer)
             ? 0
             : BIOS_REGION_READ_FAILED;
}

}  // namespace

bool SaveToFile(const char* pcPath) {
  LogEnterFunction(__func__, "");
  // A part size of 0 means there is no layout to go by, and is refused with the same message as a
  // missing or short buffer.
  if (g_pbyTempImgBuf == nullptr || g_dwImageBufferSize < g_dwFlashPartSize || g_dwFlashPartSize == 0) {
    ShowMessage(MESSAGE_ALLOC_MEM_FAILED, " (0x%X)", g_dwFlashPartSize);
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    LogLeaveFunction(__func__, " (no image buffer)");
    return false;
  }
  // A local copy goes to ReadCurrentROM by address, so the global size used for the file stays as
  // it was.
  DWORD dwSize = g_dwFlashPartSize;
  if (!ReadCurrentROM(&dwSize, g_pbyTempImgBuf)) {
    LogLeaveFunction(__func__, " (ReadCurrentROM failed)");
    return false;
  }
  TRACE_NAMED("g_dwFlashPartSize=0x%x\n", g_dwFlashPartSize);
  if (!WriteCommandFile(pcPath, g_pbyTempImgBuf, g_dwFlashPartSize, COMMAND_FILE_SHARED)) {
    LogLeaveFunction(__func__, " (write failed)");
    return false;
  }
  if (!IsSilentMode()) ZYRPrintf("                        Save ROM file %s Complete!\n", pcPath);
  LogLeaveFunction(__func__, "");
  return true;
}

int ReadBiosRegionBuffer(BYTE** ppbyBuffer, DWORD* pdwSize) {
  TRACE_LINE("\n");
  *ppbyBuffer = nullptr;
  *pdwSize = 0;
  ZYRNotifyHookPoint(HOOK_POINT_INITIALISED);
  const int iStatus = ReadRegionBetweenHooks(ppbyBuffer, pdwSize);
  // Comes before the status is looked at, so failures pass through it too; an early return above
  // would skip it.
  SMI_NotifyHookPoint0();
  // The pointer is still null unless the reads were reached, so this frees the buffer only after a
  // failed read.
  if (iStatus != 0 && *ppbyBuffer != nullptr) {
    ZYRFree(*ppbyBuffer);
    *ppbyBuffer = nullptr;
    *pdwSize = 0;
  }
  NotifyFlashComplete(0, 0, 0);
  return iStatus;
}

// A failed read is only logged here with its status; the dispatcher shows the message and sets the
// code for any false result.
bool SaveBiosRegionToFile(const char* pcPath) {
  LogEnterFunction(__func__, "");
  BYTE* pbyRegion = nullptr;
  DWORD dwSize = 0;
  const int iStatus = ReadBiosRegionBuffer(&pbyRegion, &dwSize);
  if (iStatus != 0) {
    LogPrint(__func__, "ReadBiosRegionBuffer status %d\n", iStatus);
    LogLeaveFunction(__func__, " (ReadBiosRegionBuffer failed)");
    return false;
  }
  if (!IsSilentMode()) ZYRPrintf("\n                        Read BIOS region Complete            \n\n");
  const bool bSaved = WriteCommandFile(pcPath, pbyRegion, dwSize, COMMAND_FILE_SHARED);
  // Released before the result is used, so a failed write does not leak it.
  ZYRFree(pbyRegion);
  if (bSaved && !IsSilentMode()) ZYRPrintf("                        Save BIOS region to file %s Complete!\n", pcPath);
  LogLeaveFunction(__func__, bSaved ? "" : " (write failed)");
  return bSaved;
}
