// Blocks read and written through the simulated firmware: what reaches the
// flash file, what the firmware is asked in which order, and how each answer
// and fault is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/IniValue.h"
#include "base/ReturnCode.h"
#include "SimFlash.h"
#include "engine/flash/FlashFixture.h"
#include "generic/smi/SmiBuffer.h"
#include "generic/smi/smi.h"
#include "base/CommFunc.h"

namespace {

constexpr DWORD PART = 0x40000;  // 256 KB of 4 KB blocks
// The part ends at the top of the 32-bit address space. The unsigned subtraction wraps to
// 0xFFFC0000, so block 3 is at FFFC3000, the address expected in the messages below.
constexpr DWORD BASE = 0u - PART;
constexpr DWORD BLOCK = 0x1000;

class FlashReadWriteTest : public FlashTest {
 protected:
  // The size is put in front of the test's own settings. The logs are cleared after the part has
  // been described, so call letters and counts begin with the test's first read or write.
  void OpenPart(std::vector<std::string> asSettings = {}) {
    asSettings.insert(asSettings.begin(), "flash.size=256K");
    OpenFresh(asSettings);
    ASSERT_TRUE(GetFlashPartInfo());
    SimClearFlashCalls();
    SimClearSmiLog();
  }

  // The cast wraps at 256. Seed 3 gives 3, 10, 17 and so on; as 7 is odd, the sequence runs
  // through all 256 values before it repeats, so a block of it can't equal an erased one.
  static std::vector<BYTE> Pattern(DWORD dwSize, BYTE bySeed) {
    std::vector<BYTE> aby(dwSize);
    for (DWORD i = 0; i < dwSize; i++) aby[i] = static_cast<BYTE>(bySeed + i * 7);
    return aby;
  }

