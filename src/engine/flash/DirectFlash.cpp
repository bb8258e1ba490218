#include "engine/flash/DirectFlash.h"

#include <cstring>

#include "engine/firmware/smi_QMT.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "engine/flash/NormalFlash.h"
#include "engine/image/ImageLoad.h"
#include "engine/image/RegionMap.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/Console.h"
#include "base/FileIoBrick.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"
#include "base/RunBuffers.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func_feature.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "engine/flash/SecureFlash.h"

namespace {

using namespace MessageNumber;

constexpr BYTE ANSWER_SKIPPED = 0x29;
constexpr DWORD SIGNATURE_REFUSED = 0x01;
constexpr BYTE BUSY_BIT = 0x01;
constexpr DWORD BUSY_WAIT_US = 1000;
// A firmware that stays busy for a minute is taken as failing, not waited on forever.
constexpr DWORD BUSY_ANSWERS_MAX = 60000;
constexpr DWORD BEEP_ROW_INTERVAL = 16;
constexpr int ALLOC_FAILURE_NUMBER = 3328;
constexpr const char* READING_TITLE = "Reading Block";

// The sign steers the walk: 1 ends it well, 0 goes on to the next row, a negative value stops it.
// BLOCK_DIFFERS is the only result for which a row is tried again.
constexpr int BLOCK_END = 1;
constexpr int BLOCK_DONE = 0;
constexpr int BLOCK_NO_MEMORY = -1;
constexpr int BLOCK_READ_FAILED = -2;
constexpr int BLOCK_WRITE_FAILED = -3;
constexpr int BLOCK_DIFFERS = -6;

bool IsCompareDisabled() { return g_sIniValue.sOthers.iDisableCompare == 1; }

int Attempts(int iSetting) { return iSetting < 1 ? 1 : iSetting; }

// The product needs 64 bits: 0x3000000 of 0x4000000 bytes done gives 5033164800, past a DWORD, and
// then 75. An empty part counts as 100, which also avoids the division by zero.
int Percent(QWORD qwDone) {
  return g_dwFlashPartSize == 0 ? 100 : static_cast<int>(qwDone * 100 / g_dwFlashPartSize);
}

// The offset of the platform's BIOS region in the part (0 without one).
DWORD BiosRegionOffset() {
  ROM_REGION_ENTRY sBios = {};
  return GetPlatformRegionEntry(EXTERNAL_REGION_TYPE_BIOS, &sBios) ? sBios.dwOffset : 0;
}

// Steps the walk past the row; 1 once the whole part is walked.
int DoneCheck(DWORD* pdwOffset, DWORD dwRowSize, bool bLogIndex) {
  // The row results that fail do not come through here, so the index still points at the same row
  // when the walk repeats it.
  g_dwNewImgIndex += dwRowSize;
  *pdwOffset = g_dwNewImgIndex;
  if (bLogIndex) {
    LogPrint("DirectFlash", "g_dwNewImgIndex: %08X g_dwFlashPartSize: %08X\n", g_dwNewImgIndex, g_dwFlashPartSize);
  }
  if (g_dwNewImgIndex < g_dwFlashPartSize) return BLOCK_DONE;
  if (!IsSilentMode()) ZYRPrintf("\n                        Flash complete!\n");
  return BLOCK_END;
}

// A row the handed-over image does not cover (before the BIOS region of a
// region image, or past its end) has nothing the firmware could write from.
bool IsOutsideHandedImage(const FLASH_BLOCK_ENTRY& sRow, DWORD dwBiosOffset, DWORD dwHandedSize) {
  // The first test keeps the subtraction from going below zero, and QWORD keeps the sum from
  // wrapping. With an offset of 0x400000 and 0xC00000 bytes covered, a 0x10000 row at 0xFF0000
  // ends exactly at 0xC00000 and is inside; the next one is outside.
  return g_dwNewImgIndex < dwBiosOffset || QWORD{g_dwNewImgIndex} - dwBiosOffset + sRow.dwSize > dwHandedSize;
}

// 51h until it is neither busy nor failing, or the tries are used up.
int AskFirmwareToWrite(const FLASH_BLOCK_ENTRY& sRow, DWORD dwBiosOffset) {
  int iStatus = OVRIX_FUN_NOT_SUPPORTED;
  const int iTries = Attempts(g_iSmiErrorRetry);
  for (int iTry = 0; iTry < iTries; ++iTry) {
    BYTE bBusy = 0;
    DWORD dwBusyAnswers = 0;
    do {
      DebugMessage("OVRIX 51h\n", 0);
      iStatus = SMI_InformBiosWriteImage(g_dwNewImgIndex - dwBiosOffset, sRow.dwSize, sRow.dwAddress, &bBusy);
      ZYRDelayUs(BUSY_WAIT_US);
    } while (bBusy && ++dwBusyAnswers < BUSY_ANSWERS_MAX);
    if (bBusy) iStatus = OVRIX_FUN_NOT_SUPPORTED;
    if (IsOvrixSuccessOrSkip(iStatus) || static_cast<BYTE>(iStatus) == FBTS_ME_LOCKED) return iStatus;
    ZYRDelayMs(static_cast<DWORD>(g_iSmiErrorRetryDelay < 0 ? 0 : g_iSmiErrorRetryDelay));
  }
  return iStatus;
}

// Takes back the g_bRomWritten that DirectFlash_InformBiosWriteBlock sets on entry, and passes the
// result through so that error paths stay one line.
int FailBlock(int iResult) {
  g_bRomWritten = 0;
  return iResult;
}

int WriteRow(DWORD* pdwOffset, const BYTE* pbyData, const FLASH_BLOCK_ENTRY& sRow, DWORD dwBiosOffset, BYTE* pbyBlock) {
  if (!IsCompareDisabled()) {
    BYTE bMeLocked = 0;
    if (!SMI_ReadRom(sRow.dwAddress, sRow.dwSize, pbyBlock, &bMeLocked)) {
      ShowMessage(MESSAGE_READ_FAIL_BEFORE_WRITE, "", sRow.dwAddress);
      return FailBlock(BLOCK_READ_FAILED);
    }
    if (bMeLocked) {
      NoteLockedBlock(sRow.dwAddress, sRow.dwSize);
      return DoneCheck(pdwOffset, sRow.dwSize, true);
    }
    if (std::memcmp(pbyBlock, pbyData, sRow.dwSize) == 0) {
      LogPrint("DirectFlash", "Compare pass block at %X: Size: %X\n", sRow.dwAddress, sRow.dwSize);
      return DoneCheck(pdwOffset, sRow.dwSize, true);
    }
  }
  const int iStatus = AskFirmwareToWrite(sRow, dwBiosOffset);
  // The firmware keeps the block for a lock the map did not show: as a locked read.
  if (static_cast<BYTE>(iStatus) == FBTS_ME_LOCKED) {
    NoteLockedBlock(sRow.dwAddress, sRow.dwSize);
    return DoneCheck(pdwOffset, sRow.dwSize, true);
  }
  if (!IsOvrixSuccessOrSkip(iStatus)) {
    ReportOvrixStatus(iStatus, " (51h)");
    ShowOvrixReturnCode(iStatus);
    return FailBlock(BLOCK_WRITE_FAILED);
  }
  LogPrint("DirectFlash", "OVRIX 51h OK\n");
  if (!IsCompareDisabled() && static_cast<BYTE>(iStatus) != ANSWER_SKIPPED) {
    std::memset(pbyBlock, 0, sRow.dwSize);
    if (!SMI_ReadRom(sRow.dwAddress, sRow.dwSize, pbyBlock, nullptr)) {
      ShowMessage(MESSAGE_READ_FAIL_BEFORE_WRITE, "", sRow.dwAddress);
      return FailBlock(BLOCK_READ_FAILED);
    }
    if (std::memcmp(pbyBlock, pbyData, sRow.dwSize) != 0) {
      ShowMessage(MESSAGE_14H_COMPARE_FAIL, "", sRow.dwAddress);
      return FailBlock(BLOCK_DIFFERS);
    }
  }
  LogPrint("DirectFlash", "          Updating Block at %X: Writing\n", sRow.dwAddress);
  return DoneCheck(pdwOffset, sRow.dwSize, true);
}

// A walk that cannot start or go on says why; nothing more is asked of the firmware.
bool RefuseWalk(const char* pcWhy) {
  ZYRPrintf("\nDirect flash stopped: %s.\n", pcWhy);
  SetReturnCodeByClass(ERROR_CLASS_WRITE_ROM_FAIL);
  LogPrint("DirectFlash", "Walk refused: %s\n", pcWhy);
  return false;
}

// The source of the hand-off: the whole image file for a secure image or an
// OEM secure platform, else the prepared new image.
struct DIRECT_SOURCE {
  BYTE* pbyLoaded;     // owned, when the file was loaded
  const BYTE* pbyData;
  DWORD dwSize;
};

bool TakeSource(DIRECT_SOURCE* ps) {
  *ps = DIRECT_SOURCE{nullptr, nullptr, 0};
  // On a platform with secure flash an image that is not secure is refused here, before the
  // firmware is asked for anything.
  if (IsSecureFlashSupported() && !IsSecureImage()) {
    ShowMessage(MESSAGE_IS_NOT_SECUREIMAGE, "");
    SetReturnCode(RETURN_CODE_INVALID_IMAGE);
    return false;
  }
  if (IsSecureImage() || IsOemSecurePlatform()) {
    // The file is taken from disk again as a whole, because the firmware is to get it as it stands
    // rather than the prepared buffer. The caller frees pbyLoaded.
    if (!LoadFileToBuffer(g_sIniValue.sFdFile.acFileName, &ps->pbyLoaded, &ps->dwSize)) return false;
    ps->pbyData = ps->pbyLoaded;
    return true;
  }
  if (g_pbyNewImgBuf == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return false;
  }
  ps->pbyData = g_pbyNewImgBuf;
  ps->dwSize = g_dwFileImgDataSize;
  return true;
}

}  // namespace

