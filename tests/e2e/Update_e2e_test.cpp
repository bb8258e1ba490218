// The whole update as a user runs it: the real program on a machine made by
// the machine tool, with images from the image builder. What counts is what
// the user and the machine end up with: the flash bytes, the screen, the log,
// what the firmware was told and the exit status.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "e2e/E2eRun.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

constexpr uint32_t PART_SIZE = 0x400000;
constexpr uint32_t ROM_BASE = 0xFFC00000;
constexpr uint32_t BLOCK = 0x1000;
// The firmware keeps this range (function 12h private area): two blocks.
constexpr uint32_t PRIVATE_OFFSET = 0x10000;
constexpr uint32_t PRIVATE_SIZE = 0x2000;
// Blocks the new image changes, in address order; one lies in the private area.
const std::vector<uint32_t> CHANGED = {0x1000, PRIVATE_OFFSET + 0x800, 0x200000, 0x3E0000};
const std::set<uint32_t> WRITTEN = {ROM_BASE + 0x1000, ROM_BASE + 0x200000, ROM_BASE + 0x3E0000};
constexpr int EXIT_POWER_CUT = 137;
constexpr int EXIT_LOAD_REFUSED = 25;
constexpr int EXIT_VERIFY_FAILED = 34;
constexpr int EXIT_UPDATE_AREA_ERROR = 39;
const std::string FIRMWARE_VERSION = "0.99.00";
constexpr const char* VERIFY_MESSAGE = "OVRIX 14h read compare fail after write. Address: FFE00000";

using e2e::RUN;
using e2e::WrittenBlocks;
using e2e::Count;

class UpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildImage("old.bin", {"--kind", "bvdt", "--size", "4M", "--pattern", "random:1", "--product", "KAVRIT-SIM",
                           "--version", "1.00.00"});
    m_sOld = ReadWholeFile(m_sWork.File("old.bin"));
    ASSERT_EQ(m_sOld.size(), PART_SIZE);
    m_sNew = m_sOld;
    for (uint32_t dwOffset : CHANGED) m_sNew.replace(dwOffset, 8, "CHANGED!");
    WriteWholeFile(m_sWork.File("new.bin"), m_sNew);
    // What an update must leave: the new image, the private area as it was.
    m_sExpected = m_sNew;
    m_sExpected.replace(PRIVATE_OFFSET, PRIVATE_SIZE, m_sOld.substr(PRIVATE_OFFSET, PRIVATE_SIZE));
    WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n");
  }

  void BuildImage(const std::string& sName, std::vector<std::string> asArgs) {
    asArgs.insert(asArgs.begin(), m_sWork.File(sName));
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  // A fresh machine holding the old image, with the private area and the given keys.
  // Its firmware runs a version older than the images', which the default
  // model and version checks let through.
  void MakeMachine(std::vector<std::string> asKeys, const std::string& sFlash = "") {
    ++m_iMachine;
    asKeys.insert(asKeys.begin(),
                  {"create", Machine(), "rommap.Private=0xFFC10000:0x2000", "platform.Version=" + FIRMWARE_VERSION});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    WriteWholeFile(Machine() + "/flash.bin", sFlash.empty() ? m_sOld : sFlash);
  }

  void SetMachineKey(const std::string& sKey, const std::string& sValue) {
    std::string sIni = ReadWholeFile(Machine() + "/machine.ini");
    const std::string sHead = "\n" + sKey + " = ";
    const size_t nAt = sIni.find(sHead);
    ASSERT_NE(nAt, std::string::npos) << sKey;
    const size_t nFrom = nAt + sHead.size();
    sIni.replace(nFrom, sIni.find('\n', nFrom) - nFrom, sValue);
    WriteWholeFile(Machine() + "/machine.ini", sIni);
  }

  RUN Run(const std::vector<std::string>& asArgs) { return e2e::RunOnMachine(m_sWork, Machine(), asArgs); }

  std::string Flash() const { return ReadWholeFile(Machine() + "/flash.bin"); }
  std::string FirmwareState() const { return ReadWholeFile(Machine() + "/firmware.state"); }
  std::string Machine() const { return m_sWork.File("machine" + std::to_string(m_iMachine)); }


  // A line of firmware.state, without its key.
  static std::string StateValue(const std::string& sState, const std::string& sKey) {
    const size_t nAt = sState.find("\n" + sKey + "=");
    if (nAt == std::string::npos) return "";
    const size_t nFrom = nAt + sKey.size() + 2;
    return sState.substr(nFrom, sState.find('\n', nFrom) - nFrom);
  }


  TempDir m_sWork;
  std::string m_sOld, m_sNew, m_sExpected;
  int m_iMachine = 0;
};

