#include "base/CommFunc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "Sim.h"
#include "support/TempDir.h"
#include "support/VariableStore.h"

namespace {

TEST(HexStringToInt, ReadsAsTheFirmwareToolsDo) {
  struct {
    const char* pcText;
    int iExpected;
  } aCases[] = {
      {"  0x1F", 31}, {"\t0X1f", 31}, {"1G", 1},       {"XX", 255},  {"-1", 0},
      {"", 0},        {"ff", 255},    {"0x", 0},       {"0", 0},     {"DDA13833", static_cast<int>(0xDDA13833u)},
      // No overflow check: the low 32 bits remain.
      {"123456789", 0x23456789},
  };
  for (const auto& c : aCases) EXPECT_EQ(HexStringToInt(c.pcText), c.iExpected) << '"' << c.pcText << '"';
  EXPECT_EQ(HexStringToInt(nullptr), 0);
}

TEST(RomSizeCodes, CodeNineIsReadButNeverWritten) {
  for (BYTE by = 0; by <= 9; ++by) EXPECT_EQ(RomSizeCodeToBytes(by), 0x10000u << by);
  EXPECT_EQ(RomSizeCodeToBytes(10), 0u);
  EXPECT_EQ(RomSizeCodeToBytes(0xFF), 0u);
  for (BYTE by = 0; by <= 8; ++by) EXPECT_EQ(RomSizeToCode(0x10000u << by), by);
  EXPECT_EQ(RomSizeToCode(32u << 20), ROM_SIZE_CODE_NONE);
  EXPECT_EQ(RomSizeToCode(3u << 20), ROM_SIZE_CODE_NONE);
  EXPECT_EQ(RomSizeToCode(0), ROM_SIZE_CODE_NONE);
}

TEST(IsInRange, TakesValueUpperLower) {
  EXPECT_TRUE(IsInRange(5, 10, 5));
  EXPECT_TRUE(IsInRange(10, 10, 5));
  EXPECT_FALSE(IsInRange(4, 10, 5));
  EXPECT_FALSE(IsInRange(11, 10, 5));
  EXPECT_FALSE(IsInRange(7, 5, 10));  // upper first: a swapped range holds nothing
}

TEST(CompareVersionString, ComparesPartsRightJustified) {
  struct {
    const char* pcA;
    const char* pcB;
    const char* pcSeparators;
    int iSign;
  } aCases[] = {
      {"1.2.10", "1.2.9", ".", 1},
      {"1.2.9", "1.2.10", ".", -1},
      {"1.02", "1.2", ".", 0},
      {"1.2", "1.2.0", ".", -1},
      {"V1.10-3", "V1.9-4", ".-", 1},
      {"1..2", "1.2", ".", 0},  // empty parts are dropped
      {"", "", ".", 0},
      {"abc", "abd", nullptr, -1},
      // Long parts and many parts are compared whole.
      {"1.2.3.4.5.6.7.8.9.10.11.12", "1.2.3.4.5.6.7.8.9.10.11.13", ".", -1},
      {"12345678901234567890.1", "12345678901234567890.2", ".", -1},
  };
  for (const auto& c : aCases) {
    int iResult = CompareVersionString(c.pcA, c.pcB, c.pcSeparators);
    int iSign = (iResult > 0) - (iResult < 0);
    EXPECT_EQ(iSign, c.iSign) << c.pcA << " vs " << c.pcB;
  }
}

TEST(ReplaceSubString, FirstOrAllAndNeverPastTheBuffer) {
  char acText[32] = "a%X%b%X%";
  EXPECT_EQ(ReplaceSubString(acText, sizeof(acText), "%X%", "12", false), 1);
  EXPECT_STREQ(acText, "a12b%X%");
  EXPECT_EQ(ReplaceSubString(acText, sizeof(acText), "%X%", "345", true), 1);
  EXPECT_STREQ(acText, "a12b345");
  EXPECT_EQ(ReplaceSubString(acText, sizeof(acText), "zz", "y", true), 0);
  EXPECT_STREQ(acText, "a12b345");
  EXPECT_EQ(ReplaceSubString(acText, sizeof(acText), "", "y", true), 0);
  EXPECT_EQ(ReplaceSubString(acText, sizeof(acText), nullptr, "y", true), 0);

  char acSmall[8] = "ab";
  EXPECT_EQ(ReplaceSubString(acSmall, sizeof(acSmall), "b", "1234567", true), -1);
  EXPECT_STREQ(acSmall, "ab");
  EXPECT_EQ(ReplaceSubString(acSmall, sizeof(acSmall), "b", "123456", true), 1);
  EXPECT_STREQ(acSmall, "a123456");

  // No fixed cut: a long result is whole when the buffer holds it.
  std::vector<char> acLong(4000, '\0');
  std::string sSource(1500, 'x');
  memcpy(acLong.data(), sSource.c_str(), sSource.size() + 1);
  EXPECT_EQ(ReplaceSubString(acLong.data(), static_cast<DWORD>(acLong.size()), "x", "yy", true), 1500);
  EXPECT_EQ(std::string(acLong.data()), std::string(3000, 'y'));
}

TEST(SplitString, CountsSeparatorsButDropsEmptyPieces) {
  char acText[] = "a,b,,c";
  char** ppcPieces = nullptr;
  DWORD dwCount = 0;
  ASSERT_TRUE(SplitString(acText, ',', &ppcPieces, &dwCount));
  EXPECT_EQ(dwCount, 4u);
  EXPECT_STREQ(ppcPieces[0], "a");
  EXPECT_STREQ(ppcPieces[1], "b");
  EXPECT_STREQ(ppcPieces[2], "c");
  EXPECT_EQ(ppcPieces[3], nullptr);
  EXPECT_EQ(ppcPieces[4], nullptr);
  FreeMemAndNull(&ppcPieces);
  EXPECT_EQ(ppcPieces, nullptr);
  EXPECT_FALSE(SplitString(nullptr, ',', &ppcPieces, &dwCount));
}

TEST(TrimQuoteStr, RemovesOnePairOfQuotes) {
  g_sIniValue.sUi.iSilent = 1;
  char acOut[8];
  char acPlain[] = "Setup";
  TrimQuoteStr(acPlain, acOut, sizeof(acOut));
  EXPECT_STREQ(acOut, "Setup");
  char acQuoted[] = "\"Boot Order\"";
  char acWide[32];
  TrimQuoteStr(acQuoted, acWide, sizeof(acWide));
  EXPECT_STREQ(acWide, "Boot Order");
  EXPECT_STREQ(acQuoted, "\"Boot Order");  // the closing quote goes from the input
  char acOpen[] = "\"Boot";
  strcpy(acOut, "x");
  TrimQuoteStr(acOpen, acOut, sizeof(acOut));
  EXPECT_STREQ(acOut, "");
  char acLong[] = "LongerThanTheOutput";
  TrimQuoteStr(acLong, acOut, sizeof(acOut));
  EXPECT_STREQ(acOut, "LongerT");
  g_sIniValue = INI_VALUE{};
}

TEST(UnicodeToAsciiInPlace, NarrowsOnlyA16BitText) {
  BYTE abyWide[10] = {'A', 0, 'B', 0, 0, 0, 'Z', 0, 'Q', 0};
  UnicodeToAsciiInPlace(abyWide, sizeof(abyWide));
  const BYTE abyNarrow[10] = {'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(abyWide, abyNarrow, sizeof(abyNarrow)), 0);

  BYTE abyAscii[6] = {'A', 'B', 0, 'C', 0, 0};
  const BYTE abyCopy[6] = {'A', 'B', 0, 'C', 0, 0};
  UnicodeToAsciiInPlace(abyAscii, sizeof(abyAscii));
  EXPECT_EQ(memcmp(abyAscii, abyCopy, sizeof(abyCopy)), 0);

  BYTE abyNoEnd[4] = {'A', 0, 'B', 0};  // no 16-bit terminator inside the length
  UnicodeToAsciiInPlace(abyNoEnd, sizeof(abyNoEnd));
  EXPECT_EQ(abyNoEnd[0], 'A');
  EXPECT_EQ(abyNoEnd[1], 'B');
  EXPECT_EQ(abyNoEnd[2], 0);
}

TEST(ShiftStringLeft, MovesTheTailToTheFront) {
  char acText[8] = "abcdefg";
  ShiftStringLeft(acText, sizeof(acText), 3);
  EXPECT_STREQ(acText, "defg");
  ShiftStringLeft(acText, sizeof(acText), 20);
  EXPECT_STREQ(acText, "");
  char acFull[4] = {'w', 'x', 'y', 'z'};  // no terminator within the length
  ShiftStringLeft(acFull, sizeof(acFull), 0);
  EXPECT_STREQ(acFull, "wxy");
}

TEST(IsEmptyString, NullAndEmpty) {
  EXPECT_TRUE(IsEmptyString(nullptr));
  EXPECT_TRUE(IsEmptyString(""));
  EXPECT_FALSE(IsEmptyString(" "));
}

class CommFuncLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    ResetReturnCode();
    ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  }
  void TearDown() override {
    ResetLogState();
    ResetReturnCode();
  }
  std::string Log() {
    fflush(g_pLogFile);
    return ReadWholeFile(LOG_DEFAULT_FILE_NAME);
  }
  TempDir m_sDir{true};
};