// A call can come back with 00h and still refuse the image, so the status is tested first and bit
// 0 of the output second. Both callers start the output at 0, so an output left unwritten does not
// read as a refusal.
bool CheckToolMasterResult(int iStatus, DWORD dwOutput) {
  if (static_cast<BYTE>(iStatus) != OVRIX_SUCCESS) {
    ReportOvrixStatus(iStatus, "(50h)");
    return false;
  }
  if ((dwOutput & SIGNATURE_REFUSED) != 0) {
    ShowMessage(MESSAGE_DIGITAL_SIGNATURE_FAILED, "(50h)");
    SetReturnCode(RETURN_CODE_OVRIX_FAILED);
    return false;
  }
  return true;
}

bool SMI_ToolMasterPassBegin(DWORD dwPieces) {
  DWORD dwOutput = 0;
  // A null piece marks the opening call, and the size argument then carries the number of pieces
  // instead of a byte count.
  const int iStatus = ZYRToolMasterPassImage(nullptr, dwPieces, &dwOutput);
  return CheckToolMasterResult(iStatus, dwOutput);
}

bool SMI_ToolMasterPassBlock(const BYTE* pbyPiece, DWORD dwSize) {
  DWORD dwOutput = 0;
  const int iStatus = ZYRToolMasterPassImage(pbyPiece, dwSize, &dwOutput);
  return CheckToolMasterResult(iStatus, dwOutput);
}

