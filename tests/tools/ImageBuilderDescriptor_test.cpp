// kavrit-imgbuild --kind descriptor, read back by a decoder of the descriptor
// layout written from its description (the one the simulated firmware follows):
// regions, the host's access rights, the signature's two places and its absence.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Reads back the images the builder writes through a small decoder of its own and compares the
// result with the regions asked for. Decode finds the signature, follows the two base addresses
// stored after it to the region registers and the host's access register, and returns one record
// for each region in use. Offsets and sizes are in bytes, and records stand in order of region
// number, not of address. The defaulted comparison lets a test check the whole list at once, so an
// extra or absent region fails too.
struct DECODED_REGION {
  uint32_t dwType;
  uint32_t dwOffset;
  uint32_t dwSize;
  bool bRead;
  bool bWrite;
  bool operator==(const DECODED_REGION&) const = default;
};

// Copying with memcpy allows an offset of any alignment. The bytes are taken in the host's order,
// so the little-endian fields come out right on a little-endian host. The caller must leave four
// bytes after nAt.
uint32_t U32(const std::string& s, size_t nAt) {
  uint32_t dw = 0;
  std::memcpy(&dw, s.data() + nAt, 4);
  return dw;
}

// The signature's offset (16 after FFh, or 0), or -1.
int FindSignature(const std::string& s) {
  const std::string sSignature("\x5A\xA5\xF0\x0F", 4);
  if (s.compare(0, 4, sSignature) == 0) return 0;
  // The cast is needed where char is signed: there the byte FFh would be -1 and never equal 0xFF.
  if (static_cast<uint8_t>(s[0]) == 0xFF && s.compare(16, 4, sSignature) == 0) return 16;
  return -1;
}

// An image without a signature gives an empty list, the same as one whose regions are all unused.
std::vector<DECODED_REGION> Decode(const std::string& s) {
  std::vector<DECODED_REGION> as;
  int iAt = FindSignature(s);
  if (iAt < 0) return as;
  // Both bases are stored in units of 16 bytes, so a field of 04h means offset 0x40. They count
  // from the start of the image, not from the signature, and so do not move with it.
  const uint32_t dwRegionBase = (U32(s, iAt + 4) >> 16 & 0xFF) << 4;
  const uint32_t dwMasterBase = (U32(s, iAt + 8) & 0xFF) << 4;
  const uint32_t dwHost = U32(s, dwMasterBase);
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t dwRegister = U32(s, dwRegionBase + 4 * i);
    // Base and limit are 15-bit numbers of 4K blocks, and the limit is the last block included. A
    // region at 0x400000 of 0x400000 bytes has base 0x400 and limit 0x7FF, and (0x7FF - 0x400 + 1)
    // * 4096 gives the size back.
    const uint32_t dwBase = dwRegister & 0x7FFF;
    const uint32_t dwLimit = dwRegister >> 16 & 0x7FFF;
    // A base above the limit marks an unused region. Equal values are a region of one block, as
    // for the 4K descriptor with 0 and 0.
    if (dwBase > dwLimit) continue;
    // Regions 0 to 11 have their read bits at 8 to 19 and write bits at 20 to 31; regions 12 to 15
    // use the low byte, read at 0 to 3 and write at 4 to 7. Region 13 is thus read by bit 1 and
    // written by bit 5.
    const bool bRead = dwHost >> (i < 12 ? 8 + i : i - 12) & 1;
    const bool bWrite = dwHost >> (i < 12 ? 20 + i : i - 8) & 1;
    as.push_back({i, dwBase * 4096, (dwLimit - dwBase + 1) * 4096, bRead, bWrite});
  }
  return as;
}

class ImageBuilderDescriptorTest : public ::testing::Test {
 protected:
  PROGRAM_RESULT Run(const std::vector<std::string>& asOptions) {
    std::vector<std::string> asArgs = {m_sDir.File("out.bin"), "--kind", "descriptor"};
    asArgs.insert(asArgs.end(), asOptions.begin(), asOptions.end());
    return RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
  }
  std::string Image(const std::vector<std::string>& asOptions) {
    PROGRAM_RESULT sResult = Run(asOptions);
    EXPECT_EQ(sResult.iExitStatus, 0) << sResult.sStderr;
    return ReadWholeFile(m_sDir.File("out.bin"));
  }
  TempDir m_sDir;
};

TEST_F(ImageBuilderDescriptorTest, DefaultLayoutHasDescriptorMeAndBios) {
  std::string s = Image({"--size", "8M"});
  ASSERT_EQ(s.size(), 8u << 20);
  EXPECT_EQ(FindSignature(s), 16);
  EXPECT_EQ(std::string(16, '\xFF'), s.substr(0, 16));
  std::vector<DECODED_REGION> asExpected = {
      {0, 0, 0x1000, true, true}, {1, 0x400000, 0x400000, true, true}, {2, 0x1000, 0x3FF000, true, true}};
  EXPECT_EQ(Decode(s), asExpected);
  EXPECT_EQ(U32(s, 0x30) & 0xF, 4u);  // 8 MB density
}

