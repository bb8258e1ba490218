#include "base/Message.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/Console.h"
#include "base/IniValue.h"
#include "SimCrc32.h"
#include "support/ConsoleScreen.h"

using namespace MessageNumber;

namespace {

// ---- The built-in catalogue ---------------------------------------------------------

TEST(MessageCatalogue, HoldsTheTranscribedRowsExactly) {
  ASSERT_EQ(g_dwMessageCount, 210u);
  // CRC-32 (zlib's) of every row as key, type, text and caption, computed from
  // the catalogue's source table independently of this code.
  std::string sAll;
  for (DWORD i = 0; i < g_dwMessageCount; ++i) {
    const MESSAGE_ENTRY& s = g_sMessageTable[i];
    sAll += std::string(s.acKey) + '\x1f' + std::to_string(s.iType) + '\x1f' + s.acText + '\x1f' +
            std::to_string(s.iCaption) + '\x1e';
  }
  EXPECT_EQ(sAll.size(), 15467u);
  EXPECT_EQ(SimCrc32(sAll.data(), sAll.size()), 0x49cbbcbdu);
}

TEST(MessageCatalogue, RowsThatBreakThePattern) {
  std::vector<int> aiShared;
  std::set<std::string> asKeys;
  int aiTypeCount[4] = {};
  for (int i = 0; i < static_cast<int>(g_dwMessageCount); ++i) {
    const MESSAGE_ENTRY& s = g_sMessageTable[i];
    ASSERT_GE(s.iType, 0);
    ASSERT_LE(s.iType, 3);
    ++aiTypeCount[s.iType];
    if (std::string(s.acKey) == "MESSAGE_") {
      aiShared.push_back(i);
    } else {
      EXPECT_TRUE(asKeys.insert(s.acKey).second) << s.acKey;
    }
    bool bIrregular = i == MESSAGE_DESP_FBTS_READ_FAIL || i == MESSAGE_READ_FILE_SUCCESSFULLY;
    if (!bIrregular) {
      EXPECT_EQ(s.iCaption, s.iType) << "message " << i;
    }
  }
  EXPECT_EQ(aiShared, (std::vector<int>{15, 36, 39, 125, 126}));
  EXPECT_EQ(aiTypeCount[0], 15);
  EXPECT_EQ(aiTypeCount[1], 185);
  EXPECT_EQ(aiTypeCount[2], 9);
  EXPECT_EQ(aiTypeCount[3], 1);

  EXPECT_EQ(g_sMessageTable[147].iType, MESSAGE_TYPE_ERROR);
  EXPECT_EQ(g_sMessageTable[147].iCaption, 0);
  // A matching UUID is news, as a matching serial number or GUID is.
  EXPECT_EQ(g_sMessageTable[160].iType, MESSAGE_TYPE_INFORMATION);
  EXPECT_STREQ(g_sMessageTable[160].acText, "                        Compare UUID O.K");
  EXPECT_EQ(g_sMessageTable[187].iType, MESSAGE_TYPE_PLAIN);
  EXPECT_EQ(g_sMessageTable[187].iCaption, 2);
  EXPECT_STREQ(g_sMessageTable[187].acText, "Read file successfully.");
  EXPECT_STREQ(g_sMessageTable[15].acText, "");
  EXPECT_STREQ(g_sMessageTable[200].acText, "");
  // Misspellings that users and settings files know.
  EXPECT_STREQ(g_sMessageTable[6].acText, "Write Physical Meory failed");
  EXPECT_STREQ(g_sMessageTable[28].acText, "ZYRQMT version cannot be used on this platfrom.");
  EXPECT_STREQ(g_sMessageTable[121].acText, "File offest is bigger than file size");
  EXPECT_STREQ(g_sMessageTable[107].acText, "Extra Data communcation error in SMI");
  EXPECT_STREQ(g_sMessageTable[203].acText, "Update Variable \"db\" failed.");

  const char* apcCaptions[] = {"Warning", "Error", "Information", "Warning (No AC Connected)",
                               "Warning (No Battery Connected)", "Warning (Battery Too Low)"};
  for (int i = 0; i < CAPTION_COUNT; ++i) {
    EXPECT_STREQ(g_szCaptionTable[i], i < 6 ? apcCaptions[i] : "") << "caption " << i;
  }
}

// Every built-in text must be readable as a format, or no override could ever
// match it (196's placeholders are filled before it is used).
TEST(MessageCatalogue, EveryTextIsAFormatAnOverrideCanMatch) {
  for (int i = 0; i < static_cast<int>(g_dwMessageCount); ++i) {
    if (i == MESSAGE_DC_NOT_ENOUGH) continue;
    EXPECT_TRUE(FormatConversionsMatch(g_sMessageTable[i].acText, g_sMessageTable[i].acText)) << "message " << i;
  }
}

// ---- Specifier match ----------------------------------------------------------------

TEST(FormatConversionsMatch, SameArgumentsInTheSameOrder) {
  struct CASE {
    const char* pcReference;
    const char* pcCandidate;
    bool bMatch;
  };
  const CASE asCases[] = {
      {"Open file failed.", "Cannot open the file.", true},
      {"Open file failed.", "Cannot open %s.", false},
      {"Open file failed.", "100%% sure", true},
      {"%X and %x", "%08X then %-4x", true},  // flags and widths are free
      {"%X and %x", "%x and %X", false},       // the conversion character is not
      {"%X", "%lX", false},                    // nor the length modifier
      {"%X %X", "%X", false},
      {"%X", "%X %X", false},
      {"%02X%02X", "%.2X-%2X", true},
      {"%X", "%*X", false},  // a "*" takes an argument of its own
      {"%X", "%.*X", false},
      {"Address: %X", "%n%X", false},
      {"%X", "%1$X", false},  // positional
      {"%X", "%q", false},
      {"text", "ends with %", false},
      {"%X", "%99999X", false},  // a width that asks for any size of output
      {"%X", "%9999X", true},
      {"%s", "[%-20.5s]", true},
  };
  for (const CASE& s : asCases) {
    EXPECT_EQ(FormatConversionsMatch(s.pcReference, s.pcCandidate), s.bMatch)
        << '"' << s.pcReference << "\" vs \"" << s.pcCandidate << '"';
  }
  EXPECT_FALSE(FormatConversionsMatch(nullptr, ""));
}

TEST(ConvertEscapedNewline, EachBackslashNBecomesCrLfInPlace) {
  char acText[] = "one\\ntwo\\\\n\\n";
  ConvertEscapedNewline(acText);
  EXPECT_EQ(std::string(acText), std::string("one\r\ntwo\\\r\n\r\n"));
  char acEnd[] = "end\\";
  ConvertEscapedNewline(acEnd);
  EXPECT_STREQ(acEnd, "end\\");
}

// ---- Getters ------------------------------------------------------------------------

TEST(MessageGetters, BuiltInUntilTheWorkingCopyIsLoaded) {
  g_bMessageIniLoaded = 0;
  EXPECT_STREQ(GetMessageText(0), "Open file failed.");
  EXPECT_EQ(GetMessageType(187), MESSAGE_TYPE_PLAIN);
  EXPECT_STREQ(GetMessageCaption(147), "Warning");
  EXPECT_EQ(GetMessageText(210), nullptr);
  EXPECT_EQ(GetMessageText(-1), nullptr);
  EXPECT_EQ(GetMessageType(210), 0);
  EXPECT_EQ(GetMessageCaption(210), nullptr);

  g_sIniValue.asMessage[0] = MESSAGE_INI_ENTRY{MESSAGE_TYPE_INFORMATION, "working", 4};
  ZYRStrCpy(g_sIniValue.acCaption[4], INI_TEXT_MAX, "working caption");
  g_bMessageIniLoaded = 1;
  EXPECT_STREQ(GetMessageText(0), "working");
  EXPECT_EQ(GetMessageType(0), MESSAGE_TYPE_INFORMATION);
  EXPECT_STREQ(GetMessageCaption(0), "working caption");
  EXPECT_STREQ(GetMessageText(255), "");
  EXPECT_EQ(GetMessageText(256), nullptr);
  g_bMessageIniLoaded = 0;
  g_sIniValue = INI_VALUE{};
}

// ---- What ShowMessage prints ----------------------------------------------------------

class ShowMessageTest : public ConsoleScreenTest {};

std::string Centred(const std::string& sText) {
  int iLength = Utf8Length(sText);
  return std::string(iLength <= 80 ? static_cast<size_t>((80 - iLength) / 2) : 0, ' ') + sText;
}

TEST_F(ShowMessageTest, ErrorTypeIsCaptionColonTextAndTheDetailAfterTwoBlanks) {
  ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", "bios.rom");
  EXPECT_EQ(TakeScreen(), "Error: Open file failed.  (path=\"bios.rom\")\n");
  ShowMessage(MESSAGE_OPEN_FILE_FAILED, "");
  EXPECT_EQ(TakeScreen(), "Error: Open file failed. \n");
  ShowMessage(MESSAGE_OVRIX, " (13h)");
  EXPECT_EQ(TakeScreen(), "Error: OVRIX failed.  (13h)\n");
}

TEST_F(ShowMessageTest, TheTextsConversionsTakeTheFirstArguments) {
  ShowMessage(MESSAGE_ANY, " (%d)", "free text", 7);
  EXPECT_EQ(TakeScreen(), "Error: free text  (7)\n");
  ShowMessage(MESSAGE_VARIABLE_BUFFER_SIZE, " (%s)", 0x100u, 0x200u, "var.bin");
  EXPECT_EQ(TakeScreen(), "Error: Data size must be less than 0x100 bytes. This file is 0x200  (var.bin)\n");
}

TEST_F(ShowMessageTest, WarningAndInformationAreCentredCaptionThenText) {
  ShowMessage(MESSAGE_PAUSE_WARNING, "");
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{Centred("Warning"), Centred("Please press any key to continue. ")}));
  ShowMessage(MESSAGE_AC_TIP_2, "");
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{Centred("Information"), Centred("Please do not remove the AC power ")}));
  ShowMessage(MESSAGE_READ_FILE_SUCCESSFULLY, " (path=\"%s\")", "msg_eng.ini");
  EXPECT_EQ(TakeScreen(), "Read file successfully.  (path=\"msg_eng.ini\")\n");
}