int SMI_InformBiosWriteImage(DWORD dwImageOffset, DWORD dwSize, DWORD dwAddress, BYTE* pbBusy) {
  // A failing answer after a busy one must not leave the flag standing: the
  // caller would ask again for ever.
  *pbBusy = 0;
  BYTE byCl = 0;
  const int iStatus = ZYRInformBiosWriteImage(dwImageOffset, dwSize, dwAddress, &byCl);
  if (IsOvrixSuccessOrSkip(iStatus)) *pbBusy = (byCl & BUSY_BIT) != 0 ? 1 : 0;
  return iStatus;
}

bool WriteImageInPieces(const BYTE* pbyData, DWORD dwSize) {
  // Rounds up: 0x28000 bytes make two full pieces and a third of 0x8000. The count is announced
  // first, so it has to match the number of blocks the loop sends.
  const DWORD dwPieces = dwSize / DIRECT_FLASH_PIECE_SIZE + (dwSize % DIRECT_FLASH_PIECE_SIZE != 0 ? 1 : 0);
  if (!SMI_ToolMasterPassBegin(dwPieces)) return false;
  for (DWORD i = 0; i < dwPieces; ++i) {
    const DWORD dwLeft = dwSize - i * DIRECT_FLASH_PIECE_SIZE;
    const DWORD dwPiece = dwLeft < DIRECT_FLASH_PIECE_SIZE ? dwLeft : DIRECT_FLASH_PIECE_SIZE;
    if (!SMI_ToolMasterPassBlock(pbyData + QWORD{i} * DIRECT_FLASH_PIECE_SIZE, dwPiece)) return false;
  }
  return true;
}

