/*
 * Drives the simulated flash through whole-block writes and checks the result by flash reads,
 * through the memory window below 4 GB and in flash.bin itself. Tests open a machine with their
 * own settings, write blocks filled with a single byte value, and then look for that value, so a
 * half-written block shows up as mixed bytes. Runs that must end abruptly happen in a child
 * process, because a power cut or a kill takes the whole process with it; the parent then judges
 * what was left on disk.
 */
#include <signal.h>

#include <fstream>
#include <iterator>

#include "SimFlash.h"
#include "SimMemory.h"
#include "SimStateFile.h"
#include "SimTestMachine.h"

namespace {

// Together the two constants cover 16 * 4096 = 65536 bytes, so they fit only a machine opened with
// flash.size=64K and a map of 4K blocks.
constexpr uint32_t BLOCK = 4096;
constexpr uint32_t BLOCKS = 16;

// A file that cannot be opened gives an empty vector, not an error, so the tests that walk its
// blocks assert the size before indexing.
std::vector<uint8_t> ReadFile(const std::string& sPath) {
  std::ifstream sFile(sPath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(sFile), {});
}

void WriteAllBlocks(uint8_t byFill) {
  std::vector<uint8_t> abyBlock(BLOCK, byFill);
  for (uint32_t i = 0; i < BLOCKS; i++) ASSERT_TRUE(SimFlashWriteBlock(i, abyBlock.data(), BLOCK));
}

// The fill byte of a block whose bytes are all the same, or -1 for a torn block.
int UniformFill(const uint8_t* pbyData, size_t nLength) {
  // Byte 0 is the reference the others are compared with, so the length must be at least 1.
  for (size_t i = 1; i < nLength; i++) {
    if (pbyData[i] != pbyData[0]) return -1;
  }
  return pbyData[0];
}

}  // namespace

using FlashTest = SimTestMachine;

TEST_F(FlashTest, MixedBlockMapAndWholeBlockWritesOnly) {
  Open({"flash.size=64K", "flash.blockmap=4x4K,3x16K"});
  const std::vector<SIM_FLASH_BLOCK>& asBlocks = SimFlashBlocks();
  ASSERT_EQ(asBlocks.size(), 7u);
  // The four 4K blocks fill 0 to 0x3FFF, so the 16K blocks 4, 5 and 6 start at 0x4000, 0x8000 and
  // 0xC000.
  EXPECT_EQ(asBlocks[4].dwOffset, 0x4000u);
  EXPECT_EQ(asBlocks[6].dwSize, 0x4000u);
  EXPECT_EQ(SimFlashBlockStartingAt(0x8000), 5);
  // 0x9000 lies inside block 5 but is not its start, so no block matches.
  EXPECT_EQ(SimFlashBlockStartingAt(0x9000), -1);
  std::vector<uint8_t> abyData(0x4000, 0);
  EXPECT_FALSE(SimFlashWriteBlock(0, abyData.data(), 0x4000));  // block 0 is 4K
  EXPECT_FALSE(SimFlashWriteBlock(7, abyData.data(), 0x4000));
  EXPECT_TRUE(SimFlashWriteBlock(6, abyData.data(), 0x4000));
  // The two refused writes are not counted, only the accepted one.
  EXPECT_EQ(SimFlashWriteCount(), 1u);
  uint8_t abyTail[2];
  // 0xFFFF is the last byte of the flash; a read running one byte past it fails as a whole.
  EXPECT_FALSE(SimReadFlash(0xFFFF, abyTail, 2));
}

TEST_F(FlashTest, FlashSurvivesReopeningAndIsErasedWhenNew) {
  Open({"flash.size=64K"});
  uint8_t byFresh = 0;
  ASSERT_TRUE(SimReadFlash(0x1234, &byFresh, 1));
  EXPECT_EQ(byFresh, 0xFF);
  std::vector<uint8_t> abyBlock(BLOCK, 0x3C);
  ASSERT_TRUE(SimFlashWriteBlock(1, abyBlock.data(), BLOCK));
  Reopen();
  std::vector<uint8_t> abyFlash = ReadFile(m_sDir + "/flash.bin");
  ASSERT_EQ(abyFlash.size(), 0x10000u);
  EXPECT_EQ(UniformFill(&abyFlash[BLOCK], BLOCK), 0x3C);
  uint8_t byBack = 0;
  ASSERT_TRUE(SimReadFlash(BLOCK + 7, &byBack, 1));
  EXPECT_EQ(byBack, 0x3C);
}

TEST_F(FlashTest, PowerCutEndsTheRunRightAfterTheNthWrite) {
  Open({"flash.size=64K"});
  WriteAllBlocks(0x11);
  int iStatus = RunInChild([this] {
    std::string sError;
    if (!SimOpenMachine(m_sDir, &sError)) _exit(1);
    // The sixteen 0x11 writes made earlier do not count towards the 3.
    SimSetPowerCutAfterFlashWrites(3);
    WriteAllBlocks(0x22);
    _exit(2);  // the power cut never came
  });
  ASSERT_TRUE(WIFEXITED(iStatus));
  EXPECT_EQ(WEXITSTATUS(iStatus), SIM_EXIT_POWER_CUT);
  std::vector<uint8_t> abyFlash = ReadFile(m_sDir + "/flash.bin");
  ASSERT_EQ(abyFlash.size(), BLOCKS * BLOCK);
  // The third write is complete before the run ends, so blocks 0 to 2 hold the new fill and 3 to
  // 15 the old one.
  for (uint32_t i = 0; i < BLOCKS; i++) EXPECT_EQ(UniformFill(&abyFlash[i * BLOCK], BLOCK), i < 3 ? 0x22 : 0x11) << i;
}

