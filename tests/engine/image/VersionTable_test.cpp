// "$BVDT" parsing of images made by the image builder: every field, the tags,
// and the broken forms (no end, truncated, overlong, unterminated), each read
// from a heap buffer of exactly the image's size so that a read past it shows.
#include "engine/image/VersionTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Makes images with the image builder and checks what GetBvdtInfoFromBuffer reads out of them.
// BuildImage runs the builder in a temporary directory and returns the file's bytes, BuildAtEnd
// does so for a 1 KB image that ends with its block, and Parse passes the bytes with their exact
// size and fills m_sInfo. That record owns the multi-model texts, so a second parse has to release
// those of the first, and TearDown frees what the last one left. The current flash is parsed into
// a global record of its own.
std::vector<BYTE> BuildImage(const std::vector<std::string>& asOptions) {
  TempDir sDir;
  std::vector<std::string> asArgs = {sDir.File("image.bin"), "--kind", "bvdt"};
  asArgs.insert(asArgs.end(), asOptions.begin(), asOptions.end());
  PROGRAM_RESULT sResult = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
  EXPECT_EQ(sResult.iExitStatus, 0) << sResult.sStderr;
  std::string sBytes = ReadWholeFile(sDir.File("image.bin"));
  return std::vector<BYTE>(sBytes.begin(), sBytes.end());
}

// A small image whose block ends on its last byte: any read beyond the block
// leaves the buffer.
std::vector<BYTE> BuildAtEnd(std::vector<std::string> asOptions) {
  asOptions.insert(asOptions.end(), {"--size", "1K", "--at", "end"});
  return BuildImage(asOptions);
}

class VersionTableTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeBvdtInfo(&m_sInfo); }
  bool Parse(const std::vector<BYTE>& abyImage) {
    return GetBvdtInfoFromBuffer(abyImage.data(), static_cast<DWORD>(abyImage.size()), &m_sInfo);
  }
  BVDT_INFO m_sInfo = {};
};

TEST_F(VersionTableTest, EveryFieldAndTagIsRead) {
  ASSERT_TRUE(Parse(BuildImage({"--size", "128K", "--date", "24/05/17", "--time", "23:59:08", "--version",
                                "5.12", "--product", "KV-900", "--ccb", "CCB7", "--ovrix",
                                "0xFE:0xFFF00000:0x10000:1,2:0xFFE00000:0x2000:0x80", "--msc-ver", "1900",
                                "--verex", "5.12,5.13", "--prodex", "KV-900,KV-901", "--ccbvex", "C1,C2", "--rdate",
                                "24/06/30", "--oplabel", "OPT-3"})));
  EXPECT_EQ(m_sInfo.bValid, 1);
  EXPECT_EQ(m_sInfo.byBuildYear, 24);
  EXPECT_EQ(m_sInfo.byBuildMonth, 5);
  EXPECT_EQ(m_sInfo.byBuildDay, 17);
  EXPECT_EQ(m_sInfo.byBuildHour, 23);
  EXPECT_EQ(m_sInfo.byBuildMinute, 59);
  EXPECT_EQ(m_sInfo.byBuildSecond, 8);
  EXPECT_STREQ(m_sInfo.acBiosVersion, "5.12");
  EXPECT_STREQ(m_sInfo.acProductName, "KV-900");
  EXPECT_STREQ(m_sInfo.acCcbVersion, "CCB7");
  EXPECT_EQ(m_sInfo.bHasProtectList, 1);
  ASSERT_EQ(m_sInfo.dwProtectCount, 2u);
  EXPECT_EQ(m_sInfo.asProtect[0].byType, BVDT_PROTECT_PRIVATE);
  // EXPECT_EQ takes its arguments by reference; DWORD{} gives it a copy in place of the member,
  // which may not be aligned inside the entry.
  EXPECT_EQ(DWORD{m_sInfo.asProtect[0].dwAddress}, 0xFFF00000u);
  EXPECT_EQ(DWORD{m_sInfo.asProtect[0].dwSize}, 0x10000u);
  EXPECT_EQ(m_sInfo.asProtect[0].byAction, 1);
  EXPECT_EQ(DWORD{m_sInfo.asProtect[1].dwAddress}, 0xFFE00000u);
  EXPECT_EQ(m_sInfo.asProtect[1].byAction, 0x80);
  EXPECT_STREQ(m_sInfo.acCompilerVersion, "VC 13.0");
  EXPECT_STREQ(m_sInfo.pcMultiBiosVersion, "5.12,5.13");
  EXPECT_STREQ(m_sInfo.pcMultiProductName, "KV-900,KV-901");
  EXPECT_STREQ(m_sInfo.pcMultiCcbVersion, "C1,C2");
  EXPECT_EQ(m_sInfo.byReleaseYear, 24);
  EXPECT_EQ(m_sInfo.byReleaseMonth, 6);
  EXPECT_EQ(m_sInfo.byReleaseDay, 30);
  EXPECT_STREQ(m_sInfo.acOptionalVersion, "OPT-3");
}