int DirectFlash_InformBiosWriteBlock(DWORD* pdwOffset, const BYTE* pbyData, DWORD dwRow, DWORD dwBiosOffset,
                                     DWORD dwHandedSize) {
  LogPrint("DirectFlash", "iBlockCount = %X\n", dwRow);
  g_bRomWritten = 1;
  const FLASH_BLOCK_ENTRY& sRow = g_sBlockTable[dwRow];
  if (sRow.bySkip) return DoneCheck(pdwOffset, sRow.dwSize, false);
  // The platform's map is read also when nothing is compared: a lock is never left to the firmware alone.
  if (IsBlockLockedByPlatform(sRow.dwAddress, sRow.dwSize)) {
    NoteLockedBlock(sRow.dwAddress, sRow.dwSize);
    return DoneCheck(pdwOffset, sRow.dwSize, false);
  }
  if (IsOutsideHandedImage(sRow, dwBiosOffset, dwHandedSize)) {
    LogPrint("DirectFlash", "Block at %X is outside the image handed over: skipped\n", sRow.dwAddress);
    return DoneCheck(pdwOffset, sRow.dwSize, false);
  }
  LogPrint("DirectFlash", "memory allocation block at %X: Size: %X i = %X\n", sRow.dwAddress, sRow.dwSize, dwRow);
  FlushStdStreams();
  BYTE* pbyBlock = nullptr;
  if (!IsCompareDisabled()) {
    pbyBlock = static_cast<BYTE*>(AllocZeroMem(sRow.dwSize));
    if (pbyBlock == nullptr) {
      ShowMessage(MESSAGE_ALLOC_MEM_FAILED, " (%d)", ALLOC_FAILURE_NUMBER);
      SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
      return FailBlock(BLOCK_NO_MEMORY);
    }
  }
  const int iResult = WriteRow(pdwOffset, pbyData, sRow, dwBiosOffset, pbyBlock);
  FreeMemAndNull(&pbyBlock);
  return iResult;
}

