// What the simulated firmware holds to, seen through the real program as a
// user runs it: the default machine's model and version checks, regions the
// platform locks, and the interface password in front of the writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "e2e/E2eRun.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

constexpr uint32_t PART_SIZE = 0x400000;
constexpr uint32_t ROM_BASE = 0xFFC00000;
constexpr uint32_t BLOCK = 0x1000;
constexpr int EXIT_LOAD_REFUSED = 25;
constexpr int EXIT_OVRIX_FAILED = 16;
constexpr int EXIT_INCORRECT_PASSWORD = 44;
constexpr const char* MODEL = "KAVRIT-SIM";
// The image builder's default descriptor: the ME region from 4K up to half the part.
constexpr uint32_t ME_OFFSET = 0x1000;
constexpr uint32_t ME_SIZE = PART_SIZE / 2 - ME_OFFSET;
// Blocks a new image changes: two in the ME region, one in the BIOS region.
const std::vector<uint32_t> CHANGED = {0x2000, 0x100000, 0x300000};

using e2e::RUN;
using e2e::WrittenBlocks;
using e2e::Count;

class FirmwarePromisesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n"); }

  void BuildImage(const std::string& sName, std::vector<std::string> asArgs) {
    asArgs.insert(asArgs.begin(), m_sWork.File(sName));
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  // old.bin: a descriptor image (with the descriptor arguments given) and a
  // version table of 1.00.00; new.bin: the same contents with the CHANGED
  // blocks and 1.00.01, its descriptor made with its own arguments.
  void BuildOldAndNew(const std::vector<std::string>& asOldDescriptor,
                      const std::vector<std::string>& asNewDescriptor) {
    BuildDescriptorImage("old", asOldDescriptor, "1.00.00");
    m_sOld = ReadWholeFile(m_sWork.File("old.bin"));
    ASSERT_EQ(m_sOld.size(), PART_SIZE);
    BuildDescriptorImage("new", asNewDescriptor, "1.00.01");
    m_sNew = ReadWholeFile(m_sWork.File("new.bin"));
  }

  void BuildDescriptorImage(const std::string& sName, std::vector<std::string> asDescriptor,
                            const std::string& sVersion) {
    asDescriptor.insert(asDescriptor.begin(), {"--kind", "descriptor", "--size", "4M", "--pattern", "random:7"});
    BuildImage(sName + "-desc.bin", asDescriptor);
    if (sName == "new") {
      std::string sChanged = ReadWholeFile(m_sWork.File("new-desc.bin"));
      for (uint32_t dwOffset : CHANGED) sChanged.replace(dwOffset, 8, "CHANGED!");
      WriteWholeFile(m_sWork.File("new-desc.bin"), sChanged);
    }
    BuildImage(sName + ".bin", {"--kind", "bvdt", "--from", m_sWork.File(sName + "-desc.bin"), "--product", MODEL,
                                "--version", sVersion});
  }

  // A fresh machine with the given keys, holding old.bin.
  void MakeMachine(std::vector<std::string> asKeys) {
    ++m_iMachine;
    asKeys.insert(asKeys.begin(), {"create", Machine()});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    WriteWholeFile(Machine() + "/flash.bin", m_sOld);
  }

  RUN Run(const std::vector<std::string>& asArgs, const std::vector<std::pair<std::string, std::string>>& asEnv) {
    std::remove(m_sWork.File("BrenoxFlash.Log").c_str());
    RUN sRun;
    sRun.sResult = RunProgram(KAVRIT_EXE, asArgs, asEnv, m_sWork.Path());
    sRun.sLog = ReadWholeFile(m_sWork.File("BrenoxFlash.Log"));
    return sRun;
  }

  RUN RunOnMachine(const std::vector<std::string>& asArgs) { return Run(asArgs, {{"KAVRIT_MACHINE", Machine()}}); }

  std::string Machine() const { return m_sWork.File("machine" + std::to_string(m_iMachine)); }
  std::string Flash() const { return ReadWholeFile(Machine() + "/flash.bin"); }



  TempDir m_sWork;
  std::string m_sOld, m_sNew;
  int m_iMachine = 0;
};