TEST_F(VersionTableTest, AbsentTagsLeaveTheirFieldsEmpty) {
  ASSERT_TRUE(Parse(BuildAtEnd({})));
  EXPECT_EQ(m_sInfo.bHasProtectList, 0);
  EXPECT_EQ(m_sInfo.dwProtectCount, 0u);
  EXPECT_STREQ(m_sInfo.acCompilerVersion, "");
  // A list the image does not have is a null pointer, while an absent fixed-size text is an empty
  // string. A list tag with no text after it gives an empty string, so null means that the tag
  // itself is missing.
  EXPECT_EQ(m_sInfo.pcMultiProductName, nullptr);
  EXPECT_EQ(m_sInfo.pcMultiBiosVersion, nullptr);
  EXPECT_EQ(m_sInfo.pcMultiCcbVersion, nullptr);
  EXPECT_STREQ(m_sInfo.acOptionalVersion, "");
}

// The major number is the hundreds less 6 and the minor one is the tens digit: 1916 gives 19 - 6 =
// 13 and 1, so "VC 13.1", and the last digit is dropped. 600 gives 6 - 6 = 0, the lowest value
// tried here.
TEST_F(VersionTableTest, CompilerVersionFromTheBuildNumber) {
  const struct {
    const char* pcValue;
    const char* pcText;
  } aCases[] = {{"1900", "VC 13.0"}, {"1800", "VC 12.0"}, {"1916", "VC 13.1"}, {"600", "VC 0.0"}};
  for (const auto& sCase : aCases) {
    ASSERT_TRUE(Parse(BuildAtEnd({"--msc-ver", sCase.pcValue}))) << sCase.pcValue;
    EXPECT_STREQ(m_sInfo.acCompilerVersion, sCase.pcText) << sCase.pcValue;
  }
}

TEST_F(VersionTableTest, AFieldWithoutItsMarkerIsNotRead) {
  // Markers are checked field by field. Without those of the date and the product, these two stay
  // empty although their values were given to the builder, while the time and the version are
  // still read and the parse succeeds.
  ASSERT_TRUE(Parse(BuildAtEnd({"--no-marker", "date,product", "--date", "24/05/17", "--product", "KV-900"})));
  EXPECT_EQ(m_sInfo.byBuildYear, 0);
  EXPECT_EQ(m_sInfo.byBuildMonth, 0);
  EXPECT_EQ(m_sInfo.byBuildDay, 0);
  EXPECT_EQ(m_sInfo.byBuildHour, 12);  // the builder's default time still stands
  EXPECT_STREQ(m_sInfo.acProductName, "");
  EXPECT_STREQ(m_sInfo.acBiosVersion, "1.00");
}

TEST_F(VersionTableTest, BlocksThatCannotBeParsed) {
  const std::vector<std::vector<std::string>> aaCases = {
      {"--end", "no"},                          // no "$ENDOFBVDT"
      {"--truncate", "80"},                     // the block cut before its end
      {"--poke", "0:$ENDOFBVDT", "--at", "64"},  // an end before the start
  };
  for (const auto& asCase : aaCases) {
    std::vector<std::string> asOptions = asCase;
    asOptions.insert(asOptions.end(), {"--size", "1K"});
    // The --poke case has its own place for the block, 64, which leaves room for the end marker
    // written at offset 0 ahead of it.
    if (asCase[0] != "--poke") asOptions.insert(asOptions.end(), {"--at", "end"});
    EXPECT_FALSE(Parse(BuildImage(asOptions))) << asCase[0];
    EXPECT_EQ(m_sInfo.bValid, 0) << asCase[0];
  }
  // A buffer with no block in it fails like a broken block; so do a null buffer with a length and
  // a null record.
  std::vector<BYTE> abyPlain(4096, 0xFF);
  EXPECT_FALSE(Parse(abyPlain));
  EXPECT_FALSE(GetBvdtInfoFromBuffer(nullptr, 10, &m_sInfo));
  EXPECT_FALSE(GetBvdtInfoFromBuffer(abyPlain.data(), 10, nullptr));
}

