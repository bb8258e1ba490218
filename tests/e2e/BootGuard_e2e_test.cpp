// The firmware's inspection of the new image (function 4Dh) in a real run:
// the blocks it asks for are the new image's bytes (the firmware holds them
// against the image file), its verdict lets the update go on or stops the load
// before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FirmwareSayFixture.h"

namespace {

class BootGuardEndToEnd : public FirmwareSayEndToEnd {
 protected:
  void BootGuardMachine(const std::vector<std::string>& asBootGuard) {
    std::vector<std::string> asKeys = {"bootguard.Image=" + m_sWork.File("new.bin"),
                                       "bootguard.Requests=0xFFFC0000:0x8000,0xFFFFFF00:0x100"};
    for (const std::string& s : asBootGuard) asKeys.push_back("bootguard." + s);
    MakeMachine(asKeys);
  }

  // The size each 4Dh call brought, in order.
  std::vector<std::string> SizesBrought() const {
    std::vector<std::string> as;
    for (const std::string& s : Calls(0x4D)) as.push_back(s.substr(0, s.find(' ')));
    return as;
  }
};

TEST_F(BootGuardEndToEnd, TheFirmwareGetsTheBlocksItAsksForAndItsVerdictDecidesTheUpdate) {
  BootGuardMachine({"Verdict=0"});
  RUN sRun = Run({"new.bin"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_TRUE(Flash() == m_sNew);
  EXPECT_EQ(SizesBrought(), (std::vector<std::string>{"0", "8000", "100"}));

  // A selected check refuses: the load stops with its line in the log, nothing is written.
  BootGuardMachine({"Verdict=0x20", "RefusedMask=1"});
  sRun = Run({"new.bin"});
  EXPECT_NE(sRun.sResult.iExitStatus, 0);
  EXPECT_TRUE(Flash() == m_sOld);
  EXPECT_TRUE(Has(sRun.sLog, "Not allow flash.\nBoot Guard version verification failed.")) << sRun.sLog;
  EXPECT_FALSE(Has(sRun.sLog, "OVRIX 15h"));
  EXPECT_EQ(SizesBrought(), (std::vector<std::string>{"0", "8000", "100"}));
}

}  // namespace
