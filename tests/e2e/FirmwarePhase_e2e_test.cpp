// The real program through its firmware phase on a simulated machine: what a
// user sees of the power policy, the banner, vendor.opt and -SC.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// The banner marks how far a run came: it is missing when the firmware phase stops the run and
// present when the run goes on to the image check.
constexpr const char* BANNER_TEXT = "Quill Module Tender";
constexpr const char* AC_BOX_TEXT = "An External power adapter must be connected.";
// A run that goes on past the firmware phase is stopped by the image check:
// these runs name no image (class 3, file not found).
constexpr int GONE_ON_WITHOUT_IMAGE = 3;

struct RUN {
  PROGRAM_RESULT sResult;
  std::string sLog;
};

// Each run takes its machine, its settings and its log from one scratch directory. A test first
// creates the machine and writes platform.ini, then calls Run. Tests that loop over cases call
// NewWork before that, so that no file of one case is read by the next.
class FirmwarePhaseEndToEnd : public ::testing::Test {
 protected:
  // ASSERT_EQ leaves the function by a plain return, so a helper that uses it has to return void.
  void MakeMachine(const std::vector<std::string>& asSettings) {
    std::vector<std::string> asArgs = {"create", m_pWork->File("machine")};
    asArgs.insert(asArgs.end(), asSettings.begin(), asSettings.end());
    PROGRAM_RESULT sCreate = RunProgram(KAVRIT_MACHINE_TOOL, asArgs);
    ASSERT_EQ(sCreate.iExitStatus, 0) << sCreate.sStderr;
  }

  // The log is switched on in every run because the tests read it. The extra text comes after the
  // keys of [Log_file], so it must open its own section before its first key.
  void WritePlatformIni(const std::string& sExtra) {
    WriteWholeFile(m_pWork->File("platform.ini"), "[Log_file]\nFlag=1\n" + sExtra);
  }

  RUN Run(const std::vector<std::string>& asArgs) {
    RUN sRun;
    // The program finds the simulated machine through the environment variable. The last argument
    // makes the scratch directory the current one, which is where the program finds platform.ini
    // and vendor.opt and leaves its log and MODEL.txt.
    sRun.sResult = RunProgram(KAVRIT_EXE, asArgs, {{"KAVRIT_MACHINE", m_pWork->File("machine")}}, m_pWork->Path());
    sRun.sLog = ReadWholeFile(m_pWork->File("BrenoxFlash.Log"));
    return sRun;
  }

  // One scratch directory (the current directory of the run) per case.
  void NewWork() { m_pWork = std::make_unique<TempDir>(); }

  // Held by pointer so that NewWork can replace it in the middle of a test. It starts out filled,
  // so a test with a single case needs no NewWork.
  std::unique_ptr<TempDir> m_pWork = std::make_unique<TempDir>();
};

struct POWER_CASE {
  const char* pcName;
  std::vector<std::string> asMachine;
  std::string sAcAdapter;  // the [AC_Adapter] section
  std::vector<std::string> asArgs;
  // A power refusal has its own status: 66 for missing AC, 8 for a missing battery and 9 for one
  // that is too low. A run that passes still ends with 3, as no image is named.
  int iExitStatus;
  const char* pcShown;  // null: the run goes on to the banner
};

