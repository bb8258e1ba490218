// Firmware passwords as a user meets them: the real program on a machine
// whose firmware asks for one (function 43h) or on a QUENDA platform whose
// OEM service does, given with -PWD: or pass:, typed into a pipe or on a real
// terminal. What counts: the flash, the exit status, the screen, and that the
// password shows nowhere: not on screen, in the log, or in any file written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FirmwareSayFixture.h"
#include "support/TmuxSession.h"

namespace {

const std::string RIGHT = "Rt-7fQ2-secret";
const std::string WRONG = "Wg-9kX3-guess";
const std::string OEM_RIGHT = "Oem-5vR8-right";
constexpr int EXIT_INCORRECT_PASSWORD = 44;
constexpr int EXIT_ERROR_BEFORE_FLASH = 4;

class PasswordEndToEnd : public FirmwareSayEndToEnd {
 protected:
  void SetUp() override {
    FirmwareSayEndToEnd::SetUp();
    Settings("[PasswordCheck]\nPasswordCheckEnable=1\n");
  }

  void FirmwarePassword(const std::string& sPassword, int iTries = 3) {
    MakeMachine({"biospassword.Password=" + sPassword, "biospassword.Tries=" + std::to_string(iTries)});
  }

  void OemMachine(std::vector<std::string> asKeys) {
    asKeys.insert(asKeys.begin(), {"identity.VendorId=0x0202", "oempassword.Password=" + OEM_RIGHT});
    MakeMachine(asKeys);
    Settings("");
  }

  // Everything a run could leave a secret in: its output, and every file in
  // the work directory and the machine's but the machine's own settings.
  std::string EveryOutput(const RUN& sRun) const {
    std::string sAll = sRun.All();
    for (const auto& sEntry : std::filesystem::recursive_directory_iterator(m_sWork.Path())) {
      if (!sEntry.is_regular_file() || sEntry.path().filename() == "machine.ini") continue;
      sAll += ReadWholeFile(sEntry.path().string());
    }
    return sAll;
  }

  static size_t Count(const std::string& sText, const std::string& sPart) {
    size_t n = 0;
    for (size_t i = sText.find(sPart); i != std::string::npos; i = sText.find(sPart, i + 1)) ++n;
    return n;
  }

  static size_t FirmwareCalls(const RUN& sRun) { return Count(sRun.sLog, "OVRIX 43h\n"); }
};

TEST_F(PasswordEndToEnd, AWrongTypedPasswordIsAskedAgainAndTheRightOneFlashes) {
  FirmwarePassword(RIGHT);
  RUN sRun = Run({"new.bin"}, WRONG + "\n" + RIGHT + "\n");
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_TRUE(Flash() == m_sNew);
  EXPECT_EQ(Count(sRun.sResult.sStdout, "\nPassword Confirmation\nPlease enter password: \n"), 2u)
      << sRun.sResult.sStdout;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, "\nPassword is correct.\n"));
  EXPECT_EQ(FirmwareCalls(sRun), 3u);  // the query, then two compares
  const std::string sAll = EveryOutput(sRun);
  EXPECT_FALSE(Has(sAll, RIGHT));
  EXPECT_FALSE(Has(sAll, WRONG));
}

TEST_F(PasswordEndToEnd, WrongPasswordsUntilTheFirmwareAllowsNoMoreStopTheRunBeforeAnyWrite) {
  struct CASE {
    const char* pcName;
    std::vector<std::string> asArgs;
    std::string sStdin;
    size_t nCompares;
  };
  const std::vector<CASE> asCases = {
      {"typed", {"new.bin"}, WRONG + "\n" + WRONG + "\n" + WRONG + "\n" + RIGHT + "\n", 3},
      // The option's text goes again as it stands, once per try the firmware allows.
      {"-PWD:", {"new.bin", "-PWD:" + WRONG}, "", 3},
      // The input ends at the prompt: nothing more can come, nothing is compared.
      {"no input", {"new.bin"}, "", 0},
  };
  for (const CASE& s : asCases) {
    SCOPED_TRACE(s.pcName);
    FirmwarePassword(RIGHT);
    RUN sRun = Run(s.asArgs, s.sStdin);
    EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_INCORRECT_PASSWORD) << sRun.sResult.sStdout;
    EXPECT_TRUE(Has(sRun.sResult.sStdout, "Incorrect password.")) << sRun.sResult.sStdout;
    EXPECT_EQ(FirmwareCalls(sRun), 1 + s.nCompares) << sRun.sLog;
    EXPECT_TRUE(Flash() == m_sOld);
    EXPECT_FALSE(Has(sRun.sLog, "OVRIX 15h"));
    EXPECT_TRUE(Has(sRun.sLog, "<=== CheckPassword():Password incorrect")) << sRun.sLog;
    EXPECT_FALSE(Has(EveryOutput(sRun), WRONG));
  }
}

