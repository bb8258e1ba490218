// One run owns a machine: real runs and the machine tool on one machine
// directory, with the lock held by another run, by this test (flock on the
// directory, as any other program would take it) or by a run that died.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/E2eRun.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

constexpr int EXIT_MACHINE_REFUSED = 125;
constexpr int EXIT_TOOL_TROUBLE = 2;
constexpr const char* IN_USE = "is in use by another run";

class MachineLockEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=0\n"); }
  void TearDown() override { Release(); }

  void BuildImage(const std::string& sName, const std::string& sSize, const std::string& sPattern,
                  const std::string& sVersion) {
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, {m_sWork.File(sName), "--kind", "bvdt", "--size", sSize,
                                                         "--pattern", sPattern, "--product", "KAVRIT-SIM", "--version",
                                                         sVersion});
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  void MakeMachine(std::vector<std::string> asKeys) {
    asKeys.insert(asKeys.begin(), {"create", Machine(), "platform.Version=1.00.00"});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  // The lock as another program takes it; not passed on to the programs run.
  void Hold(const std::string& sDir) {
    m_iHeld = open(sDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(m_iHeld, 0);
    ASSERT_EQ(flock(m_iHeld, LOCK_EX | LOCK_NB), 0);
  }
  void Release() {
    if (m_iHeld >= 0) close(m_iHeld);
    m_iHeld = -1;
  }

  // Every file of the directory with its contents.
  static std::map<std::string, std::string> Files(const std::string& sDir) {
    std::map<std::string, std::string> as;
    for (const auto& sEntry : std::filesystem::directory_iterator(sDir)) {
      as[sEntry.path().filename().string()] = ReadWholeFile(sEntry.path().string());
    }
    return as;
  }

  std::string Machine() const { return m_sWork.File("machine"); }
  std::string Flash() const { return ReadWholeFile(Machine() + "/flash.bin"); }

  TempDir m_sWork;
  int m_iHeld = -1;
};

// Two updates started together on a 64 MB part, the second writing every block
// without the compare (-DC): the second waits for the first
// or is turned away, never interleaved with it.
TEST_F(MachineLockEndToEnd, TwoRunsAtOnceLeaveOneWholeImage) {
  BuildImage("a.bin", "64M", "random:1", "1.00.01");
  BuildImage("b.bin", "64M", "random:2", "1.00.02");
  MakeMachine({"flash.size=64M"});
  const std::string sScript =
      "\"$0\" a.bin >a.out 2>a.err & p=$!; \"$0\" b.bin -DC >b.out 2>b.err; echo $? >b.rc; wait $p; echo $? >a.rc";
  PROGRAM_RESULT sBoth = RunProgram("/bin/sh", {"-c", sScript, KAVRIT_EXE}, {{"KAVRIT_MACHINE", Machine()}},
                                    m_sWork.Path());
  ASSERT_EQ(sBoth.iExitStatus, 0) << sBoth.sStderr;
  const int iExitA = std::stoi(ReadWholeFile(m_sWork.File("a.rc")));
  const int iExitB = std::stoi(ReadWholeFile(m_sWork.File("b.rc")));
  for (const auto& [pcRun, iExit] : {std::pair{"a", iExitA}, std::pair{"b", iExitB}}) {
    SCOPED_TRACE(pcRun);
    const std::string sErr = ReadWholeFile(m_sWork.File(std::string(pcRun) + ".err"));
    EXPECT_TRUE(iExit == 0 || iExit == EXIT_MACHINE_REFUSED) << iExit << sErr;
    if (iExit == EXIT_MACHINE_REFUSED) {
      EXPECT_NE(sErr.find(IN_USE), std::string::npos) << sErr;
    }
  }
  EXPECT_TRUE(iExitA == 0 || iExitB == 0);
  const std::string sFlash = Flash();
  const bool bWholeA = sFlash == ReadWholeFile(m_sWork.File("a.bin"));
  const bool bWholeB = sFlash == ReadWholeFile(m_sWork.File("b.bin"));
  EXPECT_TRUE(bWholeA || bWholeB) << "the flash mixes the two images";
  // A refused run leaves the other's image.
  EXPECT_TRUE(iExitA == 0 || bWholeB);
  EXPECT_TRUE(iExitB == 0 || bWholeA);
}

TEST_F(MachineLockEndToEnd, ARunFindingTheMachineHeldWaitsThenIsRefusedBeforeTouchingAFile) {
  BuildImage("new.bin", "4M", "random:3", "1.00.01");
  MakeMachine({});
  const std::map<std::string, std::string> asBefore = Files(Machine());
  Hold(Machine());
  const auto tStart = std::chrono::steady_clock::now();
  e2e::RUN sRun = e2e::RunOnMachine(m_sWork, Machine(), {"new.bin"});
  const auto tWaited = std::chrono::steady_clock::now() - tStart;
  EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_MACHINE_REFUSED);
  EXPECT_NE(sRun.sResult.sStderr.find("kavrit: simulated machine: the machine in " + Machine() + " " + IN_USE),
            std::string::npos)
      << sRun.sResult.sStderr;
  EXPECT_EQ(sRun.sResult.sStdout, "") << "the program started without its machine";
  EXPECT_GE(tWaited, std::chrono::seconds(2)) << "refused without waiting";
  EXPECT_TRUE(Files(Machine()) == asBefore) << "a file of the held machine changed";
}

