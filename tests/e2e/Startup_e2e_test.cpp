// The real program on a simulated machine, as a user runs it.
#include <gtest/gtest.h>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

TEST(StartupEndToEnd, RunOnFreshMachineEndsWithSuccess) {
  TempDir sWork;
  std::string sMachine = sWork.File("machine");
  PROGRAM_RESULT sCreate = RunProgram(KAVRIT_MACHINE_TOOL, {"create", sMachine});
  ASSERT_EQ(sCreate.iExitStatus, 0) << sCreate.sStderr;
  PROGRAM_RESULT sRun = RunProgram(KAVRIT_EXE, {}, {{"KAVRIT_MACHINE", sMachine}}, sWork.Path());
  EXPECT_EQ(sRun.iExitStatus, 0) << sRun.sStdout << sRun.sStderr;
  EXPECT_EQ(sRun.sStderr, "");
}

}  // namespace
