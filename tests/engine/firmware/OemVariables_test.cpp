// The variables of the update that are not commands, over the simulated
// firmware: the settings handed to the firmware, the OEM command bytes, the
// reseller names; and the table of known variables against Python's uuid.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/firmware/FirmwareVariables.h"
#include "engine/firmware/FwFuncFixture.h"
#include "engine/firmware/OemVariables.h"
#include "base/ArgValue.h"
#include "front/kavrit.h"
#include "support/TempDir.h"
#include "support/VariableStore.h"

namespace {

// The cases seed a variables.txt store, run one operation on the simulated machine, and parse the
// store again to see what was written. OpenWith prepares the machine and the store, and Store
// reads the result back. GUIDs are kept here as text and turned into firmware bytes by
// PythonGuidBytesLe, so the expected bytes do not come from the code under test. The settings case
// also goes through two globals, the buffer pointer and its size, which must be set before
// SetVar_FlashINISettings is called.
constexpr const char* FLASH_INFO_GUID = "382AF2BB-FFFF-ABCD-AAEE-CCE099338877";
constexpr const char* RESELLER_GUID = "D710A718-C02A-4658-A0CE-69820A7E8D24";

class OemVariablesTest : public FwFuncTest {
 protected:
  void SetUp() override {
    FwFuncTest::SetUp();
    // An empty answer means Python could not be run, and without it there is no independent
    // reference for the GUID bytes.
    if (PythonGuidBytesLe(FLASH_INFO_GUID).empty()) GTEST_SKIP() << "python3 is not available for the GUID reference";
    m_sSavedArgs = g_sArgValue;
  }
  void TearDown() override {
    // The pointer was set to a string local to the test, which is gone by now, so it must not
    // survive into the next case.
    g_pcPlatformIniBuf = nullptr;
    g_dwPlatformIniSize = 0;
    g_sArgValue = m_sSavedArgs;
    FwFuncTest::TearDown();
  }
  // The order matters: the old directory is removed, OpenFresh sets up a new machine, and only
  // then can the store be written into it. Reopen follows so that the machine runs on the seeded
  // store. A test may call this several times, and nothing carries over from the earlier store.
  void OpenWith(const std::string& sStore, const std::vector<std::string>& asSettings = {}) {
    SimResetMachine();
    std::filesystem::remove_all(m_sDir);
    OpenFresh(asSettings);
    WriteWholeFile(m_sDir + "/variables.txt", sStore);
    Reopen();
  }
  std::vector<STORED_VARIABLE> Store() const { return ParseStore(ReadWholeFile(m_sDir + "/variables.txt")); }

