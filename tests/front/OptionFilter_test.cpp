// The permission filter over its tables: how option words are named, which
// the bitmap permits, what it forces, the EC rule, and a secure image's own
// settings judged again after they are read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "front/ArgParse.h"
#include "base/ArgValue.h"
#include "front/FlashPhases.h"
#include "base/IniValue.h"
#include "base/Message.h"
#include "front/OptionFilter.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"
#include "front/iniproc/ProcessIni.h"
#include "front/kavrit.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "support/ConsoleScreen.h"

namespace {

// Sets bit 0 of byte 0 alone, the bit that permits the "all" word and its setting. Words and
// settings that belong to other bits count as not permitted.
const std::vector<BYTE> ONE_BYTE = {0x01};
const std::vector<BYTE> FULL_MAP(8, 0xFF);

// A slash becomes a dash, and everything after the first colon is dropped. Letter case is kept, so
// -ft: and -FT: stay two different names; the -edt family is the exception, where whatever stands
// between edt and the colon becomes ## and the name is in lower case.
TEST(OptionFilterNames, TokensAreNamedAsTheTableNamesThem) {
  const std::vector<std::pair<std::string, std::string>> asCases = {
      {"/ALL", "-ALL"},          {"-Rt:3,5", "-Rt:"},   {"-edt5s:logo.bin", "-edt##:"},
      {"-EDT4F:a:b", "-edt##:"}, {"-edtcdw:1", "-edt##:"}, {"-ft:1F", "-ft:"},
      {"-FT:2", "-FT:"},         {"-forceit", "-forceit"}, {"/e:x/y", "-e:"},
  };
  for (const auto& [sToken, sName] : asCases) EXPECT_EQ(NormaliseFilterToken(sToken), sName) << sToken;
}

// One word judged against one bitmap. The length of abyMap matters as much as its bits, because a
// bit past the end counts as clear.
struct ARGV_CASE {
  std::vector<BYTE> abyMap;
  std::string sToken;
  bool bPermitted;
};

TEST(OptionFilterWords, TheBitmapPermitsOnlyTheWordsItsBitsName) {
  // The last row has seven bytes with bit 0 of byte 6 set, just enough to reach the bit for -h.
  // With the full map -q is still refused, so no bit permits it.
  const std::vector<ARGV_CASE> asCases = {
      {ONE_BYTE, "-all", true},        {ONE_BYTE, "/ALL", true},       {ONE_BYTE, "-b", false},
      {ONE_BYTE, "-n", false},  // byte 7 lies past the bitmap
      {ONE_BYTE, "-q", false},         {ONE_BYTE, "-c", false},        {ONE_BYTE, "-rt:3", false},
      {ONE_BYTE, "-i:dir", false},     {ONE_BYTE, "-src", false},      {ONE_BYTE, "cus1", false},
      {ONE_BYTE, "-opw:***", false},   {FULL_MAP, "-n", true},         {FULL_MAP, "-ECBP", true},
      {FULL_MAP, "-edt4F:logo.bmp", true}, {FULL_MAP, "-esp", false},  // bit 8 of a byte is no bit
      {FULL_MAP, "-q", false},         {FULL_MAP, "-?", true},         {{0, 0, 0, 0, 0, 0, 0x01}, "-h", true},
  };
  for (const ARGV_CASE& s : asCases) {
    // A fresh string for each case, since a permitted word must leave it empty.
    std::string sRefused;
    EXPECT_EQ(ChkFilterTblArgv(s.abyMap.data(), static_cast<DWORD>(s.abyMap.size()), {s.sToken}, &sRefused),
              s.bPermitted)
        << s.sToken;
    EXPECT_EQ(sRefused, s.bPermitted ? "" : s.sToken);
  }
}

TEST(OptionFilterWords, TheOemWordsAlwaysPassAndAnEmptyBitmapPassesAll) {
  // A bitmap of one zero byte permits nothing by its bits, which is different from a bitmap of
  // length 0, where no filtering takes place.
  const BYTE byNone = 0;
  std::string sRefused;
  EXPECT_TRUE(ChkFilterTblArgv(&byNone, 1,
                               {"-forceit", "-ForceType", "-nopause", "-ret2dos", "-rebrand", "-wipeclean",
                                "-writehdrfile"},
                               &sRefused))
      << sRefused;
  EXPECT_TRUE(ChkFilterTblArgv(&byNone, 0, {"-all", "-c", "-q", "anything"}, &sRefused));
  // The first refused word ends the check, reported as given.
  EXPECT_FALSE(ChkFilterTblArgv(ONE_BYTE.data(), 1, {"-all", "/Q", "-b"}, &sRefused));
  // -b would be refused as well, but it comes later. The word is returned with its slash and
  // capital, not as the table names it.
  EXPECT_EQ(sRefused, "/Q");
}

// Works on its own settings and argument records, not on the globals, so a forced value cannot
// reach another test.
class OptionFilterSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The argument record comes first because InitDefaultSettings takes it as an input.
    InitArgRecord(nullptr, m_pArg.get());
    InitDefaultSettings(m_pArg.get(), m_pIni.get());
  }

  // Every setting the table names away from its forced value.
  void SetAllOff() {
    // Most of these settings are forced to 0 and therefore start at 1. Two go the other way: iFlag
    // of the adapter is forced to 1 and starts at 0, and cAction is forced to 2 and starts at 1. A
    // setting that already had its forced value would prove nothing.
    INI_VALUE& s = *m_pIni;
    s.sForceFlash.iAll = 1;
    for (int i : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0F, 0x10}) s.sForceFlash.aiType[i] = 1;
    s.sRegion.iBios = s.sRegion.iGbe = s.sRegion.iMe = s.sRegion.iDesc = 1;
    s.sAcAdapter.iFlag = 0;
    s.sFlashComplete.cAction = 1;
    s.sSecurityFlashFactoryUpdate.bUpdateNvStorage = 1;
    s.sSecurityFlashFactoryUpdate.bUpdateFactoryCopy = 1;
    s.sEngineeringErrorDisable.bSkipSecureBootProtectionCheck = 1;
    s.sBiosVersionFormat.bBiosVfEnable = 1;
    // Gives the bytes behind the one-byte bBiosVfEnable a known content, so that a write wider
    // than a byte would show.
    std::strcpy(s.sBiosVersionFormat.acVersionFormat, "XX.YY");
  }

  std::unique_ptr<INI_VALUE> m_pIni = std::make_unique<INI_VALUE>();
  std::unique_ptr<ARG_VALUE> m_pArg = std::make_unique<ARG_VALUE>();
};

