// The start of a run as a user sees it: the real program on a simulated
// machine, in a scratch working directory holding the settings files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Runs the real program in a scratch folder and checks the screen, the log and the exit status. A
// test writes the settings files it needs, calls Run and reads back what the run left. SetUp
// provides a default machine, and a test that needs other machine settings calls MakeMachine again
// before Run. The machine lives under a second temporary folder, so its files do not mix with
// those in the working folder. The last test uses no fixture and lets the program create its own
// machine.
class StartupPhaseE2E : public ::testing::Test {
 protected:
  void SetUp() override { MakeMachine({}); }

  void MakeMachine(const std::vector<std::string>& asSettings) {
    std::error_code ec;
    // Clears the machine SetUp made, so that a second call starts from nothing but its own
    // settings. The error code form keeps a failed removal from throwing.
    std::filesystem::remove_all(m_sMachine, ec);
    std::vector<std::string> asArgs = {"create", m_sMachine};
    asArgs.insert(asArgs.end(), asSettings.begin(), asSettings.end());
    PROGRAM_RESULT sCreate = RunProgram(KAVRIT_MACHINE_TOOL, asArgs);
    ASSERT_EQ(sCreate.iExitStatus, 0) << sCreate.sStderr;
  }

  // sStdin supplies key presses for runs that wait for them; the default is no input.
  PROGRAM_RESULT Run(const std::vector<std::string>& asArgs, const std::string& sStdin = "") {
    return RunProgram(KAVRIT_EXE, asArgs, {{"KAVRIT_MACHINE", m_sMachine}}, m_sWork.Path(), sStdin);
  }

  void Write(const std::string& sName, const std::string& sText) { WriteWholeFile(m_sWork.File(sName), sText); }
  std::string Read(const std::string& sName) { return ReadWholeFile(m_sWork.File(sName)); }
  bool Exists(const std::string& sName) { return FileExists(m_sWork.File(sName)); }

  TempDir m_sWork;
  TempDir m_sMachineRoot;
  // Initialised from m_sMachineRoot, so it must stay declared after it: members are set up in
  // declaration order.
  std::string m_sMachine = m_sMachineRoot.File("machine");
};

bool Contains(const std::string& sText, const std::string& sPart) { return sText.find(sPart) != std::string::npos; }

// Ends with the [Log_file] section still open, so a key appended directly after it, such as
// FileName=mine.log, belongs to that section.
constexpr char LOG_ON[] = "[Log_file]\r\nFlag=1\r\n";
// These runs name no image: past start-up and the firmware phase, the image
// check stops them with class 3 (file not found), whose value the settings
// may configure.
constexpr int NO_IMAGE_EXIT = 3;

TEST_F(StartupPhaseE2E, HelpShowsTheUsageAndReadsNoSettings) {
  // Bait: if help read this file, the run would leave a log and could end with 7.
  Write("platform.ini", std::string(LOG_ON) + "[ReturnCodeDefinition]\r\nRETURN_SUCCESSFUL=7\r\n");
  // Keys for the page breaks of the usage text.
  PROGRAM_RESULT sRun = Run({"-?"}, std::string(20, ' '));
  EXPECT_TRUE(Contains(sRun.sStdout, "USAGE:")) << sRun.sStdout;
  EXPECT_TRUE(Contains(sRun.sStdout, "End of help."));
  // The success class, without the settings' value for it; no log.
  EXPECT_EQ(sRun.iExitStatus, 0);
  EXPECT_FALSE(Exists("BrenoxFlash.Log"));
}

TEST_F(StartupPhaseE2E, TheDosBoxIsRefusedAfterTheBanner) {
  MakeMachine({"dos.version=5.50"});
  Write("platform.ini", LOG_ON);
  PROGRAM_RESULT sRun = Run({});
  size_t nBanner = sRun.sStdout.find("Brenox ZYRQMT");
  size_t nRefusal = sRun.sStdout.find("Please run 'ZYRQMT-D.exe' in pure DOS environment!");
  // Both positions must be known before they are compared: npos is the largest size_t, so a
  // missing refusal would pass as coming after the banner.
  ASSERT_NE(nBanner, std::string::npos) << sRun.sStdout;
  ASSERT_NE(nRefusal, std::string::npos) << sRun.sStdout;
  EXPECT_LT(nBanner, nRefusal);
  EXPECT_EQ(sRun.iExitStatus, 1);  // nothing recorded
  EXPECT_FALSE(Exists("BrenoxFlash.Log"));
}

