// The real program updating a small machine whose firmware has its say: an
// old and a new image of a 256 KB part, a fresh machine per case that records
// the input of its board, hook and check functions (calls.txt), and what a
// run leaves: exit status, screen, log and flash.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SimFirmwareRecord.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

class FirmwareSayEndToEnd : public ::testing::Test {
 protected:
  struct RUN {
    PROGRAM_RESULT sResult;
    std::string sLog;
    // Everything the user and the machine's files could show.
    std::string All() const { return sResult.sStdout + sResult.sStderr + sLog; }
  };

  static constexpr const char* PART_SIZE = "256K";
  static constexpr uint32_t ROM_BASE = 0xFFFC0000u;

  void SetUp() override {
    BuildImage("old.bin", "1.00.00", "1");
    BuildImage("new.bin", "1.00.01", "2");
    m_sOld = ReadWholeFile(m_sWork.File("old.bin"));
    m_sNew = ReadWholeFile(m_sWork.File("new.bin"));
    ASSERT_NE(m_sOld, m_sNew);
    Settings("");
  }

  void BuildImage(const std::string& sName, const std::string& sVersion, const std::string& sSeed) {
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, {m_sWork.File(sName), "--kind", "bvdt", "--size", PART_SIZE,
                                                         "--pattern", "random:" + sSeed, "--product",
                                                         "KAVRIT-SIM", "--version", sVersion});
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  // A fresh machine holding the old image, recording its calls.
  void MakeMachine(std::vector<std::string> asKeys) {
    ++m_iMachine;
    asKeys.insert(asKeys.begin(), {"create", Machine(), std::string("flash.size=") + PART_SIZE, "record.Calls=1"});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    WriteWholeFile(Machine() + "/flash.bin", m_sOld);
  }

  // platform.ini of the run: the log on, then the case's sections.
  void Settings(const std::string& sExtra) {
    WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n" + sExtra);
  }

  RUN Run(const std::vector<std::string>& asArgs, const std::string& sStdin = "") {
    std::remove(m_sWork.File("BrenoxFlash.Log").c_str());
    RUN sRun;
    sRun.sResult = RunProgram(KAVRIT_EXE, asArgs, {{"KAVRIT_MACHINE", Machine()}}, m_sWork.Path(), sStdin);
    sRun.sLog = ReadWholeFile(m_sWork.File("BrenoxFlash.Log"));
    return sRun;
  }

  std::string Flash() const { return ReadWholeFile(Machine() + "/flash.bin"); }
  std::string Machine() const { return m_sWork.File("machine" + std::to_string(m_iMachine)); }
  std::vector<std::string> Calls(uint8_t byFunction) const { return SimReadRecordedCalls(Machine(), byFunction); }

  static bool Has(const std::string& sText, const std::string& sPart) { return sText.find(sPart) != std::string::npos; }

  TempDir m_sWork;
  std::string m_sOld, m_sNew;
  int m_iMachine = 0;
};
