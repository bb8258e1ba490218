// The platform and model checks against a simulated machine: model names of
// the image, the settings and the command line in both text forms of function
// 11h, the version policies, the marker signature, and the probes.
#include <gtest/gtest.h>

#include <cstring>

#include "base/CommFunc.h"
#include "SimFirmware.h"
#include "generic/smi/smi_func.h"
#include "engine/image/ImgLoadFixture.h"

namespace {

// Drives the platform check through its decisions by varying what the simulated machine answers,
// what the settings and the argument record ask for, and which model and version the built image
// carries. StartPlatform comes first in a test, since it restarts the machine and resets the
// argument record; the vendor and the options are set after it. Check or Load then runs on an
// image file, and the test compares the result code with the text left on the screen. The two
// tables cover the generic rules for models and versions, the single tests the vendor paths and
// the probes.
class PlatformCheckTest : public ImgLoadTest {
 protected:
  // A machine whose 11h answers the model and version in 8-bit or UTF-16 form.
  void StartPlatform(const std::string& sModel, const std::string& sVersion, int iWidth,
                     std::vector<std::string> asSettings = {}) {
    asSettings.push_back("platform.modelname=" + sModel);
    asSettings.push_back("platform.version=" + sVersion);
    asSettings.push_back("platform.textwidth=" + std::to_string(iWidth));
    StartMachine(asSettings);
  }

  void WriteVariable(const char* pcName, const char* pcGuid, const std::vector<BYTE>& abyData) {
    char acGuid[64];
    // The GUID text is parsed from a local copy, so the caller's literal stays untouched; its 36
    // characters and the NUL fit easily.
    BoundedStrCopy(acGuid, pcGuid, sizeof(acGuid));
    GUID sGuid = {};
    ASSERT_EQ(GuidStringToStructure(acGuid, &sGuid), 1);
    CHAR16 awName[64] = {};
    AsciiToUcs2Write(pcName, awName, 64);
    ASSERT_EQ(ZYRWriteVariable(awName, &sGuid, 7, static_cast<DWORD>(abyData.size()), abyData.data()), 0);
  }
};

// The sign of iResult also picks the expected text: below zero the mismatch message must appear,
// above zero it must not and the platform's model name is shown.
struct MODEL_CASE {
  const char* pcName;
  int iWidth;
  const char* pcImageModel;
  const char* pcPmca;      // -PMCA: name, or empty
  const char* pcSettings;  // platform.ini text with [Platform_Check] Flag 2, or empty
  int iResult;
};

class ModelCheckTest : public PlatformCheckTest, public ::testing::WithParamInterface<MODEL_CASE> {};

TEST_P(ModelCheckTest, ModelNamesDecide) {
  const MODEL_CASE& s = GetParam();
  StartPlatform("ABC", "1.00", s.iWidth);
  // Set by hand because SetSettingsText only hands over the text and parses nothing; the Flag=2
  // inside that text does not reach this field by itself.
  g_sIniValue.sPlatformCheck.iFlag = *s.pcSettings != '\0' ? 2 : 1;
  if (*s.pcSettings != '\0') SetSettingsText(s.pcSettings);
  // The command-line name is what gets compared with the platform, in place of the image's: image
  // XYZ passes on platform ABC when the name given is ABC, and image ABC is refused when it is
  // ABCD.
  if (*s.pcPmca != '\0') {
    g_sArgValue.bPlatformModelCheck = 1;
    BoundedStrCopy(g_sArgValue.acPlatformModelName, s.pcPmca, sizeof(g_sArgValue.acPlatformModelName));
  }
  // The image carries the platform's own version 1.00, so only the names can decide.
  EXPECT_EQ(Check(BuildImage("image.bin", s.pcImageModel, "1.00")), s.iResult);
  EXPECT_EQ(ScreenHas("The ROM file does not match this platform."), s.iResult < 0) << SimScreenText();
  if (s.iResult > 0) {
    EXPECT_TRUE(ScreenHas("Current BIOS Model name: ABC")) << SimScreenText();
  }
}

// With flag 2 the image's own name no longer counts. Image XYZ passes because PlatformName3 is
// ABC, with keys 1 and 2 missing, while image ABC is refused because the settings list only ABD.
// The first field becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Models, ModelCheckTest,
    ::testing::Values(
        // Both forms of the platform's answer fit the same image.
        MODEL_CASE{"SameModel8Bit", 8, "ABC", "", "", 1}, MODEL_CASE{"SameModelUtf16", 16, "ABC", "", "", 1},
        MODEL_CASE{"OtherModel8Bit", 8, "ABD", "", "", -1}, MODEL_CASE{"OtherModelUtf16", 16, "XYZ", "", "", -1},
        // The first characters agreeing is not enough.
        MODEL_CASE{"LongerPmcaName", 8, "ABC", "ABCD", "", -1}, MODEL_CASE{"PmcaName", 16, "XYZ", "ABC", "", 1},
        MODEL_CASE{"CaseCounts", 8, "abc", "", "", -1},
        // Flag 2: the names of the settings; missing keys are skipped.
        MODEL_CASE{"ThirdSettingsName", 8, "XYZ", "", "[Platform_Check]\nFlag=2\nPlatformName3=\"ABC\"\n", 1},
        MODEL_CASE{"NoSettingsName", 16, "ABC", "", "[Platform_Check]\nFlag=2\nPlatformName1=ABD\n", -1}),
    [](const ::testing::TestParamInfo<MODEL_CASE>& s) { return std::string(s.param.pcName); });

