// The flash part layout from function 13h against the simulated firmware: the
// block table from uniform and mixed maps, the refused answers, the image
// buffers of large parts, the -PBI: ranges and the marking of reserved rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/IniValue.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "engine/flash/FlashFixture.h"

namespace {

// Has the simulated firmware describe a flash part through function 13h and checks the globals
// filled from the answer: part size, ROM base, block size and block table. The part ends at 4 GB,
// so its base is 4 GB minus its size and row addresses climb from there. Later tests work on that
// table, where MarkBlocksInRange and MarkReservedBlock set bySkip on rows to be left alone. The
// usual order is to open the machine, set options and ranges, ask for the part, then mark. Range
// ends are inclusive throughout.
struct MAP_CASE {
  const char* pcName;
  std::vector<std::string> asSettings;
  DWORD dwPartSize;
  DWORD dwRows;
  // On the mixed map this is 0x10000 although the first rows are 4 KB, so it can't be used to step
  // through the table.
  DWORD dwBlockSize;
  DWORD dwRowToCheck;  // this row's address and size are checked too
  DWORD dwRowOffset;
  DWORD dwRowSize;
};

class FlashLayoutTest : public FlashTest {};

// The mixed map has 16 + 255 = 271 rows: sixteen 4 KB rows fill the first 64 KB, so row 16 starts
// at offset 0x10000. The last case fills the table to its limit of 0x8000 rows.
TEST_F(FlashLayoutTest, BlockTablesCoverThePartRowByRow) {
  const MAP_CASE asCases[] = {
      {"default 4 KB blocks", {}, 0x400000, 1024, 0x1000, 1023, 0x3FF000, 0x1000},
      {"uniform 64 KB", {"flash.size=16M", "flash.blockmap=256x64K"}, 0x1000000, 256, 0x10000, 255, 0xFF0000, 0x10000},
      {"16 x 4 KB then 64 KB", {"flash.size=16M", "flash.blockmap=16x4K,255x64K"}, 0x1000000, 271, 0x10000, 16,
       0x10000, 0x10000},
      {"exactly 0x8000 rows", {"flash.size=8M", "flash.blockmap=32768x256"}, 0x800000, 0x8000, 0x100, 0x7FFF,
       0x7FFF00, 0x100},
  };
  for (const MAP_CASE& c : asCases) {
    SCOPED_TRACE(c.pcName);
    SimResetMachine();
    // The parts differ in size, so the previous case's machine directory, with its flash file, is
    // removed before a new one is opened.
    std::filesystem::remove_all(m_sDir);
    OpenFresh(c.asSettings);
    ResetFlashLayout();
    ASSERT_TRUE(GetFlashPartInfo());
    EXPECT_EQ(g_dwFlashPartSize, c.dwPartSize);
    // Unsigned wraparound gives 4 GB minus the size: 0x400000 leads to 0xFFC00000.
    EXPECT_EQ(g_dwRomBaseAddr, 0u - c.dwPartSize);
    EXPECT_EQ(GetBlockCount(), c.dwRows);
    EXPECT_EQ(g_dwBlockSize, c.dwBlockSize);
    // 64 bits are needed because the sum ends at 0x100000000, which would wrap to 0 in a DWORD.
    QWORD qwNext = g_dwRomBaseAddr;
    for (DWORD i = 0; i < GetBlockCount(); i++) {
      ASSERT_EQ(g_sBlockTable[i].dwAddress, qwNext) << "row " << i;
      EXPECT_EQ(g_sBlockTable[i].bySkip, 0);
      qwNext += g_sBlockTable[i].dwSize;
    }
    EXPECT_EQ(qwNext, 0x100000000ull);  // the last row ends at 4 GB
    EXPECT_EQ(g_sBlockTable[c.dwRowToCheck].dwAddress, g_dwRomBaseAddr + c.dwRowOffset);
    EXPECT_EQ(g_sBlockTable[c.dwRowToCheck].dwSize, c.dwRowSize);
    EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
  }
}

struct CODE_CASE {
  const char* pcCode;
  // The size that counts when the code is 0xFF: there 32M gives a part of 0x2000000 bytes.
  const char* pcExplicit;
  const char* pcMap;
  DWORD dwPartSize;
  // A 16 MB part keeps the default buffer size, while the 32 MB part gets 0x2400000, which is the
  // part plus 4 MB.
  DWORD dwImageBufferSize;
};

// The answered size decides the part; the flash file behind it does not matter here.
TEST_F(FlashLayoutTest, SizeCodesAndTheImageBuffersOfLargeParts) {
  const CODE_CASE asCases[] = {
      {"8", "", "256x64K", 0x1000000, IMAGE_BUFFER_DEFAULT_SIZE},
      {"0xFF", "32M", "512x64K", 0x2000000, 0x2400000},
      {"0", "", "256x4K", 0x100000, IMAGE_BUFFER_DEFAULT_SIZE},
      {"0x0C", "", "16x64K", 0x100000, IMAGE_BUFFER_DEFAULT_SIZE},
  };
  for (const CODE_CASE& c : asCases) {
    SCOPED_TRACE(c.pcCode);
    SimResetMachine();
    std::filesystem::remove_all(m_sDir);
    OpenFresh({std::string("flash.answersizecode=") + c.pcCode, std::string("flash.answerexplicitsize=") + c.pcExplicit,
               std::string("flash.answerblockmap=") + c.pcMap});
    ASSERT_TRUE(ResetGlobals());
    ASSERT_TRUE(GetFlashPartInfo());
    EXPECT_EQ(g_dwFlashPartSize, c.dwPartSize);
    EXPECT_EQ(g_dwRomBaseAddr, 0u - c.dwPartSize);
    EXPECT_EQ(g_dwImageBufferSize, c.dwImageBufferSize);
    ASSERT_NE(g_pbyCurImgBuf, nullptr);
    g_pbyCurImgBuf[g_dwImageBufferSize - 1] = 0x5A;  // the whole size is there (ASan watches)
    // Frees the buffers within the loop, so that the next case starts without those sized for this
    // part.
    FreeGlobalBuffers();
  }
}

struct REFUSAL_CASE {
  const char* pcName;
  std::vector<std::string> asSettings;
  int iReturnCode;
  const char* pcScreen;
};

// Each is refused before any row is written: the table of an earlier answer stays.
TEST_F(FlashLayoutTest, AnswersThatDoNotDescribeAUsablePartAreRefused) {
  // The maps are measured against the default 4 MB part: 16 x 4 KB covers only 64 KB, and 1025 x 4
  // KB runs one block over. In the last case map and size agree, 32769 x 256 = 0x800100, so the
  // row count alone causes the refusal, and this is the one case with a return code and a message
  // of its own.
  const REFUSAL_CASE asCases[] = {
      {"map short of the part", {"flash.answerblockmap=16x4K"}, RETURN_CODE_NOT_SET, ""},
      {"map past the part", {"flash.answerblockmap=1025x4K"}, RETURN_CODE_NOT_SET, ""},
      {"empty map", {"flash.answerblockmap=none"}, RETURN_CODE_NOT_SET, ""},
      {"size 0", {"flash.answersizecode=0xFF", "flash.answerexplicitsize=0"}, RETURN_CODE_NOT_SET, ""},
      {"size within 4 MB of 4 GB",
       {"flash.answersizecode=0xFF", "flash.answerexplicitsize=0xFFFFF000"},
       RETURN_CODE_NOT_SET,
       ""},
      {"one row past the table",
       {"flash.answersizecode=0xFF", "flash.answerexplicitsize=0x800100", "flash.answerblockmap=32769x256"},
       RETURN_CODE_SIZE_ERROR,
       "FLASH_TABLE_SIZE out of bound."},
  };
  for (const REFUSAL_CASE& c : asCases) {
    SCOPED_TRACE(c.pcName);
    SimResetMachine();
    std::filesystem::remove_all(m_sDir);
    OpenFresh(c.asSettings);
    ResetReturnCode();
    ResetFlashLayout();
    // A recognisable row and a count of 7 stand in for an earlier answer; if the table were filled
    // before the checks were done, one of them or the empty row 1 would change.
    g_sBlockTable[0] = {0x12345000, 0x1000, 1};
    SetBlockCount(7);
    EXPECT_FALSE(GetFlashPartInfo());
    EXPECT_EQ(GetBlockCount(), 7u);
    EXPECT_EQ(g_sBlockTable[0].dwAddress, 0x12345000u);
    EXPECT_EQ(g_sBlockTable[1].dwAddress, 0u);
    EXPECT_EQ(GetReturnCode(), c.iReturnCode);
    EXPECT_NE(Screen().find(c.pcScreen), std::string::npos) << Screen();
  }
}

TEST_F(FlashLayoutTest, AFailedCallIsReportedWithTheFunction) {
  OpenFresh();
  SimFirmwareFail(0x13, 0x23, -1);
  EXPECT_FALSE(GetFlashPartInfo());
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
  EXPECT_NE(Screen().find(" (13h)"), std::string::npos) << Screen();
  // The layout was reset in SetUp, so a size of 0 shows that the failed call stored nothing.
  EXPECT_EQ(g_dwFlashPartSize, 0u);
}

// On a mixed map the first row's size (4 KB) says nothing about the 64 KB rows.
TEST_F(FlashLayoutTest, AProtectedRangeStartingInsideA64KRowMarksThatRow) {
  OpenFresh({"flash.size=4M", "flash.blockmap=16x4K,63x64K"});
  ASSERT_TRUE(GetFlashPartInfo());
  const DWORD dwRow16 = g_dwRomBaseAddr + 0x10000;
  ASSERT_EQ(g_sBlockTable[16].dwAddress, dwRow16);
  // Both ends lie inside row 16, which runs from 0x10000 to 0x1FFFF, and neither is on a row
  // boundary. Stepping by 4 KB from the start would match no row address.
  MarkBlocksInRange(dwRow16 + 0x8123, dwRow16 + 0x9000, 1);
  for (DWORD i = 0; i < GetBlockCount(); i++) EXPECT_EQ(g_sBlockTable[i].bySkip, i == 16 ? 1 : 0) << "row " << i;

  // A range across the 4 KB rows into the first 64 KB row marks each row it touches.
  SetAllBlockSkipFlags(0);
  // 0xF800 falls in row 15, which starts at 0xF000. The end is the very first byte of row 16, and
  // because ends are inclusive that single byte is enough to mark the row.
  MarkBlocksInRange(g_dwRomBaseAddr + 0xF800, dwRow16, 1);
  for (DWORD i = 0; i < GetBlockCount(); i++) EXPECT_EQ(g_sBlockTable[i].bySkip, i == 15 || i == 16 ? 1 : 0);
}

TEST_F(FlashLayoutTest, RangesOnAUniformMapAndAnEmptyTable) {
  MarkBlocksInRange(0xFFF80000, 0xFFFFFFFF, 1);  // no table yet: nothing to mark, nothing divided
  EXPECT_EQ(g_sBlockTable[0].bySkip, 0);
  OpenFresh({"flash.size=1M", "flash.blockmap=16x64K"});
  ASSERT_TRUE(GetFlashPartInfo());
  // The start is 0x123 bytes into row 8 and the end is the last byte of row 9, so exactly these
  // two are marked, and row 10 is not.
  MarkBlocksInRange(0xFFF80123, 0xFFF9FFFF, 1);
  for (DWORD i = 0; i < GetBlockCount(); i++) {
    const bool bMarked = g_sBlockTable[i].dwAddress == 0xFFF80000 || g_sBlockTable[i].dwAddress == 0xFFF90000;
    EXPECT_EQ(g_sBlockTable[i].bySkip, bMarked ? 1 : 0) << std::hex << g_sBlockTable[i].dwAddress;
  }
  MarkBlocksInRange(0xFFF90000, 0xFFF80000, 0);  // start after end: nothing
  // The reversed range asked for flag 0, so a mark still standing on row 8 shows that nothing was
  // cleared.
  EXPECT_EQ(g_sBlockTable[8].bySkip, 1);
}

// Shared start for the update-range tests: a 1 MB part of sixteen 64 KB rows, with the
// protect-region option on. The option is set after the base SetUp, which resets g_sArgValue and
// would wipe it.
class ProtectRegionTest : public FlashLayoutTest {
 protected:
  void SetUp() override {
    FlashLayoutTest::SetUp();
    OpenFresh({"flash.size=1M", "flash.blockmap=16x64K"});
    g_sArgValue.bFlashProtectRegion = 1;
  }
  static constexpr DWORD BASE = 0xFFF00000;
};

// The second argument is a size, so the update range is BASE + 0x20000 to BASE + 0x3FFFF. The
// private range at 0x21000 lies wholly inside it, and the call fails instead of updating around
// it.
TEST_F(ProtectRegionTest, AnUpdateRangeEnclosingAPrivateRangeIsRefused) {
  g_sProtectRangeTable.adwStart[0] = BASE + 0x21000;
  g_sProtectRangeTable.adwEnd[0] = BASE + 0x21FFF;
  g_dwProtectRangeCount = 1;
  EXPECT_FALSE(GetFlashPartInfo(BASE + 0x20000, 0x20000));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_UPDATE_AREA_ERROR);
  EXPECT_NE(Screen().find("This area cannot update."), std::string::npos) << Screen();
}

