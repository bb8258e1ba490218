// Update-block mode through the real program (-E:offset,size,address): the
// piece of the file lands at the address and nowhere else, a KTS file's
// offset counts from its payload, and ranges that do not fit the file, the
// part or the address space are refused before the file is read.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

class UpdateBlockEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, {"create", m_sWork.File("machine"), "flash.size=1M"});
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    m_sFlashBefore = Flash();
    WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n");
  }

  std::string Build(const std::string& sName, std::vector<std::string> asArgs) {
    asArgs.insert(asArgs.begin(), m_sWork.File(sName));
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    EXPECT_EQ(s.iExitStatus, 0) << s.sStderr;
    return ReadWholeFile(m_sWork.File(sName));
  }

  PROGRAM_RESULT Run(const std::string& sFile, const std::string& sBlock) {
    return RunProgram(KAVRIT_EXE, {sFile, "-E:" + sBlock}, {{"KAVRIT_MACHINE", m_sWork.File("machine")}},
                      m_sWork.Path());
  }

  // The flash as it was, with sPiece at the part offset (the 1 MB part starts at FFF00000h).
  std::string FlashWith(size_t nOffset, const std::string& sPiece) const {
    std::string s = m_sFlashBefore;
    s.replace(nOffset, sPiece.size(), sPiece);
    return s;
  }

  std::string Flash() const { return ReadWholeFile(m_sWork.File("machine/flash.bin")); }

  TempDir m_sWork;
  std::string m_sFlashBefore;
};

TEST_F(UpdateBlockEndToEnd, PieceIsWrittenExactlyAtTheAddress) {
  const std::string sBlock = Build("block.bin", {"--size", "16K", "--pattern", "random:5"});
  // The whole file (size 0) at FFF10000h.
  PROGRAM_RESULT s = Run("block.bin", "0,0,FFF10000");
  EXPECT_EQ(s.iExitStatus, 0) << s.sStdout;
  EXPECT_TRUE(Flash() == FlashWith(0x10000, sBlock));
  // Two blocks from offset 4 KB of the file at FFF80000h; the first write stays.
  s = Run("block.bin", "0x1000,0x2000,FFF80000");
  EXPECT_EQ(s.iExitStatus, 0) << s.sStdout;
  std::string sExpected = FlashWith(0x10000, sBlock);
  sExpected.replace(0x80000, 0x2000, sBlock.substr(0x1000, 0x2000));
  EXPECT_TRUE(Flash() == sExpected);
}

// The offset counts from the payload: no header byte of the file is flashed.
TEST_F(UpdateBlockEndToEnd, KtsFileOffsetCountsFromThePayload) {
  const std::string sPayload = Build("payload.bin", {"--size", "512K", "--pattern", "random:9"});
  Build("block.kts", {"--kind", "kts", "--bis", "0x30", "--from", m_sWork.File("payload.bin")});
  PROGRAM_RESULT s = Run("block.kts", "0x1000,0x2000,FFF20000");
  EXPECT_EQ(s.iExitStatus, 0) << s.sStdout;
  EXPECT_TRUE(Flash() == FlashWith(0x20000, sPayload.substr(0x1000, 0x2000)));
}

struct REFUSAL {
  const char* pcName;
  const char* pcBlock;
  const char* pcFileSize;
  const char* pcShown;
};

TEST_F(UpdateBlockEndToEnd, RangesThatDoNotFitAreRefusedBeforeReading) {
  const REFUSAL asCases[] = {
      {"offset past the file", "0x3000,0,FFF10000", "8K", "File offest is bigger than file size"},
      {"offset + size past the file", "0x1000,0x2000,FFF10000", "8K", "File offest + size is bigger than file size"},
      {"file not whole sectors", "0,0,FFF10000", "0x1800", "File size must be sector size alignment"},
      {"range past 4 GB", "0,0x2000,FFFFF000", "8K", "Size does not match."},
  };
  for (const REFUSAL& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    Build("block.bin", {"--size", sCase.pcFileSize, "--pattern", "random:5"});
    PROGRAM_RESULT s = Run("block.bin", sCase.pcBlock);
    EXPECT_NE(s.iExitStatus, 0);
    EXPECT_NE(s.sStdout.find(sCase.pcShown), std::string::npos) << s.sStdout;
    EXPECT_EQ(s.sStdout.find("File loading"), std::string::npos) << s.sStdout;
    EXPECT_TRUE(Flash() == m_sFlashBefore);
  }
}

// A piece with no data to take, or a "$KTS" payload that is no whole number of
// 512 KB units, is refused before a byte is read: nothing flashed short.
TEST_F(UpdateBlockEndToEnd, NoDataOrAPartialKtsPayloadIsRefusedBeforeReading) {
  const std::vector<std::pair<const char*, const char*>> asCases = {
      {"KTS payload of 64 KB", "64K"}, {"KTS payload of 600 KB", "600K"}};
  for (const auto& [pcName, pcSize] : asCases) {
    SCOPED_TRACE(pcName);
    Build("payload.bin", {"--size", pcSize, "--pattern", "random:9"});
    Build("block.kts", {"--kind", "kts", "--from", m_sWork.File("payload.bin")});
    PROGRAM_RESULT s = Run("block.kts", "0,0,FFF00000");
    EXPECT_EQ(s.iExitStatus, 4) << s.sStdout;
    EXPECT_NE(s.sStdout.find("Size does not match."), std::string::npos) << s.sStdout;
    EXPECT_EQ(s.sStdout.find("Updating Block"), std::string::npos) << s.sStdout;
    EXPECT_TRUE(Flash() == m_sFlashBefore);
  }
  WriteWholeFile(m_sWork.File("empty.bin"), "");
  PROGRAM_RESULT s = Run("empty.bin", "0,0,FFF00000");
  EXPECT_EQ(s.iExitStatus, 4) << s.sStdout;
  EXPECT_NE(s.sStdout.find("Size does not match."), std::string::npos) << s.sStdout;
  EXPECT_EQ(s.sStdout.find("File loading"), std::string::npos) << s.sStdout;
  EXPECT_EQ(s.sStdout.find("Updating Block"), std::string::npos) << s.sStdout;
  EXPECT_TRUE(Flash() == m_sFlashBefore);
}

TEST_F(UpdateBlockEndToEnd, AFieldThatIsNotHexadecimalIsAnInvalidCommand) {
  Build("block.bin", {"--size", "16K", "--pattern", "random:5"});
  for (const char* pcBlock : {"zz,1000,FFF00000", "-1,0,FFF00000", "0,zz,FFF00000"}) {
    SCOPED_TRACE(pcBlock);
    PROGRAM_RESULT s = Run("block.bin", pcBlock);
    EXPECT_EQ(s.iExitStatus, 19) << s.sStdout;
    EXPECT_NE(s.sStdout.find("Invalid command."), std::string::npos) << s.sStdout;
    EXPECT_TRUE(Flash() == m_sFlashBefore);
  }
}

}  // namespace
