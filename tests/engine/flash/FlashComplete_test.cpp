// The completion call against the simulated firmware: the action and the
// clear-CMOS byte the firmware is told, the record's status, the order of
// hook point 0 and 16h, and the failure reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/flash/FlashComplete.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "base/LogFile.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "engine/flash/FlashFixture.h"
#include "support/TempDir.h"

namespace {

// Calls FlashComplete_QMT with different settings, options, vendors and firmware verdicts, then
// reads back from the simulated firmware which action and clear-CMOS byte it was told. The inputs
// are mostly globals, so SetUp fixes a reboot action and the default vendor as the starting point,
// and TearDown puts the vendor back. The remaining tests use the firmware's call log, the
// program's log file and injected faults to check the order of calls and the return codes.
// GetFlashCompleteStatus is tested directly, without a completion call.
class FlashCompleteTest : public FlashTest {
 protected:
  void SetUp() override {
    FlashTest::SetUp();
    OpenFresh();
    g_sIniValue.sFlashComplete.cAction = FLASH_COMPLETE_ACTION_REBOOT;
    SetVendorId(VENDOR_ID_DEFAULT);
  }
  void TearDown() override {
    SetVendorId(VENDOR_ID_DEFAULT);
    FlashTest::TearDown();
  }
};

struct ACTION_CASE {
  const char* pcName;
  BYTE bError;
  int iAction;  // [FlashComplete] Action
  // Tells whether sResult was obtained at all; with 0 its contents are ignored, even if they allow
  // the flash and name an action.
  BYTE bAnswered;
  // The first field is nonzero when the firmware allows the flash, and the third is its action,
  // used only then: 3 becomes shut down (1) and 1 becomes no action (0).
  FLASH_BY_BIOS_RESULT sResult;
  WORD wVendor;
  BYTE bFactory;
  BYTE bClearCmosOption;
  // The action as the firmware receives it: 0 for none, 1 for shut down, 2 for reboot.
  BYTE byExpectedAction;
  BYTE byExpectedClearCmos;
};

// The settings give the default action, an allowing verdict replaces it, and the error flag or a
// KELM factory run reduces it to none. Clear CMOS is independent of this: with -C on a failure
// path the firmware is told action 0 and clear-CMOS byte 1.
TEST_F(FlashCompleteTest, TheActionFollowsTheSettingsTheErrorFlagAndTheFirmwaresVerdict) {
  const std::vector<ACTION_CASE> asCases = {
      {"defaults: reboot", 0, 2, 0, {}, VENDOR_ID_DEFAULT, 0, 0, 2, 0},
      {"failure path: no action", 1, 2, 0, {}, VENDOR_ID_DEFAULT, 0, 0, 0, 0},
      {"settings: shut down", 0, 1, 0, {}, VENDOR_ID_DEFAULT, 0, 0, 1, 0},
      {"firmware allows, action 3: shut down", 0, 2, 1, {1, 0, 3}, VENDOR_ID_DEFAULT, 0, 0, 1, 0},
      {"firmware allows, action 1: none", 0, 2, 1, {1, 0, 1}, VENDOR_ID_DEFAULT, 0, 0, 0, 0},
      {"firmware answer not obtained: ignored", 0, 2, 0, {1, 0, 3}, VENDOR_ID_DEFAULT, 0, 0, 2, 0},
      {"firmware refused: its action ignored", 0, 2, 1, {0, 5, 3}, VENDOR_ID_DEFAULT, 0, 0, 2, 0},
      {"KELM factory: none", 0, 2, 0, {}, VENDOR_ID_KELM, 1, 0, 0, 0},
      {"factory elsewhere: ignored", 0, 2, 0, {}, VENDOR_ID_DEFAULT, 1, 0, 2, 0},
      {"-C: clear CMOS with the action", 0, 2, 0, {}, VENDOR_ID_DEFAULT, 0, 1, 2, 1},
      {"-C on a failure path", 1, 2, 0, {}, VENDOR_ID_DEFAULT, 0, 1, 0, 1},
  };
  for (const ACTION_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    g_sIniValue.sFlashComplete.cAction = sCase.iAction;
    SetVendorId(sCase.wVendor);
    g_sArgValue.bFactory = sCase.bFactory;
    g_sArgValue.bClearCmos = sCase.bClearCmosOption;
    EXPECT_TRUE(FlashComplete_QMT(sCase.bError, &g_sArgValue, sCase.bAnswered, &sCase.sResult));
    const SIM_FIRMWARE_STATE sState = SimFirmwareState();
    EXPECT_EQ(sState.byCompleteAction, sCase.byExpectedAction);
    EXPECT_EQ(sState.byClearCmos, sCase.byExpectedClearCmos);
    EXPECT_EQ(GetFlashCompleteAction(), sCase.byExpectedAction);
  }
}

TEST_F(FlashCompleteTest, HookPointZeroComesRightBeforeFunction16h) {
  // Clearing the log here leaves out the calls made while the machine was opened.
  SimClearSmiLog();
  // A null verdict is accepted when bAnswered is 0.
  ASSERT_TRUE(FlashComplete_QMT(0, &g_sArgValue, 0, nullptr));
  std::vector<BYTE> abyFunctions;
  // The function number is in AH, so shifting EAX right by 8 and keeping one byte turns 0x16xx
  // into 0x16.
  for (const SIM_SMI_RECORD& s : SimSmiLog()) abyFunctions.push_back(static_cast<BYTE>(s.sRegsIn.dwEax >> 8));
  ASSERT_GE(abyFunctions.size(), 2u);
  EXPECT_EQ(abyFunctions[abyFunctions.size() - 2], 0x1F);
  EXPECT_EQ(abyFunctions.back(), 0x16);
  EXPECT_EQ(SimFirmwareState().adwHookPoints.back(), 0u);
}

TEST_F(FlashCompleteTest, AnActionClosesTheLogFirstAndNoActionAfterTheFlashStartNeedsAReboot) {
  TempDir sDir(true);
  g_bLogFileFlag = 1;
  ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  // SetUp's reboot action applies here. The log has to be closed before the machine goes down,
  // which the null g_pLogFile shows.
  ASSERT_TRUE(FlashComplete_QMT(0, &g_sArgValue, 0, nullptr));
  EXPECT_EQ(g_pLogFile, nullptr);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
  // The last line of the closed log is the completion's entry.
  EXPECT_EQ(ReadWholeFile(sDir.File(LOG_DEFAULT_FILE_NAME)).find("Action:"), std::string::npos);

  g_sIniValue.sReturnCodeDefinition.iReturnNeedReboot = 7;
  // The custom code 7 is given together with its presence bit, bit 4.
  g_sIniValue.sReturnCodeDefinition.dwKeysPresent = 1u << 4;
  SetFlashStarted(1);
  // The error flag makes the action none. As the flash has already started, the run ends with the
  // need-reboot code, here replaced by 7.
  ASSERT_TRUE(FlashComplete_QMT(1, &g_sArgValue, 0, nullptr));
  EXPECT_EQ(GetReturnCode(), 7);
}

TEST_F(FlashCompleteTest, FailedCallsAreReported) {
  // Status 0xEF is reported as not supported, with a message of its own; 0x25 below takes the
  // general failure path, which names function 16h.
  SimFirmwareFail(0x16, 0xEF, -1);
  EXPECT_FALSE(FlashComplete_QMT(1, &g_sArgValue, 0, nullptr));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SUPPORTED);
  EXPECT_NE(Screen().find("ShutDown/Reboot not support."), std::string::npos) << Screen();

