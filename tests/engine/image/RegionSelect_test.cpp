// What of an image goes to the new-image buffer and which blocks are written:
// region-sized images, region options, whole images, and the special region
// that keeps its current contents; on an 8 MB part of 64 KB blocks.
#include <gtest/gtest.h>

#include <fstream>

#include "base/CommFunc.h"
#include "engine/flash/FlashLayout.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "engine/image/RegionFixture.h"

namespace {

constexpr DWORD PART = 0x800000;
// The part ends at the 4 GB limit: 0x100000000 - 0x800000 = 0xFF800000. Addresses in the block
// table and the special region count from here, while the expected values in the tests are offsets
// into the part.
constexpr DWORD ROM_BASE = 0xFF800000;
constexpr DWORD BLOCK = 0x10000;

// A test calls OpenPart, then Load, then NewRomFileCheck, and looks at the block flags and the
// new-image buffer afterwards. All of these work on globals, so SetUp and TearDown must bring them
// back to a known state.
class RegionSelectTest : public RegionTest {
 protected:
  void SetUp() override {
    RegionTest::SetUp();
    ResetFlashLayout();
    ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  }

  // The buffer size is cleared together with the buffers it describes. Some tests call this and
  // SetUp themselves between their cases, so the pair has to work repeatedly within one test.
  void TearDown() override {
    FreeGlobalBuffers();
    g_dwImageBufferSize = 0;
    g_sSpecialRegion = SPECIAL_REGION{};
    ResetFlashLayout();
    RegionTest::TearDown();
  }

  // The part described by function 13h, its region map from PlatformRegions,
  // and image buffers of dwBufferSize bytes.
  void OpenPart(const std::string& sRegions, std::vector<std::string> asMore = {}, DWORD dwBufferSize = PART) {
    // The block map has to agree with the flash size: 128 blocks of 64 KB are 8 MB.
    asMore.insert(asMore.begin(), {"flash.size=8M", "flash.blockmap=128x64K", "rommap.platformregions=" + sRegions});
    OpenFresh(asMore);
    DWORD dwCopy = 0;
    // Fills the block table and the part's size and base. It comes before the buffers and any
    // NewRomFileCheck, which depend on these globals.
    ASSERT_TRUE(SMI_GetFlashPartInfo(&g_dwFlashPartSize, 0, 0, 0, &g_sArgValue, &g_dwRomBaseAddr, &g_dwNewImgIndex,
                                     &g_dwBlockSize, &g_sProtectRangeTable, g_dwProtectRangeCount, g_sBlockTable,
                                     &dwCopy));
    // WrittenBlocks and the special region tests calculate with the constant ROM_BASE, so a
    // different base must stop the setup here.
    ASSERT_EQ(g_dwRomBaseAddr, ROM_BASE);
    ASSERT_TRUE(SMI_GetExternalRomMap(&g_sPlatformExtRomMap, nullptr, nullptr, 0));
    g_dwImageBufferSize = dwBufferSize;
    // Starts out zeroed, which lets NewImageIsZeroFrom recognise the places that nothing was
    // copied to.
    g_pbyNewImgBuf = static_cast<BYTE*>(AllocZeroMem(dwBufferSize));
    g_pbyCurImgBuf = static_cast<BYTE*>(AllocZeroMem(dwBufferSize));
    SimClearScreenText();
  }

  // Loaded data of dwSize bytes, byte i = (i * 7 + 3) mod 251; the info as image loading fills it.
  ROM_IMAGE_INFO Load(DWORD dwSize, DWORD dwFlashImgSize, BYTE bRegionOption) {
    g_pbyFileImgBuf = static_cast<BYTE*>(AllocZeroMem(dwSize));
    // The pattern repeats every 251 bytes, which does not divide block or region sizes, so data
    // taken from a wrong offset shows. Byte 0 is 3, for example, while byte 0x100000 is 42.
    for (DWORD i = 0; i < dwSize; i++) g_pbyFileImgBuf[i] = static_cast<BYTE>((i * 7 + 3) % 251);
    return {dwSize, 0, dwFlashImgSize, bRegionOption};
  }

