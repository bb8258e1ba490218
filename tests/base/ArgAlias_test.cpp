// The model-name list of "-PMCAF:" and the (empty) OEM alias list.
#include "base/ArgAlias.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ReturnCode.h"
#include "support/ConsoleScreen.h"
#include "support/TempDir.h"

namespace {

class ArgAliasTest : public ConsoleScreenTest {
 protected:
  void SetUp() override {
    ConsoleScreenTest::SetUp();
    ResetReturnCode();
  }
  void TearDown() override {
    FreePlatformNameList();
    FreeVendorArgList();
    ResetReturnCode();
    ConsoleScreenTest::TearDown();
  }
  std::vector<std::string> Names() {
    std::vector<std::string> as;
    for (PLATFORM_NAME_NODE* p = g_pPlatformNameList; p != nullptr; p = p->pNext) as.push_back(p->acName);
    return as;
  }
  TempDir m_sWork{true};
};

TEST_F(ArgAliasTest, NamesComeFromPlatformNameLinesInFileOrder) {
  WriteWholeFile("models.txt",
                 "PlatformName1=ABC\r\nOther=XYZ\nPLATFORMNAME2=DEF\nPlatformName = GHI\n"
                 "platformname3\n  PlatformName4=JKL\tcomment\nPlatform=NO\n");
  EXPECT_EQ(ReadPlatformNameListFrom("models.txt"), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ABC", "DEF", " GHI", "JKL"}));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

TEST_F(ArgAliasTest, TheRestOfAnOverlongLineIsNotALine) {
  WriteWholeFile("models.txt", std::string(127, 'x') + "PlatformName9=BAD\nPlatformName1=OK\n");
  EXPECT_EQ(ReadPlatformNameListFrom("models.txt"), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"OK"}));
}

TEST_F(ArgAliasTest, AMissingFileReportsItsPathAndRecordsClassThree) {
  EXPECT_EQ(ReadPlatformNameListFrom("absent.DOS"), -1);
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(GetReturnCode(), GetConfiguredReturnCode(ERROR_CLASS_FILE_NOT_FOUND));
  EXPECT_NE(TakeScreen().find("Open file failed.  (path=\"absent.DOS\")"), std::string::npos);
}

TEST_F(ArgAliasTest, TokensStayUnchangedWhileNoAliasFileIsRead) {
  WriteWholeFile("VENDOR.ARG", "[OEM_ARGUMENTS]\n/all=-bios\n");
  char acToken[32] = "/ALL";
  ReplaceVendorArg(acToken, sizeof(acToken));
  EXPECT_STREQ(acToken, "/ALL");
  EXPECT_EQ(g_pVendorArgList, nullptr);
}

TEST_F(ArgAliasTest, TheAliasReaderFillsTheListWhenCalled) {
  WriteWholeFile("VENDOR.ARG",
                 "/x -ignored\n[OEM_ARGUMENTS]\n/all -bios\n/averyveryverylongoption -x\n/n -longreplace\nnot one\n");
  ReadVendorArgFile();
  std::vector<std::string> asOptions;
  for (VENDOR_ARG_NODE* p = g_pVendorArgList; p != nullptr; p = p->pNext) asOptions.push_back(p->acOption);
  EXPECT_EQ(asOptions, (std::vector<std::string>{"/all", "/averyveryveryl", "/n"}));
  char acToken[32] = "/ALL";
  ReplaceVendorArg(acToken, sizeof(acToken));
  EXPECT_STREQ(acToken, "-bios");
  char acShort[4] = "/N";
  ReplaceVendorArg(acShort, sizeof(acShort));
  EXPECT_STREQ(acShort, "/N") << "a replacement that does not fit leaves the token";
}

}  // namespace
