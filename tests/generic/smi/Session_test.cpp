// Interface start-up, the session wrap and the interface password against the
// simulated firmware: what the firmware saw, in order, and what the program chose.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "SimMemory.h"
#include "SimSession.h"
#include "SimSmi.h"
#include "generic/smi/SmiBuffer.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/smi/smi.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxDpmi.h"
#include "generic/smi/SessionFixture.h"

namespace {

// The function number is AH: the shift drops AL and the cast drops the upper half, so 000015EFh
// gives 15h.
std::vector<BYTE> SessionFunctions(const std::vector<SIM_SMI_RECORD>& asLog) {
  std::vector<BYTE> abyFunctions;
  for (const SIM_SMI_RECORD& s : asLog) abyFunctions.push_back(static_cast<BYTE>(s.sRegsIn.dwEax >> 8));
  return abyFunctions;
}

// For 84h the ECX value is the level asked for, so FindSmi(0x84, 0x20) finds the raise with a
// password. The pointer leads into the simulator's log; use it before the log is cleared.
const SIM_SMI_RECORD* FindSmi(BYTE byFunction, DWORD dwEcx) {
  for (const SIM_SMI_RECORD& s : SimSmiLog()) {
    if (static_cast<BYTE>(s.sRegsIn.dwEax >> 8) == byFunction && s.sRegsIn.dwEcx == dwEcx) return &s;
  }
  return nullptr;
}

// One call through the register record path, as a wrapper makes it.
DWORD CallFunction(BYTE byFunction) {
  SMI_REGISTERS sRegs = {};
  sRegs.dwEax = DWORD{byFunction} << 8 | (GetSmiValue() & 0xFF);
  // Callers pass the signature; inside a session the wrap puts the current token in its place
  // before the SMI goes out.
  sRegs.dwEbx = OVRIX_SIGNATURE;
  sRegs.dwEdx = GetSmiPort();
  return SmiRegisterCallWithAuth(&sRegs);
}

}  // namespace

TEST_F(SessionTest, StartUpChoosesTheBufferModeTheMachineOffers) {
  // In the session rows, 84h, 82h and 80h are the probe, and the closing 80h, 81h, 83h, 82h is the
  // reserved buffer query, already wrapped in the new session. With another holder the probe stops
  // at its 80h and 83h goes out unwrapped.
  struct CASE {
    std::vector<std::string> asSettings;
    int iMode;
    bool bReserved;
    std::vector<BYTE> abyStartUp;  // the functions the firmware saw, in order
  } asCases[] = {
      {{}, SMI_MEM_CMD_BUF_V2, true, {0x84, 0x82, 0x80, 0x80, 0x81, 0x83, 0x82}},
      {{"session.enabled=0"}, SMI_MEM_RESERVED, true, {0x84, 0x83}},
      {{"session.enabled=0", "reservedbuffer.enabled=0"}, SMI_MEM_DOS, false, {0x84, 0x83}},
      {{"acpi.ovri=1", "session.enabled=0", "reservedbuffer.enabled=0"}, SMI_MEM_ACPI_TABLE, false, {0x84, 0x83}},
      {{"reservedbuffer.enabled=0"}, SMI_MEM_CMD_BUF_V2, false, {0x84, 0x82, 0x80, 0x80, 0x81, 0x83, 0x82}},
      {{"session.otherholder=1"}, SMI_MEM_RESERVED, true, {0x84, 0x82, 0x80, 0x83}},
  };
  for (const CASE& sCase : asCases) {
    OpenFresh(sCase.asSettings);
    SimStartScreenCapture();
    EXPECT_EQ(OvrixInit(), 0);
    SimStopScreenCapture();
    // Only the first setting becomes the label, and the check for the other holder's message below
    // compares against it, so that setting has to stay first in its row.
    std::string sWhat = sCase.asSettings.empty() ? "default" : sCase.asSettings[0];
    EXPECT_EQ(GetSmiMemType(), sCase.iMode) << sWhat;
    EXPECT_EQ(SessionFunctions(SimSmiLog()), sCase.abyStartUp) << sWhat;
    const RESERVED_MEM_RECORD* pRecord = GetReservedMemRecord();
    // In this mode the record is filled although the firmware's reserved buffer is switched off,
    // so it cannot be compared with the simulator's reserved address.
    if (sCase.iMode == SMI_MEM_ACPI_TABLE) {
      EXPECT_NE(pRecord->dwAddress, 0u);  // the OVRI table's buffer
      EXPECT_NE(pRecord->dwSize, 0u);
      EXPECT_EQ(pRecord->dwImageBuffer, 0u);
    } else {
      EXPECT_EQ(pRecord->dwAddress, sCase.bReserved ? SimSessionState().dwReservedAddress : 0u) << sWhat;
    }
    bool bOther = sWhat == "session.otherholder=1";
    EXPECT_EQ(SimScreenText(), bOther ? "Session already opened. Please close it first.\n" : "") << sWhat;
    EXPECT_FALSE(SimSessionState().bLocked) << sWhat;
  }
}