bool DirectFlash_InformBiosWriteImage(bool bBeep, DWORD dwBiosOffset, DWORD dwHandedSize) {
  if (g_pbyNewImgBuf == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return false;
  }
  const DWORD dwFrequency = g_sArgValue.dwBeepFrequency == 0 ? BEEP_DEFAULT_FREQUENCY : g_sArgValue.dwBeepFrequency;
  const DWORD dwRows = GetBlockCount() < FLASH_TABLE_SIZE ? GetBlockCount() : FLASH_TABLE_SIZE;
  if (dwRows == 0) return RefuseWalk("the flash block table is empty");
  ShowBlockProgress(READING_TITLE, g_sBlockTable[0].dwAddress,
                    Percent(QWORD{g_sBlockTable[0].dwAddress} + g_sBlockTable[0].dwSize - g_dwRomBaseAddr));
  g_dwNewImgIndex = 0;
  DWORD dwOffset = 0;
  // The walk ends at the part's end, and never runs past the table's rows.
  for (DWORD dwRow = 0; dwRow < dwRows; ++dwRow) {
    LogPrint("DirectFlash", "         Read block %X\n", dwOffset);
    if (bBeep && dwRow % BEEP_ROW_INTERVAL == 0) SpeakerOn(dwFrequency);
    ShowBlockProgress(READING_TITLE, g_dwRomBaseAddr + dwOffset, Percent(QWORD{dwOffset} + g_dwBlockSize));
    if (QWORD{dwOffset} + g_sBlockTable[dwRow].dwSize > g_dwImageBufferSize) {
      if (bBeep) SpeakerOff();
      return RefuseWalk("a block lies past the image buffer");
    }
    const DWORD dwAt = dwOffset;
    int iResult = BLOCK_DIFFERS;
    for (int iCall = 0; iCall < Attempts(g_iVerifyErrorRetry) && iResult == BLOCK_DIFFERS; ++iCall) {
      DWORD dwRowOffset = dwAt;
      iResult = DirectFlash_InformBiosWriteBlock(&dwRowOffset, g_pbyNewImgBuf + dwAt, dwRow, dwBiosOffset,
                                                 dwHandedSize);
      dwOffset = dwRowOffset;
    }
    if (bBeep) SpeakerOff();
    // Only a block that still differs after its last try fails the run.
    if (iResult == BLOCK_DIFFERS) SetReturnCode(RETURN_CODE_VERIFY_FAILED);
    if (iResult == BLOCK_END) return true;
    if (iResult < 0) return false;
  }
  LogPrint("DirectFlash", "Walk ended after %u rows at %X\n", dwRows, dwOffset);
  return true;
}

bool DirectFlash() {
  LogEnterFunction(__func__, "");
  DIRECT_SOURCE sSource;
  if (!TakeSource(&sSource)) {
    LogLeaveFunction(__func__, " (no source)");
    return false;
  }
  // A source smaller than the part is taken to begin at the BIOS region, one of full size or more
  // at the start of the part.
  const DWORD dwBiosOffset = sSource.dwSize < g_dwFlashPartSize ? BiosRegionOffset() : 0;
  const BYTE* pbyHanded = sSource.pbyData;
  DWORD dwHanded = sSource.dwSize;
  DWORD dwCovered = g_dwFlashPartSize - (dwBiosOffset < g_dwFlashPartSize ? dwBiosOffset : g_dwFlashPartSize);
  if (sSource.pbyLoaded == nullptr) {
    // The new image holds the part; what the file carried besides (a header,
    // an EC part) is not in it, so no more than the flash image goes over.
    pbyHanded += dwBiosOffset;
    // With a 0x1000000 part, a prepared image counted as 0x1000800 bytes is cut to 0x1000000. One
    // of 0xC00000 with the BIOS region at 0x400000 starts 0x400000 into the buffer and goes over
    // whole.
    if (dwHanded > dwCovered) dwHanded = dwCovered;
    dwCovered = dwHanded;
  }
  // The order matters: function 51h names offsets in the image that function 50h delivered, so the
  // walk must not start after a failed hand-off.
  bool bResult = WriteImageInPieces(pbyHanded, dwHanded) &&
                 DirectFlash_InformBiosWriteImage(g_sArgValue.bBeep != 0, dwBiosOffset, dwCovered);
  // Freed only now because pbyHanded points into this buffer during the hand-off.
  FreeMemAndNull(&sSource.pbyLoaded);
  LogLeaveFunction(__func__, bResult ? "" : " (failed)");
  return bResult;
}