// What lies before and after the update range becomes two protected ranges. With one private range
// in slot 0 they go to slots 2 and 3, and slot 1 stays empty.
TEST_F(ProtectRegionTest, OutsideRangesGoToTheSlotsAfterThePrivateOnes) {
  g_sProtectRangeTable.adwStart[0] = BASE + 0x1000;  // private, outside the update range
  g_sProtectRangeTable.adwEnd[0] = BASE + 0x1FFF;
  g_dwProtectRangeCount = 1;
  ASSERT_TRUE(GetFlashPartInfo(BASE + 0x20000, 0x20000));
  EXPECT_EQ(g_sProtectRangeTable.adwStart[1], 0u);
  EXPECT_EQ(g_sProtectRangeTable.adwStart[2], BASE);
  EXPECT_EQ(g_sProtectRangeTable.adwEnd[2], BASE + 0x1FFFF);
  EXPECT_EQ(g_sProtectRangeTable.adwStart[3], BASE + 0x40000);
  EXPECT_EQ(g_sProtectRangeTable.adwEnd[3], 0xFFFFFFFFu);
  MarkReservedBlock();
  // The update range of 0x20000 bytes at offset 0x20000 is rows 2 and 3; the other rows fall into
  // one of the two outside ranges.
  for (DWORD i = 0; i < GetBlockCount(); i++) EXPECT_EQ(g_sBlockTable[i].bySkip, i == 2 || i == 3 ? 0 : 1) << i;
}

