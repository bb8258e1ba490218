// -FILE: borrows the option record's GUID text, data text and write flag for
// each erase; the run that goes on after it must find them as it left them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/commands/VariableCommands.h"
#include "engine/firmware/FwFuncFixture.h"
#include "base/ArgValue.h"
#include "base/ReturnCode.h"
#include "support/TempDir.h"
#include "support/VariableStore.h"

namespace {

constexpr const char* SETUP_GUID = "A04A27F4-DF00-4D42-B552-39511302113D";

class VariableFileListTest : public FwFuncTest {
 protected:
  void SetUp() override {
    FwFuncTest::SetUp();
    // The whole option record is copied because the test writes into it. TearDown puts it back
    // before the base fixture is taken down.
    m_sSavedArgs = g_sArgValue;
  }
  void TearDown() override {
    g_sArgValue = m_sSavedArgs;
    FwFuncTest::TearDown();
  }
  ARG_VALUE m_sSavedArgs;
  TempDir m_sFiles;
};

TEST_F(VariableFileListTest, TheBorrowedOptionFieldsAreTheRunsAgainAfterTheList) {
  // The expected byte order comes from Python, not from the program's own GUID conversion, so a
  // mistake there cannot hide itself. An empty answer means there is no reference, and the test is
  // skipped.
  const std::string sGuidHex = PythonGuidBytesLe(SETUP_GUID);
  if (sGuidHex.empty()) GTEST_SKIP() << "python3 is not available for the GUID reference";
  OpenFresh();
  WriteWholeFile(m_sDir + "/variables.txt", StoreLine(sGuidHex, "Setup", 7, "s"));
  Reopen();
  const std::string sList = m_sFiles.File("list.txt");
  WriteWholeFile(sList, std::string("Setup,") + SETUP_GUID + "\n");
  // This GUID differs from the one in the list, so a value left over from the erase would show in
  // the checks below.
  std::strcpy(g_sArgValue.acGuidArg, "59D1C24F-50F1-401A-B101-F33E0DAED443");
  std::strcpy(g_sArgValue.acVariableArg, "the user's data");
  g_sArgValue.bWriteVariable = 0;

  EXPECT_EQ(EraseVariablesFromFile(sList.c_str()), 1);
  EXPECT_TRUE(ParseStore(ReadWholeFile(m_sDir + "/variables.txt")).empty());
  EXPECT_STREQ(g_sArgValue.acGuidArg, "59D1C24F-50F1-401A-B101-F33E0DAED443");
  EXPECT_STREQ(g_sArgValue.acVariableArg, "the user's data");
  EXPECT_EQ(g_sArgValue.bWriteVariable, 0);

  // A list that cannot be found gives -1, not the 1 of a finished list.
  EXPECT_EQ(EraseVariablesFromFile(m_sFiles.File("absent.txt").c_str()), -1);
  EXPECT_EQ(GetReturnCode(), ERROR_CLASS_FILE_NOT_FOUND);
}

TEST_F(VariableFileListTest, AnOverlongLineWithANulInItsTailDoesNotSwallowTheNextLine) {
  const std::string sGuidHex = PythonGuidBytesLe(SETUP_GUID);
  if (sGuidHex.empty()) GTEST_SKIP() << "python3 is not available for the GUID reference";
  OpenFresh();
  WriteWholeFile(m_sDir + "/variables.txt", StoreLine(sGuidHex, "Setup", 7, "s"));
  Reopen();
  const std::string sList = m_sFiles.File("list.txt");
  std::string sLong = "Other," + std::string(300, 'A');
  sLong[280] = '\0';
  WriteWholeFile(sList, sLong + "\nSetup," + SETUP_GUID + "\n");

  EXPECT_EQ(EraseVariablesFromFile(sList.c_str()), 1);
  EXPECT_TRUE(ParseStore(ReadWholeFile(m_sDir + "/variables.txt")).empty());
}

}  // namespace
