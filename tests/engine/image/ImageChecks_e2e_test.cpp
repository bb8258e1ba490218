// The real program refusing images before any write: another model, an older
// version where the settings refuse downgrades, a kind whose writer comes
// later (secure), and an image that claims more than the file holds. The flash file
// stays as it was, byte for byte, and the exit status is not success.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

struct REFUSAL_CASE {
  const char* pcName;
  std::vector<std::string> asImage;  // image builder arguments after the output file
  const char* pcWrap;                // a second builder step around the image, or null
  const char* pcSettings;            // platform.ini beyond the log switch
  const char* pcShown;  // null: stopped before the image load, by the image verification
};

class ImageRefusalEndToEnd : public ::testing::TestWithParam<REFUSAL_CASE> {
 protected:
  void SetUp() override {
    PROGRAM_RESULT sCreate = RunProgram(KAVRIT_MACHINE_TOOL, {"create", m_sWork.File("machine"), "flash.size=1M",
                                                              "platform.version=1.10"});
    ASSERT_EQ(sCreate.iExitStatus, 0) << sCreate.sStderr;
    m_sFlashBefore = ReadWholeFile(m_sWork.File("machine/flash.bin"));
  }

  TempDir m_sWork;
  std::string m_sFlashBefore;
};

TEST_P(ImageRefusalEndToEnd, RefusedBeforeAnyWrite) {
  const REFUSAL_CASE& s = GetParam();
  std::vector<std::string> asArgs = {m_sWork.File("new.bin")};
  asArgs.insert(asArgs.end(), s.asImage.begin(), s.asImage.end());
  PROGRAM_RESULT sImage = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
  ASSERT_EQ(sImage.iExitStatus, 0) << sImage.sStderr;
  std::string sImageName = "new.bin";
  if (s.pcWrap != nullptr) {
    sImage = RunProgram(KAVRIT_IMAGE_BUILDER, {m_sWork.File("wrapped.bin"), "--kind", s.pcWrap, "--from",
                                               m_sWork.File("new.bin")});
    ASSERT_EQ(sImage.iExitStatus, 0) << sImage.sStderr;
    sImageName = "wrapped.bin";
  }
  WriteWholeFile(m_sWork.File("platform.ini"), std::string("[Log_file]\nFlag=1\n") + s.pcSettings);
  PROGRAM_RESULT sRun =
      RunProgram(KAVRIT_EXE, {sImageName}, {{"KAVRIT_MACHINE", m_sWork.File("machine")}}, m_sWork.Path(), "y\n");
  EXPECT_NE(sRun.iExitStatus, 0) << sRun.sStdout;
  if (s.pcShown != nullptr) {
    EXPECT_NE(sRun.sStdout.find(s.pcShown), std::string::npos) << sRun.sStdout;
  }
  EXPECT_TRUE(ReadWholeFile(m_sWork.File("machine/flash.bin")) == m_sFlashBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ImageRefusalEndToEnd,
    ::testing::Values(
        REFUSAL_CASE{"OtherModel",
                     {"--kind", "bvdt", "--size", "1M", "--product", "OTHER-SIM", "--version", "1.20"},
                     nullptr,
                     "[Platform_Check]\nFlag=1\n",
                     "The ROM file does not match this platform."},
        REFUSAL_CASE{"OlderVersion",
                     {"--kind", "bvdt", "--size", "1M", "--product", "KAVRIT-SIM", "--version", "1.02"},
                     nullptr,
                     "[Bios_Version_Check]\nFlag=1\n",
                     "Your BIOS is already the latest"},
        REFUSAL_CASE{"NoModelInformation",
                     {"--size", "1M"},
                     nullptr,
                     "[Platform_Check]\nFlag=1\n",
                     "New image file did not have model information."},
        // Settings that keep secure images off a platform without the capsule function.
        REFUSAL_CASE{"SecureImageWithoutCapsuleFunction",
                     {"--kind", "bvdt", "--size", "1M", "--product", "KAVRIT-SIM", "--version", "1.20"},
                     "secure",
                     "[Others]\nDisableSecureCapsuleFlash=1\n",
                     "Not allow to flash secure BIOS on current platform."}),
    [](const ::testing::TestParamInfo<REFUSAL_CASE>& s) { return std::string(s.param.pcName); });

}  // namespace
