// The normal writer over the simulated part: which blocks reach the firmware,
// in which order, how retries end and what the run's code becomes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "front/FirmwarePhase.h"
#include "engine/flash/NormalFlash.h"
#include "engine/image/RegionMap.h"
#include "base/ReturnCode.h"
#include "SimFlash.h"
#include "engine/flash/FlashFixture.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "base/iniproc/PlatformIni.h"
#include "support/TempDir.h"
#include "base/CommFunc.h"
#include "base/PlatformFacts.h"

namespace {

constexpr DWORD PART = 0x10000;  // 16 blocks of 4 KB
// Wraps to 0xFFFF0000, so that the part ends at 4 GB and block 2 is at FFFF2000.
constexpr DWORD BASE = 0u - PART;
constexpr DWORD BLOCK = 0x1000;

// Tests change the image and the block table in memory, run the writer and then compare the
// ordered list of written blocks. The AMD flag, region map and retry count are set on both sides
// of each test because they are globals.
class NormalFlashTest : public FlashTest {
 protected:
  void SetUp() override {
    FlashTest::SetUp();
    g_bAmdPlatform = 0;
    g_sPlatformExtRomMap = EXTERNAL_ROM_MAP{};
    g_sPlatformExtRomMap.abyRawList[0] = EXTERNAL_REGION_END;
    g_iVerifyErrorRetry = VERIFY_ERROR_RETRY_DEFAULT;
  }
  void TearDown() override {
    g_bAmdPlatform = 0;
    g_sPlatformExtRomMap = EXTERNAL_ROM_MAP{};
    g_iVerifyErrorRetry = VERIFY_ERROR_RETRY_DEFAULT;
    FlashTest::TearDown();
  }

  // The part described, and a new image equal to the (erased) flash.
  void OpenPart(std::vector<std::string> asSettings = {}) {
    asSettings.insert(asSettings.begin(), "flash.size=64K");
    OpenFresh(asSettings);
    ASSERT_TRUE(GetFlashPartInfo());
    g_dwImageBufferSize = PART;
    g_pbyNewImgBuf = static_cast<BYTE*>(ZYRMalloc(PART));
    ASSERT_NE(g_pbyNewImgBuf, nullptr);
    std::memset(g_pbyNewImgBuf, 0xFF, PART);
    SimClearFlashCalls();
  }

  // The text is copied without its terminator to the start of the block. One changed byte is
  // enough to make the block differ; a text beginning with "$BVDT" also makes it a version table
  // block.
  void Change(DWORD dwBlock, const char* pcText = "CHANGED") {
    std::memcpy(g_pbyNewImgBuf + dwBlock * BLOCK, pcText, std::strlen(pcText));
  }

  // Block numbers of the 15h writes, in order.
  static std::vector<DWORD> Writes() {
    std::vector<DWORD> as;
    for (const SIM_FLASH_CALL& c : SimFlashCalls()) {
      // Address 0xFFFF2000 less BASE is 0x2000, which is block 2. A block written again on a retry
      // appears again in the list.
      if (c.byFunction == 0x15) as.push_back((c.dwAddress - BASE) / BLOCK);
    }
    return as;
  }

