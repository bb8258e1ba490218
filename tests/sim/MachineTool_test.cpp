#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "SimCrc32.h"
#include "SimFlash.h"
#include "SimTestMachine.h"
#include "support/RunProgram.h"

namespace {

struct RUN {
  int iExit;
  std::string sOut;
};

// The command goes through a shell, which splits it at spaces, and the added redirection puts
// stderr into sOut along with stdout. iExit is -1, a value no exit status can have, when the
// command could not be started or did not exit normally.
RUN RunTool(const std::string& sCommand) {
  RUN sRun{-1, ""};
  FILE* pPipe = popen((sCommand + " 2>&1").c_str(), "r");
  if (!pPipe) return sRun;
  char acBuffer[4096];
  // The output is read to its end before pclose, so a tool that prints more than the pipe holds is
  // not left blocked while the test waits for it.
  size_t nRead;
  while ((nRead = fread(acBuffer, 1, sizeof(acBuffer), pPipe)) > 0) sRun.sOut.append(acBuffer, nRead);
  int iStatus = pclose(pPipe);
  sRun.iExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
  return sRun;
}

}  // namespace

using MachineToolTest = SimTestMachine;

TEST_F(MachineToolTest, CreateThenShowReportsTheSettingsAndTheErasedFlash) {
  RUN sCreate = RunTool(std::string(KAVRIT_MACHINE_TOOL) + " create " + m_sDir + " flash.size=8M dos.version=5.50");
  ASSERT_EQ(sCreate.iExit, 0) << sCreate.sOut;
  RUN sShow = RunTool(std::string(KAVRIT_MACHINE_TOOL) + " show " + m_sDir);
  ASSERT_EQ(sShow.iExit, 0) << sShow.sOut;
  // 8M of 0xFF is what an erased flash holds, in 8388608 / 4096 = 2048 blocks; the expected
  // checksum is computed from it instead of being written down as a constant.
  std::vector<uint8_t> abyErased(8 * 1024 * 1024, 0xFF);
  char acCrc[64];
  std::snprintf(acCrc, sizeof(acCrc), "Flash CRC32    0x%08X, 2048 of 2048 blocks erased", SimCrc32(abyErased.data(), abyErased.size()));
  for (const std::string& sLine : std::vector<std::string>{"DOS version    5.50", "Flash          8M (8388608 bytes), 2048 blocks: 2048x4K",
                                   "SMI            port 0xB2, command value 0xE2", "Faults         none", acCrc}) {
    EXPECT_NE(sShow.sOut.find(sLine), std::string::npos) << sLine << "\n" << sShow.sOut;
  }
  // A second create on the same directory must be refused, not replace the machine that is there.
  RUN sAgain = RunTool(std::string(KAVRIT_MACHINE_TOOL) + " create " + m_sDir);
  EXPECT_EQ(sAgain.iExit, 2);
  EXPECT_NE(sAgain.sOut.find("already holds a machine"), std::string::npos);
}

TEST_F(MachineToolTest, CompareNamesTheDifferingBlocksOfAnImageOrAnotherMachine) {
  const std::string sTool = KAVRIT_MACHINE_TOOL;
  ASSERT_EQ(RunTool(sTool + " create " + m_sDir + " flash.size=16K").iExit, 0);
  ASSERT_EQ(RunTool(sTool + " create " + m_sRoot + "/other flash.size=16K").iExit, 0);
  ASSERT_EQ(RunTool(std::string(KAVRIT_IMAGE_BUILDER) + " " + m_sRoot + "/erased.bin --size 16K").iExit, 0);
  ASSERT_EQ(RunTool(std::string(KAVRIT_IMAGE_BUILDER) + " " + m_sRoot + "/small.bin --size 8K --pattern inc").iExit, 0);
  EXPECT_EQ(RunTool(sTool + " compare " + m_sDir + " " + m_sRoot + "/erased.bin").iExit, 0);
  EXPECT_EQ(RunTool(sTool + " compare " + m_sDir + " " + m_sRoot + "/other").iExit, 0);
  EXPECT_EQ(RunTool(sTool + " compare " + m_sDir + " " + m_sRoot + "/small.bin").iExit, 2);

  Reopen();
  std::vector<uint8_t> abyBlock(4096, 0);
  ASSERT_TRUE(SimFlashWriteBlock(2, abyBlock.data(), 4096));
  MachinePortOut(0x72, 5, 1);
  MachinePortOut(0x73, 0x42, 1);
  SimCloseMachine();  // the tool waits for a machine in use
  RUN sImage = RunTool(sTool + " compare " + m_sDir + " " + m_sRoot + "/erased.bin");
  EXPECT_EQ(sImage.iExit, 1);
  EXPECT_NE(sImage.sOut.find("block 2 at 0x00002000 (4K) differs"), std::string::npos) << sImage.sOut;
  EXPECT_NE(sImage.sOut.find("1 of 4 flash blocks differ"), std::string::npos) << sImage.sOut;
  RUN sMachine = RunTool(sTool + " compare " + m_sDir + " " + m_sRoot + "/other");
  EXPECT_EQ(sMachine.iExit, 1);
  EXPECT_NE(sMachine.sOut.find("CMOS bank 1 byte 0x05: 42 vs 00"), std::string::npos) << sMachine.sOut;
}

