// The call paths and doors inside the command buffer session, seen from the
// simulated firmware: which SMIs went out, in which order, with which EBX.
#include <vector>

#include "SimSession.h"
#include "generic/smi/dos/HwDoors.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/SessionFixture.h"

namespace {

// Each case starts from an open session with empty logs, makes its calls, and compares the
// firmware's SMI log with an expected order of functions. Doors that use another command value
// appear in the same list under their own numbers.
class SessionWrapTest : public SessionTest {
 protected:
  void OpenSession(const std::vector<std::string>& asSettings = {}) {
    OpenFresh(asSettings);
    ASSERT_EQ(OvrixInit(), 0);
    ASSERT_EQ(GetSmiMemType(), SMI_MEM_CMD_BUF_V2);
    // A firmware function of its own: 1Ch answers CL = 5Ah.
    SimRegisterSmiHandler({SimSmiPort(), SimSmiCommandValue(), std::nullopt, 0x1C}, [](SIM_SMI_CALL& sCall) {
      // Only CL is replaced, and AL is zeroed as the success status.
      sCall.pRegs->dwEcx = (sCall.pRegs->dwEcx & 0xFFFFFF00u) | 0x5A;
      sCall.pRegs->dwEax &= 0xFFFFFF00u;
      return true;
    });
    // Drops the SMIs of OvrixInit, so that Sequence starts with the case's own first call.
    SimClearSmiLog();
    SimClearPortLogs();
    SimClearWaits();
  }

  // AH of each SMI of the interface's command value, and the door's AL for others.
  static std::vector<int> Sequence() {
    // The 1000h mark keeps the two kinds apart: AH is at most FFh, while door 40h becomes 1040h.
    std::vector<int> ai;
    for (const SIM_SMI_RECORD& s : SimSmiLog()) {
      ai.push_back(s.byValue == SimSmiCommandValue() ? static_cast<int>(s.sRegsIn.dwEax >> 8 & 0xFF)
                                                     : 0x1000 | s.byValue);
    }
    return ai;
  }
};

constexpr int DOOR_40H = 0x1040;
constexpr int DOOR_53H = 0x1053;

}  // namespace

TEST_F(SessionWrapTest, StubInsideTheSessionCarriesTheTokenAndItsOutputSurvivesTheUnlock) {
  OpenSession();
  BYTE byCl = 0;
  EXPECT_EQ(OvrixSmi1Ch(&byCl), OVRIX_SUCCESS);
  EXPECT_EQ(byCl, 0x5A);
  EXPECT_EQ(Sequence(), (std::vector<int>{0x80, 0x81, 0x1C, 0x82}));  // 1Ch is not sensitive: no raise
  // Index 2 is the function itself, after the 80h status ask and the 81h lock.
  const SIM_SMI_RECORD& sCall = SimSmiLog()[2];
  EXPECT_NE(sCall.sRegsIn.dwEbx, OVRIX_SIGNATURE);
  EXPECT_EQ(sCall.sRegsIn.dwEbx, SimSmiLog()[1].sRegsOut.dwEbx) << "EBX is the token the lock gave";
  EXPECT_EQ(SimPostCodes(), std::vector<uint8_t>{0x7C});
  EXPECT_EQ(SimWaits(), std::vector<uint32_t>{10000});
}

TEST_F(SessionWrapTest, LockedByAnotherProgramBothPathsAnswerOneWithoutTheirSmi) {
  OpenSession();
  // Set only after OvrixInit, because a lock held during start-up would make it choose a mode
  // without a session.
  SimSessionSetOtherHolder(true);
  BYTE byCl = 0x77;
  EXPECT_EQ(OvrixSmi1Ch(&byCl), SMI_LOCKED_BY_OTHER);
  EXPECT_EQ(byCl, 0x77) << "no output without an SMI";
  // EDX is the fourth field, EAX the fifth and EBX the last; 1000h puts function 10h in AH.
  SMI_REGISTERS sRegs = {0, 0, 0, SimSmiPort(), 0x1000u | SimSmiCommandValue(), OVRIX_SIGNATURE};
  EXPECT_EQ(SmiRegisterCallWithAuth(&sRegs), SMI_LOCKED_BY_OTHER);
  EXPECT_EQ(Sequence(), (std::vector<int>{0x80, 0x80})) << "only the status asks went out";
  EXPECT_TRUE(SimPostCodes().empty());
  EXPECT_TRUE(SimWaits().empty());
}

TEST_F(SessionWrapTest, HdcpDoorStaysOutsideTheSession) {
  OpenSession();
  HdcpReadSmi(0x9000);
  EXPECT_EQ(Sequence(), std::vector<int>{DOOR_53H});
  EXPECT_EQ(SimSmiLog()[0].sRegsIn.dwEbx, HDCP_SIGNATURE);
}

TEST_F(SessionWrapTest, OemDoorRaisesTheLevelOnlyForItsSensitiveNumber) {
  OpenSession({"oempassword.kvw=1"});
  SMI_REGISTERS sRegs = {};
  // AL 40h selects the door and AH 01h is the number that needs the raise; the second call below
  // has AH 00h and gets none.
  sRegs.dwEax = 0x534D0140u;
  EXPECT_EQ(SmiCallWithAuth(&sRegs), 0u);
  EXPECT_EQ(sRegs.dwEcx, 1u);
  EXPECT_EQ(Sequence(), (std::vector<int>{0x80, 0x81, 0x84, DOOR_40H, 0x82}));
  EXPECT_EQ(SimSmiLog()[3].sRegsIn.dwEbx, 0u) << "the door's own EBX is kept";

  SimClearSmiLog();
  // The first call wrote its answers into the record, so it is emptied before reuse.
  sRegs = {};
  sRegs.dwEax = 0x534D0040u;
  sRegs.dwEbx = 0x80;
  SmiCallWithAuth(&sRegs);
  EXPECT_EQ(Sequence(), (std::vector<int>{0x80, 0x81, DOOR_40H, 0x82}));
  EXPECT_TRUE(SimPostCodes().empty());
  EXPECT_TRUE(SimWaits().empty());
}
