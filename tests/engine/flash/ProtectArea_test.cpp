// Function 12h's private areas and ROM map as reserved rows; the [ForceFlash]
// and -alp rules; -PBI:; the 14-byte form; the flash's own version table as the
// source; function 1Eh's whole map.
#include <gtest/gtest.h>

#include "base/IniValue.h"
#include "engine/flash/ProtectFixture.h"
#include "base/ReturnCode.h"
#include "engine/image/VersionTable.h"

namespace {

// 1 MB part at FFF00000h.
const char* const kPrivate = "rommap.private=0xFFF10000:0x1000,0xFFF20000:0,0xFFF30000:0x20000";
const char* const kRegions = "rommap.regions=2:0xFFF80000:0x10000,10:0xFFF90000:0x8000,6:0xFFFA0000:0";

TEST_F(ProtectTest, PrivateSlotsFirstThenTheRomMapAndTheRightRowsReserved) {
  struct CASE {
    const char* pcBlockMap;
    const char* pcSkips;  // the rows MarkReservedBlock leaves reserved
  };
  const CASE aCases[] = {
      // 16 rows of 64 KB: rows 1, 3, 4, 8, 9.
      {"flash.blockmap=16x64K", ".R.RR...RR......"},
      // 16 rows of 4 KB, then 15 of 64 KB (the part is 1 MB): 4K row 0 and 64 KB rows.
      {"flash.blockmap=16x4K,15x64K", "................" "R.RR...RR......"},
  };
  for (const CASE& c : aCases) {
    SCOPED_TRACE(c.pcBlockMap);
    ResetProtectState();
    ResetFlashLayout();
    Machine({c.pcBlockMap, kPrivate, kRegions});
    ASSERT_EQ(ProtectMap(), PROTECT_MAP_OK);
    EXPECT_EQ(g_dwProtectRangeCount, 3u);
    EXPECT_EQ(Slots(), (std::vector<std::string>{"0:FFF10000-FFF10FFF", "2:FFF30000-FFF4FFFF",
                                                 "3:FFF80000-FFF8FFFF", "4:FFF90000-FFF97FFF"}));
    EXPECT_EQ(DWORD{g_asPlatformPrivateProtect[0].dwAddress}, 0xFFF10000u);
    EXPECT_EQ(DWORD{g_asPlatformPrivateProtect[1].dwAddress}, 0xFFF30000u);
    EXPECT_EQ(g_asPlatformPrivateProtect[2].byType, 0xFF);
    EXPECT_EQ(g_sOemBinaryRegion.dwAddress, 0xFFF90000u);
    EXPECT_EQ(g_sOemBinaryRegion.dwSize, 0x8000u);
    MarkReservedBlock();
    EXPECT_EQ(Skips(), c.pcSkips);
    FreeGlobalBuffers();
  }
}

TEST_F(ProtectTest, ForceFlashAllAndAlpDecideWhatIsProtected) {
  Machine({kPrivate, kRegions});
  g_sIniValue.sForceFlash.aiType[2] = 1;  // [ForceFlash] Variable = 1
  g_sArgValue.bQueryProtectMap = 1;
  ASSERT_EQ(ProtectMap(), PROTECT_MAP_OK);
  EXPECT_EQ(Slots(), (std::vector<std::string>{"0:FFF10000-FFF10FFF", "2:FFF30000-FFF4FFFF", "4:FFF90000-FFF97FFF"}));
  EXPECT_EQ(Screen().find("Variable"), std::string::npos);
  EXPECT_NE(Screen().find("  TYPE:  A  DESP:    OEM Binary  Addrss: FFF90000  Size:     8000"), std::string::npos);

  // ALL = 1: only Variable, and only under -RVA; OEM Binary is still recorded.
  g_sIniValue.sForceFlash.aiType[2] = 0;
  g_sIniValue.sForceFlash.iAll = 1;
  g_sArgValue.bPreserveVariableRegion = 1;
  g_sOemBinaryRegion = {};
  ASSERT_EQ(ProtectMap(), PROTECT_MAP_OK);
  EXPECT_EQ(Slots(), (std::vector<std::string>{"0:FFF10000-FFF10FFF", "2:FFF30000-FFF4FFFF", "3:FFF80000-FFF8FFFF"}));
  EXPECT_EQ(g_sOemBinaryRegion.dwAddress, 0xFFF90000u);

  // The FEh entry of the 255-entry table ([ForceFlash] Type#FE, -FT:FE).
  g_sIniValue.sForceFlash.iAll = 0;
  g_sIniValue.sForceFlash.aiType[0xFE] = 1;
  ResetFlashLayout();
  FreeGlobalBuffers();
  Machine({"rommap.regions=0xFE:0xFFF80000:0x10000,2:0xFFF90000:0x1000"});
  ASSERT_EQ(ProtectMap(), PROTECT_MAP_OK);
  EXPECT_EQ(Slots(), (std::vector<std::string>{"1:FFF90000-FFF90FFF"}));

  // -alp: nothing protected and no 12h.
  g_sArgValue.bFlashAlp = 1;
  SimClearSmiLog();
  ASSERT_EQ(ProtectMap(), PROTECT_MAP_OK);
  EXPECT_TRUE(Slots().empty());
  EXPECT_TRUE(CallsOf(0x12).empty());
}

TEST_F(ProtectTest, PbiHandsBackTheRegionOrRefusesAMissingType) {
  Machine({kPrivate, kRegions});
  g_sArgValue.bFlashProtectRegion = 1;
  g_sArgValue.dwProtectRegionType = 0x0A;
  DWORD dwStart = 0, dwSize = 0;
  ASSERT_EQ(ProtectMap(&dwStart, &dwSize), PROTECT_MAP_OK);
  EXPECT_EQ(dwStart, 0xFFF90000u);
  EXPECT_EQ(dwSize, 0x8000u);
  EXPECT_EQ(Slots().size(), 2u);  // the private areas only

  g_sArgValue.dwProtectRegionType = 0x0B;
  EXPECT_EQ(ProtectMap(), PROTECT_MAP_NO_SUCH_TYPE);
  EXPECT_NE(Screen().find("Input protected region type not found.  (0xB)"), std::string::npos) << Screen();
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_REGION_MAP_ERROR);
}

