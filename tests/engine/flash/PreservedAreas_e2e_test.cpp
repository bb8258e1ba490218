// The real program with -SPN, -SPO and -SP: on machines whose firmware maps
// the areas (function 1Eh) well, not at all, or with more areas than can be
// kept: only the asked area is written, or nothing is and the user is told.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Has to agree with NV_AREA below: FFF00800h less the part's base FFC00000h is 300800h.
constexpr uint32_t AREA_OFFSET = 0x300800;  // half into one 4 KB block, half into the next
constexpr uint32_t AREA_SIZE = 0x1000;

// Builds one map setting with iCount areas of type 32, each 100h bytes at the start of its own 4
// KB block. With 33 areas the last one is at FFC20000h, still inside the part, so their number is
// the only thing out of the ordinary.
std::string ManyAreas(int iCount) {
  std::string s = "rommap.wholemap=";
  for (int i = 0; i < iCount; ++i) {
    char ac[40];
    std::snprintf(ac, sizeof(ac), "%s32:0x%X:0x100", i == 0 ? "" : ",", 0xFFC00000u + static_cast<unsigned>(i) * 0x1000);
    s += ac;
  }
  return s;
}

struct AREA_CASE {
  const char* pcName;
  std::vector<std::string> asMachine;
  std::vector<std::string> asOptions;
  int iExitStatus;
  const char* pcShown;  // null: the area is written
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AREA_CASE. Without it a failure would print the raw bytes of the struct.
void PrintTo(const AREA_CASE& c, std::ostream* pOut) { *pOut << c.pcName; }

class PreservedAreasEndToEnd : public ::testing::TestWithParam<AREA_CASE> {
 protected:
  void Build(const std::string& sName, const std::string& sPattern, const std::string& sVersion) {
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, {m_sWork.File(sName), "--kind", "bvdt", "--size", "4M",
                                                         "--pattern", sPattern, "--product", "KAVRIT-SIM",
                                                         "--version", sVersion});
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  TempDir m_sWork;
};

TEST_P(PreservedAreasEndToEnd, WritesTheAskedAreaOrNothing) {
  const AREA_CASE& c = GetParam();
  Build("old.bin", "random:1", "1.00.00");
  Build("new.bin", "random:2", "1.00.01");
  const std::string sMachine = m_sWork.File("machine");
  std::vector<std::string> asCreate = {"create", sMachine};
  asCreate.insert(asCreate.end(), c.asMachine.begin(), c.asMachine.end());
  PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asCreate);
  ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  const std::string sOld = ReadWholeFile(m_sWork.File("old.bin"));
  const std::string sNew = ReadWholeFile(m_sWork.File("new.bin"));
  WriteWholeFile(sMachine + "/flash.bin", sOld);
  WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n");

  std::vector<std::string> asArgs = {"new.bin"};
  asArgs.insert(asArgs.end(), c.asOptions.begin(), c.asOptions.end());
  PROGRAM_RESULT sRun = RunProgram(KAVRIT_EXE, asArgs, {{"KAVRIT_MACHINE", sMachine}}, m_sWork.Path());
  const std::string sLog = ReadWholeFile(m_sWork.File("BrenoxFlash.Log"));
  const std::string sFlash = ReadWholeFile(sMachine + "/flash.bin");
  EXPECT_EQ(sRun.iExitStatus, c.iExitStatus) << sRun.sStdout;
  if (c.pcShown == nullptr) {
    std::string sExpected = sOld;
    sExpected.replace(AREA_OFFSET, AREA_SIZE, sNew.substr(AREA_OFFSET, AREA_SIZE));
    EXPECT_TRUE(sFlash == sExpected) << "more or less than the area was written";
    return;
  }
  EXPECT_NE(sRun.sStdout.find(c.pcShown), std::string::npos) << sRun.sStdout;
  EXPECT_EQ(sLog.find("OVRIX 15h"), std::string::npos) << "a block was written";
  EXPECT_TRUE(sFlash == sOld);
  EXPECT_NE(ReadWholeFile(sMachine + "/firmware.state").find("CompleteAction=0\n"), std::string::npos);
}

const std::string NV_AREA = "rommap.wholemap=6:0xFFF00800:0x1000";

INSTANTIATE_TEST_SUITE_P(
    Maps, PreservedAreasEndToEnd,
    ::testing::Values(AREA_CASE{"NvStorageWritten", {NV_AREA}, {"-SPN"}, 0, nullptr},
                      AREA_CASE{"ListedTypeWritten", {NV_AREA}, {"-SP:6"}, 0, nullptr},
                      AREA_CASE{"NoMapAtAll", {"rommap.wholemap=none"}, {"-SPN"}, 33, "Platform MAP not found."},
                      AREA_CASE{"NoAreaOfTheAskedType", {NV_AREA}, {"-SPO"}, 33, "Platform MAP not found."},
                      AREA_CASE{"AreaOutsideThePart", {"rommap.wholemap=16:0xFF000000:0x1000"}, {"-SPO"}, 33,
                                "Platform MAP not found."},
                      // Every area asked for must be there, not just one of them.
                      AREA_CASE{"OneOfTwoAskedAreasMissing", {NV_AREA}, {"-SPN", "-SPV"}, 33,
                                "Platform MAP not found.  (area type 02h)"},
                      AREA_CASE{"OneOfTwoListedTypesMissing", {NV_AREA}, {"-SP:6", "-SP:10"}, 33,
                                "Platform MAP not found.  (area type 10h)"},
                      AREA_CASE{"OneOfTwoAskedAreasOutsideThePart",
                                {"rommap.wholemap=6:0xFFF00800:0x1000,16:0xFF000000:0x1000"}, {"-SPN", "-SPO"}, 33,
                                "Platform MAP not found.  (area type 10h)"},
                      AREA_CASE{"MapCallFails", {NV_AREA, "faults.Smi1Eh=0x24"}, {"-SPN"}, 16, "OVRIX failed.  (1Eh)"},
                      AREA_CASE{"MoreAreasThanKept", {ManyAreas(33)}, {"-SP:20"}, 33,
                                "Platform MAP not found.  (1Eh)"}),
    [](const ::testing::TestParamInfo<AREA_CASE>& s) { return std::string(s.param.pcName); });

}  // namespace