struct VERSION_CASE {
  const char* pcName;
  int iWidth;
  const char* pcCurrent;
  const char* pcNew;
  BYTE bAllowSame;  // bPlatformInfoFlag2
  int iResult;
};

class VersionPolicyTest : public PlatformCheckTest, public ::testing::WithParamInterface<VERSION_CASE> {};

TEST_P(VersionPolicyTest, GenericPolicyRefusesOlderVersions) {
  const VERSION_CASE& s = GetParam();
  StartPlatform("KAVRIT-SIM", s.pcCurrent, s.iWidth);
  g_sIniValue.sBiosVersionCheck.iFlag = 1;
  // Turns an equal version from a refusal into a pass; 1.10 over 1.10 gives -1 with 0 and 1 with
  // 1.
  g_sArgValue.bPlatformInfoFlag2 = s.bAllowSame;
  EXPECT_EQ(Check(BuildImage("image.bin", "KAVRIT-SIM", s.pcNew)), s.iResult);
  EXPECT_EQ(ScreenHas("Your BIOS is already the latest"), s.iResult < 0) << SimScreenText();
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionPolicyTest,
    ::testing::Values(VERSION_CASE{"Newer", 8, "1.02", "1.10", 0, 1},
                      // An 8-bit current version is compared, so a downgrade cannot pass.
                      VERSION_CASE{"Older8Bit", 8, "1.10", "1.02", 0, -1},
                      VERSION_CASE{"OlderUtf16", 16, "1.10", "1.02", 0, -1},
                      VERSION_CASE{"SameRefused", 8, "1.10", "1.10", 0, -1},
                      VERSION_CASE{"SameAllowed", 16, "1.10", "1.10", 1, 1},
                      // Compared from the first digit.
                      VERSION_CASE{"Normalised", 8, "V1.00", "V1.05", 0, 1},
                      VERSION_CASE{"NormalisedOlder", 8, "R2.00", "V1.05", 0, -1}),
    [](const ::testing::TestParamInfo<VERSION_CASE>& s) { return std::string(s.param.pcName); });

TEST_F(PlatformCheckTest, VersionChecksWithoutAVersionCannotDecide) {
  // N/A counts as no version at all. The outcome is a cancel with its own message, kept apart from
  // the refusal an older version gets.
  StartPlatform("KAVRIT-SIM", "N/A", 8);
  g_sIniValue.sBiosVersionCheck.iFlag = 1;
  EXPECT_EQ(Check(BuildImage("image.bin", "KAVRIT-SIM", "1.10")), PLATFORM_CHECK_CANCELLED);
  EXPECT_TRUE(ScreenHas("Cannot check BIOS version."));
  // A version without any digit cannot be compared either.
  StartPlatform("KAVRIT-SIM", "ABC", 8);
  g_sIniValue.sBiosVersionCheck.iFlag = 1;
  EXPECT_EQ(Check(BuildImage("image.bin", "KAVRIT-SIM", "1.10")), PLATFORM_CHECK_CANCELLED);
}

