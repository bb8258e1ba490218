// The firmware's image check (4Dh): a stand-in firmware leads the dialogue
// from the input, asking for blocks anywhere and of any size and ending on any
// verdict. Every block the program brings must be exactly the image's bytes
// at the address asked for (never a byte from beyond the image, which lies in
// a buffer of its own size), and the outcome is one of the documented ones.
#include "FuzzAnswers.h"
#include "engine/firmware/BootGuard.h"
#include "engine/flash/FlashLayout.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "front/kavrit.h"
#include "generic/smi/dos/SmiCall.h"
#include "base/iniproc/PlatformIni.h"
#include "generic/smi/smi_func_feature.h"

namespace {

constexpr uint8_t FN_IMAGE_CHECK = 0x4D;
constexpr uint32_t CALLS_MAX = 64;

struct DIALOGUE {
  const std::vector<uint8_t>* pabyImage = nullptr;
  bool bAsked = false;  // the last answer asked for a block
  uint32_t dwAskedAddress = 0, dwAskedSize = 0;
  uint32_t dwCalls = 0;
};
DIALOGUE g_sDialogue;

// What the program brought must be what the last request named.
void CheckBrought(const MACHINE_SMI_REGS& sRegs) {
  if (!g_sDialogue.bAsked) return;
  FUZZ_CHECK(sRegs.dwEcx == g_sDialogue.dwAskedSize && sRegs.dwEcx <= IMAGE_CHECK_BLOCK_MAX);
  const QWORD qwOffset = QWORD{g_sDialogue.dwAskedAddress} - g_dwRomBaseAddr;
  const std::vector<uint8_t>& aby = *g_sDialogue.pabyImage;
  FUZZ_CHECK(g_sDialogue.dwAskedAddress >= g_dwRomBaseAddr && qwOffset + sRegs.dwEcx <= aby.size());
  std::vector<uint8_t> abyBlock(sRegs.dwEcx);
  if (!abyBlock.empty()) FUZZ_CHECK(SimPhysRead(sRegs.dwEdi, abyBlock.data(), sRegs.dwEcx));
  FUZZ_CHECK(std::equal(abyBlock.begin(), abyBlock.end(), aby.begin() + static_cast<long>(qwOffset)));
}

void RegisterStandIn() {
  SimFirmwareOverride(FN_IMAGE_CHECK, [](SIM_SMI_CALL& sCall) {
    MACHINE_SMI_REGS* pRegs = sCall.pRegs;
    CheckBrought(*pRegs);
    FuzzInput& sIn = FuzzAnswerScript();
    // A dialogue the input does not end is ended here, as the program has no limit of its own.
    const bool bVerdict = ++g_sDialogue.dwCalls > CALLS_MAX || sIn.Left() == 0;
    const uint8_t byAnswer = bVerdict ? OVRIX_SUCCESS : sIn.Byte();
    g_sDialogue.bAsked = byAnswer == FBTS_NEXT_BLOCK;
    if (byAnswer == 0xFF) return true;  // no notice taken: AL keeps the command value
    pRegs->dwEcx = sIn.Dword();
    pRegs->dwEdi = sIn.Dword();
    pRegs->dwEsi = sIn.Dword();
    g_sDialogue.dwAskedSize = pRegs->dwEcx;
    g_sDialogue.dwAskedAddress = pRegs->dwEdi;
    SimSetAl(pRegs, byAnswer);
    return true;
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzOpenMachine({"flash.size=1M"});
  RegisterStandIn();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzStartQuietRun();
  FuzzForgetRegisters();
  FuzzInput sIn(pbyData, nSize);
  // The part: 4 KB to 512 KB; the image: up to 128 KB, smaller or larger than the part.
  const uint8_t byShape = sIn.Byte();
  g_dwFlashPartSize = 0x1000u << (byShape % 8);
  g_dwRomBaseAddr = static_cast<DWORD>(0x100000000ull - g_dwFlashPartSize);
  const DWORD dwMask = sIn.Byte();
  std::vector<uint8_t> abyImage((byShape >> 3) * 0x1000u + sIn.Byte());
  for (size_t i = 0; i < abyImage.size(); i++) abyImage[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  FuzzSetAnswerScript(sIn.Rest());
  g_sDialogue = DIALOGUE{};
  g_sDialogue.pabyImage = &abyImage;

  BYTE byResult = 0x55;
  const bool bPassed = SMI_SpecificCheckByBios(abyImage.data(), static_cast<DWORD>(abyImage.size()), dwMask, &byResult);
  FUZZ_CHECK(byResult == BOOT_GUARD_PASSED || byResult == BOOT_GUARD_CALL_FAILED || byResult == BOOT_GUARD_PAST_IMAGE ||
             byResult == BOOT_GUARD_FEATURE_REFUSED || byResult == BOOT_GUARD_BLOCK_TOO_LARGE);
  FUZZ_CHECK(bPassed == (byResult == BOOT_GUARD_PASSED));
  // A refusal reaches the verdict without one more call carrying a block.
  FUZZ_CHECK(!g_sDialogue.bAsked || byResult != BOOT_GUARD_PASSED);
  g_dwFlashPartSize = 0;
  g_dwRomBaseAddr = 0;
  ResetReturnCode();
  return 0;
}
