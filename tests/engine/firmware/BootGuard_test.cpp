// The firmware's inspection of a new image (function 4Dh) against the
// simulated firmware's dialogue: its requests are answered with the image's
// own bytes, which the firmware holds against the image file, and each
// verdict gives its result.
#include "engine/firmware/BootGuard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "SimFirmwareRecord.h"
#include "engine/flash/FlashFixture.h"
#include "front/kavrit.h"

namespace {

constexpr DWORD PART_SIZE = 0x400000;
constexpr DWORD ROM_BASE = 0xFFC00000;

class BootGuardTest : public FlashTest {
 protected:
  // The part's layout, an image of its size with a byte pattern, the same
  // image in a file for the firmware to hold the blocks against, and a
  // machine in DOS memory mode (the buffer takes a 64 KB block) with these
  // [BootGuard] settings.
  void Start(const std::vector<std::string>& asBootGuard) {
    g_dwFlashPartSize = PART_SIZE;
    g_dwRomBaseAddr = ROM_BASE;
    m_abyImage.resize(PART_SIZE);
    for (DWORD i = 0; i < PART_SIZE; ++i) m_abyImage[i] = static_cast<BYTE>((i * 7) ^ (i >> 12));
    const std::string sImage = m_sRoot + "/new.bin";
    std::ofstream(sImage, std::ios::binary)
        .write(reinterpret_cast<const char*>(m_abyImage.data()), static_cast<std::streamsize>(m_abyImage.size()));
    std::vector<std::string> asSettings = {"session.Enabled=0", "reservedbuffer.Enabled=0", "record.Calls=1",
                                           "bootguard.Image=" + sImage};
    for (const std::string& s : asBootGuard) asSettings.push_back("bootguard." + s);
    OpenFresh(asSettings);
  }

  // The sizes the calls brought, in order (each recorded "4D SIZE CRC").
  static std::vector<std::string> SizesBrought() {
    std::vector<std::string> as;
    for (const std::string& s : SimRecordedCalls()) {
      if (s.rfind("4D ", 0) == 0) as.push_back(s.substr(3, s.find(' ', 3) - 3));
    }
    return as;
  }

  std::vector<BYTE> m_abyImage;
};

struct VERDICT_CASE {
  const char* pcName;
  std::vector<std::string> asBootGuard;
  DWORD dwImageSize;
  BYTE byResult;
  std::vector<std::string> asSizesBrought;
};

TEST_F(BootGuardTest, EachRequestIsServedFromTheImageAndEachVerdictGivesItsResult) {
  const std::vector<VERDICT_CASE> asCases = {
      {"a firmware without the check", {}, PART_SIZE, BOOT_GUARD_PASSED, {"0"}},
      {"two blocks, then success",
       {"Requests=0xFFC00000:0x8000,0xFFFF8000:0x8000", "Verdict=0"},
       PART_SIZE,
       BOOT_GUARD_PASSED,
       {"0", "8000", "8000"}},
      {"64 KB at the part's first address", {"Requests=0xFFC00000:0x10000", "Verdict=0"}, PART_SIZE,
       BOOT_GUARD_PASSED, {"0", "10000"}},
      {"refused by a feature not selected", {"Verdict=0x20", "RefusedMask=2"}, PART_SIZE, BOOT_GUARD_PASSED, {"0"}},
      {"refused by a selected feature", {"Requests=0xFFD00000:0x100", "Verdict=0x20", "RefusedMask=3"}, PART_SIZE,
       BOOT_GUARD_FEATURE_REFUSED, {"0", "100"}},
      {"an answer that leaves AL as loaded", {"Verdict=unchanged"}, PART_SIZE, BOOT_GUARD_CALL_FAILED, {"0"}},
      {"a request above 64 KB", {"Requests=0xFFC00000:0x10001"}, PART_SIZE, BOOT_GUARD_BLOCK_TOO_LARGE, {"0"}},
      {"an address below the flash window", {"Requests=0xFFBFFF00:0x100"}, PART_SIZE, BOOT_GUARD_CALL_FAILED, {"0"}},
      {"a block that runs past the image's end", {"Requests=0xFFFFFF00:0x200"}, PART_SIZE, BOOT_GUARD_PAST_IMAGE,
       {"0"}},
      {"a block past an image shorter than the part", {"Requests=0xFFE00000:0x10"}, PART_SIZE / 2,
       BOOT_GUARD_PAST_IMAGE, {"0"}},
  };
  for (const VERDICT_CASE& s : asCases) {
    SCOPED_TRACE(s.pcName);
    Start(s.asBootGuard);
    BYTE byResult = 0x55;
    EXPECT_EQ(SMI_SpecificCheckByBios(m_abyImage.data(), s.dwImageSize, BOOT_GUARD_SELECTED_FEATURES, &byResult),
              s.byResult == BOOT_GUARD_PASSED);
    EXPECT_EQ(byResult, s.byResult);
    EXPECT_EQ(SizesBrought(), s.asSizesBrought);
    SimResetMachine();
    std::filesystem::remove_all(m_sDir);
  }
}

TEST_F(BootGuardTest, AnotherAnswerIsTriedAgainWithTheSameBlockThenFailsTheDialogue) {
  Start({"Requests=0xFFC01000:0x20", "Verdict=0x05"});
  g_iSmiErrorRetry = 3;
  g_iSmiErrorRetryDelay = 100;
  BYTE byResult = 0;
  EXPECT_FALSE(SMI_SpecificCheckByBios(m_abyImage.data(), PART_SIZE, BOOT_GUARD_SELECTED_FEATURES, &byResult));
  EXPECT_EQ(byResult, BOOT_GUARD_CALL_FAILED);
  // The block went with each of the three tries, each failed one waited.
  EXPECT_EQ(SizesBrought(), (std::vector<std::string>{"0", "20", "20", "20"}));
  EXPECT_EQ(SimWaits(), (std::vector<uint32_t>{100000, 100000, 100000}));

  // A block that is not the image file's bytes the firmware refuses (12h) on every try.
  SimResetMachine();
  std::filesystem::remove_all(m_sDir);
  Start({"Requests=0xFFC01000:0x20", "Verdict=0"});
  std::vector<BYTE> abyChanged = m_abyImage;
  abyChanged[0x1010] ^= 0xFF;
  EXPECT_FALSE(SMI_SpecificCheckByBios(abyChanged.data(), PART_SIZE, BOOT_GUARD_SELECTED_FEATURES, &byResult));
  EXPECT_EQ(byResult, BOOT_GUARD_CALL_FAILED);
  EXPECT_EQ(SizesBrought(), (std::vector<std::string>{"0", "20", "20", "20"}));
}

TEST_F(BootGuardTest, WithoutANewImageBufferTheCheckRefusesWithTheMemoryCode) {
  Start({});
  ASSERT_EQ(g_pbyNewImgBuf, nullptr);
  EXPECT_FALSE(CheckBootGuardVersion());
  EXPECT_NE(SimScreenText().find("Allocate memory failed\n"), std::string::npos) << SimScreenText();
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OUT_OF_MEMORY);
  EXPECT_TRUE(SizesBrought().empty());
}

}  // namespace
