// msg_eng.ini over the built-in catalogue: what replaces what, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "support/ConsoleScreen.h"
#include "support/TempDir.h"

using namespace MessageNumber;

namespace {

class MessageIniTest : public ConsoleScreenTest {
 protected:
  // Loads the text into the working copy, as the settings pass does.
  void Load(const std::string& sIni) {
    LoadMessageIni(sIni.empty() ? nullptr : sIni.data(), static_cast<DWORD>(sIni.size()), g_sIniValue.asMessage,
                   g_sMessageTable, g_sIniValue.acCaption, g_szCaptionTable);
    g_bMessageIniLoaded = 1;
  }
};

TEST_F(MessageIniTest, WithoutATextTheWorkingCopyIsTheBuiltInCatalogue) {
  Load("[MESSAGE_OPEN_FILE_FAILED]\r\nMessage=changed\r\n");
  Load("");
  for (int i = 0; i < static_cast<int>(g_dwMessageCount); ++i) {
    EXPECT_EQ(GetMessageType(i), g_sMessageTable[i].iType) << i;
    EXPECT_STREQ(GetMessageText(i), g_sMessageTable[i].acText) << i;
    EXPECT_STREQ(GetMessageCaption(i), g_szCaptionTable[g_sMessageTable[i].iCaption]) << i;
  }
  for (int i = 0; i < CAPTION_COUNT; ++i) EXPECT_STREQ(g_sIniValue.acCaption[i], g_szCaptionTable[i]) << i;
}

TEST_F(MessageIniTest, AnOverrideChangesTextTypeAndCaption) {
  Load(
      "[message_open_file_failed]\r\n"
      "Message =  \"Could not open the file.\\nCheck the name.\"  \r\n"
      "Title=Title003\r\n"
      "[MESSAGE_PAUSE_WARNING]\n"
      "Type=1\n"
      "[TitleStringTable]\n"
      "Title001=\"Fehler\"\n");
  ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", "a.rom");
  EXPECT_EQ(TakeScreen(), "Warning (No AC Connected): Could not open the file.\r\nCheck the name.  (path=\"a.rom\")\n");
  // Caption 1 is every error's caption, but not message 147's (caption 0).
  // A new type keeps the row's caption number: 191 prints as an error under caption 0.
  ShowMessage(MESSAGE_PAUSE_WARNING, "");
  ShowMessage(MESSAGE_READ_FAILED, "");
  ShowMessage(MESSAGE_DESP_FBTS_READ_FAIL, "");
  EXPECT_EQ(TakeScreen(),
            "Warning: Please press any key to continue. \n"
            "Fehler: Read file failed. \n"
            "Warning: FBTS: Read bios failed. \n");
}

TEST_F(MessageIniTest, AnOverrideWithOtherConversionsIsRefusedAndLogged) {
  TempDir sDir(true);
  ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  Load(
      "[MESSAGE_OPEN_FILE_FAILED]\n"
      "Message=Cannot open %s\n"
      "[MESSAGE_UPDATE_BIOS_ADDR_ERR]\n"
      "Message=Address %s below %X\n"
      "[MESSAGE_READ_FAIL_BEFORE_WRITE]\n"
      "Message=Read failed at %08X\n"
      "[MESSAGE_VAR_DATA_LENGTH]\n"
      "Message=Too long%n\n");
  ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", "a.rom");
  ShowMessage(MESSAGE_READ_FAIL_BEFORE_WRITE, "", 0x1000u);
  ShowMessage(MESSAGE_VAR_DATA_LENGTH, "", 0x20u);
  EXPECT_EQ(TakeScreen(),
            "Error: Open file failed.  (path=\"a.rom\")\n"
            "Error: Read failed at 00001000 \n"
            "Error: Input variable data length must smaller than 20. \n");
  EXPECT_STREQ(GetMessageText(MESSAGE_UPDATE_BIOS_ADDR_ERR), g_sMessageTable[MESSAGE_UPDATE_BIOS_ADDR_ERR].acText);
  CloseLogFile();
  std::string sLog = ReadWholeFile(LOG_DEFAULT_FILE_NAME);
  EXPECT_NE(sLog.find("Message 0 [MESSAGE_OPEN_FILE_FAILED]: Message value refused"), std::string::npos) << sLog;
  EXPECT_NE(sLog.find("Message 52 [MESSAGE_UPDATE_BIOS_ADDR_ERR]: Message value refused"), std::string::npos);
  EXPECT_NE(sLog.find("Message 74 [MESSAGE_VAR_DATA_LENGTH]: Message value refused"), std::string::npos);
}

TEST_F(MessageIniTest, OneSharedSectionSetsAllFiveRowsOfItsKey) {
  Load("[MESSAGE_]\nMessage=Shared text\nType=3\n[MESSAGE_]\nMessage=Second section\n");
  for (int i : {15, 36, 39, 125, 126}) EXPECT_EQ(GetMessageType(i), MESSAGE_TYPE_PLAIN) << i;
  for (int i : {15, 36, 39, 126}) EXPECT_STREQ(GetMessageText(i), "Shared text") << i;
  // 125 takes two texts, which "Shared text" has no place for: refused there alone.
  EXPECT_STREQ(GetMessageText(125), "About to replace %s - %s BIOS");

  Load("[MESSAGE_]\nMessage=Replacing %s (%s)\n");
  EXPECT_STREQ(GetMessageText(125), "Replacing %s (%s)");
  EXPECT_STREQ(GetMessageText(126), "About to replace Kelm System");
}

TEST_F(MessageIniTest, TitleValuesThatNameNoCaptionKeepTheBuiltInOne) {
  Load(
      "[MESSAGE_OPEN_FILE_FAILED]\nTitle=Tit\n"
      "[MESSAGE_INVALID_COMMAND]\nTitle=Title100\n"
      "[MESSAGE_OVRIX]\nTitle=Title0FF\n"
      "[MESSAGE_SEEK_FAILED]\nTitle=TitleFFFFFFFFFFFF\n"
      "[MESSAGE_READ_FAILED]\nTitle=xxxxx0x5\n"
      "[TitleStringTable]\nTitle0FF=Last caption\n");
  EXPECT_STREQ(GetMessageCaption(0), "Error");
  EXPECT_STREQ(GetMessageCaption(1), "Error");
  EXPECT_STREQ(GetMessageCaption(2), "Last caption");
  EXPECT_STREQ(GetMessageCaption(3), "Error");
  EXPECT_STREQ(GetMessageCaption(4), "Warning (Battery Too Low)");
}

TEST_F(MessageIniTest, BatteryMessageComparesWithoutItsPlaceholders) {
  Load("[MESSAGE_DC_NOT_ENOUGH]\nMessage=Battery at %ActualBatteryLife%%%, %BatteryBound%%% needed\n");
  ShowBatteryLifeMessage(30, 12);
  std::vector<std::string> asLines = TakeLines();
  ASSERT_EQ(asLines.size(), 2u);
  EXPECT_NE(asLines[1].find("Battery at 12%, 30% needed "), std::string::npos) << asLines[1];

  Load("[MESSAGE_DC_NOT_ENOUGH]\nMessage=Battery %s at %ActualBatteryLife%\n");
  EXPECT_STREQ(GetMessageText(MESSAGE_DC_NOT_ENOUGH), g_sMessageTable[MESSAGE_DC_NOT_ENOUGH].acText);
  // Placeholders that run into "%" signs would make a conversion once filled:
  // the built-in text is shown instead.
  Load("[MESSAGE_DC_NOT_ENOUGH]\nMessage=Battery %%BatteryBound%%\n");
  ShowBatteryLifeMessage(20, 7);
  asLines = TakeLines();
  ASSERT_EQ(asLines.size(), 2u);
  EXPECT_NE(asLines[1].find("System battery life percentage 7% < battery bound 20% "), std::string::npos)
      << asLines[1];
}

}  // namespace