TEST_F(ImageBuilderDescriptorTest, RegionsAndRightsAsGiven) {
  // Region 13 lies inside pdr, so overlapping regions are accepted. bios and pdr are not named in
  // --access and keep both rights.
  std::string s = Image({"--size", "16M", "--regions", "desc=0+4K,gbe=4K+8K,me=0x3000+0x5FD000,pdr=6M+1M,"
                                                       "bios=7M+9M,13=0x600000+4K",
                         "--access", "desc=r,me=none,gbe=w,13=r"});
  std::vector<DECODED_REGION> asExpected = {
      {0, 0, 0x1000, true, false},          {1, 0x700000, 0x900000, true, true},
      {2, 0x3000, 0x5FD000, false, false},  {3, 0x1000, 0x2000, false, true},
      {4, 0x600000, 0x100000, true, true},  {13, 0x600000, 0x1000, true, false}};
  EXPECT_EQ(Decode(s), asExpected);
}

TEST_F(ImageBuilderDescriptorTest, SignatureAtZeroOrMissing) {
  std::string s = Image({"--size", "64K", "--regions", "desc=0+4K,bios=4K+60K", "--signature-at", "0"});
  EXPECT_EQ(FindSignature(s), 0);
  EXPECT_EQ(Decode(s).size(), 2u);
  // With no signature the image must be the bare pattern, which shows that no map or registers are
  // written either.
  s = Image({"--size", "64K", "--signature-at", "none", "--pattern", "00"});
  EXPECT_EQ(FindSignature(s), -1);
  EXPECT_EQ(s, std::string(64 * 1024, '\0'));
}

TEST_F(ImageBuilderDescriptorTest, RegionFillMarksEachRegion) {
  std::string s = Image({"--size", "64K", "--regions", "desc=0+4K,me=4K+28K,bios=32K+32K", "--region-fill", "type",
                         "--pattern", "00"});
  // The first and last bytes are checked, so a fill that is one byte short or long at the 0x8000
  // border is caught.
  EXPECT_EQ(static_cast<uint8_t>(s[0x1000]), 0xA2);
  EXPECT_EQ(static_cast<uint8_t>(s[0x7FFF]), 0xA2);
  EXPECT_EQ(static_cast<uint8_t>(s[0x8000]), 0xA1);
  EXPECT_EQ(static_cast<uint8_t>(s[0xFFFF]), 0xA1);
  EXPECT_EQ(static_cast<uint8_t>(s[0x200]), 0x00);  // the descriptor region keeps the pattern
}

TEST_F(ImageBuilderDescriptorTest, ALayoutSizeLetsRegionsRunPastTheImage) {
  std::string s = Image({"--size", "64K", "--layout-size", "128K", "--regions", "desc=0+4K,bios=32K+96K",
                         "--region-fill", "type", "--pattern", "00"});
  ASSERT_EQ(s.size(), 64u * 1024);
  // The register keeps the full 96K (0x18000) although only 32K of the region lies in the file.
  std::vector<DECODED_REGION> asExpected = {{0, 0, 0x1000, true, true}, {1, 0x8000, 0x18000, true, true}};
  EXPECT_EQ(Decode(s), asExpected);
  EXPECT_EQ(static_cast<uint8_t>(s[0xFFFF]), 0xA1);  // filled up to the image's end
}

TEST_F(ImageBuilderDescriptorTest, RefusedDescriptions) {
  const std::vector<std::vector<std::string>> aaCases = {
      {"--regions", "bios=0+4K"},                                // no size
      {"--size", "6K"},                                          // not a 4K multiple
      {"--size", "64K", "--regions", "bios=0+3K"},               // a size off the 4K steps
      {"--size", "64K", "--regions", "bios=0x800+4K"},           // an offset off the steps
      {"--size", "64K", "--regions", "bios=60K+8K"},             // beyond the image
      {"--size", "64K", "--regions", "bios=0+4K,bios=8K+4K"},    // a region twice
      {"--size", "64K", "--regions", "16=0+4K"},                 // no such region
      {"--size", "64K", "--regions", "bios:0+4K"},
      {"--size", "64K", "--regions", "bios=0+4K", "--access", "me=r"},  // a right for a region not given
      {"--size", "64K", "--access", "bios=x"},
      {"--size", "64K", "--signature-at", "8"},
      {"--size", "64K", "--region-fill", "yes"},
      {"--size", "64K", "--layout-size", "32K"},                 // a layout smaller than the image
      {"--size", "64K", "--layout-size", "128K", "--regions", "bios=64K+68K"},  // beyond the layout
  };
  for (const auto& asCase : aaCases) {
    PROGRAM_RESULT sResult = Run(asCase);
    // Every case here has at least one option, so back() needs no guard.
    EXPECT_EQ(sResult.iExitStatus, 2) << asCase.back();
    EXPECT_NE(sResult.sStderr.find("kavrit-imgbuild: "), std::string::npos) << asCase.back();
  }
}

}  // namespace