TEST_F(SessionTest, ModeFiveWithoutReservedBufferServesDosMemoryInsideTheSession) {
  OpenFresh({"reservedbuffer.enabled=0"});
  OvrixInit();
  SMI_BUFFER sBuffer = {};
  ASSERT_TRUE(AllocSmiBuffer(0x100, &sBuffer));
  // The buffer carries its own memory type, which can differ from the mode: the mode stays
  // SMI_MEM_CMD_BUF_V2, so the call below is still wrapped.
  EXPECT_EQ(sBuffer.MemType, SMI_MEM_DOS);
  // A0000h is 640 KB, the end of conventional memory.
  EXPECT_LT(sBuffer.dwPhysAddr, 0xA0000u);
  FreeSmiBuffer(&sBuffer);
  SimClearSmiLog();
  CallFunction(0x10);
  EXPECT_EQ(SessionFunctions(SimSmiLog()).front(), 0x80);
}

TEST_F(SessionTest, TheWrapLocksRaisesOnlyForSensitiveFunctionsAndUnlocks) {
  // 48h offers 40h and 08h together; the raise is expected to ask for 08h.
  OpenFresh({"session.levels=0x48"});
  OvrixInit();
  SimClearSmiLog();
  CallFunction(0x15);
  // 80h, 81h, 84h level 08h, then 15h with the token, 82h with the signature.
  std::vector<BYTE> abySeen = SessionFunctions(SimSmiLog());
  // Guards the iterator range and the fixed indexes below against a short log.
  ASSERT_GE(abySeen.size(), 5u);
  EXPECT_EQ(std::vector<BYTE>(abySeen.begin(), abySeen.begin() + 3), (std::vector<BYTE>{0x80, 0x81, 0x84}));
  const SIM_SMI_RECORD* pRaise = FindSmi(0x84, 0x08);
  ASSERT_NE(pRaise, nullptr);
  // ESI would carry the address of a password blob; a raise without a password leaves it zero.
  EXPECT_EQ(pRaise->sRegsIn.dwEsi, 0u);
  const SIM_SMI_RECORD& sLock = SimSmiLog()[1];
  EXPECT_EQ(pRaise->sRegsIn.dwEbx, sLock.sRegsOut.dwEbx);  // the lock's token
  // The last SMI is the unlock, so the call itself is the one before it.
  const SIM_SMI_RECORD& sCall = SimSmiLog()[SimSmiLog().size() - 2];
  EXPECT_EQ(static_cast<BYTE>(sCall.sRegsIn.dwEax >> 8), 0x15);
  EXPECT_EQ(sCall.sRegsIn.dwEbx, pRaise->sRegsOut.dwEbx);  // the token after the raise
  EXPECT_NE(sCall.sRegsIn.dwEbx, OVRIX_SIGNATURE);
  EXPECT_EQ(SimSmiLog().back().sRegsIn.dwEax >> 8 & 0xFF, 0x82u);
  EXPECT_EQ(SimSmiLog().back().sRegsIn.dwEbx, OVRIX_SIGNATURE);
  EXPECT_FALSE(SimSessionState().bLocked);

  // Not sensitive: lock and unlock, no raise.
  for (BYTE byFunction : {0x10, 0x13, 0x14, 0x17, 0x83}) {
    SimClearSmiLog();
    CallFunction(byFunction);
    std::vector<BYTE> abyPlain = SessionFunctions(SimSmiLog());
    EXPECT_EQ(std::count(abyPlain.begin(), abyPlain.end(), 0x84), 0) << int{byFunction};
    EXPECT_EQ(abyPlain.front(), 0x80) << int{byFunction};
    EXPECT_EQ(abyPlain[1], 0x81) << int{byFunction};
    EXPECT_EQ(abyPlain.back(), 0x82) << int{byFunction};
  }
}