TEST_F(ShowMessageTest, SilentLeavesOutCentredMessagesButNotErrorsAndPlainOnes) {
  SetSilent(true);
  ShowMessage(MESSAGE_PAUSE_WARNING, "");
  ShowMessage(MESSAGE_AC_TIP_2, "");
  EXPECT_EQ(TakeScreen(), "");
  ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (%s)", "a");
  ShowMessage(MESSAGE_READ_FILE_SUCCESSFULLY, " (%s)", "b");
  EXPECT_EQ(TakeScreen(), "Error: Open file failed.  (a)\nRead file successfully.  (b)\n");
}

TEST_F(ShowMessageTest, NumbersOutsideTheCatalogueShowTheDetailAlone) {
  ShowMessage(210, " (%d)", 5);
  ShowMessage(-3, " (%d)", 6);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{Centred(""), Centred("  (5)"), Centred(""), Centred("  (6)")}));
}

TEST_F(ShowMessageTest, LongTextsPrintWhole) {
  std::string sLong(1500, 'x');
  ShowMessage(MESSAGE_ANY, " (%d)", sLong.c_str(), 1);
  EXPECT_EQ(TakeScreen(), "Error: " + sLong + "  (1)\n");
}

TEST_F(ShowMessageTest, SeverityWordsInPlaceOfTheCaption) {
  ShowMessageWithSeverity(MESSAGE_SAME_IMAGE, "");
  EXPECT_EQ(TakeScreen(), "Error: Flash contents already the same\r\nUpgrade will have no effect. \n");
  ShowMessageWithSeverity(MESSAGE_PAUSE_WARNING, "");
  EXPECT_EQ(TakeScreen(), "Warnning: Please press any key to continue. \n");
  ShowMessageWithSeverity(MESSAGE_AC_TIP_2, "");
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{Centred("Please do not remove the AC power ")}));
}

TEST_F(ShowMessageTest, BatteryMessageFillsItsPlaceholdersInACopy) {
  ShowBatteryLifeMessage(20, 7);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{
                             Centred("Warning"), Centred("System battery life percentage 7% < battery bound 20% ")}));
  EXPECT_STREQ(GetMessageText(MESSAGE_DC_NOT_ENOUGH),
               "System battery life percentage %ActualBatteryLife%%% < battery bound %BatteryBound%%%");
  // Shown on its own, the placeholders are left empty rather than read as conversions.
  ShowMessage(MESSAGE_DC_NOT_ENOUGH, "");
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{Centred("Warning"),
                                                   Centred("System battery life percentage % < battery bound % ")}));
}

}  // namespace