TEST_F(StartupPhaseE2E, OtherDosVersionsRun) {
  // Differs from the refused 5.50 in the minor number alone, so a check of the major number would
  // fail here.
  MakeMachine({"dos.version=5.00"});
  PROGRAM_RESULT sRun = Run({});
  EXPECT_EQ(sRun.iExitStatus, NO_IMAGE_EXIT) << sRun.sStdout;
  EXPECT_FALSE(Contains(sRun.sStdout, "pure DOS"));
}

TEST_F(StartupPhaseE2E, ARefusedCommandLineEndsTheRun) {
  Write("platform.ini", LOG_ON);
  PROGRAM_RESULT sRun = Run({"-nosuchoption"});
  EXPECT_TRUE(Contains(sRun.sStdout, "(-nosuchoption)")) << sRun.sStdout;
  EXPECT_EQ(sRun.iExitStatus, 19);
  // The settings ask for a log, yet none appears: the command line is refused before logging
  // starts.
  EXPECT_FALSE(Exists("BrenoxFlash.Log"));
}

TEST_F(StartupPhaseE2E, TheLogEndsWithTheReturnCodeThatIsTheExitStatus) {
  // Changes the value for "file not found" from 3 to 7, which must then show up both as the exit
  // status and in the log's last entry.
  Write("platform.ini", std::string(LOG_ON) + "[ReturnErrorCode]\r\nFileNotFound=7\r\n");
  PROGRAM_RESULT sRun = Run({"-bios"});
  EXPECT_TRUE(Contains(sRun.sStdout, "(path=\"platform.ini\")")) << sRun.sStdout;
  EXPECT_EQ(sRun.iExitStatus, 7);
  std::string sLog = Read("BrenoxFlash.Log");
  EXPECT_TRUE(Contains(sLog, "Load msg_eng.ini failed. App will use default messages\r\n")) << sLog;
  EXPECT_TRUE(Contains(sLog, "    Error code : 7(0x00000007)\r\n")) << sLog;
}

TEST_F(StartupPhaseE2E, TheLogTakesItsNameFromTheSettings) {
  Write("platform.ini", std::string(LOG_ON) + "FileName=mine.log\r\n");
  PROGRAM_RESULT sRun = Run({"-bios"});
  EXPECT_EQ(sRun.iExitStatus, NO_IMAGE_EXIT);
  EXPECT_TRUE(Contains(Read("mine.log"), "    Error code : 3(0x00000003)\r\n"));
  EXPECT_FALSE(Exists("BrenoxFlash.Log"));
}

TEST_F(StartupPhaseE2E, ErrorFileModeWritesErrorOut) {
  // Leaves the log switched off, so error.out has to come from -dbp.
  Write("platform.ini", "[ReturnErrorCode]\r\nFileNotFound=9\r\n");
  PROGRAM_RESULT sRun = Run({"-dbp"});
  EXPECT_EQ(sRun.iExitStatus, 9);
  EXPECT_TRUE(Contains(Read("error.out"), "    Error code : 9(0x00000009)\r\n")) << Read("error.out");
}

TEST_F(StartupPhaseE2E, CodesOutside0To255ExitWith255AndLogInFull) {
  // An exit status holds 8 bits, so 256 (0x100) cut down to its low byte would be 0 and read as
  // success; 255 is used instead. The log keeps the full 32-bit value, with -1 as 0xFFFFFFFF.
  const std::vector<std::pair<std::string, std::string>> asCases = {{"256", "256(0x00000100)"},
                                                                    {"-1", "-1(0xFFFFFFFF)"}};
  for (const auto& [sValue, sLogged] : asCases) {
    SCOPED_TRACE(sValue);
    Write("platform.ini", std::string(LOG_ON) + "[ReturnErrorCode]\r\nFileNotFound=" + sValue + "\r\n");
    PROGRAM_RESULT sRun = Run({"-bios"});
    EXPECT_EQ(sRun.iExitStatus, 255);
    EXPECT_TRUE(Contains(Read("BrenoxFlash.Log"), "    Error code : " + sLogged + "\r\n"));
  }
}

