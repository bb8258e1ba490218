#include "engine/firmware/BoardOem.h"

#include <cassert>

#include "engine/firmware/smi_QMT.h"
#include "engine/flash/FlashLayout.h"
#include "engine/image/ImageLoad.h"
#include "base/CommFunc.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "base/RunBuffers.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

constexpr DWORD OEM_CUSTOM_WORD_SIZE = 32;
constexpr char g_szOemCustomInput[OEM_CUSTOM_INPUT_MAX][OEM_CUSTOM_WORD_SIZE] = {"ECCMD", "OEMOACMD", "MFG"};
// A word's row is the number SetBoardFlag switches on, so the two must be changed together.
constexpr char g_szOemCustomOutput[OEM_CUSTOM_OUTPUT_MAX][OEM_CUSTOM_WORD_SIZE] = {"SERVER", "WQX", "MFG",
                                                                                 "COMMERCIAL"};
// Rows of g_szOemCustomInput; they must follow its order.
constexpr int INPUT_ECCMD = 0;
constexpr int INPUT_MFG = 2;

constexpr DWORD MODEL_CHECK_PIECE = 0x1000;

// Bits of the state byte from function 1Ch; C7h has all five set.
constexpr BYTE ATP_STATE_VALID = 0x80;
constexpr BYTE ATP_ENROLLED = 0x01;
constexpr BYTE ATP_NOT_STOLEN = 0x02;
constexpr BYTE ATP_TIMER_ENOUGH = 0x04;
constexpr BYTE ATP_UNLOCKED = 0x40;
constexpr int ATP_ALLOWED = 1;
constexpr int ATP_QUERY_FAILED = -1;

constexpr DWORD HOOK_FLASH_COMPLETE = 0;
constexpr DWORD HOOK_INTERFACE_READY = 1;
constexpr DWORD HOOK_FLASH_ACCESS = 2;
constexpr DWORD HOOK_UNUSED = 3;
constexpr DWORD HOOK_EC_ACCESS = 4;
constexpr DWORD HOOK_BEFORE_CONFIRM = 7;
constexpr DWORD HOOK_AFTER_CONFIRM = 8;

// Appends a text and its zero byte when both fit before the end byte.
void AppendWord(BYTE* pbyBuffer, DWORD* pdwUsed, const char* pcWord) {
  const DWORD dwLength = static_cast<DWORD>(ZYRStrLen(pcWord));
  // A shorter copy length means the word would be cut. It is then left out whole, as a shortened
  // word would be a different one.
  if (OemCustomCopyLength(*pdwUsed, OEM_CUSTOM_BUFFER_SIZE, dwLength) < dwLength) {
    LogPrint("DetectSpecialBoardType", "Word dropped, the request is full: %s\n", pcWord);
    return;
  }
  // Copies the letters alone: the zero byte is there only because the caller's buffer starts
  // zeroed. "MFG" at 0 moves *pdwUsed to 4.
  ZYRCopyMem(pbyBuffer + *pdwUsed, pcWord, dwLength);
  *pdwUsed += dwLength + 1;
}

// Flags are set here and not cleared, so several words in one answer add up.
void SetBoardFlag(ARG_VALUE* pArgValue, int iWord) {
  switch (iWord) {
    case 0: pArgValue->bBoardServer = 1; break;
    case 1: pArgValue->bBoardWqx = 1; break;
    case 2: pArgValue->bBoardMfg = 1; break;
    case 3: pArgValue->bBoardCommercial = 1; break;
    default: break;
  }
}

// The EC image goes first, then the new image; what an EC piece carries in
// EDI is its offset, an image piece its flash address.
struct MODEL_CHECK_PIECES {
  DWORD dwEcPieces;
  DWORD dwImagePieces;
};

// The division drops a rest below 4 KB. A 16 MB part without an EC update gives 0 and 4096 pieces.
MODEL_CHECK_PIECES CountModelCheckPieces() {
  MODEL_CHECK_PIECES s = {0, g_dwFlashPartSize / MODEL_CHECK_PIECE};
  if (g_sIniValue.sUpdateEc.iFlag != 0 && g_pbyEcImgBuf != nullptr) {
    // Never past the EC buffer, whatever size was recorded.
    const DWORD dwEcSize = g_dwEcSize < EC_IMAGE_BUFFER_SIZE ? g_dwEcSize : EC_IMAGE_BUFFER_SIZE;
    s.dwEcPieces = dwEcSize / MODEL_CHECK_PIECE;
  }
  return s;
}

