// The direct writer (-DF) as a user runs it: the firmware is handed the image
// (50h) and asked to write each block that differs (51h); what counts is what
// the flash holds, what the firmware was handed and how a refusal ends.
#include "WriterFixture.h"

namespace {

using namespace writer_e2e;

constexpr int EXIT_OVRIX_FAILED = 16;
constexpr int EXIT_VERIFY_FAILED = 34;
constexpr size_t BLOCKS = PART_SIZE / 0x1000;
constexpr size_t RESERVED_BLOCKS = PRIVATE_SIZE / 0x1000;
// The firmware call is tried this often by default.
constexpr size_t SMI_TRIES = 5;

class DirectFlashEndToEnd : public WriterEndToEnd {
 protected:
  std::string Kept() const { return NewKeeping(PRIVATE_OFFSET, PRIVATE_OFFSET + PRIVATE_SIZE); }
};

TEST_F(DirectFlashEndToEnd, FirmwareGetsTheImageAndWritesTheBlocksThatDiffer) {
  MakeMachine({DOS_MODE});
  RUN sRun = Run({"new.bin", "-DF"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_TRUE(Flash() == Kept()) << "the flash is not the new image with the private area kept";
  EXPECT_NE(sRun.sResult.sStdout.find("Flash complete!"), std::string::npos);
  const std::vector<std::string> asHandOff = Calls("50");
  ASSERT_EQ(asHandOff.size(), 1 + PART_SIZE / 0x10000);
  EXPECT_EQ(asHandOff[0], "EDI=0 ECX=40");
  // The block in the private area is reserved; the three others differ.
  const std::vector<std::string> asWrites = {"ESI=1000 ECX=1000 EDI=FFC01000", "ESI=200000 ECX=1000 EDI=FFE00000",
                                             "ESI=3E0000 ECX=1000 EDI=FFFE0000"};
  EXPECT_EQ(Calls("51"), asWrites);
}

// Without the compare every block that is not reserved goes to the firmware,
// and nothing is read before or after.
TEST_F(DirectFlashEndToEnd, DisableCompareSendsEveryUnreservedBlockAndReadsNothing) {
  Settings("[Others]\nDisableCompare=1\n");
  MakeMachine({DOS_MODE});
  RUN sRun = Run({"new.bin", "-DF"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_TRUE(Flash() == Kept());
  EXPECT_EQ(Calls("51").size(), BLOCKS - RESERVED_BLOCKS);
  EXPECT_EQ(Count(sRun.sLog, "OVRIX 14h"), 0u);
}

// A busy firmware is asked again; one that fails after a busy answer gets its
// tries and the walk stops, instead of being asked for ever.
TEST_F(DirectFlashEndToEnd, BusyAnswersAreAskedAgainAndAFailureAfterOneEndsTheWalk) {
  MakeMachine({DOS_MODE, "toolmaster.BusyAnswers=2"});
  RUN sBusy = Run({"new.bin", "-DF"});
  ASSERT_EQ(sBusy.sResult.iExitStatus, 0) << sBusy.sResult.sStdout;
  EXPECT_TRUE(Flash() == Kept());
  EXPECT_EQ(Calls("51").size(), 2 + 3u);

  MakeMachine({DOS_MODE, "toolmaster.BusyAnswers=1", "toolmaster.FailStatus=0x25"});
  RUN sFail = Run({"new.bin", "-DF"});
  EXPECT_EQ(sFail.sResult.iExitStatus, EXIT_OVRIX_FAILED) << sFail.sResult.sStdout;
  EXPECT_NE(sFail.sResult.sStdout.find("(51h)"), std::string::npos) << sFail.sResult.sStdout;
  EXPECT_EQ(Calls("51").size(), 1 + SMI_TRIES);
  EXPECT_TRUE(Flash() == m_sOld);
}

TEST_F(DirectFlashEndToEnd, RefusedSignatureStopsBeforeAnyBlockIsWritten) {
  MakeMachine({DOS_MODE, "toolmaster.RefuseSignature=1"});
  RUN sRun = Run({"new.bin", "-DF"});
  EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_OVRIX_FAILED);
  EXPECT_NE(sRun.sResult.sStdout.find("ROM file digital signature failed authentication. (50h)"), std::string::npos)
      << sRun.sResult.sStdout;
  EXPECT_TRUE(Calls("51").empty());
  EXPECT_TRUE(Flash() == m_sOld);
}

// An EC + BIOS file: only the flash image goes to the firmware, not the EC
// part in front of it nor bytes past the new image.
TEST_F(DirectFlashEndToEnd, EcAndBiosFileHandsOverOnlyTheFlashImage) {
  const std::string sEc(0x10000, '\xEC');
  WriteWholeFile(m_sWork.File("ecbios.bin"), sEc + m_sNew);
  Settings("[UpdateEC]\nFlag=1\n");
  MakeMachine({DOS_MODE, "ec.Size=64K"});
  RUN sRun = Run({"ecbios.bin", "-DF"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_EQ(Calls("50").size(), 1 + PART_SIZE / 0x10000);
  EXPECT_TRUE(Flash() == Kept());
  EXPECT_TRUE(MachineFile("ec.bin") == sEc);
}

// A block whose read-back differed once is asked for again and then verifies:
// the run ends as if nothing went wrong. One that always differs fails the run
// after its tries, with the verify code.
TEST_F(DirectFlashEndToEnd, AReadBackMendedByTheRetryLeavesNoCodeAndOneThatStaysFailsTheRun) {
  const std::string sCompareFail = "read compare fail after write. Address: FFE00000";
  MakeMachine({DOS_MODE, "faults.ReadBackDiffer=0x200000*1"});
  RUN sMended = Run({"new.bin", "-DF"});
  EXPECT_EQ(sMended.sResult.iExitStatus, 0) << sMended.sResult.sStdout << sMended.sLog;
  EXPECT_EQ(Count(sMended.sResult.sStdout, sCompareFail), 1u) << sMended.sResult.sStdout;
  EXPECT_TRUE(Flash() == Kept());

  MakeMachine({DOS_MODE, "faults.ReadBackDiffer=0x200000"});
  RUN sStays = Run({"new.bin", "-DF"});
  EXPECT_EQ(sStays.sResult.iExitStatus, EXIT_VERIFY_FAILED) << sStays.sResult.sStdout;
  EXPECT_EQ(Count(sStays.sResult.sStdout, sCompareFail), 3u) << sStays.sResult.sStdout;
  EXPECT_EQ(Flash().substr(0x3E0000, 0x1000), m_sOld.substr(0x3E0000, 0x1000)) << "a later block was written";
}

// The direct writer is handed the file as it lies; a block of -E: or one
// ROM-map area of -PBI: is refused before anything is handed over or written.
TEST_F(DirectFlashEndToEnd, APieceOfTheImageIsRefusedBeforeAnyHandOver) {
  Build("area.bin", {"--size", "64K", "--pattern", "random:7"});
  const std::vector<std::pair<std::vector<std::string>, const char*>> asCases = {
      {{"new.bin", "-DF", "-E:1000,1000,FFC01000"}, "Invalid command.  (-DF cannot be used with -E:)"},
      {{"area.bin", "-DF", "-PBI:20"}, "Invalid command.  (-DF cannot be used with -PBI:)"}};
  for (const auto& [asArgs, pcShown] : asCases) {
    SCOPED_TRACE(asArgs.back());
    MakeMachine({DOS_MODE, "rommap.wholemap=32:0xFFC20000:0x10000"});
    RUN sRun = Run(asArgs);
    EXPECT_EQ(sRun.sResult.iExitStatus, 19) << sRun.sResult.sStdout;
    EXPECT_NE(sRun.sResult.sStdout.find(pcShown), std::string::npos) << sRun.sResult.sStdout;
    EXPECT_EQ(sRun.sResult.sStdout.find("Flash complete!"), std::string::npos) << sRun.sResult.sStdout;
    EXPECT_TRUE(Calls("50").empty());
    EXPECT_TRUE(Calls("51").empty());
    EXPECT_TRUE(Flash() == m_sOld);
    EXPECT_NE(MachineFile("firmware.state").find("CompleteAction=0\n"), std::string::npos);
  }
}

}  // namespace