// The tool and the program read machine.ini with the same code: a machine the
// tool makes always opens in the program, and a value the program would
// refuse is refused by create (leaving nothing behind) and by show.
TEST_F(MachineToolTest, CreateAcceptsExactlyTheMachinesTheProgramOpens) {
  struct CASE {
    const char* pcSetting;
    const char* pcRefusal;  // null: accepted
  };
  // The accepted entries mix hex, decimal and K or M sizes and leave out optional last fields;
  // 4294901760 is 0xFFFF0000 in decimal. A refusal has to quote the offending entry or region
  // name, not just the key.
  const CASE asCases[] = {
      {"rommap.platformregions=0:0:4K:1,1:4K:4092K", nullptr},
      {"rommap.regions=2:0xFFFF0000:64K,0x0A:4294901760:1M:1", nullptr},
      {"rommap.private=0xFFFF1000:4K", nullptr},
      {"rommap.regions=2:0:bad", "[RomMap] Regions: bad entry \"2:0:bad\""},
      {"rommap.lockedregions=desc,xyz", "[RomMap] LockedRegions: bad region \"xyz\""},
      {"rommap.regiontable=1:0:4K:0x100", "[RomMap] RegionTable: bad entry \"1:0:4K:0x100\""},
  };
  const std::string sTool = KAVRIT_MACHINE_TOOL;
  for (const CASE& s : asCases) {
    // With the directory gone beforehand, its absence after a refused create proves that nothing
    // was left behind.
    std::filesystem::remove_all(m_sDir);
    // The single quotes keep the shell from interpreting characters in the setting.
    RUN sCreate = RunTool(sTool + " create " + m_sDir + " '" + s.pcSetting + "'");
    if (s.pcRefusal != nullptr) {
      EXPECT_EQ(sCreate.iExit, 2) << s.pcSetting << "\n" << sCreate.sOut;
      EXPECT_NE(sCreate.sOut.find(s.pcRefusal), std::string::npos) << sCreate.sOut;
      EXPECT_FALSE(std::filesystem::exists(m_sDir)) << s.pcSetting;
      continue;
    }
    ASSERT_EQ(sCreate.iExit, 0) << s.pcSetting << "\n" << sCreate.sOut;
    // Asking for help is enough to test the opening: even a -h run fails when machine.ini holds a
    // bad value, as the next test shows.
    PROGRAM_RESULT sRun = RunProgram(KAVRIT_EXE, {"-h"}, {{"KAVRIT_MACHINE", m_sDir}}, m_sRoot);
    EXPECT_EQ(sRun.iExitStatus, 0) << s.pcSetting << "\n" << sRun.sStderr;
    EXPECT_EQ(RunTool(sTool + " show " + m_sDir).iExit, 0) << s.pcSetting;
  }
}

TEST_F(MachineToolTest, ShowAndTheProgramRefuseAHandEditedValueAlike) {
  const std::string sTool = KAVRIT_MACHINE_TOOL;
  std::filesystem::create_directories(m_sDir);
  std::filesystem::create_directories(m_sRoot + "/keep");
  std::ofstream(m_sRoot + "/keep/notes.txt") << "mine";
  // Made in a directory that holds other files: a refusal takes away only its own.
  RUN sRefused = RunTool(sTool + " create " + m_sRoot + "/keep rommap.special=2:TOOLONG");
  EXPECT_EQ(sRefused.iExit, 2) << sRefused.sOut;
  EXPECT_TRUE(std::filesystem::exists(m_sRoot + "/keep/notes.txt"));
  EXPECT_FALSE(std::filesystem::exists(m_sRoot + "/keep/machine.ini"));
  EXPECT_FALSE(std::filesystem::exists(m_sRoot + "/keep/flash.bin"));

  ASSERT_EQ(RunTool(sTool + " create " + m_sDir + " flash.size=64K").iExit, 0);
  std::string sIni;
  {
    // The inner scope closes the file before it is written again below.
    std::ifstream sFile(m_sDir + "/machine.ini");
    sIni.assign(std::istreambuf_iterator<char>(sFile), std::istreambuf_iterator<char>());
  }
  const std::string sLine = "LockedRegions = \n";
  // The edit relies on create writing the empty key with exactly this spacing. Without the check,
  // a missing line would make replace throw on position npos.
  ASSERT_NE(sIni.find(sLine), std::string::npos);
  sIni.replace(sIni.find(sLine), sLine.size(), "LockedRegions = bios,nvram\n");
  // The temporary stream is closed at the end of the statement, so the edited text is on disk
  // before the tool starts.
  std::ofstream(m_sDir + "/machine.ini") << sIni;
  const std::string sWhy = "[RomMap] LockedRegions: bad region \"nvram\"";
  RUN sShow = RunTool(sTool + " show " + m_sDir);
  EXPECT_EQ(sShow.iExit, 2);
  EXPECT_NE(sShow.sOut.find(sWhy), std::string::npos) << sShow.sOut;
  PROGRAM_RESULT sRun = RunProgram(KAVRIT_EXE, {"-h"}, {{"KAVRIT_MACHINE", m_sDir}}, m_sRoot);
  // The program ends with 125 where the tool ends with 2, but both must give the same reason.
  EXPECT_EQ(sRun.iExitStatus, 125);
  EXPECT_NE(sRun.sStderr.find(sWhy), std::string::npos) << sRun.sStderr;
}
