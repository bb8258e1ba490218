// Physical buffers in each memory type, the reserved buffer's limits and its
// image window.
#include <vector>

#include "SimMemory.h"
#include "SimSession.h"
#include "generic/smi/SmiBuffer.h"
#include "generic/smi/smi.h"
#include "generic/smi/SessionFixture.h"

namespace {

// Size of the part kept for commands when the reserved buffer is split; the image window begins
// right behind it.
constexpr DWORD COMMAND_PART = 0x8011;

// Values wrap at 256: Bytes(0x100, 1) runs from 01h to FFh and ends with 00h.
std::vector<BYTE> Bytes(DWORD dwCount, BYTE byFirst) {
  std::vector<BYTE> aby(dwCount);
  for (DWORD i = 0; i < dwCount; i++) aby[i] = static_cast<BYTE>(byFirst + i);
  return aby;
}

}  // namespace

using SmiBufferTest = SessionTest;

TEST_F(SmiBufferTest, ReservedBufferCopiesARunThroughOneMappingAndKeepsItsContents) {
  OpenFresh({"session.enabled=0", "reservedbuffer.size=64K"});
  OvrixInit();
  ASSERT_EQ(GetSmiMemType(), SMI_MEM_RESERVED);
  const DWORD dwReserved = SimSessionState().dwReservedAddress;
  SMI_BUFFER sBuffer = {};
  ASSERT_TRUE(AllocSmiBuffer(16, &sBuffer));
  EXPECT_EQ(sBuffer.dwPhysAddr, dwReserved);

  std::vector<BYTE> abyData = Bytes(7, 0x31);
  DWORD dwMapsBefore = DpmiCallCount(DPMI_MAP);
  // An odd offset and an odd length, so the copy cannot depend on alignment.
  ASSERT_TRUE(SmiBufferWrite(&sBuffer, 3, abyData.data(), 7));
  EXPECT_EQ(DpmiCallCount(DPMI_MAP) - dwMapsBefore, 1u);  // the whole run at once
  std::vector<BYTE> abySeen(7);
  ASSERT_TRUE(SimPhysRead(dwReserved + 3, abySeen.data(), 7));
  EXPECT_EQ(abySeen, abyData);

  dwMapsBefore = DpmiCallCount(DPMI_MAP);
  std::vector<BYTE> abyBack(7);
  ASSERT_TRUE(SmiBufferRead(&sBuffer, 3, abyBack.data(), 7));
  EXPECT_EQ(DpmiCallCount(DPMI_MAP) - dwMapsBefore, 1u);
  EXPECT_EQ(abyBack, abyData);
  // Each copy makes its own mapping and descriptor and gives both back before it returns, so none
  // may be open between calls.
  EXPECT_EQ(DpmiOpenMappingCount(), 0u);
  EXPECT_EQ(DpmiOpenDescriptorCount(), 0u);

  FreeSmiBuffer(&sBuffer);
  SMI_BUFFER sNext = {};
  // In the reserved buffer an allocation hands out the same start address again, and freeing does
  // not clear it. Data left by one call is therefore visible to the next.
  ASSERT_TRUE(AllocSmiBuffer(16, &sNext));
  ASSERT_TRUE(SmiBufferRead(&sNext, 3, abyBack.data(), 7));
  EXPECT_EQ(abyBack, abyData);  // the next call finds them

  SMI_BUFFER sTooBig = {};
  EXPECT_FALSE(AllocSmiBuffer(64 * 1024 + 1, &sTooBig));  // no DOS memory tried
  EXPECT_TRUE(AllocSmiBuffer(64 * 1024, &sTooBig));
}

