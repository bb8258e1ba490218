// Function 17h's map form against the simulated firmware: the platform's map
// from the machine's own descriptor or machine.ini, the image's from the head
// the program hands over, compared as image loading compares them.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/ReturnCode.h"
#include "engine/image/RegionFixture.h"

namespace {

// The regions touch without a gap: GbE ends at 4K + 8K = 12K, where ME starts, and ME ends at 12K
// + 4084K = 4096K, where the BIOS starts.
class RegionMapFirmwareTest : public RegionTest {
 protected:
  // An 8 MB part: descriptor 4 KB, GbE 8 KB, ME up to 4 MB, BIOS the upper 4 MB.
  const std::vector<std::string> m_asLayout = {"--size", "8M", "--regions",
                                               "desc=0+4K,gbe=4K+8K,me=12K+4084K,bios=4M+4M"};
  const std::vector<std::string> m_asMachine = {"flash.size=8M"};

  // The extra options follow the common layout, so a test states just what differs from it.
  std::string Image(std::vector<std::string> asMore = {}) {
    std::vector<std::string> as = m_asLayout;
    as.insert(as.end(), asMore.begin(), asMore.end());
    return BuildDescriptorImage(as);
  }
};

// Fields are type, offset, size and access. The vectors are compared in order, and the firmware's
// list is sorted by type, not by offset: the BIOS at 0x400000 stands before ME at 0x3000.
const std::vector<EXTERNAL_REGION_ENTRY> LAYOUT = {
    {0, 0, 0x1000, 1}, {1, 0x400000, 0x400000, 1}, {2, 0x3000, 0x3FD000, 1}, {3, 0x1000, 0x2000, 1}};

TEST_F(RegionMapFirmwareTest, SameLayoutOnPlatformAndImage) {
  const std::string sImage = Image();
  OpenWithFlash(m_asMachine, sImage);
  EXTERNAL_ROM_MAP sPlatform, sImageMap;
  ASSERT_TRUE(GetMaps(sImage, &sPlatform, &sImageMap));
  EXPECT_EQ(Entries(sPlatform), LAYOUT);
  EXPECT_EQ(Entries(sImageMap), LAYOUT);
  EXPECT_EQ(sPlatform.asRegion[EXTERNAL_REGION_TYPE_BIOS].dwTotalSize, 0x400000u);
  EXPECT_EQ(sPlatform.asRegion[EXTERNAL_REGION_TYPE_ME].byAccess, 1);
  EXPECT_TRUE(isSameRegionMap(&sImageMap, &sPlatform));
  // An empty screen shows that the access rights agreed as well, since a differing right would
  // print a warning even though the maps match.
  EXPECT_EQ(SimScreenText(), "");
  // One call: the 4 KB head in (ESI, ECX), the two lists out (EDI).
  ASSERT_EQ(CallsOf(0x17).size(), 1u);
  // The image has 8 MB, but just its head is handed over. Input and answer need separate buffers,
  // which the differing ESI and EDI show.
  EXPECT_EQ(CallsOf(0x17)[0].sRegsIn.dwEcx, EXTERNAL_ROM_MAP_INPUT_SIZE);
  EXPECT_NE(CallsOf(0x17)[0].sRegsIn.dwEsi, CallsOf(0x17)[0].sRegsIn.dwEdi);
}

TEST_F(RegionMapFirmwareTest, ADifferingLayoutDoesNotMatch) {
  OpenWithFlash(m_asMachine, Image());
  // ME ends at 12K + 2036K = 2M, so this layout is sound in itself and is turned down purely
  // because ME and BIOS differ from the platform's.
  const std::string sImage =
      BuildDescriptorImage({"--size", "8M", "--regions", "desc=0+4K,gbe=4K+8K,me=12K+2036K,bios=2M+6M"});
  EXTERNAL_ROM_MAP sPlatform, sImageMap;
  ASSERT_TRUE(GetMaps(sImage, &sPlatform, &sImageMap));
  EXPECT_EQ(sImageMap.asRegion[EXTERNAL_REGION_TYPE_BIOS].dwTotalSize, 0x600000u);
  EXPECT_FALSE(isSameRegionMap(&sImageMap, &sPlatform));
}

TEST_F(RegionMapFirmwareTest, LockedRegionsAreReportedUnwritable) {
  std::vector<std::string> asMachine = m_asMachine;
  asMachine.push_back("rommap.lockedregions=me,desc");
  const std::string sImage = Image();
  OpenWithFlash(asMachine, sImage);
  EXTERNAL_ROM_MAP sPlatform, sImageMap;
  ASSERT_TRUE(GetMaps(sImage, &sPlatform, &sImageMap));
  EXPECT_EQ(sPlatform.asRegion[EXTERNAL_REGION_TYPE_ME].byAccess, 0);
  EXPECT_EQ(sPlatform.asRegion[EXTERNAL_REGION_TYPE_DESC].byAccess, 0);
  EXPECT_EQ(sPlatform.asRegion[EXTERNAL_REGION_TYPE_BIOS].byAccess, 1);
  // The lock belongs to the machine and affects the platform's list; the image's rights come from
  // its own descriptor and stay at 1.
  EXPECT_EQ(sImageMap.asRegion[EXTERNAL_REGION_TYPE_ME].byAccess, 1);
  // Same places: the maps agree, with a warning for each region whose right differs.
  EXPECT_TRUE(isSameRegionMap(&sImageMap, &sPlatform));
  const std::string sScreen = SimScreenText();
  EXPECT_NE(sScreen.find("(ME)"), std::string::npos) << sScreen;
  EXPECT_NE(sScreen.find("(Descriptor)"), std::string::npos) << sScreen;
  EXPECT_EQ(sScreen.find("(BIOS)"), std::string::npos) << sScreen;
}

TEST_F(RegionMapFirmwareTest, TheImageDescriptorGivesTheImageRights) {
  // The machine gets the plain image while the image handed over has a read-only BIOS, so an
  // access of 0 can only stem from the image. Read without write counts as 0.
  const std::string sImage = Image({"--access", "bios=r"});
  OpenWithFlash(m_asMachine, Image());
  EXTERNAL_ROM_MAP sImageMap;
  ASSERT_TRUE(GetMaps(sImage, nullptr, &sImageMap));
  EXPECT_EQ(sImageMap.asRegion[EXTERNAL_REGION_TYPE_BIOS].byAccess, 0);
  EXPECT_EQ(sImageMap.asRegion[EXTERNAL_REGION_TYPE_ME].byAccess, 1);
}

TEST_F(RegionMapFirmwareTest, AnImageWithoutDescriptorHasNoRegions) {
  OpenWithFlash(m_asMachine, Image());
  // "none" leaves the image without a signature and must give an empty map; "0" moves the
  // signature to the start and must give the full layout.
  for (const char* pcAt : {"none", "0"}) {
    const std::string sImage = Image({"--signature-at", pcAt});
    EXTERNAL_ROM_MAP sPlatform, sImageMap;
    ASSERT_TRUE(GetMaps(sImage, &sPlatform, &sImageMap));
    if (std::string(pcAt) == "0") {
      EXPECT_EQ(Entries(sImageMap), LAYOUT) << "a descriptor at offset 0 counts too";
      continue;
    }
    EXPECT_TRUE(Entries(sImageMap).empty());
    EXPECT_EQ(sImageMap.asRegion[EXTERNAL_REGION_TYPE_BIOS].dwTotalSize, 0u);
    // The platform has regions that the empty image map cannot match. The other way round, with an
    // empty platform map, the comparison succeeds.
    EXPECT_FALSE(isSameRegionMap(&sImageMap, &sPlatform));
  }
}

TEST_F(RegionMapFirmwareTest, AMachineWithoutDescriptorHasNoRegions) {
  OpenFresh(m_asMachine);  // an erased part
  EXTERNAL_ROM_MAP sPlatform;
  // A null image with size 0 asks for the platform's map alone.
  ASSERT_TRUE(SMI_GetExternalRomMap(&sPlatform, nullptr, nullptr, 0));
  EXPECT_TRUE(Entries(sPlatform).empty());
  // Nothing on the platform to disagree with.
  EXTERNAL_ROM_MAP sImageMap;
  // Passing null for the platform keeps the empty sPlatform from the call above for the
  // comparison.
  ASSERT_TRUE(GetMaps(Image(), nullptr, &sImageMap));
  EXPECT_TRUE(isSameRegionMap(&sImageMap, &sPlatform));
}

TEST_F(RegionMapFirmwareTest, PlatformRegionsFromMachineIni) {
  // Each entry is type:offset:size with an optional access. The first two leave it out and get 1;
  // the third sets it to 0.
  OpenFresh({"flash.size=8M", "rommap.platformregions=0:0:0x1000,1:0x200000:0x600000,2:0x1000:0x1FF000:0"});
  EXTERNAL_ROM_MAP sPlatform;
  ASSERT_TRUE(SMI_GetExternalRomMap(&sPlatform, nullptr, nullptr, 0));
  EXPECT_EQ(Entries(sPlatform), (std::vector<EXTERNAL_REGION_ENTRY>{
                                    {0, 0, 0x1000, 1}, {1, 0x200000, 0x600000, 1}, {2, 0x1000, 0x1FF000, 0}}));
}

// A firmware that sends more regions than its list holds: the 26th entry is
// cut at the list's end and no end marker follows.
TEST_F(RegionMapFirmwareTest, APlatformListWithoutEndMarkerFailsTheCall) {
  // 26 entries of 10 bytes need 260 bytes, four more than the list's 256. The types run from 5 to
  // 30, so no second descriptor entry (type 0) can end the list before its end is reached.
  std::string sList;
  for (int i = 0; i < 26; i++) {
    if (i != 0) sList += ',';
    sList += std::to_string(5 + i) + ":" + std::to_string(i * 4096) + ":4096";
  }
  OpenFresh({"flash.size=8M", "rommap.platformregions=" + sList});
  EXTERNAL_ROM_MAP sPlatform, sImageMap;
  // A first byte that is not the end marker makes the map look filled, so the empty result below
  // must come from the call.
  sImageMap.abyRawList[0] = 1;
  EXPECT_FALSE(GetMaps(Image(), &sPlatform, &sImageMap));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_REGION_MAP_ERROR);
  EXPECT_NE(SimScreenText().find("The region map has no end type (0xFF)."), std::string::npos);
  EXPECT_TRUE(Entries(sImageMap).empty()) << "the image map was not parsed: it is left empty";
}