TEST_F(PlatformCheckTest, BarrierVersionRefusesCrossingIt) {
  StartPlatform("KAVRIT-SIM", "1.00", 8);
  g_sIniValue.sBiosVersionCheck.iFlag = 1;
  g_sIniValue.sPermitFlashVersion.bPfvFunctionEnable = 1;
  BoundedStrCopy(g_sIniValue.sPermitFlashVersion.acSingleVersion, "1.05", INI_TEXT_MAX);
  BoundedStrCopy(g_sIniValue.sPermitFlashVersion.acSingleVersionMessage, "Update to 1.05 first", INI_TEXT_MAX);
  // Going from 1.00 to 1.10 would jump over the barrier 1.05, so it is refused with the configured
  // message. The 1.04 image below stays on the near side and passes.
  EXPECT_EQ(Check(BuildImage("image.bin", "KAVRIT-SIM", "1.10")), PLATFORM_CHECK_REFUSED);
  EXPECT_TRUE(ScreenHas("Update to 1.05 first"));
  EXPECT_EQ(Check(BuildImage("image.bin", "KAVRIT-SIM", "1.04")), PLATFORM_CHECK_PASS);
}

TEST_F(PlatformCheckTest, QuendaComparesTheTextBeforeTheParenthesis) {
  StartPlatform("KAVRIT-SIM", "1.05(A)", 8);
  SetVendorId(VENDOR_ID_QUENDA);
  g_sIniValue.sBiosVersionCheck.iFlag = 1;
  // Both versions are cut to 1.05 and so count as equal, which is refused until bPlatformInfoFlag2
  // allows it. That flag is still set for the last image, yet 1.04 is older and stays refused.
  EXPECT_EQ(Check(BuildImage("image.bin", "KAVRIT-SIM", "1.05(B)")), PLATFORM_CHECK_REFUSED);
  g_sArgValue.bPlatformInfoFlag2 = 1;
  EXPECT_EQ(Check(BuildImage("image.bin", "KAVRIT-SIM", "1.05(B)")), PLATFORM_CHECK_PASS);
  EXPECT_EQ(Check(BuildImage("image.bin", "KAVRIT-SIM", "1.04(")), PLATFORM_CHECK_REFUSED);
}

TEST_F(PlatformCheckTest, MissingAntiTheftMarkerIsRefused) {
  StartPlatform("KAVRIT-SIM", "1.00", 8);
  g_sArgValue.bAtpFlag = 1;
  g_sArgValue.dwOvrixVersion = 0x1806;
  EXPECT_EQ(Check(BuildImage("image.bin", "KAVRIT-SIM", "1.00")), PLATFORM_CHECK_CANCELLED);
  EXPECT_TRUE(ScreenHas("($ATP)")) << SimScreenText();
  SimClearScreenText();
  // The marker is a 32-bit value stored low byte first, so the bytes pTA$ in the file are the $ATP
  // of the message.
  EXPECT_EQ(Check(BuildImage("marked.bin", "KAVRIT-SIM", "1.00", "--poke '0x200:pTA$'")), PLATFORM_CHECK_PASS);
}

TEST_F(PlatformCheckTest, ImageWithoutModelInformation) {
  StartPlatform("KAVRIT-SIM", "1.00", 8);
  // Filled with FF and built without a version table, so there is no model to find. That matters
  // only once a model check is asked for, and then gives a code of its own.
  std::string sPlain = Build("plain.bin", "--size 256K --pattern ff");
  EXPECT_EQ(Check(sPlain), PLATFORM_CHECK_PASS);  // nothing asks for a model check
  g_sIniValue.sPlatformCheck.iFlag = 1;
  EXPECT_EQ(Check(sPlain), PLATFORM_CHECK_NO_MODEL);
  EXPECT_TRUE(ScreenHas("New image file did not have model information."));
}

// The refusal through LoadFile: message 84 after the check's own, nothing prepared.
TEST_F(PlatformCheckTest, LoadFileRefusesAnotherModel) {
  StartPlatform("ABC", "1.00", 16);
  g_sIniValue.sPlatformCheck.iFlag = 1;
  UseImage(BuildImage("image.bin", "XYZ", "1.00"));
  EXPECT_FALSE(Load());
  EXPECT_TRUE(ScreenHas("The ROM file does not match this platform."));
  EXPECT_TRUE(ScreenHas("The new image file does not support flash utility."));
  // No write may have reached the flash by the time the load is refused.
  EXPECT_EQ(SimFlashWriteCount(), 0u);
}

TEST_F(PlatformCheckTest, KelmForceTypeSkipsTheModelCheck) {
  StartPlatform("ABC", "1.00", 8);
  SetVendorId(VENDOR_ID_KELM);
  g_sArgValue.bForceType = 1;
  // No key is scripted here, so the prompt for a newer version must not wait for one.
  g_sArgValue.bNoPause = 1;
  g_sIniValue.sPlatformCheck.iFlag = 1;
  EXPECT_EQ(Check(BuildImage("image.bin", "XYZ", "1.10")), PLATFORM_CHECK_PASS);
  EXPECT_FALSE(ScreenHas("Cannot use a"));
}