TEST_F(ProtectTest, FailingCallAndMoreAreasThanSlotsAreRefused) {
  std::string sRegions = "rommap.regions=";
  for (int i = 0; i < 255; i++) {
    if (i != 0) sRegions += ',';
    sRegions += "3:0xFFF00000:0x100";
  }
  Machine({sRegions, "rommap.private=0xFFF10000:0x1000"});
  // 1 private + 255 ROM-map areas need 256 slots: refused, not dropped.
  EXPECT_EQ(ProtectMap(), PROTECT_MAP_NOT_FOUND);

  SimFirmwareFail(0x12, 0x22, -1);
  EXPECT_EQ(ProtectMap(), PROTECT_MAP_NOT_FOUND);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
  EXPECT_NE(Screen().find("(12h)"), std::string::npos);
}

TEST_F(ProtectTest, RmFormStopsAtTheAreaEndAndRecordsTheSpecialRegion) {
  std::string sRegions = "rommap.regions=5:0xFFF00000:0x100";
  for (int i = 1; i < 170; i++) {
    char ac[40];
    std::snprintf(ac, sizeof(ac), ",3:0x%X:0x10", 0xFFF00000u + i * 0x1000);
    sRegions += ac;
  }
  Machine({sRegions, "rommap.mapform=14", "rommap.special=5:ABCD"});
  g_sArgValue.bRmOption = 1;
  ASSERT_EQ(ProtectMap(), PROTECT_MAP_OK);
  // 2304 bytes hold 164 whole entries: the special one and 163 protected.
  EXPECT_EQ(Slots().size(), 163u);
  EXPECT_EQ(Slots().back(), "163:FFFA3000-FFFA300F");
  EXPECT_EQ(g_bSpecialRegion, 1);
  EXPECT_STREQ(g_sSpecialRegion.acName, "ABCD");
  EXPECT_EQ(g_sSpecialRegion.dwAddress, 0xFFF00000u);
}

