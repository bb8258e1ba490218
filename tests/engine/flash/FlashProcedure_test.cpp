// The flash procedure over the simulated machine: the refusals before the
// write, the OEM calls around it, the ROM selection, and what the
// preparation leaves in the new image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/FirmwarePhase.h"
#include "engine/flash/FlashProcedure.h"
#include "base/PlatformFacts.h"
#include "engine/image/RegionMap.h"
#include "base/ReturnCode.h"
#include "Sim.h"
#include "SimFlash.h"
#include "engine/flash/FlashFixture.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "base/iniproc/PlatformIni.h"

namespace {

// The part is 64 KB, the same size SetUp gives the simulated machine. With 4 KB blocks it has 16
// blocks, and 2 * BLOCK is offset 0x2000 in both the image buffers and the flash file.
constexpr DWORD PART = 0x10000;
constexpr DWORD BLOCK = 0x1000;

// Every test starts from a machine and an image that would flash successfully with one write, then
// changes a single condition. A count of zero writes therefore comes from that condition and not
// from an image with nothing to write.
class FlashProcedureTest : public FlashTest {
 protected:
  void SetUp() override {
    FlashTest::SetUp();
    OpenFresh({"flash.size=64K"});
    ASSERT_TRUE(GetFlashPartInfo());
    g_dwImageBufferSize = PART;
    g_pbyPackImgBuf = static_cast<BYTE*>(ZYRMalloc(PART));
    g_pbyNewImgBuf = static_cast<BYTE*>(ZYRMalloc(PART));
    g_pbyCurImgBuf = static_cast<BYTE*>(ZYRMalloc(PART));
    ASSERT_TRUE(g_pbyPackImgBuf && g_pbyNewImgBuf && g_pbyCurImgBuf);
    // The image matches an erased flash except for seven bytes in block 2, so a complete run makes
    // exactly one 15h write.
    std::memset(g_pbyNewImgBuf, 0xFF, PART);
    std::memcpy(g_pbyNewImgBuf + 2 * BLOCK, "CHANGED", 7);
    g_sPlatformExtRomMap = EXTERNAL_ROM_MAP{};
    // An end marker in the first entry makes the platform's region list empty.
    g_sPlatformExtRomMap.abyRawList[0] = EXTERNAL_REGION_END;
    g_iVerifyErrorRetry = VERIFY_ERROR_RETRY_DEFAULT;
    // The logs are cleared last, so that the calls made while the part was being described are not
    // counted as the procedure's own.
    SimClearFlashCalls();
    SimClearSmiLog();
    SimClearWaits();
  }
  void TearDown() override {
    // These globals outlive the test object, so a test that set them would otherwise change the
    // next one.
    SetSecureFlashSupported(0);
    g_bMeOnlyImage = 0;
    g_sPlatformExtRomMap = EXTERNAL_ROM_MAP{};
    FlashTest::TearDown();
  }

  // The two local bytes only satisfy the signature and their results are dropped. The written flag
  // goes to the same global that the rest of the program uses.
  bool Flash() {
    BYTE bKts = 0, bUnaligned = 0;
    return FlashROM(&bKts, &bUnaligned, &g_sArgValue, &g_bRomWritten);
  }

  // Reads are in the same call log, so only function 15h is counted.
  static size_t Writes() {
    size_t n = 0;
    for (const SIM_FLASH_CALL& c : SimFlashCalls()) n += c.byFunction == 0x15 ? 1 : 0;
    return n;
  }

  // CL and CH of each 1Ah call, as "CL,CH".
  std::vector<std::string> OemCalls() const {
    std::vector<std::string> as;
    for (const SIM_SMI_RECORD& s : CallsOf(0x1A)) {
      // CL is the low byte of ECX and CH the one above it: an ECX of 0x0102 gives "2,1".
      as.push_back(std::to_string(s.sRegsIn.dwEcx & 0xFF) + "," + std::to_string((s.sRegsIn.dwEcx >> 8) & 0xFF));
    }
    return as;
  }
};

// CL is 1 in the call before the write and 2 in the one after it. CH of the second call carries
// the outcome: 1 here, and 2 in the tests where nothing was written.
TEST_F(FlashProcedureTest, TheWriteIsFramedByTheOemCalls) {
  EXPECT_TRUE(Flash());
  EXPECT_EQ(Writes(), 1u);
  EXPECT_EQ(OemCalls(), (std::vector<std::string>{"1,0", "2,1"}));
  EXPECT_EQ(FlashFile()[2 * BLOCK], 'C');
}

// The "1,0" call is absent because the question comes before it. The false result comes without a
// return code, so a caller can't rely on the code alone to see that nothing was flashed.
TEST_F(FlashProcedureTest, NoAtTheConfirmationWritesNothingAndStillSendsTheAfterCall) {
  g_sArgValue.bConfirm = 1;
  SimScriptKeys("n");
  EXPECT_FALSE(Flash());
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(OemCalls(), (std::vector<std::string>{"2,2"}));
  EXPECT_NE(Screen().find("Exit by user."), std::string::npos) << Screen();
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
  // Hook point 7 being the last one shows that the run ended before hook point 8.
  EXPECT_EQ(SimFirmwareState().adwHookPoints.back(), 7u);
}

TEST_F(FlashProcedureTest, YesAtTheConfirmationWritesBetweenHookPointsSevenAndEight) {
  g_sArgValue.bConfirm = 1;
  SimScriptKeys("y");
  EXPECT_TRUE(Flash());
  EXPECT_EQ(Writes(), 1u);
  const std::vector<uint32_t>& adwHooks = SimFirmwareState().adwHookPoints;
  ASSERT_GE(adwHooks.size(), 2u);
  EXPECT_EQ(adwHooks[0], 7u);
  EXPECT_EQ(adwHooks[1], 8u);
}

// The refusal also comes before the first OEM call, yet the after call is still sent with the
// failure value in CH.
TEST_F(FlashProcedureTest, APlainImageOnACapsulePlatformIsRefusedBeforeAnyWrite) {
  SetSecureFlashSupported(1);
  EXPECT_FALSE(Flash());
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SUPPORTED);
  EXPECT_EQ(OemCalls(), (std::vector<std::string>{"2,2"}));
}