// The address of image piece k is taken from the part's base: the block table
// has fewer rows than pieces on any part with blocks above 4 KB.
void ModelCheckPiece(const MODEL_CHECK_PIECES& sPieces, DWORD dwPiece, const BYTE** ppbyData, DWORD* pdwEdi) {
  if (dwPiece < sPieces.dwEcPieces) {
    *ppbyData = g_pbyEcImgBuf + dwPiece * MODEL_CHECK_PIECE;
    *pdwEdi = dwPiece * MODEL_CHECK_PIECE;
    return;
  }
  // With 32 EC pieces, piece 33 is image piece 1: offset 1000h in the image and 1000h above the
  // ROM base.
  const DWORD dwOffset = (dwPiece - sPieces.dwEcPieces) * MODEL_CHECK_PIECE;
  *ppbyData = g_pbyNewImgBuf + dwOffset;
  *pdwEdi = g_dwRomBaseAddr + dwOffset;
}

int ShowAntiTheftRefusal(BYTE byState) {
  // The caller has found at least one of the three bits missing, so the last branch can only mean
  // the timer bit.
  if ((byState & ATP_NOT_STOLEN) == 0) {
    ShowMessage(MESSAGE_STOLEN_MODE, "");
  } else if ((byState & ATP_UNLOCKED) == 0) {
    ShowMessage(MESSAGE_ANTI_THEFT, "");
  } else {
    ShowMessage(MESSAGE_TIMER_NOT_ENOUGH, "");
  }
  // The caller returns this result directly, so its leave line is written here under its name.
  LogLeaveFunction("SMI_IsATpSupport", " (AT is enrolled, not allow flash.)");
  return byState;
}

bool NotifyHookPoint(DWORD dwHookId) {
  const OVRIX_FRAME_RESULT sResult =
      RunOvrixFrame(OvrixFrameFor(0x1F), [&]() { return ZYRNotifyHookPoint(dwHookId); });
  return IsOvrixSuccess(sResult.byStatus);
}

}  // namespace

// With 90 of 100 bytes used, 8 remain beside the two reserved ones, so a word of 10 letters gets
// 8. The callers compare this with the full length and drop the word.
DWORD OemCustomCopyLength(DWORD dwUsed, DWORD dwLength, DWORD dwWordLength) {
  // The word, its zero byte and the end byte after it.
  if (dwUsed + 2 > dwLength) return 0;
  // The test above keeps this unsigned subtraction from wrapping.
  const DWORD dwRoom = dwLength - dwUsed - 2;
  return dwWordLength < dwRoom ? dwWordLength : dwRoom;
}

void OemCustomInputPushCmd(BYTE* pbyBuffer, int iLength, int* piUsed, int iCmd) {
  assert(pbyBuffer != nullptr && iLength > 0 && piUsed != nullptr);
  assert(iCmd >= 0 && iCmd < OEM_CUSTOM_INPUT_MAX);
  // The asserts vanish when NDEBUG is defined, so their conditions are tested again. A negative
  // *piUsed is refused as well, since the cast to DWORD would make it huge.
  if (pbyBuffer == nullptr || iLength <= 0 || piUsed == nullptr || *piUsed < 0) return;
  if (iCmd < 0 || iCmd >= OEM_CUSTOM_INPUT_MAX) return;
  DWORD dwUsed = static_cast<DWORD>(*piUsed);
  const DWORD dwWord = static_cast<DWORD>(ZYRStrLen(g_szOemCustomInput[iCmd]));
  // A word that does not fit is dropped silently and *piUsed stays as it was; a caller can tell
  // only by comparing it.
  if (OemCustomCopyLength(dwUsed, static_cast<DWORD>(iLength), dwWord) < dwWord) return;
  ZYRCopyMem(pbyBuffer + dwUsed, g_szOemCustomInput[iCmd], dwWord);
  // Written outright, unlike in AppendWord, so the caller's buffer need not be zeroed.
  pbyBuffer[dwUsed + dwWord] = 0;
  *piUsed = static_cast<int>(dwUsed + dwWord + 1);
}

void OemCustomInputEnd(BYTE* pbyBuffer, int iLength, int* piUsed) {
  assert(pbyBuffer != nullptr && iLength > 0 && piUsed != nullptr);
  // A word placed by OemCustomInputPushCmd leaves at least this one byte free.
  if (pbyBuffer == nullptr || iLength <= 0 || piUsed == nullptr || *piUsed < 0 || *piUsed >= iLength) return;
  pbyBuffer[*piUsed] = OEM_CUSTOM_END;
  ++*piUsed;
}

