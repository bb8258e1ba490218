// The README's worked example, run line by line as it stands from a folder
// whose build/ is this build: every line must end with status 0, and what it
// says the lines leave must be there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// The indented lines of the code block after the example marker.
std::vector<std::string> ExampleLines(const std::string& sReadme) {
  std::vector<std::string> asLines;
  const size_t nMarker = sReadme.find("<!-- example: a test runs these lines as they stand -->");
  if (nMarker == std::string::npos) return asLines;
  std::istringstream in(sReadme.substr(nMarker));
  std::string sLine;
  std::getline(in, sLine);  // the marker
  while (std::getline(in, sLine)) {
    if (sLine.empty()) {
      if (asLines.empty()) continue;
      break;
    }
    if (sLine.rfind("    ", 0) != 0) break;
    asLines.push_back(sLine.substr(4));
  }
  return asLines;
}

TEST(ReadmeExample, PackagesAndSignedImagesWorkAsWritten) {
  const std::filesystem::path sBuild = std::filesystem::path(KAVRIT_EXE).parent_path();
  for (const char* pcTool : {KAVRIT_MACHINE_TOOL, KAVRIT_IMAGE_BUILDER, KAVRIT_PACKAGE_BUILDER}) {
    if (std::filesystem::path(pcTool).parent_path() != sBuild) GTEST_SKIP() << "the tools are not beside the program";
  }
  const std::vector<std::string> asLines = ExampleLines(ReadWholeFile(KAVRIT_README));
  ASSERT_GE(asLines.size(), 10u) << "the README's example is missing";
  TempDir work;
  std::filesystem::create_directory_symlink(sBuild, work.File("build"));
  // No line may reach the user's own default machine.
  const std::vector<std::pair<std::string, std::string>> asEnv = {{"XDG_STATE_HOME", work.File("state")},
                                                                  {"HOME", work.Path()}};
  for (const std::string& sLine : asLines) {
    const PROGRAM_RESULT s = RunProgram("/bin/sh", {"-c", sLine}, asEnv, work.Path());
    ASSERT_EQ(s.iExitStatus, 0) << sLine << "\n" << s.sStdout << s.sStderr;
  }
  const std::string sX = ReadWholeFile(work.File("X.bin"));
  ASSERT_EQ(sX.size(), 0x400000u);
  EXPECT_TRUE(ReadWholeFile(work.File("demo-machine/flash.bin")) == sX) << "the package did not flash X.bin";
  EXPECT_TRUE(ReadWholeFile(work.File("images/X")) == sX);
  EXPECT_TRUE(ReadWholeFile(work.File("images/Y")) == ReadWholeFile(work.File("Y.bin")));
  EXPECT_TRUE(ReadWholeFile(work.File("capsule-machine/capsule.bin")) == ReadWholeFile(work.File("secure.bin")));
  EXPECT_FALSE(std::filesystem::exists(work.File("state"))) << "a line used the default machine";
}

}  // namespace