TEST_F(FlashProcedureTest, AFailedOemCallBeforeTheWriteRefuses) {
  SimFirmwareFail(0x1A, 0x25, 1);
  // One attempt only, so that the single injected failure is final and a retry can't get past it.
  g_iSmiErrorRetry = 1;
  EXPECT_FALSE(Flash());
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(GetReturnCode(), GetConfiguredReturnCode(ERROR_CLASS_ERROR_BEFORE_FLASH));
}

TEST_F(FlashProcedureTest, AnMeOnlyImageIsNotHandedToTheNormalWriter) {
  g_bMeOnlyImage = 1;
  EXPECT_FALSE(Flash());
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_SECURE_FLASH_FAILED);
}

TEST_F(FlashProcedureTest, AFailedRomSelectionIsReportedAndNothingIsWritten) {
  g_sIniValue.sSelectFlashRom.bEnable = 1;
  g_sIniValue.sSelectFlashRom.iSelectNumber = 0;
  // The count of -1 keeps the fault in place through all retries.
  SimFirmwareFail(0x54, 0x25, -1);
  EXPECT_FALSE(Flash());
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
  EXPECT_NE(Screen().find(" (54h)"), std::string::npos) << Screen();
}

TEST_F(FlashProcedureTest, TheDelayBeforeFlashIsWaited) {
  g_sIniValue.sUi.iDelayBeforeFlash = 3;
  EXPECT_TRUE(Flash());
  bool bWaited = false;
  // The setting is in seconds and the waits are logged in microseconds, so 3 becomes 3000000. The
  // whole log is searched because other waits may be in it.
  for (uint32_t dwWait : SimWaits()) bWaited = bWaited || dwWait == 3000000u;
  EXPECT_TRUE(bWaited);
}

TEST_F(FlashProcedureTest, FlatForceFlashWritesEveryBlockFromTheCurrentContentsWhereTheImageHasNone) {
  // Initialization's prefill: the new image starts as the flash holds it.
  PutIntoFlashFile(5 * BLOCK, "KEEP ME");
  ASSERT_TRUE(GetFlashPartInfo());
  g_sIniValue.sFlatForceFlash.bEnable = 1;
  // Both start at 1, so that the zero address checked below must have been stored by
  // Initialization.
  DWORD dwPbiAddress = 1, dwPbiSize = 1;
  ASSERT_TRUE(Initialization(&dwPbiAddress, &dwPbiSize)) << Screen();
  EXPECT_EQ(dwPbiAddress, 0u);
  EXPECT_EQ(std::memcmp(g_pbyNewImgBuf + 5 * BLOCK, "KEEP ME", 7), 0);
  // With every row reserved the normal walk would write nothing, so the single write below shows
  // that this mode does not honour bySkip.
  for (DWORD i = 0; i < GetBlockCount(); i++) g_sBlockTable[i].bySkip = 1;
  // The prefill has replaced the text SetUp put here, so the change has to be made again after
  // Initialization.
  std::memcpy(g_pbyNewImgBuf + 2 * BLOCK, "CHANGED", 7);
  SimClearFlashCalls();
  EXPECT_TRUE(Flash());
  // Each block is handed over, but those equal to the flash need no write, which leaves block 2
  // alone.
  EXPECT_EQ(Writes(), 1u);
  const std::vector<uint8_t> abyFlash = FlashFile();
  EXPECT_EQ(std::string(abyFlash.begin() + 5 * BLOCK, abyFlash.begin() + 5 * BLOCK + 7), "KEEP ME");
  EXPECT_EQ(abyFlash[2 * BLOCK], 'C');
}

}  // namespace
