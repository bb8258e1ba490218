// The direct writer's hand-off and block walk over a small simulated part:
// which pieces and which blocks reach the firmware, and where the walk stops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/flash/DirectFlash.h"
#include "engine/flash/FlashFixture.h"
#include "engine/image/ImageLoad.h"
#include "engine/image/RegionMap.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "SimFirmwareRecord.h"

namespace {

constexpr DWORD PART = 0x10000;  // 16 blocks of 4 KB
constexpr DWORD BLOCK = 0x1000;

class DirectFlashTest : public FlashTest {
 protected:
  void SetUp() override {
    FlashTest::SetUp();
    g_sPlatformExtRomMap = EXTERNAL_ROM_MAP{};
    g_sPlatformExtRomMap.abyRawList[0] = EXTERNAL_REGION_END;
    OpenFresh({"flash.size=64K", "reservedbuffer.enabled=0", "record.calls=1"});
    ASSERT_TRUE(GetFlashPartInfo());
    g_dwImageBufferSize = PART;
    g_pbyNewImgBuf = static_cast<BYTE*>(ZYRMalloc(PART));
    ASSERT_NE(g_pbyNewImgBuf, nullptr);
    std::memset(g_pbyNewImgBuf, 0xFF, PART);
    g_dwFileImgDataSize = PART;
  }
  void TearDown() override {
    g_sPlatformExtRomMap = EXTERNAL_ROM_MAP{};
    g_dwFileImgDataSize = 0;
    FlashTest::TearDown();
  }

  void Change(DWORD dwBlock) { std::memcpy(g_pbyNewImgBuf + dwBlock * BLOCK, "CHANGED", 7); }

  static std::vector<std::string> Calls(const char* pcFunction) {
    std::vector<std::string> as;
    for (const std::string& s : SimRecordedCalls()) {
      if (s.compare(0, 3, std::string(pcFunction) + " ") == 0) as.push_back(s.substr(3));
    }
    return as;
  }
};

TEST_F(DirectFlashTest, HandOffCutsTheImageInto64KPiecesTheLastShorter) {
  std::vector<BYTE> aby(3 * 0x10000 + 1, 0x5A);
  ASSERT_TRUE(WriteImageInPieces(aby.data(), static_cast<DWORD>(aby.size())));
  const std::vector<std::string> asExpected = {"EDI=0 ECX=4", "EDI=10000 ECX=10000", "EDI=10000 ECX=10000",
                                               "EDI=10000 ECX=10000", "EDI=10000 ECX=1"};
  const std::vector<std::string> asCalls = Calls("50");
  ASSERT_EQ(asCalls.size(), asExpected.size());
  // The piece addresses are the DOS buffer's; only the first and the sizes are fixed.
  EXPECT_EQ(asCalls[0], asExpected[0]);
  for (size_t i = 1; i < asCalls.size(); ++i) {
    EXPECT_EQ(asCalls[i].substr(asCalls[i].find(" ECX=")), asExpected[i].substr(asExpected[i].find(" ECX="))) << i;
  }
}

// A table of fewer rows than the part: the walk ends with its last row and
// asks for nothing beyond it.
TEST_F(DirectFlashTest, WalkStopsAtTheBlockCount) {
  Change(3);
  Change(12);
  SetBlockCount(8);
  ASSERT_TRUE(DirectFlash());
  EXPECT_EQ(Calls("51"), std::vector<std::string>{"ESI=3000 ECX=1000 EDI=FFFF3000"});
}

// A BIOS-region image: the rows before the region have nothing in the handed
// image and are left alone; the others are asked for at their offset in it.
TEST_F(DirectFlashTest, RowsBeforeTheBiosRegionOfARegionImageAreSkipped) {
  BYTE* pby = g_sPlatformExtRomMap.abyRawList;
  const DWORD dwOffset = 0x8000, dwSize = 0x8000;
  pby[0] = EXTERNAL_REGION_TYPE_BIOS;
  std::memcpy(pby + 1, &dwOffset, 4);
  std::memcpy(pby + 5, &dwSize, 4);
  pby[9] = 1;
  pby[10] = EXTERNAL_REGION_END;
  g_dwFileImgDataSize = dwSize;
  Change(2);
  Change(10);
  ASSERT_TRUE(DirectFlash());
  EXPECT_EQ(Calls("50").front(), "EDI=0 ECX=1");
  EXPECT_EQ(Calls("51"), std::vector<std::string>{"ESI=2000 ECX=1000 EDI=FFFFA000"});
  const std::vector<uint8_t> aby = FlashFile();
  EXPECT_EQ(std::memcmp(aby.data() + 10 * BLOCK, "CHANGED", 7), 0);
  EXPECT_NE(std::memcmp(aby.data() + 2 * BLOCK, "CHANGED", 7), 0);
}

}  // namespace