TEST_F(PlatformCheckTest, KelmOtherModelShowsTheMismatchBox) {
  StartPlatform("ABC", "1.00", 16);
  SetVendorId(VENDOR_ID_KELM);
  g_sIniValue.sPlatformCheck.iFlag = 1;
  EXPECT_EQ(Check(BuildImage("image.bin", "XYZ", "1.10")), PLATFORM_CHECK_REFUSED);
  // The box names the image's model first and the platform's second.
  EXPECT_TRUE(ScreenHas("Cannot use a \"XYZ\" BIOS")) << SimScreenText();
  EXPECT_TRUE(ScreenHas("In a \"ABC\"")) << SimScreenText();
}

TEST_F(PlatformCheckTest, KelmEqualVersionsFollowForceItAndNoPause) {
  StartPlatform("KAVRIT-SIM", "1.10", 8);
  SetVendorId(VENDOR_ID_KELM);
  // No version flag is set in this test; the Kelm path compares the versions by itself. With
  // bNoPause on both times, bForceIt alone decides between going on and cancelling.
  g_sArgValue.bForceIt = 1;
  g_sArgValue.bNoPause = 1;
  EXPECT_EQ(Check(BuildImage("image.bin", "KAVRIT-SIM", "1.10")), PLATFORM_CHECK_PASS);
  EXPECT_TRUE(ScreenHas("Flash contents already the same"));
  g_sArgValue.bForceIt = 0;
  EXPECT_EQ(Check(BuildImage("image.bin", "KAVRIT-SIM", "1.10")), PLATFORM_CHECK_CANCELLED);
}

TEST_F(PlatformCheckTest, KelmDeclinedPromptCancelsWithoutMessage84) {
  StartPlatform("KAVRIT-SIM", "1.00", 8);
  SetVendorId(VENDOR_ID_KELM);
  SimScriptKeys("n ");
  UseImage(BuildImage("image.bin", "KAVRIT-SIM", "1.10"));
  EXPECT_FALSE(Load());
  EXPECT_TRUE(ScreenHas("Press 'Y' to replace \"1.00\" BIOS with \"1.10\" BIOS")) << SimScreenText();
  // A declined prompt is the user's choice and not a mismatch, so it is recorded here and message
  // 84 stays away. The test does not reset the flag, so the second load also shows that an earlier
  // decline does not block a later yes.
  EXPECT_EQ(g_bUserCancelled, 1);
  EXPECT_FALSE(ScreenHas("The new image file does not support flash utility."));
  SimScriptKeys("y");
  EXPECT_TRUE(Load());
}

// The reseller variable holds 1024 bytes without a NUL: everything made of it
// stays within its buffers, and both compare copies are its text.
TEST_F(PlatformCheckTest, KelmResellerNameWithoutTerminator) {
  StartPlatform("KAVRIT-SIM", "1.00", 8);
  SetVendorId(VENDOR_ID_KELM);
  WriteVariable("EfiR62ResellerSysName", "D710A718-C02A-4658-A0CE-69820A7E8D24", std::vector<BYTE>(1024, 'R'));
  g_sArgValue.bNoPause = 1;
  g_sArgValue.bForceIt = 1;
  EXPECT_EQ(Check(BuildImage("image.bin", "KAVRIT-SIM", "1.10")), PLATFORM_CHECK_PASS);
  EXPECT_TRUE(ScreenHas("Current BIOS Model name: RRRR")) << SimScreenText().substr(0, 300);
  // Equal compare copies: the same-contents path.
  EXPECT_TRUE(ScreenHas("Flash contents already the same"));
}

TEST_F(PlatformCheckTest, WqxFlashTypeProbeRestoresTheGuidText) {
  StartPlatform("KAVRIT-SIM", "1.00", 8);
  // Any GUID text will do, as long as it differs from the one the probe looks up. It is compared
  // after both probes, one without the variable and one with it.
  BoundedStrCopy(g_sArgValue.acGuidArg, "11111111-2222-3333-4444-555555555555", ARG_TEXT_SIZE);
  EXPECT_FALSE(IsWqxFlashTypePresent());
  WriteVariable("WqxFlashType", "A04A27F4-DF00-4D42-B552-39511302113D", {1});
  EXPECT_TRUE(IsWqxFlashTypePresent());
  EXPECT_STREQ(g_sArgValue.acGuidArg, "11111111-2222-3333-4444-555555555555");
}

