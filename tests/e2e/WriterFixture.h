// The writers that hand the image to the firmware, run as a user runs them: a
// machine holding the old image (with a private area the firmware keeps), a
// new image that changes a few blocks, and what the firmware was handed call
// by call (calls.txt of [Record] Calls).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/E2eRun.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace writer_e2e {

constexpr uint32_t PART_SIZE = 0x400000;
constexpr uint32_t PRIVATE_OFFSET = 0x10000;
constexpr uint32_t PRIVATE_SIZE = 0x2000;
// Blocks the new image changes; the second lies in the private area.
const std::vector<uint32_t> CHANGED = {0x1000, PRIVATE_OFFSET + 0x800, 0x200000, 0x3E0000};
constexpr const char* DOS_MODE = "reservedbuffer.enabled=0";

using e2e::RUN;
using e2e::Count;

class WriterEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    Build("old.bin", {"--kind", "bvdt", "--size", "4M", "--pattern", "random:1", "--product", "KAVRIT-SIM",
                      "--version", "1.00.00"});
    m_sOld = ReadWholeFile(m_sWork.File("old.bin"));
    m_sNew = m_sOld;
    for (uint32_t dwOffset : CHANGED) m_sNew.replace(dwOffset, 8, "CHANGED!");
    WriteWholeFile(m_sWork.File("new.bin"), m_sNew);
    Settings("");
  }

  void Settings(const std::string& sText) { WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n" + sText); }

  void Build(const std::string& sName, std::vector<std::string> asArgs) {
    asArgs.insert(asArgs.begin(), m_sWork.File(sName));
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  void MakeMachine(std::vector<std::string> asKeys) {
    ++m_iMachine;
    asKeys.insert(asKeys.begin(), {"create", Machine(), "rommap.Private=0xFFC10000:0x2000", "platform.Version=0.99.00",
                                   "record.Calls=1"});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    WriteWholeFile(Machine() + "/flash.bin", m_sOld);
  }

  RUN Run(const std::vector<std::string>& asArgs) { return e2e::RunOnMachine(m_sWork, Machine(), asArgs); }

  std::string Machine() const { return m_sWork.File("machine" + std::to_string(m_iMachine)); }
  std::string MachineFile(const std::string& sName) const { return ReadWholeFile(Machine() + "/" + sName); }
  std::string Flash() const { return MachineFile("flash.bin"); }

  // The image with [dwFrom, dwTo) as the old image holds it.
  std::string NewKeeping(uint32_t dwFrom, uint32_t dwTo) const {
    std::string s = m_sNew;
    s.replace(dwFrom, dwTo - dwFrom, m_sOld.substr(dwFrom, dwTo - dwFrom));
    return s;
  }

  // What the firmware was handed by one function, call by call.
  std::vector<std::string> Calls(const char* pcFunction) const {
    std::vector<std::string> as;
    std::stringstream sText(MachineFile("calls.txt"));
    std::string sLine;
    const std::string sHead = std::string(pcFunction) + " ";
    while (std::getline(sText, sLine)) {
      if (sLine.compare(0, sHead.size(), sHead) == 0) as.push_back(sLine.substr(sHead.size()));
    }
    return as;
  }


  TempDir m_sWork;
  std::string m_sOld, m_sNew;
  int m_iMachine = 0;
};

}  // namespace writer_e2e