// platform.ini's last line has no line end: command.ini's first section must
// still be seen as a section of its own.
TEST_F(StartupPhaseE2E, CommandIniCountsOnlyWithoutArgumentsAndOnlyForMissingSections) {
  // Simply joined to command.ini, this line would become "Flag=1[ReturnErrorCode]" and that header
  // would be lost.
  Write("platform.ini", "[Log_file]\r\nFlag=1");
  Write("command.ini",
        "[ReturnErrorCode]\r\nFileNotFound=5\r\n"
        "[Log_file]\r\nFileName=from_command.log\r\n");
  PROGRAM_RESULT sBare = Run({});
  // [ReturnErrorCode] is missing from platform.ini, so command.ini supplies the 5. [Log_file] is
  // present there, so command.ini's whole section is ignored, even the FileName key that
  // platform.ini lacks.
  EXPECT_EQ(sBare.iExitStatus, 5) << sBare.sStdout;
  EXPECT_TRUE(Exists("BrenoxFlash.Log"));
  EXPECT_FALSE(Exists("from_command.log"));

  std::filesystem::remove(m_sWork.File("BrenoxFlash.Log"));
  PROGRAM_RESULT sWithArgument = Run({"-bios"});
  // With an argument, command.ini is left out and the status falls back to 3.
  EXPECT_EQ(sWithArgument.iExitStatus, NO_IMAGE_EXIT);
}

TEST_F(StartupPhaseE2E, NoSettingsFilesIsSilent) {
  PROGRAM_RESULT sRun = Run({});
  EXPECT_EQ(sRun.iExitStatus, NO_IMAGE_EXIT);
  // Start-up says nothing; the screen holds the banner of the firmware phase
  // and the image check's one refusal.
  EXPECT_TRUE(Contains(sRun.sStdout, "Quill Module Tender")) << sRun.sStdout;
  const size_t nError = sRun.sStdout.find("Error");
  EXPECT_TRUE(Contains(sRun.sStdout, "Open file failed.  (path=\"\")")) << sRun.sStdout;
  // Searches past the first "Error" for a second one. If there was none, npos + 1 wraps to 0 and
  // the whole text is searched, again without a match.
  EXPECT_EQ(sRun.sStdout.find("Error", nError + 1), std::string::npos) << sRun.sStdout;
  EXPECT_FALSE(Contains(sRun.sStdout, "Warn")) << sRun.sStdout;
  EXPECT_EQ(sRun.sStderr, "");
}

TEST_F(StartupPhaseE2E, MessageIniIsLoaded) {
  Write("platform.ini", LOG_ON);
  // This run does not reach the pure DOS message, so loading is shown by the path on the screen
  // and by the absence of the default-messages line in the log.
  Write("msg_eng.ini", "[MESSAGE_PURE_DOS]\r\nMessage=Plain DOS only.\r\n");
  PROGRAM_RESULT sRun = Run({"-bios"});
  EXPECT_EQ(sRun.iExitStatus, NO_IMAGE_EXIT);
  EXPECT_TRUE(Contains(sRun.sStdout, "(path=\"msg_eng.ini\")")) << sRun.sStdout;
  EXPECT_FALSE(Contains(Read("BrenoxFlash.Log"), "App will use default messages"));
}

TEST_F(StartupPhaseE2E, SettingsDirectoryFromTheCommandLine) {
  std::filesystem::create_directory(m_sWork.File("conf"));
  // The working folder itself holds no platform.ini, so a status of 6 can come only from conf.
  Write("conf/platform.ini", std::string(LOG_ON) + "[ReturnErrorCode]\r\nFileNotFound=6\r\n");
  PROGRAM_RESULT sRun = Run({"-i:conf"});
  EXPECT_EQ(sRun.iExitStatus, 6) << sRun.sStdout;
  EXPECT_TRUE(Contains(sRun.sStdout, "(path=\"conf/platform.ini\")"));
}

TEST(StartupPhaseDefaultMachine, IsCreatedUnderTheStateDirectoryAndNamedOnStderr) {
  TempDir sWork;
  TempDir sState;
  // KAVRIT_MACHINE is not passed, which leads to the default machine; XDG_STATE_HOME points to a
  // temporary folder so that the user's own state directory stays untouched.
  PROGRAM_RESULT sRun = RunProgram(KAVRIT_EXE, {}, {{"XDG_STATE_HOME", sState.Path()}}, sWork.Path());
  EXPECT_EQ(sRun.iExitStatus, NO_IMAGE_EXIT) << sRun.sStderr;
  EXPECT_TRUE(FileExists(sState.Path() + "/kavrit/machine/machine.ini"));
  EXPECT_TRUE(Contains(sRun.sStderr, "simulated machine")) << sRun.sStderr;
  EXPECT_TRUE(Contains(sRun.sStderr, sState.Path() + "/kavrit/machine")) << sRun.sStderr;
  // The machine's name stays off the program's own screen.
  EXPECT_FALSE(Contains(sRun.sStdout, "simulated machine")) << sRun.sStdout;
}

}  // namespace