TEST_F(SessionTest, NoSessionCallsOutsideModeFive) {
  OpenFresh({"session.enabled=0"});
  OvrixInit();
  SimClearSmiLog();
  CallFunction(0x15);
  ASSERT_EQ(SimSmiLog().size(), 1u);
  EXPECT_EQ(SimSmiLog()[0].sRegsIn.dwEbx, OVRIX_SIGNATURE);
  // Without a session both functions answer 0, as if done, and send nothing: the log still holds
  // the single SMI of CallFunction.
  EXPECT_EQ(ZYRAuthSecurityRaise(0x15), 0);
  EXPECT_EQ(ZYRAuthSetPassword("secret"), 0);
  EXPECT_EQ(SimSmiLog().size(), 1u);
}

TEST_F(SessionTest, ALockTakenLaterByAnotherProgramStopsEveryCallWithoutAnSmi) {
  OpenFresh();
  OvrixInit();
  // Injected after start-up, so mode five is already chosen. The status ask then answers 1, and
  // the wrap returns that without trying the lock or the function.
  SimSessionFail(0x80, 0x01, -1);
  SimClearSmiLog();
  EXPECT_EQ(CallFunction(0x15), 1u);
  EXPECT_EQ(SessionFunctions(SimSmiLog()), std::vector<BYTE>{0x80});
}

TEST_F(SessionTest, FirmwareWithoutLevelChangeGivesNoSession) {
  // 84h is the first SMI of start-up; with EFh as its answer the session probe ends there and only
  // the reserved buffer query follows.
  OpenFresh({"faults.smi84h=0xEF"});
  OvrixInit();
  EXPECT_EQ(GetSmiMemType(), SMI_MEM_RESERVED);
  EXPECT_EQ(SessionFunctions(SimSmiLog()), (std::vector<BYTE>{0x84, 0x83}));
  SimClearSmiLog();
  OvrixRelease();
  EXPECT_EQ(SessionFunctions(SimSmiLog()), std::vector<BYTE>{0x82});  // unlocked in every mode
  SimClearSmiLog();
  // A second release has nothing left to undo and must not send another unlock.
  OvrixRelease();
  EXPECT_TRUE(SimSmiLog().empty());
}

TEST_F(SessionTest, NoLevelOfferedGivesNotFound) {
  OpenFresh({"session.levels=0"});
  OvrixInit();
  // Function 15h needs a raise but finds no level to ask for, hence 16; 10h needs none and answers
  // 0 even here.
  EXPECT_EQ(ZYRAuthSecurityRaise(0x15), 16);
  EXPECT_EQ(ZYRAuthSecurityRaise(0x10), 0);
}

// --- The password -----------------------------------------------------------------

TEST_F(SessionTest, PasswordIsSentAsItsBlobAndTheBufferIsPutBack) {
  OpenFresh({"session.password=S3cret\xE9", "session.levels=0x04"});
  OvrixInit();
  // What a wrapped call left in the reserved buffer stays there.
  const DWORD dwReserved = SimSessionState().dwReservedAddress;
  // The pattern runs from A0h to DFh. Its 64 bytes reach past the two-byte characters of this
  // short password, so damage behind the blob would show as well.
  std::vector<BYTE> abyPattern(64);
  for (size_t i = 0; i < abyPattern.size(); i++) abyPattern[i] = static_cast<BYTE>(0xA0 + i);
  ASSERT_TRUE(SimPhysWrite(dwReserved, abyPattern.data(), 64));
  SimClearSmiLog();

  EXPECT_EQ(ZYRAuthSetPassword("S3cret\xE9"), 0);
  const SIM_SMI_RECORD* pRaise = FindSmi(0x84, 0x20);
  ASSERT_NE(pRaise, nullptr);
  // The firmware gets the blob by physical address in ESI, here the start of the reserved buffer.
  EXPECT_EQ(pRaise->sRegsIn.dwEsi, dwReserved);
  EXPECT_EQ(FindSmi(0x84, 0x04), nullptr);  // the password level instead of any other
  std::vector<BYTE> abyAfter(64);
  ASSERT_TRUE(SimPhysRead(dwReserved, abyAfter.data(), 64));
  EXPECT_EQ(abyAfter, abyPattern);

  // Kept: every later sensitive call raises the password level.
  SimClearSmiLog();
  CallFunction(0x16);
  EXPECT_NE(FindSmi(0x84, 0x20), nullptr);
  char acBack[32];
  ASSERT_TRUE(ZYRAuthGetPassword(acBack, sizeof(acBack)));
  // The character E9h comes back as a question mark, although the firmware accepted the password
  // above: reading back loses what is not ASCII, sending does not.
  EXPECT_STREQ(acBack, "S3cret?");
}