TEST_F(ProtectRegionTest, OutsideRangesPastTheTableAreRefused) {
  // The first outside range goes to the slot at count + 1, here the last one of the table, which
  // leaves no room for the second.
  g_dwProtectRangeCount = PROTECT_RANGE_SLOTS - 2;
  EXPECT_FALSE(GetFlashPartInfo(BASE + 0x20000, 0x20000));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_UPDATE_AREA_ERROR);
}

TEST_F(FlashLayoutTest, AnUpdateBlockAddressBelowTheRomBaseIsRefused) {
  OpenFresh();
  g_sIniValue.sUpdateBlock.iPatchFv = 1;
  // The default 4 MB part starts at 0xFFC00000, so this address is 1 MB below it.
  g_sIniValue.sUpdateBlock.dwPhysicalAddress = 0xFFB00000;
  EXPECT_FALSE(GetFlashPartInfo());
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_UPDATE_AREA_ERROR);
  EXPECT_NE(Screen().find("UpdateAddress = FFB00000, RomBase Address = FFC00000"), std::string::npos) << Screen();
}

TEST_F(FlashLayoutTest, ReservedBlocksFollowTheRangesThenTheSecureBootAreas) {
  OpenFresh({"flash.size=1M", "flash.blockmap=16x64K"});
  ASSERT_TRUE(GetFlashPartInfo());
  // Slot 5 is filled without setting a range count, so marking must find ranges behind empty
  // slots.
  g_sProtectRangeTable.adwStart[5] = 0xFFF00000;
  g_sProtectRangeTable.adwEnd[5] = 0xFFF0FFFF;
  g_bSecureBootSupported = 1;
  g_dwNvStorageStart = 0xFFF10000;
  g_dwNvStorageEnd = 0xFFF2FFFF;
  g_dwFactoryCopyStart = 0xFFF00000;
  g_dwFactoryCopyEnd = 0xFFF0FFFF;
  // Row 0 is covered by both the range and the factory copy, rows 1 and 2 by the NV storage; row 3
  // belongs to none of them.
  MarkReservedBlock();
  EXPECT_EQ(g_sBlockTable[0].bySkip, 1);
  EXPECT_EQ(g_sBlockTable[1].bySkip, 1);
  EXPECT_EQ(g_sBlockTable[2].bySkip, 1);
  EXPECT_EQ(g_sBlockTable[3].bySkip, 0);

  SetAllBlockSkipFlags(0);
  g_sIniValue.sSecurityFlashFactoryUpdate.bUpdateFactoryCopy = 1;
  g_sIniValue.sSkipSecureBootProtectNv.bEnable = 1;
  // The range in slot 5 still marks row 0 first, and the factory-copy update then takes the mark
  // off again. In the opposite order row 0 would stay marked. Skipping the NV protection also
  // clears g_bSecureBootSupported.
  MarkReservedBlock();
  EXPECT_EQ(g_bSecureBootSupported, 0);
  EXPECT_EQ(g_sBlockTable[0].bySkip, 0);  // the factory copy is written after all
  EXPECT_EQ(g_sBlockTable[1].bySkip, 0);

  SetAllBlockSkipFlags(0);
  g_sArgValue.bFlashAlp = 1;
  // The previous pass cleared this flag, so it is set again; otherwise the result would not show
  // that -alp is what leaves the secure boot areas out. bUpdateFactoryCopy is still set too, yet
  // row 0 keeps its mark.
  g_bSecureBootSupported = 1;
  MarkReservedBlock();  // -alp: the ranges only
  EXPECT_EQ(g_sBlockTable[0].bySkip, 1);
  EXPECT_EQ(g_sBlockTable[1].bySkip, 0);
}