bool OemCustomOutputPopCmd(const BYTE* pbyAnswer, DWORD dwLength, DWORD* pdwPosition, int* piWord) {
  DWORD dwAt = *pdwPosition;
  // The bound is tested first, so the answer is not read at or past dwLength.
  if (dwAt >= dwLength || pbyAnswer[dwAt] == OEM_CUSTOM_END || pbyAnswer[dwAt] == 0) return false;
  DWORD dwEnd = dwAt;
  while (dwEnd < dwLength && pbyAnswer[dwEnd] != 0) ++dwEnd;
  if (dwEnd >= dwLength) return false;
  const DWORD dwWord = dwEnd - dwAt;
  for (int i = 0; i < OEM_CUSTOM_OUTPUT_MAX; ++i) {
    // The lengths must agree before the bytes are compared, or "MFGX" would pass for "MFG".
    if (ZYRStrLen(g_szOemCustomOutput[i]) == dwWord &&
        ZYRCompareMem(g_szOemCustomOutput[i], pbyAnswer + dwAt, dwWord) == 0) {
      *piWord = i;
      *pdwPosition = dwEnd + 1;
      return true;
    }
  }
  // An unknown word leaves *pdwPosition where it was and ends the caller's loop, so words behind
  // it are not read.
  return false;
}

void DetectSpecialBoardType(ARG_VALUE* pArgValue) {
  LogEnterFunction(__func__, "");
  BYTE abyBuffer[OEM_CUSTOM_BUFFER_SIZE] = {};
  DWORD dwUsed = 0;
  if (pArgValue->bMfgOption) AppendWord(abyBuffer, &dwUsed, g_szOemCustomInput[INPUT_MFG]);
  if (pArgValue->bOemCustom && pArgValue->acOemCustomWord[0] != '\0') {
    char acWord[sizeof(pArgValue->acOemCustomWord) + 1] = {};
    BoundedStrCopy(acWord, pArgValue->acOemCustomWord, sizeof(acWord));
    AppendWord(abyBuffer, &dwUsed, acWord);
  }
  // Either source of an EC update adds the word, and both together add it once.
  if (g_sIniValue.sUpdateEc.iFlag != 0 || IsEcUpdateRequested()) {
    AppendWord(abyBuffer, &dwUsed, g_szOemCustomInput[INPUT_ECCMD]);
  }
  // With no word the end byte stands behind one zero byte.
  abyBuffer[dwUsed == 0 ? 1 : dwUsed] = OEM_CUSTOM_END;
  DumpHex(abyBuffer, sizeof(abyBuffer));
  // The whole buffer is handed over, not just the used part, because the answer is read back from
  // it.
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(
      OvrixFrameFor(0x19), [&]() { return ZYRFlashOemOdmCustom1(abyBuffer, sizeof(abyBuffer)); });
  if (!IsOvrixSuccess(sResult.byStatus)) return;
  // An answer of "SERVER", "MFG" and the end byte sets bBoardServer and bBoardMfg: the position
  // goes from 0 to 7, then to 11, where FFh stops the loop.
  DWORD dwPosition = 0;
  int iWord = 0;
  while (OemCustomOutputPopCmd(abyBuffer, sizeof(abyBuffer), &dwPosition, &iWord)) SetBoardFlag(pArgValue, iWord);
  LogLeaveFunction(__func__, "");
}

bool SMI_OemOdmCustom2(BYTE byCl, BYTE byCh) {
  LogEnterFunction(__func__, "");
  const OVRIX_FRAME_RESULT sResult =
      RunOvrixFrame(OvrixFrameFor(0x1A), [&]() { return ZYRFlashOemOdmCustom2(byCl, byCh); });
  // The frame's end flag is tested rather than the success status, so a call the firmware left
  // unhandled can still count as true.
  if (!sResult.bEnded) {
    LogPrint(__func__, "PopError1A:al:%X\n", sResult.byStatus);
    LogLeaveFunction(__func__, " (CallDriver OemOdmCustom2 fail)");
    return false;
  }
  LogLeaveFunction(__func__, "");
  return true;
}

