// The KTS check on its own: the register form of the CRC, what passes without
// being a KTS image, what the work buffer holds afterwards, and a KTS file
// larger than the work buffer.
#include "engine/image/KtsImage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/image/ImgLoadFixture.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"

namespace {

class KtsVerifyTest : public ImgLoadTest {
 protected:
  void SetUp() override {
    ImgLoadTest::SetUp();
    StartMachine();
    g_pbyTempImgBuf = static_cast<BYTE*>(AllocZeroMem(BUFFER_SIZE));
    g_pbyPackImgBuf = static_cast<BYTE*>(AllocZeroMem(BUFFER_SIZE));
    g_bKtsImage = 0;
    g_bKtsImageUnaligned = 0;
  }
  void TearDown() override {
    FreeMemAndNull(&g_pbyTempImgBuf);
    FreeMemAndNull(&g_pbyPackImgBuf);
    ImgLoadTest::TearDown();
  }

  bool Verify(const std::string& sPath) { return VerifyBios(sPath.c_str(), &g_bKtsImage, &g_bKtsImageUnaligned); }
  bool WorkBufferIsZero() const {
    return std::all_of(g_pbyTempImgBuf, g_pbyTempImgBuf + BUFFER_SIZE, [](BYTE b) { return b == 0; });
  }
  std::string Payload(const std::string& sSize) { return Build("payload.bin", "--size " + sSize + " --pattern inc"); }
};

TEST(KtsCrcTest, RegisterFormHasNoFinalComplement) {
  const BYTE abyAbc[] = {'a', 'b', 'c'}, abyZero[] = {0};
  DWORD dwCrc = 0;
  ASSERT_TRUE(Crc32(abyAbc, 3, &dwCrc));
  EXPECT_EQ(dwCrc, 0xCADBBE3Du);
  ASSERT_TRUE(Crc32(abyZero, 1, &dwCrc));
  EXPECT_EQ(dwCrc, 0x2DFD1072u);
  dwCrc = 7;
  EXPECT_FALSE(Crc32(abyAbc, 0, &dwCrc));
  EXPECT_FALSE(Crc32(nullptr, 1, &dwCrc));
  EXPECT_FALSE(Crc32(abyAbc, 1, nullptr));
  EXPECT_EQ(dwCrc, 7u);
}

// A file that is no KTS image, or cannot be read, is left to the load to report.
TEST_F(KtsVerifyTest, WhatIsNoKtsImagePasses) {
  g_bKtsImage = 1;
  EXPECT_TRUE(Verify(Payload("64K")));
  EXPECT_EQ(LastLeaveNoteOf("VerifyBios"), " (Not HDR BIOS)");
  EXPECT_EQ(g_bKtsImage, 1);
  EXPECT_TRUE(WorkBufferIsZero());
  EXPECT_TRUE(Verify(m_sRoot + "/missing.bin"));
  EXPECT_EQ(LastLeaveNoteOf("VerifyBios"), " (File open fail)");
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

TEST_F(KtsVerifyTest, GoodImageSetsTheFlagsAndClearsTheWorkBuffer) {
  const std::string sPayload = Payload("0x80000");
  EXPECT_TRUE(Verify(Build("image.kts", "--kind kts --bis 0x30 --from " + sPayload)));
  EXPECT_EQ(LastLeaveNoteOf("VerifyBios"), " (Verify OK)");
  EXPECT_EQ(g_bKtsImage, 1);
  EXPECT_EQ(g_bKtsImageUnaligned, 0);
  EXPECT_TRUE(WorkBufferIsZero());
  // A failed check keeps the file in the work buffer, as it was read.
  EXPECT_FALSE(Verify(Build("bad.kts", "--kind kts --bad-crc b --from " + sPayload)));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_CHECKSUM_ERROR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_pbyTempImgBuf), 4), "$KTS");
}

// Only the work buffer's size is read: a longer KTS file could not be checked
// whole, so it is refused rather than checked over bytes never read.
TEST_F(KtsVerifyTest, KtsFileLargerThanTheWorkBufferIsRefused) {
  EXPECT_FALSE(Verify(Build("big.kts", "--kind kts --from " + Payload("1M"))));
  EXPECT_TRUE(ScreenHas("Size does not match.")) << SimScreenText();
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_SIZE_ERROR);
  EXPECT_TRUE(WorkBufferIsZero());
}

TEST_F(KtsVerifyTest, MissingBufferIsRefused) {
  FreeMemAndNull(&g_pbyTempImgBuf);
  EXPECT_FALSE(Verify(Payload("64K")));
  EXPECT_TRUE(ScreenHas("Allocate memory failed"));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OUT_OF_MEMORY);
}

}  // namespace