  // Offsets of the blocks the writer would write.
  static std::vector<DWORD> WrittenBlocks() {
    // A block is written when its bySkip is 0. The result follows the order of the block table,
    // and the comparisons with Blocks depend on that order.
    std::vector<DWORD> adw;
    for (DWORD i = 0; i < g_dwBlockCount; i++) {
      if (g_sBlockTable[i].bySkip == 0) adw.push_back(g_sBlockTable[i].dwAddress - ROM_BASE);
    }
    return adw;
  }

  // The offsets of the blocks a range covers, provided that dwOffset lies on a block boundary.
  // Blocks(0x600000, 0x200000) gives 32 offsets, from 0x600000 to 0x7F0000.
  static std::vector<DWORD> Blocks(DWORD dwOffset, DWORD dwSize) {
    std::vector<DWORD> adw;
    for (DWORD d = dwOffset; d < dwOffset + dwSize; d += BLOCK) adw.push_back(d);
    return adw;
  }

  // The two offsets are separate because a region-sized image starts at 0 in the loaded data but
  // lands at its region's offset in the part.
  static bool NewImageHolds(DWORD dwAt, DWORD dwDataOffset, DWORD dwSize) {
    return std::memcmp(g_pbyNewImgBuf + dwAt, g_pbyFileImgBuf + dwDataOffset, dwSize) == 0;
  }

  static bool NewImageIsZeroFrom(DWORD dwAt, DWORD dwSize) {
    for (DWORD i = 0; i < dwSize; i++) {
      if (g_pbyNewImgBuf[dwAt + i] != 0) return false;
    }
    return true;
  }

  std::string Log() {
    // Closed first so that everything logged has reached the file. The log stays closed until
    // SetUp opens it again, so this comes after the call whose lines are wanted.
    CloseLogFile();
    return ReadWholeFile(LOG_DEFAULT_FILE_NAME);
  }

