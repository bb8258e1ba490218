// A simulated machine with the interface open, function 11h asked as the flow
// asks it, the flash part's size known, and images made by the image builder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "front/ArgParse.h"
#include "engine/flash/FlashLayout.h"
#include "engine/image/ImageLoad.h"
#include "engine/image/RegionMap.h"
#include "engine/image/PlatformCheck.h"
#include "engine/image/RegionMap.h"
#include "engine/image/VersionTable.h"
#include "engine/firmware/FwPhaseFixture.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "front/kavrit.h"

// Gives each test a zeroed new-image buffer and a 256 KB flash part that ends at 4 GB, then frees
// and resets the shared globals afterwards. A test first calls StartMachine, which puts the
// argument record back to its defaults, so options are set after it. Image files come from Build
// or BuildImage and go one of two ways: UseImage and Load run the whole load, while Check fills
// the buffers itself and runs only the platform check. Both ways share the global buffers and
// settings, so state left by one call is there for the next.
class ImgLoadTest : public FwPhaseTest {
 protected:
  static constexpr DWORD PART_SIZE = 0x40000;  // 256 KB
  static constexpr DWORD BUFFER_SIZE = 0x100000;

  void SetUp() override {
    FwPhaseTest::SetUp();
    g_dwImageBufferSize = BUFFER_SIZE;
    g_pbyNewImgBuf = static_cast<BYTE*>(AllocZeroMem(BUFFER_SIZE));
    g_dwFlashPartSize = PART_SIZE;
    // 2^32 does not fit a DWORD, so the subtraction is done in 64 bits: 0x100000000 - 0x40000 =
    // 0xFFFC0000, the address of the part's first byte.
    g_dwRomBaseAddr = static_cast<DWORD>(0x100000000ull - PART_SIZE);
  }

  void TearDown() override {
    FreeMemAndNull(&g_pbyNewImgBuf);
    FreeMemAndNull(&g_pbyFileImgBuf);
    FreeMemAndNull(&g_pbyMeImgBuf);
    FreeBvdtInfo(&g_sBvdtInfo);
    // Only cleared, not freed: SetSettingsText points it into m_sSettings, which the fixture
    // itself owns.
    g_pcPlatformIniBuf = nullptr;
    g_dwPlatformIniSize = 0;
    g_dwEcSize = 0;
    g_dwFileImgDataSize = 0;
    g_bUserCancelled = 0;
    FwPhaseTest::TearDown();
  }

  // The machine (flash.size is the part's), 11h asked, options at their defaults.
  void StartMachine(std::vector<std::string> asSettings = {}) {
    asSettings.insert(asSettings.begin(), "flash.size=256K");
    Start(asSettings);
    InitArgRecord(nullptr, &g_sArgValue);
    ASSERT_TRUE(SMI_GetPlatformInfo(g_pcOnboardModelName, g_pcOnboardBiosVersion, g_pcOnboardBiosBuild));
    // Drops what the start printed, so ScreenHas finds only later text.
    SimClearScreenText();
  }

  // Runs the image builder; the image's path.
  std::string Build(const std::string& sName, const std::string& sArguments) {
    std::string sPath = m_sRoot + "/" + sName;
    std::string sCommand = std::string(KAVRIT_IMAGE_BUILDER) + " " + sPath + " " + sArguments + " 2>&1";
    EXPECT_EQ(std::system(sCommand.c_str()), 0) << sCommand;
    return sPath;
  }

  // A part-sized image with a version table for the model and version.
  std::string BuildImage(const std::string& sName, const std::string& sModel, const std::string& sVersion,
                         const std::string& sExtra = "", DWORD dwSize = PART_SIZE) {
    // The command goes through a shell, so model and version stand in single quotes; without them
    // the parentheses of a version such as 1.05(B) would be a syntax error.
    return Build(sName, "--kind bvdt --size " + std::to_string(dwSize) + " --pattern inc --product '" + sModel +
                            "' --version '" + sVersion + "' " + sExtra);
  }

  static std::vector<BYTE> ReadFile(const std::string& sPath) {
    std::ifstream sIn(sPath, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(sIn), {});
  }

  static void WriteFile(const std::string& sPath, const std::vector<BYTE>& aby) {
    std::ofstream sOut(sPath, std::ios::binary);
    sOut.write(reinterpret_cast<const char*>(aby.data()), static_cast<std::streamsize>(aby.size()));
  }

  void UseImage(const std::string& sPath) {
    BoundedStrCopy(g_sIniValue.sFdFile.acFileName, sPath.c_str(), sizeof(g_sIniValue.sFdFile.acFileName));
  }

  bool Load() {
    BYTE bKts = 0, bUnaligned = 0;
    return LoadFile(g_pbyNewImgBuf, g_dwRomBaseAddr, 0, 0, &bKts, &bUnaligned, &g_sArgValue, 0, 0, 0, nullptr, 0);
  }

  // The loaded image's platform check alone (after LoadRomRegion-like loading).
  int Check(const std::string& sPath) {
    std::vector<BYTE> aby = ReadFile(sPath);
    FreeMemAndNull(&g_pbyFileImgBuf);
    g_pbyFileImgBuf = static_cast<BYTE*>(AllocZeroMem(static_cast<DWORD>(aby.size())));
    std::copy(aby.begin(), aby.end(), g_pbyFileImgBuf);
    // The image must fit BUFFER_SIZE (1 MB), and bytes of an earlier, longer image stay behind a
    // shorter one.
    std::copy(aby.begin(), aby.end(), g_pbyNewImgBuf);
    BYTE bKts = 0, bUnaligned = 0;
    return CheckNewRomFVPlatformInfo(sPath.c_str(), static_cast<DWORD>(aby.size()), g_pcOnboardModelName, &bKts,
                                     &bUnaligned);
  }

  bool ScreenHas(const std::string& sText) { return SimScreenText().find(sText) != std::string::npos; }

  void SetSettingsText(const std::string& sText) {
    m_sSettings = sText;
    // Points into m_sSettings, so the string has to outlive its use; the size leaves out the
    // closing NUL.
    g_pcPlatformIniBuf = m_sSettings.data();
    g_dwPlatformIniSize = static_cast<DWORD>(m_sSettings.size());
  }

  std::string m_sSettings;
};
