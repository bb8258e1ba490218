// What survives an update: moved private areas, selected areas, the merge of
// reserved ranges, SMBIOS records; each with the faults that would lose data.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/flash/FlashReadWrite.h"
#include "base/IniValue.h"
#include "engine/flash/ProtectFixture.h"
#include "base/ReturnCode.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

std::string Dword(DWORD dw) {
  std::string s;
  for (int i = 0; i < 4; i++) s += static_cast<char>(dw >> (8 * i));
  return s;
}

std::string OvrixList(const std::vector<BVDT_PROTECT_ENTRY>& as, bool bEnd = true) {
  std::string s = "$OVRIX";
  for (const BVDT_PROTECT_ENTRY& e : as) s += static_cast<char>(e.byType) + Dword(e.dwAddress) + Dword(e.dwSize) + '\1';
  if (bEnd) s += std::string(10, '\xFF');
  return s;
}

void Table(BVDT_PROTECT_ENTRY* ps, const std::vector<BVDT_PROTECT_ENTRY>& as) {
  for (size_t i = 0; i < as.size(); i++) ps[i] = as[i];
  ps[as.size()] = {0xFF, 0, 0, 0};
}

TEST(ProtectTables, CompareGivesCountSizeAndMoveResults) {
  struct CASE {
    std::vector<BVDT_PROTECT_ENTRY> asCur, asNew;
    int iResult;
  };
  const CASE aCases[] = {
      {{{0xFE, 0xFFF80000, 0x10000, 1}}, {{0xFE, 0xFFF90000, 0x10000, 1}}, 1},  // moved
      {{{0xFE, 0xFFF80000, 0x10000, 1}}, {{0xFE, 0xFFF80000, 0x10000, 1}}, 0},  // the same
      {{{0xFE, 0xFFF80000, 0x10000, 1}}, {{0xFE, 0xFFF80000, 0x8000, 1}}, -2},  // new smaller
      {{{0xFE, 0xFFF80000, 0x10000, 1}}, {}, -1},                                  // counts differ
  };
  for (const CASE& c : aCases) {
    BVDT_PROTECT_ENTRY asCur[PRIVATE_PROTECT_ROWS], asNew[PRIVATE_PROTECT_ROWS];
    Table(asCur, c.asCur);
    Table(asNew, c.asNew);
    EXPECT_EQ(CompareProtectTables(asCur, asNew), c.iResult);
  }
}

TEST_F(ProtectTest, AMovedPrivateAreaIsCopiedAndEveryBlockWritten) {
  Machine({"flash.blockmap=16x64K"});
  const std::string sList = OvrixList({{0xFE, 0xFFF80000, 0x10000, 1}});
  PutIntoFlashFile(0x80000, std::string(0x10000, 'K'));
  PutIntoFlashFile(0xF0000, sList);
  std::vector<uint8_t> ab = FlashFile();
  std::memcpy(g_pbyCurImgBuf, ab.data(), ab.size());
  // The image file puts the area 64 KB higher.
  std::string sImage(0x100000, '\x00');
  const std::string sNewList = OvrixList({{0xFE, 0xFFF90000, 0x10000, 1}});
  sImage.replace(0xF0000, sNewList.size(), sNewList);
  const std::string sPath = m_sRoot + "/new.bin";
  std::ofstream(sPath, std::ios::binary) << sImage;
  std::memcpy(g_pbyNewImgBuf, sImage.data(), sImage.size());
  SetAllBlockSkipFlags(1);

  ASSERT_TRUE(CheckPrivateAreaMovement(sPath.c_str()));
  EXPECT_EQ(g_bPrivateMapChanged, 1);
  EXPECT_EQ(Skips(), std::string(16, '.'));
  ASSERT_TRUE(CopyMovedPrivateAreas(g_pCurPrivateProtect, g_pFilePrivateProtect));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_pbyNewImgBuf) + 0x90000, 0x10000), std::string(0x10000, 'K'));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

