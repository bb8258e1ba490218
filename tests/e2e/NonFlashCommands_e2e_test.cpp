// Commands that only read or show, and the refusals that settings or the
// platform ask for, run as a user runs them: the real program on a machine
// made by the machine tool, a valid newer image named on the command line.
// None of them may touch the flash; what the user is told and the exit status
// say what happened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/E2eRun.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// "SetupMode" of the global variable GUID: its presence marks a secure-boot platform.
constexpr const char* SETUP_MODE_VARIABLE =
    "61dfe48bca93d211aa0d00e098032b8c 530065007400750070004d006f0064006500 00000007 00\n";
constexpr uint32_t NV_STORAGE_OFFSET = 0x20000;

using e2e::RUN;

class NonFlashCommandsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    Build("old.bin", {"--kind", "bvdt", "--size", "4M", "--pattern", "random:1", "--product", "KAVRIT-SIM", "--version",
                      "1.00.00", "--ovrix", "6:0xFFC20000:0x2000:1"});
    Build("new.bin", {"--kind", "bvdt", "--size", "4M", "--pattern", "random:2", "--product", "KAVRIT-SIM", "--version",
                      "1.00.01", "--ovrix", "6:0xFFC20000:0x2000:1"});
    m_sOld = ReadWholeFile(m_sWork.File("old.bin"));
    m_sNew = ReadWholeFile(m_sWork.File("new.bin"));
    ASSERT_EQ(m_sOld.size(), 0x400000u);
    Settings("");
  }

  void Build(const std::string& sName, std::vector<std::string> asArgs) {
    asArgs.insert(asArgs.begin(), m_sWork.File(sName));
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  void Settings(const std::string& sExtra) {
    WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n" + sExtra);
  }

  // A fresh machine holding the old image.
  void MakeMachine(std::vector<std::string> asKeys = {}) {
    ++m_iMachine;
    asKeys.insert(asKeys.begin(), {"create", Machine()});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    WriteWholeFile(Machine() + "/flash.bin", m_sOld);
  }

  RUN Run(const std::vector<std::string>& asArgs) { return e2e::RunOnMachine(m_sWork, Machine(), asArgs); }

  std::string Flash() const { return ReadWholeFile(Machine() + "/flash.bin"); }
  std::string Machine() const { return m_sWork.File("machine" + std::to_string(m_iMachine)); }

  TempDir m_sWork;
  std::string m_sOld, m_sNew;
  int m_iMachine = 0;
};

struct COMMAND_CASE {
  const char* pcOption;
  int iExit;
  const char* pcShown;  // a line the user must see
};

TEST_F(NonFlashCommandsEndToEnd, EveryReadOnlyOptionLeavesTheFlashAsItWas) {
  const std::vector<COMMAND_CASE> asCases = {
      {"-G", 0, "Save ROM file new.bin Complete!"},
      {"-O", 0, "Save ROM file new.bin Complete!"},
      {"-CR", 0, "Read CMOS data success"},
      {"-CW", 0, "Write CMOS data success"},
      {"-RV", 16, "Error: VATS: Variable not found."},
      {"-PQ", 0, "ROM MAP Protection"},
      {"-PR", 0, "Current region MAP"},
      {"-RMP", 0, "Whole Rom Map"},
      {"-RH", 0, "Save HDCP key success!"},
      {"-IV", 0, "BIOS OVRIX version: 1.8.5"},
      {"-PI", 0, " 06   FFC20000   00002000     01"},
      {"-SC", 0, "Current BIOS Version    : 1.00.00"},
      {"-SB", 0, "New BIOS Version    : 1.00.01"},
      {"-CSGET", 0, "iNumOfROMs = 1, iCurrROM = 0"},
      {"-C", 0, "Clear CMOS done."},
  };
  for (const COMMAND_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcOption);
    MakeMachine();
    // The commands that save write to the file named: each case starts from the image.
    WriteWholeFile(m_sWork.File("new.bin"), m_sNew);
    RUN sRun = Run({"new.bin", sCase.pcOption});
    const std::string& sScreen = sRun.sResult.sStdout;
    EXPECT_EQ(sRun.sResult.iExitStatus, sCase.iExit) << sScreen;
    EXPECT_NE(sScreen.find(sCase.pcShown), std::string::npos) << sScreen;
    EXPECT_EQ(sRun.sLog.find("OVRIX 15h"), std::string::npos) << sRun.sLog;
    EXPECT_TRUE(Flash() == m_sOld) << "the flash was written";
  }
}

