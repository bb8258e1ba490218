#include "base/iniproc/IniReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/LogFile.h"
#include "support/TempDir.h"

namespace {

struct INI_CASE {
  const char* pcName;
  std::string sText;
  const char* pcSection;
  const char* pcKey;
  const char* pcExpected;  // nullptr: not found
};

std::string LongLine(size_t nLength) { return "Junk=" + std::string(nLength - 5, 'j'); }

class IniGetStringCases : public ::testing::TestWithParam<INI_CASE> {};

TEST_P(IniGetStringCases, FindsWhatTheScanRulesSay) {
  const INI_CASE& c = GetParam();
  // The text is not terminated: it is exactly as loaded from a file.
  std::string sText = c.sText;
  char acValue[INI_VALUE_BUFFER_SIZE] = "untouched";
  bool bFound = IniGetString(c.pcSection, c.pcKey, acValue, sText.data(), static_cast<DWORD>(sText.size()), false);
  if (c.pcExpected == nullptr) {
    EXPECT_FALSE(bFound);
    EXPECT_STREQ(acValue, "untouched");
  } else {
    EXPECT_TRUE(bFound);
    EXPECT_STREQ(acValue, c.pcExpected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scan, IniGetStringCases,
    ::testing::Values(
        INI_CASE{"Plain", "[UI]\r\nSilent=1\r\n", "UI", "Silent", "1"},
        INI_CASE{"LfOnly", "[UI]\nSilent=1\n", "UI", "Silent", "1"},
        INI_CASE{"CrOnly", "[UI]\rSilent=1\r", "UI", "Silent", "1"},
        INI_CASE{"CrCrLf", "[UI]\r\r\nSilent=1\r\r\n", "UI", "Silent", "1"},
        INI_CASE{"LastLineUnterminated", "[UI]\nA=1\nSilent=7", "UI", "Silent", "7"},
        INI_CASE{"SectionCaseIgnored", "[ui]\nsilent=1\n", "UI", "Silent", "1"},
        INI_CASE{"BlanksInsideBracketsCount", "[ UI ]\nSilent=1\n", "UI", "Silent", nullptr},
        INI_CASE{"TextAfterBracketIgnored", "[UI] ; note\nSilent=1\n", "UI", "Silent", "1"},
        INI_CASE{"IndentedLines", "  [UI]\n\t Silent=1  \t\n", "UI", "Silent", "1"},
        INI_CASE{"FirstSectionOnly", "[UI]\nSilent=0\n[UI]\nSilent=1\n", "UI", "Silent", "0"},
        INI_CASE{"LaterSectionWhenFirstLacksIt", "[Other]\nSilent=0\n[UI]\nSilent=1\n", "UI", "Silent", "1"},
        INI_CASE{"FirstSectionOnlyEvenWithoutKey", "[UI]\nConfirm=1\n[UI]\nSilent=1\n", "UI", "Silent", nullptr},
        INI_CASE{"BlanksAroundEquals", "[UI]\nSilent = 1\n", "UI", "Silent", " 1"},
        INI_CASE{"BlankAfterEquals", "[FDFile]\nFileName= a.rom\n", "FDFile", "FileName", " a.rom"},
        INI_CASE{"BlanksInsideValue", "[P]\nModel=ABC DEF \n", "P", "Model", "ABC DEF"},
        INI_CASE{"EmptyValuePassedOver", "[UI]\nSilent=\nSilent=5\n", "UI", "Silent", "5"},
        INI_CASE{"OnlyEmptyValues", "[UI]\nSilent=\n", "UI", "Silent", nullptr},
        INI_CASE{"SecondEqualsEndsValue", "[P]\nKey=abc=def\n", "P", "Key", "abc"},
        INI_CASE{"TabEndsValue", "[P]\nKey=abc\tdef\n", "P", "Key", "abc"},
        INI_CASE{"SemicolonAfterValueStays", "[P]\nKey=abc ;x\n", "P", "Key", "abc ;x"},
        INI_CASE{"CommentLine", "[P]\n;Key=1\nKey=2\n", "P", "Key", "2"},
        INI_CASE{"HashLineIsAKey", "[P]\n#Key=1\n", "P", "#Key", "1"},
        INI_CASE{"HashKeyIsNotTheKey", "[P]\n#Key=1\n", "P", "Key", nullptr},
        INI_CASE{"KeyCaseIgnored", "[P]\nFILENAME=x\n", "P", "FileName", "x"},
        INI_CASE{"KeyPrefixIsNotTheKey", "[P]\nFileNameX=x\nFileName=y\n", "P", "FileName", "y"},
        INI_CASE{"LinesBeforeHeaderNeverFound", "Key=1\n[P]\n", "P", "Key", nullptr},
        INI_CASE{"OpenHeaderEndsSection", "[P]\nA=1\n[\nKey=2\n", "P", "Key", nullptr},
        INI_CASE{"MissingSection", "[P]\nKey=1\n", "Q", "Key", nullptr},
        INI_CASE{"MissingKey", "[P]\nKey=1\n", "P", "Other", nullptr},
        INI_CASE{"NulEndsLineAndScanGoesOn", std::string("[P]\nA=1\0Key=2\n", 13), "P", "Key", "2"},
        INI_CASE{"NulInsideValue", std::string("[P]\nKey=ab\0cd\n", 14), "P", "Key", "ab"},
        // A line too long for the line buffer is passed over; what follows still counts.
        INI_CASE{"LongLineSkipped", "[P]\n" + LongLine(1500) + "\nKey=2\n", "P", "Key", "2"},
        INI_CASE{"LongLineNotExamined", "[P]\nKey=" + std::string(1200, 'v') + "\n", "P", "Key", nullptr},
        INI_CASE{"LongLastLine", "[P]\nKey=1\n" + LongLine(1100), "P", "Key", "1"}),
    [](const ::testing::TestParamInfo<INI_CASE>& sInfo) { return std::string(sInfo.param.pcName); });

TEST(IniGetString, LineOfExactlyTheBufferSizeDoesNotFit) {
  // 1023 bytes with the line feed fit; 1024 do not.
  std::string sFits = "[P]\nKey=" + std::string(1018, 'v') + "\n";
  std::string sTooLong = "[P]\nKey=" + std::string(1019, 'v') + "\n";
  char acValue[INI_VALUE_BUFFER_SIZE];
  ASSERT_TRUE(IniGetString("P", "Key", acValue, sFits.data(), static_cast<DWORD>(sFits.size()), false));
  EXPECT_EQ(strlen(acValue), 1018u);
  EXPECT_FALSE(IniGetString("P", "Key", acValue, sTooLong.data(), static_cast<DWORD>(sTooLong.size()), false));
}

TEST(IniGetString, NoTextAndBoundedOutput) {
  char acValue[8] = "kept";
  EXPECT_FALSE(IniGetString("P", "Key", acValue, static_cast<const char*>(nullptr), 10, false));
  EXPECT_FALSE(IniGetString("P", "Key", acValue, "[P]\nKey=1\n", 0, false));
  EXPECT_STREQ(acValue, "kept");
  std::string sText = "[P]\nKey=0123456789\n";
  ASSERT_TRUE(IniGetStringN("P", "Key", acValue, sizeof(acValue), sText.data(), static_cast<DWORD>(sText.size()),
                            false));
  EXPECT_STREQ(acValue, "0123456");
}

TEST(IniGetNumbers, DefaultsOnlyForAbsentKeys) {
  std::string sText =
      "[N]\nA = 12\nB=abc\nC=-7\nD=99999999999\nE=0x1F\nF=1F\nG=ffffffff\nH=-1\nI=5x\n";
  const char* pc = sText.data();
  DWORD dw = static_cast<DWORD>(sText.size());
  EXPECT_EQ(IniGetInt("N", "A", 3, pc, dw, false), 12);
  EXPECT_EQ(IniGetInt("N", "B", 3, pc, dw, false), 0);  // letters read as 0, not the default
  EXPECT_EQ(IniGetInt("N", "C", 3, pc, dw, false), -7);
  EXPECT_EQ(IniGetInt("N", "D", 3, pc, dw, false), 2147483647);
  EXPECT_EQ(IniGetInt("N", "I", 3, pc, dw, false), 5);
  EXPECT_EQ(IniGetInt("N", "Z", 3, pc, dw, false), 3);
  EXPECT_EQ(IniGetInt("Q", "A", 3, pc, dw, false), 3);
  EXPECT_EQ(IniGetInt("N", "A", 3, static_cast<const char*>(nullptr), 0, false), 3);
  EXPECT_EQ(IniGetHex("N", "E", 9, pc, dw, false), 0x1Fu);
  EXPECT_EQ(IniGetHex("N", "F", 9, pc, dw, false), 0x1Fu);
  EXPECT_EQ(IniGetHex("N", "G", 9, pc, dw, false), 0xFFFFFFFFu);
  EXPECT_EQ(IniGetHex("N", "H", 9, pc, dw, false), 0xFFFFFFFFu);
  EXPECT_EQ(IniGetHex("N", "A", 9, pc, dw, false), 0x12u);
  EXPECT_EQ(IniGetHex("N", "B", 9, pc, dw, false), 0xABCu);
  EXPECT_EQ(IniGetHex("N", "D", 9, pc, dw, false), 0xFFFFFFFFu);
  EXPECT_EQ(IniGetHex("N", "Z", 9, pc, dw, false), 9u);
}

TEST(IniGetNumbers, PlatformIniBeforeAppendedCommandIni) {
  std::string sBoth = "[UI]\nSilent=0\n[Other]\nX=1\n[UI]\nSilent=1\n";
  std::string sCommandOnly = "[Other]\nX=1\n[UI]\nSilent=1\n";
  EXPECT_EQ(IniGetInt("UI", "Silent", 9, sBoth.data(), static_cast<DWORD>(sBoth.size()), false), 0);
  EXPECT_EQ(IniGetInt("UI", "Silent", 9, sCommandOnly.data(), static_cast<DWORD>(sCommandOnly.size()), false), 1);
}

TEST(IniSectionExists, WholeNameOnly) {
  struct {
    const char* pcText;
    const char* pcSection;
    bool bExists;
  } aCases[] = {
      {"[CommonFlash]\n", "CommonFlash", true},
      {"[commonflash]\n", "CommonFlash", true},
      {"[Common]\n", "CommonFlash", false},
      {"[\n", "CommonFlash", false},
      {"[]\n", "CommonFlash", false},
      {"[CommonFlashX]\n", "CommonFlash", false},
      {"[A]\nx=1\n[CommonFlash]", "CommonFlash", true},
      {";[CommonFlash]\n", "CommonFlash", false},
      {"", "CommonFlash", false},
  };
  for (const auto& c : aCases) {
    EXPECT_EQ(IniSectionExists(c.pcSection, c.pcText, static_cast<DWORD>(strlen(c.pcText))), c.bExists)
        << c.pcText;
  }
}

TEST(IniLineHelpers, LineEndsAndTooLongLines) {
  char acLine[16];
  DWORD dwConsumed = 0;
  EXPECT_EQ(IniGetLine("ab\r\r\ncd", 7, acLine, sizeof(acLine), &dwConsumed), INI_LINE_COMPLETE);
  EXPECT_STREQ(acLine, "ab\r\r\n");
  EXPECT_EQ(dwConsumed, 5u);
  EXPECT_EQ(IniGetLine("\n\nx", 3, acLine, sizeof(acLine), &dwConsumed), INI_LINE_COMPLETE);
  EXPECT_EQ(dwConsumed, 1u);  // LF LF leaves an empty line between
  EXPECT_EQ(IniGetLine("\rx", 2, acLine, sizeof(acLine), &dwConsumed), INI_LINE_COMPLETE);
  EXPECT_EQ(dwConsumed, 1u);
  EXPECT_EQ(IniGetLine("cd", 2, acLine, sizeof(acLine), &dwConsumed), INI_LINE_LAST);
  EXPECT_STREQ(acLine, "cd");
  EXPECT_EQ(IniGetLine("0123456789abcdef\nx", 18, acLine, sizeof(acLine), &dwConsumed), INI_LINE_TOO_LONG);
  EXPECT_EQ(dwConsumed, 17u);
}

TEST(IniLineHelpers, TrimAndSectionName) {
  char acLine[32] = " \t[Sec tion]x \t\r\n";
  IniTrimLine(acLine, static_cast<DWORD>(strlen(acLine)));
  EXPECT_STREQ(acLine, "[Sec tion]x");
  ASSERT_TRUE(IniGetSectionName(acLine, sizeof(acLine)));
  EXPECT_STREQ(acLine, "Sec tion");
  char acOpen[8] = "[abc";
  ASSERT_TRUE(IniGetSectionName(acOpen, sizeof(acOpen)));
  EXPECT_STREQ(acOpen, "");
  char acKey[8] = "a=[b]";
  EXPECT_FALSE(IniGetSectionName(acKey, sizeof(acKey)));
}

TEST(TrimBlanksAndQuotes, OnePairAfterBlanks) {
  struct {
    const char* pcIn;
    const char* pcOut;
  } aCases[] = {
      {"  \"Open file\"\t", "Open file"}, {"\"\"x\"\"", "\"x\""}, {"\"", "\""},  {"\"\"", ""},
      {" plain ", "plain"},              {"\"half", "\"half"},   {"", ""},
  };
  for (const auto& c : aCases) {
    char acText[32];
    strcpy(acText, c.pcIn);
    TrimBlanksAndQuotes(acText);
    EXPECT_STREQ(acText, c.pcOut) << c.pcIn;
  }
}

TEST(IniGetString, RecordedValuesAreLogged) {
  TempDir sDir(true);
  ResetLogState();
  ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  std::string sText = "[Version]\nVersion=1.0\n";
  char acValue[INI_VALUE_BUFFER_SIZE];
  ASSERT_TRUE(IniGetString("Version", "Version", acValue, sText.data(), static_cast<DWORD>(sText.size()), true));
  ASSERT_TRUE(IniGetString("Version", "Version", acValue, sText.data(), static_cast<DWORD>(sText.size()), false));
  CloseLogFile();
  EXPECT_EQ(ReadWholeFile(LOG_DEFAULT_FILE_NAME), "Section: Version, Key: Version, Value: 1.0\n");
  ResetLogState();
}

}  // namespace