TEST_F(ProtectTest, PrivateListsMissingOrTooLongAndMovesOutsideThePart) {
  Machine({});
  // No "$OVRIX" in the file: message 38, code 32, the platform table stands in.
  const std::string sPath = m_sRoot + "/plain.bin";
  std::ofstream(sPath, std::ios::binary) << std::string(4096, '\xFF');
  PutIntoFlashFile(0xF0000, OvrixList({{0xFE, 0xFFF80000, 0x1000, 1}}));
  std::vector<uint8_t> ab = FlashFile();
  std::memcpy(g_pbyCurImgBuf, ab.data(), ab.size());
  ASSERT_TRUE(CheckPrivateAreaMovement(sPath.c_str()));
  EXPECT_EQ(g_pFilePrivateProtect, g_asPlatformPrivateProtect);
  EXPECT_EQ(g_pCurPrivateProtect, g_asCurPrivateProtect);
  EXPECT_EQ(g_bPrivateMapChanged, 0);
  EXPECT_NE(Screen().find("Signature not found.  ($OVRIX)"), std::string::npos) << Screen();
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_SIGNATURE_NOT_FOUND);

  // 21 private entries: refused, the flash must not go on.
  std::vector<BVDT_PROTECT_ENTRY> as;
  for (DWORD i = 0; i < 21; i++) as.push_back({0xFE, 0xFFF00000 + i * 0x1000, 0x1000, 1});
  BVDT_PROTECT_ENTRY asTable[PRIVATE_PROTECT_ROWS];
  const std::string sLong = OvrixList(as);
  EXPECT_FALSE(ParseProtectTable(reinterpret_cast<const BYTE*>(sLong.data()), static_cast<DWORD>(sLong.size()),
                                 asTable, 1));
  EXPECT_EQ(asTable[20].byType, 0xFF);

  // A list without its end stops at the buffer's end.
  const std::string sOpen = OvrixList({{0xFE, 0xFFF80000, 0x1000, 1}}, false);
  ASSERT_TRUE(ParseProtectTable(reinterpret_cast<const BYTE*>(sOpen.data()), static_cast<DWORD>(sOpen.size()),
                                asTable, 1));
  EXPECT_EQ(asTable[1].byType, 0xFF);

  // "$OVRIX" addresses outside the part, or an area larger than its new place: nothing copied.
  std::memset(g_pbyNewImgBuf, 0x5A, g_dwFlashPartSize);
  BVDT_PROTECT_ENTRY asCur[PRIVATE_PROTECT_ROWS], asNew[PRIVATE_PROTECT_ROWS];
  struct MOVE {
    BVDT_PROTECT_ENTRY sCur, sNew;
  };
  const MOVE aMoves[] = {
      {{0xFE, 0xFFF80000, 0x1000, 1}, {0xFE, 0xFFFFF800, 0x1000, 1}},  // runs past 4 GB
      {{0xFE, 0xFFE00000, 0x1000, 1}, {0xFE, 0xFFF90000, 0x1000, 1}},  // below the part
      {{0xFE, 0xFFF80000, 0x2000, 1}, {0xFE, 0xFFF90000, 0x1000, 1}},  // larger than the new place
  };
  for (const MOVE& m : aMoves) {
    Table(asCur, {m.sCur});
    Table(asNew, {m.sNew});
    EXPECT_FALSE(CopyMovedPrivateAreas(asCur, asNew));
  }
  for (DWORD i = 0; i < g_dwFlashPartSize; i++) ASSERT_EQ(g_pbyNewImgBuf[i], 0x5A) << i;
}

// Selected area from part offset 81000h to AEFFFh with 64 KB blocks.
TEST_F(ProtectTest, SelectedAreasWriteOnlyTheirBlocksKeepingTheRest) {
  Machine({"flash.blockmap=16x64K", "rommap.wholemap=6:0xFFF81000:0x2E000,2:0xFFF00000:0x1000"});
  g_sArgValue.bFlashNvStorage = 1;
  g_sIniValue.bFlashSecureDataOnly = 1;
  g_sProtectRangeTable.adwStart[0] = 0xFFF00000;  // a 12h range: replaced
  g_sProtectRangeTable.adwEnd[0] = 0xFFF0FFFF;
  ASSERT_TRUE(GetSecureDataMap());
  EXPECT_EQ(DWORD{g_asSecureData[0].dwAddress}, 0xFFF81000u);
  EXPECT_EQ(DWORD{g_asSecureData[1].dwAddress}, 0u);
  ProcessSecureDataBlock();
  EXPECT_EQ(Skips(), "RRRRRRRR...RRRRR");
  EXPECT_EQ(Slots(), (std::vector<std::string>{"0:FFF80000-FFF80FFF", "1:FFFAF000-FFFAFFFF"}));

  // The image changes everywhere; the writer sees the area new, the rest current.
  std::memset(g_pbyNewImgBuf, 0x77, g_dwFlashPartSize);
  ASSERT_TRUE(ReProcessBlock(g_pbyNewImgBuf));
  EXPECT_EQ(Skips(), "RRRRRRRR...RRRRR");
  EXPECT_EQ(g_pbyNewImgBuf[0x80FFF], g_pbyCurImgBuf[0x80FFF]);
  EXPECT_EQ(g_pbyNewImgBuf[0x81000], 0x77);
  EXPECT_EQ(g_pbyNewImgBuf[0xAEFFF], 0x77);
  EXPECT_EQ(g_pbyNewImgBuf[0xAF000], g_pbyCurImgBuf[0xAF000]);
}

