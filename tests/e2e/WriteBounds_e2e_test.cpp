// The real program on a 1 MB part with areas the firmware keeps, with options
// that limit what an update writes: the flash must end up holding the old
// image with exactly the asked bytes of the new one, and a run that cannot
// finish must refuse before its first write. A second run of the same line
// must find nothing more to do.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/E2eRun.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

constexpr uint32_t PART_SIZE = 0x100000;
constexpr const char* DOS_MODE = "reservedbuffer.enabled=0";

// Bytes [dwFlash, dwFlash + dwSize) of the part come from the new image at dwFrom.
struct NEW_SPAN {
  uint32_t dwFlash;
  uint32_t dwSize;
  uint32_t dwFrom;
};

struct BOUNDS_CASE {
  const char* pcName;
  std::vector<std::string> asMachine;
  std::vector<std::string> asArgs;
  std::vector<NEW_SPAN> asSpans;  // empty: nothing written
  int iExitStatus;
  const char* pcShown;  // a line the screen must show, or null
};

void PrintTo(const BOUNDS_CASE& c, std::ostream* pOut) { *pOut << c.pcName; }

class WriteBoundsEndToEnd : public ::testing::TestWithParam<BOUNDS_CASE> {
 protected:
  void SetUp() override {
    // Both images carry the image builder's descriptor: ME up to half the part, BIOS the upper half.
    Build("old-desc.bin", {"--kind", "descriptor", "--size", "1M", "--pattern", "random:2"});
    Build("old.bin", {"--kind", "bvdt", "--from", m_sWork.File("old-desc.bin"), "--version", "1.00.00", "--product",
                      "KAVRIT-SIM"});
    Build("new-desc.bin", {"--kind", "descriptor", "--size", "1M", "--pattern", "random:1"});
    Build("new.bin", {"--kind", "bvdt", "--from", m_sWork.File("new-desc.bin"), "--version", "1.00.01", "--product",
                      "KAVRIT-SIM"});
    m_sOld = ReadWholeFile(m_sWork.File("old.bin"));
    m_sNew = ReadWholeFile(m_sWork.File("new.bin"));
    ASSERT_EQ(m_sOld.size(), PART_SIZE);
    ASSERT_EQ(m_sNew.size(), PART_SIZE);
    WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n");
  }

