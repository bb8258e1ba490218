// The operation frame round a real wrapper and the simulated firmware: the
// attempts, the waits on the virtual clock, the log lines and the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/Message.h"
#include "engine/firmware/FwFuncFixture.h"
#include "generic/smi/smi_func.h"
#include "engine/firmware/smi_QMT.h"

namespace {

// Faults are injected per function with SimFirmwareFail, a wrapper call is run through
// RunOvrixFrame under the frame OvrixFrameFor gives for that function, and the result is compared
// with the simulator's call counts and waits. The frame itself reports nothing: when bEnded is
// false the caller passes byStatus to ReportOvrixFailure, as FlashPartInfo does. The later cases
// call the report functions directly and read the captured screen. OpenFresh has to come first in
// a case that touches the firmware, since it points the SMI port and value at the simulated
// machine and clears the waits.
class FrameTest : public FwFuncTest {
 protected:
  void SetUp() override {
    FwFuncTest::SetUp();
    ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  }

  // Closing the log before reading gets every buffered line into the file. Lines written after
  // this call are not in the returned text, so a case calls it last and keeps the result if it
  // needs it twice.
  std::string Log() {
    CloseLogFile();
    return ReadWholeFile(LOG_DEFAULT_FILE_NAME);
  }

  static size_t Count(const std::string& sText, const std::string& sPart) {
    size_t n = 0;
    for (size_t i = sText.find(sPart); i != std::string::npos; i = sText.find(sPart, i + 1)) n++;
    return n;
  }

  // One framed 13h call, reported as its operation reports it.
  OVRIX_FRAME_RESULT FlashPartInfo() {
    BYTE abyDevice[FLASH_DEVICE_RECORD_SIZE], abyMap[256];
    OVRIX_FRAME_RESULT sResult =
        RunOvrixFrame(OvrixFrameFor(0x13), [&] { return ZYRGetBiosRomInfo(abyDevice, abyMap, sizeof(abyMap), 0); });
    // An ended frame is not reported, even after failed attempts, so a call that succeeds on a
    // retry leaves the return code alone.
    if (!sResult.bEnded) ReportOvrixFailure(0x13, sResult.byStatus, "PopError13:edi:0, esi:0, cl:0, al:24\n");
    return sResult;
  }

