#include "engine/firmware/BootGuard.h"

#include <vector>

#include "engine/firmware/smi_QMT.h"
#include "engine/flash/FlashLayout.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "base/RunBuffers.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func_feature.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

// One call of the dialogue as the frame ended it, with what the firmware
// handed back.
struct EXCHANGE {
  BYTE byAnswer;
  DWORD dwRequestedSize;
  DWORD dwRequestedAddress;
  DWORD dwRefusedMask;
};

EXCHANGE CallFirmware(const BYTE* pbyBlock, DWORD dwSendSize) {
  EXCHANGE s = {};
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(0x4D), [&]() {
    // Every attempt sends the same block: the size is given afresh, since a
    // failed attempt hands back whatever the firmware left in ECX.
    s.dwRequestedSize = dwSendSize;
    return ZYRPassingImageSpecificCheck(&s.dwRequestedSize, pbyBlock, &s.dwRequestedAddress, &s.dwRefusedMask);
  });
  // When every attempt gave another answer, the last one stands: it fails the dialogue.
  s.byAnswer = sResult.byStatus;
  return s;
}

// The requested block into the block area; the size it holds becomes the
// size sent next. A block must lie wholly inside the image: one that only
// starts inside would send bytes from beyond it.
BYTE ServeRequest(const BYTE* pbyImage, DWORD dwImageSize, const EXCHANGE& s, BYTE* pbyBlock, DWORD* pdwSendSize) {
  if (s.dwRequestedSize > IMAGE_CHECK_BLOCK_MAX) {
    TRACE_LINE("Block size is over max size (64K)");
    return BOOT_GUARD_BLOCK_TOO_LARGE;
  }
  DWORD dwOffset = 0;
  if (!RomAddressToOffset(s.dwRequestedAddress, &dwOffset)) return BOOT_GUARD_CALL_FAILED;
  if (dwOffset >= dwImageSize || QWORD{dwOffset} + s.dwRequestedSize > dwImageSize) return BOOT_GUARD_PAST_IMAGE;
  ZYRCopyMem(pbyBlock, pbyImage + dwOffset, s.dwRequestedSize);
  *pdwSendSize = s.dwRequestedSize;
  return BOOT_GUARD_GOING_ON;
}

BYTE Judge(const EXCHANGE& s, DWORD dwSelectedMask) {
  switch (s.byAnswer) {
    case OVRIX_SUCCESS:
    case OVRIX_FUN_NOT_SUPPORTED: return BOOT_GUARD_PASSED;
    case FBTS_PERMISSION_DENY:
      if ((s.dwRefusedMask & dwSelectedMask) == 0) return BOOT_GUARD_PASSED;
      TRACE_LINE("Selected check feature failed");
      return BOOT_GUARD_FEATURE_REFUSED;
    default: return BOOT_GUARD_CALL_FAILED;  // the unchanged command value too
  }
}

}  // namespace

bool SMI_SpecificCheckByBios(const BYTE* pbyImage, DWORD dwImageSize, DWORD dwSelectedMask, BYTE* pbyResult) {
  LogEnterFunction(__func__, "");
  std::vector<BYTE> abyBlock(IMAGE_CHECK_BLOCK_MAX, 0);
  DWORD dwSendSize = 0;
  BYTE byResult = BOOT_GUARD_GOING_ON;
  while (byResult == BOOT_GUARD_GOING_ON) {
    const EXCHANGE s = CallFirmware(abyBlock.data(), dwSendSize);
    byResult = s.byAnswer == FBTS_NEXT_BLOCK ? ServeRequest(pbyImage, dwImageSize, s, abyBlock.data(), &dwSendSize)
                                            : Judge(s, dwSelectedMask);
  }
  if (pbyResult != nullptr) *pbyResult = byResult;
  char acNote[24];
  ZYRSprintf(acNote, sizeof(acNote), " (result %02Xh)", byResult);
  LogLeaveFunction(__func__, acNote);
  return byResult == BOOT_GUARD_PASSED;
}

bool CheckBootGuardVersion() {
  if (g_pbyNewImgBuf == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return false;
  }
  // Never more than the buffer holds, should the part outgrow it.
  const DWORD dwImageSize = g_dwFlashPartSize < g_dwImageBufferSize ? g_dwFlashPartSize : g_dwImageBufferSize;
  return SMI_SpecificCheckByBios(g_pbyNewImgBuf, dwImageSize, BOOT_GUARD_SELECTED_FEATURES);
}