  ARG_VALUE m_sSavedArgs;
};

TEST_F(OemVariablesTest, TheKnownVariablesStandUnderTheirGuidsInFirmwareByteOrder) {
  const char* apcGuids[VARIABLE_TABLE_NAMED_ROWS] = {
      "E656EF12-1AE1-41B6-8402-839BA59C58E1", "E656EF12-1AE1-41B6-8402-839BA59C58E1",
      "E656EF12-1AE1-41B6-8402-839BA59C58E1", "E656EF12-1AE1-41B6-8402-839BA59C58E1",
      "E656EF12-1AE1-41B6-8402-839BA59C58E1", "2E419023-259B-4440-BC3D-BD9EA1E1BFDA",
      "2E419023-259B-4440-BC3D-BD9EA1E1BFDA", "2E419023-259B-4440-BC3D-BD9EA1E1BFDA",
      "A04A27F4-DF00-4D42-B552-39511302113D", "66AC5F98-1253-4464-A20D-552288DA02F5",
      "8BE4DF61-93CA-11D2-AA0D-00E098032B8C", "AF9FFD67-EC10-488A-9DFC-6CBF5EE22C2E",
      "E342CAA6-AFFA-4E5C-996A-28EC3BA5D75D", "E342CAA6-AFFA-4E5C-996A-28EC3BA5D75D",
      "382AF2BB-FFFF-ABCD-AAEE-CCE099338877", "382AF2BB-FFFF-ABCD-AAEE-CCE099338877",
      "8BE4DF61-93CA-11D2-AA0D-00E098032B8C", "D710A718-C02A-4658-A0CE-69820A7E8D24",
  };
  for (int i = 0; i < VARIABLE_TABLE_NAMED_ROWS; i++) {
    SCOPED_TRACE(g_sVariableTable[i].pcName);
    // The GUID is compared as it lies in memory. Its first three fields are little-endian, so
    // E656EF12 must appear as 12 EF 56 E6, while the last eight bytes keep their written order.
    const std::string sBytes(reinterpret_cast<const char*>(&g_sVariableTable[i].sGuid), sizeof(GUID));
    EXPECT_EQ(HexOf(sBytes), PythonGuidBytesLe(apcGuids[i]));
  }
  // The row right after the named ones is a placeholder, so a named row added or removed without
  // changing the constant shows up here.
  EXPECT_STREQ(g_sVariableTable[VARIABLE_TABLE_NAMED_ROWS].pcName, "XXX");
  EXPECT_EQ(g_sVariableTable[VARIABLE_TABLE_NAMED_ROWS].dwMaxSize, 0xFFu);
}

struct SETTINGS_CASE {
  const char* pcName;
  std::string sIni;
  std::string sExpected;  // empty: no variable afterwards
};

// Comment lines go first, then the sections only this program reads (named in
// any case); what is left reaches the firmware without a terminator, under the
// attributes the variable already had.
TEST_F(OemVariablesTest, TheSettingsVariableCarriesOnlyTheFirmwaresSections) {
  // In the first case the comment goes, then [Version] and [others] with their lines, and D=4
  // keeps its missing line end. In the second the commented header is already gone when sections
  // are looked for, so Y=2 stays under [Keep]. In the fourth the excluded section is 11 bytes and
  // the kept one is longer, so moving it down overlaps its own source.
  const std::vector<SETTINGS_CASE> asCases = {
      {"kept and excluded sections, a last line without a line end",
       "[Version]\nA=1\n[Custom]\nB=2\n;note\n[others]\nC=3\n[Tail]\nD=4", "[Custom]\nB=2\n[Tail]\nD=4"},
      {"a commented header excludes nothing", "[Keep]\n;[Version]\nY=2\n", "[Keep]\nY=2\n"},
      {"text before the first section", "X=0\n[Custom]\nZ=1\n", "X=0\n[Custom]\nZ=1\n"},
      {"a long section moved over a short excluded one", "[Others]\nA\n[Keep]\nBBBBBBBBBBBBBBBBBBBB\n",
       "[Keep]\nBBBBBBBBBBBBBBBBBBBB\n"},
      {"only excluded sections", "[Version]\nA=1\n[PasswordCheck]\nB=2\n", ""},
  };
  for (bool bExisting : {true, false}) {
    for (const SETTINGS_CASE& sCase : asCases) {
      SCOPED_TRACE(std::string(sCase.pcName) + (bExisting ? ", variable there" : ", no variable"));
      // The existing variable gets attributes 3, which differ from the 7 given to a new one, so
      // the check below can tell keeping from creating.
      OpenWith(bExisting ? StoreLine(PythonGuidBytesLe(FLASH_INFO_GUID), "FlashINISettings", 3, "old") : "");
      // Each round hands over its own copy through a writable pointer, so an edit in place cannot
      // reach the next round.
      std::string sIni = sCase.sIni;
      g_pcPlatformIniBuf = sIni.data();
      g_dwPlatformIniSize = static_cast<DWORD>(sIni.size());
      // The result is 1 even when nothing is left to write.
      EXPECT_EQ(SetVar_FlashINISettings(), 1);
      const std::vector<STORED_VARIABLE> asStore = Store();
      const STORED_VARIABLE* pStored = FindStored(asStore, "FlashINISettings");
      if (sCase.sExpected.empty()) {
        // With nothing left, a variable that was there before is removed too, not left with its
        // old text.
        EXPECT_EQ(pStored, nullptr);
        continue;
      }
      ASSERT_NE(pStored, nullptr);
      EXPECT_EQ(pStored->sGuidHex, PythonGuidBytesLe(FLASH_INFO_GUID));
      // The comparison includes the length, so a terminator stored with the text would fail it.
      EXPECT_EQ(pStored->sData, sCase.sExpected);
      EXPECT_EQ(pStored->dwAttributes, bExisting ? 3u : 7u);
    }
  }
}

TEST_F(OemVariablesTest, TheOemCommandBytesAreWrittenInTheirOrder) {
  OpenWith("");
  g_sArgValue.bForceIt = 1;
  g_sArgValue.bRebrand = 1;
  g_sArgValue.bWipeClean = 1;
  g_sArgValue.bNoRebootOem = 1;
  WriteKelmCommandToVariable();
  const std::vector<STORED_VARIABLE> asStore = Store();
  const STORED_VARIABLE* pStored = FindStored(asStore, "KelmCommandData");
  ASSERT_NE(pStored, nullptr);
  EXPECT_EQ(pStored->sGuidHex, PythonGuidBytesLe(FLASH_INFO_GUID));
  // Nine bytes are expected: the four options set above give 01 at offsets 0, 3, 6 and 8, and the
  // other five stay 00.
  EXPECT_EQ(HexOf(pStored->sData), "010000010000010001");
}

TEST_F(OemVariablesTest, ResellerNamesAreNarrowedAndAlwaysEnded) {
  const std::string sGuid = PythonGuidBytesLe(RESELLER_GUID);
  // The lengths are given explicitly because a string built from the literal alone would stop at
  // its first zero byte. The first name is stored two bytes to a character and must come out as
  // AB. The second is 1024 letters with no terminator, so it must be cut to leave room for one.
  OpenWith(StoreLine(sGuid, "R62ResellerName", 7, std::string("A\0B\0\0\0", 6)) +
           StoreLine(sGuid, "EfiR62ResellerSysName", 7, std::string(1024, 'R')));
  // The buffers are filled with '#', so a terminator found later was written by the function.
  std::vector<char> acName(OEM_RESELLER_TEXT_SIZE, '#'), acSysName(OEM_RESELLER_TEXT_SIZE, '#');
  ASSERT_EQ(GetR62ResellerNames(acName.data(), acSysName.data()), 1);
  EXPECT_STREQ(acName.data(), "AB");
  EXPECT_EQ(std::strlen(acSysName.data()), OEM_RESELLER_TEXT_SIZE - 1);
  EXPECT_EQ(acSysName.back(), '\0');

  // One of the two variables is enough for a result of 1; with neither, the result is 0.
  OpenWith(StoreLine(sGuid, "EfiR62ResellerSysName", 7, std::string("Plain\0", 6)));
  ASSERT_EQ(GetR62ResellerNames(acName.data(), acSysName.data()), 1);
  EXPECT_STREQ(acSysName.data(), "Plain");

  OpenWith("");
  EXPECT_EQ(GetR62ResellerNames(acName.data(), acSysName.data()), 0);
}

struct OEM_INFO_CASE {
  std::vector<std::string> asSettings;
  bool bAnswered;
  std::string sVersion;
};

TEST_F(OemVariablesTest, TheOptionalVersionIsTakenFromTheOemInformationAndAlwaysEnded) {
  // The second text has seventeen letters, A to Q, and must come back as sixteen, A to P. The last
  // two cases go unanswered, one because the machine has no OEM information and one because
  // function 46h fails although the version is set.
  const std::vector<OEM_INFO_CASE> asCases = {
      {{"board.OptionalVersion=V1.2"}, true, "V1.2"},
      {{"board.OptionalVersion=ABCDEFGHIJKLMNOPQ"}, true, "ABCDEFGHIJKLMNOP"},
      {{}, false, ""},
      {{"board.OptionalVersion=V1.2", "faults.Smi46h=0x24"}, false, ""},
  };
  for (const OEM_INFO_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.asSettings.empty() ? "no OEM information" : sCase.asSettings.back());
    OpenWith("", sCase.asSettings);
    // One element more than the version may use is allocated and set to 0xFFFF as a guard. The
    // first element is zeroed so that a call that writes nothing reads back as an empty version.
    std::vector<WORD> awVersion(ONBOARD_OPTIONAL_VERSION_CHARS + 1, 0xFFFF);
    awVersion[0] = 0;
    EXPECT_EQ(SMI_GetOem1InformationExtending(awVersion.data()), sCase.bAnswered);
    std::string sVersion;
    for (size_t i = 0; i < ONBOARD_OPTIONAL_VERSION_CHARS && awVersion[i] != 0; i++) {
      sVersion += static_cast<char>(awVersion[i]);
    }
    EXPECT_EQ(sVersion, sCase.sVersion);
    EXPECT_EQ(awVersion[ONBOARD_OPTIONAL_VERSION_CHARS], 0xFFFF) << "written past the version";
    if (sCase.bAnswered) {
      // The last element being zero shows that the array was ended inside its own size, even for
      // the text that was cut.
      EXPECT_EQ(awVersion[ONBOARD_OPTIONAL_VERSION_CHARS - 1], 0);
    }
  }
}

}  // namespace