TEST_F(ProtectTest, TwoAreasInOneBlockAreBothWrittenAndAnAreaBelowThePartIsCut) {
  Machine({"flash.blockmap=16x64K",
           "rommap.wholemap=16:0xFFF01000:0x1000,16:0xFFF03000:0x1000,16:0xFFE00000:0x110000"});
  g_sArgValue.bFlashOemData = 1;
  g_sIniValue.bFlashSecureDataOnly = 1;
  ASSERT_TRUE(GetSecureDataMap());
  ProcessSecureDataBlock();
  // The third area begins below the part: cut at the base, it covers row 0 only.
  EXPECT_EQ(Skips(), "." + std::string(15, 'R'));
  std::memset(g_pbyNewImgBuf, 0x77, g_dwFlashPartSize);
  ASSERT_TRUE(ReProcessBlock(g_pbyNewImgBuf));
  EXPECT_EQ(g_pbyNewImgBuf[0x1000], 0x77);
  EXPECT_EQ(g_pbyNewImgBuf[0x3000], 0x77);
}

TEST_F(ProtectTest, ReservedRangesMergeCurrentBytesOnMixedMaps) {
  // 16 rows of 4 KB then 15 of 64 KB.
  Machine({"flash.blockmap=16x4K,15x64K"});
  std::memset(g_pbyNewImgBuf, 0x77, g_dwFlashPartSize);
  // One range inside a 4 KB row, one from a 4 KB row over the first 64 KB row into the second.
  g_sProtectRangeTable.adwStart[0] = Base() + 0x2100;
  g_sProtectRangeTable.adwEnd[0] = Base() + 0x21FF;
  g_sProtectRangeTable.adwStart[1] = Base() + 0xF800;
  g_sProtectRangeTable.adwEnd[1] = Base() + 0x207FF;
  MarkReservedBlock();
  ASSERT_TRUE(ReProcessBlock(g_pbyNewImgBuf));
  //  rows: 2 (merged), 15 (merged), 16 wholly inside (kept), 17 (merged)
  EXPECT_EQ(Skips().substr(0, 18), "..............." ".R.");
  EXPECT_EQ(g_sBlockTable[2].bySkip, 0);
  for (DWORD dw : {0x2100u, 0x21FFu, 0xF800u, 0x20000u, 0x207FFu}) EXPECT_EQ(g_pbyNewImgBuf[dw], g_pbyCurImgBuf[dw]) << dw;
  for (DWORD dw : {0x20FFu, 0x2200u, 0xF7FFu, 0x20800u}) EXPECT_EQ(g_pbyNewImgBuf[dw], 0x77) << dw;
}

TEST_F(ProtectTest, ABlockOneRangeCoversWhollyStaysUnwrittenWhateverTheSlotOrder) {
  Machine({"flash.blockmap=16x64K"});
  std::memset(g_pbyNewImgBuf, 0x77, g_dwFlashPartSize);
  // Slot 0 covers row 1 wholly; slot 1, later, touches the end of row 1 and the start of row 2.
  g_sProtectRangeTable.adwStart[0] = Base() + 0x10000;
  g_sProtectRangeTable.adwEnd[0] = Base() + 0x1FFFF;
  g_sProtectRangeTable.adwStart[1] = Base() + 0x1F000;
  g_sProtectRangeTable.adwEnd[1] = Base() + 0x20FFF;
  MarkReservedBlock();
  ASSERT_TRUE(ReProcessBlock(g_pbyNewImgBuf));
  EXPECT_EQ(Skips().substr(0, 3), ".R.");
  EXPECT_EQ(g_pbyNewImgBuf[0x20FFF], g_pbyCurImgBuf[0x20FFF]);
  EXPECT_EQ(g_pbyNewImgBuf[0x21000], 0x77);
}

