// The banner and the paged usage text, as the screen shows them.
#include "front/Usage.h"

#include <gtest/gtest.h>

#include "base/ArgValue.h"
#include "base/IniValue.h"
#include "Sim.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "support/ConsoleScreen.h"

namespace {

const std::string TOOL_LINE = "Brenox ZYRQMT (Quill Module Tender) Version (RVN) 200.01.00.05";
const std::string AC_TIP = "Please do not remove the AC power";
const std::string PAGE_BREAK = "\n Press a key to continue";

size_t CountOf(const std::string& sText, const std::string& sPart) {
  size_t nCount = 0;
  for (size_t n = sText.find(sPart); n != std::string::npos; n = sText.find(sPart, n + 1)) ++nCount;
  return nCount;
}

// The option flags are global, and one test turns the AC message off, so each test starts with
// them cleared.
class UsageTest : public ConsoleScreenTest {
 protected:
  void SetUp() override {
    ConsoleScreenTest::SetUp();
    g_sArgValue = ARG_VALUE{};
  }
};

TEST_F(UsageTest, BannerCentresTheToolLineAndTheRightsLine) {
  ShowBanner(false);
  std::vector<std::string> asLines = TakeLines();
  // The tool line has 62 characters, so (80 - 62) / 2 puts 9 blanks before it. Nothing may follow
  // it on the line.
  std::string sCentred = std::string((80 - TOOL_LINE.size()) / 2, ' ') + TOOL_LINE;
  ASSERT_GE(asLines.size(), 4u);
  EXPECT_EQ(asLines[2], sCentred);
  EXPECT_NE(asLines[3].find(TOOL_RIGHTS_TEXT), std::string::npos);
}

TEST_F(UsageTest, AcBandFollowsTheSettingTheOptionAndTheForce) {
  // The steps share their settings, so their order matters. The band is off at first, the INI flag
  // shows it above the tool line, the option hides it although the flag is set, and the force
  // shows it with the flag off and the option still on.
  ShowBanner(false);
  EXPECT_EQ(TakeScreen().find(AC_TIP), std::string::npos);
  g_sIniValue.sAcAdapter.iFlag = 1;
  ShowBanner(false);
  std::string sScreen = TakeScreen();
  EXPECT_NE(sScreen.find(AC_TIP), std::string::npos);
  EXPECT_LT(sScreen.find(AC_TIP), sScreen.find(TOOL_LINE));
  g_sArgValue.bDisableAcMessage = 1;
  ShowBanner(false);
  EXPECT_EQ(TakeScreen().find(AC_TIP), std::string::npos);
  g_sIniValue.sAcAdapter.iFlag = 0;
  ShowBanner(true);
  EXPECT_NE(TakeScreen().find(AC_TIP), std::string::npos);
}

TEST_F(UsageTest, SilentBannerShowsNothingEvenWhenForced) {
  SetSilent(true);
  ShowBanner(true);
  EXPECT_EQ(TakeScreen(), "");
}

// 91 entries in pages of 23 lines (the header's 6 on the first): five breaks,
// each before the entry that would pass the page's end.
TEST_F(UsageTest, UsageShowsEveryEntryWithFivePageBreaksThatWaitForAKey) {
  // The five breaks take "a" to "e". The "Z" must be left for the read below; a break that took
  // two keys or none would leave a different one.
  SimScriptKeys("abcdeZ");
  DisplayUsage();
  std::string sScreen = TakeScreen();
  EXPECT_EQ(sScreen.find("\n    " + TOOL_LINE + "\n"), 0u) << sScreen.substr(0, 200);
  EXPECT_NE(sScreen.find("\nUSAGE:Kavrit filename [Option]\n"), std::string::npos);
  EXPECT_EQ(CountOf(sScreen, PAGE_BREAK), 5u);
  // These options open pages two to six; an entry added to the table or taken from it shifts them.
  for (const char* pcNext : {"-DAM ", "-EDT#@:", "-G ", "-PS ", "-U "}) {
    EXPECT_NE(sScreen.find(PAGE_BREAK + "\n        " + pcNext), std::string::npos) << pcNext;
  }
  EXPECT_NE(sScreen.find("\n        -WH:Filename      Write HDCP key"), std::string::npos);
  EXPECT_NE(sScreen.find("\n        -Z                Show the AP help list\nEnd of help.\n"), std::string::npos);
  EXPECT_EQ(ZYRGetch(), 'Z') << "one key per page break";
  int iEntries = 0;
  while (g_asUsageTable[iEntries].pcText != nullptr) ++iEntries;
  EXPECT_EQ(iEntries, 91);
}

TEST_F(UsageTest, SilentUsagePrintsNothingButStillWaitsAtEveryBreak) {
  SetSilent(true);
  // Five keys are used up although nothing is printed, which leaves the "6".
  SimScriptKeys("123456");
  DisplayUsage();
  EXPECT_EQ(TakeScreen(), "");
  EXPECT_EQ(ZYRGetch(), '6');
}

TEST_F(UsageTest, UsageGoesOnAtTheEndOfInput) {
  // With no key to read, a break must neither hang nor cut the text short, so all five still
  // appear.
  SimScriptKeys("");
  DisplayUsage();
  EXPECT_EQ(CountOf(TakeScreen(), PAGE_BREAK), 5u);
}

}  // namespace
