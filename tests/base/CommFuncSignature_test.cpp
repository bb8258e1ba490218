#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/CommFunc.h"
#include "base/Signature.h"
#include "support/TempDir.h"

namespace {

std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }

const BYTE* Pattern(const char* pc) { return reinterpret_cast<const BYTE*>(pc); }

// In-process runs search this test program's own file for package sections:
// their signatures are written with "~" for "_" and put together at run time.
std::string Sig(const char* pc) {
  std::string s = pc;
  for (char& c : s) {
    if (c == '~') c = '_';
  }
  return s;
}

TEST(SearchPattern, EdgesOfTheBuffer) {
  struct {
    const char* pcName;
    std::string sData;
    const char* pcPattern;
    bool bBackward;
    bool bFound;
    int iOffset;
  } aCases[] = {
      {"at the start", "ABCxxxx", "ABC", false, true, 0},
      {"ending at the last byte", "xxxxABC", "ABC", false, true, 4},
      {"the whole data", "ABC", "ABC", false, true, 0},
      {"absent", "xxxxAB", "ABC", false, false, -1},
      {"first of two", "ABCxABC", "ABC", false, true, 0},
      {"backward: last of two", "ABCxABC", "ABC", true, true, 4},
      {"backward: at the start", "ABCxxxx", "ABC", true, true, 0},
      {"backward: the whole data", "ABC", "ABC", true, true, 0},
      {"backward: absent", "xxABxx", "ABC", true, false, -1},
      {"after a partial match that overlaps it", "AAAAB", "AAB", false, true, 2},
      {"backward: overlapping matches", "ABABAB", "ABAB", true, true, 2},
      {"backward: first byte near the end, no room", "xABCxxA", "ABC", true, true, 1},
  };
  for (const auto& c : aCases) {
    std::vector<BYTE> aby = Bytes(c.sData);
    int iOffset = 77;
    EXPECT_EQ(FindSignature(aby.data(), static_cast<DWORD>(aby.size()), Pattern(c.pcPattern),
                            static_cast<DWORD>(strlen(c.pcPattern)), &iOffset, c.bBackward),
              c.bFound)
        << c.pcName;
    EXPECT_EQ(iOffset, c.iOffset) << c.pcName;
  }
}

// Against a plain compare at every offset, over data where the pattern's
// pieces are common: both directions, found and absent.
TEST(SearchPattern, AgreesWithACompareAtEveryOffset) {
  uint32_t dwSeed = 7;
  auto Next = [&dwSeed] { return dwSeed = dwSeed * 1103515245u + 12345u; };
  for (int iRound = 0; iRound < 200; ++iRound) {
    std::vector<BYTE> aby(1 + Next() % 300);
    for (BYTE& by : aby) by = static_cast<BYTE>("$AB"[Next() % 3]);
    const std::string sPattern = std::string("$AB$A").substr(0, 1 + Next() % 5);
    const DWORD dwPattern = static_cast<DWORD>(sPattern.size());
    if (dwPattern > aby.size()) continue;
    int iFirst = -1, iLast = -1;
    for (size_t i = 0; i + dwPattern <= aby.size(); ++i) {
      if (std::memcmp(aby.data() + i, sPattern.data(), dwPattern) != 0) continue;
      if (iFirst < 0) iFirst = static_cast<int>(i);
      iLast = static_cast<int>(i);
    }
    for (bool bBackward : {false, true}) {
      int iOffset = 77;
      const bool bFound = FindSignature(aby.data(), static_cast<DWORD>(aby.size()), Pattern(sPattern.c_str()),
                                        dwPattern, &iOffset, bBackward);
      EXPECT_EQ(bFound, iFirst >= 0) << iRound;
      EXPECT_EQ(iOffset, bBackward ? iLast : iFirst) << iRound << " backward " << bBackward;
    }
  }
}

TEST(SearchPattern, PatternLongerThanDataLeavesTheOffset) {
  // Exactly sized heap data, so that a read past it is caught by the sanitizer.
  std::vector<BYTE> aby = Bytes("AB");
  for (bool bBackward : {false, true}) {
    int iOffset = 77;
    EXPECT_FALSE(FindSignature(aby.data(), 2, Pattern("ABC"), 3, &iOffset, bBackward));
    EXPECT_EQ(iOffset, 77);
  }
}

