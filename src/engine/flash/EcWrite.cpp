// The EC writers: the whole image in one 20h call, or block by block with a
// progress line and, with -ECV, a verification after each pass.
#include <vector>

#include "base/ArgValue.h"
#include "engine/firmware/FirmwareChecks.h"
#include "engine/flash/EcUpdate.h"
#include "engine/firmware/smi_QMT.h"
#include "engine/image/ImageLoad.h"
#include "base/Console.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"
#include "generic/smi/smi_func.h"
#include "generic/smi/smi_func_feature.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

using namespace MessageNumber;

namespace {

constexpr DWORD HOOK_POINT_EC = 4;

const INI_UPDATE_EC& Ec() { return g_sIniValue.sUpdateEc; }
bool Quiet() { return IsSilentMode(); }

void Say(const char* pcText) {
  if (!Quiet()) ZYRPrintf("%s", pcText);
}

// Both mode functions return 0 unless the two ini values are 1, so the configured completion
// action reaches function 20h only when asked for on both counts.
bool ModesAsked() { return Ec().iFlag == 1 && Ec().iAction20h == 1; }

// The whole-image write's mode: 0 none, 2 shut down, 4 reboot, another value as it stands.
BYTE WholeImageWriteMode() {
  if (!ModesAsked()) return 0;
  switch (g_sIniValue.sFlashComplete.cAction) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 4;
    default: return static_cast<BYTE>(g_sIniValue.sFlashComplete.cAction);
  }
}

// Hook point 4 goes to the firmware before the EC is written; one attempt,
// and the write goes on whatever it answers.
void NotifyEcHookPoint() {
  RunOvrixFrame(OvrixFrameFor(0x1F), [] { return ZYRNotifyHookPoint(HOOK_POINT_EC); });
}

bool LoadEcPath(DWORD* pdwEcSize, BYTE* pbyEcImage) {
  // With no path configured the buffer and *pdwEcSize stay as the caller passed them, and that
  // image is the one written.
  if (Ec().acEcPath[0] == '\0') return true;
  return LoadEcFile(pdwEcSize, Ec().acEcPath, pbyEcImage);
}

// The ignore setting is tested first: when it is 1, CheckEcSize does not run, so no size message
// or return code can come from it.
bool SizeFits(DWORD dwEcSize) { return Ec().iIgnore21h == 1 || CheckEcSize(dwEcSize, nullptr); }

// False means "go on and write", whether no comparison was asked for or the contents differ; true
// lets the caller finish without touching the EC.
bool EcCompareSaysEqual(const BYTE* pbyEcImage, DWORD dwEcSize) {
  if (!Ec().bEcCompare) return false;
  if (CompareEc(pbyEcImage, dwEcSize)) return true;
  LogPrint("EcCompare", "EC compare finish\n");
  return false;
}

// The bytes of one block: the image from index x block size on, FFh where
// the block passes the image's end (nothing of the image lies there).
std::vector<BYTE> BlockBytes(const BYTE* pbyImage, DWORD dwImageSize, DWORD dwOffset, DWORD dwSize) {
  std::vector<BYTE> aby(dwSize, 0xFF);
  if (dwOffset < dwImageSize) {
    // For a 0x28000-byte image in 0x10000 blocks, index 2 starts at 0x20000: 0x8000 bytes are
    // copied and the other 0x8000 stay FFh.
    const DWORD dwTaken = dwImageSize - dwOffset < dwSize ? dwImageSize - dwOffset : dwSize;
    ZYRCopyMem(aby.data(), pbyImage + dwOffset, dwTaken);
  }
  return aby;
}

bool WriteOneBlock(BYTE byIndex, DWORD dwSize, const std::vector<BYTE>& abyBlock, bool bLast) {
  // The mode may make the firmware act, so it travels with the final call alone; the blocks before
  // it carry 0.
  const BYTE byMode = bLast ? GetEcWriteMode() : 0;
  NotifyEcHookPoint();
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(
      OvrixFrameFor(0x20), [&]() { return ZYREcWrite(abyBlock.data(), dwSize, byMode, byIndex); });
  if (IsOvrixSuccess(sResult.byStatus)) return true;
  ReportOvrixFailure(0x20, sResult.byStatus, nullptr);
  return false;
}

struct BLOCK_PLAN {
  DWORD dwBlockSize;
  DWORD dwCount;
  bool bOldProtocol;  // interface 1807h or below: short last block, then a mode call
};

void ShowPercent(DWORD dwIndex, const BLOCK_PLAN& sPlan, DWORD dwImageSize) {
  if (Quiet()) return;
  // An image smaller than one block would divide by 0.
  DWORD dwDivisor = dwImageSize / sPlan.dwBlockSize;
  if (dwDivisor == 0) dwDivisor = 1;
  ZYRPrintf("                        Updating EC %u%%        \r", (dwIndex + 1) * 100 / dwDivisor);
}

bool WritePass(const BYTE* pbyImage, DWORD dwImageSize, const BLOCK_PLAN& sPlan) {
  for (DWORD i = 0; i < sPlan.dwCount; ++i) {
    const DWORD dwOffset = i * sPlan.dwBlockSize;
    DWORD dwSize = sPlan.dwBlockSize;
    if (sPlan.bOldProtocol && dwImageSize - dwOffset < dwSize) dwSize = dwImageSize - dwOffset;
    const bool bLast = !sPlan.bOldProtocol && i == sPlan.dwCount - 1;
    if (!WriteOneBlock(static_cast<BYTE>(i), dwSize, BlockBytes(pbyImage, dwImageSize, dwOffset, dwSize), bLast)) {
      return false;
    }
    ShowPercent(i, sPlan, dwImageSize);
  }
  if (sPlan.bOldProtocol) {
    // Older firmware takes the write mode from one more call past the last block.
    const DWORD dwLastSize = dwImageSize - (sPlan.dwCount - 1) * sPlan.dwBlockSize;
    if (!WriteOneBlock(static_cast<BYTE>(sPlan.dwCount), dwLastSize, std::vector<BYTE>(dwLastSize, 0xFF), true)) {
      return false;
    }
  }
  Say("                        Updating EC 100%        \n");
  return true;
}

}  // namespace

