#include "engine/flash/NormalFlash.h"

#include <algorithm>
#include <cstring>

#include "base/ArgValue.h"
#include "base/Console.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "engine/image/RegionMap.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/smi/SmiBuffer.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/iniproc/PlatformIni.h"
#include "base/RunBuffers.h"
#include "base/PlatformFacts.h"

namespace {

using namespace MessageNumber;

constexpr const char* PROGRESS_TITLE = "Updating Block";
constexpr const char* BVDT_SIGNATURE = "$BVDT";
constexpr DWORD BVDT_SIGNATURE_LENGTH = 5;
constexpr QWORD ADDRESS_SPACE_END = 0x100000000ull;
constexpr WORD PORT_PIT_CHANNEL2 = 0x42;
constexpr WORD PORT_PIT_MODE = 0x43;
constexpr WORD PORT_SPEAKER = 0x61;
// Selects timer channel 2, low byte then high byte, square wave. SpeakerOn must therefore send the
// divisor in that byte order.
constexpr BYTE PIT_MODE_SQUARE_WAVE_CH2 = 0xB6;
// Bit 0 gates timer channel 2, bit 1 passes its output to the speaker; a tone needs both.
constexpr BYTE SPEAKER_BITS = 0x03;
constexpr DWORD BEEP_ROW_INTERVAL = 16;

// One block of the walk: where it goes and where its new data lies.
struct WALK_BLOCK {
  DWORD dwAddress;
  DWORD dwSize;
  // Not owned: points into g_pbyNewImgBuf or, for a partial last update block, at WALK_STATE's
  // pbyTail.
  const BYTE* pbyData;
};

// The address range in which a "$BVDT" block may be held back; not consulted on AMD platforms.
struct HOLD_RANGE {
  bool bPresent;
  DWORD dwStart;
  QWORD qwEnd;  // exclusive; a region at the top of the part ends at 4 GB
};

// Counts attempts in total, not extra ones: 3 means at most three writes of a block, and 0 or less
// still gives one.
int VerifyAttempts() { return g_iVerifyErrorRetry < 1 ? 1 : g_iVerifyErrorRetry; }

void PrintNewLine() {
  if (!IsSilentMode()) ZYRPrintf("\n");
}

int Percent(DWORD dwAddress, DWORD dwSize) {
  // 64-bit, since the end of a block at the top of the address space is 4 GB and would wrap to 0.
  const QWORD qwDone = QWORD{dwAddress} + dwSize - g_dwRomBaseAddr;
  const QWORD qwUnit = g_dwFlashPartSize / 100;
  return qwUnit == 0 ? 100 : static_cast<int>(qwDone / qwUnit);
}

int FirstPercent(DWORD dwAddress, DWORD dwSize) {
  if (g_dwFlashPartSize == 0) return 100;
  return static_cast<int>((QWORD{dwAddress} + dwSize - g_dwRomBaseAddr) * 100 / g_dwFlashPartSize);
}

HOLD_RANGE BiosHoldRange() {
  HOLD_RANGE sRange = {false, 0, 0};
  if (g_bAmdPlatform) return sRange;
  // The type is preset because GetBiosRegionEntry leaves the entry untouched when it finds no BIOS
  // region; the test below then sees that nothing was found.
  BIOS_REGION_INFO sEntry = {0xFF, 0, 0};
  GetBiosRegionEntry(nullptr, &sEntry);
  if (sEntry.byType != EXTERNAL_REGION_TYPE_BIOS) return sRange;
  sRange.bPresent = true;
  sRange.dwStart = g_dwRomBaseAddr + sEntry.dwOffset;
  // With base 0xFF000000, offset 0x800000 and size 0x800000 the start is 0xFF800000 and the end
  // 0x100000000, which a DWORD could not hold.
  sRange.qwEnd = QWORD{sRange.dwStart} + sEntry.dwSize;
  return sRange;
}

bool IsHeldBack(const WALK_BLOCK& sBlock, const HOLD_RANGE& sRange) {
  // The signature must be the block's first bytes; one deeper in the block does not count. The
  // size test keeps the compare inside the block.
  if (sBlock.dwSize < BVDT_SIGNATURE_LENGTH || std::memcmp(sBlock.pbyData, BVDT_SIGNATURE, BVDT_SIGNATURE_LENGTH) != 0) {
    return false;
  }
  if (g_bAmdPlatform) return true;
  return sRange.bPresent && sBlock.dwAddress >= sRange.dwStart && sBlock.dwAddress < sRange.qwEnd;
}

// A failed attempt reports and records its code; only the last attempt's
// failure may stand as the run's code, so a block that passes on a retry
// takes back what its failed attempts recorded.
bool WriteBlockWithRetries(const WALK_BLOCK& sBlock) {
  const int iCodeBefore = GetReturnCode();
  const int iAttempts = VerifyAttempts();
  for (int iAttempt = 0; iAttempt < iAttempts; ++iAttempt) {
    // Unless compare is disabled, SMI_WriteRom first compares with the flash, so a retry ends
    // without a write if the block is already right.
    if (!SMI_WriteRom(sBlock.dwAddress, sBlock.pbyData, sBlock.dwSize)) continue;
    // Cleared only if no code stood before this block, so that an error recorded earlier in the
    // run is not lost.
    if (iAttempt > 0 && iCodeBefore == RETURN_CODE_NOT_SET) ResetReturnCode();
    return true;
  }
  return false;
}

bool WriteWithSpeaker(const WALK_BLOCK& sBlock, bool bBeep, DWORD dwRow, DWORD dwFrequency) {
  // The tone starts on rows 0, 16, 32 and so on and lasts as long as that block's write. Reserved
  // and held rows don't come here and stay silent.
  if (bBeep && dwRow % BEEP_ROW_INTERVAL == 0) SpeakerOn(dwFrequency);
  const bool bWritten = WriteBlockWithRetries(sBlock);
  if (bBeep) SpeakerOff();
  return bWritten;
}

// Update-block mode writes fixed blocks from a configured address; the range
// must lie in the part and its data in the image buffer.
bool CheckUpdateBlockRange() {
  const DWORD dwAddress = g_sIniValue.sUpdateBlock.dwPhysicalAddress;
  const DWORD dwSize = g_sIniValue.sUpdateBlock.dwFlashSize;
  // The sum is 64-bit so that a range past 4 GB is seen instead of wrapping. A block size of 0 is
  // refused because the walk's offset would not advance.
  if (QWORD{dwAddress} + dwSize > ADDRESS_SPACE_END || dwAddress < g_dwRomBaseAddr || g_dwBlockSize == 0 ||
      dwSize > g_dwImageBufferSize) {
    ShowMessage(MESSAGE_UPDATE_BIOS_ADDR_ERR, "", dwAddress, g_dwRomBaseAddr);
    SetReturnCode(RETURN_CODE_UPDATE_AREA_ERROR);
    LogLeaveFunction("RunNormalFlash", " (Update block range outside the part)");
    return false;
  }
  return true;
}

// The last update block may reach past the configured size: those bytes keep
// what the flash holds now instead of whatever the buffer held.
bool PrepareTailBlock(DWORD dwAddress, DWORD dwSize, DWORD dwValid, const BYTE* pbyData, BYTE* pbyTail) {
  // The read must come before the copy, which lays the new bytes over the start. With 0x10000
  // blocks and a size of 0x18000, the second block takes 0x8000 bytes from the image and keeps the
  // rest from the flash.
  if (!SMI_ReadRom(dwAddress, dwSize, pbyTail, nullptr)) return false;
  std::memcpy(pbyTail, pbyData, dwValid);
  return true;
}

// The end of the part's block that holds dwAddress; the part's end when no row does.
QWORD RowEndAt(DWORD dwAddress, QWORD qwPartEnd) {
  for (DWORD i = 0; i < GetBlockCount() && i < FLASH_TABLE_SIZE; i++) {
    const FLASH_BLOCK_ENTRY& sRow = g_sBlockTable[i];
    if (dwAddress >= sRow.dwAddress && QWORD{dwAddress} < QWORD{sRow.dwAddress} + sRow.dwSize) {
      return QWORD{sRow.dwAddress} + sRow.dwSize;
    }
  }
  return qwPartEnd;
}

// An update block is g_dwBlockSize bytes, cut at the end of the part's block
// it starts in (a write across two blocks would reach into a neighbour the
// piece does not ask for, which a lock there refuses whole) and at the part's end.
DWORD UpdateBlockSize(DWORD dwAddress) {
  const QWORD qwPartEnd = QWORD{g_dwRomBaseAddr} + g_dwFlashPartSize;
  if (dwAddress >= qwPartEnd) return g_dwBlockSize;  // outside the part: the range check refuses it
  return static_cast<DWORD>(std::min<QWORD>(g_dwBlockSize, RowEndAt(dwAddress, qwPartEnd) - dwAddress));
}

// The largest block the walk will read, write and read back: every row that is
// to be written or that the merge of reserved bytes may write, or in
// update-block mode every block of the piece.
DWORD LargestWalkBlock() {
  if (IsUpdateBlockMode()) {
    const QWORD qwEnd = QWORD{g_sIniValue.sUpdateBlock.dwPhysicalAddress} + g_sIniValue.sUpdateBlock.dwFlashSize;
    DWORD dwLargest = 0;
    for (QWORD qwAt = g_sIniValue.sUpdateBlock.dwPhysicalAddress; qwAt < qwEnd && qwAt < 0x100000000ull;) {
      const DWORD dwSize = UpdateBlockSize(static_cast<DWORD>(qwAt));
      if (dwSize == 0) break;
      dwLargest = std::max(dwLargest, dwSize);
      qwAt += dwSize;
    }
    return dwLargest;
  }
  DWORD dwLargest = 0;
  for (DWORD i = 0; i < GetBlockCount(); i++) {
    if (!g_sBlockTable[i].bySkip || IsRowChosen(i)) dwLargest = std::max(dwLargest, g_sBlockTable[i].dwSize);
  }
  return dwLargest;
}

struct WALK_STATE {
  // Serves both as position in g_pbyNewImgBuf and as count of bytes passed, so reserved and held
  // blocks must advance it too or later rows would get the wrong data.
  DWORD dwOffset;
  DWORD dwRow;
  bool bHeld;
  // Keeps the data pointer, not a copy; the image buffer must not change before the final write.
  WALK_BLOCK sHeld;
  HOLD_RANGE sRange;
  DWORD dwTotal;
  DWORD dwFrequency;
  bool bBeep;
  BYTE* pbyTail;  // the last update block, when it reaches past the size
};

bool NextBlock(WALK_STATE* pState, WALK_BLOCK* pBlock) {
  if (IsUpdateBlockMode()) {
    pBlock->dwAddress = g_sIniValue.sUpdateBlock.dwPhysicalAddress + pState->dwOffset;
    pBlock->dwSize = UpdateBlockSize(pBlock->dwAddress);
    pBlock->pbyData = g_pbyNewImgBuf + pState->dwOffset;
    const DWORD dwValid = pState->dwTotal - pState->dwOffset;
    if (dwValid < pBlock->dwSize) {
      pState->pbyTail = static_cast<BYTE*>(ZYRMalloc(pBlock->dwSize));
      if (pState->pbyTail == nullptr ||
          !PrepareTailBlock(pBlock->dwAddress, pBlock->dwSize, dwValid, pBlock->pbyData, pState->pbyTail)) {
        return false;
      }
      pBlock->pbyData = pState->pbyTail;
    }
    return true;
  }
  const FLASH_BLOCK_ENTRY& sRow = g_sBlockTable[pState->dwRow];
  pBlock->dwAddress = sRow.dwAddress;
  pBlock->dwSize = sRow.dwSize;
  pBlock->pbyData = g_pbyNewImgBuf + pState->dwOffset;
  // The rows cover the part and the buffer holds it; a row past the buffer
  // would be written from memory that is not the image.
  return QWORD{pState->dwOffset} + sRow.dwSize <= g_dwImageBufferSize;
}

DWORD RowLimit() {
  // Update-block mode does not use the table, so only the fixed cap applies. The +1 turns the
  // highest row index into a count.
  if (IsUpdateBlockMode()) return NORMAL_FLASH_MAX_ROW + 1;
  const DWORD dwCount = GetBlockCount();
  return dwCount < NORMAL_FLASH_MAX_ROW + 1 ? dwCount : NORMAL_FLASH_MAX_ROW + 1;
}

// One step of the walk: false ends it with failure.
bool WalkOne(WALK_STATE* pState) {
  WALK_BLOCK sBlock = {};
  if (!NextBlock(pState, &sBlock)) {
    PrintNewLine();
    return false;
  }
  ShowBlockProgress(PROGRESS_TITLE, sBlock.dwAddress, Percent(sBlock.dwAddress, sBlock.dwSize));
  // Reserved rows are marked in the block table, which update-block mode does not walk; hence the
  // mode test first.
  if (!IsUpdateBlockMode() && g_sBlockTable[pState->dwRow].bySkip) {
    pState->dwOffset += sBlock.dwSize;
    LogPrint("RunNormalFlash", "WriteRom: Address = 0x%08x, Size = 0x%08x, State = Reserved (skip write rom)\n",
             sBlock.dwAddress, sBlock.dwSize);
    return true;
  }
  // One block at most is held, and a later one with the signature is written in its turn. The tail
  // block is not held either.
  if (!pState->bHeld && pState->pbyTail == nullptr && IsHeldBack(sBlock, pState->sRange)) {
    pState->bHeld = true;
    pState->sHeld = sBlock;
    pState->dwOffset += sBlock.dwSize;
    return true;
  }
  if (!WriteWithSpeaker(sBlock, pState->bBeep, pState->dwRow, pState->dwFrequency)) {
    PrintNewLine();
    return false;
  }
  pState->dwOffset += sBlock.dwSize;
  return true;
}

void ShowFirstProgress() {
  if (IsUpdateBlockMode()) {
    const DWORD dwAddress = g_sIniValue.sUpdateBlock.dwPhysicalAddress;
    ShowBlockProgress(PROGRESS_TITLE, dwAddress, FirstPercent(dwAddress, g_dwBlockSize));
  } else if (GetBlockCount() > 0) {
    ShowBlockProgress(PROGRESS_TITLE, g_sBlockTable[0].dwAddress,
                      FirstPercent(g_sBlockTable[0].dwAddress, g_sBlockTable[0].dwSize));
  }
}

bool Walk(WALK_STATE* pState) {
  const DWORD dwRowLimit = RowLimit();
  while (pState->dwOffset < pState->dwTotal && pState->dwRow < dwRowLimit) {
    if (!WalkOne(pState)) return false;
    pState->dwRow++;
  }
  return true;
}

}  // namespace

