// The firmware's say over an update, as a user and the firmware see it: what
// the flash-by-firmware check (44h) and the version check (45h) are sent and
// how their verdicts end the run, the OEM notification (1Ah), the model check
// by the firmware (1Bh), the anti-theft state (1Ch) and the hook points (1Fh).
#include <algorithm>
#include <set>

#include "SimCrc32.h"
#include "e2e/FirmwareSayFixture.h"

namespace {

// Both firmware refusals end with this status, that of the flash check (44h) and that of the
// version check (45h). A call that itself fails ends with 16 instead, so the status tells a
// verdict from a fault.
constexpr int EXIT_NOT_ALLOWED = 40;
constexpr int EXIT_OVRIX_FAILED = 16;
constexpr const char* NOT_ALLOWED = "Not allow flash.";

// The search moves on by one character after a hit, not by the length of the part, so overlapping
// hits count too: "aa" is found twice in "aaa". The parts searched for here cannot overlap
// themselves, so for them this is the plain number of occurrences.
size_t Count(const std::string& sText, const std::string& sPart) {
  size_t n = 0;
  for (size_t i = sText.find(sPart); i != std::string::npos; i = sText.find(sPart, i + 1)) ++n;
  return n;
}

std::string Hex(const std::string& s) {
  return SimHexBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

using FirmwareChecksEndToEnd = FirmwareSayEndToEnd;

// The recorded call has two parts joined by one blank. The first is a list of items, each a tag
// byte, its value and a closing FF. The second holds the words of SwitchString, each closed by 00,
// with one FF after the last.
TEST_F(FirmwareChecksEndToEnd, TheFlashByFirmwareCheckIsSentTheTaggedStateAndTheSwitchWords) {
  struct ITEMS_CASE {
    const char* pcName;
    std::vector<std::string> asMachine;
    std::string sPower;  // tags 1 to 3 as sent
  };
  // In the first case tag 3 carries 64h, which is 100, the full battery. A battery life of 101
  // stands for no battery and must not be sent as 65h.
  const std::vector<ITEMS_CASE> asCases = {
      {"AC and a full battery", {}, "0101FF" "0201FF" "0364FF"},
      {"no battery: tags 2 and 3 carry 0", {"identity.BatteryLife=101"}, "0101FF" "0200FF" "0300FF"},
  };
  for (const ITEMS_CASE& s : asCases) {
    SCOPED_TRACE(s.pcName);
    MakeMachine(s.asMachine);
    // The two blanks after -a are deliberate: splitting at each blank gives an empty piece there,
    // which must not appear as a lone 00 between the words.
    Settings("[CommonFlash]\nSwitchString=-a  -bc /d\n");
    RUN sRun = Run({"new.bin"});
    ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
    EXPECT_TRUE(Flash() == m_sNew);
    const std::vector<std::string> asCalls = Calls(0x44);
    // Fatal, because the comparison below reads the first element. One call also shows that an
    // answered check is not repeated.
    ASSERT_EQ(asCalls.size(), 1u);
    // Tags 4 and 5 carry the version on the machine and the version in the new image, tags 6 and 7
    // the two product names. The names are equal here, so this test would not notice tags 6 and 7
    // being exchanged.
    const std::string sItems = s.sPower + "04" + Hex("1.00.00") + "FF" + "05" + Hex("1.00.01") + "FF" + "06" +
                               Hex("KAVRIT-SIM") + "FF" + "07" + Hex("KAVRIT-SIM") + "FF";
    // Empty pieces between blanks are dropped.
    const std::string sSwitch = Hex("-a") + "00" + Hex("-bc") + "00" + Hex("/d") + "00" + "FF";
    EXPECT_EQ(asCalls[0], sItems + " " + sSwitch);
    EXPECT_TRUE(Has(sRun.sLog, "Return from BIOS: 0x0001 0x0000 0x0000")) << sRun.sLog;
  }
}

TEST_F(FirmwareChecksEndToEnd, AFlashTheFirmwareRefusesEndsWithMessage40BeforeAnyWrite) {
  struct REFUSE_CASE {
    std::string sErrorMsg;  // [CommonFlash] ErrorMsg05
    std::string sShown;
  };
  // The reason code picks the key: reason 5 looks for ErrorMsg05. With the key present its text
  // stands in the brackets, without it the bare code (0x05) does.
  for (const REFUSE_CASE& s : {REFUSE_CASE{"", "(0x05)"}, REFUSE_CASE{"ErrorMsg05=Dock the machine\n",
                                                                       "(Dock the machine)"}}) {
    SCOPED_TRACE(s.sShown);
    MakeMachine({"flashbybios.Allow=0", "flashbybios.Reason=5"});
    Settings("[CommonFlash]\nSwitchString=x\n" + s.sErrorMsg);
    RUN sRun = Run({"new.bin"});
    EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_NOT_ALLOWED) << sRun.sResult.sStdout;
    EXPECT_TRUE(Has(sRun.sResult.sStdout, NOT_ALLOWED)) << sRun.sResult.sStdout;
    EXPECT_TRUE(Has(sRun.sResult.sStdout, s.sShown)) << sRun.sResult.sStdout;
    EXPECT_TRUE(Flash() == m_sOld);
    // A run that reaches the write sends 1Ah just before it, so an empty list proves more than the
    // unchanged flash does: the run stopped before that stage began.
    EXPECT_TRUE(Calls(0x1A).empty()) << "refused before the write began";
  }
}

TEST_F(FirmwareChecksEndToEnd, AFlashByFirmwareCheckThatCannotBeMadeLetsTheUpdateGoOn) {
  // The check can only stop a run by answering. In each of these cases there is no verdict, so the
  // run must succeed, write the new image and show nothing on the screen; the log alone tells the
  // cases apart.
  struct GO_ON_CASE {
    const char* pcName;
    std::vector<std::string> asMachine;
    const char* pcLogged;
    // How often 44h is sent: an EFh answer is final after one call, another error uses up the 5
    // attempts, and without a power reading there is nothing to send, hence 0.
    size_t nAttempts;
  };
  const std::vector<GO_ON_CASE> asCases = {
      {"not supported (EFh): one call, no message", {"flashbybios.Supported=0"},
       "(byBiosReturn == OVRIX_FUN_NOT_SUPPORTED)", 1},
      {"failing: only logged, after every retry", {"faults.Smi44h=0x25"}, "Error: OVRIX 44h failed.", 5},
      // The first 10h is the identity; the second the check's fresh power reading.
      {"the power state cannot be read: no code, no message", {"faults.Smi10h=0x25@2"},
       "(power status not read, the check is not made)", 0},
  };
  for (const GO_ON_CASE& s : asCases) {
    SCOPED_TRACE(s.pcName);
    MakeMachine(s.asMachine);
    // No power policy: no other 10h than the identity and the check's reading.
    Settings("[AC_Adapter]\nFlag=0\nBatteryCheck=0\n[CommonFlash]\nSwitchString=x\n");
    RUN sRun = Run({"new.bin"});
    EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
    EXPECT_FALSE(Has(sRun.sResult.sStdout, NOT_ALLOWED));
    EXPECT_FALSE(Has(sRun.sResult.sStdout, "OVRIX failed."));
    EXPECT_TRUE(Has(sRun.sLog, s.pcLogged)) << sRun.sLog;
    // The line break belongs to the search text. It keeps the message "OVRIX 44h failed." from
    // being counted as a further call.
    EXPECT_EQ(Count(sRun.sLog, "OVRIX 44h\n"), s.nAttempts);
    EXPECT_TRUE(Flash() == m_sNew);
  }
}

// The firmware is asked only about the new version, but the screen shows both, so that the user
// can compare them. The configured text follows the standard message in brackets, after two
// blanks.
TEST_F(FirmwareChecksEndToEnd, AVersionTheFirmwareRefusesEndsTheRunWithMessage40) {
  MakeMachine({"conditional.FailTypes=4"});
  Settings("[Bios_Version_Check]\nCheckByBios=1\nCheckByBiosErrorMessage=Ask your vendor\n");
  RUN sRun = Run({"new.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_NOT_ALLOWED) << sRun.sResult.sStdout;
  const std::string& sScreen = sRun.sResult.sStdout;
  EXPECT_TRUE(Has(sScreen, std::string(NOT_ALLOWED) + "  (Ask your vendor)")) << sScreen;
  EXPECT_TRUE(Has(sScreen, "Current BIOS version: 1.00.00")) << sScreen;
  EXPECT_TRUE(Has(sScreen, "New     BIOS version: 1.00.01")) << sScreen;
  // Type 4, format 1, the version text without its zero byte.
  EXPECT_EQ(Calls(0x45), std::vector<std::string>{"4 1 " + Hex("1.00.01")});
  EXPECT_TRUE(Flash() == m_sOld);
  EXPECT_TRUE(Has(ReadWholeFile(Machine() + "/firmware.state"), "CompleteAction=0\n"));
}

TEST_F(FirmwareChecksEndToEnd, AVersionCheckWithoutAValidAnswerPasses) {
  // The last three cases spoil the answer in its size, in its signature or by an EFh return. Such
  // an answer counts as no answer, even though the machine is also set to refuse the version.
  const std::vector<std::pair<const char*, std::string>> asCases = {
      {"accepted", ""},
      {"answer size 12", "conditional.AnswerSize=12"},
      {"bad signature", "conditional.AnswerSignature=$CHKXXXX"},
      {"not supported", "faults.Smi45h=0xEF"},
  };
  for (const auto& [pcName, sKey] : asCases) {
    SCOPED_TRACE(pcName);
    // Every answer also refuses the version: only a valid answer may stop the run.
    std::vector<std::string> asKeys = {"conditional.FailTypes=4"};
    // pcName is a plain pointer; building a string from the literal makes this compare the text
    // and not two addresses. The accepted case drops the refusal, as its answer is valid and would
    // otherwise stop the run.
    if (pcName == std::string("accepted")) asKeys = {};
    if (!sKey.empty()) asKeys.push_back(sKey);
    MakeMachine(asKeys);
    Settings("[Bios_Version_Check]\nCheckByBios=1\n");
    RUN sRun = Run({"new.bin"});
    EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
    EXPECT_FALSE(Has(sRun.sResult.sStdout, NOT_ALLOWED));
    EXPECT_TRUE(Flash() == m_sNew);
  }
}

// Three machines in turn: one that handles 1Ah, one that leaves it unhandled and one that fails
// it. Only the last may stop the update.
TEST_F(FirmwareChecksEndToEnd, TheOemNotificationBracketsTheWriteAndAnUnhandledCallIsNoFailure) {
  MakeMachine({});
  ASSERT_EQ(Run({"new.bin"}).sResult.iExitStatus, 0);
  // Exactly two notifications are expected, the one before the write first. Comparing the whole
  // list checks their order and rules out a repeated call.
  EXPECT_EQ(Calls(0x1A), (std::vector<std::string>{"1 0", "2 1"}));
  // A command value word above FFh: the unhandled call leaves AL at its low byte.
  MakeMachine({"acpi.OvrixValue=0x01E2", "faults.Smi1Ah=unhandled"});
  // The low byte of 01E2h is E2h, which is not zero, so a test of AL alone would take the
  // unhandled call for a failure and stop the run.
  RUN sRun = Run({"new.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_FALSE(Has(sRun.sResult.sStdout, "SMI_OemOdmCustom2"));
  EXPECT_TRUE(Flash() == m_sNew);
  // A call the firmware fails stops the run before the write.
  MakeMachine({"faults.Smi1Ah=0x25"});
  sRun = Run({"new.bin"});
  EXPECT_NE(sRun.sResult.iExitStatus, 0);
  EXPECT_TRUE(Has(sRun.sResult.sStdout, "Call SMI_OemOdmCustom2 before write process fail")) << sRun.sResult.sStdout;
  // The notification precedes the write, so its failure must leave the old image whole.
  EXPECT_TRUE(Flash() == m_sOld);
}

// Both options must lead to the same calls. The firmware steers the transfer: 28h asks for the
// next piece and 00 ends it, so a script of three answers means exactly three calls.
TEST_F(FirmwareChecksEndToEnd, TheModelCheckByTheFirmwareGetsTheImagePieceByPiece) {
  for (const char* pcOption : {"-X", "-FF"}) {
    SCOPED_TRACE(pcOption);
    // Two pieces answered "next block", the third accepted.
    MakeMachine({"board.ModelCheckScript=28 28 00"});
    RUN sRun = Run({"new.bin", pcOption});
    ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
    EXPECT_TRUE(Flash() == m_sNew);
    std::vector<std::string> asExpected;
    // The expected lines give the size in decimal, then the address and the checksum of the piece.
    // The pieces lie 1000h apart: ROM_BASE, ROM_BASE + 1000h and ROM_BASE + 2000h. The checksum is
    // taken from the new image, so a piece sent twice or from the wrong offset shows up.
    for (uint32_t k = 0; k < 3; ++k) {
      char acLine[48];
      std::snprintf(acLine, sizeof(acLine), "4096 %08X %08X", ROM_BASE + k * 0x1000,
                    SimCrc32(m_sNew.data() + k * 0x1000, 0x1000));
      asExpected.push_back(acLine);
    }
    EXPECT_EQ(Calls(0x1B), asExpected);
  }
}

// An error answer counts as a refusal of the image, while EFh only says that this firmware has no
// such check. The first must leave the flash alone, the second ends in a warning in the log and a
// normal update.
TEST_F(FirmwareChecksEndToEnd, AModelCheckNeverAcceptedRefusesTheFlashAndNotSupportedLetsItGoOn) {
  MakeMachine({"board.ModelCheckAnswer=0x25"});
  RUN sRun = Run({"new.bin", "-X"});
  EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_OVRIX_FAILED) << sRun.sResult.sStdout;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, "(1Bh)")) << sRun.sResult.sStdout;
  EXPECT_TRUE(Flash() == m_sOld);
  EXPECT_FALSE(Has(sRun.sLog, "OVRIX 15h")) << "nothing was written";

  MakeMachine({"board.ModelCheckAnswer=0xEF"});
  sRun = Run({"new.bin", "-X"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  // EFh to the first piece settles the matter: no retry and no further piece.
  EXPECT_EQ(Calls(0x1B).size(), 1u);
  EXPECT_TRUE(Has(sRun.sLog, "Warning: MC Check not support.")) << sRun.sLog;
  EXPECT_TRUE(Flash() == m_sNew);
}

TEST_F(FirmwareChecksEndToEnd, TheAntiTheftStateDecidesWhetherTheFlashMayGoOn) {
  struct ATP_CASE {
    std::string sKey;
    const char* pcShown;  // null: the update goes on
  };
  // C7h has bits 0, 1, 2, 6 and 7 set. The refused values each lack some of them, and the messages
  // show the order of the tests: 81h lacks bits 1, 2 and 6 and reports stolen mode, 83h lacks 2
  // and 6 and gives the Anti-Theft message, C3h lacks only bit 2 and reports the timer. For the
  // call itself, EFh lets the update go on and another error stops it.
  const std::vector<ATP_CASE> asCases = {
      {"board.AntiTheft=0x00", nullptr},
      {"board.AntiTheft=0x80", nullptr},  // valid, not enrolled
      {"board.AntiTheft=0xC7", nullptr},  // enrolled, every condition met
      {"board.AntiTheft=0x81", "The system is in stolen mode. BIOS update is aborted."},
      {"board.AntiTheft=0x83", "Anti-Theft"},
      {"board.AntiTheft=0xC3", "The timer is not enough to program image!"},
      {"faults.Smi1Ch=0xEF", nullptr},
      {"faults.Smi1Ch=0x01", "(1Ch)"},
  };
  for (const ATP_CASE& s : asCases) {
    SCOPED_TRACE(s.sKey);
    MakeMachine({s.sKey});
    RUN sRun = Run({"new.bin"});
    if (s.pcShown == nullptr) {
      EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
      EXPECT_TRUE(Flash() == m_sNew);
      continue;
    }
    EXPECT_NE(sRun.sResult.iExitStatus, 0);
    EXPECT_TRUE(Has(sRun.sResult.sStdout, s.pcShown)) << sRun.sResult.sStdout;
    EXPECT_TRUE(Flash() == m_sOld);
  }
}

TEST_F(FirmwareChecksEndToEnd, AConfirmedUpdateSendsTheHookPointsInOrderAndNeverHook3) {
  MakeMachine({});
  // The text "y" and a line break is the input that answers the prompt of -U.
  RUN sRun = Run({"new.bin", "-U"}, "y\n");
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_TRUE(Flash() == m_sNew);
  const std::vector<std::string> asHooks = Calls(0x1F);
  // Fatal, since front and back below need a list that is not empty.
  ASSERT_GE(asHooks.size(), 4u);
  EXPECT_EQ(asHooks.front(), "1") << "the interface is initialised first";
  EXPECT_EQ(asHooks.back(), "0") << "flash complete last";
  const auto itBefore = std::find(asHooks.begin(), asHooks.end(), "7");
  ASSERT_NE(itBefore, asHooks.end());
  // This also makes the last search valid: with an element after the 7, itBefore + 2 is at most
  // the end.
  ASSERT_NE(itBefore + 1, asHooks.end());
  EXPECT_EQ(*(itBefore + 1), "8") << "the prompt lies between 7 and 8";
  EXPECT_EQ(std::count(asHooks.begin(), asHooks.end(), "7"), 1);
  // The set ignores repeats and order, so it states just which hooks occur. Hook 3, or any other
  // new one, would make it differ.
  EXPECT_EQ(std::set<std::string>(asHooks.begin(), asHooks.end()), (std::set<std::string>{"0", "1", "2", "7", "8"}));
  // The writes and their read-backs come after the prompt.
  EXPECT_NE(std::find(itBefore + 2, asHooks.end(), "2"), asHooks.end());
}

}  // namespace
