// Variables by name over the simulated firmware: how many reads a variable of
// unknown size takes, what the name blocks carry, and that a variable which
// changed size between the two reads is never handed out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/firmware/FwFuncFixture.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "support/TempDir.h"
#include "support/VariableStore.h"
#include "variable/VariableByName.h"

namespace {

constexpr GUID TEST_GUID = {0xDDA13833, 0xC342, 0x4EAE, {0xB5, 0xC9, 0xC2, 0xD7, 0xD6, 0x13, 0xDB, 0xB8}};
constexpr const char* TEST_GUID_TEXT = "DDA13833-C342-4EAE-B5C9-C2D7D613DBB8";

class VariableByNameTest : public FwFuncTest {
 protected:
  // A new machine each time, with the store given.
  void OpenWith(const std::string& sStore, const std::vector<std::string>& asSettings = {}) {
    SimResetMachine();
    std::filesystem::remove_all(m_sDir);
    OpenFresh(asSettings);
    WriteWholeFile(m_sDir + "/variables.txt", sStore);
    Reopen();
    SimClearSmiLog();
  }
  std::string GuidHex() const { return PythonGuidBytesLe(TEST_GUID_TEXT); }
};

struct READ_CASE {
  const char* pcName;
  std::string sData;
  size_t nCalls;
};

TEST_F(VariableByNameTest, AVariableOfUnknownSizeIsReadInOneOrTwoCalls) {
  if (GuidHex().empty()) GTEST_SKIP() << "python3 is not available for the GUID reference";
  const std::vector<READ_CASE> asCases = {
      {"One", std::string(1, '\x42'), 1},
      {"Big", std::string(300, '\x17'), 2},
  };
  for (const READ_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    OpenWith(StoreLine(GuidHex(), sCase.pcName, 3, sCase.sData));
    DWORD dwAttributes = 0, dwSize = 0;
    BYTE* pbyData = nullptr;
    ASSERT_EQ(ReadVariableByAsciiName(sCase.pcName, &TEST_GUID, &dwAttributes, &dwSize, &pbyData), 0);
    ASSERT_NE(pbyData, nullptr);
    EXPECT_EQ(dwSize, sCase.sData.size());
    EXPECT_EQ(dwAttributes, 3u);
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(pbyData), dwSize) == sCase.sData);
    EXPECT_EQ(CallsOf(0x00).size(), sCase.nCalls);
    ZYRFree(pbyData);
  }
}

struct FAILED_READ_CASE {
  const char* pcName;
  std::vector<std::string> asSettings;
  int iStatus;
};

TEST_F(VariableByNameTest, AFailedReadHandsOutNothing) {
  if (GuidHex().empty()) GTEST_SKIP() << "python3 is not available for the GUID reference";
  const std::vector<FAILED_READ_CASE> asCases = {
      {"missing", {}, 0x10},
      {"grows with 02h", {"variables.GrowAfterTooSmall=2"}, 0x02},
      {"grows with 00h", {"variables.TooSmallAnswer=00h", "variables.GrowAfterTooSmall=2"}, STATUS_GENERAL_FAILURE},
  };
  for (const FAILED_READ_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    OpenWith(StoreLine(GuidHex(), "Var", 7, std::string(40, 'v')), sCase.asSettings);
    DWORD dwSize = 99;
    BYTE* pbyData = reinterpret_cast<BYTE*>(&dwSize);
    const char* pcName = std::string(sCase.pcName) == "missing" ? "Other" : "Var";
    EXPECT_EQ(ReadVariableByAsciiName(pcName, &TEST_GUID, nullptr, &dwSize, &pbyData), sCase.iStatus);
    EXPECT_EQ(dwSize, 0u);
    EXPECT_EQ(pbyData, nullptr);
  }
}

// The name block is the GUID and the UCS-2 name with its NUL; a read's block
// has two zero bytes more. The transfer record follows it in the same buffer.
TEST_F(VariableByNameTest, WritesAndReadsCarryTheNameBlockBeforeTheRecord) {
  if (GuidHex().empty()) GTEST_SKIP() << "python3 is not available for the GUID reference";
  OpenWith("");
  const BYTE abyData[] = {0x01, 0x02, 0xFF};  // checksum FEFEh: the firmware refuses any other
  ASSERT_EQ(WriteVariableByAsciiName("Abcde", &TEST_GUID, 0x27, sizeof(abyData), abyData), 0);
  ASSERT_EQ(CallsOf(0x01).size(), 1u);
  EXPECT_EQ(CallsOf(0x01)[0].sRegsIn.dwEdi - CallsOf(0x01)[0].sRegsIn.dwEsi, 28u);
  const std::vector<STORED_VARIABLE> asStore = ParseStore(ReadWholeFile(m_sDir + "/variables.txt"));
  ASSERT_EQ(asStore.size(), 1u);
  EXPECT_EQ(asStore[0].sGuidHex, GuidHex());
  EXPECT_EQ(asStore[0].sName, "Abcde");
  EXPECT_EQ(asStore[0].dwAttributes, 0x27u);
  EXPECT_EQ(HexOf(asStore[0].sData), "0102ff");

  DWORD dwSize = 0;
  BYTE* pbyData = nullptr;
  ASSERT_EQ(ReadVariableByAsciiName("Abcde", &TEST_GUID, nullptr, &dwSize, &pbyData), 0);
  ZYRFree(pbyData);
  ASSERT_FALSE(CallsOf(0x00).empty());
  EXPECT_EQ(CallsOf(0x00)[0].sRegsIn.dwEdi - CallsOf(0x00)[0].sRegsIn.dwEsi, 30u);
}

}  // namespace
