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
  // A sample image for the machine's model, as the image builder makes it.
  PROGRAM_RESULT sImage = RunProgram(KAVRIT_IMAGE_BUILDER, {sWork.File("new.bin"), "--kind", "bvdt", "--size", "4M",
                                                            "--product", "KAVRIT-SIM", "--version", "1.00.01"});
  ASSERT_EQ(sImage.iExitStatus, 0) << sImage.sStderr;
  PROGRAM_RESULT sRun = RunProgram(KAVRIT_EXE, {"new.bin"}, {{"KAVRIT_MACHINE", sMachine}}, sWork.Path());
  EXPECT_EQ(sRun.iExitStatus, 0) << sRun.sStdout << sRun.sStderr;
  EXPECT_EQ(sRun.sStderr, "");
}

}  // namespace
