// The EC and ME updates as a user runs them: the real program on a machine
// with an EC part and an ME special area; what counts is what the simulated
// EC and ME hold afterwards, the screen, the log and the exit status.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "e2e/E2eRun.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

constexpr uint32_t EC_PART = 0x40000;
constexpr const char* DOS_MODE = "reservedbuffer.enabled=0";

using e2e::RUN;
using e2e::Count;

std::string RandomBytes(size_t nSize, unsigned iSeed) {
  std::mt19937 sGen(iSeed);
  std::string s(nSize, '\0');
  for (char& c : s) c = static_cast<char>(sGen() & 0xFF);
  return s;
}

class EcMeEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, {m_sWork.File("bios.bin"), "--kind", "bvdt", "--size", "4M",
                                                         "--pattern", "random:1", "--product", "KAVRIT-SIM",
                                                         "--version", "1.00.01"});
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  void MakeMachine(std::vector<std::string> asKeys) {
    ++m_iMachine;
    asKeys.insert(asKeys.begin(), {"create", Machine(), "platform.Version=1.00.00", "ec.size=256K"});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  void Settings(const std::string& sText) { WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n" + sText); }

  RUN Run(const std::vector<std::string>& asArgs) { return e2e::RunOnMachine(m_sWork, Machine(), asArgs); }

  std::string Machine() const { return m_sWork.File("machine" + std::to_string(m_iMachine)); }
  std::string MachineFile(const std::string& sName) const { return ReadWholeFile(Machine() + "/" + sName); }


  TempDir m_sWork;
  int m_iMachine = 0;
};

// 3 x 64 KB + 1 bytes: four blocks, the last one short. On either protocol the
// EC ends up holding the file, then FFh: nothing from past the file's end.
TEST_F(EcMeEndToEnd, EcFileReachesTheEcBlockByBlockOnBothProtocols) {
  const std::string sEc = RandomBytes(3 * 0x10000 + 1, 7);
  WriteWholeFile(m_sWork.File("ec.bin"), sEc);
  Settings("[UpdateEC]\nFlag=1\nEC_Path=ec.bin\nProgress_Bar=1\nEC_BlockSize=64\n");
  for (const char* pcVersion : {"0x1807", "0x1808"}) {
    MakeMachine({DOS_MODE, std::string("identity.InterfaceVersion=") + pcVersion});
    RUN sRun = Run({"bios.bin"});
    ASSERT_EQ(sRun.sResult.iExitStatus, 0) << pcVersion << sRun.sResult.sStdout;
    const std::string sHeld = MachineFile("ec.bin");
    ASSERT_EQ(sHeld.size(), EC_PART) << pcVersion;
    EXPECT_TRUE(sHeld.compare(0, sEc.size(), sEc) == 0) << pcVersion;
    EXPECT_EQ(sHeld.find_first_not_of('\xFF', sEc.size()), std::string::npos) << pcVersion;
    EXPECT_NE(sRun.sResult.sStdout.find("Updating EC complete."), std::string::npos) << sRun.sResult.sStdout;
    EXPECT_NE(sRun.sResult.sStdout.find("Updating EC 100% "), std::string::npos) << sRun.sResult.sStdout;
    EXPECT_EQ(sRun.sResult.sStdout.find("%%"), std::string::npos) << sRun.sResult.sStdout;
    // Four blocks; the older protocol sends one more call with the write mode.
    EXPECT_EQ(Count(sRun.sLog, "OVRIX 20h"), std::string(pcVersion) == "0x1807" ? 5u : 4u) << pcVersion;
  }
}

TEST_F(EcMeEndToEnd, EcThatAlreadyHoldsTheImageIsNotWrittenWithEcc) {
  const std::string sEc = RandomBytes(EC_PART, 3);
  WriteWholeFile(m_sWork.File("ec.bin"), sEc);
  Settings("[UpdateEC]\nFlag=1\nEC_Path=ec.bin\nProgress_Bar=1\nEC_BlockSize=64\n");
  MakeMachine({DOS_MODE, "identity.InterfaceVersion=0x1808"});
  WriteWholeFile(Machine() + "/ec.bin", sEc);
  RUN sRun = Run({"bios.bin", "-ECC"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_EQ(Count(sRun.sLog, "OVRIX 20h"), 0u) << sRun.sLog;
  EXPECT_NE(sRun.sResult.sStdout.find("Updating EC complete."), std::string::npos);
  for (const char* pcShown : {"Updating EC 0% ", "Updating EC 100% "}) {
    EXPECT_NE(sRun.sResult.sStdout.find(pcShown), std::string::npos) << pcShown << sRun.sResult.sStdout;
  }
  EXPECT_EQ(sRun.sResult.sStdout.find("%%"), std::string::npos) << sRun.sResult.sStdout;
  EXPECT_TRUE(MachineFile("ec.bin") == sEc);
}

// An EC whose read-back always differs: every pass is written and fails its
// verification, then message 94.
TEST_F(EcMeEndToEnd, EcvWithAReadBackFaultEndsWithMessage94AfterTheRetries) {
  WriteWholeFile(m_sWork.File("ec.bin"), RandomBytes(EC_PART, 5));
  Settings("[UpdateEC]\nFlag=1\nEC_Path=ec.bin\nProgress_Bar=1\nEC_BlockSize=64\n");
  MakeMachine({DOS_MODE, "identity.InterfaceVersion=0x1808", "faults.EcReadBackDiffer=1"});
  RUN sRun = Run({"bios.bin", "-ECV", "-RT:3"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 6) << sRun.sResult.sStdout;
  EXPECT_EQ(Count(sRun.sResult.sStdout, "EC Verify Fail!"), 4u) << sRun.sResult.sStdout;
  EXPECT_EQ(Count(sRun.sLog, "OVRIX 20h"), 16u);
  EXPECT_NE(sRun.sResult.sStdout.find("EC Update Fail."), std::string::npos);
  // The completion call still follows the failed EC update.
  EXPECT_NE(MachineFile("firmware.state").find("CompleteCount=1"), std::string::npos);
}

TEST_F(EcMeEndToEnd, EcrWritesTheEcContentsToTheFile) {
  MakeMachine({DOS_MODE});
  const std::string sEc = RandomBytes(EC_PART, 9);
  WriteWholeFile(Machine() + "/ec.bin", sEc);
  Settings("");
  RUN sRun = Run({"dump.bin", "-ECR"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_NE(sRun.sResult.sStdout.find("Read EC success!"), std::string::npos);
  EXPECT_TRUE(ReadWholeFile(m_sWork.File("dump.bin")) == sEc);
}

// 8 MB in 4 KB blocks is 2048 blocks; the 8-bit index would write only a
// part of them and report success. Nothing reaches the EC.
TEST_F(EcMeEndToEnd, EcImageOfMoreThan255BlocksIsRefusedBeforeTheFirstBlock) {
  WriteWholeFile(m_sWork.File("ec.bin"), RandomBytes(0x800000, 11));
  Settings("[UpdateEC]\nFlag=1\nEC_Path=ec.bin\nProgress_Bar=1\nEC_BlockSize=4\n");
  MakeMachine({DOS_MODE, "ec.size=8M"});
  RUN sRun = Run({"bios.bin"});
  EXPECT_NE(sRun.sResult.iExitStatus, 0);
  EXPECT_NE(sRun.sResult.sStdout.find("Ec file size input error."), std::string::npos) << sRun.sResult.sStdout;
  EXPECT_EQ(Count(sRun.sLog, "OVRIX 20h"), 0u);
  EXPECT_EQ(MachineFile("ec.bin"), "");
}

TEST_F(EcMeEndToEnd, MeFileReachesTheMeInBlocksWithTheClosingCall) {
  const std::string sMe = RandomBytes(0x100000, 13);
  WriteWholeFile(m_sWork.File("me.bin"), sMe);
  Settings("");
  MakeMachine({DOS_MODE, "identity.InterfaceVersion=0x1808"});
  RUN sRun = Run({"bios.bin", "-CM:me.bin"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_TRUE(MachineFile("me.bin") == sMe);
  // 16 blocks, then the closing call; on this interface it carries CL EFh.
  EXPECT_EQ(MachineFile("me.state"), "Blocks=16\nClosed=1\nCloseCl=239\n");
  EXPECT_NE(sRun.sResult.sStdout.find("Special data flash complete."), std::string::npos);
}

// An interface of 18h.05h or older has no ME special area: asking for an ME
// update there stops the run before the BIOS is written, and says why.
TEST_F(EcMeEndToEnd, MeUpdateOnAnInterfaceWithoutTheMeAreaIsRefusedBeforeAnyWrite) {
  WriteWholeFile(m_sWork.File("me.bin"), RandomBytes(0x100000, 13));
  Settings("");
  MakeMachine({DOS_MODE, "identity.InterfaceVersion=0x1805"});
  const std::string sFlash = MachineFile("flash.bin");
  RUN sRun = Run({"bios.bin", "-CM:me.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 4) << sRun.sResult.sStdout;
  EXPECT_NE(sRun.sResult.sStdout.find("ME update not possible: firmware interface 18h.05h has no ME special area."),
            std::string::npos)
      << sRun.sResult.sStdout;
  EXPECT_EQ(Count(sRun.sLog, "OVRIX 15h"), 0u);
  EXPECT_EQ(Count(sRun.sLog, "OVRIX 31h"), 0u);
  EXPECT_TRUE(MachineFile("flash.bin") == sFlash);
  EXPECT_NE(MachineFile("firmware.state").find("CompleteAction=0\n"), std::string::npos);
}

TEST_F(EcMeEndToEnd, FailingMeBlockEndsTheMeWriteAndTheRunGoesOnToCompletion) {
  WriteWholeFile(m_sWork.File("me.bin"), RandomBytes(0x100000, 17));
  Settings("");
  MakeMachine({DOS_MODE, "identity.InterfaceVersion=0x1808", "faults.MeFailFromBlock=3"});
  RUN sRun = Run({"bios.bin", "-CM:me.bin"});
  EXPECT_NE(sRun.sResult.sStdout.find("OVRIX failed.  (31h)"), std::string::npos) << sRun.sResult.sStdout;
  EXPECT_EQ(MachineFile("me.state"), "");
  EXPECT_NE(MachineFile("firmware.state").find("CompleteCount=1"), std::string::npos);
  EXPECT_EQ(sRun.sResult.iExitStatus, 16);
}

TEST_F(EcMeEndToEnd, MeSizesOutsideThePowersOfTwoAreRefusedBeforeTheFlash) {
  Settings("");
  for (size_t nSize : {size_t{3 * 0x10000}, size_t{0x8000}, size_t{0x1000000}}) {
    WriteWholeFile(m_sWork.File("me.bin"), RandomBytes(nSize, 19));
    MakeMachine({DOS_MODE, "identity.InterfaceVersion=0x1808", "me.size=16M"});
    RUN sRun = Run({"bios.bin", "-CM:me.bin"});
    EXPECT_NE(sRun.sResult.iExitStatus, 0) << nSize;
    EXPECT_NE(sRun.sResult.sStdout.find("ME file size input error"), std::string::npos) << nSize;
    EXPECT_EQ(Count(sRun.sLog, "OVRIX 31h"), 0u) << nSize;
    EXPECT_EQ(Count(sRun.sLog, "Write success."), 0u) << nSize;
  }
}

// The reserved buffer of the buffer modes holds 8011h bytes a call: the small
// EC blocks fit there; the 64 KB read (22h) and the ME blocks (31h) need DOS memory.
TEST_F(EcMeEndToEnd, BufferModesTakeTheSmallCallsAndRefuseTheLargeOnes) {
  struct CASE {
    const char* pcMode;
    std::vector<std::string> asKeys;
  };
  const std::vector<CASE> asCases = {
      {"reserved buffer", {}},
      {"OVRI table", {"reservedbuffer.enabled=0", "session.enabled=0", "acpi.Ovri=1"}},
  };
  const std::string sEc = RandomBytes(0x20000, 23);
  WriteWholeFile(m_sWork.File("ec.bin"), sEc);
  WriteWholeFile(m_sWork.File("me.bin"), RandomBytes(0x10000, 29));
  for (const CASE& s : asCases) {
    std::vector<std::string> asKeys = s.asKeys;
    asKeys.push_back("identity.InterfaceVersion=0x1808");
    MakeMachine(asKeys);
    Settings("[UpdateEC]\nFlag=1\nEC_Path=ec.bin\nProgress_Bar=1\nEC_BlockSize=32\n");
    RUN sEcRun = Run({"bios.bin"});
    EXPECT_EQ(sEcRun.sResult.iExitStatus, 0) << s.pcMode << sEcRun.sResult.sStdout;
    EXPECT_TRUE(MachineFile("ec.bin").compare(0, sEc.size(), sEc) == 0) << s.pcMode;

    Settings("");
    RUN sRead = Run({"dump.bin", "-ECR"});
    // The failed 22h's code stands before the command's own (12).
    EXPECT_EQ(sRead.sResult.iExitStatus, 16) << s.pcMode;
    EXPECT_NE(sRead.sResult.sStdout.find("Read EC fail."), std::string::npos) << s.pcMode;
    EXPECT_NE(sRead.sResult.sStdout.find("OVRIX failed.  (22h)"), std::string::npos) << s.pcMode;
    EXPECT_NE(sRead.sResult.sStdout.find("Internal Error B9"), std::string::npos) << s.pcMode;
    EXPECT_FALSE(FileExists(m_sWork.File("dump.bin"))) << s.pcMode;

    // Every ME call carries a whole 64 KB block: refused before the BIOS is
    // written, since the ME part would fail after it, on every rerun.
    const std::string sFlash = MachineFile("flash.bin");
    RUN sMe = Run({"bios.bin", "-CM:me.bin"});
    EXPECT_EQ(sMe.sResult.iExitStatus, 43) << s.pcMode << sMe.sResult.sStdout;
    EXPECT_NE(sMe.sResult.sStdout.find("ME blocks of 0x10000 bytes do not fit the firmware's reserved buffer"),
              std::string::npos)
        << s.pcMode << sMe.sResult.sStdout;
    EXPECT_EQ(Count(sMe.sLog, "OVRIX 15h"), 0u) << s.pcMode;
    EXPECT_EQ(Count(sMe.sLog, "OVRIX 31h"), 0u) << s.pcMode;
    EXPECT_TRUE(MachineFile("flash.bin") == sFlash) << s.pcMode;
  }
}

}  // namespace