TEST(SignatureFinders, FindTheirSignatureAndReportItsLength) {
  struct {
    const char* pcSignature;
    bool (*pfnFind)(const BYTE*, DWORD, int*, DWORD*);
  } aCases[] = {
      {"$PRODEX", FindProdexSignature},     {"$_MSC_VER=", FindMscVerSignature}, {"$VEREX", FindVerexSignature},
      {"$CCBVEX", FindCcbvexSignature},     {"$OVRIX", FindOvrixSignature},      {"pTA$", FindPtaSignature},
      {"$INI~PACK", FindIniPackSignature},  {"$EXT~PACK", FindExtPackSignature}, {"$RDATE", FindRdateSignature},
      {"I#EFI#DRV_", FindEfiDrvSignature},  {"$OPLABEL=", FindOpLabelSignature},
  };
  for (const auto& c : aCases) {
    std::vector<BYTE> aby = Bytes(std::string("..") + Sig(c.pcSignature) + "..");
    int iOffset = -5;
    DWORD dwLength = 0;
    EXPECT_TRUE(c.pfnFind(aby.data(), static_cast<DWORD>(aby.size()), &iOffset, &dwLength)) << c.pcSignature;
    EXPECT_EQ(iOffset, 2) << c.pcSignature;
    EXPECT_EQ(dwLength, strlen(c.pcSignature)) << c.pcSignature;
    // One byte short of the signature is not found.
    EXPECT_FALSE(c.pfnFind(aby.data() + 3, static_cast<DWORD>(aby.size() - 3), &iOffset, nullptr)) << c.pcSignature;
  }
  struct {
    const char* pcSignature;
    bool (*pfnFind)(const BYTE*, DWORD, int*);
  } aPlain[] = {{"$BVDT", FindBvdtSignature}, {"$ROM~PACK", FindRomPackSignature},
                {"$ENDOFBVDT", FindEndOfBvdtSignature}};
  for (const auto& c : aPlain) {
    std::vector<BYTE> aby = Bytes(std::string("...") + Sig(c.pcSignature));
    int iOffset = -5;
    EXPECT_TRUE(c.pfnFind(aby.data(), static_cast<DWORD>(aby.size()), &iOffset)) << c.pcSignature;
    EXPECT_EQ(iOffset, 3) << c.pcSignature;
  }
}

TEST(SignatureFinders, OpLabelTakesTheLaterOne) {
  std::vector<BYTE> aby = Bytes("$OPLABEL=one....$OPLABEL=two");
  int iOffset = -1;
  ASSERT_TRUE(FindOpLabelSignature(aby.data(), static_cast<DWORD>(aby.size()), &iOffset, nullptr));
  EXPECT_EQ(iOffset, 16);
}

TEST(SignatureFinders, NumberedPackageImages) {
  std::vector<BYTE> aby = Bytes(Sig("$ROM~PACK..$ROM~P07~..$ROM~P99~..$ROM~P10~"));
  const DWORD dwSize = static_cast<DWORD>(aby.size());
  int iOffset = -1;
  DWORD dwLength = 123;
  EXPECT_TRUE(FindRomPackNSignature(aby.data(), dwSize, 0, &iOffset, &dwLength));
  EXPECT_EQ(iOffset, 0);
  EXPECT_EQ(dwLength, 123u);  // index 0 reports no length
  EXPECT_TRUE(FindRomPackNSignature(aby.data(), dwSize, 7, &iOffset, &dwLength));
  EXPECT_EQ(iOffset, 11);
  EXPECT_EQ(dwLength, 9u);
  EXPECT_TRUE(FindRomPackNSignature(aby.data(), dwSize, 99, &iOffset, nullptr));
  EXPECT_EQ(iOffset, 22);
  EXPECT_TRUE(FindRomPackNSignature(aby.data(), dwSize, 10, &iOffset, nullptr));
  EXPECT_EQ(iOffset, 33);
  EXPECT_FALSE(FindRomPackNSignature(aby.data(), dwSize, 8, &iOffset, nullptr));
  // Three digits do not fit the signature: such an index is never found.
  std::vector<BYTE> abyHigh = Bytes(Sig("$ROM~P100~$ROM~P10"));
  for (BYTE byIndex : {100, 200, 255}) {
    EXPECT_FALSE(FindRomPackNSignature(abyHigh.data(), static_cast<DWORD>(abyHigh.size()), byIndex, &iOffset, nullptr));
    EXPECT_EQ(iOffset, -1);
  }
}