  TempDir m_sCwd{true};
};

TEST_F(FrameTest, AFunctionThatFailsTwiceIsRetriedAndGoesOn) {
  OpenFresh();
  // The third argument is the number of calls that fail: two answers of 24h, then the real
  // handler. That gives three attempts with one 100 ms wait after each of the two failures,
  // counted in microseconds.
  SimFirmwareFail(0x13, 0x24, 2);
  OVRIX_FRAME_RESULT sResult = FlashPartInfo();
  EXPECT_TRUE(sResult.bEnded);
  EXPECT_EQ(sResult.byStatus, 0);
  EXPECT_EQ(sResult.iAttempts, 3);
  EXPECT_EQ(SimWaits(), (std::vector<uint32_t>{100000, 100000}));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
  EXPECT_EQ(Count(Log(), "OVRIX 13h\n"), 3u);
}

TEST_F(FrameTest, AFunctionThatAlwaysFailsIsReportedAfterExactlyTheRetryCount) {
  OpenFresh();
  // A count of -1 keeps the fault on for good, so the retry setting alone ends the attempts.
  SimFirmwareFail(0x13, 0x24, -1);
  OVRIX_FRAME_RESULT sResult = FlashPartInfo();
  EXPECT_FALSE(sResult.bEnded);
  EXPECT_EQ(SimFirmwareCallCount(0x13), 5u);
  EXPECT_EQ(SimWaits(), std::vector<uint32_t>(5, 100000));  // the last failed try waits too
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
  const std::string& sScreen = SimScreenText();
  EXPECT_NE(sScreen.find("OVRIX failed."), std::string::npos) << sScreen;
  EXPECT_NE(sScreen.find(" (13h)"), std::string::npos) << sScreen;
  // 13h maps its answer: any failure reaches the report as 177.
  EXPECT_NE(sScreen.find("Internal Error B1\nError code: B1\n"), std::string::npos) << sScreen;
  const std::string sLog = Log();
  EXPECT_EQ(Count(sLog, "OVRIX 13h\n"), 5u);
  // The two lines must be adjacent: the error line follows the fifth attempt's line directly, and
  // nothing is logged between them.
  EXPECT_NE(sLog.find("OVRIX 13h\nPopError13:"), std::string::npos) << sLog;
}

// A count below 1 would make no attempt and report a refusal nobody gave.
TEST_F(FrameTest, RetrySettingsBelowOneMakeOneAttempt) {
  OpenFresh();
  // No fault is set here, so the first attempt succeeds. A loop that took 0 or -3 literally would
  // never call the firmware and would leave bEnded false.
  for (int iRetry : {0, -3, 1}) {
    SimClearWaits();
    g_iSmiErrorRetry = iRetry;
    g_iSmiErrorRetryDelay = 0;
    BYTE abyDevice[FLASH_DEVICE_RECORD_SIZE], abyMap[256];
    OVRIX_FRAME_RESULT sResult =
        RunOvrixFrame(OvrixFrameFor(0x13), [&] { return ZYRGetBiosRomInfo(abyDevice, abyMap, sizeof(abyMap), 0); });
    EXPECT_TRUE(sResult.bEnded) << iRetry;
    EXPECT_EQ(sResult.iAttempts, 1) << iRetry;
    EXPECT_TRUE(SimWaits().empty()) << iRetry;
  }
}

TEST_F(FrameTest, EndAnswersStopTheAttemptsWithoutAWait) {
  // 0xFFFF0000 is 4 GB minus 64 KB, so the addresses used below fit a flash of this size.
  OpenFresh({"flash.size=64K"});
  BYTE abyBlock[4096] = {};
  struct CASE {
    BYTE byFunction;
    BYTE byAnswer;
    std::function<int()> fnCall;
  } asCases[] = {
      {0x15, 0x29, [&] { return ZYRWriteBiosRomToAddrForceWrite(abyBlock, 4096, 0xFFFF0000u, 0); }},
      {0x14, 0x2A, [&] { return ZYRDumpBiosRomFromAddr(abyBlock, 4096, 0xFFFF0000u); }},
      {0x1C, 0xEF, [&] { BYTE by = 0; return ZYRGetATpInfo(&by); }},
  };
  for (const CASE& c : asCases) {
    SimClearWaits();
    // The fault never clears, so a frame that did not take the answer as an end would go on to the
    // full retry count. One attempt therefore proves that the answer itself stopped it.
    SimFirmwareFail(c.byFunction, c.byAnswer, -1);
    OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(c.byFunction), c.fnCall);
    EXPECT_TRUE(sResult.bEnded) << int{c.byFunction};
    EXPECT_EQ(sResult.iAttempts, 1) << int{c.byFunction};
    // Only the stub's own 10 ms, no retry delay.
    EXPECT_EQ(std::count(SimWaits().begin(), SimWaits().end(), 100000u), 0) << int{c.byFunction};
  }
  // An unhandled 1Ah leaves the command value in AL: the firmware ignored it.
  SimFirmwareUnhandled(0x1A);
  OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(0x1A), [] { return ZYRFlashOemOdmCustom2(1, 0); });
  EXPECT_TRUE(sResult.bEnded);
  EXPECT_EQ(sResult.byStatus, SimSmiCommandValue());
}

