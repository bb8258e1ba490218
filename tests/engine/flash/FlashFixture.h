// A fresh simulated machine per case with the flash layout, the options and
// the image buffers at their start-up state; the flash part described by
// function 13h on request, and the machine's flash file at hand.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/ArgValue.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "engine/image/RegionMap.h"
#include "front/MultiImage.h"
#include "engine/firmware/FwFuncFixture.h"
#include "front/kavrit.h"

class FlashTest : public FwFuncTest {
 protected:
  void SetUp() override {
    FwFuncTest::SetUp();
    g_sArgValue = ARG_VALUE{};
    ResetFlashLayout();
    g_bRomWritten = 0;
    g_dwNewImgIndex = 0;
    // The writers read the platform's locks from its region map: none until a case sets them.
    EmptyExternalRomMap(&g_sPlatformExtRomMap);
    ResetLockedBiosBlockCount();
  }

  void TearDown() override {
    FreeGlobalBuffers();
    g_dwImageBufferSize = 0;
    g_sArgValue = ARG_VALUE{};
    ResetFlashLayout();
    FwFuncTest::TearDown();
  }

  // Function 13h into the program's globals, as the flash procedure asks.
  bool GetFlashPartInfo(DWORD dwUpdateStart = 0, DWORD dwUpdateSize = 0) {
    DWORD dwCopy = 0;
    return SMI_GetFlashPartInfo(&g_dwFlashPartSize, dwUpdateStart, dwUpdateSize, 0, &g_sArgValue, &g_dwRomBaseAddr,
                                &g_dwNewImgIndex, &g_dwBlockSize, &g_sProtectRangeTable, g_dwProtectRangeCount,
                                g_sBlockTable, &dwCopy);
  }

  std::vector<uint8_t> FlashFile() const {
    std::ifstream sFile(m_sDir + "/flash.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(sFile), std::istreambuf_iterator<char>()};
  }

  // Bytes put into the closed machine's flash file; the machine opens again.
  void PutIntoFlashFile(uint32_t dwOffset, const std::string& sBytes) {
    SimCloseMachine();
    std::fstream sFile(m_sDir + "/flash.bin", std::ios::binary | std::ios::in | std::ios::out);
    sFile.seekp(dwOffset);
    sFile.write(sBytes.data(), static_cast<std::streamsize>(sBytes.size()));
    sFile.close();
    Reopen();
    SimStartScreenCapture();
  }

  std::string Screen() const { return SimScreenText(); }
};