TEST_F(PasswordEndToEnd, TheRightPasswordByOptionOrInSilentModeAndNoneSetAskNothing) {
  struct CASE {
    const char* pcName;
    std::string sPassword;
    std::vector<std::string> asArgs;
    std::string sStdin;
    size_t nFirmwareCalls;
    bool bPrompt;
    bool bCorrectShown;
  };
  const std::vector<CASE> asCases = {
      {"-PWD:", RIGHT, {"new.bin", "-PWD:" + RIGHT}, "", 2, false, true},
      // Silent: no prompt text, yet the line is read.
      {"silent", RIGHT, {"new.bin", "-Q"}, RIGHT + "\n", 2, false, false},
      {"no password set", "", {"new.bin"}, "", 1, false, false},
  };
  for (const CASE& s : asCases) {
    SCOPED_TRACE(s.pcName);
    FirmwarePassword(s.sPassword);
    RUN sRun = Run(s.asArgs, s.sStdin);
    EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
    EXPECT_TRUE(Flash() == m_sNew);
    EXPECT_EQ(FirmwareCalls(sRun), s.nFirmwareCalls);
    EXPECT_EQ(Has(sRun.sResult.sStdout, "Please enter password"), s.bPrompt) << sRun.sResult.sStdout;
    EXPECT_EQ(Has(sRun.sResult.sStdout, "Password is correct."), s.bCorrectShown) << sRun.sResult.sStdout;
    EXPECT_FALSE(Has(EveryOutput(sRun), RIGHT));
  }
}

TEST_F(PasswordEndToEnd, ALongTypedLineIsCutAt255CharactersAndItsRestNeverBecomesTheNextTry) {
  const std::string sLongest(255, 'p');
  // 256 characters: the firmware gets the first 255, which are right.
  FirmwarePassword(sLongest);
  RUN sRun = Run({"new.bin"}, std::string(256, 'p') + "\n");
  EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_EQ(FirmwareCalls(sRun), 2u);
  // 300 wrong characters: one wrong try; the 45 past the cut are dropped with
  // their line, so the next line is the second try, and it is right.
  FirmwarePassword(sLongest);
  sRun = Run({"new.bin"}, std::string(300, 'q') + "\n" + sLongest + "\n");
  EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_EQ(FirmwareCalls(sRun), 3u);
  EXPECT_TRUE(Flash() == m_sNew);
}

struct OEM_CASE {
  const char* pcName;
  std::vector<std::string> asMachine;
  std::vector<std::string> asArgs;
  std::string sStdin;
  int iExit;
  size_t nPrompts;
  size_t nFails;       // "Password fail! "
  bool bAttemptsShown;  // "Input password 3 times fail."
};

TEST_F(PasswordEndToEnd, TheOemServiceAsksOnlyWhenItsPasswordGuardsTheFlashAndLocksAfterItsAttempts) {
  const std::vector<OEM_CASE> asCases = {
      {"no KVW password", {"oempassword.RequireAdmin=1"}, {"new.bin"}, "", 0, 0, 0, false},
      {"flashing needs no MVQ password", {"oempassword.Kvw=1"}, {"new.bin"}, "", 0, 0, 0, false},
      // A service that leaves EAX as loaded answers no question: the flash goes on.
      {"EAX left unchanged",
       {"oempassword.Kvw=1", "oempassword.RequireAdmin=1", "faults.OemPasswordEax=0x534D0140"},
       {"new.bin"}, "", 0, 0, 0, false},
      {"pass: right", {"oempassword.Kvw=1", "oempassword.RequireAdmin=1"}, {"new.bin", "-pass:" + OEM_RIGHT}, "",
       0, 0, 0, false},
      // pass: goes once; two typed tries follow.
      {"pass: wrong, then typed",
       {"oempassword.Kvw=1", "oempassword.RequireAdmin=1"},
       {"new.bin", "-pass:" + WRONG},
       WRONG + "\n" + OEM_RIGHT + "\n", 0, 2, 2, false},
      {"three wrong",
       {"oempassword.Kvw=1", "oempassword.RequireAdmin=1", "oempassword.Attempts=5"},
       {"new.bin"},
       WRONG + "\n" + WRONG + "\n" + WRONG + "\n" + OEM_RIGHT + "\n", EXIT_ERROR_BEFORE_FLASH, 3, 2, true},
      // No attempt left after the first wrong one: the check ends at once.
      {"locked", {"oempassword.Kvw=1", "oempassword.RequireAdmin=1", "oempassword.Attempts=1"}, {"new.bin"},
       WRONG + "\n" + OEM_RIGHT + "\n", EXIT_ERROR_BEFORE_FLASH, 1, 0, true},
  };
  for (const OEM_CASE& s : asCases) {
    SCOPED_TRACE(s.pcName);
    OemMachine(s.asMachine);
    RUN sRun = Run(s.asArgs, s.sStdin);
    const std::string& sScreen = sRun.sResult.sStdout;
    EXPECT_EQ(sRun.sResult.iExitStatus, s.iExit) << sScreen;
    EXPECT_TRUE(Flash() == (s.iExit == 0 ? m_sNew : m_sOld));
    EXPECT_EQ(Count(sScreen, "Please input password: "), s.nPrompts) << sScreen;
    EXPECT_EQ(Count(sScreen, "Password fail! "), s.nFails) << sScreen;
    EXPECT_EQ(Has(sScreen, "Input password 3 times fail.\n"), s.bAttemptsShown) << sScreen;
    const std::string sAll = EveryOutput(sRun);
    EXPECT_FALSE(Has(sAll, OEM_RIGHT));
    EXPECT_FALSE(Has(sAll, WRONG));
  }
}

