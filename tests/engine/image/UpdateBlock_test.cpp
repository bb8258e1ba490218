// The update-block load on its own: the 1 MB pieces and their percentages,
// the stored size, the address checks, and the image buffer's bound.
#include "engine/image/UpdateBlock.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/image/ImgLoadFixture.h"
#include "base/Message.h"
#include "base/ReturnCode.h"

namespace {

// Calls UpdateBlockCheckNewFile on a started simulated machine: the block comes from g_sIniValue,
// and the loaded bytes are expected at the start of g_pbyNewImgBuf. SetUp leaves a valid case, a
// 64 KB file bound for the ROM base, and the tests change the range, the file or the buffer before
// they call Check. Accepted loads are compared with the file byte for byte. Refused ones must
// leave the buffer all zero, with a message and a return code to show why.
class UpdateBlockTest : public ImgLoadTest {
 protected:
  void SetUp() override {
    ImgLoadTest::SetUp();
    StartMachine();
    m_sFile = Build("block.bin", "--size 64K --pattern random:4");
    SetBlock(0, 0, g_dwRomBaseAddr);
  }

  static void SetBlock(DWORD dwOffset, DWORD dwSize, DWORD dwAddress) {
    g_sIniValue.sUpdateBlock.dwFileOffset = dwOffset;
    g_sIniValue.sUpdateBlock.dwFlashSize = dwSize;
    g_sIniValue.sUpdateBlock.dwPhysicalAddress = dwAddress;
  }
  bool Check(const std::string& sPath) {
    BYTE bKts = 0, bUnaligned = 0;
    return UpdateBlockCheckNewFile(sPath.c_str(), &bKts, &bUnaligned);
  }
  // Looks at BUFFER_SIZE bytes whatever g_dwImageBufferSize says, so it must not be used after a
  // smaller buffer has been put in.
  bool BufferIsZero() const {
    return std::all_of(g_pbyNewImgBuf, g_pbyNewImgBuf + BUFFER_SIZE, [](BYTE b) { return b == 0; });
  }

  std::string m_sFile;
};

TEST_F(UpdateBlockTest, WholeFileIsReadInMegabytePieces) {
  constexpr DWORD FILE_SIZE = 0x301000;  // 3 MB + 4 KB
  // The fixture's buffer is exchanged for one of 4 MB and the ROM base moved to 4 GB - 4 MB, so
  // that the file of 3 MB + 4 KB fits both.
  FreeMemAndNull(&g_pbyNewImgBuf);
  g_dwImageBufferSize = 0x400000;
  g_pbyNewImgBuf = static_cast<BYTE*>(AllocZeroMem(g_dwImageBufferSize));
  g_dwRomBaseAddr = 0xFFC00000;
  SetBlock(0, 0, 0xFFC00000);
  const std::string sPath = Build("big.bin", "--size " + std::to_string(FILE_SIZE) + " --pattern random:2");
  ASSERT_TRUE(Check(sPath));
  // A size of 0 asks for the whole file; the load writes the size it worked out back into the
  // settings.
  EXPECT_EQ(g_sIniValue.sUpdateBlock.dwFlashSize, FILE_SIZE);
  std::vector<BYTE> aby = ReadFile(sPath);
  EXPECT_TRUE(std::equal(aby.begin(), aby.end(), g_pbyNewImgBuf));
  const std::string sScreen = SimScreenText();
  // Every search starts where the last step was found, so the order counts too. 1, 2 and 3 MB of 3
  // MB + 4 KB are 33, 66 and 99 % rounded down; the last 4 KB makes 100 %.
  size_t nAt = 0;
  for (const char* pcStep : {"File loading    0 %", "33 %", "66 %", "99 %", "100 %"}) {
    nAt = sScreen.find(pcStep, nAt);
    ASSERT_NE(nAt, std::string::npos) << pcStep << "\n" << sScreen;
  }
}

TEST_F(UpdateBlockTest, SilentModeShowsNoLoading) {
  g_sIniValue.sUi.iSilent = 1;
  SetBlock(0x1000, 0x2000, g_dwRomBaseAddr);
  ASSERT_TRUE(Check(m_sFile));
  EXPECT_FALSE(ScreenHas("File loading"));
  std::vector<BYTE> aby = ReadFile(m_sFile);
  // File bytes 1000h to 2FFFh land at buffer bytes 0 to 1FFFh: the file offset is not kept in the
  // buffer.
  EXPECT_TRUE(std::equal(aby.begin() + 0x1000, aby.begin() + 0x3000, g_pbyNewImgBuf));
}

struct REFUSAL {
  const char* pcName;
  DWORD dwSize;
  DWORD dwAddressBelowBase;  // 0: the address is the ROM base minus this (or 0 itself, below)
  bool bAddressZero;
  bool bMissingFile;
  const char* pcShown;
  int iCode;
};

TEST_F(UpdateBlockTest, RefusalsComeBeforeAnyByteIsRead) {
  const REFUSAL asCases[] = {
      {"address 0", 0, 0, true, false, "Update Address is 0", ERROR_CLASS_ERROR_BEFORE_FLASH},
      {"address below the part", 0, 0x1000, false, false, "Update Address must higher", ERROR_CLASS_ERROR_BEFORE_FLASH},
      {"no such file", 0, 0, false, true, "(path=", ERROR_CLASS_FILE_NOT_FOUND},
  };
  for (const REFUSAL& s : asCases) {
    SCOPED_TRACE(s.pcName);
    // Code and screen text outlast a case. Two cases expect the same code, so a leftover one could
    // pass for the new result.
    ResetReturnCode();
    SimClearScreenText();
    SetBlock(0, s.dwSize, s.bAddressZero ? 0 : g_dwRomBaseAddr - s.dwAddressBelowBase);
    EXPECT_FALSE(Check(s.bMissingFile ? m_sRoot + "/missing.bin" : m_sFile));
    EXPECT_TRUE(ScreenHas(s.pcShown)) << SimScreenText();
    EXPECT_EQ(GetReturnCode(), s.iCode);
    EXPECT_TRUE(BufferIsZero());
  }
}

// A piece larger than the new-image buffer would be read past it.
TEST_F(UpdateBlockTest, PieceLargerThanTheImageBufferIsRefused) {
  g_dwRomBaseAddr = 0xFFC00000;
  // The address equals the new base, so it is not below the part and the buffer's bound is left to
  // refuse the file.
  SetBlock(0, 0, 0xFFC00000);
  const std::string sPath = Build("big.bin", "--size " + std::to_string(BUFFER_SIZE + 0x1000));
  EXPECT_FALSE(Check(sPath));
  EXPECT_TRUE(ScreenHas("Size does not match."));
  EXPECT_EQ(GetReturnCode(), ERROR_CLASS_ERROR_BEFORE_FLASH);
  EXPECT_TRUE(BufferIsZero());
}

}  // namespace