  // Builds a list of one entry of ten bytes: the type at 0, the offset at 1 to 4, the size at 5 to
  // 8 and one more byte at 9. The end marker follows at 10. The numbers are copied bytewise
  // because they are not aligned.
  void PutBiosRegion(DWORD dwOffset, DWORD dwSize) {
    BYTE* pby = g_sPlatformExtRomMap.abyRawList;
    pby[0] = EXTERNAL_REGION_TYPE_BIOS;
    std::memcpy(pby + 1, &dwOffset, 4);
    std::memcpy(pby + 5, &dwSize, 4);
    pby[9] = 1;
    pby[10] = EXTERNAL_REGION_END;
  }
};

TEST_F(NormalFlashTest, OnlyChangedBlocksOutsideReservedRowsAreWritten) {
  OpenPart();
  Change(1);
  Change(4);
  Change(9);
  // Block 4 is changed and reserved, so only the mark can keep it from being written. Block 5 is
  // reserved and unchanged.
  g_sBlockTable[4].bySkip = 1;
  g_sBlockTable[5].bySkip = 1;
  EXPECT_TRUE(RunNormalFlash(false));
  EXPECT_EQ(Writes(), (std::vector<DWORD>{1, 9}));
  EXPECT_EQ(FlashFile()[4 * BLOCK], 0xFF);
  EXPECT_EQ(FlashFile()[9 * BLOCK], 'C');
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

TEST_F(NormalFlashTest, EveryRowReservedWritesNothingAndLogsEachRow) {
  OpenPart();
  TempDir sLogDir(true);
  g_bLogFileFlag = 1;
  ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  // Block 3 differs from the flash, yet not even a compare read is made for a reserved row.
  for (DWORD i = 0; i < GetBlockCount(); i++) g_sBlockTable[i].bySkip = 1;
  Change(3);
  EXPECT_TRUE(RunNormalFlash(false));
  EXPECT_TRUE(SimFlashCalls().empty());
  // Closed before the file is read back, so that buffered lines are in it.
  CloseLogFile();
  const std::string sLog = ReadWholeFile(LOG_DEFAULT_FILE_NAME);
  size_t n = 0;
  for (size_t i = sLog.find("State = Reserved (skip write rom)"); i != std::string::npos;
       i = sLog.find("State = Reserved (skip write rom)", i + 1)) {
    ++n;
  }
  EXPECT_EQ(n, 16u);
}

struct HOLD_CASE {
  const char* pcName;
  bool bAmd;
  bool bBiosRegion;  // the platform map names a BIOS region over the part
  // The expected order of writes. Block 3 holds the version table: it comes last when held and
  // between 1 and 6 when not.
  std::vector<DWORD> asWrites;
};

TEST_F(NormalFlashTest, TheVersionTableBlockIsWrittenLastWhereThePlatformSaysSo) {
  const std::vector<HOLD_CASE> asCases = {
      {"AMD: held, whatever the map", true, false, {1, 6, 3}},
      {"BIOS region over the block: held", false, true, {1, 6, 3}},
      {"no BIOS region: written in its turn", false, false, {1, 3, 6}},
  };
  for (const HOLD_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    OpenPart();
    g_bAmdPlatform = sCase.bAmd ? 1 : 0;
    // Without this the BIOS region of the second case would still be in the map for the third.
    g_sPlatformExtRomMap.abyRawList[0] = EXTERNAL_REGION_END;
    if (sCase.bBiosRegion) PutBiosRegion(0, PART);
    Change(1);
    Change(3, "$BVDT new");
    Change(6);
    EXPECT_TRUE(RunNormalFlash(false));
    EXPECT_EQ(Writes(), sCase.asWrites);
    // Each round opens its own machine and allocates its own image, so both are given up here
    // rather than in TearDown.
    FreeMemAndNull(&g_pbyNewImgBuf);
    SimCloseMachine();
    std::filesystem::remove_all(m_sDir);
  }
}

// Block 2 has the marker but is reserved, so it does not use up the hold. Block 5 is the first
// that counts and goes last; block 7 has the marker too but is written in its turn.
TEST_F(NormalFlashTest, OnlyTheFirstUnreservedVersionTableBlockIsHeld) {
  OpenPart();
  g_bAmdPlatform = 1;
  Change(2, "$BVDT reserved");
  g_sBlockTable[2].bySkip = 1;
  Change(5, "$BVDT first");
  Change(7, "$BVDT second");
  Change(8);
  EXPECT_TRUE(RunNormalFlash(false));
  EXPECT_EQ(Writes(), (std::vector<DWORD>{7, 8, 5}));
}

TEST_F(NormalFlashTest, ABlockThatPassesOnARetryLeavesNoCodeBehind) {
  // The first three reads after the write differ: two failed attempts, then
  // the third finds the block right.
  OpenPart({"faults.readbackdiffer=0x2000*3"});
  Change(2);
  Change(5);
  EXPECT_TRUE(RunNormalFlash(false));
  // The first attempt writes and its read-back differs. The second sees a difference in its
  // compare, writes again and differs again. The third compare is equal and needs no write, so
  // block 2 appears twice.
  EXPECT_EQ(Writes(), (std::vector<DWORD>{2, 2, 5}));
  // Each failed attempt recorded a verify error. It is gone once the block passes, while the
  // message stays on the screen.
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
  EXPECT_NE(Screen().find("OVRIX 14h read compare fail after write. Address: FFFF2000"), std::string::npos);
}

// The fault has no count and never ends, so the default retry count shows as three writes of block
// 2. Neither the later block 5 nor the held block 4 is written after that.
TEST_F(NormalFlashTest, ABlockThatFailsEveryAttemptStopsTheWalk) {
  OpenPart({"faults.readbackdiffer=0x2000"});
  g_bAmdPlatform = 1;
  Change(2);
  Change(4, "$BVDT held");
  Change(5);
  EXPECT_FALSE(RunNormalFlash(false));
  EXPECT_EQ(Writes(), (std::vector<DWORD>{2, 2, 2}));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_VERIFY_FAILED);
  EXPECT_EQ(FlashFile()[5 * BLOCK], 0xFF);
  EXPECT_EQ(FlashFile()[4 * BLOCK], 0xFF);
}

TEST_F(NormalFlashTest, AVerifyRetryCountBelowOneStillMakesOneAttempt) {
  OpenPart();
  // Taken literally, a count of zero would skip the block without writing it.
  g_iVerifyErrorRetry = 0;
  Change(1);
  EXPECT_TRUE(RunNormalFlash(false));
  EXPECT_EQ(Writes(), (std::vector<DWORD>{1}));
}

TEST_F(NormalFlashTest, TheWalkEndsAtTheTablesLastRow) {
  OpenPart();
  // A table shorter than the part: nothing past its rows is written, and no
  // empty row is handed to the firmware.
  SetBlockCount(4);
  Change(2);
  // Only rows 0 to 3 are left, so block 9 is changed in the image but has no row.
  Change(9);
  EXPECT_TRUE(RunNormalFlash(false));
  EXPECT_EQ(Writes(), (std::vector<DWORD>{2}));
  for (const SIM_FLASH_CALL& c : SimFlashCalls()) EXPECT_NE(c.dwSize, 0u);
}

TEST_F(NormalFlashTest, UpdateBlockModeRefusesARangePastTheAddressSpace) {
  OpenPart();
  g_sIniValue.sUpdateBlock.iPatchFv = 1;
  // The range starts at 0xFFFFF000 and is 0x2000 long, so it would end 0x1000 past 4 GB and wrap
  // to the bottom of memory. It is refused before the first read.
  g_sIniValue.sUpdateBlock.dwPhysicalAddress = BASE + 0xF000;
  g_sIniValue.sUpdateBlock.dwFlashSize = 0x2000;
  Change(15);
  EXPECT_FALSE(RunNormalFlash(false));
  EXPECT_TRUE(SimFlashCalls().empty());
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_UPDATE_AREA_ERROR);
}

