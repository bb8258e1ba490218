// The CRC-32 table and checksum against zlib's crc32, the complemented form
// and the register form the KTS trailer stores.
#include "generic/stdlib/dos/Crc32.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/ZlibReference.h"

namespace {

TEST(Crc32Test, TableHoldsTheReflectedRemainders) {
  InitCrc32Table();
  EXPECT_EQ(g_adwCrc32Table[0], 0x00000000u);
  EXPECT_EQ(g_adwCrc32Table[1], 0x77073096u);
  // Index 128 has only bit 7 set: seven shifts bring it down to bit 0, and the eighth puts in the
  // reflected polynomial itself.
  EXPECT_EQ(g_adwCrc32Table[128], 0xEDB88320u);
  EXPECT_EQ(g_adwCrc32Table[255], 0x2D02EF8Du);
  EXPECT_EQ(ReflectBits32(0x00000001u), 0x80000000u);
  EXPECT_EQ(ReflectBits32(0x04C11DB7u), 0xEDB88320u);
}

TEST(Crc32Test, BothFormsMatchZlib) {
  TempDir sDir;
  std::vector<BYTE> abyRandom(0x100000);
  // The fixed seed gives the same megabyte on each run.
  std::mt19937 sRandom(7);
  for (BYTE& b : abyRandom) b = static_cast<BYTE>(sRandom());
  const std::vector<std::pair<std::string, std::vector<BYTE>>> asInputs = {
      {"abc", {'a', 'b', 'c'}}, {"zero", {0}}, {"digits", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}},
      {"random", abyRandom}};
  for (const auto& [sName, aby] : asInputs) {
    SCOPED_TRACE(sName);
    const std::string sPath = sDir.File(sName);
    std::ofstream(sPath, std::ios::binary).write(reinterpret_cast<const char*>(aby.data()), aby.size());
    uint32_t dwZlib = 0;
    // The reference value comes from zlib through python3, so without it the test is skipped, not
    // failed.
    if (!ZlibCrc32OfFile(sPath, 0, static_cast<long>(aby.size()), &dwZlib)) GTEST_SKIP() << "python3 is not installed";
    DWORD dwCrc = 0;
    ASSERT_EQ(CalcCrc32(aby.data(), static_cast<DWORD>(aby.size()), &dwCrc), 0);
    EXPECT_EQ(dwCrc, dwZlib);
    InitCrc32Table();
    // The register form leaves out the final complement. For the nine digits the checksum is
    // CBF43926h and the register 340BC6D9h.
    EXPECT_EQ(UpdateCrc32Register(0xFFFFFFFFu, aby.data(), static_cast<DWORD>(aby.size())), dwZlib ^ 0xFFFFFFFFu);
  }
}

// zlib gives 0 for no data; this checksum refuses it and leaves the result alone.
TEST(Crc32Test, EmptyOrMissingInputIsRefused) {
  const BYTE aby[1] = {0};
  DWORD dwCrc = 0x12345678u;
  EXPECT_EQ(CalcCrc32(aby, 0, &dwCrc), 179);
  EXPECT_EQ(CalcCrc32(nullptr, 1, &dwCrc), 202);
  EXPECT_EQ(CalcCrc32(aby, 1, nullptr), 202);
  // One check covers the calls above: neither refusal that was given this pointer may have stored
  // a result.
  EXPECT_EQ(dwCrc, 0x12345678u);
}

}  // namespace
