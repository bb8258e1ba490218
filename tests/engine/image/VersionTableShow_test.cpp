// The -IV and -PI displays as the screen shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CommFunc.h"
#include "engine/image/VersionTable.h"
#include "front/kavrit.h"
#include "support/ConsoleScreen.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Runs the interface-version and protect-area displays and compares what they print with the
// expected text. DumpBvdtProtectMap takes the new image as a path and the current flash as bytes,
// so Build returns a path and BuildBytes the contents. TakeScreen hands over only what was printed
// since the previous call, which lets one test check several displays in turn.
class VersionDisplayTest : public ConsoleScreenTest {
 protected:
  void TearDown() override {
    FreeMemAndNull(&g_pbyFileImgBuf);
    ConsoleScreenTest::TearDown();
  }
  std::string Build(const std::string& sName, const std::vector<std::string>& asOptions) {
    std::vector<std::string> asArgs = {m_sDir.File(sName), "--kind", "bvdt", "--size", "8K"};
    asArgs.insert(asArgs.end(), asOptions.begin(), asOptions.end());
    PROGRAM_RESULT sResult = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    EXPECT_EQ(sResult.iExitStatus, 0) << sResult.sStderr;
    return m_sDir.File(sName);
  }
  // The file name differs from the new.bin of the tests, so the new image is still on disk when
  // the display reads it.
  std::vector<BYTE> BuildBytes(const std::vector<std::string>& asOptions) {
    std::string sBytes = ReadWholeFile(Build("current.bin", asOptions));
    return std::vector<BYTE>(sBytes.begin(), sBytes.end());
  }
  TempDir m_sDir;
};

TEST_F(VersionDisplayTest, InterfaceVersions) {
  char acText[16];
  // Three hex digits of the word are shown: in 1805h bits 12-15 give 1, bits 8-11 give 8 and bits
  // 0-3 give 5.
  FormatOvrixVersion(0x1805, acText, sizeof(acText));
  EXPECT_STREQ(acText, "1.8.5");
  FormatOvrixVersion(0xA2F3, acText, sizeof(acText));
  EXPECT_STREQ(acText, "A.2.3");  // bits 4-7 are not shown
  ShowOVRIXVersion(OVRIX_TOOL_VERSION, 0x1805, true);
  EXPECT_EQ(TakeScreen(), "Tool OVRIX version: 2.0.9\nBIOS OVRIX version: 1.8.5\n");
  // Without a BIOS version only the tool's line appears, and it ends in CR LF where the two-line
  // form has LF alone.
  ShowOVRIXVersion(OVRIX_TOOL_VERSION, 0, false);
  EXPECT_EQ(TakeScreen(), "Tool OVRIX version: 2.0.9\r\n");
  SetSilent(true);
  ShowOVRIXVersion(OVRIX_TOOL_VERSION, 0x1805, true);
  EXPECT_EQ(TakeScreen(), "");
}

TEST_F(VersionDisplayTest, ProtectAreasOfNewAndCurrentImage) {
  // An entry is type:address:size:action. The screen shows all four in hex with leading zeros, so
  // this one becomes FE, FFF00000, 00010000 and 01.
  std::string sNew = Build("new.bin", {"--ovrix", "0xFE:0xFFF00000:0x10000:1"});
  std::vector<BYTE> abyCurrent = BuildBytes({"--ovrix", "2:0xFFE00000:0x2000:0x80,3:0xFFE10000:0x1000:0"});
  ASSERT_TRUE(DumpBvdtProtectMap(sNew.c_str(), abyCurrent.data(), static_cast<DWORD>(abyCurrent.size())));
  EXPECT_EQ(TakeScreen(),
            "New BIOS Protect area:\n"
            "Type  Address    Size       Action\n"
            " FE   FFF00000   00010000     01\n"
            "Current BIOS Protect area:\n"
            "Type  Address    Size       Action\n"
            " 02   FFE00000   00002000     80\n"
            " 03   FFE10000   00001000     00\n");
}

TEST_F(VersionDisplayTest, CurrentFlashWithoutProtectListStillSucceeds) {
  std::string sNew = Build("new.bin", {"--ovrix", "1:0x1000:0x1000:0"});
  std::vector<BYTE> abyCurrent = BuildBytes({});
  ASSERT_TRUE(DumpBvdtProtectMap(sNew.c_str(), abyCurrent.data(), static_cast<DWORD>(abyCurrent.size())));
  // Taken once and kept, because a second TakeScreen would no longer return this text.
  std::string sScreen = TakeScreen();
  EXPECT_NE(sScreen.find(" 01   00001000   00001000     00\n"), std::string::npos);
  EXPECT_NE(sScreen.find("Current BIOS didn't find protect area\n"), std::string::npos);
  // No current flash at all is treated like a flash without a list: the message appears and the
  // call succeeds.
  ASSERT_TRUE(DumpBvdtProtectMap(sNew.c_str(), nullptr, 0));
  EXPECT_NE(TakeScreen().find("Current BIOS didn't find protect area\n"), std::string::npos);
}

TEST_F(VersionDisplayTest, NewImageWithoutProtectListFails) {
  std::string sNew = Build("new.bin", {});
  // The new image decides the result. Without its list, or without the file, the call fails before
  // it prints anything, even the heading or the message about the current flash.
  EXPECT_FALSE(DumpBvdtProtectMap(sNew.c_str(), nullptr, 0));
  EXPECT_FALSE(DumpBvdtProtectMap(m_sDir.File("missing.bin").c_str(), nullptr, 0));
  EXPECT_EQ(TakeScreen(), "");
}

}  // namespace