void SpeakerOn(DWORD dwFrequency) {
  // A frequency of 0 falls back to the default, which also avoids a division by zero.
  const DWORD dwDivisor = PIT_INPUT_FREQUENCY / (dwFrequency == 0 ? BEEP_DEFAULT_FREQUENCY : dwFrequency);
  ZYRIoWrite8(PORT_PIT_MODE, PIT_MODE_SQUARE_WAVE_CH2);
  ZYRIoWrite8(PORT_PIT_CHANNEL2, static_cast<BYTE>(dwDivisor & 0xFF));
  ZYRIoWrite8(PORT_PIT_CHANNEL2, static_cast<BYTE>((dwDivisor >> 8) & 0xFF));
  // Read, change, write back: the other bits of this port belong to other functions and must keep
  // their values.
  ZYRIoWrite8(PORT_SPEAKER, static_cast<BYTE>(ZYRIoRead8(PORT_SPEAKER) | SPEAKER_BITS));
}

void SpeakerOff() { ZYRIoWrite8(PORT_SPEAKER, static_cast<BYTE>(ZYRIoRead8(PORT_SPEAKER) & ~SPEAKER_BITS)); }

// The first BIOS entry wins, and a null psMap selects g_sPlatformExtRomMap. On AMD, or when no
// BIOS entry comes before the end mark, *psEntry is not changed, so the caller must preset it.
void GetBiosRegionEntry(const EXTERNAL_ROM_MAP* psMap, BIOS_REGION_INFO* psEntry) {
  if (g_bAmdPlatform || psEntry == nullptr) return;
  const EXTERNAL_ROM_MAP* psUsed = psMap != nullptr ? psMap : &g_sPlatformExtRomMap;
  // Never past the raw list, whatever its room.
  constexpr DWORD dwWholeEntries = sizeof(psUsed->abyRawList) / EXTERNAL_REGION_ENTRY_SIZE;
  const DWORD dwEntries = dwWholeEntries < BIOS_REGION_LOOKUP_MAX ? dwWholeEntries : BIOS_REGION_LOOKUP_MAX;
  for (DWORD i = 0; i < dwEntries; ++i) {
    const BYTE* pbyEntry = psUsed->abyRawList + i * EXTERNAL_REGION_ENTRY_SIZE;
    if (pbyEntry[0] == EXTERNAL_REGION_END) return;
    if (pbyEntry[0] != EXTERNAL_REGION_TYPE_BIOS) continue;
    psEntry->byType = pbyEntry[0];
    // An entry is a type byte, then offset and size of four bytes each. They are unaligned, so
    // they are copied bytewise instead of read through a DWORD pointer.
    std::memcpy(&psEntry->dwOffset, pbyEntry + 1, sizeof(DWORD));
    std::memcpy(&psEntry->dwSize, pbyEntry + 5, sizeof(DWORD));
    return;
  }
}