  // "R" for a 14h read that followed hook point 2, "r" for one that did not, "W" for a 15h write.
  static std::string CallLetters() {
    std::string s;
    // Writes get the same letter whether or not a hook point came before them; only reads are told
    // apart.
    for (const SIM_FLASH_CALL& c : SimFlashCalls()) s += c.byFunction == 0x15 ? 'W' : (c.bAfterHookPoint2 ? 'R' : 'r');
    return s;
  }
};

// The whole file is compared, not just the block, so a write that spills into a neighbour is
// caught. ASSERT inside the loop stops at the first wrong byte.
TEST_F(FlashReadWriteTest, AWrittenBlockChangesExactlyThoseBytesOfTheFlashFile) {
  OpenPart();
  const std::vector<uint8_t> abyBefore = FlashFile();
  const std::vector<BYTE> abyData = Pattern(BLOCK, 3);
  ASSERT_TRUE(SMI_WriteRom(BASE + 5 * BLOCK, abyData.data(), BLOCK));
  EXPECT_EQ(g_bRomWritten, 1);
  const std::vector<uint8_t> abyAfter = FlashFile();
  ASSERT_EQ(abyAfter.size(), PART);
  for (DWORD i = 0; i < PART; i++) {
    const bool bInBlock = i >= 5 * BLOCK && i < 6 * BLOCK;
    ASSERT_EQ(abyAfter[i], bInBlock ? abyData[i - 5 * BLOCK] : abyBefore[i]) << "offset " << i;
  }
  // Compare, write, read back: each read announced by hook point 2, no force flag.
  EXPECT_EQ(CallLetters(), "RWR");
  // Index 1 is the write, the W in "RWR".
  EXPECT_EQ(SimFlashCalls()[1].dwAddress, BASE + 5 * BLOCK);
  EXPECT_EQ(SimFlashCalls()[1].wForce, 0);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

TEST_F(FlashReadWriteTest, AReadBackThatDiffersIsReportedWithTheBlockAddress) {
  // The "*1" limits the fault to one read. It hits the read-back and not the compare before the
  // write, as the letters "RWRR" below show.
  OpenPart({"faults.readbackdiffer=0x3000*1"});
  const std::vector<BYTE> abyData = Pattern(BLOCK, 9);
  EXPECT_FALSE(SMI_WriteRom(BASE + 3 * BLOCK, abyData.data(), BLOCK));
  // The flag stays clear although the bytes are on the flash: it is set only for a block that also
  // passed its read-back.
  EXPECT_EQ(g_bRomWritten, 0);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_VERIFY_FAILED);
  EXPECT_NE(Screen().find("OVRIX 14h read compare fail after write. Address: FFFC3000"), std::string::npos)
      << Screen();
  // The block is on the flash all the same: the writer's retry finds it equal.
  EXPECT_TRUE(SMI_WriteRom(BASE + 3 * BLOCK, abyData.data(), BLOCK));
  EXPECT_EQ(CallLetters(), "RWRR");
}

// The read before the write decides: equal contents count as success, and the written flag stays
// clear.
TEST_F(FlashReadWriteTest, AnEqualBlockIsReadOnceAndNotWritten) {
  OpenPart();
  const std::vector<BYTE> abyErased(BLOCK, 0xFF);
  EXPECT_TRUE(SMI_WriteRom(BASE, abyErased.data(), BLOCK));
  EXPECT_EQ(CallLetters(), "R");
  EXPECT_EQ(g_bRomWritten, 0);
  EXPECT_EQ(SimFlashWriteCount(), 0u);
}

// The setting drops both the compare before the write and the read-back, so a bad write would not
// be noticed here by SMI_WriteRom.
TEST_F(FlashReadWriteTest, WithCompareDisabledOnlyTheWriteIsMade) {
  OpenPart();
  g_sIniValue.sOthers.iDisableCompare = 1;
  const std::vector<BYTE> abyData = Pattern(BLOCK, 1);
  EXPECT_TRUE(SMI_WriteRom(BASE + BLOCK, abyData.data(), BLOCK));
  EXPECT_EQ(CallLetters(), "W");
  // Byte 1 of the pattern is 1 + 7 = 8, which can't be mistaken for the erased 0xFF.
  EXPECT_EQ(FlashFile()[BLOCK + 1], abyData[1]);
}

// The answer 29h to the write counts as success. A read-back would find the old bytes and report a
// verify error, so it must be left out. The empty wait log shows that no retry delay was spent
// either.
TEST_F(FlashReadWriteTest, ABlockTheFirmwareSkipsIsNeitherRetriedNorReadBack) {
  OpenPart({"flash.skipranges=0x8000:0x1000"});
  const std::vector<BYTE> abyData = Pattern(BLOCK, 2);
  EXPECT_TRUE(SMI_WriteRom(BASE + 0x8000, abyData.data(), BLOCK));
  EXPECT_EQ(CallLetters(), "RW");
  EXPECT_EQ(SimFlashCalls()[1].byAnswer, 0x29);
  EXPECT_EQ(FlashFile()[0x8000], 0xFF);
  EXPECT_TRUE(SimWaits().empty());
}

TEST_F(FlashReadWriteTest, AnMeLockedBlockIsLeftAlone) {
  OpenPart({"flash.melocked=0x10000:0x10000"});
  const std::vector<BYTE> abyData = Pattern(BLOCK, 4);
  // The locked range is 0x10000 to 0x1FFFF, so this is its second block. The first read already
  // reports the lock; the write is then dropped without an error or a return code.
  EXPECT_TRUE(SMI_WriteRom(BASE + 0x11000, abyData.data(), BLOCK));
  EXPECT_EQ(CallLetters(), "R");
  EXPECT_EQ(g_bRomWritten, 0);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

TEST_F(FlashReadWriteTest, AreaOptionsSetTheForceFlagOnEveryWrite) {
  OpenPart();
  // Pointers to members let one loop switch on each option by itself.
  BYTE ARG_VALUE::*const apbyOption[] = {&ARG_VALUE::bFlashNvStorage, &ARG_VALUE::bFlashOemData,
                                         &ARG_VALUE::bFlashVariableArea, &ARG_VALUE::bFlashRomMapType};
  BYTE bySeed = 6;
  for (BYTE ARG_VALUE::*pbyOption : apbyOption) {
    // The previous round's option is cleared, so that the force flag can only come from the one
    // under test.
    g_sArgValue = ARG_VALUE{};
    g_sArgValue.*pbyOption = 1;
    SimClearFlashCalls();
    // The seed moves on each round because the block keeps the last data. With the same pattern
    // the second round would find it equal and log "R" instead of "RWR".
    const std::vector<BYTE> abyData = Pattern(BLOCK, bySeed++);
    EXPECT_TRUE(SMI_WriteRom(BASE, abyData.data(), BLOCK));
    ASSERT_EQ(CallLetters(), "RWR");
    EXPECT_EQ(SimFlashCalls()[1].wForce, 1);
  }
}

TEST_F(FlashReadWriteTest, FailuresOfTheReadBeforeAndOfTheWrite) {
  OpenPart();
  const std::vector<BYTE> abyData = Pattern(BLOCK, 8);
  SimFirmwareFail(0x14, 0x24, -1);
  EXPECT_FALSE(SMI_WriteRom(BASE, abyData.data(), BLOCK));
  EXPECT_NE(Screen().find("Read fail before write. Address: FFFC0000"), std::string::npos) << Screen();
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);  // the read's own report came first
  EXPECT_EQ(g_bRomWritten, 0);

  SimFirmwareClearFaults();
  // The first code recorded is kept, so the read's code must be cleared before the write's own
  // code can be seen.
  ResetReturnCode();
  SimFirmwareFail(0x15, 0x25, -1);
  EXPECT_FALSE(SMI_WriteRom(BASE, abyData.data(), BLOCK));
  // A failing write is tried five times with the default retry setting before it is given up.
  EXPECT_EQ(SimFirmwareCallCount(0x15), 5u);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
  EXPECT_NE(Screen().find(" (15h)"), std::string::npos) << Screen();
  EXPECT_EQ(g_bRomWritten, 0);
  EXPECT_EQ(FlashFile()[0], 0xFF);
}

// The session raises the level before each write; the reads still follow hook point 2.
TEST_F(FlashReadWriteTest, InTheCommandBufferSessionABlockIsWrittenAndVerified) {
  OpenPart();
  // Zero means that the session was opened. The next check makes sure that it is the command
  // buffer kind, since the level is raised only there.
  ASSERT_EQ(OvrixInit(), 0);
  ASSERT_EQ(GetSmiMemType(), SMI_MEM_CMD_BUF_V2);
  SimClearFlashCalls();
  SimClearSmiLog();
  const std::vector<BYTE> abyData = Pattern(BLOCK, 5);
  ASSERT_TRUE(SMI_WriteRom(BASE + 7 * BLOCK, abyData.data(), BLOCK));
  EXPECT_EQ(CallLetters(), "RWR");
  EXPECT_EQ(FlashFile()[7 * BLOCK + 3], abyData[3]);
  bool bRaisedBeforeWrite = false;
  // Zero is no function number of interest, so a write at the head of the log counts as not
  // raised. For a log of 84h, 15h, 15h the first 15h sees 84h and sets the flag, and the repeat
  // leaves it alone.
  uint8_t byPrevious = 0;
  for (const SIM_SMI_RECORD& s : SimSmiLog()) {
    // The function number is in AH: an EAX whose low word is 0x1500 gives 0x15.
    const uint8_t byFunction = static_cast<uint8_t>(s.sRegsIn.dwEax >> 8);
    // The session's own record of a call follows the firmware's: skip the repeat.
    if (byFunction == 0x15 && byPrevious != 0x15) bRaisedBeforeWrite = byPrevious == 0x84;
    byPrevious = byFunction;
  }
  EXPECT_TRUE(bRaisedBeforeWrite);
}

TEST_F(FlashReadWriteTest, ReadRomReportsTheLockedFlag) {
  OpenPart({"flash.melocked=0x1000:0x1000"});
  BYTE abyBlock[BLOCK];
  std::memset(abyBlock, 0x11, sizeof(abyBlock));
  // Nine is neither of the two answers, so the 1 and the 0 below must both have been stored by the
  // call.
  BYTE byLocked = 9;
  EXPECT_TRUE(SMI_ReadRom(BASE + BLOCK, BLOCK, abyBlock, &byLocked));
  EXPECT_EQ(byLocked, 1);
  EXPECT_EQ(abyBlock[0], 0x11);  // nothing copied
  EXPECT_TRUE(SMI_ReadRom(BASE, BLOCK, abyBlock, &byLocked));
  EXPECT_EQ(byLocked, 0);
  EXPECT_EQ(abyBlock[0], 0xFF);
  EXPECT_EQ(SimFirmwareCallCount(0x14), 2u);  // the locked answer ends the attempts at once
}

// The buffer is 1 MB for a 256 KB part and starts zeroed, so a read that runs past the part shows
// up as a nonzero byte.
class CurrentRomTest : public FlashReadWriteTest {
 protected:
  void SetUp() override {
    FlashReadWriteTest::SetUp();
    g_dwImageBufferSize = 0x100000;
    g_pbyCurImgBuf = static_cast<BYTE*>(AllocZeroMem(g_dwImageBufferSize));
  }
};

TEST_F(CurrentRomTest, TheMemoryWindowIsUsedWhenItHoldsTheVersionTable) {
  OpenFresh({"flash.size=256K"});
  // The table goes into the flash before the part is described, which is why this test does not
  // use OpenPart.
  PutIntoFlashFile(0x20010, "$BVDT$ 1.23");
  ASSERT_TRUE(GetFlashPartInfo());
  SimClearFlashCalls();
  ASSERT_TRUE(ReadCurrentRomToBuffer());
  // No 14h read at all: the contents came through the memory window.
  EXPECT_TRUE(SimFlashCalls().empty());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_pbyCurImgBuf) + 0x20010, 11), "$BVDT$ 1.23");
}