// The machine a user gets without KAVRIT_MACHINE, made on first use: its
// firmware asks for the model and version checks.
TEST_F(FirmwarePromisesEndToEnd, TheDefaultMachineTakesOnlyANewerImageOfItsOwnModel) {
  const std::vector<std::pair<std::string, std::string>> asDefault = {{"XDG_STATE_HOME", m_sWork.File("state")}};
  const std::string sFlash = m_sWork.File("state") + "/kavrit/machine/flash.bin";
  struct CASE {
    const char* pcModel;
    const char* pcVersion;
    const char* pcShown;
  };
  const std::vector<CASE> asRefused = {
      {"OTHER-MODEL", "1.00.01", "The ROM file does not match this platform."},
      {"KAVRIT-SIMX", "1.00.01", "The ROM file does not match this platform."},
      {MODEL, "0.99.00", "Your BIOS is already the latest"},
      {MODEL, "1.00.00", "Your BIOS is already the latest"},
  };
  for (const CASE& sCase : asRefused) {
    SCOPED_TRACE(std::string(sCase.pcModel) + " " + sCase.pcVersion);
    BuildImage("image.bin", {"--kind", "bvdt", "--size", "4M", "--pattern", "ff", "--product", sCase.pcModel,
                             "--version", sCase.pcVersion});
    RUN sRun = Run({"image.bin"}, asDefault);
    EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_LOAD_REFUSED) << sRun.sResult.sStdout;
    EXPECT_NE(sRun.sResult.sStdout.find(sCase.pcShown), std::string::npos) << sRun.sResult.sStdout;
    EXPECT_EQ(Count(sRun.sLog, "OVRIX 15h"), 0u);
    EXPECT_TRUE(ReadWholeFile(sFlash) == std::string(PART_SIZE, '\xFF')) << "the erased part was written";
  }
  BuildImage("image.bin",
             {"--kind", "bvdt", "--size", "4M", "--pattern", "ff", "--product", MODEL, "--version", "1.00.01"});
  RUN sRun = Run({"image.bin"}, asDefault);
  EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_TRUE(ReadWholeFile(sFlash) == ReadWholeFile(m_sWork.File("image.bin")));
}

// A full update of a part whose ME region the host may not write: every ME
// block is skipped as locked, the rest is written, the run succeeds.
TEST_F(FirmwarePromisesEndToEnd, ALockedRegionSurvivesAFullUpdate) {
  struct CASE {
    const char* pcName;
    std::vector<std::string> asOldDescriptor;  // image builder arguments of the part's descriptor
    std::vector<std::string> asNewDescriptor;  // and of the new image's
    std::vector<std::string> asMachine;
  };
  const std::vector<CASE> asCases = {
      {"[RomMap] LockedRegions", {}, {}, {"rommap.LockedRegions=me"}},
      {"the part's descriptor gives the host no write right", {"--access", "me=r"}, {"--access", "me=r"}, {}},
      // The new descriptor lands in block 0 first; the chipset's locks are those it started with.
      {"a new descriptor that would give the right", {"--access", "me=r"}, {}, {}},
      {"[RomMap] PlatformRegions with access 0",
       {},
       {},
       {"rommap.PlatformRegions=0:0:0x1000,2:0x1000:0x1FF000:0,1:0x200000:0x200000"}},
  };
  for (const CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    BuildOldAndNew(sCase.asOldDescriptor, sCase.asNewDescriptor);
    MakeMachine(sCase.asMachine);
    RUN sRun = RunOnMachine({"new.bin"});
    ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
    const std::string sFlash = Flash();
    EXPECT_TRUE(sFlash.substr(ME_OFFSET, ME_SIZE) == m_sOld.substr(ME_OFFSET, ME_SIZE)) << "the ME region changed";
    std::string sExpected = m_sNew;
    sExpected.replace(ME_OFFSET, ME_SIZE, m_sOld.substr(ME_OFFSET, ME_SIZE));
    EXPECT_TRUE(sFlash == sExpected) << "a block outside the ME region is not the new image's";
    EXPECT_EQ(Count(sRun.sLog, "State = ME lock (skip write rom)"), ME_SIZE / BLOCK);
    const std::set<uint32_t> asWritten = WrittenBlocks(sRun.sLog);
    EXPECT_EQ(asWritten.count(ROM_BASE + 0x300000), 1u) << sRun.sLog;
    for (uint32_t dwAddress : asWritten) {
      EXPECT_TRUE(dwAddress < ROM_BASE + ME_OFFSET || dwAddress >= ROM_BASE + ME_OFFSET + ME_SIZE) << dwAddress;
    }
  }
}

// With an interface password the firmware writes nothing for a run that did
// not give it; the right one lets the update through.
TEST_F(FirmwarePromisesEndToEnd, AnInterfacePasswordGuardsTheWrites) {
  BuildOldAndNew({}, {});
  struct CASE {
    const char* pcName;
    std::vector<std::string> asArgs;
    int iExit;
    const char* pcShown;
    bool bFlashed;
  };
  const std::vector<CASE> asCases = {
      {"no -OPW", {"new.bin"}, EXIT_OVRIX_FAILED, "Access prohibited.", false},
      {"a wrong password", {"new.bin", "-OPW:wrong"}, EXIT_INCORRECT_PASSWORD, "Incorrect password", false},
      {"the password", {"new.bin", "-OPW:s3cret"}, 0, "New     BIOS version: 1.00.01", true},
  };
  for (const CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    MakeMachine({"session.Password=s3cret"});
    RUN sRun = RunOnMachine(sCase.asArgs);
    EXPECT_EQ(sRun.sResult.iExitStatus, sCase.iExit) << sRun.sResult.sStdout;
    EXPECT_NE(sRun.sResult.sStdout.find(sCase.pcShown), std::string::npos) << sRun.sResult.sStdout;
    EXPECT_TRUE(Flash() == (sCase.bFlashed ? m_sNew : m_sOld));
    const std::string sState = ReadWholeFile(Machine() + "/firmware.state");
    EXPECT_EQ(sState.find("CompleteAction=2\n") != std::string::npos, sCase.bFlashed) << sState;
  }
}

}  // namespace
