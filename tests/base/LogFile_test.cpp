#include "base/LogFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "front/ArgParse.h"
#include "base/ArgValue.h"
#include "base/IniValue.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "base/iniproc/PlatformIni.h"
#include "front/kavrit.h"
#include "support/TempDir.h"

namespace {

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    g_sIniValue = INI_VALUE{};
    g_sArgValue = ARG_VALUE{};
    ResetReturnCode();
  }
  void TearDown() override {
    ResetLogState();
    SetDebugMode(0);
    g_sIniValue = INI_VALUE{};
    ResetReturnCode();
  }
  TempDir m_sDir{true};
};

TEST_F(LogFileTest, NothingIsWrittenBeforeTheLogIsOpened) {
  LogEnterFunction("Early", "");
  EXPECT_FALSE(FileExists(LOG_DEFAULT_FILE_NAME));
  EXPECT_FALSE(FileExists(ERROR_OUT_FILE_NAME));
}

TEST_F(LogFileTest, OpenWithoutEitherFlagCreatesNothing) {
  EXPECT_TRUE(OpenLogFile(false, false, &g_pLogFile));
  LogPrint("Test", "line\n");
  EXPECT_FALSE(FileExists(LOG_DEFAULT_FILE_NAME));
}

TEST_F(LogFileTest, LogFileReceivesEnterAndLeaveLinesAsFormatted) {
  WriteWholeFile(LOG_DEFAULT_FILE_NAME, "old contents\n");
  ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  LogEnterFunction("LoadFile", "");
  LogLeaveFunction("LoadFile", "Load file fail");
  DebugMessage("OVRIX 15h\n", 0);
  CloseLogFile();
  EXPECT_EQ(ReadWholeFile(LOG_DEFAULT_FILE_NAME),
            "===> LoadFile():\n<=== LoadFile():Load file fail\nOVRIX 15h\n");
}

TEST_F(LogFileTest, ConfiguredNameIsUsedAndLongEntriesStayWhole) {
  ZYRStrCpy(g_sIniValue.sLogFile.acFileName, sizeof(g_sIniValue.sLogFile.acFileName), "run.log");
  ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  std::string sLong(3000, 'x');
  LogPrint("Test", "%s\r\n", sLong.c_str());
  CloseLogFile();
  EXPECT_EQ(ReadWholeFile("run.log"), sLong + "\r\n");
  EXPECT_FALSE(FileExists(LOG_DEFAULT_FILE_NAME));
}

TEST_F(LogFileTest, SecondOpenKeepsTheOpenLog) {
  ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  LogPrint("Test", "first pass\n");
  FILE* pFirst = g_pLogFile;
  ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  EXPECT_EQ(g_pLogFile, pFirst);
  LogPrint("Test", "second pass\n");
  CloseLogFile();
  EXPECT_EQ(ReadWholeFile(LOG_DEFAULT_FILE_NAME), "first pass\nsecond pass\n");
}

TEST_F(LogFileTest, ErrorFileModeCreatesAnEmptyLogAndAppendsToErrorOut) {
  g_bErrorOutMode = 1;
  g_bLogFileFlag = 1;
  ASSERT_TRUE(OpenLogFile(true, true, &g_pLogFile));
  EXPECT_EQ(g_pLogFile, nullptr);
  LogPrint("Test", "one\n");
  LogPrint("Test", "two\r\n");
  EXPECT_EQ(ReadWholeFile(LOG_DEFAULT_FILE_NAME), "");
  EXPECT_EQ(ReadWholeFile(ERROR_OUT_FILE_NAME), "one\ntwo\r\n");
}

TEST_F(LogFileTest, LinesAfterCloseReachOnlyTheErrorFile) {
  g_bErrorOutMode = 0;
  ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  LogPrint("Test", "before\n");
  CloseLogFile();
  LogPrint("Test", "dropped\n");
  g_bErrorOutMode = 1;
  LogPrint("Test", "to error.out\n");
  EXPECT_EQ(ReadWholeFile(LOG_DEFAULT_FILE_NAME), "before\n");
  EXPECT_EQ(ReadWholeFile(ERROR_OUT_FILE_NAME), "to error.out\n");
}