TEST_F(VersionTableTest, OverlongFixedTextsAreCutToTheirFields) {
  // 30 characters run over the product's marker, so the product is not there.
  const std::string sLong = "V123456789012345678901234567890";
  ASSERT_TRUE(Parse(BuildAtEnd({"--version", sLong, "--ccb", std::string(40, 'C')})));
  // A field keeps one byte for its terminator, so the text is cut to the field's size less one.
  // Too long a text is cut, not refused: the parse still succeeds.
  EXPECT_EQ(std::string(m_sInfo.acBiosVersion), sLong.substr(0, BVDT_BIOS_VERSION_SIZE - 1));
  EXPECT_STREQ(m_sInfo.acProductName, "");
  EXPECT_EQ(std::string(m_sInfo.acCcbVersion), std::string(BVDT_CCB_VERSION_SIZE - 1, 'C'));
}

TEST_F(VersionTableTest, UnterminatedTextsStopAtTheEndOfTheBlock) {
  // Every text runs up to "$ENDOFBVDT", the last bytes of the buffer.
  ASSERT_TRUE(Parse(BuildAtEnd({"--prodex", "M1,M2", "--no-nul", "prodex"})));
  // With no terminator after M2 the copy has to stop at the end marker, and none of the marker's
  // characters may get into the list.
  EXPECT_STREQ(m_sInfo.pcMultiProductName, "M1,M2");
  ASSERT_TRUE(Parse(BuildAtEnd({"--oplabel", "OPT", "--no-nul", "oplabel"})));
  EXPECT_STREQ(m_sInfo.acOptionalVersion, "OPT");
  ASSERT_TRUE(Parse(BuildAtEnd({"--oplabel", std::string(60, 'L'), "--no-nul", "oplabel"})));
  // Here both limits apply: the text has no terminator and is also longer than the field, which
  // cuts it first.
  EXPECT_EQ(std::string(m_sInfo.acOptionalVersion), std::string(BVDT_OPTIONAL_VERSION_SIZE - 1, 'L'));
  // A CCB text with no terminator runs into the filler up to the end marker.
  ASSERT_TRUE(Parse(BuildAtEnd({"--ccb", "CCB", "--no-nul", "ccb", "--fill", "0x41"})));
  // CCB takes three of the field's size - 1 characters. The other size - 4 come from the filler,
  // 41h or 'A'.
  EXPECT_EQ(std::string(m_sInfo.acCcbVersion), "CCB" + std::string(BVDT_CCB_VERSION_SIZE - 4, 'A'));
}

TEST_F(VersionTableTest, TagValuesCutByTheEndOfTheBlockAreNotRead) {
  // The date needs three bytes and only two are left in the block. Neither is stored: a partial
  // date would look like a real one.
  ASSERT_TRUE(Parse(BuildAtEnd({"--extra-after", "$RDATE\\x24\\x05"})));
  EXPECT_EQ(m_sInfo.byReleaseYear, 0);
  EXPECT_EQ(m_sInfo.byReleaseMonth, 0);
  // One byte cannot hold a build number such as 1900 (76Ch), so no version text is made from it.
  ASSERT_TRUE(Parse(BuildAtEnd({"--extra-after", "$_MSC_VER=\\x6c"})));
  EXPECT_STREQ(m_sInfo.acCompilerVersion, "");
  // A text has no least length, so a tag right at the block's end is a list that is present but
  // empty, not a failure.
  ASSERT_TRUE(Parse(BuildAtEnd({"--extra-after", "$VEREX"})));
  EXPECT_STREQ(m_sInfo.pcMultiBiosVersion, "");
}