TEST_F(UpdateEndToEnd, WritesTheChangedUnreservedBlocksKeepsTheProtectedAreaAndReboots) {
  MakeMachine({});
  RUN sRun = Run({"new.bin"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_TRUE(Flash() == m_sExpected) << "the flash is not the new image with the private area kept";
  EXPECT_EQ(WrittenBlocks(sRun.sLog), WRITTEN) << sRun.sLog;
  // The private area's two rows are reserved; nothing else is.
  EXPECT_EQ(Count(sRun.sLog, "State = Reserved (skip write rom)"), 2u);
  EXPECT_NE(sRun.sLog.find("WriteRom: Address = 0xffc10000, Size = 0x00001000, State = Reserved"), std::string::npos);
  // The screen: the identity of both images and the progress of every block.
  const std::string& sScreen = sRun.sResult.sStdout;
  EXPECT_NE(sScreen.find("Current BIOS Model name: KAVRIT-SIM"), std::string::npos) << sScreen;
  EXPECT_NE(sScreen.find("Updating Block at FFFFF000h"), std::string::npos);
  EXPECT_NE(sScreen.find("100%"), std::string::npos);
  // The default after-flash action reached the firmware, after hook point 0;
  // the log was closed before it was sent, so its last line is the completion's entry.
  const std::string sState = FirmwareState();
  EXPECT_NE(sState.find("CompleteCount=1\n"), std::string::npos) << sState;
  EXPECT_NE(sState.find("CompleteAction=2\n"), std::string::npos) << sState;
  EXPECT_NE(sState.find("CompleteStatus=0\n"), std::string::npos) << sState;  // a plain update of the BIOS
  EXPECT_EQ(StateValue(sState, "LastHookPoint"), "0") << sState;
  const size_t nLast = sRun.sLog.rfind("===> ");
  ASSERT_NE(nLast, std::string::npos);
  EXPECT_EQ(sRun.sLog.substr(nLast), "===> FlashComplete_QMT():\n");
}

// Piped output reads as a few lines: the bar only at each tenth, ending on
// the last block at 100%. The log is the record and keeps a line per block,
// and the firmware's hook-point counts reach firmware.state when the run ends.
TEST_F(UpdateEndToEnd, APipedUpdateShowsEachTenthWhileTheLogAndStateKeepEveryBlock) {
  MakeMachine({});
  RUN sRun = Run({"new.bin"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
  const std::string& sScreen = sRun.sResult.sStdout;
  EXPECT_EQ(Count(sScreen, "Updating Block at "), 11u) << sScreen;
  for (int iTenth = 0; iTenth <= 10; ++iTenth) {
    // The bar's last cell, its blanks and the percentage (the scale line ends in "100%" too).
    const std::string sPercent = iTenth == 10 ? "\u2588     100%\n" : "\u2591     " + std::to_string(iTenth) + "0%\n";
    EXPECT_EQ(Count(sScreen, sPercent), 1u) << sPercent << sScreen;
  }
  EXPECT_NE(sScreen.find("Updating Block at FFFFF000h"), std::string::npos) << sScreen;
  EXPECT_LT(Count(sScreen, "\n"), 100u) << sScreen;

  const uint32_t dwBlocks = PART_SIZE / BLOCK;
  std::set<std::string> asLogged;
  const std::string sHead = "WriteRom: Address = 0x";
  for (size_t i = sRun.sLog.find(sHead); i != std::string::npos; i = sRun.sLog.find(sHead, i + 1)) {
    asLogged.insert(sRun.sLog.substr(i + sHead.size(), 8));
  }
  EXPECT_EQ(Count(sRun.sLog, sHead), dwBlocks);
  EXPECT_EQ(asLogged.size(), dwBlocks);

  // Hook point 1 once the interface is up, 2 before each compare (none for the
  // reserved blocks) and each read-back, as the log counts them; 0 at the end,
  // after the log closed.
  const size_t nHookPoint2 = dwBlocks - Count(sRun.sLog, "State = Reserved") + WRITTEN.size();
  EXPECT_EQ(Count(sRun.sLog, "OVRIX 1Fh\n"), 1 + nHookPoint2);
  const std::string sState = FirmwareState();
  EXPECT_EQ(StateValue(sState, "HookPoints"), "0:1,1:1,2:" + std::to_string(nHookPoint2)) << sState;
}

TEST_F(UpdateEndToEnd, ARerunWritesNothing) {
  MakeMachine({});
  ASSERT_EQ(Run({"new.bin"}).sResult.iExitStatus, 0);
  RUN sRun = Run({"new.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_TRUE(WrittenBlocks(sRun.sLog).empty()) << sRun.sLog;
  EXPECT_EQ(Count(sRun.sLog, "OVRIX 15h"), 0u);
  EXPECT_TRUE(Flash() == m_sExpected);
}

TEST_F(UpdateEndToEnd, APowerCutThenARerunEndsLikeAnUninterruptedRun) {
  for (int iCut = 1; iCut <= 2; ++iCut) {
    SCOPED_TRACE(iCut);
    MakeMachine({"faults.PowerCutAfterFlashWrites=" + std::to_string(iCut)});
    RUN sCut = Run({"new.bin"});
    ASSERT_EQ(sCut.sResult.iExitStatus, EXIT_POWER_CUT) << sCut.sResult.sStdout;
    const std::string sHalf = Flash();
    EXPECT_FALSE(sHalf == m_sExpected);
    EXPECT_EQ(sHalf.substr(0x3E0000, BLOCK), m_sOld.substr(0x3E0000, BLOCK)) << "the last block came before the cut";
    SetMachineKey("PowerCutAfterFlashWrites", "0");
    RUN sRerun = Run({"new.bin"});
    EXPECT_EQ(sRerun.sResult.iExitStatus, 0) << sRerun.sResult.sStdout;
    EXPECT_TRUE(Flash() == m_sExpected);
    EXPECT_EQ(WrittenBlocks(sRerun.sLog).size(), WRITTEN.size() - static_cast<size_t>(iCut));
  }
}

TEST_F(UpdateEndToEnd, AReadBackThatDiffersOnceIsWrittenAgainAndTheRunSucceeds) {
  MakeMachine({"faults.ReadBackDiffer=0x200000*1"});
  RUN sRun = Run({"new.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_EQ(Count(sRun.sResult.sStdout, VERIFY_MESSAGE), 1u) << sRun.sResult.sStdout;
  EXPECT_TRUE(Flash() == m_sExpected);
  // The retry's compare finds the block already right: no second write.
  EXPECT_EQ(Count(sRun.sLog, "OVRIX 15h"), WRITTEN.size());
  EXPECT_NE(sRun.sLog.find("WriteRom: Address = 0xffe00000, Size = 0x00001000, State = Data the same"),
            std::string::npos);
}

TEST_F(UpdateEndToEnd, AReadBackThatAlwaysDiffersFailsAfterTheRetriesAndWritesNoLaterBlock) {
  MakeMachine({"faults.ReadBackDiffer=0x200000"});
  RUN sRun = Run({"new.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_VERIFY_FAILED) << sRun.sResult.sStdout;
  // Three attempts (the default verify retry count), each reported.
  EXPECT_EQ(Count(sRun.sResult.sStdout, VERIFY_MESSAGE), 3u) << sRun.sResult.sStdout;
  const std::string sFlash = Flash();
  EXPECT_EQ(sFlash.substr(0x1000, BLOCK), m_sNew.substr(0x1000, BLOCK));
  EXPECT_EQ(sFlash.substr(0x3E0000, BLOCK), m_sOld.substr(0x3E0000, BLOCK)) << "a block after the failure was written";
  EXPECT_EQ(WrittenBlocks(sRun.sLog), std::set<uint32_t>{ROM_BASE + 0x1000});
  // The failure path sends no after-flash action; the code stands in the log.
  EXPECT_NE(FirmwareState().find("CompleteAction=0\n"), std::string::npos) << FirmwareState();
  EXPECT_NE(sRun.sLog.find("    Error code : 34(0x00000022)\r\n"), std::string::npos) << sRun.sLog;
}

struct REFUSAL_CASE {
  const char* pcName;
  std::vector<std::string> asMachine;
  std::string sSettings;  // added to platform.ini
  std::vector<std::string> asImage;  // image builder arguments after the output
  const char* pcShown;
  const char* pcReason = nullptr;  // the check's own reason, shown beside the message
};

TEST_F(UpdateEndToEnd, RefusalsBeforeAnyWriteLeaveTheFlashUnchanged) {
  BuildImage("desc.bin", {"--kind", "descriptor", "--size", "4M"});
  BuildImage("desc-old.bin",
             {"--kind", "bvdt", "--from", m_sWork.File("desc.bin"), "--product", "KAVRIT-SIM", "--version", "1.00.00"});
  const std::vector<REFUSAL_CASE> asCases = {
      {"another model, model check on",
       {"platform.ModelCheck=1"},
       "",
       {"--kind", "bvdt", "--from", m_sWork.File("old.bin"), "--product", "OTHER-MODEL", "--version", "1.00.01"},
       "The ROM file does not match this platform."},
      {"an older version, downgrades refused",
       {},
       "[Bios_Version_Check]\nFlag=1\n",
       {"--kind", "bvdt", "--from", m_sWork.File("old.bin"), "--product", "KAVRIT-SIM", "--version", "0.90.00"},
       "Your BIOS is already the latest"},
      {"no version table, model check on",
       {"platform.ModelCheck=1"},
       "",
       {"--kind", "plain", "--size", "4M", "--pattern", "random:1"},
       "New image file did not have model information."},
      {"an image of half the part",
       {},
       "",
       {"--kind", "bvdt", "--size", "2M", "--product", "KAVRIT-SIM", "--version", "1.00.01"},
       "Read file failed.",
       "\nImage size too small.\n"},
  };
  for (const REFUSAL_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    MakeMachine(sCase.asMachine);
    WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n" + sCase.sSettings);
    BuildImage("refused.bin", sCase.asImage);
    RUN sRun = Run({"refused.bin"});
    EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_LOAD_REFUSED) << sRun.sResult.sStdout;
    EXPECT_NE(sRun.sResult.sStdout.find(sCase.pcShown), std::string::npos) << sRun.sResult.sStdout;
    if (sCase.pcReason != nullptr) {
      EXPECT_NE(sRun.sResult.sStdout.find(sCase.pcReason), std::string::npos) << sRun.sResult.sStdout;
    }
    EXPECT_TRUE(Flash() == m_sOld);
    EXPECT_EQ(Count(sRun.sLog, "OVRIX 15h"), 0u);
    // The completion call of a refusal asks for no action.
    EXPECT_NE(FirmwareState().find("CompleteAction=0\n"), std::string::npos) << FirmwareState();
  }
  // A region layout other than the platform's.
  const std::string sDescOld = ReadWholeFile(m_sWork.File("desc-old.bin"));
  MakeMachine({}, sDescOld);
  WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n");
  BuildImage("desc-new.bin", {"--kind", "descriptor", "--size", "4M", "--regions", "desc=0+4K,me=4K+1020K,bios=1M+3M"});
  BuildImage("refused.bin",
             {"--kind", "bvdt", "--from", m_sWork.File("desc-new.bin"), "--product", "KAVRIT-SIM", "--version", "1.00.01"});
  RUN sRun = Run({"refused.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_LOAD_REFUSED) << sRun.sResult.sStdout;
  EXPECT_NE(sRun.sResult.sStdout.find("\nPlatform region and image region not match.\n"), std::string::npos)
      << sRun.sResult.sStdout;
  EXPECT_NE(sRun.sResult.sStdout.find("Read file failed."), std::string::npos);
  EXPECT_TRUE(Flash() == sDescOld);
  EXPECT_EQ(Count(sRun.sLog, "OVRIX 15h"), 0u);
}

TEST_F(UpdateEndToEnd, AConfirmationAnsweredNoWritesNothingAndTellsTheFirmware) {
  MakeMachine({});
  PROGRAM_RESULT s = RunProgram(KAVRIT_EXE, {"new.bin", "-u"}, {{"KAVRIT_MACHINE", Machine()}}, m_sWork.Path(), "n");
  const std::string sLog = ReadWholeFile(m_sWork.File("BrenoxFlash.Log"));
  EXPECT_NE(s.sStdout.find("Dangerous! Do you want to flash BIOS? (Y/N)"), std::string::npos) << s.sStdout;
  EXPECT_NE(s.sStdout.find("Exit by user."), std::string::npos);
  EXPECT_TRUE(Flash() == m_sOld);
  EXPECT_EQ(Count(sLog, "OVRIX 15h"), 0u);
  // Hook points 1, 7 (before the prompt), then 0 before the completion: no 8 on "no".
  const std::string sState = FirmwareState();
  EXPECT_EQ(StateValue(sState, "HookPoints"), "0:1,1:1,7:1") << sState;
  EXPECT_EQ(StateValue(sState, "LastHookPoint"), "0") << sState;
  EXPECT_NE(sState.find("CompleteAction=0\n"), std::string::npos) << sState;
}

}  // namespace

namespace {

// An update-block address below the part's base is refused once, before
// anything is written.
TEST_F(UpdateEndToEnd, AnUpdateBlockBelowThePartIsRefusedWithOneMessage) {
  MakeMachine({});
  WriteWholeFile(m_sWork.File("platform.ini"),
                 "[Log_file]\nFlag=1\n[UpdateBlock]\nPatchFv=1\nPhysicalAddress=FFB00000\nFlashSize=1000\n");
  RUN sRun = Run({"new.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_UPDATE_AREA_ERROR) << sRun.sResult.sStdout;
  EXPECT_EQ(Count(sRun.sResult.sStdout, "UpdateAddress = FFB00000, RomBase Address = FFC00000"), 1u)
      << sRun.sResult.sStdout;
  EXPECT_TRUE(Flash() == m_sOld);
}

}  // namespace