TEST_F(FrameTest, AttemptCountsDifferPerFunction) {
  OpenFresh();
  // With the same setting of 3, function 1Fh is tried once and 17h four times, one more than the
  // setting.
  g_iSmiErrorRetry = 3;
  g_iSmiErrorRetryDelay = 10;
  SimFirmwareFail(0x1F, 0x05, -1);
  EXPECT_EQ(RunOvrixFrame(OvrixFrameFor(0x1F), [] { return ZYRNotifyHookPoint(1); }).iAttempts, 1);
  SimFirmwareFail(0x17, 0x05, -1);
  BYTE* pbyTable = nullptr;
  DWORD dwSize = 0;
  EXPECT_EQ(RunOvrixFrame(OvrixFrameFor(0x17), [&] { return ZYRGetBiosRegionTable(&pbyTable, &dwSize); }).iAttempts, 4);
  EXPECT_EQ(SimFirmwareCallCount(0x17), 4u);
  // The waits are not cleared between the two calls, so the list holds one entry for the single
  // 1Fh attempt and four for 17h, each 10 ms.
  EXPECT_EQ(SimWaits(), (std::vector<uint32_t>{10000, 10000, 10000, 10000, 10000}));
}

TEST_F(FrameTest, ShowOvrixReturnCodeNamesTheAnswerOrGivesTheCode) {
  OpenFresh();
  ShowOvrixReturnCode(0xEF);
  std::string sScreen = SimScreenText();
  // Position 0 means the code line comes before the message text.
  EXPECT_EQ(sScreen.find("Internal Error EF\n"), 0u) << sScreen;
  EXPECT_NE(sScreen.find(GetMessageText(MessageNumber::MESSAGE_DESP_OVRIX_FUN_NOT_SUPPORTED)), std::string::npos);
  SimClearScreenText();
  ShowOvrixReturnCode(0x28);
  // 28h has no message, so the whole output is the two code lines. The code is printed in
  // hexadecimal, which is why 185 appears as B9 below.
  EXPECT_EQ(SimScreenText(), "Internal Error 28\nError code: 28\n");
  SimClearScreenText();
  ShowOvrixReturnCode(185);  // a library status without a row of its own
  EXPECT_EQ(SimScreenText(), "Internal Error B9\nError code: B9\n");
  SimClearScreenText();
  // Silent mode drops the code line but keeps the message.
  g_sIniValue.sUi.iSilent = 1;
  ShowOvrixReturnCode(0xEF);
  sScreen = SimScreenText();
  EXPECT_EQ(sScreen.find("Internal Error"), std::string::npos);
  EXPECT_NE(sScreen.find(GetMessageText(MessageNumber::MESSAGE_DESP_OVRIX_FUN_NOT_SUPPORTED)), std::string::npos);
}

TEST_F(FrameTest, ReportOvrixStatusRecordsTheFirstCode) {
  OpenFresh();
  ReportOvrixStatus(0, " (none)");
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
  ReportOvrixStatus(0x01, " (46h)");
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_ACCESS_PROHIBITED);
  // The second failure still prints its text, but the return code stays with the first one, so the
  // program's exit tells what went wrong first.
  ReportOvrixStatus(0xEF, " (46h)");
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_ACCESS_PROHIBITED);
  EXPECT_NE(SimScreenText().find("OVRIX function is access-prohibited."), std::string::npos) << SimScreenText();
  EXPECT_NE(SimScreenText().find(" (46h)"), std::string::npos) << SimScreenText();
  EXPECT_NE(SimScreenText().find("OVRIX function is not supported."), std::string::npos) << SimScreenText();
}

// 0x100 has a low byte of 0 and counts as success. 0x129 reduces to 29h, which is no success but
// may be skipped, while 28h is neither. The predicates take plain numbers, so no machine is
// opened.
TEST(FrameStatus, OnlyTheLowByteCounts) {
  EXPECT_TRUE(IsOvrixSuccess(0x100));
  EXPECT_FALSE(IsOvrixSuccess(0x29));
  EXPECT_TRUE(IsOvrixSuccessOrSkip(0x129));
  EXPECT_FALSE(IsOvrixSuccessOrSkip(0x28));
  EXPECT_EQ(GetOvrixLastStatus(), 0);
}

}  // namespace
