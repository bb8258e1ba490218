// The capsule-route probe (48h) over the simulated machine: which answers make
// the platform capsule-capable, and by which route.
#include "engine/flash/SecureCapsule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Sim.h"
#include "SimFirmware.h"
#include "SimMemory.h"
#include "engine/firmware/FwFuncFixture.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"

namespace {

// Runs the capsule probe against a simulated firmware whose answer to function 48h each case
// chooses, then checks the returned route, the capsule-support flag and the call log. The handler
// is installed and the ESP setting made before the probe runs, since the result depends on both.
// The support flag is shared program state, so it is cleared on both sides of a test. A last test
// drives the capsule writer itself and expects it to stop before any 48h call.
class SecureCapsuleProbeTest : public FwFuncTest {
 protected:
  void SetUp() override {
    FwFuncTest::SetUp();
    OpenFresh();
    SetSecureFlashSupported(0);
  }
  void TearDown() override {
    SetSecureFlashSupported(0);
    FwFuncTest::TearDown();
  }

  // A firmware with a capsule function that answers byAnswer and, for
  // pcSideRecord, rewrites the side record's signature.
  static void CapsuleFunction(uint8_t byAnswer, const char* pcSideRecord = nullptr) {
    // The lambda keeps the pointer, not the text, so pcSideRecord must outlive the probe; the
    // string literals used here do. Four bytes are written at the address in EDI, so only the
    // signature changes and no terminating zero spills into the record.
    SimFirmwareOverride(0x48, [byAnswer, pcSideRecord](SIM_SMI_CALL& sCall) {
      if (pcSideRecord != nullptr) SimPhysWrite(sCall.pRegs->dwEdi, pcSideRecord, 4);
      SimSetAl(sCall.pRegs, byAnswer);
      return true;
    });
  }
};

struct PROBE_CASE {
  const char* pcName;
  bool bFunction;
  uint8_t byAnswer;
  const char* pcSideRecord;
  BYTE bViaEsp;
  int iRoute;
};

class SecureCapsuleRouteTest : public SecureCapsuleProbeTest, public ::testing::WithParamInterface<PROBE_CASE> {};

TEST_P(SecureCapsuleRouteTest, OnlyAFirmwareThatTakesTheCallIsCapsuleCapable) {
  const PROBE_CASE& sCase = GetParam();
  // With bFunction false no handler is installed, and byAnswer goes unused.
  if (sCase.bFunction) CapsuleFunction(sCase.byAnswer, sCase.pcSideRecord);
  g_sIniValue.sSecureUpdate.bViaEsp = sCase.bViaEsp;
  EXPECT_EQ(SecureUpdateConditionCheck(), sCase.iRoute);
  EXPECT_EQ(IsSecureFlashSupported(), sCase.iRoute != SECURE_ROUTE_NONE);
  // The call is logged even when nothing handles it, so the count is one for a refusal too.
  EXPECT_EQ(CallsOf(0x48).size(), 1u);
}

// The ESP route needs both the setting and "$EXO" written back; with just one of them, an answer
// of 0 still gives the memory route.
INSTANTIATE_TEST_SUITE_P(
    Answers, SecureCapsuleRouteTest,
    ::testing::Values(PROBE_CASE{"Unhandled", false, 0, nullptr, 0, SECURE_ROUTE_NONE},
                      PROBE_CASE{"NotSupported", true, 0xEF, nullptr, 0, SECURE_ROUTE_NONE},
                      PROBE_CASE{"InMemory", true, 0x00, nullptr, 0, SECURE_ROUTE_MEMORY},
                      PROBE_CASE{"EspAskedAndOffered", true, 0x00, "$EXO", 1, SECURE_ROUTE_ESP},
                      PROBE_CASE{"EspAskedNotOffered", true, 0x00, nullptr, 1, SECURE_ROUTE_MEMORY},
                      PROBE_CASE{"EspOfferedNotAsked", true, 0x00, "$EXO", 0, SECURE_ROUTE_MEMORY}),
    [](const ::testing::TestParamInfo<PROBE_CASE>& sInfo) { return std::string(sInfo.param.pcName); });

TEST_F(SecureCapsuleProbeTest, TheProbeSendsAnEmptyListAndTheSideRecord) {
  BYTE abySide[CAPSULE_EXT_INFO_SIZE] = {};
  // Both start at FFFFFFFFh so that the zeros expected below can only come from the probe's call.
  DWORD dwCount = 0xFFFFFFFF, dwEcx = 0xFFFFFFFF;
  SimFirmwareOverride(0x48, [&](SIM_SMI_CALL& sCall) {
    SimPhysRead(sCall.pRegs->dwEdi, abySide, sizeof(abySide));
    SimPhysRead(sCall.pRegs->dwEsi, &dwCount, sizeof(dwCount));
    dwEcx = sCall.pRegs->dwEcx;
    SimSetAl(sCall.pRegs, 0);
    return true;
  });
  g_sIniValue.sSecureUpdate.bViaEsp = 1;
  SecureUpdateConditionCheck();
  EXPECT_EQ(std::memcmp(abySide, "$EXT\x09\0\0\0\x01", sizeof(abySide)), 0);
  EXPECT_EQ(dwCount, 0u);
  EXPECT_EQ(dwEcx, 0u);
}

// No settings line is long enough for this, but the directory is a 1024-byte
// field: one that leaves no room for "\tovcap.bin" must not name another file.
using CapsuleWriterTest = FwFuncTest;

TEST_F(CapsuleWriterTest, ACapsuleDirectoryWithoutRoomForTheFileIsRefused) {
  OpenFresh({"capsule.supported=1", "capsule.esp=1", "esp.root=esp"});
  std::filesystem::create_directories(m_sDir + "/esp/EFI");
  g_sIniValue.sSecureUpdate.bViaEsp = 1;
  // 11 + 1010 = 1021 characters fit the field with their terminator, but the 11 of "\tovcap.bin"
  // would make 1032.
  const std::string sDir = "EFI\\Brenox\\" + std::string(1010, 'a');
  std::memcpy(g_sIniValue.sSecureUpdate.acCapsuleDir, sDir.c_str(), sDir.size() + 1);
  BYTE abyImage[16] = {1, 2, 3};
  SECURE_FLASH_BUFFER sBuffer = {};
  sBuffer.dwSize = sizeof(abyImage);
  sBuffer.pbyData = abyImage;
  EXPECT_FALSE(FuncSecureCapsuleFlash(&sBuffer));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
  EXPECT_NE(SimScreenText().find("Write Buffer to ESP failed."), std::string::npos) << SimScreenText();
  EXPECT_TRUE(CallsOf(0x48).empty());
  // Only EFI was created beforehand, so a shortened path would show up here as a new entry.
  EXPECT_TRUE(std::filesystem::is_empty(m_sDir + "/esp/EFI"));
}

}  // namespace