TEST(GetEfiDrvName, BoundedByTheNameBufferAndTheData) {
  struct {
    const char* pcName;
    std::string sData;
    const char* pcExpected;
  } aCases[] = {
      {"terminated", std::string("xxI#EFI#DRV_SecFlash\0yy", 24), "SecFlash"},
      {"longer than the buffer", "I#EFI#DRV_ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNO"},
      {"ending at the data end", "I#EFI#DRV_Abc", "Abc"},
      {"nothing after it", "I#EFI#DRV_", ""},
  };
  for (const auto& c : aCases) {
    std::vector<BYTE> aby = Bytes(c.sData);
    char acName[EFI_DRV_NAME_SIZE + 4];
    memset(acName, '#', sizeof(acName));
    ASSERT_TRUE(GetEfiDrvName(aby.data(), static_cast<DWORD>(aby.size()), acName)) << c.pcName;
    EXPECT_STREQ(acName, c.pcExpected) << c.pcName;
    EXPECT_EQ(acName[EFI_DRV_NAME_SIZE], '#') << c.pcName;
  }
  std::vector<BYTE> abyNone = Bytes("no driver here");
  char acName[EFI_DRV_NAME_SIZE] = "kept";
  EXPECT_FALSE(GetEfiDrvName(abyNone.data(), static_cast<DWORD>(abyNone.size()), acName));
  EXPECT_STREQ(acName, "kept");
}

TEST(Signatures, UnmaskedTextsAreTheSignatures) {
  const char* apcExpected[SIGNATURE_COUNT] = {
      "$BVDT",     "$OPLABEL=", "$PRODEX",    "$_MSC_VER=", "$VEREX", "$CCBVEX",    "$OVRIX",
      "pTA$",      "$ROM~PACK", "$INI~PACK",  "$EXT~PACK",  "$MSG~PACK", "$ROM~P",   "$ENDOFBVDT",
      "$RDATE",    "I#EFI#DRV_", "$PFATHDR", "$PFATCER"};
  for (int i = 0; i < SIGNATURE_COUNT; ++i) {
    char acText[SIGNATURE_BUFFER_SIZE];
    EXPECT_EQ(GetSignatureText(static_cast<SIGNATURE_ID>(i), acText), strlen(apcExpected[i]));
    EXPECT_EQ(acText, Sig(apcExpected[i]));
  }
  static constexpr auto MASKED_OWN = MaskSignature("$_ZUPACK_BIOSIMG");
  char acOwn[SIGNATURE_BUFFER_SIZE];
  EXPECT_EQ(UnmaskSignature(MASKED_OWN, acOwn), 16u);
  EXPECT_STREQ(acOwn, "$_ZUPACK_BIOSIMG");
}

// The program searches its own file for package sections and PFAT pieces:
// those signatures may not stand there in plain form, in the program or in the
// library it is built from, or the search would find the program itself.
TEST(Signatures, PackageAndPfatSignaturesAreNotStoredPlainInTheProgram) {
  std::string sExe = KAVRIT_EXE;
  std::vector<std::string> asFiles = {sExe};
  std::string sLibrary = sExe.substr(0, sExe.find_last_of('/') + 1) + "libkavrit_core.a";
  if (FileExists(sLibrary)) asFiles.push_back(sLibrary);
  const char* apcSignatures[] = {"$ROM~P", "$INI~PACK", "$EXT~PACK", "$MSG~PACK", "$PFATHDR", "$PFATCER"};
  for (const std::string& sFile : asFiles) {
    std::string sImage = ReadWholeFile(sFile);
    ASSERT_GT(sImage.size(), 1000u) << sFile;
    for (const char* pcSignature : apcSignatures) {
      EXPECT_EQ(sImage.find(Sig(pcSignature)), std::string::npos) << pcSignature << " stands plain in " << sFile;
    }
  }
}

}  // namespace