  void Build(const std::string& sName, std::vector<std::string> asArgs) {
    asArgs.insert(asArgs.begin(), m_sWork.File(sName));
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  void MakeMachine(std::vector<std::string> asKeys) {
    asKeys.insert(asKeys.begin(), {"create", Machine(), "flash.size=1M", "platform.Version=0.99.00"});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    WriteWholeFile(Machine() + "/flash.bin", m_sOld);
  }

  std::string Expected(const std::vector<NEW_SPAN>& asSpans) const {
    std::string s = m_sOld;
    for (const NEW_SPAN& x : asSpans) s.replace(x.dwFlash, x.dwSize, m_sNew.substr(x.dwFrom, x.dwSize));
    return s;
  }

  std::string Machine() const { return m_sWork.File("machine"); }
  std::string Flash() const { return ReadWholeFile(Machine() + "/flash.bin"); }

  TempDir m_sWork;
  std::string m_sOld, m_sNew;
};

// The first differing offset, for a readable failure.
std::string FirstDifference(const std::string& sGot, const std::string& sWanted) {
  if (sGot.size() != sWanted.size()) return "sizes differ";
  for (size_t i = 0; i < sGot.size(); ++i) {
    if (sGot[i] != sWanted[i]) return "first difference at part offset " + std::to_string(i);
  }
  return "equal";
}

// Whether the written block at dwOffset holds asked bytes in its first 4 KB
// (every block of these parts is at least that large).
bool TouchesSpans(uint32_t dwOffset, const std::vector<NEW_SPAN>& asSpans) {
  for (const NEW_SPAN& x : asSpans) {
    if (dwOffset < x.dwFlash + x.dwSize && x.dwFlash < dwOffset + 0x1000) return true;
  }
  return false;
}

TEST_P(WriteBoundsEndToEnd, WritesOnlyWhatWasAsked) {
  const BOUNDS_CASE& c = GetParam();
  MakeMachine(c.asMachine);
  const e2e::RUN sRun = e2e::RunOnMachine(m_sWork, Machine(), c.asArgs);
  EXPECT_EQ(sRun.sResult.iExitStatus, c.iExitStatus) << sRun.sResult.sStdout;
  const std::string sWanted = Expected(c.asSpans);
  const std::string sFlash = Flash();
  EXPECT_TRUE(sFlash == sWanted) << FirstDifference(sFlash, sWanted);
  if (c.pcShown != nullptr) {
    EXPECT_NE(sRun.sResult.sStdout.find(c.pcShown), std::string::npos) << sRun.sResult.sStdout;
  }
  for (uint32_t dwAddress : e2e::WrittenBlocks(sRun.sLog)) {
    EXPECT_TRUE(TouchesSpans(dwAddress - (0u - PART_SIZE), c.asSpans)) << "wrote the block at " << std::hex << dwAddress;
  }
  if (c.asSpans.empty()) {
    EXPECT_NE(ReadWholeFile(Machine() + "/firmware.state").find("CompleteAction=0\n"), std::string::npos);
  }

  // The same line again: the same answer, and no block is written twice.
  const e2e::RUN sAgain = e2e::RunOnMachine(m_sWork, Machine(), c.asArgs);
  EXPECT_EQ(sAgain.sResult.iExitStatus, c.iExitStatus) << sAgain.sResult.sStdout;
  EXPECT_TRUE(e2e::WrittenBlocks(sAgain.sLog).empty()) << sAgain.sLog;
  EXPECT_TRUE(Flash() == sWanted);
}

const std::vector<NEW_SPAN> BIOS_REGION = {{0x80000, 0x80000, 0x80000}};

INSTANTIATE_TEST_SUITE_P(
    Bounds, WriteBoundsEndToEnd,
    ::testing::Values(
        // A private area across two ME blocks: the region option never wrote them.
        BOUNDS_CASE{"RegionOptionBesideAPrivateArea", {"rommap.private=0xFFF40800:0x1000"}, {"new.bin", "-BIOS"},
                    BIOS_REGION, 0, nullptr},
        BOUNDS_CASE{"RegionOptionBesideAKeptRegion", {"rommap.regions=16:0xFFF40800:0x1000"}, {"new.bin", "-BIOS"},
                    BIOS_REGION, 0, nullptr},
        // The piece lands at 80000h whole; the private area at 2800h is not in it.
        BOUNDS_CASE{"UpdateBlockPieceWithAPrivateAreaElsewhere",
                    {"rommap.private=0xFFF02800:0x1000"},
                    {"new.bin", "-E:0,10000,FFF80000"},
                    {{0x80000, 0x10000, 0}},
                    0,
                    nullptr},
        BOUNDS_CASE{"UpdateBlockPieceKeepsThePrivateAreaInIt",
                    {"rommap.private=0xFFF82800:0x1000"},
                    {"new.bin", "-E:0,10000,FFF80000"},
                    {{0x80000, 0x2800, 0}, {0x83800, 0xC800, 0x3800}},
                    0,
                    nullptr},
        // Its second 64 KB block would reach 16 KB past 4 GB: it stops at the part's end.
        BOUNDS_CASE{"UpdateBlockPieceEndingNearThePartsEnd",
                    {"flash.blockmap=16x64K", DOS_MODE},
                    {"new.bin", "-E:0,18000,FFFE4000"},
                    {{0xE4000, 0x18000, 0}},
                    0,
                    nullptr},
        // Private areas inside the NV area: one across two blocks, one a whole block.
        BOUNDS_CASE{"NvStorageKeepsThePrivateAreasInIt",
                    {"rommap.wholemap=6:0xFFF80000:0x20000", "rommap.private=0xFFF81800:0x1000,0xFFF90000:0x1000"},
                    {"new.bin", "-SPN"},
                    {{0x80000, 0x1800, 0x80000}, {0x82800, 0xD800, 0x82800}, {0x91000, 0xF000, 0x91000}},
                    0,
                    nullptr},
        // The session's buffer carries 32,785 bytes: 64 KB blocks are refused before the 4 KB ones are written.
        BOUNDS_CASE{"SixtyFourKilobyteBlocksInTheSessionBuffer",
                    {"flash.blockmap=16x4K,15x64K"},
                    {"new.bin"},
                    {},
                    43,
                    "Update with the reserved buffer (function 83h) turned off"},
        BOUNDS_CASE{"SixtyFourKilobyteUpdateBlocksInTheSessionBuffer",
                    {"flash.blockmap=16x64K"},
                    {"new.bin", "-E:0,10000,FFF80000"},
                    {},
                    43,
                    "Flash blocks of 0x10000 bytes do not fit the firmware's reserved buffer of 0x8011 bytes"},
        BOUNDS_CASE{"SixtyFourKilobyteBlocksThroughDosMemory",
                    {"flash.blockmap=16x4K,15x64K", DOS_MODE},
                    {"new.bin"},
                    {{0, PART_SIZE, 0}},
                    0,
                    nullptr}),
    [](const ::testing::TestParamInfo<BOUNDS_CASE>& i) { return std::string(i.param.pcName); });

}  // namespace
