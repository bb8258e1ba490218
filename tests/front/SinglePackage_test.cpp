// The pieces of a single package that a run shows only in part: the header
// file's name, the stored text's rotation, the allowed-argument words and the
// -extrfd folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ArgValue.h"
#include "front/SinglePackage.h"

namespace {

// Both kinds of slash end a component, and dots before the last one are left alone. A dot that
// starts the name is no extension, so ".hidden" gains ".hdr" instead of being replaced.
TEST(HdrFileName, OnlyTheLastComponentsExtensionChanges) {
  struct {
    const char* pcPackage;
    const char* pcExpected;
  } aCases[] = {
      {"PROG.EXE", "PROG.hdr"},          {"./flash", "./flash.hdr"},
      {"fw.d/flash", "fw.d/flash.hdr"},  {"/opt/fw.d/pkg.v2.bin", "/opt/fw.d/pkg.v2.hdr"},
      {"flash", "flash.hdr"},            {"dir/.hidden", "dir/.hidden.hdr"},
      {"a\\b.c\\prog", "a\\b.c\\prog.hdr"},
  };
  for (const auto& c : aCases) {
    char acOut[64];
    MakeHdrFileName(c.pcPackage, acOut, sizeof(acOut));
    EXPECT_STREQ(acOut, c.pcExpected) << c.pcPackage;
  }
}

TEST(PackageTexts, StoredRotatedLeftAndLoadedRotatedRight) {
  std::vector<BYTE> aby = {0x81, 0x01, 0x00, 0xFF, 0x5A};
  ASSERT_TRUE(RotateBytesRight(aby.data(), static_cast<DWORD>(aby.size())));
  // Each byte turns by itself: 0x81 is 10000001 and becomes 11000000, 0xC0, its low bit moving to
  // its own top. The 0x00 after 0x01 stays 0x00, so no bit passes to the next byte.
  EXPECT_EQ(aby, (std::vector<BYTE>{0xC0, 0x80, 0x00, 0xFF, 0x2D}));
  ASSERT_TRUE(RotateBytesLeft(aby.data(), static_cast<DWORD>(aby.size())));
  EXPECT_EQ(aby, (std::vector<BYTE>{0x81, 0x01, 0x00, 0xFF, 0x5A}));
  // A null buffer or a length of zero is refused.
  EXPECT_FALSE(RotateBytesRight(nullptr, 4));
  EXPECT_FALSE(RotateBytesRight(aby.data(), 0));
}

TEST(PackageFilter, EveryArgumentMustBeAWordOfTheList) {
  // Words are separated by one or more blanks and compared without regard to case, so "-n" matches
  // "-N".
  const char acList[] = "-all -bios  -N";
  struct {
    std::vector<std::string> asArgs;
    std::string sRefused;  // "" when all are allowed
  } aCases[] = {
      {{"-BIOS", "-all", "-n"}, ""},
      {{"-bio"}, "-bio"},          // a part of a word is no word
      {{"-all -bios"}, "-all -bios"},  // nor are two words in one argument
      {{"", "-me"}, "-me"},        // emptied arguments (-extrfd) are skipped
      {{std::string(300, 'a')}, std::string(300, 'a')},
  };
  for (const auto& c : aCases) {
    // The first entry stands for the program's name. It is not in the list, and the check must
    // skip it.
    std::vector<std::string> as = {"prog"};
    as.insert(as.end(), c.asArgs.begin(), c.asArgs.end());
    std::vector<char*> apc;
    // The pointers lead into the strings of as, so as must not grow from here on.
    for (std::string& s : as) apc.push_back(s.data());
    char acRefused[512] = "";
    const bool bAllowed = ChkPkgFilterArg(static_cast<int>(apc.size()), apc.data(), acList, sizeof(acList), acRefused,
                                          sizeof(acRefused));
    EXPECT_EQ(bAllowed, c.sRefused.empty()) << c.sRefused;
    EXPECT_EQ(acRefused, c.sRefused);
  }
  // The list is read within its field, even without a terminator.
  const char acUnended[4] = {'-', 'a', 'b', 'c'};
  std::string sShort = "-ab", sLong = "-abc";
  char* apcShort[] = {sShort.data(), sShort.data()};
  char* apcLong[] = {sLong.data(), sLong.data()};
  // With a field size of 3 the list reads "-ab", and the "c" behind it must not count. The refused
  // word may go unrecorded: a null buffer of size 0 is accepted.
  EXPECT_TRUE(ChkPkgFilterArg(2, apcShort, acUnended, 3, nullptr, 0));
  EXPECT_FALSE(ChkPkgFilterArg(2, apcLong, acUnended, 3, nullptr, 0));
}

TEST(ExtractOption, TakesTheFolderAndEmptiesBothArguments) {
  // Backslashes become slashes, a trailing slash goes, and a relative folder gets "./" in front;
  // absolute and drive paths keep their start.
  struct {
    std::vector<std::string> asArgs;
    const char* pcFolder;
    std::vector<std::string> asLeft;
  } aCases[] = {
      {{"-extrfd", "out"}, "./out", {"", ""}},
      {{"/EXTRFD", "out/"}, "./out", {"", ""}},
      {{"-extrfd", "/abs/dir"}, "/abs/dir", {"", ""}},
      {{"-extrfd", "c:\\pkg"}, "c:/pkg", {"", ""}},
      {{"-extrfd"}, ".", {""}},
      {{"-extrfd", "-all"}, ".", {"", "-all"}},
      {{"-extrfd", "/bios"}, ".", {"", "/bios"}},  // an option word, not a folder
      {{"-all", "-extrfd", "sub\\dir"}, "./sub/dir", {"-all", "", ""}},
  };
  for (const auto& c : aCases) {
    std::vector<std::string> as = {"prog"};
    as.insert(as.end(), c.asArgs.begin(), c.asArgs.end());
    std::vector<char*> apc;
    for (std::string& s : as) apc.push_back(s.data());
    ARG_VALUE sArg = {};
    EXPECT_EQ(CheckAndSetCommand_extrfd(static_cast<int>(apc.size()), apc.data(), &sArg), 0);
    EXPECT_EQ(sArg.bExtractFd, 1) << c.pcFolder;
    // The folder outlives the call. The case without one follows "c:\\pkg" and must give ".", so
    // each call has to set it anew.
    EXPECT_STREQ(GetExtractFolder(), c.pcFolder);
    // The arguments are changed in place, and words that do not belong to the option must survive.
    // The offset of one skips the program's name.
    for (size_t i = 0; i < c.asLeft.size(); ++i) EXPECT_STREQ(apc[i + 1], c.asLeft[i].c_str()) << c.pcFolder;
  }
  // Without the option the flag keeps the zero it started with.
  std::string sProgram = "prog", sOther = "-all";
  char* apcNone[] = {sProgram.data(), sOther.data()};
  ARG_VALUE sArg = {};
  CheckAndSetCommand_extrfd(2, apcNone, &sArg);
  EXPECT_EQ(sArg.bExtractFd, 0);
}

}  // namespace