// Each round removes one of the two conditions for using the window. With "0" the table is there
// but the window is blank; with "1" the window works but holds no table.
TEST_F(CurrentRomTest, ABlankWindowOrNoVersionTableReadsBlockByBlock) {
  for (const char* pcWindow : {"0", "1"}) {
    SCOPED_TRACE(pcWindow);
    SimResetMachine();
    // The old machine's directory goes too, so the second round does not inherit the first round's
    // flash file.
    std::filesystem::remove_all(m_sDir);
    OpenFresh({"flash.size=256K", std::string("flash.window=") + pcWindow});
    PutIntoFlashFile(0x3F000, std::string(pcWindow[0] == '0' ? "$BVDT$" : "no table"));
    ASSERT_TRUE(GetFlashPartInfo());
    SimClearFlashCalls();
    SimClearSmiLog();
    ASSERT_TRUE(ReadCurrentRomToBuffer());
    // 256 KB in blocks of 4 KB is 64 reads.
    EXPECT_EQ(SimFlashCalls().size(), 64u);
    EXPECT_EQ(CallLetters()[0], 'R');  // hook point 2 before the first read
    // The comparisons act as 0 or 1, so the sum is '$' in the first round and 'n' in the second:
    // the first character of the text put there.
    EXPECT_EQ(g_pbyCurImgBuf[0x3F000], '$' * (pcWindow[0] == '0') + 'n' * (pcWindow[0] == '1'));
    EXPECT_EQ(g_pbyCurImgBuf[PART], 0);  // nothing past the part
  }
}

