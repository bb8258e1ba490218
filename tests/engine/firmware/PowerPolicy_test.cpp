// The [AC_Adapter] policy through function 10h: what each vendor shows, the
// code it records, and what the fresh reading changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/firmware/FirmwareIdentity.h"
#include "SimFirmware.h"
#include "engine/firmware/FwPhaseFixture.h"

namespace {

// Sets the simulated machine's adapter, battery and vendor through settings strings, then runs
// Identify and compares its result, the return code and the screen text. The policy goes in
// through the globals g_sIniValue and g_sArgValue, which the tests write after Start and before
// Identify. What the run read comes back in g_sPowerStatus. Function 10h is called twice in a run,
// a first reading and a refresh, so the last test can fail only the second call and see which
// reading counts.
class PowerPolicyTest : public FwPhaseTest {};

struct POLICY_CASE {
  const char* pcName;
  std::vector<std::string> asMachine;
  // iFlag turns the adapter check on and iBatteryCheck the battery check; iBound is compared by
  // its low byte only, so 0x11E acts as 0x1E, which is 30, and a life of 29 is refused.
  int iFlag, iBatteryCheck, iBound;
  BYTE bForceIt, bShowHelp;
  int iResult;
  // Refusals expect 66 for a missing adapter, 8 for no battery and 9 for a charge below the bound;
  // rows that pass expect 1.
  int iReturnCode;
  // Null means no text is looked for. A passing row must then leave the screen empty, while the
  // OEM4 refusal leaves its text unchecked.
  const char* pcShown;
};

TEST_F(PowerPolicyTest, RefusesPerVendorWithItsBoxAndClass) {
  const std::vector<POLICY_CASE> asCases = {
      {"plain: no AC, battery check off",
       {"identity.AcPresent=0"},
       1,
       0,
       0,
       0,
       0,
       -4,
       66,
       "requires AC power to avoid"},
      {"plain: no AC, battery check on",
       {"identity.AcPresent=0"},
       1,
       1,
       0,
       0,
       0,
       -4,
       66,
       "AC power and a charged battery"},
      {"plain: AC check off lets no AC pass", {"identity.AcPresent=0"}, 0, 1, 10, 0, 0, 1, 1, nullptr},
      {"plain: life 101 is no battery",
       {"identity.BatteryLife=101"},
       0,
       1,
       10,
       0,
       0,
       -4,
       8,
       "requires a charged battery"},
      {"plain: life 100 is a battery", {"identity.BatteryLife=100"}, 0, 1, 10, 0, 0, 1, 1, nullptr},
      {"plain: below the bound", {"identity.BatteryLife=29"}, 0, 1, 30, 0, 0, -4, 9, "29% < battery bound 30%"},
      {"plain: equal to the bound passes", {"identity.BatteryLife=30"}, 0, 1, 30, 0, 0, 1, 1, nullptr},
      {"plain: only the bound's low byte counts",
       {"identity.BatteryLife=29"},
       0,
       1,
       0x11E,
       0,
       0,
       -4,
       9,
       "< battery bound 30%"},
      {"help asked: no refusal", {"identity.AcPresent=0"}, 1, 1, 0, 0, 1, 1, 1, nullptr},
      {"KELM forces both checks on",
       {"identity.VendorId=0x0101", "identity.AcPresent=0"},
       1,
       0,
       0,
       0,
       0,
       -4,
       66,
       "An External power adapter must be connected."},
      {"KELM with -forceit", {"identity.VendorId=0x0101", "identity.AcPresent=0"}, 1, 1, 0, 1, 0, 1, 1, nullptr},
      {"KELM: both off is not forced",
       {"identity.VendorId=0x0101", "identity.AcPresent=0"},
       0,
       0,
       0,
       0,
       0,
       1,
       1,
       nullptr},
      {"OEM4 no battery", {"identity.VendorId=0x0404", "identity.BatteryLife=255"}, 0, 1, 0, 0, 0, -4, 8, nullptr},
  };
  for (const POLICY_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    // The rows share one test body, so SetUp does not run between them and the records of the
    // previous row have to be cleared here.
    ResetRunRecords();
    Start(sCase.asMachine);
    g_sIniValue.sAcAdapter.iFlag = sCase.iFlag;
    g_sIniValue.sAcAdapter.iBatteryCheck = sCase.iBatteryCheck;
    g_sIniValue.sAcAdapter.iBatteryBound = sCase.iBound;
    g_sArgValue.bForceIt = sCase.bForceIt;
    g_sArgValue.bShowHelp = sCase.bShowHelp;
    OVRIX_SUPPORT_INFO sInfo = {};
    EXPECT_EQ(Identify(&sInfo), sCase.iResult) << SimScreenText();
    EXPECT_EQ(GetReturnCode(), sCase.iReturnCode);
    if (sCase.pcShown != nullptr) {
      EXPECT_NE(SimScreenText().find(sCase.pcShown), std::string::npos) << SimScreenText();
    }
    if (sCase.iResult == 1) {
      EXPECT_EQ(SimScreenText(), "");
    }
  }
}

TEST_F(PowerPolicyTest, StatusFromTheFreshReadingAndTheBound) {
  Start({"identity.AcPresent=1", "identity.BatteryLife=55"});
  g_sIniValue.sAcAdapter.iFlag = 1;
  g_sIniValue.sAcAdapter.iBatteryCheck = 1;
  // The low byte of 0x10A is 10, so a life of 55 passes; compared with the whole value, 266, it
  // would be refused.
  g_sIniValue.sAcAdapter.iBatteryBound = 0x10A;
  OVRIX_SUPPORT_INFO sInfo = {};
  ASSERT_EQ(Identify(&sInfo), OVRIX_SUPPORT_OK);
  EXPECT_EQ(g_sPowerStatus.bAcPresent, 1);
  EXPECT_EQ(g_sPowerStatus.bBatteryPresent, 1);
  EXPECT_EQ(g_sPowerStatus.byBatteryLife, 55);
  EXPECT_EQ(g_sPowerStatus.byBatteryBound, 0x0A);
  EXPECT_EQ(SimFirmwareCallCount(0x10), 2u);
}

// The refresh failing is no error of the run: no message, no code, and the
// first reading decides.
TEST_F(PowerPolicyTest, FailedRefreshKeepsTheFirstReadingQuietly) {
  // The fault hits the second 10h call only, so the first reading of 80 is the one held against
  // the bound of 20.
  Start({"identity.AcPresent=1", "identity.BatteryLife=80", "faults.Smi10h=0x24@2"});
  g_sIniValue.sAcAdapter.iFlag = 1;
  g_sIniValue.sAcAdapter.iBatteryCheck = 1;
  g_sIniValue.sAcAdapter.iBatteryBound = 20;
  OVRIX_SUPPORT_INFO sInfo = {};
  EXPECT_EQ(Identify(&sInfo), OVRIX_SUPPORT_OK);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
  EXPECT_EQ(SimScreenText(), "");
  EXPECT_EQ(g_sPowerStatus.bAcPresent, 1);
  EXPECT_EQ(g_sPowerStatus.byBatteryLife, 80);
}

}  // namespace