TEST_F(RegionMapFirmwareTest, AFailedCallLeavesBothMapsEmpty) {
  OpenWithFlash(m_asMachine, Image());
  EXTERNAL_ROM_MAP asMaps[2];
  // Filled with a pattern so that leftover contents cannot pass for an empty map.
  for (EXTERNAL_ROM_MAP& s : asMaps) std::memset(&s, 0x11, sizeof(s));
  SimFirmwareFail(0x17, 0x24, -1);
  EXPECT_FALSE(GetMaps(Image(), &asMaps[0], &asMaps[1]));
  // Tried once more than the other functions, with the wait after each try;
  // the caller decides what the failure means.
  EXPECT_EQ(SimFirmwareCallCount(0x17), static_cast<uint32_t>(SMI_ERROR_RETRY_DEFAULT + 1));
  const std::vector<uint32_t>& adwWaits = SimWaits();
  // Waits of other lengths do not count here; 100000 is the one made after each failed try.
  EXPECT_EQ(std::count(adwWaits.begin(), adwWaits.end(), 100000u), SMI_ERROR_RETRY_DEFAULT + 1);
  // Unlike a list without an end marker, a failed call leaves the return code and the screen
  // alone.
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
  EXPECT_EQ(SimScreenText(), "");
  for (const EXTERNAL_ROM_MAP& s : asMaps) {
    EXTERNAL_ROM_MAP sEmpty;
    EmptyExternalRomMap(&sEmpty);
    // sEmpty is not initialised before EmptyExternalRomMap, so comparing the whole struct relies
    // on that function setting every byte of it.
    EXPECT_EQ(std::memcmp(&s, &sEmpty, sizeof(s)), 0);
    // Two empty maps agree, so a caller has to go by the return value of the call and not by the
    // comparison to notice the failure.
    EXPECT_TRUE(isSameRegionMap(&s, &s));
  }
}