TEST_F(CurrentRomTest, AnMeLockedRowStaysZeroAndIsReportedOnce) {
  OpenPart({"flash.melocked=0x2000:0x2000"});
  // A filler other than 0 and 0xFF shows that the zeros in the locked rows are written by the
  // read, not left over.
  std::vector<BYTE> aby(PART, 0x77);
  DWORD dwSize = 0;
  ASSERT_TRUE(ReadCurrentROM(&dwSize, aby.data()));
  EXPECT_EQ(dwSize, PART);
  EXPECT_EQ(aby[0x1FFF], 0xFF);
  EXPECT_EQ(aby[0x2000], 0);
  EXPECT_EQ(aby[0x3FFF], 0);
  EXPECT_EQ(aby[0x4000], 0xFF);
  const std::string sScreen = Screen();
  EXPECT_NE(sScreen.find("ME is locked. The ME region of the saved file is invalid."), std::string::npos) << sScreen;
  // The search resumes one character past the first hit. Two rows are locked, so a message per row
  // would be found here.
  EXPECT_EQ(sScreen.find("ME is locked", sScreen.find("ME is locked") + 1), std::string::npos);
  EXPECT_NE(sScreen.find("Read ROM Complete"), std::string::npos);
  // 10 ms after each redraw of the bar: the first, one per row, the last.
  EXPECT_EQ(std::count(SimWaits().begin(), SimWaits().end(), 10000u), 66);

  SimClearWaits();
  // With this option set the same read makes no waits.
  g_sArgValue.bSwOption = 1;
  ASSERT_TRUE(ReadCurrentROM(&dwSize, aby.data()));
  EXPECT_TRUE(SimWaits().empty());
}

TEST_F(CurrentRomTest, AFailedRowEndsTheRead) {
  OpenPart();
  SimFirmwareFailOnCall(0x14, 0x24, 3);
  // A single attempt per row, so that the failing third call is not repeated and the count below
  // stays at 3 of the 64 rows.
  g_iSmiErrorRetry = 1;
  std::vector<BYTE> aby(PART);
  // The caller may pass no size pointer; the failure is still reported through the result and the
  // screen.
  EXPECT_FALSE(ReadCurrentROM(nullptr, aby.data()));
  EXPECT_NE(Screen().find("Read ROM failed."), std::string::npos) << Screen();
  EXPECT_EQ(SimFirmwareCallCount(0x14), 3u);
  EXPECT_EQ(g_dwNewImgIndex, 0u);
}

}  // namespace