// On a terminal: nothing typed is echoed, the prompt answers each line, and
// the terminal has its echo back when the program ends, also after a Ctrl-C
// at the prompt.
class PasswordOnTerminal : public PasswordEndToEnd {
 protected:
  void SetUp() override {
    PasswordEndToEnd::SetUp();
    m_sTmux = FindOnPath("tmux");
  }

  // The program in a tmux session; the shell then shows its exit status and
  // whether the terminal echoes again.
  std::unique_ptr<TmuxSession> Start(const std::string& sSuffix) {
    auto pSession = std::make_unique<TmuxSession>(m_sTmux, "kavrit-pw-" + std::to_string(getpid()) + sSuffix);
    // The shell traps Ctrl-C, so that it goes on after the program ends by one.
    const std::string sCommand = "trap 'true' INT; cd '" + m_sWork.Path() + "' && KAVRIT_MACHINE='" + Machine() + "' '" +
                                 KAVRIT_EXE + "' new.bin; echo EXIT=$?; stty -a | tr ' ' '\\n' | grep -x -e echo -e -echo; sleep 30";
    EXPECT_EQ(pSession->Run({"new-session", "-d", "-x", "80", "-y", "50", "-s", "scene", sCommand}).iExitStatus, 0);
    return pSession;
  }

  bool WaitForPrompts(TmuxSession& sSession, size_t nPrompts) {
    for (int i = 0; i < 200; ++i) {
      if (Count(sSession.Capture(false), "Please enter password:") >= nPrompts) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string m_sTmux;
};

TEST_F(PasswordOnTerminal, TypedPasswordsAreNotEchoedAndEachLineIsAnswered) {
  if (m_sTmux.empty()) GTEST_SKIP() << "tmux is not installed";
  FirmwarePassword(RIGHT);
  auto pSession = Start("a");
  ASSERT_TRUE(pSession->WaitFor("Please enter password:")) << pSession->Capture(false);
  pSession->Run({"send-keys", "-t", "scene", "-l", WRONG});
  pSession->Run({"send-keys", "-t", "scene", "Enter"});
  // The wrong one is answered with a second prompt; a backspace takes back a typed character.
  ASSERT_TRUE(WaitForPrompts(*pSession, 2)) << pSession->Capture(false);
  pSession->Run({"send-keys", "-t", "scene", "-l", RIGHT + "x"});
  pSession->Run({"send-keys", "-t", "scene", "BSpace", "Enter"});
  ASSERT_TRUE(pSession->WaitFor("EXIT=")) << pSession->Capture(false);
  const std::string sScreen = pSession->Capture(false);
  EXPECT_TRUE(Has(sScreen, "Password is correct.")) << sScreen;
  EXPECT_TRUE(Has(sScreen, "EXIT=0\necho\n")) << sScreen;
  EXPECT_FALSE(Has(sScreen, RIGHT)) << sScreen;
  EXPECT_FALSE(Has(sScreen, WRONG)) << sScreen;
  EXPECT_TRUE(Flash() == m_sNew);
}

TEST_F(PasswordOnTerminal, ACtrlCAtThePromptLeavesTheTerminalEchoing) {
  if (m_sTmux.empty()) GTEST_SKIP() << "tmux is not installed";
  FirmwarePassword(RIGHT);
  auto pSession = Start("b");
  ASSERT_TRUE(pSession->WaitFor("Please enter password:")) << pSession->Capture(false);
  pSession->Run({"send-keys", "-t", "scene", "-l", "Rt-"});
  pSession->Run({"send-keys", "-t", "scene", "C-c"});
  ASSERT_TRUE(pSession->WaitFor("EXIT=")) << pSession->Capture(false);
  const std::string sScreen = pSession->Capture(false);
  EXPECT_TRUE(Has(sScreen, "EXIT=130\necho\n")) << sScreen;
  EXPECT_TRUE(Flash() == m_sOld);
}

}  // namespace