TEST_F(MachineLockEndToEnd, ARunGoesOnOnceTheHolderLetsGo) {
  BuildImage("new.bin", "4M", "random:3", "1.00.01");
  MakeMachine({});
  Hold(Machine());
  std::thread sLetGo([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Release();
  });
  e2e::RUN sRun = e2e::RunOnMachine(m_sWork, Machine(), {"new.bin"});
  sLetGo.join();
  EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStderr;
  EXPECT_TRUE(Flash() == ReadWholeFile(m_sWork.File("new.bin")));
}

// A run cut off mid-write (the process ends as at a power cut) holds nothing afterwards.
TEST_F(MachineLockEndToEnd, ARunThatDiedLeavesTheMachineFree) {
  BuildImage("new.bin", "4M", "random:3", "1.00.01");
  MakeMachine({"faults.PowerCutAfterFlashWrites=3"});
  e2e::RUN sCut = e2e::RunOnMachine(m_sWork, Machine(), {"new.bin"});
  ASSERT_EQ(sCut.sResult.iExitStatus, 137) << sCut.sResult.sStderr;
  const auto tStart = std::chrono::steady_clock::now();
  PROGRAM_RESULT sShow = RunProgram(KAVRIT_MACHINE_TOOL, {"show", Machine()});
  EXPECT_EQ(sShow.iExitStatus, 0) << sShow.sStderr;
  EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(2));
}

// show, compare and create over an existing directory, all started while the
// lock is held (together, so the test waits out the bound once).
TEST_F(MachineLockEndToEnd, TheMachineToolTakesTheSameLock) {
  BuildImage("new.bin", "4M", "random:3", "1.00.01");
  MakeMachine({});
  const std::string sEmpty = m_sWork.File("empty");
  std::filesystem::create_directory(sEmpty);
  const std::map<std::string, std::string> asBefore = Files(Machine());
  const std::vector<std::vector<std::string>> asCases = {
      {"show", Machine()},
      {"compare", Machine(), m_sWork.File("new.bin")},
      {"create", Machine(), "flash.size=8M"},
  };
  std::string sScript;
  for (size_t i = 0; i < asCases.size(); i++) {
    sScript += "(\"$0\"";
    for (const std::string& sArg : asCases[i]) sScript += " '" + sArg + "'";
    sScript += " >" + std::to_string(i) + ".out 2>" + std::to_string(i) + ".err; echo $? >" + std::to_string(i) + ".rc) & ";
  }
  sScript += "\"$0\" create '" + sEmpty + "' >e.out 2>e.err; echo $? >e.rc; wait";
  Hold(Machine());
  const int iEmpty = open(sEmpty.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(iEmpty, LOCK_EX | LOCK_NB), 0);
  PROGRAM_RESULT sAll = RunProgram("/bin/sh", {"-c", sScript, KAVRIT_MACHINE_TOOL}, {}, m_sWork.Path());
  close(iEmpty);
  Release();
  ASSERT_EQ(sAll.iExitStatus, 0) << sAll.sStderr;
  for (const std::string& sRun : {std::string("0"), std::string("1"), std::string("2"), std::string("e")}) {
    SCOPED_TRACE(sRun);
    EXPECT_EQ(std::stoi(ReadWholeFile(m_sWork.File(sRun + ".rc"))), EXIT_TOOL_TROUBLE);
    const std::string sErr = ReadWholeFile(m_sWork.File(sRun + ".err"));
    EXPECT_NE(sErr.find(IN_USE), std::string::npos) << sErr;
    EXPECT_EQ(ReadWholeFile(m_sWork.File(sRun + ".out")), "");
  }
  EXPECT_TRUE(Files(Machine()) == asBefore);
  EXPECT_TRUE(std::filesystem::is_empty(sEmpty)) << "create made files in a held directory";
  // Free again, the tool works as before.
  EXPECT_EQ(RunProgram(KAVRIT_MACHINE_TOOL, {"create", sEmpty}).iExitStatus, 0);
  EXPECT_EQ(RunProgram(KAVRIT_MACHINE_TOOL, {"show", Machine()}).iExitStatus, 0);
}

}  // namespace