TEST_F(NormalFlashTest, UpdateBlockModeKeepsTheFlashBytesPastTheConfiguredSize) {
  OpenPart();
  PutIntoFlashFile(0x3000, std::string(BLOCK, 'o'));
  ASSERT_TRUE(GetFlashPartInfo());
  g_sIniValue.sUpdateBlock.iPatchFv = 1;
  g_sIniValue.sUpdateBlock.dwPhysicalAddress = BASE + 0x2000;
  // One and a half blocks: block 2 is replaced whole, block 3 only up to 0x37FF. Flash is written
  // in whole blocks, so the rest of block 3 has to be filled from its current contents.
  g_sIniValue.sUpdateBlock.dwFlashSize = 0x1800;
  // In this mode the data is taken from the start of the buffer, not from the block's own offset
  // in it.
  std::memset(g_pbyNewImgBuf, 'n', 0x2000);  // stale bytes past 0x1800 must not reach the flash
  EXPECT_TRUE(RunNormalFlash(false));
  const std::vector<uint8_t> abyFlash = FlashFile();
  EXPECT_EQ(abyFlash[0x2000], 'n');
  EXPECT_EQ(abyFlash[0x37FF], 'n');
  EXPECT_EQ(abyFlash[0x3800], 'o');
  EXPECT_EQ(abyFlash[0x3FFF], 'o');
}

TEST_F(NormalFlashTest, NoImageBufferWritesNothing) {
  OpenPart();
  // The buffer pointer becomes null, and the writer must notice that before it touches the
  // firmware.
  FreeMemAndNull(&g_pbyNewImgBuf);
  EXPECT_FALSE(RunNormalFlash(false));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OUT_OF_MEMORY);
  EXPECT_TRUE(SimFlashCalls().empty());
}

TEST_F(NormalFlashTest, TheBiosRegionLookupStopsAtTheEndOfTheList) {
  EXTERNAL_ROM_MAP sMap = {};
  std::memset(sMap.abyRawList, 0x03, sizeof(sMap.abyRawList));  // no end marker, no BIOS entry
  // The values 0xFF and 7 stand for "not found": a lookup without a hit must leave the caller's
  // entry as it was.
  BIOS_REGION_INFO sEntry = {0xFF, 7, 7};
  GetBiosRegionEntry(&sMap, &sEntry);
  EXPECT_EQ(sEntry.byType, 0xFF);
  EXPECT_EQ(sEntry.dwOffset, 7u);
  // Entries are ten bytes long, so index 20 is the type byte of the third one. Its offset is then
  // read from bytes 21 to 24, all still 0x03.
  sMap.abyRawList[20] = EXTERNAL_REGION_TYPE_BIOS;
  GetBiosRegionEntry(&sMap, &sEntry);
  EXPECT_EQ(sEntry.byType, EXTERNAL_REGION_TYPE_BIOS);
  EXPECT_EQ(sEntry.dwOffset, 0x03030303u);
}

}  // namespace
