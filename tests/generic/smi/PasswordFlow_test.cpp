// The main flow's interface password step, run in-process as a user would meet
// it: the screen, the return code, and every file the run writes. The password
// must appear in none of them, nor be left behind in physical memory.
#include <string>
#include <vector>

#include "base/ArgValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "SimMemory.h"
#include "SimSession.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "front/kavrit.h"
#include "generic/smi/SessionFixture.h"
#include "support/TempDir.h"

// Runs MainFlow with a password option and then searches the captured screen, four output files
// and physical memory for that password. Each loop pass opens a new machine and resets the log and
// return code; RunWithPassword then leaves the files and screen text that ExpectPasswordNowhere
// reads. Log state, return code, argument record and debug switches outlive a case, so the fixture
// resets them.
extern BYTE g_bMsgLogEnabled;

namespace {

constexpr const char* PASSWORD = "Zq7#kept";

// Puts a zero byte after each character, so "Zq" becomes 5A 00 71 00. No terminator is added,
// which lets the result match inside longer data.
std::string Ucs2Of(const std::string& sText) {
  std::string s;
  for (char c : sText) {
    s.push_back(c);
    s.push_back('\0');
  }
  return s;
}

std::string PhysRange(uint32_t dwBase, uint32_t dwSize) {
  std::string s(dwSize, '\0');
  SimPhysRead(dwBase, s.data(), dwSize);
  return s;
}

class PasswordFlowTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ResetLogState();
    ResetReturnCode();
    g_sArgValue = ARG_VALUE{};
  }
  void TearDown() override {
    ResetLogState();
    SetDebugMode(0);
    g_bMsgLogEnabled = 0;
    g_sArgValue = ARG_VALUE{};
    ResetReturnCode();
    SessionTest::TearDown();
  }

  // Debug mode and the message log on, so every trace and log line is written.
  // The start-up phase reads the password from the command line and opens the
  // log that platform.ini asks for.
  int RunWithPassword(const char* pcGiven, bool bErrorOut) {
    WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\r\nFlag=1\r\n");
    g_bErrorOutMode = bErrorOut ? 1 : 0;
    EXPECT_TRUE(OpenLogFile(true, bErrorOut, &g_pLogFile));
    SetDebugMode(1);
    EnableMsgLog("msg.log");
    SimStartScreenCapture();
    std::string sProgram = "kavrit";
    std::string sPassword = std::string("-opw:") + pcGiven;
    std::string sErrorOut = "-dbp";
    // MainFlow takes plain char pointers into these strings, so the strings have to be named
    // locals that live until it returns.
    std::vector<char*> apcArgv = {sProgram.data(), sPassword.data()};
    if (bErrorOut) apcArgv.push_back(sErrorOut.data());
    apcArgv.push_back(nullptr);
    // The closing null is not counted: with the error option the vector holds four entries and
    // argc is 3.
    int iCode = MainFlow(static_cast<int>(apcArgv.size() - 1), apcArgv.data());
    // Finalize runs before the capture stops, so whatever it prints is searched too.
    MainFlow6_Finalize();
    SimStopScreenCapture();
    return iCode;
  }

  void ExpectPasswordNowhere() {
    const std::string sUcs2 = Ucs2Of(PASSWORD);
    for (const char* pcFile : {LOG_DEFAULT_FILE_NAME, ERROR_OUT_FILE_NAME, "debug.log", "msg.log"}) {
      std::string sText = ReadWholeFile(m_sWork.File(pcFile));
      EXPECT_EQ(sText.find(PASSWORD), std::string::npos) << pcFile;
      EXPECT_EQ(sText.find(sUcs2), std::string::npos) << pcFile;
    }
    EXPECT_EQ(SimScreenText().find(PASSWORD), std::string::npos);
    // Covers 10000h up to 9FC00h, which is where a blob goes when there is no reserved buffer.
    std::string sDosArena = PhysRange(0x10000, 0x9FC00 - 0x10000);
    EXPECT_EQ(sDosArena.find(sUcs2), std::string::npos);
    SIM_SESSION_STATE sState = SimSessionState();
    // An address of zero means the machine has no reserved buffer to search.
    if (sState.dwReservedAddress != 0) {
      EXPECT_EQ(PhysRange(sState.dwReservedAddress, sState.dwReservedSize).find(sUcs2), std::string::npos);
    }
  }

  TempDir m_sWork{true};
};

}  // namespace

TEST_F(PasswordFlowTest, AcceptedPasswordLetsTheRunGoOn) {
  for (bool bErrorOut : {false, true}) {
    OpenFresh({std::string("session.password=") + PASSWORD});
    ResetLogState();
    ResetReturnCode();
    int iCode = RunWithPassword(PASSWORD, bErrorOut);
    EXPECT_NE(iCode, RETURN_CODE_INCORRECT_PASSWORD);
    EXPECT_EQ(SimScreenText().find("Incorrect password"), std::string::npos);
    // Shows that the password did pass through the reserved buffer; otherwise finding that range
    // empty of it would prove nothing.
    EXPECT_EQ(SimSessionState().dwLastBlobAddress, SimSessionState().dwReservedAddress);
    // Likewise proves that the message log was being written.
    EXPECT_NE(ReadWholeFile(m_sWork.File("msg.log")).find("Raise Security Level to 20"), std::string::npos);
    ExpectPasswordNowhere();
  }
}

TEST_F(PasswordFlowTest, RefusedPasswordEndsTheRunWithCode44) {
  // With the reserved buffer the blob passes through it, without it through DOS memory; a refusal
  // has to clean up both.
  for (bool bReserved : {true, false}) {
    OpenFresh({"session.password=other", bReserved ? "reservedbuffer.enabled=1" : "reservedbuffer.enabled=0"});
    ResetLogState();
    ResetReturnCode();
    int iCode = RunWithPassword(PASSWORD, false);
    EXPECT_EQ(iCode, RETURN_CODE_INCORRECT_PASSWORD);
    EXPECT_NE(SimScreenText().find("Incorrect password\n"), std::string::npos);
    EXPECT_NE(ReadWholeFile(m_sWork.File(LOG_DEFAULT_FILE_NAME)).find("    Error code : 44(0x0000002C)"),
              std::string::npos);
    EXPECT_FALSE(SimSessionState().bLocked);
    ExpectPasswordNowhere();
  }
}