  TempDir m_sCwd{true};
};

// Descriptor, ME and BIOS, each as type:offset:size. ME starts at 0x1000, in the middle of the
// first 64 KB block, and ends at 0x600000, where the BIOS starts.
const std::string LAYOUT = "0:0:0x1000,2:0x1000:0x5FF000,1:0x600000:0x200000";

TEST_F(RegionSelectTest, ARegionSizedImageLandsAtItsRegionAndOnlyItsBlocksAreWritten) {
  OpenPart(LAYOUT);
  g_sIniValue.sRegion.iBios = 1;
  // The data has exactly the 0x200000 bytes of the BIOS region; an image of region size has to
  // match the total of the chosen region.
  const ROM_IMAGE_INFO sInfo = Load(0x200000, 0x200000, 1);
  EXPECT_TRUE(NewRomFileCheck(&sInfo, &g_sPlatformExtRomMap, g_pbyNewImgBuf));
  EXPECT_EQ(WrittenBlocks(), Blocks(0x600000, 0x200000));
  EXPECT_TRUE(NewImageHolds(0x600000, 0, 0x200000));
  EXPECT_TRUE(NewImageIsZeroFrom(0, 0x600000));
}

// The image's bytes fill the regions of the type one after the other.
TEST_F(RegionSelectTest, ARegionInTwoPiecesTakesTheImageInOrder) {
  // The two BIOS pieces of 1 MB add up to the 2 MB of the image, so the size check goes by the sum
  // over the type and not by a single entry.
  OpenPart("0:0:0x1000,1:0x200000:0x100000,2:0x300000:0x300000,1:0x700000:0x100000");
  g_sIniValue.sRegion.iBios = 1;
  const ROM_IMAGE_INFO sInfo = Load(0x200000, 0x200000, 1);
  EXPECT_TRUE(NewRomFileCheck(&sInfo, &g_sPlatformExtRomMap, g_pbyNewImgBuf));
  std::vector<DWORD> adwExpected = Blocks(0x200000, 0x100000);
  for (DWORD d : Blocks(0x700000, 0x100000)) adwExpected.push_back(d);
  EXPECT_EQ(WrittenBlocks(), adwExpected);
  EXPECT_TRUE(NewImageHolds(0x200000, 0, 0x100000));
  // The second piece continues at 0x100000 in the data, where the first one stopped, although 4 MB
  // lie between the two in the part.
  EXPECT_TRUE(NewImageHolds(0x700000, 0x100000, 0x100000));
}

TEST_F(RegionSelectTest, ARegionSizedImageThatDoesNotFitItsRegionIsRefused) {
  struct CASE {
    const char* pcLeave;
    std::string sRegions;
    std::vector<std::string> asMachine;
    int iBios;
  };
  // In turn: a BIOS region of 0x300000 bytes against 0x200000 of data, a small image with no
  // region chosen, and a region that fits but is locked.
  const CASE asCases[] = {
      {"NewROMFileCheck (Region flash size not match.)", "0:0:0x1000,2:0x1000:0x4FF000,1:0x500000:0x300000", {}, 1},
      {"NewROMFileCheck (Image size too small.)", LAYOUT, {}, 0},
      {"NewROMFileCheck (Flash region access disable.)", LAYOUT, {"rommap.lockedregions=bios"}, 1},
  };
  for (const CASE& s : asCases) {
    // GoogleTest has already run SetUp once, so each case tears down first and then starts afresh;
    // the last case is left for the regular TearDown.
    TearDown();
    SetUp();
    OpenPart(s.sRegions, s.asMachine);
    g_sIniValue.sRegion.iBios = s.iBios;
    const ROM_IMAGE_INFO sInfo = Load(0x200000, 0x200000, 1);
    EXPECT_FALSE(NewRomFileCheck(&sInfo, &g_sPlatformExtRomMap, g_pbyNewImgBuf)) << s.pcLeave;
    EXPECT_NE(Log().find(s.pcLeave), std::string::npos) << s.pcLeave;
    // A refusal comes before any change: all 128 blocks keep their flags and nothing has been
    // copied to the buffer.
    EXPECT_EQ(WrittenBlocks().size(), 128u) << "nothing marked: " << s.pcLeave;
    EXPECT_TRUE(NewImageIsZeroFrom(0, PART));
  }
}

// With the size checks skipped the regions still bound every copy: the loaded
// data must hold what a region takes, and the region must lie in the part.
TEST_F(RegionSelectTest, SkippedRegionChecksStillKeepCopiesInsideDataAndPart) {
  // The first region wants 0x300000 bytes from 0x200000 of data. The second ends at 0x900000, past
  // the part's 0x800000. The third is small enough for the data, so its offset alone must get it
  // refused.
  const std::pair<const char*, std::string> asCases[] = {
      {"region larger than the data", "0:0:0x1000,1:0x400000:0x300000"},
      {"region past the part", "0:0:0x1000,1:0x700000:0x200000"},
      {"region offset past the part", "0:0:0x1000,1:0x900000:0x1000"},
  };
  for (const auto& [pcName, sRegions] : asCases) {
    TearDown();
    SetUp();
    OpenPart(sRegions);
    g_sIniValue.sRegion.iBios = 1;
    g_sIniValue.sRegion.bSkipRegionCheck = 1;
    const ROM_IMAGE_INFO sInfo = Load(0x200000, 0x200000, 1);
    EXPECT_FALSE(NewRomFileCheck(&sInfo, &g_sPlatformExtRomMap, g_pbyNewImgBuf)) << pcName;
    EXPECT_NE(Log().find("NewROMFileCheck (Region lies outside the image or the part.)"), std::string::npos) << pcName;
  }
  // Skipping the checks lets an image with no region selected write the chipset regions of type 5.
  TearDown();
  SetUp();
  OpenPart("0:0:0x1000,5:0x100000:0x10000,1:0x200000:0x600000");
  g_sIniValue.sRegion.bSkipRegionCheck = 1;
  // The region option is 0 and the data has the size of the type 5 region, which is one block.
  const ROM_IMAGE_INFO sInfo = Load(0x10000, 0x10000, 0);
  EXPECT_TRUE(NewRomFileCheck(&sInfo, &g_sPlatformExtRomMap, g_pbyNewImgBuf));
  EXPECT_EQ(WrittenBlocks(), Blocks(0x100000, 0x10000));
}

TEST_F(RegionSelectTest, RegionOptionsWriteOnlyTheChosenRegions) {
  OpenPart(LAYOUT + ",13:0x400000:0x10000");
  g_sIniValue.sRegion.iMe = 1;
  // The type 13 region lies inside ME's range, so choosing it as well adds no blocks to the
  // expected list.
  g_sArgValue.abyChipsetRegion[0] = 13;
  const ROM_IMAGE_INFO sInfo = Load(PART, PART, 1);
  EXPECT_TRUE(NewRomFileCheck(&sInfo, &g_sPlatformExtRomMap, g_pbyNewImgBuf));
  EXPECT_EQ(WrittenBlocks(), Blocks(0, 0x600000)) << "the ME region's blocks (its first shares the descriptor's)";
  // The choice is made through the block flags: the buffer takes the whole image, including the
  // BIOS part whose blocks are skipped.
  EXPECT_TRUE(NewImageHolds(0, 0, PART));
}

TEST_F(RegionSelectTest, ALockedRegionChosenByOptionIsRefused) {
  OpenPart(LAYOUT, {"rommap.lockedregions=me"});
  g_sIniValue.sRegion.iMe = 1;
  const ROM_IMAGE_INFO sInfo = Load(PART, PART, 1);
  EXPECT_FALSE(NewRomFileCheck(&sInfo, &g_sPlatformExtRomMap, g_pbyNewImgBuf));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_CONDITION_CHECK_FAILED);
  const std::string sScreen = SimScreenText();
  EXPECT_NE(sScreen.find("Current BIOS region does not have full access rights."), std::string::npos) << sScreen;
  // The sentence says BIOS for ME too; the name in brackets tells which region is meant.
  EXPECT_NE(sScreen.find("(ME)"), std::string::npos) << sScreen;
  EXPECT_NE(Log().find("Flash region access disable."), std::string::npos);
  EXPECT_TRUE(NewImageIsZeroFrom(0, PART));
  // [Region] SkipRegionCheck lets it through.
  ResetReturnCode();
  // The same loaded data is used again, which works because the refused call left buffer and flags
  // as they were.
  g_sIniValue.sRegion.bSkipRegionCheck = 1;
  EXPECT_TRUE(NewRomFileCheck(&sInfo, &g_sPlatformExtRomMap, g_pbyNewImgBuf));
  EXPECT_EQ(WrittenBlocks(), Blocks(0, 0x600000));
}

