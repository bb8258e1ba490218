// The files a run reads as its input, when they are no regular files: a FIFO
// (which would hold the run for as long as no writer comes), a directory, a
// device. Each is refused at once like a missing file, and nothing is written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/CommandRun.h"

namespace {

constexpr int EXIT_FILE_NOT_FOUND = 3;

class InputFilesEndToEnd : public CommandEndToEnd {
 protected:
  // Under a time limit: a run that waits on the FIFO fails instead of hanging the tests.
  COMMAND_RUN RunLimited(std::vector<std::string> asArgs) {
    asArgs.insert(asArgs.begin(), {"20", KAVRIT_EXE});
    std::remove(File("BrenoxFlash.Log").c_str());
    PROGRAM_RESULT s = RunProgram("/usr/bin/timeout", asArgs, {{"KAVRIT_MACHINE", Machine()}}, m_sWork.Path());
    return {s.iExitStatus, s.sStdout, ReadWholeFile(File("BrenoxFlash.Log"))};
  }
};

TEST_F(InputFilesEndToEnd, AFifoADirectoryOrADeviceIsRefusedLikeAMissingFile) {
  MakeMachine({}, "1M");
  ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(File("folder").c_str(), 0700), 0);
  const std::vector<std::vector<std::string>> aasOptions = {{}, {"-E:0,0,FFF00000"}, {"-CW"}, {"-WH"}, {"-PR"}};
  for (const char* pcFile : {"fifo", "folder", "/dev/zero"}) {
    for (const std::vector<std::string>& asOptions : aasOptions) {
      std::vector<std::string> asArgs = {pcFile};
      asArgs.insert(asArgs.end(), asOptions.begin(), asOptions.end());
      SCOPED_TRACE(std::string(pcFile) + (asOptions.empty() ? "" : " " + asOptions[0]));
      COMMAND_RUN s = RunLimited(asArgs);
      EXPECT_EQ(s.iExit, EXIT_FILE_NOT_FOUND) << s.sScreen;
      EXPECT_TRUE(Shows(s.sScreen, "Open file failed.")) << s.sScreen;
      EXPECT_FALSE(Shows(s.sLog, "OVRIX 15h"));
      EXPECT_TRUE(Flash() == m_sFlashBefore);
    }
  }
}

}  // namespace
