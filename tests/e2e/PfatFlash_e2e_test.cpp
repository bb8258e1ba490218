// PFAT images as a user flashes them: the firmware takes each block as a
// record of header, data and certificate, checks it and writes it; the tool
// never sends a block that covers reserved flash, nor anything at all from
// an image whose structure does not hold together.
#include "WriterFixture.h"

namespace {

using namespace writer_e2e;

constexpr uint32_t PFAT_BLOCK = 0x4000;
constexpr size_t PFAT_BLOCKS = PART_SIZE / PFAT_BLOCK;
// The private area lies in the fifth PFAT block, which is therefore never sent.
constexpr uint32_t PROTECTED_FROM = 0x10000;
constexpr uint32_t PROTECTED_TO = 0x14000;
constexpr int EXIT_BEFORE_FLASH = 4;
constexpr int EXIT_WRITE_FAILED = 5;
constexpr int EXIT_EXTRA_DATA_FAILED = 7;
constexpr int EXIT_NOT_SUPPORTED = 41;

class PfatEndToEnd : public WriterEndToEnd {
 protected:
  void BuildPfat(std::vector<std::string> asOptions) {
    asOptions.insert(asOptions.begin(), {"--kind", "pfat", "--from", m_sWork.File("new.bin"), "--block-size", "16K"});
    Build("pfat.bin", asOptions);
  }
};

TEST_F(PfatEndToEnd, BlocksGoToTheFirmwareWithTheirRecordsAndTheLastCarriesTheFinalCommand) {
  BuildPfat({});
  const struct {
    std::vector<std::string> asArgs;
    const char* pcLastCommand;
  } aCases[] = {{{}, "CL=03"}, {{"-S"}, "CL=04"}, {{"-N"}, "CL=00"}};
  for (const auto& sCase : aCases) {
    SCOPED_TRACE(sCase.pcLastCommand);
    MakeMachine({"pfat.Enable=1"});
    std::vector<std::string> asArgs = {"pfat.bin"};
    asArgs.insert(asArgs.end(), sCase.asArgs.begin(), sCase.asArgs.end());
    RUN sRun = Run(asArgs);
    ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
    EXPECT_TRUE(Flash() == NewKeeping(PROTECTED_FROM, PROTECTED_TO)) << "the flash is not the image less its protected block";
    const std::vector<std::string> asWrites = Calls("42");
    ASSERT_EQ(asWrites.size(), PFAT_BLOCKS - 1);
    // Each record: a 32-byte header record, the block, a 16-byte certificate record.
    EXPECT_EQ(asWrites[0], "TYPE=58 CH=00 CL=EF SIZE=16432");
    EXPECT_EQ(asWrites[4], "TYPE=58 CH=05 CL=EF SIZE=16432") << "block 4 is protected and never sent";
    EXPECT_EQ(asWrites.back(), std::string("TYPE=58 CH=FF ") + sCase.pcLastCommand + " SIZE=16432");
    // The probe, then per block its announcement and its status query.
    EXPECT_EQ(Calls("41").size(), 1 + 2 * (PFAT_BLOCKS - 1));
    EXPECT_NE(sRun.sLog.find("bPfatImage=1, bPfatValid=1, bPfatEnable=1"), std::string::npos);
  }
}

// Every malformed structure is refused before anything goes to the firmware.
TEST_F(PfatEndToEnd, MalformedStructuresAreRefusedBeforeAnythingIsSent) {
  const struct {
    const char* pcName;
    std::vector<std::string> asOptions;
  } aCases[] = {
      {"no certificate area", {"--no-cert", "yes"}},
      {"layout 3", {"--layout", "3"}},
      {"more blocks than records", {"--count", "300"}},
      {"header records past the image", {"--header-record-field", "0x100000"}},
      {"certificate records that overflow 32 bits", {"--cert-record-field", "0x40000000"}},
      {"a block count whose total wraps to 0", {"--count", "0x40000"}},
      {"a size list longer than its area", {"--block-sizes", "2M,2M", "--header-size", "24"}},
      {"the checksum", {"--checksum", "bad"}},
      {"cut short", {"--truncate", "0x400100"}},
  };
  for (const auto& sCase : aCases) {
    SCOPED_TRACE(sCase.pcName);
    BuildPfat(sCase.asOptions);
    MakeMachine({"pfat.Enable=1"});
    RUN sRun = Run({"pfat.bin"});
    EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_BEFORE_FLASH) << sRun.sResult.sStdout;
    EXPECT_NE(sRun.sResult.sStdout.find("PFAT image NOT valid"), std::string::npos) << sRun.sResult.sStdout;
    EXPECT_TRUE(Calls("42").empty());
    EXPECT_EQ(Count(sRun.sLog, "OVRIX 15h"), 0u);
    EXPECT_TRUE(Flash() == m_sOld);
  }
}

// What the firmware refuses stops the walk; the blocks before stay written,
// those after are never sent.
TEST_F(PfatEndToEnd, FirmwareRefusalsStopTheWalkWithTheirMessage) {
  BuildPfat({});
  const struct {
    const char* pcName;
    std::vector<std::string> asKeys;
    std::vector<std::string> asMessages;
    int iExit;
    size_t nWrites;
  } aCases[] = {
      {"a block's status", {"pfat.Enable=1", "pfat.RefuseBlock=1"}, {"PFAT update failed", "(0x6)"}, EXIT_WRITE_FAILED, 2},
      {"a failing transfer", {"pfat.Enable=1", "faults.Smi42h=0x25*9"}, {"(42h)", "PFAT write error"},
       EXIT_EXTRA_DATA_FAILED, 0},
      {"a type it does not take", {"extradata.Enable=1"}, {"Type not support", "PFAT interface error"},
       EXIT_NOT_SUPPORTED, 0},
  };
  for (const auto& sCase : aCases) {
    SCOPED_TRACE(sCase.pcName);
    MakeMachine(sCase.asKeys);
    RUN sRun = Run({"pfat.bin"});
    EXPECT_EQ(sRun.sResult.iExitStatus, sCase.iExit) << sRun.sResult.sStdout;
    for (const std::string& sMessage : sCase.asMessages) {
      EXPECT_NE(sRun.sResult.sStdout.find(sMessage), std::string::npos) << sMessage << "\n" << sRun.sResult.sStdout;
    }
    EXPECT_EQ(Calls("42").size(), sCase.nWrites);
    const std::string sFlash = Flash();
    EXPECT_EQ(sFlash.compare(0, PFAT_BLOCK, m_sNew, 0, PFAT_BLOCK) == 0, sCase.nWrites > 0);
    EXPECT_TRUE(sFlash.compare(0x200000, PFAT_BLOCK, m_sOld, 0x200000, PFAT_BLOCK) == 0) << "written past the failure";
  }
}

// A firmware without PFAT gets the image from the normal writer, cut before
// the PFAT areas: the result is the same image.
TEST_F(PfatEndToEnd, FirmwareWithoutPfatGetsTheFlashDataThroughTheNormalWriter) {
  BuildPfat({});
  MakeMachine({});
  RUN sRun = Run({"pfat.bin"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_TRUE(Flash() == NewKeeping(PRIVATE_OFFSET, PRIVATE_OFFSET + PRIVATE_SIZE));
  EXPECT_NE(sRun.sLog.find("bPfatImage=1, bPfatValid=1, bPfatEnable=0"), std::string::npos);
  EXPECT_EQ(Count(sRun.sLog, "OVRIX 15h"), 3u);
}

}  // namespace