  SimFirmwareClearFaults();
  // The first failure left its return code behind; it is cleared so that the second check sees
  // only the code of the second failure.
  ResetReturnCode();
  SimFirmwareFail(0x16, 0x25, -1);
  EXPECT_FALSE(FlashComplete_QMT(1, &g_sArgValue, 0, nullptr));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
  EXPECT_NE(Screen().find(" (16h)"), std::string::npos) << Screen();
  // The firmware's repeats are accepted: the calls were all tried.
  EXPECT_EQ(SimFirmwareCallCount(0x16), 10u);
}

struct STATUS_CASE {
  const char* pcName;
  BYTE bRomWritten;
  int iForceAll;
  int iRegionBios;
  BYTE bAreaOption;
  WORD wVendor;
  BYTE bWipeClean;
  BYTE bPreserveVariables;
  BYTE byStatus;
};

// The options outrank what was written. [ForceFlash] ALL or [Region] BIOS gives 1 only if the ROM
// was written, an area option turns that into 2, and -RVA brings it back to 0. For KELM -wipeclean
// decides alone: 1 with it, even with nothing written, and 0 without it, even with an area option.
TEST_F(FlashCompleteTest, TheRecordsStatusFollowsWhatWasWrittenAndTheOptions) {
  const std::vector<STATUS_CASE> asCases = {
      {"nothing special", 1, 0, 0, 0, VENDOR_ID_DEFAULT, 0, 0, 0},
      {"whole BIOS written ([ForceFlash] ALL)", 1, 1, 0, 0, VENDOR_ID_DEFAULT, 0, 0, 1},
      {"whole BIOS written ([Region] BIOS)", 1, 0, 1, 0, VENDOR_ID_DEFAULT, 0, 0, 1},
      {"[ForceFlash] ALL but nothing written", 0, 1, 0, 0, VENDOR_ID_DEFAULT, 0, 0, 0},
      {"an area option", 1, 1, 0, 1, VENDOR_ID_DEFAULT, 0, 0, 2},
      {"KELM without -wipeclean", 1, 1, 0, 1, VENDOR_ID_KELM, 0, 0, 0},
      {"KELM with -wipeclean", 0, 0, 0, 0, VENDOR_ID_KELM, 1, 0, 1},
      {"-RVA", 1, 1, 0, 1, VENDOR_ID_DEFAULT, 0, 1, 0},
  };
  for (const STATUS_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    g_bRomWritten = sCase.bRomWritten;
    g_sIniValue.sForceFlash.iAll = sCase.iForceAll;
    g_sIniValue.sRegion.iBios = sCase.iRegionBios;
    g_sArgValue.bFlashNvStorage = sCase.bAreaOption;
    g_sArgValue.bWipeClean = sCase.bWipeClean;
    g_sArgValue.bPreserveVariableRegion = sCase.bPreserveVariables;
    SetVendorId(sCase.wVendor);
    EXPECT_EQ(GetFlashCompleteStatus(&g_sArgValue), sCase.byStatus);
  }
}

}  // namespace