TEST_F(SmiBufferTest, OutOfRangeCopiesAreRefusedAndTouchNothing) {
  OpenFresh({"session.enabled=0", "reservedbuffer.enabled=0"});
  OvrixInit();
  ASSERT_EQ(GetSmiMemType(), SMI_MEM_DOS);
  SMI_BUFFER sBuffer = {};
  ASSERT_TRUE(AllocSmiBuffer(8, &sBuffer));
  std::vector<BYTE> abyZero(16, 0);
  // Sixteen bytes are zeroed for a buffer of eight, so a write past its end would show up below.
  // They still lie in the block, which takes a whole paragraph.
  ASSERT_TRUE(SimPhysWrite(sBuffer.dwPhysAddr, abyZero.data(), 16));
  std::vector<BYTE> abyData = Bytes(8, 1);
  SimStartScreenCapture();
  // Offset 1 plus 8 bytes ends at 9, one past the size.
  EXPECT_FALSE(SmiBufferWrite(&sBuffer, 1, abyData.data(), 8));
  // Added in 32 bits, FFFFFFFFh plus 2 would give 1 and pass a plain comparison with the size.
  EXPECT_FALSE(SmiBufferRead(&sBuffer, 0xFFFFFFFF, abyData.data(), 2));  // no wrap of offset + size
  SimStopScreenCapture();
  EXPECT_EQ(SimScreenText(), "Access is out of range.Access is out of range.");
  std::vector<BYTE> abySeen(16);
  ASSERT_TRUE(SimPhysRead(sBuffer.dwPhysAddr, abySeen.data(), 16));
  EXPECT_EQ(abySeen, abyZero);
  EXPECT_TRUE(SmiBufferWrite(&sBuffer, 0, abyData.data(), 8));  // ending at the end is fine
  FreeSmiBuffer(&sBuffer);

  // The last field is the memory type. Offset 0 and length 4 fit the size of 8, so only the
  // unknown type 7 can cause the refusal.
  SMI_BUFFER sUnknown = {0, 0x1000, 8, 7};
  SimStartScreenCapture();
  EXPECT_FALSE(SmiBufferWrite(&sUnknown, 0, abyData.data(), 4));
  SimStopScreenCapture();
  EXPECT_EQ(SimScreenText(), "This MemType(7) is Unsupported\n");
}

TEST_F(SmiBufferTest, DosBlocksTakeWholeParagraphsAndRefuseWhatTheHostCannotCount) {
  OpenFresh({"session.enabled=0", "reservedbuffer.enabled=0"});
  OvrixInit();
  SMI_BUFFER sZero = {};
  ASSERT_TRUE(AllocSmiBuffer(0, &sZero));  // function 4Dh's first call
  EXPECT_EQ(sZero.dwPhysAddr % 16, 0u);
  SMI_BUFFER sMegabyte = {};
  EXPECT_FALSE(AllocSmiBuffer(0x100000, &sMegabyte));  // 10000h paragraphs do not fit 16 bits
  // Rounding this up by adding 15 in 32 bits would wrap to 0Eh, which is zero paragraphs, and a
  // tiny block would pass for a huge one.
  EXPECT_FALSE(AllocSmiBuffer(0xFFFFFFFF, &sMegabyte));
  SMI_BUFFER sNext = {};
  ASSERT_TRUE(AllocSmiBuffer(17, &sNext));
  // A request for zero bytes still owns a paragraph, so the next block starts at least 16 bytes
  // further on.
  EXPECT_GE(sNext.dwPhysAddr, sZero.dwPhysAddr + 16);
  FreeSmiBuffer(&sZero);
  FreeSmiBuffer(&sNext);
}

TEST_F(SmiBufferTest, RefusedHostStepsAreReportedAndReleaseWhatWasMade) {
  OpenFresh({"session.enabled=0"});
  OvrixInit();
  SMI_BUFFER sBuffer = {};
  ASSERT_TRUE(AllocSmiBuffer(8, &sBuffer));
  BYTE abyData[4] = {1, 2, 3, 4};
  // Whichever host step is refused, both counts must be back at zero, so the steps done before it
  // have been undone.
  for (DPMI_SERVICE eService : {DPMI_MAP, DPMI_ALLOC_DESCRIPTOR, DPMI_SET_BASE, DPMI_SET_LIMIT}) {
    DpmiRefuseNext(eService, 1);
    EXPECT_FALSE(SmiBufferWrite(&sBuffer, 0, abyData, 4)) << eService;
    EXPECT_EQ(DpmiOpenMappingCount(), 0u) << eService;
    EXPECT_EQ(DpmiOpenDescriptorCount(), 0u) << eService;
  }
  DpmiRefuseNext(DPMI_MAP, 1);
  // All ones is the failure value here; a caller cannot tell it from memory that really holds
  // FFFFFFFFh.
  EXPECT_EQ(ReadPhysDwordBySelector(SimSessionState().dwReservedAddress, 0), 0xFFFFFFFFu);
}

