#include "engine/flash/MeUpdate.h"

#include <vector>

#include "engine/firmware/smi_QMT.h"
#include "engine/image/ImageLoad.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/Console.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "base/RunBuffers.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func.h"
#include "generic/smi/smi_func_feature.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

using namespace MessageNumber;

namespace {

// 16 MB would need block index EFh for data, the index that closes the sequence.
constexpr DWORD ME_IMAGE_MAX = 0x800000;

bool Quiet() { return IsSilentMode(); }

// What the firmware does after the last block: 0 nothing, 4 shut down, 3 reboot.
BYTE MeWriteMode() {
  // The three conditions outrank the shutdown option: with bNoReboot and bShutdown both set the
  // mode is 0.
  const ARG_VALUE& a = g_sArgValue;
  if (g_sIniValue.sUpdateEc.iFlag != 0 || a.bNoReboot || a.bExtraDataType) return 0;
  return a.bShutdown ? 4 : 3;
}

// The false it returns becomes the 0 of SMI_GetMeSpecialArea.
bool RefuseSize(int iMessage) {
  ShowMessage(iMessage, "");
  SetReturnCode(RETURN_CODE_SIZE_ERROR);
  return false;
}

}  // namespace

int SMI_GetMeSpecialArea() {
  const BYTE byCode = RomSizeToCode(g_dwMeImgSize);
  if (byCode == ROM_SIZE_CODE_NONE || g_dwMeImgSize > ME_IMAGE_MAX) return RefuseSize(MESSAGE_ME_FILE_SIZE_ERROR);
  std::vector<BYTE> abyRequest(ME_PART_REQUEST_SIZE, 0);
  BYTE byAnswer = 0;
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(0x30), [&]() {
    // Each run of the call starts from a zeroed request, even if an earlier one left data in it.
    abyRequest.assign(ME_PART_REQUEST_SIZE, 0);
    return ZYRGetMePartInfo(byCode, abyRequest.data(), ME_PART_REQUEST_SIZE, &byAnswer);
  });
  // Firmware without function 30h does not block the update: the answer becomes "no size", which
  // skips the size comparison below and leads to success.
  if (sResult.byStatus == OVRIX_FUN_NOT_SUPPORTED) {
    byAnswer = ROM_SIZE_CODE_NONE;
  } else if (!IsOvrixSuccess(sResult.byStatus)) {
    ReportOvrixFailure(0x30, sResult.byStatus, nullptr);
    return 0;
  }
  if (byAnswer != ROM_SIZE_CODE_NONE && RomSizeCodeToBytes(byAnswer) < g_dwMeImgSize) {
    return RefuseSize(MESSAGE_SPECIAL_FILE_IS_LARGER);
  }
  return 1;
}

bool SMI_MeSpecialWrite(BYTE byIndex, DWORD dwSize, bool bMarked) {
  std::vector<BYTE> abyBlock(dwSize, 0);
  const QWORD qwOffset = QWORD{byIndex} * ME_BLOCK_SIZE;
  // Past the image's end nothing is copied. The closing index EFh gives offset 0xEF0000, beyond
  // the 8 MB limit, so that call sends zeros.
  if (g_pbyMeImgBuf != nullptr && qwOffset < g_dwMeImgSize) {
    const QWORD qwLeft = g_dwMeImgSize - qwOffset;
    ZYRCopyMem(abyBlock.data(), g_pbyMeImgBuf + qwOffset, static_cast<DWORD>(qwLeft < dwSize ? qwLeft : dwSize));
  }
  const BYTE byMode = MeWriteMode();
  BYTE byCl, byCh;
  // The two protocols place the mark differently. Above 1807h, byCh is the index and byCl is the
  // mode for a marked block, else EFh. Up to 1807h, byCl is the mode in each call and byCh is the
  // index, or EFh for a marked block.
  if (g_sArgValue.dwOvrixVersion > ME_OLD_MARK_PROTOCOL_LAST) {
    byCl = bMarked ? byMode : ME_CLOSING_INDEX;
    byCh = byIndex;
  } else {
    byCl = byMode;
    byCh = bMarked ? ME_CLOSING_INDEX : byIndex;
  }
  const OVRIX_FRAME_RESULT sResult =
      RunOvrixFrame(OvrixFrameFor(0x31), [&]() { return ZYRMeWrite(abyBlock.data(), dwSize, byCl, byCh); });
  if (IsOvrixSuccess(sResult.byStatus)) return true;
  ReportOvrixFailure(0x31, sResult.byStatus, nullptr);
  return false;
}

bool FlashCalpellaME() {
  LogEnterFunction(__func__, "");
  if (g_pbyMeImgBuf == nullptr || g_dwMeImgSize == 0) {
    LogLeaveFunction(__func__, " (no ME image loaded)");
    return true;
  }
  const DWORD dwSize = g_dwMeImgSize;
  const DWORD dwFull = dwSize / ME_BLOCK_SIZE;
  const DWORD dwRest = dwSize % ME_BLOCK_SIZE;
  // An image under 64 KB has no full block; dividing by 1 avoids a division by zero and shows 100
  // for its single block.
  const DWORD dwDivisor = dwFull == 0 ? 1 : dwFull;
  if (!Quiet()) {
    ZYRPrintf("                        Update special area...\n");
    ZYRPrintf("                        Updating special data 0%%        \r");
  }
  bool bDone = true;
  // The first failed block ends the loop, and neither the remainder nor the closing call is sent
  // then.
  for (DWORD i = 0; i < dwFull && bDone; ++i) {
    if (!Quiet()) ZYRPrintf("                        Updating special data %u%%        \r", (i * 100 + 100) / dwDivisor);
    bDone = SMI_MeSpecialWrite(static_cast<BYTE>(i), ME_BLOCK_SIZE, false);
    if (bDone && dwRest == 0 && i + 1 == dwFull && !Quiet()) {
      ZYRPrintf("\n                        Special data flash complete.\n");
    }
  }
  // An image of 0x28000 bytes goes out as blocks 0 and 1 of 0x10000, block 2 of 0x8000 marked,
  // then the closing call of 0x8000, also marked. One of 0x20000 bytes sends blocks 0 and 1, then
  // an unmarked closing call of 0x10000.
  if (bDone && dwRest != 0) {
    if (!Quiet()) ZYRPrintf("                        Updating special data %u%%        \r", (dwFull * 100 + 100) / dwDivisor);
    bDone = SMI_MeSpecialWrite(static_cast<BYTE>(dwFull), dwRest, true);
    if (bDone && !Quiet()) ZYRPrintf("\n                        Special data flash complete.\n");
    bDone = bDone && SMI_MeSpecialWrite(ME_CLOSING_INDEX, dwRest, true);
  } else if (bDone) {
    bDone = SMI_MeSpecialWrite(ME_CLOSING_INDEX, ME_BLOCK_SIZE, false);
  }
  // Freed after a failure too, so a later call finds no image and writes nothing.
  FreeMemAndNull(&g_pbyMeImgBuf);
  LogLeaveFunction(__func__, bDone ? "" : " (ME write failed)");
  return bDone;
}