TEST_F(ProtectTest, AFailedBlockReadStopsTheMerge) {
  Machine({"flash.blockmap=16x64K"});
  std::memset(g_pbyNewImgBuf, 0x77, g_dwFlashPartSize);
  g_sProtectRangeTable.adwStart[0] = Base() + 0x100;
  g_sProtectRangeTable.adwEnd[0] = Base() + 0x1FF;
  SimFirmwareFail(0x14, 0x24, -1);
  EXPECT_FALSE(ReProcessBlock(g_pbyNewImgBuf));
  EXPECT_EQ(g_pbyNewImgBuf[0x100], 0x77);  // no zeroed bytes merged
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
}

class SmbiosTest : public ProtectTest {
 protected:
  // The current flash from the image builder: a "$DMI" area at 80000h.
  void FlashWithDmi(const std::string& sRecords) {
    Machine({});
    const std::string sImage = m_sRoot + "/dmi.bin";
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER,
                                  {sImage, "--kind", "dmi", "--size", "1M", "--at", "0x80000", "--records", sRecords});
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    PutIntoFlashFile(0, ReadWholeFile(sImage));
  }
};

TEST_F(SmbiosTest, KeptRecordsOfTheChosenTypesLandAtTheAreaStart) {
  FlashWithDmi("17:0xFF:8:0x11,1:0xFF:6:0x22,17:0x00:7:0x33,17:0xFF:9:0x44");
  g_sArgValue.abyPreserveSmbiosType[17] = 1;  // -R17
  g_sArgValue.bPreserveAllSmbios = 1;
  ASSERT_TRUE(SaveSmbiosStructures());
  EXPECT_EQ(g_dwSmbiosStart, 0x80004u);
  EXPECT_EQ(g_dwSmbiosEnd, 0x80004u + 30);
  // The new image has its own (empty) area at the same place.
  std::memset(g_pbyNewImgBuf, 0xFF, g_dwFlashPartSize);
  std::memcpy(g_pbyNewImgBuf + 0x80000, "$DMI", 4);
  ASSERT_TRUE(RestoreSmbiosStructures(g_pbyNewImgBuf));
  const std::string sExpected = std::string("\x11\x00\xFF\x08\x00\x11\x11\x11", 8) +
                                std::string("\x11\x00\xFF\x09\x00\x44\x44\x44\x44", 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_pbyNewImgBuf) + 0x80004, 17), sExpected);
  EXPECT_EQ(g_pbyNewImgBuf[0x80004 + 17], 0xFF);  // later new bytes stay

  // No "$DMI" at that place in the new image: refused, the image untouched.
  std::memset(g_pbyNewImgBuf, 0xFF, g_dwFlashPartSize);
  std::memcpy(g_pbyNewImgBuf + 0x90000, "$DMI", 4);
  EXPECT_FALSE(RestoreSmbiosStructures(g_pbyNewImgBuf));
  EXPECT_EQ(g_pbyNewImgBuf[0x80004], 0xFF);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_SIGNATURE_NOT_FOUND);
}

TEST_F(SmbiosTest, SaveFailsOnAFailedReadOrAnAreaLargerThanTheSaveArea) {
  FlashWithDmi("1:0xFF:8");
  SimFirmwareFail(0x14, 0x24, -1);
  EXPECT_FALSE(SaveSmbiosStructures());
  EXPECT_NE(GetReturnCode(), RETURN_CODE_NOT_SET);
  SimFirmwareClearFaults();

  ResetReturnCode();
  FlashWithDmi("1:0xFF:4000,2:0xFF:200");  // 4200 bytes of records
  EXPECT_FALSE(SaveSmbiosStructures());
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_SIZE_ERROR);

  // A record of length 0 ends the walk; an area with no records saves nothing.
  ResetReturnCode();
  FlashWithDmi("1:0xFF:8,2:0xFF:0");
  ASSERT_TRUE(SaveSmbiosStructures());
  EXPECT_EQ(g_dwSmbiosEnd - g_dwSmbiosStart, 8u);
}

}  // namespace