TEST_F(RegionSelectTest, AWholeImageIsCopiedAndItsBlocksKeepTheirFlags) {
  OpenPart(LAYOUT);
  const ROM_IMAGE_INFO sInfo = Load(PART, PART, 0);
  EXPECT_TRUE(NewRomFileCheck(&sInfo, &g_sPlatformExtRomMap, g_pbyNewImgBuf));
  // With no region chosen and an image of the part's size, the flags stay as function 13h's data
  // set them, and here all 128 blocks are to be written.
  EXPECT_EQ(WrittenBlocks().size(), 128u);
  EXPECT_TRUE(NewImageHolds(0, 0, PART));
}

// Two ROMs of the part's size (AmdDualROM): only the part is written, and the
// buffer holds no more than its own size of the image.
TEST_F(RegionSelectTest, AnImageLargerThanThePartFillsTheBufferAndNoMore) {
  // The buffer has 9 MB and the loaded image 16 MB, so the copy has to be limited by
  // g_dwImageBufferSize; going by the image size would write past the buffer.
  OpenPart(LAYOUT, {}, PART + 0x100000);
  const ROM_IMAGE_INFO sInfo = Load(2 * PART, 2 * PART, 0);
  EXPECT_TRUE(NewRomFileCheck(&sInfo, &g_sPlatformExtRomMap, g_pbyNewImgBuf));
  EXPECT_TRUE(NewImageHolds(0, 0, PART + 0x100000));
}

