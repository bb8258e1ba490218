// The real program with images whose flash descriptor lays out regions that
// cannot be: on a machine with no descriptor of its own there is nothing to
// compare them with, so only the image's own list can refuse them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// The program runs as a child process, so the refusal shows here as a bare exit status.
constexpr int EXIT_INVALID_IMAGE = 21;

struct BYTE_PATCH {
  size_t nOffset;
  std::string sBytes;
};

struct REGION_CASE {
  const char* pcName;
  std::vector<std::string> asDescriptor;  // image builder options of the descriptor kind
  const char* pcFault;                     // on screen; null: the image is sound and written
  std::vector<BYTE_PATCH> asPatches = {};  // bytes of the built descriptor changed, to break it
};

// The builder's descriptor: the signature at 16, the region base field at 22,
// region n's register (base in bits 0-14, limit in bits 16-30) at 40h + 4n.
constexpr size_t REGION_BASE_FIELD = 22;
constexpr size_t REGION_REGISTERS = 0x40;

// Every region of the table as unused (base 7FFFh, limit 0).
std::string AllRegionsUnused() {
  std::string s;
  for (int i = 0; i < 16; i++) s += std::string("\xFF\x7F\x00\x00", 4);
  return s;
}

// GoogleTest finds this function by argument-dependent lookup and then prints a case by its name,
// not as the raw bytes of the struct.
void PrintTo(const REGION_CASE& c, std::ostream* pOut) { *pOut << c.pcName; }

class RegionListEndToEnd : public ::testing::TestWithParam<REGION_CASE> {
 protected:
  // Returns void because ASSERT_EQ can be used only in such a function; a failed assertion ends
  // this function, not the test that called it.
  void Build(const std::string& sName, std::vector<std::string> asArgs) {
    asArgs.insert(asArgs.begin(), m_sWork.File(sName));
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  TempDir m_sWork;
};

TEST_P(RegionListEndToEnd, OnlyASoundLayoutIsWritten) {
  const REGION_CASE& c = GetParam();
  Build("old.bin", {"--kind", "bvdt", "--size", "4M", "--pattern", "random:1", "--product", "KAVRIT-SIM", "--version",
                    "1.00.00"});
  std::vector<std::string> asDescriptor = {"--kind", "descriptor", "--size", "4M", "--pattern", "random:1"};
  asDescriptor.insert(asDescriptor.end(), c.asDescriptor.begin(), c.asDescriptor.end());
  Build("desc.bin", asDescriptor);
  if (!c.asPatches.empty()) {
    std::string sDescriptor = ReadWholeFile(m_sWork.File("desc.bin"));
    for (const BYTE_PATCH& sPatch : c.asPatches) sDescriptor.replace(sPatch.nOffset, sPatch.sBytes.size(), sPatch.sBytes);
    WriteWholeFile(m_sWork.File("desc.bin"), sDescriptor);
  }
  Build("new.bin", {"--kind", "bvdt", "--from", m_sWork.File("desc.bin"), "--product", "KAVRIT-SIM", "--version",
                    "1.00.01"});
  const std::string sMachine = m_sWork.File("machine");
  PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, {"create", sMachine});
  ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  const std::string sOld = ReadWholeFile(m_sWork.File("old.bin"));
  WriteWholeFile(sMachine + "/flash.bin", sOld);
  WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n");

  PROGRAM_RESULT sRun = RunProgram(KAVRIT_EXE, {"new.bin"}, {{"KAVRIT_MACHINE", sMachine}}, m_sWork.Path());
  const std::string sLog = ReadWholeFile(m_sWork.File("BrenoxFlash.Log"));
  const std::string sFlash = ReadWholeFile(sMachine + "/flash.bin");
  if (c.pcFault == nullptr) {
    EXPECT_EQ(sRun.iExitStatus, 0) << sRun.sStdout;
    EXPECT_TRUE(sFlash == ReadWholeFile(m_sWork.File("new.bin"))) << "the sound image was not written";
    return;
  }
  EXPECT_EQ(sRun.iExitStatus, EXIT_INVALID_IMAGE) << sRun.sStdout;
  EXPECT_NE(sRun.sStdout.find(std::string("Image region list refused: ") + c.pcFault), std::string::npos)
      << sRun.sStdout;
  EXPECT_NE(sLog.find("Platform region and image region not match."), std::string::npos) << sLog;
  EXPECT_EQ(sLog.find("OVRIX 15h"), std::string::npos) << "a block was written";
  EXPECT_TRUE(sFlash == sOld);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RegionListEndToEnd,
    ::testing::Values(
        REGION_CASE{"Sound", {"--regions", "desc=0+4K,me=4K+1020K,bios=1M+3M"}, nullptr},
        REGION_CASE{"MeOverTheBios",
                    {"--regions", "desc=0+4K,me=4K+2M,bios=1M+3M"},
                    "region type 2 at 0x1000 overlaps region type 1 at 0x100000"},
        REGION_CASE{"BiosPastTheImage",
                    {"--layout-size", "8M", "--regions", "desc=0+4K,me=4K+1020K,bios=1M+7M"},
                    "region type 1 at 0x100000, size 0x700000, ends past the image (0x400000 bytes)"},
        // The BIOS region from 2 MB with its limit at 1 MB: reported as it stands, not left out.
        REGION_CASE{"BiosBaseAboveItsLimit",
                    {"--regions", "desc=0+4K,me=4K+1020K,bios=1M+3M"},
                    "region type 1 at 0x200000 has its base above its limit (size 0x0)",
                    {{REGION_REGISTERS + 4, std::string("\x00\x02\xFF\x00", 4)}}},
        // A region table past the 4 KB head the firmware reads: no list at all.
        REGION_CASE{"RegionTablePastTheHead",
                    {"--regions", "desc=0+4K,me=4K+1020K,bios=1M+3M"},
                    "the image carries a flash descriptor, but the firmware reads no region from it",
                    {{REGION_BASE_FIELD, std::string("\xFF", 1)}}},
        REGION_CASE{"EveryRegionUnused",
                    {"--regions", "desc=0+4K,me=4K+1020K,bios=1M+3M"},
                    "the image carries a flash descriptor, but the firmware reads no region from it",
                    {{REGION_REGISTERS, AllRegionsUnused()}}}),
    [](const ::testing::TestParamInfo<REGION_CASE>& s) { return std::string(s.param.pcName); });

}  // namespace