// "db" turns the log on while the command line is parsed; the settings pass
// that follows decides from [Log_file] Flag alone.
TEST_F(LogFileTest, TheSettingsPassDecidesOverDb) {
  const std::pair<const char*, bool> asCases[] = {{"[Log_file]\nFlag=0\n", false}, {"[Log_file]\nFlag=1\n", true}};
  for (const auto& [pcIni, bWritten] : asCases) {
    SCOPED_TRACE(pcIni);
    ResetLogState();
    std::remove(LOG_DEFAULT_FILE_NAME);
    InitArgRecord(nullptr, &g_sArgValue);
    InitDefaultSettings(&g_sArgValue, &g_sIniValue);
    g_bLogFileFlag = 0;
    ASSERT_TRUE(ParseArg("-db", ARG_MODE_COMMAND_LINE, &g_sArgValue, &g_sArgValue.sEdtArgument, &g_sVariableGuid,
                         g_pcEraseVariableFile, g_pcIniDir));
    ASSERT_EQ(g_bLogFileFlag, 1);
    const std::string sIni = pcIni;
    ReadPlatformIniSettings(true, &g_sIniValue, sIni.c_str(), static_cast<DWORD>(sIni.size()));
    ASSERT_TRUE(OpenLogFile(g_bLogFileFlag != 0, g_bErrorOutMode != 0, &g_pLogFile));
    LogPrint("Test", "line\n");
    CloseLogFile();
    EXPECT_EQ(FileExists(LOG_DEFAULT_FILE_NAME), bWritten);
    if (bWritten) {
      EXPECT_EQ(ReadWholeFile(LOG_DEFAULT_FILE_NAME), "line\n");
    }
  }
}

TEST_F(LogFileTest, RunInErrorFileModeEndsWithTheReturnCodeLine) {
  g_bErrorOutMode = 1;
  char acProgram[] = "kavrit";
  char* apcArgv[] = {acProgram, nullptr};
  int iCode = MainFlow(1, apcArgv);
  EndProgram();  // a second end (a refusal that ended the program early) does nothing
  MainFlow6_Finalize();
  // No image is named: the image check ends the run with class 3.
  EXPECT_EQ(iCode, 3);
  std::string sErrorOut = ReadWholeFile(ERROR_OUT_FILE_NAME);
  size_t nCodeLine = sErrorOut.find("    Error code : 3(0x00000003)\r\n");
  ASSERT_NE(nCodeLine, std::string::npos) << sErrorOut;
  size_t nFinalize = sErrorOut.find("===> MainFlow6_Finalize():\n");
  ASSERT_NE(nFinalize, std::string::npos) << sErrorOut;
  EXPECT_LT(nCodeLine, nFinalize);
  EXPECT_EQ(sErrorOut.find("Error code", nCodeLine + 10), std::string::npos) << sErrorOut;
  EXPECT_NE(sErrorOut.find("<=== MainFlow6_Finalize():\n"), std::string::npos);
}

TEST_F(LogFileTest, DebugModeCreatesAnEmptyDebugLog) {
  WriteWholeFile("debug.log", "stale");
  SetDebugMode(1);
  EXPECT_EQ(IsDebugMode(), 1);
  ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  LogPrint("Test", "line\n");
  SetDebugMode(0);
  EXPECT_EQ(ReadWholeFile("debug.log"), "");
  EXPECT_FALSE(FileExists("msg.log"));
}

}  // namespace

namespace {

TEST_F(LogFileTest, ConsoleOutputFlushesTheOpenLog) {
  ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  LogPrint("Test", "pending line\n");
  EXPECT_EQ(ReadWholeFile(LOG_DEFAULT_FILE_NAME), "");
  ZYRPrintf("%s", "");
  EXPECT_EQ(ReadWholeFile(LOG_DEFAULT_FILE_NAME), "pending line\n");
}

}  // namespace
