#include "engine/flash/FlashReadWrite.h"

#include <cstring>
#include <new>
#include <vector>

#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "engine/flash/FlashLayout.h"
#include "engine/image/ImageLoad.h"
#include "engine/image/RegionMap.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "base/Signature.h"
#include "engine/firmware/BoardOem.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/RunBuffers.h"
#include "engine/firmware/smi_QMT.h"

BYTE g_bRomWritten = 0;

namespace {

using namespace MessageNumber;

// The BIOS region's blocks a lock kept unwritten in this writer's run.
DWORD s_dwLockedBiosBlocks = 0;
// The blocks of a partial request (piece, region, area) a lock kept unwritten.
DWORD s_dwLockedAskedBlocks = 0;

bool IsPartialRequest() {
  return IsUpdateBlockMode() || g_sIniValue.bFlashSecureDataOnly != 0 ||
         g_sArgValue.bFlashProtectRegion != 0 || HasRegionOption();
}

constexpr BYTE FN_READ_ROM = 0x14;
constexpr BYTE FN_WRITE_ROM = 0x15;
constexpr int WRITE_BUFFER_FAILED_DETAIL = 4248;
constexpr int PERCENT_DONE = 100;
constexpr const char* READING_TITLE = "Reading Block";

// Block transfers reuse one zeroed scratch area per role for the whole run, so
// that an update costs no allocation per block. Null when it cannot grow.
BYTE* ZeroedScratch(std::vector<BYTE>* pvScratch, DWORD dwSize) {
  // The area grows but does not shrink: after a 64 KB request, a 4 KB request reuses it and clears
  // just its first 4 KB. The returned pointer holds until the next call for the same role, which
  // clears the data and may move it.
  if (pvScratch->size() < dwSize) {
    try {
      pvScratch->resize(dwSize);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  if (dwSize != 0) std::memset(pvScratch->data(), 0, dwSize);
  return pvScratch->data();
}

// Reads and writes need separate areas: the write path hands its own buffer to SMI_ReadRom as
// destination while SMI_ReadRom clears and fills the read area. With one shared area, source and
// destination of that copy would be the same memory.
std::vector<BYTE> s_vReadScratch;
std::vector<BYTE> s_vWriteScratch;

bool IsSilent() { return g_sIniValue.sUi.iSilent == 1; }

bool IsCompareDisabled() { return g_sIniValue.sOthers.iDisableCompare == 1; }

// The firmware writes into areas it would otherwise keep only when one of the
// ROM-map area options asked for them.
WORD ForceFlag() {
  const ARG_VALUE& a = g_sArgValue;
  return (a.bFlashNvStorage || a.bFlashOemData || a.bFlashVariableArea || a.bFlashRomMapType) ? 1 : 0;
}

// Returns false so that a caller can clear the flag and leave in one statement.
bool FailWrite() {
  g_bRomWritten = 0;
  return false;
}

void LogWriteState(DWORD dwAddress, DWORD dwSize, const char* pcState) {
  LogPrint("SMI_WriteRom", "WriteRom: Address = 0x%08x, Size = 0x%08x, State = %s\n", dwAddress, dwSize, pcState);
}

// Step 2: the block as the flash holds it. 1 equal or locked (nothing to
// write), 0 differs, -1 the read failed (reported).
int CompareBeforeWrite(DWORD dwAddress, const BYTE* pbyData, DWORD dwSize, BYTE* pbyBuffer) {
  SMI_NotifyHookPoint2();
  BYTE byLocked = 0;
  if (!SMI_ReadRom(dwAddress, dwSize, pbyBuffer, &byLocked)) {
    ShowMessage(MESSAGE_READ_FAIL_BEFORE_WRITE, "", dwAddress);
    SetReturnCode(RETURN_CODE_READ_ROM_FAILED);
    return -1;
  }
  if (byLocked) {
    NoteLockedBlock(dwAddress, dwSize);
    return 1;
  }
  if (std::memcmp(pbyBuffer, pbyData, dwSize) == 0) {
    LogWriteState(dwAddress, dwSize, "Data the same (skip write rom)");
    return 1;
  }
  return 0;
}

// 0 written, 1 skipped by the firmware or kept by a lock, -1 failed (reported).
int WriteBlock(DWORD dwAddress, DWORD dwSize, const BYTE* pbyBuffer) {
  struct WRITE_CALL {
    const BYTE* pbyBuffer;
    DWORD dwSize;
    DWORD dwAddress;
    WORD wForce;
    bool bSkipped;
    bool bLocked;
  } sCall = {pbyBuffer, dwSize, dwAddress, ForceFlag(), false, false};
  OVRIX_FRAME sFrame = OvrixFrameFor(FN_WRITE_ROM);
  // One pointer captured: the call fits in the frame's function object, no allocation per block.
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(sFrame, [psCall = &sCall] {
    const int iStatus =
        ZYRWriteBiosRomToAddrForceWrite(psCall->pbyBuffer, psCall->dwSize, psCall->dwAddress, psCall->wForce);
    if (iStatus == FBTS_SKIP_BLOCK) psCall->bSkipped = true;
    if (iStatus == FBTS_ME_LOCKED) psCall->bLocked = true;
    return iStatus;
  });
  // The same lock that a read reports: the block stays as it is and the walk goes on.
  if (sCall.bLocked) {
    NoteLockedBlock(dwAddress, dwSize);
    return 1;
  }
  const bool bSkipped = sCall.bSkipped;
  if (bSkipped) {
    LogPrint("SMI_WriteRom", "BIOS return skip this block\n");
    return 1;
  }
  if (!sResult.bEnded) {
    char acLine[96];
    ZYRSprintf(acLine, sizeof(acLine), "PopError15:edi:%08X, esi:%p, ecx:%08X, al:%X\n", dwAddress,
               static_cast<const void*>(pbyBuffer), dwSize, sResult.byStatus);
    ReportOvrixFailure(FN_WRITE_ROM, sResult.byStatus, acLine);
    return -1;
  }
  return 0;
}

bool VerifyAfterWrite(DWORD dwAddress, const BYTE* pbyData, DWORD dwSize, BYTE* pbyBuffer) {
  SMI_NotifyHookPoint2();
  // The buffer still holds the data just written. Without clearing it, a read that copies nothing,
  // as for a locked range, would leave that data in place and the compare would match it against
  // itself.
  std::memset(pbyBuffer, 0, dwSize);
  if (!SMI_ReadRom(dwAddress, dwSize, pbyBuffer, nullptr)) {
    SetReturnCode(RETURN_CODE_READ_ROM_FAILED);
    return false;
  }
  if (std::memcmp(pbyBuffer, pbyData, dwSize) != 0) {
    ShowMessage(MESSAGE_14H_COMPARE_FAIL, "", dwAddress);
    SetReturnCode(RETURN_CODE_VERIFY_FAILED);
    return false;
  }
  LogWriteState(dwAddress, dwSize, "Write success.");
  return true;
}

bool WriteWithBuffer(DWORD dwAddress, const BYTE* pbyData, DWORD dwSize, BYTE* pbyBuffer) {
  if (IsBlockLockedByPlatform(dwAddress, dwSize)) {
    NoteLockedBlock(dwAddress, dwSize);
    return true;
  }
  if (!IsCompareDisabled()) {
    const int iCompare = CompareBeforeWrite(dwAddress, pbyData, dwSize, pbyBuffer);
    if (iCompare < 0) return FailWrite();
    if (iCompare > 0) return true;
  }
  g_bRomWritten = 1;
  std::memcpy(pbyBuffer, pbyData, dwSize);
  const int iWrite = WriteBlock(dwAddress, dwSize, pbyBuffer);
  if (iWrite < 0) return FailWrite();
  if (iWrite > 0) return true;
  if (IsCompareDisabled()) {
    LogWriteState(dwAddress, dwSize, "Write success.");
    return true;
  }
  return VerifyAfterWrite(dwAddress, pbyData, dwSize, pbyBuffer) || FailWrite();
}

// Share of the part done once this row is finished. With base 0xFF000000, a part of 0x1000000 and
// a row at 0xFF7F0000 of 0x10000 bytes, 0x800000 bytes are done, which gives 50. The sum is 64-bit
// because a row ending at 4 GB would wrap to 0 in 32 bits.
int PercentThrough(const FLASH_BLOCK_ENTRY& sRow) {
  if (g_dwFlashPartSize == 0) return PERCENT_DONE;
  const QWORD qwDone = QWORD{sRow.dwAddress} + sRow.dwSize - g_dwRomBaseAddr;
  return static_cast<int>(qwDone * PERCENT_DONE / g_dwFlashPartSize);
}

// A row the destination cannot hold: only when the table and the part size
// disagree, which the layout refuses; kept so that no read runs past the part.
bool RowFitsPart(const FLASH_BLOCK_ENTRY& sRow, DWORD dwIndex) {
  return QWORD{dwIndex} + sRow.dwSize <= g_dwFlashPartSize;
}

// The current-image buffer must hold the whole part.
bool HasCurrentImageBuffer() {
  if (g_pbyCurImgBuf != nullptr && g_dwImageBufferSize >= g_dwFlashPartSize) return true;
  ZYRPrintf("Allocate memory failed\n");
  SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
  return false;
}

}  // namespace

bool IsBlockLockedByPlatform(DWORD dwAddress, DWORD dwSize) {
  if (dwAddress < g_dwRomBaseAddr) return false;
  return FindLockedPlatformRegion(dwAddress - g_dwRomBaseAddr, dwSize, nullptr);
}

void NoteLockedBlock(DWORD dwAddress, DWORD dwSize) {
  LogWriteState(dwAddress, dwSize, "ME lock (skip write rom)");
  // What a piece, a region or an area option asks for is asked for block by
  // block: one a lock keeps, whatever its region, leaves the request undone.
  // A full update keeps a locked ME region as the normal case.
  if (IsPartialRequest()) {
    ++s_dwLockedAskedBlocks;
  } else if (dwAddress >= g_dwRomBaseAddr && OverlapsPlatformBiosRegion(dwAddress - g_dwRomBaseAddr, dwSize)) {
    ++s_dwLockedBiosBlocks;
  }
}

DWORD GetLockedBiosBlockCount() { return s_dwLockedBiosBlocks; }

DWORD GetLockedAskedBlockCount() { return s_dwLockedAskedBlocks; }

void ResetLockedBiosBlockCount() {
  s_dwLockedBiosBlocks = 0;
  s_dwLockedAskedBlocks = 0;
}

// The firmware fills the scratch area and pbyDestination is touched after a good read alone, so a
// failed or locked read leaves the caller's bytes as they were. A caller that passes null for
// pbyMeLocked can't tell a locked range from a read one and should clear its destination first.
bool SMI_ReadRom(DWORD dwAddress, DWORD dwSize, BYTE* pbyDestination, BYTE* pbyMeLocked) {
  BYTE* pbyBuffer = ZeroedScratch(&s_vReadScratch, dwSize);
  if (pbyBuffer == nullptr || pbyDestination == nullptr) {
    ShowMessage(MESSAGE_ALLOC_MEM_FAILED, " (14h)");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return false;
  }
  LogEnterFunction(__func__, "");
  // Captured by value, the call fits in the frame's function object: no allocation per block.
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(
      OvrixFrameFor(FN_READ_ROM), [pbyBuffer, dwSize, dwAddress] { return ZYRDumpBiosRomFromAddr(pbyBuffer, dwSize, dwAddress); });
  bool bRead = true;
  // A locked range is a normal end, not an error: no message, no return code, and the result stays
  // true.
  if (sResult.bEnded && sResult.byStatus == static_cast<BYTE>(STATUS_LOCKED)) {
    if (pbyMeLocked != nullptr) *pbyMeLocked = 1;
  } else if (sResult.bEnded) {
    if (pbyMeLocked != nullptr) *pbyMeLocked = 0;
    LogPrint(__func__, "\nOVRIX 14h OK\n");
    std::memcpy(pbyDestination, pbyBuffer, dwSize);
  } else {
    char acLine[96];
    ZYRSprintf(acLine, sizeof(acLine), "PopError14:edi:%08X, esi:%p, ecx:%08X, al:%X\n", dwAddress,
               static_cast<void*>(pbyBuffer), dwSize, sResult.byStatus);
    ReportOvrixFailure(FN_READ_ROM, sResult.byStatus, acLine);
    bRead = false;
  }
  LogLeaveFunction(__func__, bRead ? "" : " (Call 14h fail)");
  return bRead;
}

bool SMI_WriteRom(DWORD dwAddress, const BYTE* pbyData, DWORD dwSize) {
  BYTE* pbyBuffer = ZeroedScratch(&s_vWriteScratch, dwSize);
  // A null source is handled like a failed allocation, and both clear g_bRomWritten.
  if (pbyBuffer == nullptr || pbyData == nullptr) {
    ShowMessage(MESSAGE_ALLOC_MEM_FAILED, " (%d)", WRITE_BUFFER_FAILED_DETAIL);
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return FailWrite();
  }
  return WriteWithBuffer(dwAddress, pbyData, dwSize, pbyBuffer);
}

bool ReadCurrentROM(DWORD* pdwSize, BYTE* pbyDestination) {
  if (pbyDestination == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return false;
  }
  // Cleared first because locked rows are not copied; they then read as zeros instead of
  // leftovers.
  std::memset(pbyDestination, 0, g_dwFlashPartSize);
  // g_dwNewImgIndex is the running offset into pbyDestination here, advanced by each row's size.
  // It is shared with other code, so the exits after this point set it back to 0.
  g_dwNewImgIndex = 0;
  if (!IsSilent()) ZYRPrintf("                        Read current ROM start!\n");
  ShowBlockProgress(READING_TITLE, g_dwBlockCount > 0 ? g_sBlockTable[0].dwAddress : g_dwRomBaseAddr, 0);
  SMI_NotifyHookPoint2();
  bool bAnyLocked = false;
  for (DWORD dwRow = 0; dwRow < g_dwBlockCount; dwRow++) {
    const FLASH_BLOCK_ENTRY& sRow = g_sBlockTable[dwRow];
    BYTE byLocked = 0;
    ShowBlockProgress(READING_TITLE, sRow.dwAddress, PercentThrough(sRow));
    // The fit test stands first so that a row too large for the part is refused before its read
    // could write past the destination.
    if (!RowFitsPart(sRow, g_dwNewImgIndex) ||
        !SMI_ReadRom(sRow.dwAddress, sRow.dwSize, pbyDestination + g_dwNewImgIndex, &byLocked)) {
      ShowMessage(MESSAGE_READ_ROM_FAILED, "");
      SetReturnCode(RETURN_CODE_READ_ROM_FAILED);
      g_dwNewImgIndex = 0;
      return false;
    }
    if (byLocked) bAnyLocked = true;
    g_dwNewImgIndex += sRow.dwSize;
  }
  if (pdwSize != nullptr) *pdwSize = g_dwFlashPartSize;
  TRACE_NAMED("g_dwFlashPartSize=0x%x\n", g_dwFlashPartSize);
  ShowBlockProgress(READING_TITLE, 0, PERCENT_DONE);
  if (!IsSilent()) ZYRPrintf("\n                        Read ROM Complete            \n\n");
  g_dwNewImgIndex = 0;
  // Locked rows are reported once, after the last row, and do not make the read fail.
  if (bAnyLocked) ShowMessage(MESSAGE_ME_IS_LOCKED, "");
  return true;
}

// The memory window is tried first because it takes a single copy; any failure there falls through
// to the row-by-row read.
bool ReadCurrentRomToBuffer() {
  if (ReadRomFromMemory()) return true;
  if (!HasCurrentImageBuffer()) return false;
  // The failed fast path may have left its copy in the buffer. Clearing it keeps those bytes out
  // of rows that turn out to be locked.
  std::memset(g_pbyCurImgBuf, 0, g_dwFlashPartSize);
  SMI_NotifyHookPoint2();
  DWORD dwIndex = 0;
  for (DWORD dwRow = 0; dwRow < g_dwBlockCount; dwRow++) {
    const FLASH_BLOCK_ENTRY& sRow = g_sBlockTable[dwRow];
    if (!RowFitsPart(sRow, dwIndex) || !SMI_ReadRom(sRow.dwAddress, sRow.dwSize, g_pbyCurImgBuf + dwIndex, nullptr)) {
      return false;
    }
    dwIndex += sRow.dwSize;
  }
  return true;
}

// A copy that succeeds is not enough: without the signature the window is not taken as showing the
// BIOS image, and false is returned with the buffer already overwritten. The offset found is not
// used.
bool ReadRomFromMemory() {
  if (!HasCurrentImageBuffer()) return false;
  if (g_dwFlashPartSize == 0 || !ZYRReadPhyMem(g_dwRomBaseAddr, 0, g_pbyCurImgBuf, g_dwFlashPartSize)) return false;
  int iOffset = 0;
  return FindBvdtSignature(g_pbyCurImgBuf, g_dwFlashPartSize, &iOffset);
}
