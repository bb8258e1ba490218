// A machine with a 1 MB part (or the layout a case gives), its block table
// taken through function 13h, the new and current image buffers at part size,
// and the protected-area state of the program back at its start.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/flash/PreserveRegion.h"
#include "engine/flash/ProtectArea.h"
#include "engine/flash/FlashFixture.h"
#include "base/CommFunc.h"

class ProtectTest : public FlashTest {
 protected:
  void SetUp() override {
    FlashTest::SetUp();
    ResetProtectState();
  }

  void TearDown() override {
    ResetProtectState();
    FlashTest::TearDown();
  }

  static void ResetProtectState() {
    g_sProtectRangeTable = {};
    g_dwProtectRangeCount = 0;
    g_sOemBinaryRegion = {};
    g_sSpecialRegion = {};
    g_bSpecialRegion = 0;
    for (int i = 0; i < PRIVATE_PROTECT_ROWS; i++) {
      g_asCurPrivateProtect[i] = g_asFilePrivateProtect[i] = g_asPlatformPrivateProtect[i] = {0xFF, 0, 0, 0};
    }
    g_pCurPrivateProtect = g_pFilePrivateProtect = g_asPlatformPrivateProtect;
    g_bPrivateMapChanged = 0;
    g_dwSmbiosStart = g_dwSmbiosEnd = 0;
    std::memset(g_asSecureData, 0, sizeof(g_asSecureData));
  }

  // The machine, its layout (13h) and both image buffers (new = current flash).
  void Machine(std::vector<std::string> asSettings) {
    bool bSize = false;
    for (const std::string& s : asSettings) bSize = bSize || s.rfind("flash.size=", 0) == 0;
    if (!bSize) asSettings.push_back("flash.size=1M");
    if (std::filesystem::exists(m_sDir)) {
      SimCloseMachine();
      std::filesystem::remove_all(m_sDir);
    }
    FreeGlobalBuffers();
    ResetFlashLayout();
    OpenFresh(asSettings);
    ASSERT_TRUE(GetFlashPartInfo());
    g_dwImageBufferSize = g_dwFlashPartSize;
    g_pbyNewImgBuf = static_cast<BYTE*>(AllocZeroMem(g_dwFlashPartSize));
    g_pbyCurImgBuf = static_cast<BYTE*>(AllocZeroMem(g_dwFlashPartSize));
    std::vector<uint8_t> ab = FlashFile();
    ASSERT_EQ(ab.size(), g_dwFlashPartSize);
    std::memcpy(g_pbyCurImgBuf, ab.data(), ab.size());
    std::memcpy(g_pbyNewImgBuf, ab.data(), ab.size());
    SimClearSmiLog();
  }

  static DWORD Base() { return g_dwRomBaseAddr; }

  int ProtectMap(DWORD* pdwStart = nullptr, DWORD* pdwSize = nullptr) {
    DWORD dwStart = 0, dwSize = 0;
    const int i = SMI_GetPlatformProtectMap1(&dwStart, &dwSize, g_asPlatformPrivateProtect, &g_sProtectRangeTable,
                                             &g_sOemBinaryRegion, &g_bSpecialRegion, &g_sArgValue,
                                             &g_sSpecialRegion, &g_dwProtectRangeCount);
    if (pdwStart) *pdwStart = dwStart;
    if (pdwSize) *pdwSize = dwSize;
    return i;
  }

  // The used slots as "start-end" texts, in slot order, with their slot.
  static std::vector<std::string> Slots() {
    std::vector<std::string> as;
    for (int i = 0; i < PROTECT_RANGE_SLOTS; i++) {
      if (g_sProtectRangeTable.adwStart[i] == 0) continue;
      char ac[64];
      std::snprintf(ac, sizeof(ac), "%d:%X-%X", i, g_sProtectRangeTable.adwStart[i], g_sProtectRangeTable.adwEnd[i]);
      as.push_back(ac);
    }
    return as;
  }

  // The block table's skip flags as a text, one character per row.
  static std::string Skips() {
    std::string s;
    for (DWORD i = 0; i < g_dwBlockCount; i++) s += g_sBlockTable[i].bySkip ? 'R' : '.';
    return s;
  }
};
