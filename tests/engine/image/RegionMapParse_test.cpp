// The region list parser and the comparison of two maps, over lists made by
// hand: summaries, the descriptor-first rule, lists without an end marker,
// and walks that must stop inside the list whatever it holds.
#include <gtest/gtest.h>

#include "base/Message.h"
#include "base/ReturnCode.h"
#include "engine/image/RegionFixture.h"
#include "base/PlatformFacts.h"

namespace {

// The three regions join up: ME ends at 0x1000 + 0x3FF000 = 0x400000, where the BIOS starts, and
// the BIOS ends at 0x800000. The fixture's part has 0x1000000 bytes, which leaves the upper half
// free for further regions.
constexpr EXTERNAL_REGION_ENTRY DESC = {0, 0, 0x1000, 1};
constexpr EXTERNAL_REGION_ENTRY ME = {2, 0x1000, 0x3FF000, 1};
constexpr EXTERNAL_REGION_ENTRY BIOS = {1, 0x400000, 0x400000, 1};

using RegionMapParseTest = RegionTest;

TEST_F(RegionMapParseTest, SummariesAddEveryEntryOfATypeAndKeepTheLastAccess) {
  OpenFresh();
  // The two BIOS pieces add up to 0x100000 + 0x200000 = 0x300000, and the second one's access of 0
  // wins. The type 7 entry overlaps DESC and is still taken: the parser does not check the layout,
  // isSameRegionMap does.
  EXTERNAL_ROM_MAP sMap = MapOf({DESC, {1, 0x200000, 0x100000, 1}, ME, {1, 0x600000, 0x200000, 0}, {7, 0, 0x1000, 1}});
  EXPECT_EQ(sMap.asRegion[1].dwTotalSize, 0x300000u);
  EXPECT_EQ(sMap.asRegion[1].byAccess, 0);
  EXPECT_EQ(sMap.asRegion[0].dwTotalSize, 0x1000u);
  EXPECT_EQ(sMap.asRegion[2].dwTotalSize, 0x3FF000u);
  EXPECT_EQ(sMap.asRegion[3].dwTotalSize, 0u);
  EXPECT_EQ(Entries(sMap).size(), 5u);
  EXPECT_EQ(SimScreenText(), "");
}

TEST_F(RegionMapParseTest, ASecondDescriptorEntryEndsTheList) {
  OpenFresh();
  EXTERNAL_ROM_MAP sMap;
  std::vector<BYTE> aby = RawList({DESC, BIOS, DESC, ME});
  // The parse still succeeds. The list is cut before the repeated descriptor, so ME behind it is
  // lost and the descriptor's total stays 0x1000 instead of doubling.
  EXPECT_TRUE(ParseExternalRomMap(&sMap, aby.data()));
  EXPECT_EQ(Entries(sMap), (std::vector<EXTERNAL_REGION_ENTRY>{DESC, BIOS}));
  EXPECT_EQ(sMap.asRegion[0].dwTotalSize, 0x1000u);
  EXPECT_EQ(sMap.asRegion[2].dwTotalSize, 0u);
  EXPECT_NE(SimScreenText().find("The region map shouldn't have duplicate region type within."), std::string::npos);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

// 26 entries fill offsets 0-259: the last one overhangs the 256-byte list and
// reads the map's zero guard, never the bytes after the answer's list.
TEST_F(RegionMapParseTest, TwentySixEntriesWithoutEndMarkerAreRefused) {
  OpenFresh();
  std::vector<BYTE> aby(EXTERNAL_REGION_LIST_SIZE + 16, 0xEE);  // what follows the list must not be read
  for (DWORD i = 0; i < 26; i++) {
    const EXTERNAL_REGION_ENTRY s = {1, i * 0x1000, 0x01000000, 1};
    // Entry 25 starts at offset 250, so just 6 of its 10 bytes fit: the type, the offset and the
    // low byte of the size. The bytes behind stay 0xEE; a parser reading on would get the size
    // 0xEEEEEE00 instead of 0.
    std::memcpy(aby.data() + i * 10, &s, i < 25 ? 10 : 6);
  }
  EXTERNAL_ROM_MAP sMap;
  EXPECT_FALSE(ParseExternalRomMap(&sMap, aby.data()));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_REGION_MAP_ERROR);
  EXPECT_NE(SimScreenText().find("The region map has no end type (0xFF)."), std::string::npos);
  // The entries can still be walked after the refusal, including the one cut at the end.
  EXPECT_EQ(Entries(sMap).size(), 26u);
  EXTERNAL_REGION_ENTRY sLast;
  ASSERT_TRUE(GetExternalRegionEntry(&sMap, 25, &sLast));
  const DWORD dwLastSize = sLast.dwSize;  // a packed field: compared through a copy
  EXPECT_EQ(dwLastSize, 0u) << "the size's bytes past the list come from the zero guard";
  EXPECT_EQ(sLast.byAccess, 0);
  // Index 26 would start at offset 260, outside the 256-byte list.
  EXPECT_FALSE(GetExternalRegionEntry(&sMap, 26, &sLast));
}

TEST_F(RegionMapParseTest, TwentyFiveEntriesAndTheEndMarkerFit) {
  OpenFresh();
  std::vector<BYTE> aby(EXTERNAL_REGION_LIST_SIZE, 0);
  for (DWORD i = 0; i < 25; i++) {
    // Types start at 5 so that no entry counts as a second descriptor and ends the list early.
    const EXTERNAL_REGION_ENTRY s = {static_cast<BYTE>(5 + i), i * 0x1000, 0x1000, 1};
    std::memcpy(aby.data() + i * 10, &s, 10);
  }
  // 25 entries take 250 bytes, so the marker lands at offset 250, the last position at which an
  // entry may start.
  aby[250] = EXTERNAL_REGION_END;
  EXTERNAL_ROM_MAP sMap;
  EXPECT_TRUE(ParseExternalRomMap(&sMap, aby.data()));
  EXPECT_EQ(Entries(sMap).size(), 25u);
}

TEST_F(RegionMapParseTest, AnAmdPlatformHasNoRegions) {
  OpenFresh();
  // Has to be set before MapOf, because the parser reads it. The parse still returns true, as
  // MapOf expects, and gives an empty map.
  g_bAmdPlatform = 1;
  EXTERNAL_ROM_MAP sMap = MapOf({DESC, BIOS});
  EXPECT_TRUE(Entries(sMap).empty());
  for (const EXTERNAL_REGION_SUMMARY& s : sMap.asRegion) EXPECT_EQ(s.dwTotalSize, 0u);
}

TEST_F(RegionMapParseTest, MissingArgumentsAreRefused) {
  OpenFresh();
  EXTERNAL_ROM_MAP sMap;
  std::vector<BYTE> aby = RawList({BIOS});
  EXPECT_FALSE(ParseExternalRomMap(nullptr, aby.data()));
  EXPECT_FALSE(ParseExternalRomMap(&sMap, nullptr));
  EXPECT_FALSE(isSameRegionMap(nullptr, &sMap));
  EXPECT_FALSE(isSameRegionMap(&sMap, nullptr));
}

TEST_F(RegionMapParseTest, MapsAgreeWhenEveryPlatformRegionIsInTheImage) {
  OpenFresh();
  const EXTERNAL_ROM_MAP sPlatform = MapOf({DESC, ME, BIOS});
  struct CASE {
    const char* pcName;
    EXTERNAL_ROM_MAP sImage;
    bool bSame;
  };
  // The comparison runs from the platform's side: order and extra regions in the image do not
  // matter, but each platform region needs the same offset and size there. The larger BIOS ends at
  // 0x800001, well inside the part, so it is the comparison that turns it down and not the layout
  // check.
  const CASE asCases[] = {
      {"same layout", MapOf({DESC, ME, BIOS}), true},
      {"other order, one more region", MapOf({DESC, BIOS, {3, 0x800000, 0x2000, 1}, ME}), true},
      {"BIOS elsewhere", MapOf({DESC, ME, {1, 0x500000, 0x300000, 1}}), false},
      {"BIOS larger", MapOf({DESC, ME, {1, 0x400000, 0x400001, 1}}), false},
      {"no ME", MapOf({DESC, BIOS}), false},
      {"no descriptor", MapOf({}), false},
  };
  for (const CASE& s : asCases) {
    EXPECT_EQ(isSameRegionMap(&s.sImage, &sPlatform), s.bSame) << s.pcName;
  }
  EXPECT_TRUE(isSameRegionMap(&asCases[0].sImage, &asCases[0].sImage));
  // Switched on last, as it affects all later calls. Entry 2, the moved BIOS, failed above and now
  // passes, so the order of the cases matters.
  g_sIniValue.sRegion.bSkipRegionCheck = 1;
  EXPECT_TRUE(isSameRegionMap(&asCases[2].sImage, &sPlatform));
}

// The image's own list must describe a layout at all: a region list that
// overlaps, runs past the part or has no extent is refused before any
// comparison, even when the settings skip the comparison.
TEST_F(RegionMapParseTest, AnImageListThatOverlapsOrRunsPastThePartIsRefused) {
  OpenFresh();
  // With no platform regions there is nothing to disagree with, so a false result can only come
  // from the check of the image's own list.
  const EXTERNAL_ROM_MAP sPlatform = MapOf({});
  struct CASE {
    const char* pcName;
    EXTERNAL_ROM_MAP sImage;
    const char* pcShown;  // null: accepted
  };
  // The accepted list ends exactly at 0x800000 + 0x800000 = 0x1000000, while 0x400000 + 0xC00001
  // is one byte more. 0xFFFFF000 + 0x2000 wraps to 0x1000 in 32 bits, and size 0 puts the limit
  // one below the base. For an overlap, the message first names the entry that comes later in the
  // list.
  const CASE asCases[] = {
      {"adjacent regions up to the part's end", MapOf({DESC, ME, BIOS, {3, 0x800000, 0x800000, 1}}), nullptr},
      {"ME over the BIOS", MapOf({DESC, {2, 0x1000, 0x400000, 1}, BIOS}), "at 0x400000 overlaps region type 2 at 0x1000"},
      {"a region inside another", MapOf({DESC, BIOS, {7, 0x500000, 0x1000, 1}}), "type 7 at 0x500000 overlaps region type 1 at 0x400000"},
      {"one byte past the part", MapOf({DESC, {1, 0x400000, 0xC00001, 1}}), "ends past the image (0x1000000 bytes)"},
      {"wrapping past 4 GB", MapOf({DESC, {1, 0xFFFFF000, 0x2000, 1}}), "has its base above its limit"},
      {"no extent", MapOf({DESC, {1, 0x400000, 0, 1}}), "has its base above its limit"},
  };
  for (const CASE& c : asCases) {
    SCOPED_TRACE(c.pcName);
    for (BYTE bSkip : {0, 1}) {
      SimClearScreenText();
      // Return code and screen are cleared before each pass, so the second one cannot pass on what
      // the first left behind.
      ResetReturnCode();
      g_sIniValue.sRegion.bSkipRegionCheck = bSkip;
      EXPECT_EQ(isSameRegionMap(&c.sImage, &sPlatform), c.pcShown == nullptr);
      if (c.pcShown == nullptr) {
        EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
        continue;
      }
      const std::string sScreen = SimScreenText();
      EXPECT_NE(sScreen.find("Image region list refused: region type"), std::string::npos) << sScreen;
      EXPECT_NE(sScreen.find(c.pcShown), std::string::npos) << sScreen;
      EXPECT_EQ(GetReturnCode(), RETURN_CODE_INVALID_IMAGE);
    }
  }
}

TEST_F(RegionMapParseTest, ADifferentAccessRightWarnsUnlessSwitchedOff) {
  OpenFresh();
  const EXTERNAL_ROM_MAP sPlatform = MapOf({DESC, ME, BIOS});
  // Place and size match and just the BIOS access differs, which gives a warning and not a
  // mismatch.
  const EXTERNAL_ROM_MAP sImage = MapOf({DESC, ME, {1, 0x400000, 0x400000, 0}});
  EXPECT_TRUE(isSameRegionMap(&sImage, &sPlatform));
  const std::string sScreen = SimScreenText();
  EXPECT_NE(sScreen.find("New BIOS region does not have full access rights."), std::string::npos) << sScreen;
  EXPECT_NE(sScreen.find("(BIOS)"), std::string::npos) << sScreen;
  SimClearScreenText();
  // The setting hides the text; the result of the comparison stays the same.
  g_sIniValue.sUi.iDisableAccessRightWarningMessage = 1;
  EXPECT_TRUE(isSameRegionMap(&sImage, &sPlatform));
  EXPECT_EQ(SimScreenText().find("access rights"), std::string::npos);
}

// A map the firmware never filled is all zeros: 26 descriptor entries of size
// 0 and no end marker. Every walk stops at the last entry position.
TEST_F(RegionMapParseTest, WalksOverAMapWithoutEndMarkerStayInsideIt) {
  OpenFresh();
  EXTERNAL_ROM_MAP sZero;
  std::memset(&sZero, 0, sizeof(sZero));
  // The parser would stop at the second type 0 entry, but GetExternalRegionEntry does not apply
  // that rule. The walk is bounded by position alone: index 25 at offset 250 is the last.
  EXPECT_EQ(Entries(sZero).size(), 26u);
  EXPECT_FALSE(isSameRegionMap(&sZero, &sZero));  // regions of size 0: refused as an image list
  const EXTERNAL_ROM_MAP sPlatform = MapOf({BIOS});
  EXPECT_FALSE(isSameRegionMap(&sZero, &sPlatform));
}

TEST_F(RegionMapParseTest, RegionNames) {
  EXPECT_STREQ(GetRegionMessageName(4), "Platform Data");
  EXPECT_STREQ(GetRegionMessageName(5), "Unknwon");
  EXPECT_STREQ(GetRegionDumpName(3), "GBE");
  // The two functions use separate name sets: the one for messages and the one for the dump word
  // an unnamed type differently. 0x20 is the type that the dump prints as 32.
  EXPECT_STREQ(GetRegionDumpName(0x20), "Ignition ME");
  EXPECT_STREQ(GetRegionDumpName(5), "Undefined");
  EXPECT_STREQ(GetRegionDumpName(7), "Undefined");
}

}  // namespace