TEST_F(OptionFilterSettings, ClearBitsForceTheirSettingsAndThreeAreAlwaysForced) {
  SetAllOff();
  ASSERT_TRUE(ChkFilterTblIni(ONE_BYTE.data(), 1, m_pIni.get(), m_pArg.get()));
  const INI_VALUE& s = *m_pIni;
  EXPECT_EQ(s.sForceFlash.iAll, 1) << "byte 0 bit 0 is set";
  for (int i : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0F, 0x10}) EXPECT_EQ(s.sForceFlash.aiType[i], 0) << i;
  EXPECT_EQ(s.sRegion.iBios + s.sRegion.iGbe + s.sRegion.iMe + s.sRegion.iDesc, 0);
  EXPECT_EQ(s.sAcAdapter.iFlag, 1);
  EXPECT_EQ(s.sFlashComplete.cAction, 2);
  EXPECT_EQ(s.sSecurityFlashFactoryUpdate.bUpdateNvStorage, 0);
  EXPECT_EQ(s.sSecurityFlashFactoryUpdate.bUpdateFactoryCopy, 0);
  EXPECT_EQ(s.sEngineeringErrorDisable.bSkipSecureBootProtectionCheck, 0);
  // The filter writes to the argument record too, which is why it takes both records.
  EXPECT_EQ(m_pArg->byReservedDefault3, 3);
  // A byte setting is stored as a byte: the text behind it stays whole.
  EXPECT_EQ(s.sBiosVersionFormat.bBiosVfEnable, 0);
  EXPECT_STREQ(s.sBiosVersionFormat.acVersionFormat, "XX.YY");
  // The adapter setting went from 0 to 1, and that is the change this function reports. Under the
  // full map in the next test it stays at 0 and the answer is false.
  EXPECT_TRUE(OptionFilterChangedPowerPolicy());
}