TEST_F(CommFuncLogTest, DumpHexLinesOfSixteen) {
  BYTE abyData[20];
  for (int i = 0; i < 20; ++i) abyData[i] = static_cast<BYTE>(i == 0 ? 'A' : i == 1 ? '{' : 0x70 + i);
  DumpHex(abyData, sizeof(abyData));
  EXPECT_EQ(Log(),
            "0000:  41 7B 72 73 74 75 76 77-78 79 7A 7B 7C 7D 7E 7F     A.rstuvwxyz.....\n"
            "0010:  80 81 82 83                                         ....\n");
}

TEST_F(CommFuncLogTest, IsFileExist) {
  WriteWholeFile("present.bin", "x");
  EXPECT_TRUE(IsFileExist("present.bin"));
  EXPECT_FALSE(IsFileExist("absent.bin"));
}

std::string GuidBytesHex(const GUID& sGuid) {
  const BYTE* pby = reinterpret_cast<const BYTE*>(&sGuid);
  std::string sHex;
  char acByte[3];
  for (size_t i = 0; i < sizeof(GUID); ++i) {
    snprintf(acByte, sizeof(acByte), "%02x", pby[i]);
    sHex += acByte;
  }
  return sHex;
}

TEST_F(CommFuncLogTest, GuidTextMatchesPythonUuidByteOrder) {
  const char* apcGuids[] = {"DDA13833-C342-4EAE-B5C9-C2D7D613DBB8", "8be4df61-93ca-11d2-aa0d-00e098032b8c",
                            "00000000-0000-0000-0000-000000000001", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF",
                            "59D1C24F-50F1-401A-B101-F33E0DAED443"};
  for (const char* pcGuid : apcGuids) {
    std::string sReference = PythonGuidBytesLe(pcGuid);
    if (sReference.empty()) GTEST_SKIP() << "python3 is not available";
    char acText[64];
    snprintf(acText, sizeof(acText), "%s", pcGuid);
    GUID sGuid = {};
    ASSERT_EQ(GuidStringToStructure(acText, &sGuid), 1) << pcGuid;
    EXPECT_EQ(GuidBytesHex(sGuid), sReference) << pcGuid;
  }
  EXPECT_NE(Log().find("GUID input Info.\nGUID 1: 59D1C24F  GUID 2: 50F1\nGUID 3: 401A\n"), std::string::npos);
}

