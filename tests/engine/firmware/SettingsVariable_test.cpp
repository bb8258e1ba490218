// What "FlashINISettings" carries: the settings without comment lines and
// without the sections that only concern this program.
#include "engine/firmware/SettingsVariable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Hands small settings texts with their length to FlashIniSettingsText and compares the whole
// string it returns, so the kept lines must come back in order with their line feeds.
TEST(SettingsVariableTest, CommentsAndTheProgramsOwnSectionsAreLeftOut) {
  struct TEXT_CASE {
    const char* pcName;
    std::string sSettings;
    std::string sCarried;
  };
  // An excluded section goes with its header and its keys, up to the next header. An unfinished
  // last line is dropped, so "Silent=1" without a line feed is lost.
  const TEXT_CASE asCases[] = {
      {"KeptSections", "[UI]\nSilent=1\n[AcAdapter]\nFlag=1\n", "[UI]\nSilent=1\n[AcAdapter]\nFlag=1\n"},
      {"CommentLines", ";note\n[UI]\n;x=1\nSilent=1\n", "[UI]\nSilent=1\n"},
      {"ExcludedAnyCase", "[others]\nA=1\n[UI]\nB=2\n[FlashSecureBiosOverride]\nC=3\n", "[UI]\nB=2\n"},
      {"LastLineWithoutLineFeed", "[UI]\nSilent=1", "[UI]\n"},
      {"OnlyExcluded", "[Option]\nX=1\n[PasswordCheck]\nY=2\n", ""},
  };
  for (const TEXT_CASE& s : asCases) {
    EXPECT_EQ(FlashIniSettingsText(s.sSettings.c_str(), static_cast<DWORD>(s.sSettings.size())), s.sCarried)
        << s.pcName;
  }
}

}  // namespace