TEST_F(VersionTableTest, ProtectListStopsAtTheEndEntryTwentyEntriesOrTheBlock) {
  // The 25 entries run from 1:0:16:0 to 25:24:16:0. The type is the index plus 1, which shows
  // below which entries were kept.
  std::string sEntries;
  for (int i = 0; i < 25; ++i) {
    if (i != 0) sEntries += ',';
    sEntries += std::to_string(i + 1) + ":" + std::to_string(i) + ":16:0";
  }
  ASSERT_TRUE(Parse(BuildAtEnd({"--ovrix", sEntries})));
  // Entries beyond the limit are dropped and the parse still succeeds; the last one kept, index
  // 19, has type 20.
  EXPECT_EQ(m_sInfo.dwProtectCount, BVDT_PROTECT_MAX);
  EXPECT_EQ(m_sInfo.asProtect[19].byType, 20);

  ASSERT_TRUE(Parse(BuildAtEnd({"--ovrix", "1:0x100:0x10:0,2:0x200:0x20:0"})));
  EXPECT_EQ(m_sInfo.dwProtectCount, 2u);

  // No end entry, and three bytes of a further entry before the block's end.
  ASSERT_TRUE(Parse(BuildAtEnd({"--ovrix", "1:0x100:0x10:0", "--ovrix-end", "no", "--extra-after", "\\x02\\0\\0"})));
  EXPECT_EQ(m_sInfo.bHasProtectList, 1);
  // The cut entry is not counted, and the whole entry before it stands.
  EXPECT_EQ(m_sInfo.dwProtectCount, 1u);

  // The flag tells that the tag is there and the count how many entries it has. An empty list
  // gives 1 and 0, a missing one 0 and 0, so the count alone cannot tell them apart.
  ASSERT_TRUE(Parse(BuildAtEnd({"--ovrix", ""})));
  EXPECT_EQ(m_sInfo.bHasProtectList, 1);
  EXPECT_EQ(m_sInfo.dwProtectCount, 0u);
}

TEST_F(VersionTableTest, FirstTagsCountButTheLastOptionalLabel) {
  // The extra tags lie ahead of the builder's own, so the block has the labels OLD, NEW and the
  // model lists FIRST, SECOND. A later label overwrites the earlier one, but a list already read
  // is kept.
  ASSERT_TRUE(Parse(BuildAtEnd({"--extra", "$OPLABEL=OLD\\0$PRODEX" "FIRST\\0", "--oplabel", "NEW", "--prodex",
                                "SECOND"})));
  EXPECT_STREQ(m_sInfo.acOptionalVersion, "NEW");
  EXPECT_STREQ(m_sInfo.pcMultiProductName, "FIRST");
}

TEST_F(VersionTableTest, ReparsingReleasesTheOwnedTexts) {
  ASSERT_TRUE(Parse(BuildAtEnd({"--prodex", "A,B", "--verex", "1,2"})));
  ASSERT_TRUE(Parse(BuildAtEnd({"--ccbvex", "C"})));  // the sanitizer sees a leak otherwise
  // The second image has no model list, so the pointer must go back to null and not keep the
  // address of the released text.
  EXPECT_EQ(m_sInfo.pcMultiProductName, nullptr);
  EXPECT_STREQ(m_sInfo.pcMultiCcbVersion, "C");
}

TEST_F(VersionTableTest, CurrentFlashHasItsOwnRecord) {
  // The global record may still hold an earlier result. Emptied first, it shows by bValid 0 below
  // that parsing the current flash did not write to it.
  FreeBvdtInfo(&g_sBvdtInfo);
  std::vector<BYTE> abyFlash = BuildAtEnd({"--version", "FLASH-1"});
  ASSERT_TRUE(GetCurrentBvdtInfoFromBuffer(abyFlash.data(), static_cast<DWORD>(abyFlash.size())));
  EXPECT_STREQ(g_sCurrentBvdtInfo.acBiosVersion, "FLASH-1");
  EXPECT_EQ(g_sBvdtInfo.bValid, 0);
  // TearDown frees only m_sInfo, so the global record is released here.
  FreeBvdtInfo(&g_sCurrentBvdtInfo);
}

}  // namespace
