// The real program with -R17: the current firmware's keepable type-17 SMBIOS
// records replace the new image's, the new image's other records follow, and
// the "$DMI" area that reaches the flash is a list a reader can walk. When the
// kept records do not fit the new area, nothing is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

constexpr uint32_t DMI_AT = 0x100000;
constexpr int EXIT_SIZE_ERROR = 36;

// One record as the image builder lays it out: type, 0, flag, length, fill.
std::string Record(int iType, int iFlag, int iLength, int iFill) {
  std::string s = {static_cast<char>(iType), '\0', static_cast<char>(iFlag), static_cast<char>(iLength & 0xFF),
                   static_cast<char>(iLength >> 8)};
  return s + std::string(static_cast<size_t>(iLength - 5), static_cast<char>(iFill));
}

// The types of the records from the area's start to its end byte; empty when
// a record runs past the data or no end byte comes.
std::vector<int> WalkTypes(const std::string& sFlash, size_t nAt) {
  std::vector<int> ai;
  while (nAt + 5 <= sFlash.size() && static_cast<uint8_t>(sFlash[nAt]) != 0xFF) {
    const size_t nLength = static_cast<uint8_t>(sFlash[nAt + 3]) | static_cast<uint8_t>(sFlash[nAt + 4]) << 8;
    if (nLength < 5) return {};
    ai.push_back(static_cast<uint8_t>(sFlash[nAt]));
    nAt += nLength;
  }
  return nAt < sFlash.size() ? ai : std::vector<int>{};
}

class PreservedSmbiosEndToEnd : public ::testing::Test {
 protected:
  void Build(const std::string& sName, const std::string& sPattern, const std::string& sVersion,
             const std::string& sRecords) {
    Run(KAVRIT_IMAGE_BUILDER, {m_sWork.File("plain.bin"), "--kind", "bvdt", "--size", "4M", "--pattern", sPattern,
                               "--product", "KAVRIT-SIM", "--version", sVersion});
    Run(KAVRIT_IMAGE_BUILDER, {m_sWork.File(sName), "--kind", "dmi", "--from", m_sWork.File("plain.bin"), "--at",
                               std::to_string(DMI_AT), "--records", sRecords});
  }

  void Run(const std::string& sProgram, const std::vector<std::string>& asArgs) {
    PROGRAM_RESULT s = RunProgram(sProgram, asArgs);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  PROGRAM_RESULT Update(const std::string& sCurrentRecords, const std::string& sNewRecords) {
    Build("old.bin", "random:1", "1.00.00", sCurrentRecords);
    Build("new.bin", "random:1", "1.00.01", sNewRecords);  // only the version table and the area differ
    Run(KAVRIT_MACHINE_TOOL, {"create", Machine()});
    m_sOld = ReadWholeFile(m_sWork.File("old.bin"));
    m_sNew = ReadWholeFile(m_sWork.File("new.bin"));
    WriteWholeFile(Machine() + "/flash.bin", m_sOld);
    return RunProgram(KAVRIT_EXE, {"new.bin", "-R17"}, {{"KAVRIT_MACHINE", Machine()}}, m_sWork.Path());
  }

  std::string Machine() const { return m_sWork.File("machine"); }
  std::string Flash() const { return ReadWholeFile(Machine() + "/flash.bin"); }

  TempDir m_sWork;
  std::string m_sOld, m_sNew;
};

TEST_F(PreservedSmbiosEndToEnd, KeptRecordsThenTheNewOnesMakeOneValidList) {
  // The new image's type-17 record is longer than both kept ones together.
  const PROGRAM_RESULT s = Update("17:0xFF:8:0x11,1:0xFF:6:0x22,17:0x00:7:0x33,17:0xFF:9:0x44",
                                  "0:0xFF:20:0x55,17:0xFF:30:0x66,1:0xFF:12:0x77");
  ASSERT_EQ(s.iExitStatus, 0) << s.sStdout;
  const std::string sFlash = Flash();
  const size_t nStart = DMI_AT + 4;
  const std::string sList = Record(17, 0xFF, 8, 0x11) + Record(17, 0xFF, 9, 0x44) + Record(0, 0xFF, 20, 0x55) +
                            Record(1, 0xFF, 12, 0x77) + "\xFF";
  const size_t nNewArea = 20 + 30 + 12 + 1;  // the new image's list with its end byte
  EXPECT_EQ(sFlash.substr(DMI_AT, 4), "$DMI");
  EXPECT_EQ(sFlash.substr(nStart, sList.size()), sList);
  // What the shorter list leaves of the new one is erased, nothing after it touched.
  EXPECT_EQ(sFlash.substr(nStart + sList.size(), nNewArea - sList.size()), std::string(nNewArea - sList.size(), '\xFF'));
  EXPECT_EQ(WalkTypes(sFlash, nStart), (std::vector<int>{17, 17, 0, 1}));
  std::string sExpected = m_sNew;
  sExpected.replace(nStart, nNewArea, sFlash.substr(nStart, nNewArea));
  EXPECT_TRUE(sFlash == sExpected) << "bytes outside the \"$DMI\" area differ from the new image";
}

TEST_F(PreservedSmbiosEndToEnd, KeptRecordsTooLongForTheNewAreaWriteNothing) {
  const PROGRAM_RESULT s = Update("17:0xFF:90:0x11,17:0xFF:40:0x22", "17:0xFF:30:0x66,1:0xFF:12:0x77");
  EXPECT_EQ(s.iExitStatus, EXIT_SIZE_ERROR) << s.sStdout;
  EXPECT_NE(s.sStdout.find("Size does not match.  ($DMI)"), std::string::npos) << s.sStdout;
  EXPECT_TRUE(Flash() == m_sOld);
}

}  // namespace