TEST_F(FlashLayoutTest, AddressesInTheRom) {
  EXPECT_FALSE(IsAddressInRom(0xFFFFFFFF));  // no part described yet
  OpenFresh();
  ASSERT_TRUE(GetFlashPartInfo());
  // One byte below the base of the 4 MB part, which starts at 0xFFC00000; the next two checks take
  // its first and last byte.
  EXPECT_FALSE(IsAddressInRom(0xFFBFFFFF));
  EXPECT_TRUE(IsAddressInRom(0xFFC00000));
  EXPECT_TRUE(IsAddressInRom(0xFFFFFFFF));
  DWORD dwOffset = 0;
  EXPECT_TRUE(RomAddressToOffset(0xFFC01234, &dwOffset));
  EXPECT_EQ(dwOffset, 0x1234u);
  // The address is in the ROM, so the null output pointer alone makes this fail.
  EXPECT_FALSE(RomAddressToOffset(0xFFC01234, nullptr));
  EXPECT_FALSE(RomAddressToOffset(0x1000, &dwOffset));
}

// Lays entries out back to back at 10 bytes each and fills the rest with zeros. dwSize must be at
// least ten times the number of entries, since the copy does not check it.
std::vector<BYTE> RegionList(const std::vector<ROM_REGION_ENTRY>& asEntries, DWORD dwSize) {
  std::vector<BYTE> aby(dwSize, 0);
  for (size_t i = 0; i < asEntries.size(); i++) std::memcpy(aby.data() + i * 10, &asEntries[i], 10);
  return aby;
}