TEST_F(OptionFilterSettings, AFullMapForcesOnlyTheAlwaysForcedAndAnEmptyOneNothing) {
  SetAllOff();
  ChkFilterTblIni(FULL_MAP.data(), 8, m_pIni.get(), m_pArg.get());
  EXPECT_EQ(m_pIni->sForceFlash.aiType[0x10], 1);
  EXPECT_EQ(m_pIni->sFlashComplete.cAction, 1);
  // Set to 0 although the full map has every bit set: this setting is forced whatever the bitmap
  // says.
  EXPECT_EQ(m_pIni->sSecurityFlashFactoryUpdate.bUpdateNvStorage, 0);
  EXPECT_FALSE(OptionFilterChangedPowerPolicy());

  SetAllOff();
  // Comparing a copy of the whole record also catches a change to a setting that is not listed in
  // SetAllOff. The pointer still leads to the full map, so it is the length 0 that switches the
  // filter off.
  auto pBefore = std::make_unique<INI_VALUE>(*m_pIni);
  ChkFilterTblIni(FULL_MAP.data(), 0, m_pIni.get(), m_pArg.get());
  EXPECT_EQ(std::memcmp(pBefore.get(), m_pIni.get(), sizeof(INI_VALUE)), 0);
}

// bProgressBar and iEcOnly together choose one bit of byte 3, and iFlag survives only if that bit
// is set.
struct EC_CASE {
  BYTE bProgressBar;
  int iEcOnly;
  std::vector<BYTE> abyMap;
  int iFlagAfter;
};

TEST_F(OptionFilterSettings, AnEcUpdateStaysOnlyWhenItsKindIsPermitted) {
  // For EC only the bit is 0x02 without a progress bar and 0x04 with one; otherwise it is 0x08
  // without and 0x10 with. 0xFD is the reverse test, with every bit but 0x02 set. The last map
  // ends before byte 3, so its bit counts as clear.
  const std::vector<EC_CASE> asCases = {
      {0, 1, {0xFF, 0xFF, 0xFF, 0x02}, 1}, {0, 1, {0xFF, 0xFF, 0xFF, 0xFD}, 0},
      {1, 1, {0xFF, 0xFF, 0xFF, 0x04}, 1}, {1, 1, {0xFF, 0xFF, 0xFF, 0x02}, 0},
      {0, 0, {0xFF, 0xFF, 0xFF, 0x08}, 1}, {1, 0, {0xFF, 0xFF, 0xFF, 0x10}, 1},
      {1, 0, {0xFF, 0xFF, 0xFF, 0x08}, 0}, {0, 1, {0xFF, 0xFF, 0xFF}, 0},  // byte 3 past the bitmap
  };
  for (const EC_CASE& s : asCases) {
    // Set again for each case, because a refused one has cleared it.
    m_pIni->sUpdateEc.iFlag = 1;
    m_pIni->sUpdateEc.bProgressBar = s.bProgressBar;
    m_pIni->sUpdateEc.iEcOnly = s.iEcOnly;
    ChkFilterTblIni(s.abyMap.data(), static_cast<DWORD>(s.abyMap.size()), m_pIni.get(), m_pArg.get());
    EXPECT_EQ(m_pIni->sUpdateEc.iFlag, s.iFlagAfter)
        << "progress " << int{s.bProgressBar} << ", EC only " << s.iEcOnly << ", map bytes " << s.abyMap.size();
  }
}

