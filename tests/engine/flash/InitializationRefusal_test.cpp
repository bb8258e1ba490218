// The refusals of the flash preparation over the simulated machine: each shows
// its message, records its code, tells the firmware the run is over only
// where the preparation does so itself, and leaves the flash alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Sim.h"
#include "SimFirmware.h"
#include "engine/flash/FlashFixture.h"
#include "engine/flash/FlashProcedure.h"
#include "base/Message.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "support/TempDir.h"

namespace {

using namespace MessageNumber;

constexpr DWORD PART = 0x10000;
// "SetupMode" of the global variable GUID: its presence marks a secure-boot platform.
constexpr const char* SETUP_MODE_VARIABLE =
    "61dfe48bca93d211aa0d00e098032b8c 530065007400750070004d006f0064006500 00000007 00\n";

// A firmware call that fails after its retries reports itself first (message
// 2, code 16); the first code recorded is the run's, the step's message follows.
struct REFUSAL_CASE {
  // Also used as the last part of the test's name. GoogleTest allows only letters, digits and
  // underscores there and wants each name once.
  const char* pcName;
  // Runs after SetUp and before the flash is recorded. It gets the machine's directory because one
  // case has to reopen the machine with another variable file.
  std::function<void(const std::string& sMachineDir)> fnArrange;
  int iMessage;
  int iCode;
  // True where exactly one 16h call is expected, false where there must be none.
  bool bCompletionCall;
};

class InitializationTest : public FlashTest {
 protected:
  void SetUp() override {
    FlashTest::SetUp();
    OpenFresh({"flash.size=64K"});
    g_dwImageBufferSize = PART;
    g_pbyPackImgBuf = static_cast<BYTE*>(ZYRMalloc(PART));
    g_pbyNewImgBuf = static_cast<BYTE*>(ZYRMalloc(PART));
    g_pbyCurImgBuf = static_cast<BYTE*>(ZYRMalloc(PART));
    ASSERT_TRUE(g_pbyPackImgBuf && g_pbyNewImgBuf && g_pbyCurImgBuf);
  }
  void TearDown() override {
    g_bSecureImage = 0;
    SetSecureFlashSupported(0);
    FlashTest::TearDown();
  }
  // The platform's model record goes to MODEL.txt in the current folder: a
  // scratch folder, not the tree the tests run from.
  TempDir m_sCwd{true};
};

class InitializationRefusalTest : public InitializationTest, public ::testing::WithParamInterface<REFUSAL_CASE> {};

TEST_P(InitializationRefusalTest, RefusesWithItsMessageAndCode) {
  const REFUSAL_CASE& sCase = GetParam();
  sCase.fnArrange(m_sDir);
  // Recorded after the arranging step, because that step may close and reopen the machine.
  const std::vector<uint8_t> abyBefore = FlashFile();
  // Calls made while arranging must not count towards the 15h and 16h checks below.
  SimClearSmiLog();
  DWORD dwPbiAddress = 0, dwPbiSize = 0;
  EXPECT_FALSE(Initialization(&dwPbiAddress, &dwPbiSize));
  const std::string sText = GetMessageText(sCase.iMessage);
  // An empty text would be found on any screen, and the next check would then prove nothing.
  ASSERT_FALSE(sText.empty());
  // Only the first 30 characters have to appear, so a difference later in the message does not
  // matter.
  EXPECT_NE(Screen().find(sText.substr(0, 30)), std::string::npos) << Screen();
  EXPECT_EQ(GetReturnCode(), sCase.iCode);
  EXPECT_EQ(CallsOf(0x16).size(), sCase.bCompletionCall ? 1u : 0u);
  EXPECT_TRUE(CallsOf(0x15).empty());
  EXPECT_TRUE(FlashFile() == abyBefore);
}

// The count of -1 outlasts the retries, so the step really fails.
void FailAlways(uint8_t byFunction) { SimFirmwareFail(byFunction, 0x01, -1); }

// The variable file is put in place while the machine is closed and is there when it opens again.
// Screen capture is then started anew, since the checks read the screen. A failed ASSERT leaves
// only this function; the calling test goes on.
void SecureBootPlatform(const std::string& sMachineDir) {
  SimCloseMachine();
  WriteWholeFile(sMachineDir + "/variables.txt", SETUP_MODE_VARIABLE);
  std::string sError;
  ASSERT_TRUE(SimOpenMachine(sMachineDir, &sError)) << sError;
  SimStartScreenCapture();
}

// In the cases where a call fails through all retries, the message is the step's but the code is
// the firmware call's. SecureBootWithoutWholeRomMap has a code of its own, and it and the secure
// image case expect no completion call.
INSTANTIATE_TEST_SUITE_P(
    Steps, InitializationRefusalTest,
    ::testing::Values(
        REFUSAL_CASE{"IdentityFails", [](const std::string&) { FailAlways(0x11); }, MESSAGE_PLATFORM_VERSION,
                     RETURN_CODE_OVRIX_FAILED, true},
        REFUSAL_CASE{"AlpNotAllowed",
                     [](const std::string&) {
                       g_sArgValue.bFlashAlp = 1;
                       g_sArgValue.bAlpAllowed = 0;
                     },
                     MESSAGE_INVALID_COMMAND, RETURN_CODE_INVALID_COMMAND, true},
        REFUSAL_CASE{"SecureImageWithoutCapsuleFlash",
                     [](const std::string&) {
                       g_sIniValue.sOthers.bDisableSecureCapsuleFlash = 1;
                       g_bSecureImage = 1;
                     },
                     MESSAGE_SECURE_FLASH_DENY, RETURN_CODE_SECURE_FLASH_FAILED, false},
        REFUSAL_CASE{"SecureBootWithoutWholeRomMap",
                     [](const std::string& sDir) {
                       // The fault is set after this, on the reopened machine.
                       SecureBootPlatform(sDir);
                       FailAlways(0x1E);
                     },
                     MESSAGE_SKIP_SECURE_BOOT_PROTECTION_CHECK, RETURN_CODE_OVRIX_NOT_SUPPORTED, false},
        REFUSAL_CASE{"ProtectMapFails", [](const std::string&) { FailAlways(0x12); }, MESSAGE_PLATFORM_MAP_NOT_FOUND,
                     RETURN_CODE_OVRIX_FAILED, true},
        REFUSAL_CASE{"FlashPartInfoFails", [](const std::string&) { FailAlways(0x13); },
                     MESSAGE_CANNOT_GET_FLASH_PART_INFO, RETURN_CODE_OVRIX_FAILED, true}),
    [](const ::testing::TestParamInfo<REFUSAL_CASE>& sInfo) { return std::string(sInfo.param.pcName); });

// The check can be skipped on purpose; then the preparation goes on.
TEST_F(InitializationTest, SecureBootWithoutWholeRomMapGoesOnWhenTheCheckIsSkipped) {
  SecureBootPlatform(m_sDir);
  FailAlways(0x1E);
  // The only difference from the SecureBootWithoutWholeRomMap case above, so the opposite result
  // is due to this flag.
  g_sIniValue.sEngineeringErrorDisable.bSkipSecureBootProtectionCheck = 1;
  DWORD dwPbiAddress = 0, dwPbiSize = 0;
  EXPECT_TRUE(Initialization(&dwPbiAddress, &dwPbiSize)) << Screen();
}

}  // namespace