TEST_F(CommFuncLogTest, GuidGroupsMayOmitLeadingZeros) {
  char acText[] = "1-2-3-B5C9-C2D7D613DBB8";
  GUID sGuid = {};
  ASSERT_EQ(GuidStringToStructure(acText, &sGuid), 1);
  EXPECT_EQ(sGuid.Data1, 1u);
  EXPECT_EQ(sGuid.Data2, 2u);
  EXPECT_EQ(sGuid.Data3, 3u);
}

TEST_F(CommFuncLogTest, GuidExampleFieldsAndIgnoredTail) {
  char acText[] = "DDA13833-C342-4EAE-B5C9-C2D7D613DBB8-tail";
  GUID sGuid = {};
  ASSERT_EQ(GuidStringToStructure(acText, &sGuid), 1);
  EXPECT_EQ(sGuid.Data1, 0xDDA13833u);
  EXPECT_EQ(sGuid.Data2, 0xC342u);
  EXPECT_EQ(sGuid.Data3, 0x4EAEu);
  const BYTE abyData4[8] = {0xB5, 0xC9, 0xC2, 0xD7, 0xD6, 0x13, 0xDB, 0xB8};
  EXPECT_EQ(memcmp(sGuid.Data4, abyData4, 8), 0);
}

// A group short of its digits, holding anything but hex digits, or longer than
// its field would name another GUID than the one meant.
TEST_F(CommFuncLogTest, GuidWithMissingShortLongOrNonHexGroupsIsRefused) {
  const char* apcBad[] = {"1234-5678", "", "1-2-3-4", "DDA13833-C342-4EAE-B5-C2D7D613DBB8",
                          "DDA13833-C342-4EAE-B5C9-C2D7D613DB", "1234567G-1234-4EAE-B5C9-C2D7D613DBB8",
                          "DDA13833-C34Z-4EAE-B5C9-C2D7D613DBB8", "DDA13833-C342-4EAE-B5CX-C2D7D613DBB8",
                          "DDA13833-C342-4EAE-B5C9-C2D7D613DBBG", "DDA13833-C342-4EAE-B5C9-C2D7D613DBB80",
                          "DDA13833-C342-4EAE-B5C90-C2D7D613DBB8", "1DDA13833-C342-4EAE-B5C9-C2D7D613DBB8",
                          "DDA13833-C342-4EAE-B5C9- C2D7D613DBB", " DDA1383-C342-4EAE-B5C9-C2D7D613DBB8",
                          "0xDDA1383-C342-4EAE-B5C9-C2D7D613DBB8"};
  for (const char* pcBad : apcBad) {
    ResetReturnCode();
    char acText[64];
    snprintf(acText, sizeof(acText), "%s", pcBad);
    GUID sGuid = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    EXPECT_EQ(GuidStringToStructure(acText, &sGuid), -1) << pcBad;
    EXPECT_EQ(GetReturnCode(), RETURN_CODE_BAD_ID_FORMAT) << pcBad;
    EXPECT_EQ(sGuid.Data1, 0x11111111u) << pcBad;
  }
  EXPECT_EQ(Log().find("GUID input Info."), std::string::npos);
}

TEST_F(CommFuncLogTest, GuidErrorNamesTheGroupsFound) {
  SimStartScreenCapture();
  SimClearScreenText();
  char acText[] = "1234-5678";
  GUID sGuid = {};
  EXPECT_EQ(GuidStringToStructure(acText, &sGuid), -1);
  std::string sScreen = SimScreenText();
  SimStopScreenCapture();
  SimClearScreenText();
  EXPECT_NE(sScreen.find("  (2)\n"), std::string::npos) << sScreen;
}

}  // namespace