// A secure image's settings come after the firmware phase: read again, they
// must not undo what the bitmap forced there.
class OptionFilterSecondPass : public ConsoleScreenTest {
 protected:
  void SetUp() override {
    ConsoleScreenTest::SetUp();
    ResetReturnCode();
    // The filter remembers the bitmap from CheckOptionFilter for the later pass, so a bitmap from
    // an earlier test has to be dropped first.
    ResetOptionFilter();
    InitArgRecord(nullptr, &g_sArgValue);
    InitDefaultSettings(&g_sArgValue, &g_sIniValue);
  }
  void TearDown() override {
    // The buffers belong to these globals. Each size is cleared with its pointer, so that no
    // length is left over for a buffer that is gone.
    FreeMemAndNull(&g_pcPlatformIniBuf);
    g_dwPlatformIniSize = 0;
    FreeMemAndNull(&g_pcMessageIniBuf);
    g_dwMessageIniSize = 0;
    ResetOptionFilter();
    ResetReturnCode();
    ConsoleScreenTest::TearDown();
  }

  // Puts a text where the settings pass looks for platform.ini. An earlier buffer is freed first,
  // and TearDown frees this one. It is exactly as long as the text, with no terminator, so readers
  // must go by g_dwPlatformIniSize.
  void SettingsText(const std::string& sIni) {
    FreeMemAndNull(&g_pcPlatformIniBuf);
    g_dwPlatformIniSize = static_cast<DWORD>(sIni.size());
    g_pcPlatformIniBuf = static_cast<char*>(ZYRMalloc(g_dwPlatformIniSize));
    ZYRCopyMem(g_pcPlatformIniBuf, sIni.data(), g_dwPlatformIniSize);
  }
};

TEST_F(OptionFilterSecondPass, TheForcedSettingsHoldAfterASecureImagesSettingsAreRead) {
  // The order matters: this call gives the filter its bitmap, and TakeSecureImageSettings, which
  // takes no bitmap, applies it again after reading the new text.
  ASSERT_TRUE(CheckOptionFilter(ONE_BYTE.data(), 1, "", &g_sIniValue, &g_sArgValue));
  SettingsText(
      "[SecurityFlashFactoryUpdate]\r\nUpdateNvStorage=1\r\nUpdateFactoryCopy=1\r\n"
      "[EngineeringErrorDisable]\r\nSkipSecureBootProtectionCheck=1\r\n"
      "[ForceFlash]\r\nALL=1\r\n[FlashComplete]\r\nAction=1\r\n");
  ASSERT_TRUE(TakeSecureImageSettings());
  EXPECT_EQ(g_sIniValue.sSecurityFlashFactoryUpdate.bUpdateNvStorage, 0);
  EXPECT_EQ(g_sIniValue.sSecurityFlashFactoryUpdate.bUpdateFactoryCopy, 0);
  EXPECT_EQ(g_sIniValue.sEngineeringErrorDisable.bSkipSecureBootProtectionCheck, 0);
  // The text asks for action 1, but the bit for this setting is clear in the one-byte map, so the
  // forced 2 replaces it.
  EXPECT_EQ(g_sIniValue.sFlashComplete.cAction, 2);
  EXPECT_EQ(g_sIniValue.sForceFlash.iAll, 1) << "what the bitmap permits comes from the new settings";
}

TEST_F(OptionFilterSecondPass, WithoutABitmapTheNewSettingsStandAsRead) {
  // A null bitmap of length 0 still passes the check and leaves nothing to apply later. Even
  // UpdateNvStorage, forced under any bitmap that is present, keeps the 1 from the text.
  ASSERT_TRUE(CheckOptionFilter(nullptr, 0, "", &g_sIniValue, &g_sArgValue));
  SettingsText("[SecurityFlashFactoryUpdate]\r\nUpdateNvStorage=1\r\n");
  ASSERT_TRUE(TakeSecureImageSettings());
  EXPECT_EQ(g_sIniValue.sSecurityFlashFactoryUpdate.bUpdateNvStorage, 1);
}

}  // namespace
