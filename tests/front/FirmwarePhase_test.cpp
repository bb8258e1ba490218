// The firmware phase in-process: its order, its stops and what it leaves for
// the phases after it.
#include "front/FirmwarePhase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/firmware/PlatformModel.h"
#include "SimFirmware.h"
#include "engine/firmware/FwPhaseFixture.h"
#include "support/TempDir.h"

namespace {

class FirmwarePhaseTest : public FwPhaseTest {
 protected:
  // Returns the phase's own result: 0 lets the run go on and 1 stops it. The exit status comes
  // back separately through the pointer.
  int RunPhase(int* piStatus) {
    char acLine[512] = {};
    return MainFlow2_InitAndFunctionWithOVRIX(acLine, piStatus);
  }

  TempDir m_sCwd{true};
};

TEST_F(FirmwarePhaseTest, GoesOnAfterIdentityAndShowsTheBanner) {
  Start({"identity.InterfaceVersion=0x1805"});
  // Starting from 99 shows that the phase itself writes the 0.
  int iStatus = 99;
  EXPECT_EQ(RunPhase(&iStatus), 0);
  EXPECT_EQ(iStatus, 0);
  EXPECT_EQ(g_sArgValue.dwOvrixVersion, 0x1805u);
  EXPECT_NE(SimScreenText().find("Quill Module Tender"), std::string::npos) << SimScreenText();
  EXPECT_EQ(SimFirmwareCallCount(0x10), 1u);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

TEST_F(FirmwarePhaseTest, WaitsTheConfiguredSecondsFirst) {
  Start();
  g_sIniValue.sUi.iBeforeRunToolDelayTime = 3;
  int iStatus = 0;
  EXPECT_EQ(RunPhase(&iStatus), 0);
  ASSERT_FALSE(SimWaits().empty());
  // Waits are recorded in microseconds, so 3 seconds is 3000000. Checking the first entry shows
  // that the delay comes before any other wait.
  EXPECT_EQ(SimWaits().front(), 3000000u);
}

TEST_F(FirmwarePhaseTest, AmdPlatformSkipsTheRegionCheck) {
  Start({"cpu.Vendor=AuthenticAMD"});
  int iStatus = 0;
  EXPECT_EQ(RunPhase(&iStatus), 0);
  EXPECT_EQ(g_bAmdPlatform, 1);
  EXPECT_EQ(g_sIniValue.sRegion.bSkipRegionCheck, 1);

  // The second run has no vendor setting and must leave both flags at 0, so nothing carries over
  // from the AMD run.
  ResetRunRecords();
  Start();
  EXPECT_EQ(RunPhase(&iStatus), 0);
  EXPECT_EQ(g_bAmdPlatform, 0);
  EXPECT_EQ(g_sIniValue.sRegion.bSkipRegionCheck, 0);
}

TEST_F(FirmwarePhaseTest, StopsWhenTheSecondPortSearchFails) {
  // With both port sources taken away the phase stops with status -1 and code 4, before the first
  // 10h call.
  Start({"acpi.Ovrix=0", "acpi.FacpLength=0"});
  int iStatus = 0;
  EXPECT_EQ(RunPhase(&iStatus), 1);
  EXPECT_EQ(iStatus, -1);
  EXPECT_EQ(GetReturnCode(), 4);
  EXPECT_EQ(SimFirmwareCallCount(0x10), 0u);
}

TEST_F(FirmwarePhaseTest, ShowCurrentBiosEndsTheRunOrFailsWithCode27) {
  // With a filter block: its copy is freed on the stop paths too (the sanitizer build checks).
  Start({"platform.ModelName=KV-9", "platform.Version=V1", "platform.Build=B2", "identity.CmdFilter=FF FF"});
  // Showing the current BIOS stops the run with result 1 but status 0, because the request was
  // fulfilled. The banner must not appear.
  g_sArgValue.bShowCurrentBiosId = 1;
  int iStatus = 99;
  EXPECT_EQ(RunPhase(&iStatus), 1);
  EXPECT_EQ(iStatus, 0);
  EXPECT_STREQ(g_pcOnboardModelName, "KV-9");
  EXPECT_NE(SimScreenText().find("Current BIOS Build      : B2"), std::string::npos) << SimScreenText();
  EXPECT_EQ(SimScreenText().find("Quill Module Tender"), std::string::npos);

  ResetRunRecords();
  // Here 11h fails, so the same request ends with status -1.
  Start({"faults.Smi11h=0x24"});
  g_sArgValue.bShowCurrentBiosId = 1;
  EXPECT_EQ(RunPhase(&iStatus), 1);
  EXPECT_EQ(iStatus, -1);
  // 11h's own report comes first and keeps its code.
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
  EXPECT_NE(SimScreenText().find("(11h)"), std::string::npos);
}

TEST_F(FirmwarePhaseTest, PowerRefusalStopsWithTheRefusalsCode) {
  Start({"identity.AcPresent=0", "identity.CmdFilter=FF FF"});
  // The power check has to be switched on in the settings; the simulated machine then reports no
  // AC power, and the phase stops before the banner.
  g_sIniValue.sAcAdapter.iFlag = 1;
  int iStatus = 0;
  EXPECT_EQ(RunPhase(&iStatus), 1);
  EXPECT_EQ(iStatus, -1);
  EXPECT_EQ(GetReturnCode(), RETURN_AC_NOT_CONNECT);
  EXPECT_EQ(SimScreenText().find("Quill Module Tender"), std::string::npos);
}

}  // namespace
