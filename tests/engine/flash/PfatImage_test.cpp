// The PFAT header's size operations, the block table's protected blocks and
// the recognition of an empty image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/flash/FlashFixture.h"
#include "engine/flash/PfatImage.h"
#include "engine/image/RegionMap.h"
#include "base/IniValue.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

void Put32(std::vector<BYTE>* paby, DWORD dw) {
  for (int i = 0; i < 4; ++i) paby->push_back(static_cast<BYTE>(dw >> (8 * i)));
}

std::vector<BYTE> Header(DWORD dwLayout, const std::vector<DWORD>& adwSizes, DWORD dwRecord = 32) {
  const std::string sSignature = "$PFATHDR";
  std::vector<BYTE> aby(sSignature.begin(), sSignature.end());
  Put32(&aby, dwLayout);
  Put32(&aby, static_cast<DWORD>(adwSizes.size()));
  Put32(&aby, dwRecord);
  if (dwLayout != PFAT_LAYOUT_OWN_SIZES) {
    Put32(&aby, adwSizes.empty() ? 0 : adwSizes[0]);
    Put32(&aby, 0);
    Put32(&aby, 0);
    return aby;
  }
  Put32(&aby, static_cast<DWORD>(24 + 4 * adwSizes.size()));
  for (DWORD dw : adwSizes) Put32(&aby, dw);
  return aby;
}

TEST(PfatSizes, EachLayoutGivesItsSizesAndOthersGiveZero) {
  const struct {
    const char* pcName;
    std::vector<BYTE> aby;
    DWORD dwBlock0, dwBlock2, dwTotal, dwHeader;
  } aCases[] = {
      {"layout 1, four 64 KB blocks", Header(1, {0x10000, 0x10000, 0x10000, 0x10000}), 0x10000, 0x10000, 0x40000, 32},
      {"layout 2, 4 KB and 60 KB", Header(2, {0x1000, 0xF000}), 0x1000, 0, 0x10000, 32},
      {"layout 3", Header(3, {0x1000, 0x1000, 0x1000}), 0, 0, 0, 0},
  };
  for (const auto& s : aCases) {
    SCOPED_TRACE(s.pcName);
    const DWORD dwAvailable = static_cast<DWORD>(s.aby.size());
    EXPECT_EQ(GetPfatBlockSize(s.aby.data(), dwAvailable, 0), s.dwBlock0);
    EXPECT_EQ(GetPfatBlockSize(s.aby.data(), dwAvailable, 2), s.dwBlock2);
    EXPECT_EQ(GetPfatTotalSize(s.aby.data(), dwAvailable), s.dwTotal);
    EXPECT_EQ(GetPfatHeaderSize(s.aby.data(), dwAvailable), s.dwHeader);
  }
  // A size list cut off by the end of the data, and a total past 32 bits, give 0.
  const std::vector<BYTE> abyCut = Header(2, {0x1000, 0xF000});
  EXPECT_EQ(GetPfatTotalSize(abyCut.data(), static_cast<DWORD>(abyCut.size()) - 1), 0u);
  const std::vector<BYTE> abyHuge = Header(2, {0xFFFFF000, 0x2000});
  EXPECT_EQ(GetPfatTotalSize(abyHuge.data(), static_cast<DWORD>(abyHuge.size())), 0u);
}

// Found by fuzzing: layout 1 with a count in the billions, size 0 and empty
// records is refused at once, without walking its blocks.
TEST(PfatStructure, AHugeCountOfEmptyBlocksIsRefusedAtOnce) {
  std::vector<BYTE> aby(0x100, 0);
  std::vector<BYTE> abyHeader = Header(1, {0});
  const DWORD dwCount = 0x60D40008, dwRecord = 0;
  std::memcpy(abyHeader.data() + 12, &dwCount, 4);
  std::memcpy(abyHeader.data() + 16, &dwRecord, 4);
  aby.insert(aby.end(), abyHeader.begin(), abyHeader.end());
  const std::string sCert = "$PFATCER";
  const size_t nCert = aby.size();
  aby.insert(aby.end(), sCert.begin(), sCert.end());
  aby.resize(aby.size() + 24, 0);
  EXPECT_FALSE(IsPfatStructureValid(aby.data(), static_cast<DWORD>(aby.size()), 0x100, static_cast<DWORD>(nCert)));
}

class PfatTableTest : public FlashTest {};

// Blocks from the BIOS region on; one whose last byte is the first byte of a
// skipped row is protected, the one after that row's end is not.
TEST_F(PfatTableTest, BlocksStartAtTheBiosRegionAndTouchingASkippedRowProtects) {
  OpenFresh({"flash.size=64K"});
  ASSERT_TRUE(GetFlashPartInfo());
  g_sPlatformExtRomMap = EXTERNAL_ROM_MAP{};
  BYTE* pby = g_sPlatformExtRomMap.abyRawList;
  const DWORD dwOffset = 0x1000, dwSize = 0xF000;
  pby[0] = EXTERNAL_REGION_TYPE_BIOS;
  std::memcpy(pby + 1, &dwOffset, 4);
  std::memcpy(pby + 5, &dwSize, 4);
  pby[9] = 1;  // the host may write it
  pby[10] = EXTERNAL_REGION_END;
  // Rows of 4 KB: the row at 5000h is skipped.
  g_sBlockTable[5].bySkip = 1;
  const std::vector<BYTE> aby = Header(2, {0x3001, 0x1000, 0x4000, 0x1000});
  DWORD dwCount = 0;
  PFAT_BLOCK_ENTRY* ps = GetPfatBlockTable(aby.data(), static_cast<DWORD>(aby.size()), &dwCount);
  ASSERT_NE(ps, nullptr);
  ASSERT_EQ(dwCount, 4u);
  const DWORD dwBase = g_dwRomBaseAddr;
  EXPECT_EQ(ps[0].dwAddress, dwBase + 0x1000);  // up to 4000h
  EXPECT_EQ(ps[0].bProtected, 0);
  EXPECT_EQ(ps[1].dwAddress, dwBase + 0x4001);  // up to 5000h, the skipped row's first byte
  EXPECT_EQ(ps[1].bProtected, 1);
  EXPECT_EQ(ps[2].dwAddress, dwBase + 0x5001);
  EXPECT_EQ(ps[2].bProtected, 1);
  EXPECT_EQ(ps[3].dwAddress, dwBase + 0x9001);
  EXPECT_EQ(ps[3].bProtected, 0);
  ZYRFree(ps);
  g_sPlatformExtRomMap = EXTERNAL_ROM_MAP{};
}

TEST_F(PfatTableTest, AnEmptyImageIsNoPfatImageAndIsReportedUnlessPatchFv) {
  DWORD dwHeader = 1, dwCert = 1;
  BYTE bValid = 1;
  g_sIniValue.sUpdateBlock.iPatchFv = 1;
  EXPECT_FALSE(IsPfatImage(reinterpret_cast<const BYTE*>(""), 0, &dwHeader, &dwCert, &bValid));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
  g_sIniValue.sUpdateBlock.iPatchFv = 0;
  EXPECT_FALSE(IsPfatImage(reinterpret_cast<const BYTE*>(""), 0, &dwHeader, &dwCert, &bValid));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_SIZE_ERROR);
  EXPECT_EQ(dwHeader, 0u);
  EXPECT_EQ(bValid, 0);
}

}  // namespace