bool RefuseUnlessCallBufferTakes(DWORD dwSize, const char* pcBlocks) {
  if (dwSize == 0 || CanTakeSmiBuffer(dwSize)) return true;
  const DWORD dwShared = GetSharedSmiBufferSize();
  if (dwShared != 0) {
    ZYRPrintf("%s of 0x%X bytes do not fit the firmware's reserved buffer of 0x%X bytes: nothing is written.\n"
              "Update with the reserved buffer (function 83h) turned off, so that the blocks pass through DOS "
              "memory.\n",
              pcBlocks, dwSize, dwShared);
  } else {
    ZYRPrintf("%s of 0x%X bytes do not fit the DOS memory left for firmware calls: nothing is written.\n"
              "Free conventional memory, or update with the firmware's reserved buffer (function 83h).\n",
              pcBlocks, dwSize);
  }
  SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
  LogPrint("RunNormalFlash", "%s of 0x%X bytes cannot pass the call buffer (shared size 0x%X)\n", pcBlocks, dwSize,
           dwShared);
  return false;
}

bool CheckBlocksPassCallBuffer() { return RefuseUnlessCallBufferTakes(LargestWalkBlock(), "Flash blocks"); }

bool RunNormalFlash(bool bBeep) {
  LogEnterFunction(__func__, "");
  if (g_pbyNewImgBuf == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    LogLeaveFunction(__func__, " (No image buffer)");
    return false;
  }
  if (IsUpdateBlockMode() && !CheckUpdateBlockRange()) return false;
  WALK_STATE sState = {};
  sState.dwFrequency = g_sArgValue.dwBeepFrequency == 0 ? BEEP_DEFAULT_FREQUENCY : g_sArgValue.dwBeepFrequency;
  sState.dwTotal = IsUpdateBlockMode() ? g_sIniValue.sUpdateBlock.dwFlashSize : g_dwFlashPartSize;
  sState.bBeep = bBeep;
  sState.sRange = BiosHoldRange();
  ShowFirstProgress();
  LogPrint(__func__, "Start flashing ROM...\n");
  bool bResult = Walk(&sState);
  // Reached only after the whole walk succeeded; this order is what keeps the held block last. It
  // gets the same retries as the others.
  if (bResult && sState.bHeld) {
    LogPrint(__func__, "Write BVDT buffer...\n");
    bResult = WriteBlockWithRetries(sState.sHeld);
    if (!bResult) PrintNewLine();
  }
  if (sState.pbyTail != nullptr) ZYRFree(sState.pbyTail);
  if (!bResult) {
    LogLeaveFunction(__func__, " (Write block fail)");
    return false;
  }
  PrintNewLine();
  LogLeaveFunction(__func__, "");
  return true;
}
