// The firmware-volume header checksum: a small header whose sum is known, and
// the volumes of the firmware images Debian's ovmf package ships, whose
// stored checksums come from their own build tools.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/image/UpdateBlock.h"
#include "support/TempDir.h"

namespace {

constexpr DWORD FV_LENGTH_OFFSET = 0x20;
constexpr DWORD FV_SIGNATURE_OFFSET = 0x28;
constexpr DWORD FV_HEADER_MIN = 0x48;

WORD Le16(const std::string& s, size_t n) { return static_cast<WORD>(BYTE(s[n]) | BYTE(s[n + 1]) << 8); }
uint64_t Le64(const std::string& s, size_t n) {
  uint64_t q = 0;
  for (int i = 7; i >= 0; --i) q = q << 8 | BYTE(s[n + i]);
  return q;
}

TEST(FvChecksumTest, ChecksumIsTheComplementOfTheHeaderSum) {
  // 48h bytes: the length word (48h) and a word of 11ECh add up to 1234h;
  // whatever the checksum field holds does not count.
  BYTE aby[FV_HEADER_MIN] = {};
  aby[FV_HEADER_LENGTH_OFFSET] = 0x48;
  aby[0x10] = 0xEC;
  aby[0x11] = 0x11;
  aby[FV_CHECKSUM_OFFSET] = 0xAD;
  aby[FV_CHECKSUM_OFFSET + 1] = 0xDE;
  EXPECT_EQ(CalculateFvChecksum(aby), 0xEDCCu);
  EXPECT_EQ(aby[FV_CHECKSUM_OFFSET], 0xAD);
}

TEST(FvChecksumTest, OvmfVolumesCarryTheChecksumComputedHere) {
  const std::vector<std::string> asFiles = {"/usr/share/OVMF/OVMF_CODE_4M.fd", "/usr/share/OVMF/OVMF_VARS_4M.fd"};
  for (const std::string& sFile : asFiles) {
    const std::string sImage = ReadWholeFile(sFile);
    if (sImage.empty()) GTEST_SKIP() << sFile << " is not there: install Debian's ovmf package";
    SCOPED_TRACE(sFile);
    int iVolumes = 0;
    for (size_t nAt = 0; nAt + FV_HEADER_MIN <= sImage.size();) {
      if (sImage.compare(nAt + FV_SIGNATURE_OFFSET, 4, "_FVH") != 0) break;
      const WORD wHeaderLength = Le16(sImage, nAt + FV_HEADER_LENGTH_OFFSET);
      ASSERT_LE(nAt + wHeaderLength, sImage.size());
      std::vector<BYTE> abyHeader(sImage.begin() + nAt, sImage.begin() + nAt + wHeaderLength);
      EXPECT_EQ(CalculateFvChecksum(abyHeader.data()), Le16(sImage, nAt + FV_CHECKSUM_OFFSET)) << nAt;
      // One changed byte of the header (its file-system GUID) no longer matches.
      abyHeader[0x10] ^= 0x01;
      EXPECT_NE(CalculateFvChecksum(abyHeader.data()), Le16(sImage, nAt + FV_CHECKSUM_OFFSET)) << nAt;
      ++iVolumes;
      const uint64_t qwLength = Le64(sImage, nAt + FV_LENGTH_OFFSET);
      if (qwLength == 0) break;
      nAt += qwLength;
    }
    EXPECT_GE(iVolumes, 1);
  }
}

}  // namespace