TEST_F(ProtectTest, UseBvdtRomMapReadsTheFlashsOwnVersionTable) {
  Machine({"rommap.regions=2:0xFFF80000:0x10000"});
  // The flash's version table names one private area and one OEM NVS region.
  std::string sBlock = "$BVDT";
  sBlock.resize(96, '\0');
  sBlock += "$OVRIX";
  auto Entry = [&](BYTE byType, DWORD dwAddress, DWORD dwSize) {
    sBlock += static_cast<char>(byType);
    for (int i = 0; i < 4; i++) sBlock += static_cast<char>(dwAddress >> (8 * i));
    for (int i = 0; i < 4; i++) sBlock += static_cast<char>(dwSize >> (8 * i));
    sBlock += '\x01';
  };
  Entry(0xFE, 0xFFF40000, 0x2000);
  Entry(0x10, 0xFFF50000, 0x1000);
  sBlock += std::string(10, '\xFF') + "$ENDOFBVDT";
  PutIntoFlashFile(0xF0000, sBlock);
  g_sIniValue.sForceFlash.bUseBvdtRomMap = 1;
  // Neither the new image's record nor an unread current buffer may stand in.
  g_sBvdtInfo = {};
  g_sBvdtInfo.bValid = 1;
  g_sBvdtInfo.bHasProtectList = 1;
  g_sBvdtInfo.dwProtectCount = 1;
  g_sBvdtInfo.asProtect[0] = {0x03, 0xFFF00000, 0x1000, 1};
  std::memset(g_pbyCurImgBuf, 0, g_dwFlashPartSize);

  ASSERT_EQ(ProtectMap(), PROTECT_MAP_OK);
  EXPECT_EQ(Slots(), (std::vector<std::string>{"0:FFF40000-FFF41FFF", "1:FFF50000-FFF50FFF"}));
  EXPECT_TRUE(CallsOf(0x12).empty());

  // No version table in the flash: no map (Initialization shows message 50).
  PutIntoFlashFile(0xF0000, std::string(5, '\xFF'));
  EXPECT_EQ(ProtectMap(), PROTECT_MAP_NOT_FOUND);
  g_sBvdtInfo = {};
}

TEST_F(ProtectTest, WholeRomMapConvertsUpToTheCapacityAndEndsWithTheEndRecord) {
  Machine({"rommap.wholemap=6:0xFFFE0000:0x10000:1,22:0xFFFF0000:0x8000:0,2:0xFFF10000:0x1000:0"});
  WHOLE_ROM_MAP_ENTRY as[WHOLE_ROM_MAP_CAPACITY] = {};
  ASSERT_TRUE(SMI_GetWholeRomMap(as, WHOLE_ROM_MAP_CAPACITY));
  EXPECT_EQ(as[0].byType, 6);
  EXPECT_EQ(DWORD{as[0].dwOffset}, 0xE0000u);
  EXPECT_EQ(DWORD{as[0].dwEnd}, 0xFFFEFFFFu);
  EXPECT_EQ(DWORD{as[0].dwAttribute}, 1u);
  EXPECT_EQ(as[3].byType, 0xFF);

  WHOLE_ROM_MAP_ENTRY asSmall[3] = {};
  ASSERT_TRUE(SMI_GetWholeRomMap(asSmall, 3));
  EXPECT_EQ(asSmall[1].byType, 22);
  EXPECT_EQ(asSmall[2].byType, 0xFF);

  SimFirmwareFail(0x1E, 0xEF, -1);
  g_sArgValue.bShowAllRomMap = 1;
  EXPECT_FALSE(SMI_GetWholeRomMap(as, WHOLE_ROM_MAP_CAPACITY));
  EXPECT_NE(Screen().find("SMI_GetWholeRomMap Not Support"), std::string::npos);
}

TEST_F(ProtectTest, RegionTypeNames) {
  EXPECT_STREQ(GetRegionTypeName(0), "PEI");
  EXPECT_STREQ(GetRegionTypeName(16), "OEM NVS");
  EXPECT_STREQ(GetRegionTypeName(19), "Reserved");
  EXPECT_STREQ(GetRegionTypeName(24), "AMD Boot Block File");
  EXPECT_STREQ(GetRegionTypeName(25), "Unknown");
  EXPECT_STREQ(GetRegionTypeName(0xFE), "Private Map");
}

}  // namespace