TEST_F(FlashTest, PowerCutFromMachineIniCountsFromTheStartOfTheRun) {
  Open({"flash.size=64K", "faults.PowerCutAfterFlashWrites=2"});
  // The child goes on with the machine the parent opened; no block has been written yet, so the
  // loop's second write ends it.
  int iStatus = RunInChild([] {
    WriteAllBlocks(0x22);
    _exit(2);
  });
  ASSERT_TRUE(WIFEXITED(iStatus));
  EXPECT_EQ(WEXITSTATUS(iStatus), SIM_EXIT_POWER_CUT);
}

// Killed at an arbitrary moment, each flash block and the small state file is
// wholly one generation: never torn.
TEST_F(FlashTest, ARunKilledMidWriteLeavesEveryBlockAndStateFileWhole) {
  Open({"flash.size=64K"});
  const std::string sState = m_sDir + "/state.bin";
  // The pipe tells the parent that three full generations are on disk, so the kill hits a run that
  // is overwriting existing data.
  int aiReady[2];
  ASSERT_EQ(pipe(aiReady), 0);
  pid_t iPid = fork();
  if (iPid == 0) {
    std::string sError;
    if (!SimOpenMachine(m_sDir, &sError)) _exit(1);
    std::vector<uint8_t> abyFile(0x10000);
    for (unsigned uGeneration = 0;; uGeneration++) {
      std::fill(abyFile.begin(), abyFile.end(), static_cast<uint8_t>(uGeneration));
      SimReplaceFileAtomically(sState, abyFile.data(), abyFile.size(), &sError);
      for (uint32_t i = 0; i < BLOCKS; i++) SimFlashWriteBlock(i, abyFile.data(), BLOCK);
      if (uGeneration == 2 && write(aiReady[1], "r", 1) != 1) _exit(1);
    }
  }
  char cReady;
  ASSERT_EQ(read(aiReady[0], &cReady, 1), 1);
  // Lets the child write on for a while, so the kill falls at no particular step.
  usleep(20000);
  kill(iPid, SIGKILL);
  // Waits until the child is really gone before its files are examined.
  waitpid(iPid, nullptr, 0);
  close(aiReady[0]);
  close(aiReady[1]);
  std::vector<uint8_t> abyFlash = ReadFile(m_sDir + "/flash.bin");
  ASSERT_EQ(abyFlash.size(), BLOCKS * BLOCK);
  // Neighbouring blocks may hold different generations; only a mix within one block counts as
  // torn.
  for (uint32_t i = 0; i < BLOCKS; i++) EXPECT_NE(UniformFill(&abyFlash[i * BLOCK], BLOCK), -1) << i;
  std::vector<uint8_t> abyState = ReadFile(sState);
  ASSERT_EQ(abyState.size(), 0x10000u);
  EXPECT_NE(UniformFill(abyState.data(), abyState.size()), -1);
  Reopen();  // takes away a temporary file the killed run may have left
  size_t nFiles = 0;
  for (const auto& sEntry : std::filesystem::directory_iterator(m_sDir)) nFiles += sEntry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(nFiles, 4u);  // machine.ini, flash.bin, cmos.bin, state.bin
}

// The window maps flash.bin itself: what a block write puts there shows at
// once through the window below 4 GB, and the file on disk holds the same.
TEST_F(FlashTest, TheWindowShowsEachBlockWriteOfTheRunAtOnce) {
  Open({"flash.size=64K"});
  const uint64_t qwWindow = 0x100000000ull - 0x10000;
  uint8_t abySeen[BLOCK];
  ASSERT_TRUE(SimPhysRead(qwWindow + 3 * BLOCK, abySeen, BLOCK));
  EXPECT_EQ(UniformFill(abySeen, BLOCK), 0xFF);
  std::vector<uint8_t> abyBlock(BLOCK, 0x5A);
  ASSERT_TRUE(SimFlashWriteBlock(3, abyBlock.data(), BLOCK));
  // The read starts two bytes early: those come from block 2, still erased, and the other 4094
  // from block 3.
  ASSERT_TRUE(SimPhysRead(qwWindow + 3 * BLOCK - 2, abySeen, BLOCK));  // across the block's start
  EXPECT_EQ(abySeen[0], 0xFF);
  EXPECT_EQ(abySeen[1], 0xFF);
  EXPECT_EQ(UniformFill(abySeen + 2, BLOCK - 2), 0x5A);
  EXPECT_EQ(ReadFile(m_sDir + "/flash.bin")[3 * BLOCK], 0x5A);
}

TEST_F(FlashTest, AFlashFileOfAnotherSizeIsRefused) {
  for (size_t nSize : {size_t{0x10000 - 1}, size_t{0x10000 + 1}}) {
    SCOPED_TRACE(nSize);
    std::string sError;
    // Creating a machine where one already exists is refused, so each size starts without the
    // directory.
    std::filesystem::remove_all(m_sDir);
    ASSERT_TRUE(SimCreateMachine(m_sDir, {"flash.size=64K"}, &sError)) << sError;
    std::filesystem::resize_file(m_sDir + "/flash.bin", nSize);
    EXPECT_FALSE(SimOpenMachine(m_sDir, &sError));
    EXPECT_NE(sError.find("flash.bin is not 65536 bytes"), std::string::npos) << sError;
  }
}
