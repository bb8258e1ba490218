/*
 * Checks the simulated physical memory as a program sees it: RAM that reads back, holes that read
 * all ones, the flash window under 4 GB, the BIOS data area and DOS memory blocks. Tests open a
 * machine, sometimes with a small memory or flash to bring an edge within reach, and probe on both
 * sides of that edge. A dropped write still reports success; only a range outside the address
 * space makes a call fail.
 */
#include <cstring>

#include "MachineConst.h"
#include "SimFlash.h"
#include "SimMemory.h"
#include "SimTestMachine.h"

using MemoryTest = SimTestMachine;

TEST_F(MemoryTest, WritesReadBackBelowAndAboveOneMegabyteAndAcrossIt) {
  Open();
  const char acText[] = "across the 1 MB line";
  // The text is 21 bytes with its NUL, so at 0xFFFF8 8 bytes lie below 1 MB and 13 above.
  for (uint64_t qwAddress : {0x9000ull, 0xFFFF8ull, 0x12345678ull}) {
    ASSERT_TRUE(MachineWritePhys(qwAddress, acText, sizeof(acText)));
    char acBack[sizeof(acText)] = {};
    ASSERT_TRUE(MachineReadPhys(qwAddress, acBack, sizeof(acBack)));
    EXPECT_STREQ(acBack, acText) << std::hex << qwAddress;
  }
  // Starts nonzero, so a read that filled in nothing would be noticed.
  uint32_t dwUnwritten = 0xDEADBEEF;
  ASSERT_TRUE(MachineReadPhys(0x20000000, &dwUnwritten, sizeof(dwUnwritten)));
  EXPECT_EQ(dwUnwritten, 0u);
}

TEST_F(MemoryTest, WhereNoMemoryIsReadsAllOnesAndIgnoresWrites) {
  Open({"memory.size=16M"});
  const uint32_t dwZero = 0;
  // 0xDFFFC is the last dword below 0xE0000, and 0x1000000 the first address past 16M of RAM.
  for (uint64_t qwAddress : {0xA0000ull, 0xDFFFCull, 0x1000000ull, 0x40000000ull}) {
    ASSERT_TRUE(MachineWritePhys(qwAddress, &dwZero, sizeof(dwZero)));
    uint32_t dwBack = 0;
    ASSERT_TRUE(MachineReadPhys(qwAddress, &dwBack, sizeof(dwBack)));
    EXPECT_EQ(dwBack, 0xFFFFFFFFu) << std::hex << qwAddress;
  }
  // A read across the end of RAM gets RAM's zeros and then all ones.
  uint8_t abyEdge[2] = {};
  ASSERT_TRUE(MachineReadPhys(0xFFFFFF, abyEdge, 2));
  EXPECT_EQ(abyEdge[0], 0x00);
  EXPECT_EQ(abyEdge[1], 0xFF);
}

TEST_F(MemoryTest, RefusesAnyRangeReachingFourGigabytes) {
  Open();
  uint8_t abyBuffer[2] = {0x11, 0x22};
  EXPECT_TRUE(MachineReadPhys(MACHINE_PHYS_LIMIT - 1, abyBuffer, 1));
  EXPECT_FALSE(MachineReadPhys(MACHINE_PHYS_LIMIT - 1, abyBuffer, 2));
  // Even a length of 0 is refused when the start is at the limit.
  EXPECT_FALSE(MachineReadPhys(MACHINE_PHYS_LIMIT, abyBuffer, 0));
  EXPECT_FALSE(MachineWritePhys(MACHINE_PHYS_LIMIT + 0x1000, abyBuffer, 1));
  EXPECT_FALSE(MachineWritePhys(0xFFFFFFFFull, abyBuffer, 2));
}

TEST_F(MemoryTest, FlashWindowBelowFourGigabytesShowsTheFlashAndIgnoresWrites) {
  Open({"flash.size=64K"});
  std::vector<uint8_t> abyBlock(4096, 0x5A);
  ASSERT_TRUE(SimFlashWriteBlock(15, abyBlock.data(), 4096));  // the last block
  uint32_t dwBase = static_cast<uint32_t>(MACHINE_PHYS_LIMIT - 0x10000);
  uint8_t abyWindow[8];
  // Block 15 starts at 0xF000, so bytes 0 to 3 come from block 14 and 4 to 7 from block 15.
  ASSERT_TRUE(MachineReadPhys(dwBase + 0xF000 - 4, abyWindow, 8));  // straddles blocks 14 and 15
  EXPECT_EQ(abyWindow[3], 0xFF);
  EXPECT_EQ(abyWindow[4], 0x5A);
  uint8_t byZero = 0;
  ASSERT_TRUE(MachineWritePhys(MACHINE_PHYS_LIMIT - 1, &byZero, 1));
  uint8_t byLast = 0;
  ASSERT_TRUE(MachineReadPhys(MACHINE_PHYS_LIMIT - 1, &byLast, 1));
  EXPECT_EQ(byLast, 0x5A);
  uint8_t byBelowWindow = 0xEE;
  ASSERT_TRUE(MachineReadPhys(dwBase - 1, &byBelowWindow, 1));
  EXPECT_EQ(byBelowWindow, 0xFF);  // nothing answers there
}

TEST_F(MemoryTest, BiosDataAreaGivesBaseMemoryBelowTheExtendedArea) {
  Open();
  uint16_t wBaseKb = 0, wEbdaSegment = 0;
  ASSERT_TRUE(MachineReadPhys(0x413, &wBaseKb, 2));
  ASSERT_TRUE(MachineReadPhys(0x40E, &wEbdaSegment, 2));
  // One word counts KB and the other 16-byte paragraphs; 639 KB, for example, would pair with
  // segment 0x9FC0, both being 0x9FC00.
  EXPECT_EQ(uint32_t{wBaseKb} * 1024, uint32_t{wEbdaSegment} * 16);
}

TEST_F(MemoryTest, DosBlocksAreDisjointBelowOneMegabyteAndReusedAfterFree) {
  Open();
  uint16_t wFirst = 0, wSecond = 0, wThird = 0;
  ASSERT_TRUE(MachineDosAlloc(0x100, &wFirst));
  ASSERT_TRUE(MachineDosAlloc(0x10, &wSecond));
  // Sizes and segments count paragraphs of 16 bytes, so the first block covers wFirst to wFirst +
  // 0xFF.
  EXPECT_GE(wSecond, wFirst + 0x100);
  EXPECT_LT(uint32_t{wSecond} * 16 + 0x100, 0xA0000u);
  ASSERT_TRUE(MachineDosFree(wFirst));
  // Neither a block already freed nor a segment that was not handed out can be freed.
  EXPECT_FALSE(MachineDosFree(wFirst));
  EXPECT_FALSE(MachineDosFree(0x1234));
  ASSERT_TRUE(MachineDosAlloc(0x80, &wThird));
  // The smaller request goes into the hole the first block left, not behind the second block.
  EXPECT_EQ(wThird, wFirst);
  uint16_t wHuge = 0;
  EXPECT_FALSE(MachineDosAlloc(0xFFFF, &wHuge));
  EXPECT_FALSE(MachineDosAlloc(0, &wHuge));
}