TEST_F(FirmwarePhaseEndToEnd, PowerPolicyRefusesOrLetsTheRunGoOn) {
  // Vendor 0101h gets its checks even with an empty section, and only -forceit switches them off;
  // for other vendors Flag governs the AC check and BatteryCheck the battery check. The bound
  // itself is enough: a life of 19 under a bound of 20 is refused, while 30 under a bound of 30
  // passes. Lives of 101 and 200 count as no battery, not as a well charged one.
  const std::vector<POWER_CASE> asCases = {
      {"KELM without AC: the AC box", {"identity.VendorId=0x0101", "identity.AcPresent=0"}, "", {}, 66, AC_BOX_TEXT},
      {"KELM battery missing",
       {"identity.VendorId=0x0101", "identity.BatteryLife=101"},
       "",
       {},
       8,
       "Battery must be installed."},
      {"KELM battery low",
       {"identity.VendorId=0x0101", "identity.BatteryLife=19", "identity.BatteryBound=20"},
       "BatteryBound=20\n",
       {},
       9,
       "Battery capacity too low."},
      {"KELM -forceit switches both checks off",
       {"identity.VendorId=0x0101", "identity.AcPresent=0"},
       "",
       {"-forceit"},
       GONE_ON_WITHOUT_IMAGE,
       nullptr},
      {"other vendor without AC",
       {"identity.AcPresent=0"},
       "Flag=1\nBatteryCheck=0\n",
       {},
       66,
       "requires AC power to avoid"},
      {"other vendor battery missing",
       {"identity.BatteryLife=200"},
       "Flag=0\nBatteryCheck=1\n",
       {},
       8,
       "requires a charged battery"},
      {"other vendor life equal to the bound passes",
       {"identity.BatteryLife=30"},
       "Flag=1\nBatteryCheck=1\nBatteryBound=30\n",
       {},
       GONE_ON_WITHOUT_IMAGE,
       nullptr},
      {"both checks off, no AC and no battery",
       {"identity.AcPresent=0", "identity.BatteryLife=255"},
       "Flag=0\nBatteryCheck=0\n",
       {},
       GONE_ON_WITHOUT_IMAGE,
       nullptr},
  };
  for (const POWER_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    NewWork();
    MakeMachine(sCase.asMachine);
    WritePlatformIni("[AC_Adapter]\n" + sCase.sAcAdapter);
    RUN sRun = Run(sCase.asArgs);
    EXPECT_EQ(sRun.sResult.iExitStatus, sCase.iExitStatus) << sRun.sResult.sStdout << sRun.sLog;
    if (sCase.pcShown != nullptr) {
      EXPECT_NE(sRun.sResult.sStdout.find(sCase.pcShown), std::string::npos) << sRun.sResult.sStdout;
      EXPECT_EQ(sRun.sResult.sStdout.find(BANNER_TEXT), std::string::npos) << sRun.sResult.sStdout;
      // The 10h call did answer here; the policy is judged as part of the same step, so its
      // refusal is logged as a failure of 10h.
      EXPECT_NE(sRun.sLog.find("call 10h fail."), std::string::npos);
    } else {
      EXPECT_NE(sRun.sResult.sStdout.find(BANNER_TEXT), std::string::npos) << sRun.sResult.sStdout;
    }
  }
}

// Status 16 and not 3 shows that the run ended at the failed call and never came to the image
// check.
TEST_F(FirmwarePhaseEndToEnd, BannerOnlyOnceTheFirmwareAnswered) {
  MakeMachine({"faults.Smi10h=0x24"});
  WritePlatformIni("");
  RUN sFailed = Run({});
  EXPECT_EQ(sFailed.sResult.iExitStatus, 16) << sFailed.sResult.sStdout;
  EXPECT_NE(sFailed.sResult.sStdout.find("(10h)"), std::string::npos) << sFailed.sResult.sStdout;
  EXPECT_EQ(sFailed.sResult.sStdout.find(BANNER_TEXT), std::string::npos) << sFailed.sResult.sStdout;
}

// 1503h is the limit itself, so the comparison must refuse an equal version too. The call succeeds
// and only its content is refused, hence status 4 and not the 16 of a failed call.
TEST_F(FirmwarePhaseEndToEnd, InterfaceVersionAtOrBelowTheOldestIsRefused) {
  MakeMachine({"identity.InterfaceVersion=0x1503"});
  WritePlatformIni("");
  RUN sRun = Run({});
  EXPECT_EQ(sRun.sResult.iExitStatus, 4) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_NE(sRun.sLog.find("call 10h fail."), std::string::npos);
}

// The same three texts are given to two machines that differ only in the width of their
// characters. The screens must match to the last character, while the files keep the raw bytes and
// so must differ.
TEST_F(FirmwarePhaseEndToEnd, ShowCurrentBiosSameLinesForUtf16And8BitFirmware) {
  std::string asRecords[2];
  std::string asScreens[2];
  const char* apcWidth[2] = {"platform.TextWidth=8", "platform.TextWidth=16"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(apcWidth[i]);
    NewWork();
    MakeMachine({apcWidth[i], "platform.ModelName=KV-Model 9", "platform.Version=V2.10.07", "platform.Build=B0412"});
    WritePlatformIni("");
    RUN sRun = Run({"-sc"});
    EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
    asScreens[i] = sRun.sResult.sStdout;
    asRecords[i] = ReadWholeFile(m_pWork->File("MODEL.txt"));
    // The record has the same length for both widths, so the size cannot tell a reader which of
    // the two it holds.
    EXPECT_EQ(asRecords[i].size(), 320u);
    const std::string sIndent(24, ' ');
    EXPECT_NE(asScreens[i].find(sIndent + "Current BIOS Model Name : KV-Model 9\n"), std::string::npos) << asScreens[i];
    EXPECT_NE(asScreens[i].find(sIndent + "Current BIOS Version    : V2.10.07\n"), std::string::npos);
    EXPECT_NE(asScreens[i].find(sIndent + "Current BIOS Build      : B0412\n"), std::string::npos);
    // -SC ends the run before the banner and the image checks.
    EXPECT_EQ(asScreens[i].find(BANNER_TEXT), std::string::npos);
  }
  EXPECT_EQ(asScreens[0], asScreens[1]);
  // The record is written as the firmware answered it.
  EXPECT_EQ(asRecords[0].substr(0, 10), std::string("KV-Model 9"));
  // The length is given because the literal contains zero bytes; without it the string would end
  // after the K.
  EXPECT_EQ(asRecords[1].substr(0, 6), std::string("K\0V\0-\0", 6));
  // At two bytes a character the version starts at byte 64, after 32 characters for the model
  // name. The literal is split because \0 followed directly by 2 would be read as one octal
  // escape, \02.
  EXPECT_EQ(asRecords[1].substr(64, 4), std::string("V\0"
                                                    "2\0",
                                                    4));
}