int SMI_SkipModelCheckVerify() {
  LogEnterFunction(__func__, "");
  if (g_pbyNewImgBuf == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    LogLeaveFunction(__func__, " (no image buffer)");
    return 0;
  }
  const MODEL_CHECK_PIECES sPieces = CountModelCheckPieces();
  const DWORD dwPieces = sPieces.dwEcPieces + sPieces.dwImagePieces;
  // With no pieces at all the loop is skipped, and this is the status the failure report gets.
  BYTE byLast = 0x01;
  for (DWORD dwPiece = 0; dwPiece < dwPieces; ++dwPiece) {
    const BYTE* pbyData = nullptr;
    DWORD dwEdi = 0;
    ModelCheckPiece(sPieces, dwPiece, &pbyData, &dwEdi);
    const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(
        OvrixFrameFor(0x1B), [&]() { return ZYRSkipModelCheckVerify(MODEL_CHECK_PIECE, pbyData, dwEdi); });
    byLast = sResult.byStatus;
    // One accepted piece settles the check for both images; the remaining pieces are not sent.
    if (byLast == OVRIX_SUCCESS) {
      LogLeaveFunction(__func__, "");
      return 0;
    }
    // The data's place is named by its offset in the image it comes from.
    const DWORD dwDataOffset = (dwPiece < sPieces.dwEcPieces ? dwPiece : dwPiece - sPieces.dwEcPieces) * MODEL_CHECK_PIECE;
    LogPrint(__func__, "PopError1B:esi:%X, edi:%X, ecx:%X, al:%X\n", dwDataOffset, dwEdi, MODEL_CHECK_PIECE, byLast);
    // A request for the next block and any other status go on to the next piece alike; only the
    // log differs. An unsupported function ends the loop at once.
    if (byLast == FBTS_NEXT_BLOCK) {
      LogPrint(__func__, "\n            Next block: %X.\n", dwPiece);
    } else if (byLast == OVRIX_FUN_NOT_SUPPORTED) {
      LogPrint(__func__, "\nWarning: MC Check not support.\n");
      LogLeaveFunction(__func__, "");
      return 0;
    }
  }
  ReportOvrixFailure(0x1B, byLast, nullptr);
  LogLeaveFunction(__func__, " (model check not accepted)");
  return -1;
}

int SMI_IsATpSupport() {
  LogEnterFunction(__func__, "");
  BYTE byState = 0;
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(0x1C), [&]() { return ZYRGetATpInfo(&byState); });
  if (sResult.byStatus == OVRIX_FUN_NOT_SUPPORTED) {
    byState = 0;
  } else if (!IsOvrixSuccess(sResult.byStatus)) {
    ReportOvrixFailure(0x1C, sResult.byStatus, nullptr);
    LogLeaveFunction(__func__, " (Function not support or BIOS return not success)");
    // Negative, so it cannot be taken for a refused state byte, which has bits 7 and 0 set and is
    // at least 81h.
    return ATP_QUERY_FAILED;
  }
  LogPrint(__func__, "Anti-theft state: %02X\n", byState);
  if ((byState & ATP_STATE_VALID) == 0) {
    LogLeaveFunction(__func__, "");
    return ATP_ALLOWED;
  }
  // The mask is 46h. State 83h leaves 02h under it and is refused, C7h leaves 46h and passes. A
  // platform that is not enrolled skips this test.
  const BYTE byNeeded = ATP_NOT_STOLEN | ATP_TIMER_ENOUGH | ATP_UNLOCKED;
  if ((byState & ATP_ENROLLED) != 0 && (byState & byNeeded) != byNeeded) return ShowAntiTheftRefusal(byState);
  g_sArgValue.bAtpFlag = 1;
  LogLeaveFunction(__func__, "");
  return ATP_ALLOWED;
}

bool SMI_NotifyHookPoint0() { return NotifyHookPoint(HOOK_FLASH_COMPLETE); }
bool SMI_NotifyHookPoint1() { return NotifyHookPoint(HOOK_INTERFACE_READY); }
bool SMI_NotifyHookPoint2() { return NotifyHookPoint(HOOK_FLASH_ACCESS); }
bool SMI_NotifyHookPoint3() { return NotifyHookPoint(HOOK_UNUSED); }
bool SMI_NotifyHookPoint4() { return NotifyHookPoint(HOOK_EC_ACCESS); }
bool SMI_NotifyHookPointConfirm(bool bBefore) {
  return NotifyHookPoint(bBefore ? HOOK_BEFORE_CONFIRM : HOOK_AFTER_CONFIRM);
}