TEST_F(PlatformCheckTest, CustomizeFlashGuidDecidesTheModelCheckSkip) {
  StartPlatform("ABC", "1.00", 8);
  SetVendorId(VENDOR_ID_OEM5);
  char acGuid[] = "12345678-1234-1234-1234-123456789ABC";
  GuidStringToStructure(acGuid, &g_sVariableGuid);
  // One leading byte and the 16 bytes of the GUID as it lies in memory, 17 in all. g_sVariableGuid
  // must be parsed before it is copied in here.
  std::vector<BYTE> aby(17, 0);
  aby[0] = 1;
  std::memcpy(aby.data() + 1, &g_sVariableGuid, 16);
  WriteVariable("CustomizeFlash", "9e48dd59-d005-4dc1-8aae-87ff21897147", aby);
  g_sIniValue.sSkipModelCheck.bEnable = 1;
  // Passed: no model check, no version check.
  EXPECT_EQ(Check(BuildImage("image.bin", "XYZ", "0.50")), PLATFORM_CHECK_PASS);
  char acOther[] = "87654321-1234-1234-1234-123456789ABC";
  GuidStringToStructure(acOther, &g_sVariableGuid);
  EXPECT_EQ(Check(BuildImage("image.bin", "XYZ", "0.50")), PLATFORM_CHECK_CANCELLED);
  EXPECT_TRUE(ScreenHas("GUID compare fail!"));
  // A failed compare also switches the skip off, so a further check would need bEnable set again.
  EXPECT_EQ(g_sIniValue.sSkipModelCheck.bEnable, 0);
}

TEST_F(PlatformCheckTest, AmdPlatformByCpuVendor) {
  StartPlatform("KAVRIT-SIM", "1.00", 8, {"cpu.vendor=AuthenticAMD"});
  EXPECT_TRUE(CheckAMDPlatform());
  StartPlatform("KAVRIT-SIM", "1.00", 8, {"cpu.vendor=GenuineIntel"});
  EXPECT_FALSE(CheckAMDPlatform());
}

// Marked areas of the whole ROM map are compared with the prepared new image.
TEST_F(PlatformCheckTest, RomContentsComparedWithTheNewImage) {
  const std::string sBase = std::to_string(0x100000000ull - PART_SIZE);
  StartPlatform("KAVRIT-SIM", "1.00", 8,
                {"rommap.wholemap=2:" + sBase + ":0x20000:1,3:" + sBase + ":0x40000:0,4:0xFFFFF000:0x20000:1"});
  std::vector<BYTE> abyFlash(PART_SIZE, 0xFF);
  SimReadFlash(0, abyFlash.data(), PART_SIZE);
  std::copy(abyFlash.begin(), abyFlash.end(), g_pbyNewImgBuf);
  g_pbyNewImgBuf[0x30000] ^= 1;  // outside the marked area
  EXPECT_TRUE(IsRomContentSame());
  g_pbyNewImgBuf[0x1FFFF] ^= 1;  // its last byte
  EXPECT_FALSE(IsRomContentSame());
  // With the firmware call failing there is nothing to compare, and the answer is "same" although
  // the byte changed above still differs.
  SimFirmwareFail(0x1E, 0xEF, -1);
  EXPECT_TRUE(IsRomContentSame());
}

}  // namespace

namespace {

// The OEM5 probe: software SMI 74h answers in port B3h; its result does not
// change the check, which then always checks the model and the version.
TEST_F(PlatformCheckTest, Oem5ProbesAndForcesModelAndVersionChecks) {
  // Neither check is switched on by this test, yet both refuse: XYZ 1.20 is newer but the wrong
  // model, and ABC 1.00 is the right model but older than 1.10.
  StartPlatform("ABC", "1.10", 8, {"platform.swsmi74answer=0"});
  SetVendorId(VENDOR_ID_OEM5);
  EXPECT_FALSE(ProbeSwSmi74());
  EXPECT_EQ(Check(BuildImage("image.bin", "XYZ", "1.20")), PLATFORM_CHECK_REFUSED);
  EXPECT_TRUE(ScreenHas("The ROM file does not match this platform."));
  EXPECT_EQ(Check(BuildImage("image.bin", "ABC", "1.00")), PLATFORM_CHECK_REFUSED);
  EXPECT_TRUE(ScreenHas("Your BIOS is already the latest"));
  StartPlatform("ABC", "1.10", 8, {"platform.swsmi74answer=0x5A"});
  EXPECT_TRUE(ProbeSwSmi74());
}

}  // namespace