TEST_F(NonFlashCommandsEndToEnd, TheProtectMapDumpShowsBothImagesAreas) {
  MakeMachine();
  RUN sRun = Run({"new.bin", "-PI"});
  const std::string& sScreen = sRun.sResult.sStdout;
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sScreen;
  const size_t nNew = sScreen.find("New BIOS Protect area:");
  const size_t nCurrent = sScreen.find("Current BIOS Protect area:");
  ASSERT_NE(nNew, std::string::npos) << sScreen;
  ASSERT_NE(nCurrent, std::string::npos) << sScreen;
  EXPECT_LT(nNew, nCurrent);
}

struct SETTING_CASE {
  const char* pcName;
  std::vector<std::string> asMachine;
  const char* pcSettings;
  const char* pcShown;
};

// Settings and platform states that ask for what cannot be done, or that the
// platform forbids: refused before any write, with the reason on screen.
TEST_F(NonFlashCommandsEndToEnd, RefusalsAskedBySettingsOrThePlatformWriteNothing) {
  const std::vector<SETTING_CASE> asCases = {
      {"a certificate database that cannot be read", {}, "[Others]\nUpdateVariableDB=1\n",
       "Update Variable \"db\" failed."},
      {"an enrolled platform in stolen mode", {"board.AntiTheft=0x81"}, "", "The system is in stolen mode."},
      {"an enrolled platform under protection", {"board.AntiTheft=0x83"}, "", "Anti-Theft Technology"},
  };
  for (const SETTING_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    MakeMachine(sCase.asMachine);
    Settings(sCase.pcSettings);
    RUN sRun = Run({"new.bin"});
    EXPECT_NE(sRun.sResult.iExitStatus, 0);
    EXPECT_NE(sRun.sResult.sStdout.find(sCase.pcShown), std::string::npos) << sRun.sResult.sStdout;
    EXPECT_EQ(sRun.sLog.find("OVRIX 15h"), std::string::npos) << sRun.sLog;
    EXPECT_TRUE(Flash() == m_sOld) << "the flash was written";
  }
}

TEST_F(NonFlashCommandsEndToEnd, TheInputLockHookLetsTheUpdateRun) {
  MakeMachine();
  Settings("[UI]\nDisableMouseAndKeyboardInput=1\n");
  RUN sRun = Run({"new.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_NE(sRun.sLog.find("Disable mouse & keyboard\n"), std::string::npos);
  EXPECT_TRUE(Flash() == m_sNew);
}

// The authenticated variables live in the NV storage the whole ROM map names;
// on a secure-boot platform an update must leave them as they are.
TEST_F(NonFlashCommandsEndToEnd, ASecureBootPlatformKeepsItsNvStorage) {
  const std::string sNvOld = m_sOld.substr(NV_STORAGE_OFFSET, 0x2000);
  for (bool bSecureBoot : {true, false}) {
    SCOPED_TRACE(bSecureBoot ? "secure boot" : "no secure boot");
    MakeMachine({"rommap.WholeMap=6:0xFFC20000:0x2000"});
    if (bSecureBoot) WriteWholeFile(Machine() + "/variables.txt", SETUP_MODE_VARIABLE);
    RUN sRun = Run({"new.bin"});
    ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
    const std::string sFlash = Flash();
    const std::string sNvExpected = bSecureBoot ? sNvOld : m_sNew.substr(NV_STORAGE_OFFSET, 0x2000);
    EXPECT_TRUE(sFlash.substr(NV_STORAGE_OFFSET, 0x2000) == sNvExpected);
    EXPECT_TRUE(sFlash.substr(0, NV_STORAGE_OFFSET) == m_sNew.substr(0, NV_STORAGE_OFFSET));
  }
  // Secure boot without a readable whole ROM map: nothing is written blind.
  MakeMachine({"faults.Smi1Eh=1"});
  WriteWholeFile(Machine() + "/variables.txt", SETUP_MODE_VARIABLE);
  RUN sRun = Run({"new.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 18) << sRun.sResult.sStdout;
  EXPECT_TRUE(Flash() == m_sOld);
}

}  // namespace
