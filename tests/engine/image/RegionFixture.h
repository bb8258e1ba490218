// A fresh simulated machine for the region maps: descriptor images from the
// image builder, raw region lists made by hand, and the globals the region
// selection reads put back afterwards.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/flash/FlashLayout.h"
#include "base/ArgValue.h"
#include "front/FirmwarePhase.h"
#include "engine/image/RegionMap.h"
#include "engine/firmware/FwFuncFixture.h"
#include "front/kavrit.h"
#include "support/RunProgram.h"
#include "base/PlatformFacts.h"

class RegionTest : public FwFuncTest {
 protected:
  void SetUp() override {
    FwFuncTest::SetUp();
    g_bAmdPlatform = 0;
    m_sSavedArgValue = g_sArgValue;
    m_dwSavedPartSize = g_dwFlashPartSize;
    g_dwFlashPartSize = 0x1000000;  // the part the hand-made lists describe, with room to spare
    std::memset(g_sArgValue.abyChipsetRegion, 0xFF, sizeof(g_sArgValue.abyChipsetRegion));
    EmptyExternalRomMap(&g_sPlatformExtRomMap);
    EmptyExternalRomMap(&g_sFileExtRomMap);
  }

  void TearDown() override {
    g_bAmdPlatform = 0;
    g_sArgValue = m_sSavedArgValue;
    g_dwFlashPartSize = m_dwSavedPartSize;
    FwFuncTest::TearDown();
  }

  // kavrit-imgbuild --kind descriptor with the options.
  std::string BuildDescriptorImage(const std::vector<std::string>& asOptions) {
    std::vector<std::string> asArgs = {m_sImages.File("image.bin"), "--kind", "descriptor"};
    asArgs.insert(asArgs.end(), asOptions.begin(), asOptions.end());
    PROGRAM_RESULT sResult = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    EXPECT_EQ(sResult.iExitStatus, 0) << sResult.sStderr;
    return ReadWholeFile(m_sImages.File("image.bin"));
  }

  // A machine whose flash part holds the image (as flash.bin) from the start.
  void OpenWithFlash(const std::vector<std::string>& asSettings, const std::string& sFlash) {
    OpenFresh(asSettings);
    SimCloseMachine();
    WriteWholeFile(m_sDir + "/flash.bin", sFlash);
    Reopen();
    SetSmiCmdPort(SimSmiPort());
    SetSmiCmdValue(SimSmiCommandValue());
    SimClearSmiLog();
    SimClearWaits();
    SimStartScreenCapture();
    SimClearScreenText();
  }

  // The platform map and the image map function 17h gives for the image.
  bool GetMaps(const std::string& sImage, EXTERNAL_ROM_MAP* psPlatform, EXTERNAL_ROM_MAP* psImage) {
    return SMI_GetExternalRomMap(psPlatform, psImage, reinterpret_cast<const BYTE*>(sImage.data()),
                                 static_cast<DWORD>(sImage.size()));
  }

  static std::vector<EXTERNAL_REGION_ENTRY> Entries(const EXTERNAL_ROM_MAP& sMap) {
    std::vector<EXTERNAL_REGION_ENTRY> as;
    EXTERNAL_REGION_ENTRY sEntry;
    for (DWORD i = 0; GetExternalRegionEntry(&sMap, i, &sEntry); i++) as.push_back(sEntry);
    return as;
  }

  // A 256-byte raw list of the entries, with the end marker unless told not to.
  static std::vector<BYTE> RawList(std::initializer_list<EXTERNAL_REGION_ENTRY> asEntries, bool bEnd = true) {
    std::vector<BYTE> aby(EXTERNAL_REGION_LIST_SIZE, 0);
    DWORD dwAt = 0;
    for (const EXTERNAL_REGION_ENTRY& s : asEntries) {
      std::memcpy(aby.data() + dwAt, &s, EXTERNAL_REGION_ENTRY_SIZE);
      dwAt += EXTERNAL_REGION_ENTRY_SIZE;
    }
    if (bEnd) aby[dwAt] = EXTERNAL_REGION_END;
    return aby;
  }

  static EXTERNAL_ROM_MAP MapOf(std::initializer_list<EXTERNAL_REGION_ENTRY> asEntries) {
    EXTERNAL_ROM_MAP sMap;
    std::vector<BYTE> aby = RawList(asEntries);
    EXPECT_TRUE(ParseExternalRomMap(&sMap, aby.data()));
    return sMap;
  }

  TempDir m_sImages;
  ARG_VALUE m_sSavedArgValue = {};
  DWORD m_dwSavedPartSize = 0;
};

inline bool operator==(const EXTERNAL_REGION_ENTRY& sA, const EXTERNAL_REGION_ENTRY& sB) {
  return std::memcmp(&sA, &sB, sizeof(sA)) == 0;
}

inline std::ostream& operator<<(std::ostream& os, const EXTERNAL_REGION_ENTRY& s) {
  const DWORD dwOffset = s.dwOffset, dwSize = s.dwSize;
  return os << "{type " << int{s.byType} << ", 0x" << std::hex << dwOffset << "+0x" << dwSize << std::dec << ", access "
            << int{s.byAccess} << "}";
}