TEST_F(RegionMapFirmwareTest, TheLastOfTheExtraTriesMaySucceed) {
  OpenWithFlash(m_asMachine, Image());
  // The firmware fails SMI_ERROR_RETRY_DEFAULT times and answers the next try, the last one
  // allowed for this function. One try fewer would make the call fail.
  SimFirmwareFail(0x17, 0x24, SMI_ERROR_RETRY_DEFAULT);
  EXTERNAL_ROM_MAP sPlatform;
  EXPECT_TRUE(SMI_GetExternalRomMap(&sPlatform, nullptr, nullptr, 0));
  EXPECT_EQ(Entries(sPlatform), LAYOUT);
}

// -PR without an image to look at: the platform's map as the firmware gives it.
TEST_F(RegionMapFirmwareTest, TheDumpShowsThePlatformMapWithItsNames) {
  OpenFresh(
      {"flash.size=8M", "rommap.platformregions=0:0:0x1000,32:0x1000:0x2000:0,7:0x3000:0x1000,1:0x400000:0x400000"});
  EXPECT_TRUE(DumpExternalRomMap());
  // Lines follow the order of the list, not type or offset. The type is printed in decimal (32 is
  // 0x20), offset and size in hexadecimal without a prefix.
  EXPECT_EQ(SimScreenText(),
            "        Current region MAP\n"
            "TYPE:  0  DESP:     Descriptor Offset:        0 Size:     1000  Access: 1\n"
            "TYPE: 32  DESP:    Ignition ME Offset:     1000 Size:     2000  Access: 0\n"
            "TYPE:  7  DESP:      Undefined Offset:     3000 Size:     1000  Access: 1\n"
            "TYPE:  1  DESP:           BIOS Offset:   400000 Size:   400000  Access: 1\n");
  SimClearScreenText();
  // Silent mode suppresses the text but not the result: the dump still returns true, and false
  // once the firmware fails.
  g_sIniValue.sUi.iSilent = 1;
  EXPECT_TRUE(DumpExternalRomMap());
  EXPECT_EQ(SimScreenText(), "");
  SimFirmwareFail(0x17, 0x24, -1);
  EXPECT_FALSE(DumpExternalRomMap());
}

}  // namespace
