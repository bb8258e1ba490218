// The ROM-index options reach the firmware before the interface is opened and
// end the run with the firmware's verdict.
#include <gtest/gtest.h>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Each run starts the real program in the test's temporary directory, with KAVRIT_MACHINE naming a
// simulated machine that holds the board's state; the exit status and the printed ROM line are
// then checked. This helper runs the tool's create step on every call, so a test that needs what
// an earlier run left must start the program directly. The create step is checked with EXPECT,
// because ASSERT cannot be used in a function that returns a value.
PROGRAM_RESULT RunOnMachine(const TempDir& sWork, const std::vector<std::string>& asSettings,
                            const std::vector<std::string>& asArgs) {
  std::string sMachine = sWork.File("machine");
  std::vector<std::string> asCreate = {"create", sMachine};
  asCreate.insert(asCreate.end(), asSettings.begin(), asSettings.end());
  PROGRAM_RESULT sCreate = RunProgram(KAVRIT_MACHINE_TOOL, asCreate);
  EXPECT_EQ(sCreate.iExitStatus, 0) << sCreate.sStderr;
  return RunProgram(KAVRIT_EXE, asArgs, {{"KAVRIT_MACHINE", sMachine}}, sWork.Path());
}

TEST(RomIndexEndToEnd, QueryShowsTheBoardsRoms) {
  TempDir sWork;
  PROGRAM_RESULT sRun = RunOnMachine(sWork, {"board.romcount=3"}, {"-csget"});
  EXPECT_EQ(sRun.iExitStatus, 0) << sRun.sStdout << sRun.sStderr;
  EXPECT_NE(sRun.sStdout.find("iNumOfROMs = 3, iCurrROM = 0"), std::string::npos) << sRun.sStdout;
}

TEST(RomIndexEndToEnd, RefusedAnswersEndWithTheFailureCode) {
  TempDir sWork;
  PROGRAM_RESULT sQuery = RunOnMachine(sWork, {"faults.smi54h=0xEF"}, {"-csget"});
  EXPECT_EQ(sQuery.iExitStatus, 16) << sQuery.sStdout << sQuery.sStderr;
  TempDir sOther;
  PROGRAM_RESULT sSelect = RunOnMachine(sOther, {"board.romcount=2"}, {"-csset:5"});
  EXPECT_EQ(sSelect.iExitStatus, 16) << sSelect.sStdout << sSelect.sStderr;
}

TEST(RomIndexEndToEnd, SelectionReachesTheFirmware) {
  TempDir sWork;
  PROGRAM_RESULT sRun = RunOnMachine(sWork, {"board.romcount=2"}, {"-csset:1"});
  EXPECT_EQ(sRun.iExitStatus, 0) << sRun.sStdout << sRun.sStderr;
  // Started without the helper, whose create step would run again on this machine: the index must
  // survive from one process to the next.
  PROGRAM_RESULT sQuery = RunProgram(KAVRIT_EXE, {"-csget"}, {{"KAVRIT_MACHINE", sWork.File("machine")}}, sWork.Path());
  EXPECT_NE(sQuery.sStdout.find("iNumOfROMs = 2, iCurrROM = 1"), std::string::npos) << sQuery.sStdout;
}

}  // namespace
