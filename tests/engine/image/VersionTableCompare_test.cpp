// Version comparison under a format mask, as a table.
#include <gtest/gtest.h>

#include "engine/image/VersionTable.h"

namespace {

TEST(ValidateBiosVersionTest, Table) {
  const struct {
    const char* pcA;
    const char* pcB;
    const char* pcFormat;
    int iResult;
  } aCases[] = {
      {"xx01.05yy", "xx01.04yy", "DDNN.NNDD", 1},   // compares 01.05 with 01.04
      {"xx01.05yy", "xx01.05zz", "DDNN.NNDD", 0},   // the D positions do not count
      {"xx01.03yy", "xx01.04yy", "ddnn.nndd", -1},  // the format in any case
      {"12", "123", "NNN", -1},                      // shorter than the format
      {"1234", "123", "NNN", -1},                    // longer than the format
      {"12.34", "12.35", "XX.XX", -1},               // nothing compared
      {"AB", "CD", "DD", 1},                         // nothing left of the format
      {"1A", "1a", "NT", 0},                         // T ignores case
      {"1A", "1a", "NN", -1},                        // N does not ('A' < 'a')
      {"2A", "1Z", "NN", 1},                         // the first difference decides
      {"1.5", "1:5", "N.N", 0},                      // '.' skips the position
      {"12", "12", "NZ", -1},                        // an unknown format character
      {"\x80", "1", "N", -1},                        // characters are signed
      {"9", "\x80", "N", 1},
      {"", "", "", 1},
  };
  for (const auto& sCase : aCases) {
    EXPECT_EQ(ValidateBIOSVersion(sCase.pcA, sCase.pcB, sCase.pcFormat), sCase.iResult)
        << sCase.pcA << " / " << sCase.pcB << " / " << sCase.pcFormat;
  }
  EXPECT_EQ(ValidateBIOSVersion(nullptr, "1", "N"), -1);
  EXPECT_EQ(ValidateBIOSVersion("1", nullptr, "N"), -1);
  EXPECT_EQ(ValidateBIOSVersion("1", "1", nullptr), -1);
}

}  // namespace