// The block-wise write uses other mode numbers than the whole-image write: action 1 gives 5 here
// and 2 there, action 2 gives 1 here and 4 there. An action outside these two gives 0 instead of
// passing through, so the two tables must not be merged.
BYTE GetEcWriteMode() {
  if (!ModesAsked()) return 0;
  switch (g_sIniValue.sFlashComplete.cAction) {
    case 1: return 5;
    case 2: return 1;
    default: return 0;
  }
}

bool EcForceFlash(ARG_VALUE*, BYTE* pbyEcImage, DWORD* pdwEcSize) {
  LogEnterFunction(__func__, "");
  Say("\n                        Start EC Update\n");
  if (!LoadEcPath(pdwEcSize, pbyEcImage)) return false;
  // On this path the block size serves only the log line; the write below carries the whole image
  // with index 0.
  DWORD dwBlockSize = Ec().iFlag == 1 ? static_cast<DWORD>(Ec().iEcBlockSize) * 1024 : 0;
  if (dwBlockSize == 0) dwBlockSize = EC_DEFAULT_BLOCK_SIZE;
  const DWORD dwEcSize = *pdwEcSize;
  if (!SizeFits(dwEcSize)) return false;
  LogPrint(__func__, "EC size is 0x%x, and block size is 0x%x\n", dwEcSize, dwBlockSize);
  if (dwEcSize == 0) {
    LogPrint(__func__, "The EC size doesn't fit with the block size.\n");
    ShowMessage(MESSAGE_OVRIX, " (20h)");
    return false;
  }
  // An EC that already holds the image counts as a finished update, and neither the hook point nor
  // 20h is called.
  if (EcCompareSaysEqual(pbyEcImage, dwEcSize)) {
    Say("                        EC flash complete.\n");
    return true;
  }
  NotifyEcHookPoint();
  const BYTE byMode = WholeImageWriteMode();
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(0x20), [&]() {
    const int iStatus = ZYREcWrite(pbyEcImage, dwEcSize, byMode, 0);
    if (iStatus != 0) LogPrint("EcForceFlash", "EC write return: 0x%x, index=0x%x\n", iStatus, 0);
    return iStatus;
  });
  if (!IsOvrixSuccess(sResult.byStatus)) {
    ShowMessage(MESSAGE_OVRIX, " (20h)");
    ShowOvrixReturnCode(sResult.byStatus);
    return false;
  }
  Say("                        EC flash complete.\n");
  return true;
}

bool EcForceFlashWithPercentage(ARG_VALUE* pArgValue, BYTE* pbyEcImage, DWORD* pdwEcSize, BYTE,
                                const FLASH_BY_BIOS_RESULT*) {
  LogEnterFunction(__func__, "");
  const DWORD dwBlockSize =
      Ec().iFlag == 1 ? static_cast<DWORD>(Ec().iEcBlockSize < 0 ? 0 : Ec().iEcBlockSize) * 1024 : EC_DEFAULT_BLOCK_SIZE;
  if (dwBlockSize == 0) {
    Say("Update failed, please check the EC setting in the platform.ini\n");
    return false;
  }
  if (!LoadEcPath(pdwEcSize, pbyEcImage)) return false;
  const DWORD dwEcSize = *pdwEcSize;
  const DWORD dwCount = dwEcSize / dwBlockSize + (dwEcSize % dwBlockSize != 0 ? 1 : 0);
  // The index is 8 bits: more blocks would wrap and write only the count mod 256.
  if (dwCount == 0 || dwCount > EC_MAX_BLOCKS) {
    ShowMessage(MESSAGE_EC_FILE_SIZE_ERROR, " (%u blocks of 0x%x bytes; at most %u)", dwCount, dwBlockSize,
                EC_MAX_BLOCKS);
    SetReturnCode(RETURN_CODE_SIZE_ERROR);
    return false;
  }
  if (!SizeFits(dwEcSize)) return false;
  Say("                        Start EC Update\n");
  Say("                        Updating EC 0%        \r");
  if (EcCompareSaysEqual(pbyEcImage, dwEcSize)) {
    Say("                        Updating EC 100%        \n");
    Say("                        Updating EC complete.\n");
    return true;
  }
  NotifyEcHookPoint();
  const BLOCK_PLAN sPlan = {dwBlockSize, dwCount, pArgValue->dwOvrixVersion <= EC_OLD_BLOCK_PROTOCOL_LAST};
  const int iPasses = (g_iVerifyErrorRetry < 0 ? 0 : g_iVerifyErrorRetry) + 1;
  for (int iPass = 0; iPass < iPasses; ++iPass) {
    if (!WritePass(pbyEcImage, dwEcSize, sPlan)) return false;
    if (!pArgValue->bVerifyEc || CompareEc(pbyEcImage, dwEcSize)) {
      Say("                        Updating EC complete.\n");
      return true;
    }
    Say("                        EC Verify Fail!        \n");
    if (iPass + 1 < iPasses) LogPrint(__func__, "EC update Loop End\n");
  }
  ShowMessage(MESSAGE_EC_UPDATE_FAIL, "");
  return false;
}