TEST_F(RegionSelectTest, AFlashImagePastTheLoadedDataIsRefused) {
  OpenPart(LAYOUT);
  ROM_IMAGE_INFO sInfo = Load(PART, PART, 0);
  // The flash image would now end at 0x1000 + 0x800000 = 0x801000 in data of 0x800000 bytes, so a
  // copy would read 4 KB past its end.
  sInfo.dwDataBufferOffset = 0x1000;
  EXPECT_FALSE(NewRomFileCheck(&sInfo, &g_sPlatformExtRomMap, g_pbyNewImgBuf));
  EXPECT_TRUE(NewImageIsZeroFrom(0, PART));
  EXPECT_FALSE(NewRomFileCheck(nullptr, &g_sPlatformExtRomMap, g_pbyNewImgBuf));
  EXPECT_FALSE(NewRomFileCheck(&sInfo, nullptr, g_pbyNewImgBuf));
}

TEST_F(RegionSelectTest, DescriptorModeIsToldByTheSignatureAtZeroOrAfterSixteenFFh) {
  OpenPart(LAYOUT);
  EXPECT_FALSE(IsDescriptorModeInNewRom());
  std::memcpy(g_pbyNewImgBuf, "\x5A\xA5\xF0\x0F", 4);
  EXPECT_TRUE(IsDescriptorModeInNewRom());
  // This also wipes the signature at offset 0, so the next check rests on the one at 16 alone.
  std::memset(g_pbyNewImgBuf, 0xFF, 16);
  std::memcpy(g_pbyNewImgBuf + 16, "\x5A\xA5\xF0\x0F", 4);
  EXPECT_TRUE(IsDescriptorModeInNewRom());
  // One byte other than FFh among the first sixteen is enough for the signature at 16 not to
  // count.
  g_pbyNewImgBuf[0] = 0;
  EXPECT_FALSE(IsDescriptorModeInNewRom());
}

// --- The special region ------------------------------------------------------

class RegionMoveTest : public RegionSelectTest {
 protected:
  // The part holds a pattern in the special region at 1 MB, and a version
  // table so that its memory window is read; the new image the tag "OEMD" at
  // dwTagAt.
  void Prepare(DWORD dwTagAt, std::vector<std::string> asMachine = {}) {
    OpenPart(LAYOUT, asMachine);
    // flash.bin is changed while the machine is closed, and the reopened machine starts with the
    // new contents. The buffers and the block table from OpenPart are program globals and stay in
    // place.
    SimCloseMachine();
    std::fstream sFile(m_sDir + "/flash.bin", std::ios::binary | std::ios::in | std::ios::out);
    sFile.seekp(0x100000);
    // The values run from 0x40 to 0x5E, so none is zero and copied contents cannot be confused
    // with an untouched buffer.
    for (DWORD i = 0; i < 0x10000; i++) sFile.put(static_cast<char>(0x40 + i % 31));
    sFile.seekp(0x200000);
    sFile.write("$BVDT", 5);
    sFile.close();
    Reopen();
    SetSmiCmdPort(SimSmiPort());
    SetSmiCmdValue(SimSmiCommandValue());
    SimStartScreenCapture();
    // The address is absolute, while the place in the new image is an offset. Just four bytes of
    // the name go into the new image, and RegionMove finds the target by them.
    g_sSpecialRegion = {ROM_BASE + 0x100000, 0x10000, "OEMDATA"};
    std::memcpy(g_pbyNewImgBuf + dwTagAt, "OEMD", 4);
  }

  static bool MovedTo(DWORD dwAt) {
    for (DWORD i = 0; i < 0x10000; i++) {
      // The check starts at the tag's own position: the moved contents replace the tag as well.
      if (g_pbyNewImgBuf[dwAt + i] != static_cast<BYTE>(0x40 + i % 31)) return false;
    }
    return true;
  }
};