// No build is set on this machine. The search leaves out the colon and the value, so a line with
// an empty build would be caught as well.
TEST_F(FirmwarePhaseEndToEnd, ShowCurrentBiosWithoutBuildLeavesTheBuildLineOut) {
  MakeMachine({"platform.ModelName=KV-Model 9"});
  WritePlatformIni("");
  RUN sRun = Run({"-sc"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_NE(sRun.sResult.sStdout.find("Current BIOS Model Name : KV-Model 9"), std::string::npos);
  EXPECT_EQ(sRun.sResult.sStdout.find("Current BIOS Build"), std::string::npos);
}

TEST_F(FirmwarePhaseEndToEnd, VendorOptAddsOptionsOnlyWhenAllowed) {
  struct VENDOR_CASE {
    const char* pcName;
    std::vector<std::string> asMachine;
    std::vector<std::string> asArgs;
    bool bApplied;
  };
  // One option on the command line is enough to set the whole file aside, even if it is not the
  // one that matters: -nopause stands in both places, yet the -sc of the file is ignored too.
  // 40000000h is bit 30 alone.
  const std::vector<VENDOR_CASE> asCases = {
      {"no option on the command line: applied", {}, {}, true},
      {"an option on the command line: ignored", {}, {"-nopause"}, false},
      {"flags bit 30: ignored", {"identity.Flags=0x40000000"}, {}, false},
  };
  for (const VENDOR_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    NewWork();
    MakeMachine(sCase.asMachine);
    WritePlatformIni("");
    WriteWholeFile(m_pWork->File("vendor.opt"), "-nopause -sc");
    RUN sRun = Run(sCase.asArgs);
    // -sc ends the run with success; without it the run goes on to the image check.
    EXPECT_EQ(sRun.sResult.iExitStatus, sCase.bApplied ? 0 : GONE_ON_WITHOUT_IMAGE)
        << sRun.sResult.sStdout << sRun.sLog;
    // The screen is checked beside the status, so that a success for some other reason does not
    // pass for an applied -sc.
    bool bShown = sRun.sResult.sStdout.find("Current BIOS Model Name") != std::string::npos;
    EXPECT_EQ(bShown, sCase.bApplied) << sRun.sResult.sStdout;
  }
}

// An unknown word ends the run and is not skipped. A run that ignored it would also end with a
// status other than 0, for want of an image, so it is the log line that proves the refusal.
TEST_F(FirmwarePhaseEndToEnd, VendorOptWordTheParserRefusesStopsTheRun) {
  MakeMachine({});
  WritePlatformIni("");
  WriteWholeFile(m_pWork->File("vendor.opt"), "-nosuchoption");
  RUN sRun = Run({});
  EXPECT_NE(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_NE(sRun.sLog.find("vendor.opt option refused"), std::string::npos) << sRun.sLog;
  EXPECT_EQ(sRun.sResult.sStdout.find("Current BIOS"), std::string::npos);
}

// No fault is set for the call here; it is the filter block in its answer that is refused. The
// user sees the same as for a failing 10h, status 16 and (10h), and only the log names the block.
TEST_F(FirmwarePhaseEndToEnd, MalformedFilterBlockFailsTheIdentityStep) {
  MakeMachine({"identity.CmdFilter=FF", "identity.CmdFilterLength=4"});
  WritePlatformIni("");
  RUN sRun = Run({});
  EXPECT_EQ(sRun.sResult.iExitStatus, 16) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_NE(sRun.sResult.sStdout.find("(10h)"), std::string::npos);
  EXPECT_NE(sRun.sLog.find("malformed $CMDFILT block"), std::string::npos);
}

}  // namespace
