// The fixture of the end-to-end tests of the non-flash commands: a fresh
// machine made by the machine tool with random flash contents, settings in
// the working directory, and a run of the real program that keeps its screen,
// log and exit status.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

struct COMMAND_RUN {
  int iExit;
  std::string sScreen;
  std::string sLog;
};

class CommandEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { Settings(""); }

  void Settings(const std::string& sExtra) {
    WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n" + sExtra);
  }

  // A fresh machine whose flash holds random bytes of the given size.
  void MakeMachine(std::vector<std::string> asKeys = {}, const std::string& sSize = "4M") {
    ++m_iMachine;
    asKeys.insert(asKeys.begin(), {"create", Machine(), "flash.size=" + sSize});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    s = RunProgram(KAVRIT_IMAGE_BUILDER,
                   {Machine() + "/flash.bin", "--size", sSize, "--pattern", "random:" + std::to_string(m_iMachine)});
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    m_sFlashBefore = Flash();
  }

  COMMAND_RUN Run(const std::vector<std::string>& asArgs) {
    std::remove(m_sWork.File("BrenoxFlash.Log").c_str());
    PROGRAM_RESULT s = RunProgram(KAVRIT_EXE, asArgs, {{"KAVRIT_MACHINE", Machine()}}, m_sWork.Path());
    return {s.iExitStatus, s.sStdout, ReadWholeFile(m_sWork.File("BrenoxFlash.Log"))};
  }

  std::string Flash() const { return ReadWholeFile(Machine() + "/flash.bin"); }
  std::string Machine() const { return m_sWork.File("machine" + std::to_string(m_iMachine)); }
  std::string File(const std::string& sName) const { return m_sWork.File(sName); }
  static bool Shows(const std::string& sText, const std::string& sLine) {
    return sText.find(sLine) != std::string::npos;
  }

  TempDir m_sWork;
  std::string m_sFlashBefore;
  int m_iMachine = 0;
};
