// The image helpers built on regular expressions and GUID texts.
#include <gtest/gtest.h>

#include <string>

#include "generic/common/CommonFunc.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

// A banner is a hash sign and 84 asterisks. The texts below also use 83, one too few, to show that
// a near miss is ordinary text.
const std::string BANNER = "#" + std::string(84, '*');

TEST(CommonFuncPatternTest, BannerLinesSkippedToTheTextAfterTheLast) {
  const std::string sText = BANNER + "\n# title\n" + BANNER + "\nbody\n#" + std::string(83, '*') + " not one\n";
  const char* pcRest = nullptr;
  ASSERT_EQ(SkipBannerLines(sText.c_str(), &pcRest), 0);
  // The rest begins with the line feed of the last banner line: the pointer stops right behind the
  // final asterisk, not at the start of the next line.
  EXPECT_EQ(std::string(pcRest), "\nbody\n#" + std::string(83, '*') + " not one\n");
  const char* pcPlain = "no banner";
  ASSERT_EQ(SkipBannerLines(pcPlain, &pcRest), 0);
  // Pointers are compared here, not texts. The result points into the caller's own text, so it
  // must not be freed and lives as long as that text.
  EXPECT_EQ(pcRest, pcPlain);
  ASSERT_EQ(SkipBannerLines("", &pcRest), 0);
  EXPECT_EQ(SkipBannerLines(nullptr, &pcRest), STATUS_NULL_PARAMETER);
}

TEST(CommonFuncPatternTest, OneStringOnlyWhenThePatternMatchesOnce) {
  struct CASE {
    const char* pcPattern;
    const char* pcText;
    int iResult;
    const char* pcExpected;  // NULL: no text handed out
  } const asCases[] = {
      {"Model=(\\w+)", "Vendor=x\nmodel=KAVRIT\n", 0, "KAVRIT"},
      {"Model=(\\w+)", "Model=A\nModel=B\n", 177, nullptr},  // not the only one
      {"Model=(\\w*);", "Model=;", 0, nullptr},             // an empty group
      {"Model=(\\w+)", "Vendor=x", 177, nullptr},
      {"Model=\\w+", "Model=A", 177, nullptr},              // no group to hand out
  };
  for (const CASE& c : asCases) {
    SCOPED_TRACE(c.pcText);
    // Starts as a non-null value to prove that the call itself sets the pointer to null when it
    // has no text to give.
    char* pcResult = reinterpret_cast<char*>(1);
    const int iLength = static_cast<int>(std::string(c.pcText).size());
    EXPECT_EQ(ParsingStrForGettingOneStr(c.pcPattern, c.pcText, iLength, &pcResult), c.iResult);
    if (c.pcExpected) {
      ASSERT_NE(pcResult, nullptr);
      EXPECT_STREQ(pcResult, c.pcExpected);
      // The text handed out is an allocation that the caller owns.
      ZYRFree(pcResult);
    } else {
      EXPECT_EQ(pcResult, nullptr);
    }
  }
  char* pcResult = nullptr;
  EXPECT_EQ(ParsingStrForGettingOneStr(nullptr, "x", 1, &pcResult), STATUS_NULL_PARAMETER);
  // The anchors work at line starts and ends and letter case is ignored, so the second line
  // matches. In the next call "ody" does not start a line, and the answer is 0.
  EXPECT_EQ(IsPatternInText("^body$", "head\nBODY\n", 10), 1);
  EXPECT_EQ(IsPatternInText("^ody$", "head\nBODY\n", 10), 0);
}

TEST(CommonFuncPatternTest, GroupHashOfTheGroupIdGuidTextAndName) {
  const GUID sGuid = {0x59D1C24F, 0x50F1, 0x401A, {0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43}};
  // The hashed text is the group id in lower-case hex without prefix or padding, the GUID in upper
  // case, then the name. 0x1F becomes "1f"; below, id 0 becomes a single "0" and a null name adds
  // nothing.
  EXPECT_EQ(GenGroupNameGuidHashId(0x1F, "Setup", &sGuid),
            HashString64("1f59D1C24F-50F1-401A-B101-F33E0DAED443Setup", 0));
  EXPECT_EQ(GenGroupNameGuidHashId(0, nullptr, &sGuid), HashString64("059D1C24F-50F1-401A-B101-F33E0DAED443", 0));
  // The error code travels in the same 64-bit result as a hash, so the type does not tell the two
  // apart.
  EXPECT_EQ(GenGroupNameGuidHashId(1, "x", nullptr), QWORD{STATUS_NULL_PARAMETER});
}

}  // namespace