TEST_F(SessionTest, WrongPasswordIsRefusedAndForgotten) {
  OpenFresh({"session.password=right", "session.levels=0x04"});
  OvrixInit();
  int iAnswer = ZYRAuthSetPassword("wrong");
  EXPECT_NE(iAnswer, 0);
  // EFh is the answer of firmware that lacks the level change, so a refused password has to be
  // distinguishable from it.
  EXPECT_NE(iAnswer, 0xEF);
  char acBack[8];
  EXPECT_FALSE(ZYRAuthGetPassword(acBack, sizeof(acBack)));
  SimClearSmiLog();
  CallFunction(0x15);
  // With the password forgotten, sensitive calls fall back to the ordinary level 04h.
  EXPECT_EQ(FindSmi(0x84, 0x20), nullptr);
  EXPECT_NE(FindSmi(0x84, 0x04), nullptr);
}

TEST_F(SessionTest, WithoutThePasswordLevelThePasswordIsNeverSent) {
  OpenFresh({"session.levels=0x10"});
  OvrixInit();
  SimClearSmiLog();
  // The answer is 0 although no password was checked: the raise goes to the offered level 10h, and
  // the firmware never receives a blob.
  EXPECT_EQ(ZYRAuthSetPassword("secret"), 0);
  EXPECT_EQ(FindSmi(0x84, 0x20), nullptr);
  EXPECT_NE(FindSmi(0x84, 0x10), nullptr);
  EXPECT_EQ(SimSessionState().dwLastBlobAddress, 0u);
}

TEST_F(SessionTest, PasswordInDosMemoryIsZeroedBeforeTheBlockGoesBack) {
  OpenFresh({"session.password=hunter2", "reservedbuffer.enabled=0"});
  OvrixInit();
  ASSERT_EQ(ZYRAuthSetPassword("hunter2"), 0);
  // The block is already released here, so its address comes from the simulated firmware's own
  // record.
  DWORD dwBlob = SimSessionState().dwLastBlobAddress;
  ASSERT_NE(dwBlob, 0u);
  ASSERT_LT(dwBlob, 0xA0000u);
  // Seven characters at two bytes each take 14 bytes; the 20 read here cover them all. Nothing
  // allocates in between, so the memory is as the release left it.
  std::vector<BYTE> abyLeft(4 + 16);
  ASSERT_TRUE(SimPhysRead(dwBlob, abyLeft.data(), static_cast<uint32_t>(abyLeft.size())));
  EXPECT_EQ(abyLeft, std::vector<BYTE>(abyLeft.size(), 0));
}

TEST_F(SessionTest, EmptyPasswordClearsTheKeptOne) {
  OpenFresh({"session.password=pw"});
  OvrixInit();
  ASSERT_EQ(ZYRAuthSetPassword("pw"), 0);
  EXPECT_EQ(ZYRAuthSetPassword(""), 0);
  char acBack[8];
  EXPECT_FALSE(ZYRAuthGetPassword(acBack, sizeof(acBack)));
}

TEST_F(SessionTest, PasswordBeyondTheLimitIsRefusedUnsent) {
  OpenFresh({"session.password=pw"});
  OvrixInit();
  SimClearSmiLog();
  // One character over the limit is the shortest length refused. The refusal comes before the
  // session wrap, so not even the 80h status ask goes out.
  std::string sLong(OVRIX_PASSWORD_MAX_LENGTH + 1, 'x');
  EXPECT_NE(ZYRAuthSetPassword(sLong.c_str()), 0);
  EXPECT_TRUE(SimSmiLog().empty());
}