TEST_F(RegionMoveTest, TheCurrentContentsGoToTheTagsPlace) {
  Prepare(0x300000);
  // With all blocks skipped beforehand, whatever WrittenBlocks reports was marked by RegionMove.
  SetAllBlockSkipFlags(1);
  // The range covers only the first block and touches neither the source at 1 MB nor the target at
  // 3 MB. Its being set is what makes RegionMove mark blocks; the next test leaves it out.
  g_sProtectRangeTable.adwStart[7] = ROM_BASE;
  g_sProtectRangeTable.adwEnd[7] = ROM_BASE + 0xFFFF;
  EXPECT_EQ(RegionMove(PART), 0);
  EXPECT_TRUE(MovedTo(0x300000));
  EXPECT_EQ(WrittenBlocks(), Blocks(0x300000, 0x10000));
  const std::string sScreen = SimScreenText();
  EXPECT_NE(sScreen.find("OEMD found in new bios\n"), std::string::npos) << sScreen;
  EXPECT_NE(sScreen.find("From:00100000 to 00300000 size:10000\n"), std::string::npos) << sScreen;
}

TEST_F(RegionMoveTest, BlocksAreMarkedOnlyWithReservedRanges) {
  Prepare(0x300000);
  SetAllBlockSkipFlags(1);
  g_bLogFileFlag = 0;
  // The move itself succeeds without a reserved range; just the marking of blocks is left out. The
  // cleared log flag silences the message about the tag.
  EXPECT_EQ(RegionMove(PART), 0);
  EXPECT_TRUE(MovedTo(0x300000));
  EXPECT_TRUE(WrittenBlocks().empty());
  EXPECT_EQ(SimScreenText().find("found in new bios"), std::string::npos);
}

// Without the current contents the region's place would be filled with zeros.
TEST_F(RegionMoveTest, ACurrentContentsReadFailureMovesNothing) {
  Prepare(0x300000, {"flash.window=0"});  // a blank window: the part is read through 14h
  SimFirmwareFail(0x14, 0x24, -1);
  EXPECT_EQ(RegionMove(PART), -1);
  // The tag is still there, so the current contents must be read before anything in the new image
  // is overwritten.
  EXPECT_EQ(std::memcmp(g_pbyNewImgBuf + 0x300000, "OEMD", 4), 0);
  EXPECT_TRUE(NewImageIsZeroFrom(0x300004, 0x10000 - 4));
}

TEST_F(RegionMoveTest, ATagNotFoundOrAPlaceTooNearTheEndMovesNothing) {
  Prepare(PART - 0x8000);  // the region would run 32 KB past the image
  EXPECT_EQ(RegionMove(PART), -1);
  EXPECT_EQ(std::memcmp(g_pbyNewImgBuf + PART - 0x8000, "OEMD", 4), 0);
  EXPECT_TRUE(NewImageIsZeroFrom(PART - 0x8000 + 4, 0x8000 - 4));
  // Spoiling the first letter leaves no tag to find, so the second failure has another cause than
  // the first and prints its own message.
  g_pbyNewImgBuf[PART - 0x8000] = 'X';
  EXPECT_EQ(RegionMove(PART), -1);
  EXPECT_NE(SimScreenText().find("OEMD not found in new bios\n"), std::string::npos);
}

TEST_F(RegionMoveTest, ASpecialRegionOutsideThePartMovesNothing) {
  Prepare(0x300000);
  // The source would start 32 KB before the end of the part and run 32 KB past it.
  g_sSpecialRegion.dwAddress = ROM_BASE + PART - 0x8000;
  EXPECT_EQ(RegionMove(PART), -1);
  // Below the base the subtraction wraps: the offset becomes 0xFFFF0000 as a DWORD, which has to
  // be refused and not used to read from the part.
  g_sSpecialRegion.dwAddress = ROM_BASE - 0x10000;
  EXPECT_EQ(RegionMove(PART), -1);
  EXPECT_TRUE(NewImageIsZeroFrom(0x300004, 0x10000 - 4));
}

}  // namespace
