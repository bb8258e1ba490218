// Image loading against a simulated machine: the kinds and where their flash
// image lies, the refusals before anything is prepared, the EC + BIOS split,
// region-sized images, and the small loaders.
#include <gtest/gtest.h>

#include "engine/image/ImgLoadFixture.h"

namespace {

struct KIND_CASE {
  const char* pcName;
  const char* pcWrap;  // image builder arguments around the plain image
  IMAGE_KIND eKind;
  bool bLaidOut;
  DWORD dwOffset;
  long lSizeDelta;  // flash image size - plain image size (when laid out)
};

class ImageKindTest : public ImgLoadTest, public ::testing::WithParamInterface<KIND_CASE> {};

TEST_P(ImageKindTest, FlashImageLiesWhereTheKindSays) {
  const KIND_CASE& s = GetParam();
  std::string sPlain = Build("plain.bin", "--size 64K --pattern inc");
  std::string sImage = *s.pcWrap == '\0' ? sPlain : Build("wrapped.bin", std::string(s.pcWrap) + " --from " + sPlain);
  std::vector<BYTE> aby = ReadFile(sImage);
  IMAGE_KIND eKind = IMAGE_KIND_PLAIN;
  DWORD dwOffset = 1, dwSize = 1;
  EXPECT_EQ(FindFlashImage(aby.data(), static_cast<DWORD>(aby.size()), &eKind, &dwOffset, &dwSize), s.bLaidOut);
  EXPECT_EQ(eKind, s.eKind);
  if (!s.bLaidOut) {
    EXPECT_EQ(dwSize, 0u);
    return;
  }
  EXPECT_EQ(dwOffset, s.dwOffset);
  EXPECT_EQ(static_cast<long>(dwSize), 0x10000 + s.lSizeDelta);
  // The flash image is the plain image wherever it was wrapped.
  std::vector<BYTE> abyPlain = ReadFile(sPlain);
  if (s.lSizeDelta == 0) {
    EXPECT_TRUE(std::equal(abyPlain.begin(), abyPlain.end(), aby.begin() + dwOffset));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ImageKindTest,
    ::testing::Values(
        KIND_CASE{"Plain", "", IMAGE_KIND_PLAIN, true, 0, 0},
        KIND_CASE{"Secure", "--kind secure", IMAGE_KIND_SECURE, true, 0x38, 0},
        // A section size of 0: the whole data from offset 0.
        KIND_CASE{"SecureZeroSize", "--kind secure --section-size 0", IMAGE_KIND_SECURE, true, 0, 0x38},
        // A section announcing more than the file holds, or none at all: refused.
        KIND_CASE{"SecureSizePastEnd", "--kind secure --section-size 0x10001", IMAGE_KIND_SECURE, false, 0, 0},
        KIND_CASE{"SecureWithoutSection", "--kind secure --no-section yes", IMAGE_KIND_SECURE, false, 0, 0},
        KIND_CASE{"Kts", "--kind kts", IMAGE_KIND_KTS, true, 0x20, 0},
        // Only the low byte of the length field counts.
        KIND_CASE{"KtsLengthLowByte", "--kind kts --length-field 0x120", IMAGE_KIND_KTS, true, 0x20, 0},
        KIND_CASE{"KtsBis", "--kind kts --bis 0x40", IMAGE_KIND_KTS, true, 0x60, 0},
        // Shorter than its header and trailer: refused instead of a wrapped size.
        KIND_CASE{"KtsShorterThanHeader", "--kind kts --truncate 0x24", IMAGE_KIND_KTS, false, 0, 0},
        // "$BIS" whose length field lies past the end.
        // Exactly a header and a trailer: laid out, and the empty image is refused later.
        KIND_CASE{"KtsEmptyPayload", "--kind kts --truncate 0x28", IMAGE_KIND_KTS, true, 0x20, -0x10000},
        KIND_CASE{"KtsBisPastEnd", "--kind kts --bis 0x40 --truncate 0x24", IMAGE_KIND_KTS, false, 0, 0}),
    [](const ::testing::TestParamInfo<KIND_CASE>& s) { return std::string(s.param.pcName); });

TEST_F(ImgLoadTest, PlainImageIsPreparedInTheNewImageBuffer) {
  StartMachine();
  g_sIniValue.sPlatformCheck.iFlag = 1;
  std::string sImage = BuildImage("image.bin", "KAVRIT-SIM", "1.00.01");
  UseImage(sImage);
  ASSERT_TRUE(Load());
  std::vector<BYTE> aby = ReadFile(sImage);
  EXPECT_EQ(g_dwFileImgDataSize, PART_SIZE);
  EXPECT_EQ(g_eImageKind, IMAGE_KIND_PLAIN);
  EXPECT_TRUE(std::equal(aby.begin(), aby.end(), g_pbyNewImgBuf));
  EXPECT_STREQ(g_pcNewImageModelName, "KAVRIT-SIM");
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

// A secure image is checked by its BIOS section: that section, not the file,
// becomes the new image.
TEST_F(ImgLoadTest, SecureImageIsPreparedFromItsBiosSection) {
  StartMachine();
  g_sIniValue.sPlatformCheck.iFlag = 1;
  std::string sPlain = BuildImage("image.bin", "KAVRIT-SIM", "1.00.01");
  UseImage(Build("secure.bin", "--kind secure --from " + sPlain));
  ASSERT_TRUE(Load());
  std::vector<BYTE> aby = ReadFile(sPlain);
  EXPECT_EQ(g_eImageKind, IMAGE_KIND_SECURE);
  EXPECT_TRUE(std::equal(aby.begin(), aby.end(), g_pbyNewImgBuf));
  EXPECT_STREQ(g_pcNewImageModelName, "KAVRIT-SIM");
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

// The header signature alone, without areas that hold together, is no image to flash.
TEST_F(ImgLoadTest, PfatSignatureWithoutItsStructureIsRefused) {
  StartMachine();
  std::string sPlain = BuildImage("image.bin", "KAVRIT-SIM", "1.00.01", "--poke '0x100:$PFATHDR'");
  UseImage(sPlain);
  EXPECT_FALSE(Load());
  EXPECT_TRUE(ScreenHas("PFAT image NOT valid"));
  EXPECT_EQ(SimFlashWriteCount(), 0u);
  EXPECT_EQ(GetReturnCode(), ERROR_CLASS_ERROR_BEFORE_FLASH);
}

TEST_F(ImgLoadTest, EcPlusBiosFileSplitsTheEcPartOff) {
  StartMachine();
  g_sIniValue.sUpdateEc.iFlag = 1;
  std::string sBios = BuildImage("bios.bin", "KAVRIT-SIM", "1.00.01");
  std::vector<BYTE> abyEc(0x10000, 0xEC), abyBios = ReadFile(sBios), abyFile = abyEc;
  abyFile.insert(abyFile.end(), abyBios.begin(), abyBios.end());
  WriteFile(m_sRoot + "/ecbios.bin", abyFile);
  UseImage(m_sRoot + "/ecbios.bin");
  DWORD dwEcSize = 0;
  BYTE bKts = 0, bUnaligned = 0;
  ASSERT_TRUE(LoadFile(g_pbyNewImgBuf, g_dwRomBaseAddr, 0, 0, &bKts, &bUnaligned, &g_sArgValue, 0, 0, 0, &dwEcSize, 0));
  EXPECT_EQ(dwEcSize, 0x10000u);
  EXPECT_TRUE(std::equal(abyEc.begin(), abyEc.end(), g_pbyEcImgBuf));
  EXPECT_TRUE(std::equal(abyBios.begin(), abyBios.end(), g_pbyNewImgBuf));
}

TEST_F(ImgLoadTest, EcPlusBiosFileWithoutEcUpdateIsRefused) {
  StartMachine();
  UseImage(BuildImage("big.bin", "KAVRIT-SIM", "1.00.01", "", PART_SIZE + 0x10000));
  EXPECT_FALSE(Load());
  EXPECT_EQ(g_dwEcSize, 0u);
}

TEST_F(ImgLoadTest, EcPartLargerThanTheEcBufferIsRefused) {
  StartMachine();
  g_sIniValue.sUpdateEc.iFlag = 1;
  UseImage(Build("huge.bin", "--size " + std::to_string(PART_SIZE + EC_IMAGE_BUFFER_SIZE + 0x1000)));
  EXPECT_FALSE(Load());
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_SIZE_ERROR);
  EXPECT_EQ(g_dwEcSize, 0u);
}

TEST_F(ImgLoadTest, AmdDualRomTakesADoubleImageWhole) {
  StartMachine();
  g_sIniValue.sSelectFlashRom.bAmdDualRom = 1;
  UseImage(BuildImage("dual.bin", "KAVRIT-SIM", "1.00.01", "", 2 * PART_SIZE));
  g_sIniValue.sRegion.iBios = 0;
  ROM_IMAGE_INFO sInfo = {};
  EXTERNAL_ROM_MAP sPlatform = {}, sImage = {};
  ASSERT_TRUE(LoadRomRegion(&g_pbyFileImgBuf, &sPlatform, &sImage, &sInfo));
  EXPECT_EQ(sInfo.dwFlashImgSize, 2 * PART_SIZE);
  EXPECT_EQ(sInfo.dwDataBufferOffset, 0u);
  EXPECT_EQ(g_dwEcSize, 0u);
}

// A region image without the BIOS region skips the model checks, a whole one does not.
TEST_F(ImgLoadTest, RegionSizedImageSkipsModelChecks) {
  StartMachine();
  g_sIniValue.sPlatformCheck.iFlag = 1;
  g_sIniValue.sRegion.bSkipRegionCheck = 1;  // the erased part has no descriptor to place it by
  UseImage(BuildImage("region.bin", "OTHER-MODEL", "1.00.01", "", PART_SIZE / 2));
  EXPECT_TRUE(Load());
  UseImage(BuildImage("whole.bin", "OTHER-MODEL", "1.00.01"));
  SimClearScreenText();
  EXPECT_FALSE(Load());
  EXPECT_TRUE(ScreenHas("The ROM file does not match this platform."));
  EXPECT_TRUE(ScreenHas("The new image file does not support flash utility."));
}

TEST_F(ImgLoadTest, EmptyImageFileNameFailsWithoutAMessage) {
  StartMachine();
  g_sIniValue.sFdFile.acFileName[0] = '\0';
  EXPECT_FALSE(Load());
  EXPECT_EQ(SimScreenText(), "");
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

TEST_F(ImgLoadTest, EmptyImageFileIsNotLoaded) {
  StartMachine();
  WriteFile(m_sRoot + "/empty.bin", {});
  UseImage(m_sRoot + "/empty.bin");
  EXPECT_FALSE(Load());
}

// The simulated EC part holds 128 KB: a larger EC image is refused before the flash.
TEST_F(ImgLoadTest, EcImageLargerThanThePartIsRefusedBeforeFlash) {
  StartMachine();
  UseImage(BuildImage("image.bin", "KAVRIT-SIM", "1.00.01"));
  g_sArgValue.dwOvrixVersion = 0x1806;
  g_sIniValue.sUpdateEc.iFlag = 1;
  g_dwEcSize = 0x40000;
  EXPECT_FALSE(Load());
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_SIZE_ERROR);
  EXPECT_NE(SimScreenText().find("This EC file is larger than EC ROM part."), std::string::npos) << SimScreenText();
}

// Size code 20h stands for no size, and the record names no blocks: the part
// size is unknown, which refuses the EC as a failed 21h does, shown and recorded.
TEST_F(ImgLoadTest, EcPartAnswerNamingNoSizeIsRefusedWithItsMessage) {
  StartMachine({"ec.AnswerCode=0x20"});
  UseImage(BuildImage("image.bin", "KAVRIT-SIM", "1.00.01"));
  g_sArgValue.dwOvrixVersion = 0x1806;
  g_sIniValue.sUpdateEc.iFlag = 1;
  g_dwEcSize = 0x10000;
  EXPECT_FALSE(Load());
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
  EXPECT_NE(SimScreenText().find("Get EC part information failed."), std::string::npos) << SimScreenText();
}

TEST_F(ImgLoadTest, KtsPayloadOfAnOpenFile) {
  std::string sPlain = Build("plain.bin", "--size 1M");
  std::string sKts = Build("image.kts", "--kind kts --bis 0x10 --from " + sPlain);
  FILE* pFile = std::fopen(sKts.c_str(), "rb");
  ASSERT_NE(pFile, nullptr);
  BYTE bKts = 0, bUnaligned = 0;
  EXPECT_EQ(GetImageFileDataSize(pFile, &bKts, &bUnaligned), 0x100000u);
  EXPECT_EQ(std::ftell(pFile), 0x30);
  EXPECT_EQ(bKts, 1);
  EXPECT_EQ(bUnaligned, 0);
  std::fclose(pFile);
  // Not a whole number of 512 KB units: cut to the multiple below and flagged.
  sKts = Build("odd.kts", "--kind kts --from " + Build("odd.bin", "--size 0x90000"));
  pFile = std::fopen(sKts.c_str(), "rb");
  ASSERT_NE(pFile, nullptr);
  EXPECT_EQ(GetImageFileDataSize(pFile, &bKts, &bUnaligned), 0x80000u);
  EXPECT_EQ(bUnaligned, 1);
  std::fclose(pFile);
  pFile = std::fopen(sPlain.c_str(), "rb");
  EXPECT_EQ(GetImageFileDataSize(pFile, &bKts, &bUnaligned), 0x100000u);
  EXPECT_EQ(bKts, 0);
  std::fclose(pFile);
}

TEST_F(ImgLoadTest, ExternalBinaryFileIsBounded) {
  StartMachine();
  BYTE aby[EXTERNAL_BINARY_FILE_MAX] = {};
  EXPECT_EQ(ReadExternalBinaryFile(Build("small.bin", "--size 0x2000 --pattern inc").c_str(), aby, sizeof(aby)), 1);
  EXPECT_EQ(g_sArgValue.dwUpdateSize, 0x2000u);
  EXPECT_EQ(aby[0x1FFF], 0xFF);
  EXPECT_EQ(ReadExternalBinaryFile(Build("big.bin", "--size 0x2001").c_str(), aby, sizeof(aby)), -1);
  EXPECT_TRUE(ScreenHas("Data size must be less than 0x2000 bytes. This file is 0x2001"));
  EXPECT_EQ(ReadExternalBinaryFile((m_sRoot + "/missing.bin").c_str(), aby, sizeof(aby)), -1);
  EXPECT_EQ(GetReturnCode(), ERROR_CLASS_FILE_NOT_FOUND);
}

TEST_F(ImgLoadTest, MeSpecialAreaFileIsLoadedWhole) {
  StartMachine();
  std::string sMe = Build("me.bin", "--size 0x3000 --pattern inc");
  BoundedStrCopy(g_sArgValue.acArgFileName, sMe.c_str(), sizeof(g_sArgValue.acArgFileName));
  ASSERT_EQ(LoadExtraFile(), 0);
  EXPECT_EQ(g_dwMeImgSize, 0x3000u);
  EXPECT_EQ(g_pbyMeImgBuf[0x2FFF], 0xFF);
  WriteFile(m_sRoot + "/empty.bin", {});
  BoundedStrCopy(g_sArgValue.acArgFileName, (m_sRoot + "/empty.bin").c_str(), sizeof(g_sArgValue.acArgFileName));
  EXPECT_EQ(LoadExtraFile(), -1);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_INVALID_IMAGE);
}

}  // namespace

namespace {

// Function 17h reads a 4 KB head: an image under 4 KB is handed over padded
// with zeros, never read past its end (the sanitizer build checks the read).
TEST_F(ImgLoadTest, SmallImageIsNotReadPastItsEnd) {
  StartMachine();
  g_sIniValue.sRegion.bSkipRegionCheck = 1;
  UseImage(Build("small.bin", "--size 2K --pattern inc"));
  EXPECT_TRUE(Load());
}

}  // namespace