TEST_F(FlashLayoutTest, RegionListLookupStopsAtTheEndOrAfter26Entries) {
  ROM_REGION_ENTRY sFound = {};
  std::vector<BYTE> aby = RegionList({{0xFF, 0, 0, 0}, {1, 0x1000, 0x2000, 0}}, 260);
  // Type 1 is in the list but behind the 0xFF end marker, so it is not found.
  EXPECT_FALSE(FindRegionMapEntry(1, &sFound, aby.data(), 260));
  aby = RegionList({{0, 0, 0x1000, 0}, {3, 0x1000, 0x1000, 0}, {1, 0x2000, 0x3000, 7}, {0xFF, 0, 0, 0}}, 260);
  ASSERT_TRUE(FindRegionMapEntry(1, &sFound, aby.data(), 260));
  const DWORD dwOffset = sFound.dwOffset, dwSize = sFound.dwSize;  // packed: copied out
  EXPECT_EQ(dwOffset, 0x2000u);
  EXPECT_EQ(dwSize, 0x3000u);
  EXPECT_EQ(sFound.byAccess, 7);
  // No end marker: entry 27 is never looked at, nor anything past the list.
  std::vector<ROM_REGION_ENTRY> as(26, ROM_REGION_ENTRY{0, 0, 0, 0});
  // 26 entries of type 0 come first, so the wanted one is the 27th, at bytes 260 to 269. The list
  // is 300 bytes long, so the entry limit and not the length stops the search.
  as.push_back({1, 0x4000, 0x1000, 0});
  aby = RegionList(as, 300);
  EXPECT_FALSE(FindRegionMapEntry(1, &sFound, aby.data(), 300));
  aby = RegionList({{0, 0, 0, 0}, {1, 0x4000, 0x1000, 0}}, 20);
  // The second entry takes bytes 10 to 19; a length of 19 cuts off its last byte, and a partial
  // entry does not count as a match.
  EXPECT_FALSE(FindRegionMapEntry(1, &sFound, aby.data(), 19));
}

}  // namespace