TEST_F(SmiBufferTest, ImageWindowSplitsTheReservedBufferOnce) {
  OpenFresh({"reservedbuffer.size=0x10000"});
  OvrixInit();
  const DWORD dwReserved = SimSessionState().dwReservedAddress;
  // Starting from 1 shows that the failing call writes zero itself.
  DWORD dwAddress = 1, dwSize = 1;
  EXPECT_FALSE(GetImageBuffer(0, &dwAddress, &dwSize));  // only the present window: none yet
  EXPECT_EQ(dwAddress, 0u);
  ASSERT_TRUE(GetImageBuffer(COMMAND_PART, &dwAddress, &dwSize));
  EXPECT_EQ(dwAddress, dwReserved + COMMAND_PART);
  // 10000h less 8011h leaves 7FEFh bytes for the image.
  EXPECT_EQ(dwSize, 0x10000 - COMMAND_PART);
  EXPECT_EQ(GetReservedMemRecord()->dwSize, COMMAND_PART);
  ASSERT_TRUE(GetImageBuffer(COMMAND_PART, &dwAddress, &dwSize));  // again: no change
  EXPECT_EQ(dwAddress, dwReserved + COMMAND_PART);
  EXPECT_EQ(GetReservedMemRecord()->dwSize, COMMAND_PART);

  SMI_BUFFER sBuffer = {};
  // After the split the record's size is the command part alone, so a request for the original 64
  // KB no longer fits.
  EXPECT_FALSE(AllocSmiBuffer(0x10000, &sBuffer));
  ASSERT_TRUE(AllocSmiBuffer(COMMAND_PART, &sBuffer));
  EXPECT_EQ(sBuffer.dwPhysAddr, dwReserved);
}

TEST_F(SmiBufferTest, ImageWindowLeavesASmallOrMissingBufferAlone) {
  // 8000h is 11h bytes short of the command part, so the split is refused and the record keeps its
  // full size.
  OpenFresh({"reservedbuffer.size=0x8000"});
  OvrixInit();
  DWORD dwAddress = 0, dwSize = 0;
  EXPECT_FALSE(GetImageBuffer(COMMAND_PART, &dwAddress, &dwSize));
  EXPECT_EQ(GetReservedMemRecord()->dwSize, 0x8000u);

  // Mode 5 with 83h refused: an empty record, and the call still ends.
  OpenFresh({"reservedbuffer.enabled=0"});
  OvrixInit();
  ASSERT_EQ(GetSmiMemType(), SMI_MEM_CMD_BUF_V2);
  EXPECT_FALSE(GetImageBuffer(COMMAND_PART, &dwAddress, &dwSize));
  EXPECT_EQ(GetReservedMemRecord()->dwSize, 0u);
}

// The firmware names the range: one that passes 4 GB would wrap its copies to
// low memory, so it is no buffer and has no image window.
TEST_F(SmiBufferTest, AReservedRangePastFourGigabytesIsNotTaken) {
  OpenFresh({"session.enabled=0"});
  OvrixInit();
  ASSERT_EQ(GetSmiMemType(), SMI_MEM_RESERVED);
  *GetReservedMemRecord() = {0xFFFFF000, 0x2000, 0, 0};
  std::vector<BYTE> abyLow(0x100, 0);
  ASSERT_TRUE(SimPhysWrite(0, abyLow.data(), 0x100));

  SMI_BUFFER sBuffer = {};
  ASSERT_TRUE(AllocSmiBuffer(0x1800, &sBuffer));
  EXPECT_EQ(sBuffer.MemType, SMI_MEM_DOS);
  std::vector<BYTE> abyData = Bytes(0x100, 1);
  // Offset 1000h is chosen because FFFFF000h plus 1000h wraps to physical address 0. Had the range
  // been taken, these bytes would land in the low memory zeroed above.
  ASSERT_TRUE(SmiBufferWrite(&sBuffer, 0x1000, abyData.data(), 0x100));
  std::vector<BYTE> abySeen(0x100);
  ASSERT_TRUE(SimPhysRead(0, abySeen.data(), 0x100));
  EXPECT_EQ(abySeen, abyLow);
  FreeSmiBuffer(&sBuffer);

  DWORD dwAddress = 0, dwSize = 0;
  EXPECT_FALSE(GetImageBuffer(0x1000, &dwAddress, &dwSize));
  EXPECT_EQ(GetReservedMemRecord()->dwSize, 0x2000u);

  *GetReservedMemRecord() = {0xFFFFE000, 0x2000, 0, 0};  // ending at 4 GB is fine
  // FFFFE000h plus 2000h is exactly 4 GB, which is 0 in 32 bits; the range check has to accept
  // this end while refusing one beyond it.
  ASSERT_TRUE(AllocSmiBuffer(0x2000, &sBuffer));
  EXPECT_EQ(sBuffer.dwPhysAddr, 0xFFFFE000u);
}

TEST_F(SmiBufferTest, InitAcpiCmdBufAfterTheSessionChangesNothing) {
  OpenFresh();
  OvrixInit();
  ASSERT_EQ(GetSmiMemType(), SMI_MEM_CMD_BUF_V2);
  SimClearSmiLog();
  // With a mode already chosen the call answers 0, keeps that mode and sends no SMI.
  EXPECT_EQ(InitAcpiCmdBuf(), 0);
  EXPECT_EQ(GetSmiMemType(), SMI_MEM_CMD_BUF_V2);
  EXPECT_TRUE(SimSmiLog().empty());
}
