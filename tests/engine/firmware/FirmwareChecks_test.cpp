// What the flash-by-firmware check lays out for the firmware, and the stored
// conditional data list checked entry by entry through function 45h.
#include "engine/firmware/FirmwareChecks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "engine/firmware/FwPhaseFixture.h"

namespace {

// Each item is a tag, its content and FFh. The contents add up to 789 bytes and the seven tags and
// end bytes to 14, so the block is full at 803 with no room to spare.
TEST(FlashBySettingsItems, LongestTextsStillFitWithEveryTagAndEndByte) {
  FLASH_BY_BIOS_SETTINGS s = {};
  s.bAcPresent = 1;
  std::memset(s.acCurrentVersion, 'v', FLASH_BY_BIOS_VERSION_CHARS);
  std::memset(s.acNewVersion, 'w', FLASH_BY_BIOS_VERSION_CHARS);
  std::memset(s.acCurrentModel, 'm', FLASH_BY_BIOS_MODEL_CHARS);
  std::memset(s.acNewModel, 'n', FLASH_BY_BIOS_MODEL_CHARS);
  std::vector<BYTE> aby(FLASH_BY_BIOS_SETTINGS_SIZE);
  ASSERT_EQ(BuildFlashBySettingsItems(s, aby.data()), FLASH_BY_BIOS_SETTINGS_SIZE);
  // Walk the items as the firmware reads them.
  size_t n = 0;
  const size_t anContent[] = {1, 1, 1, 99, 99, 294, 294};
  for (BYTE byTag = 1; byTag <= 7; ++byTag) {
    ASSERT_EQ(aby[n], byTag);
    // The end byte must sit right behind the content. A text that is one byte too long or short
    // would also shift every later tag.
    ASSERT_EQ(aby[n + 1 + anContent[byTag - 1]], 0xFF) << int{byTag};
    n += anContent[byTag - 1] + 2;
  }
  EXPECT_EQ(n, FLASH_BY_BIOS_SETTINGS_SIZE);
  // Without a battery its charge is not sent.
  s.bBatteryPresent = 0;
  s.byBatteryCharge = 80;
  BuildFlashBySettingsItems(s, aby.data());
  // Items 1 and 2 take three bytes each, so item 3 has its tag at 6 and its content, the charge,
  // at 7. It must be 0 although 80 was set.
  EXPECT_EQ(aby[7], 0);
}

TEST(FlashBySwitchList, WordsAreSplitAtBlanksAndTabsAndALongListKeepsWholeWordsAndItsEnd) {
  std::vector<BYTE> aby(FLASH_BY_BIOS_SWITCH_SIZE);
  // Blanks and tabs in a row make no empty words: two words of two characters with their zero
  // bytes, then FFh, are 7 bytes.
  ASSERT_EQ(BuildFlashBySwitchList("-a \t -b\t\t", aby.data()), 7u);
  EXPECT_EQ(std::string(aby.begin(), aby.begin() + 7), std::string("-a\0-b\0\xFF", 7));
  EXPECT_EQ(BuildFlashBySwitchList("", aby.data()), 1u);
  EXPECT_EQ(aby[0], 0xFF);
  // 40 words of 9 characters need 400 bytes: only whole ones go, FFh inside.
  std::string sLong;
  for (int i = 0; i < 40; ++i) sLong += "word" + std::to_string(10000 + i) + " ";
  // Each word takes 10 bytes with its zero byte. 25 of them and the end byte make 251, and a 26th
  // would need 261.
  const DWORD dwUsed = BuildFlashBySwitchList(sLong.c_str(), aby.data());
  ASSERT_LE(dwUsed, FLASH_BY_BIOS_SWITCH_SIZE);
  EXPECT_EQ(dwUsed, 25u * 10 + 1);
  EXPECT_EQ(aby[dwUsed - 1], 0xFF);
  // A zero byte before the end byte shows that the last word was closed and not cut short.
  EXPECT_EQ(aby[dwUsed - 2], 0);
}

class ConditionalDataTest : public FwPhaseTest {
 protected:
  // Appends an entry and puts its data where its format keeps it: at 1024 for format 2, at 1026
  // for format 3, otherwise at the start.
  void AddEntry(BYTE byType, BYTE byFormat, const std::string& sData) {
    INI_CONDITIONAL_DATA& s = g_sIniValue.sConditionalData;
    INI_CONDITIONAL_DATA_ENTRY& e = s.asEntry[s.byCount++];
    e.byType = byType;
    e.byFormat = byFormat;
    e.wLength = static_cast<WORD>(sData.size());
    std::memcpy(e.abyData + (byFormat == 2 ? 1024 : byFormat == 3 ? 1026 : 0), sData.data(), sData.size());
    s.bEnable = 1;
  }
};

// Only type 2 is made to fail, and entries of type 1 stand on both sides of it, so the 2 reported
// is the type and not just the last one sent.
TEST_F(ConditionalDataTest, ATypePassesWhenAnyOfItsEntriesPassesAndTheFirstFailingTypeIsNamed) {
  Start({"conditional.FailTypes=2"});
  AddEntry(1, 0, "a");
  AddEntry(2, 2, "bb");
  AddEntry(1, 3, "c");
  BYTE bPassed = 9, byFailed = 9;
  ASSERT_TRUE(CheckConditionalDataByBios(&bPassed, &byFailed));
  EXPECT_EQ(bPassed, 0);
  EXPECT_EQ(byFailed, 2);

  Start({});
  ASSERT_TRUE(CheckConditionalDataByBios(&bPassed, &byFailed));
  EXPECT_EQ(bPassed, 1);
  EXPECT_EQ(byFailed, 0);
}

TEST_F(ConditionalDataTest, EachBadAnswerHasItsMessageAndCode) {
  // bValid says whether the check got a usable answer, byResult what the answer means. Status 01h
  // is a usable refusal: true with FFh, no message and no code.
  struct ANSWER_CASE {
    std::vector<std::string> asMachine;
    bool bValid;
    BYTE byResult;
    const char* pcShown;
    int iCode;
  };
  const std::vector<ANSWER_CASE> asCases = {
      {{"faults.Smi45h=0x01"}, true, 0xFF, nullptr, -1},  // -1: no code recorded
      {{"faults.Smi45h=0x25"}, false, 0, "OVRIX failed.", 16},
      {{"conditional.AnswerSignature=$CHKCNDX"}, false, 0, "($CHKCNDO/45h)", 32},
      {{"conditional.AnswerSize=12"}, false, 0, "(45h)", 16},
  };
  for (const ANSWER_CASE& s : asCases) {
    SCOPED_TRACE(s.asMachine[0]);
    ResetRunRecords();
    Start(s.asMachine);
    g_iSmiErrorRetryDelay = 0;
    AddEntry(5, 1, "text");
    BYTE byResult = 0;
    // Taken after the machine has started, so the comparison covers only what the check itself
    // records.
    const int iCodeBefore = GetReturnCode();
    EXPECT_EQ(CheckConditionalData(0, &byResult), s.bValid);
    EXPECT_EQ(byResult, s.byResult);
    if (s.pcShown != nullptr) {
      EXPECT_NE(SimScreenText().find(s.pcShown), std::string::npos) << SimScreenText();
    }
    EXPECT_EQ(GetReturnCode(), s.iCode < 0 ? iCodeBefore : s.iCode);
    OvrixRelease();
  }
}

TEST_F(ConditionalDataTest, AFormatAboveThreeOrADatumPastItsEntryIsNeverSent) {
  Start({});
  AddEntry(1, 0, "x");
  g_sIniValue.sConditionalData.asEntry[0].byFormat = 4;
  BYTE byResult = 0;
  EXPECT_FALSE(CheckConditionalData(0, &byResult));
  // Format 3 is accepted again, so the length alone has to cause the second refusal.
  g_sIniValue.sConditionalData.asEntry[0].byFormat = 3;
  g_sIniValue.sConditionalData.asEntry[0].wLength = 2000;  // 1026 + 2000 runs past the entry
  EXPECT_FALSE(CheckConditionalData(0, &byResult));
  EXPECT_EQ(SimFirmwareCallCount(0x45), 0u);
  // The call for a single datum refuses format 4 by itself, without the list check in front of it.
  EXPECT_FALSE(SMI_CheckConditionalData(1, 4, 1, reinterpret_cast<const BYTE*>("x"), &byResult));
}

}  // namespace
