// The firmware's permission bitmap as a user meets it: a forbidden option ends
// the run before anything is written, a password never shows in the refusal,
// vendor.opt words are judged like typed ones, and forced settings reach the
// firmware.
#include "e2e/FirmwareSayFixture.h"

namespace {

constexpr int EXIT_REFUSED_OPTION = 20;
constexpr const char* REFUSAL = "Not supported argument on current platform.  ";

using OptionFilterEndToEnd = FirmwareSayEndToEnd;

TEST_F(OptionFilterEndToEnd, AForbiddenOptionIsRefusedAsTypedBeforeAnyWrite) {
  // Byte 0 without bit 0: -all is not permitted; everything else of byte 0 is.
  MakeMachine({"identity.CmdFilter=FE"});
  RUN sRun = Run({"new.bin", "-ALL"});
  EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_REFUSED_OPTION) << sRun.sResult.sStdout;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, std::string(REFUSAL) + "(-ALL)")) << sRun.sResult.sStdout;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, "Quill Module Tender")) << "the banner comes before the refusal";
  EXPECT_TRUE(Has(sRun.sLog, "pcToken - -ALL, pcTokenBuf - -ALL")) << sRun.sLog;
  EXPECT_TRUE(Flash() == m_sOld);
  EXPECT_TRUE(Calls(0x1F).empty() || Calls(0x1F).back() != "0") << "no completion hook after a refusal";
}

TEST_F(OptionFilterEndToEnd, AnEmptyBitmapOrNoBlockPermitsEverything) {
  for (const char* pcFilter : {"identity.CmdFilter=empty", "identity.CmdFilter="}) {
    SCOPED_TRACE(pcFilter);
    MakeMachine({pcFilter});
    // -Q is in no row of the table: any non-empty bitmap would refuse it.
    RUN sRun = Run({"new.bin", "-ALL", "-Q"});
    EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
    EXPECT_FALSE(Has(sRun.sResult.sStdout, REFUSAL));
    EXPECT_TRUE(Flash() == m_sNew);
  }
}

TEST_F(OptionFilterEndToEnd, APasswordValueNeverShowsInTheRefusalTheScreenOrTheLog) {
  const std::string sSecret = "Zq7SecretWord";
  // The masked form keeps the introducer and names the word in lower case.
  const std::vector<std::pair<std::string, std::string>> asCases = {
      {"-opw:", "-opw:***"}, {"-PWD:", "-pwd:***"}, {"/pass:", "/pass:***"}};
  for (const auto& [sOption, sMasked] : asCases) {
    SCOPED_TRACE(sOption);
    MakeMachine({"identity.CmdFilter=01"});
    RUN sRun = Run({"new.bin", "-all", sOption + sSecret});
    EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_REFUSED_OPTION) << sRun.sResult.sStdout;
    EXPECT_TRUE(Has(sRun.sResult.sStdout, std::string(REFUSAL) + "(" + sMasked + ")")) << sRun.sResult.sStdout;
    EXPECT_FALSE(Has(sRun.All(), sSecret)) << sRun.All();
    EXPECT_FALSE(Has(ReadWholeFile(m_sWork.File("error.out")), sSecret));
    EXPECT_TRUE(Flash() == m_sOld);
  }
}

TEST_F(OptionFilterEndToEnd, VendorOptWordsAreJudgedLikeTypedOnes) {
  const std::string sSecret = "Vx9Hidden";
  struct VENDOR_CASE {
    std::string sFilter, sWords, sShown;
  };
  const std::vector<VENDOR_CASE> asCases = {
      {"FE", "-ALL", "(-ALL)"},
      {"01", "-all -pwd:" + sSecret, "(-pwd:***)"},
  };
  for (const auto& [sFilter, sWords, sShown] : asCases) {
    SCOPED_TRACE(sWords);
    MakeMachine({"identity.CmdFilter=" + sFilter});
    WriteWholeFile(m_sWork.File("vendor.opt"), sWords);
    RUN sRun = Run({"new.bin"});
    EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_REFUSED_OPTION) << sRun.sResult.sStdout;
    EXPECT_TRUE(Has(sRun.sResult.sStdout, sShown)) << sRun.sResult.sStdout;
    EXPECT_FALSE(Has(sRun.All(), sSecret));
    EXPECT_TRUE(Flash() == m_sOld);
  }
}

TEST_F(OptionFilterEndToEnd, ForcedSettingsReachTheFirmware) {
  // Byte 7 lies past a one-byte bitmap: [FlashComplete] Action is forced to 2
  // (reboot) whatever platform.ini says.
  MakeMachine({"identity.CmdFilter=01"});
  Settings("[FlashComplete]\nAction=1\n");
  RUN sRun = Run({"new.bin", "-all"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_TRUE(Flash() == m_sNew);
  EXPECT_TRUE(Has(ReadWholeFile(Machine() + "/firmware.state"), "CompleteAction=2\n"));
}

TEST_F(OptionFilterEndToEnd, AnAcCheckTheFirmwareForcesIsMadeOnTheSameAnswer) {
  // platform.ini switches the AC check off; the bitmap does not permit that,
  // so the run without AC power is refused as if the check had been on.
  MakeMachine({"identity.CmdFilter=01", "identity.AcPresent=0"});
  Settings("[AC_Adapter]\nFlag=0\nBatteryCheck=0\n");
  RUN sRun = Run({"new.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 66) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, "requires AC power")) << sRun.sResult.sStdout;
  EXPECT_TRUE(Flash() == m_sOld);
}

}  // namespace
