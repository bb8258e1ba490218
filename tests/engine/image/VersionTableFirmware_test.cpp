// A multi-model image on a simulated machine: the platform's model name comes
// from function 11h, and a failed 11h fails the lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CommFunc.h"
#include "engine/image/VersionTable.h"
#include "engine/firmware/FwPhaseFixture.h"
#include "front/kavrit.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Builds an image that lists three models and two versions and looks it up with GetBiosFileInfo
// while the simulated machine supplies the platform's model name. One test expects the entries at
// the platform's position in both lists; the other makes the platform call fail and expects no
// result, not a fallback to the first entry. TearDown frees the parsed record and the global file
// buffer before the base fixture ends.
class MultiModelImageTest : public FwPhaseTest {
 protected:
  void TearDown() override {
    FreeBvdtInfo(&m_sInfo);
    FreeMemAndNull(&g_pbyFileImgBuf);
    FwPhaseTest::TearDown();
  }
  std::string BuildImage() {
    std::string sPath = m_sImages.File("multi.bin");
    PROGRAM_RESULT sResult = RunProgram(KAVRIT_IMAGE_BUILDER, {sPath, "--kind", "bvdt", "--size", "64K", "--prodex",
                                                               "KV-100,KV-200,KV-300", "--verex", "1.10,2.20"});
    EXPECT_EQ(sResult.iExitStatus, 0) << sResult.sStderr;
    return sPath;
  }
  TempDir m_sImages;
  BVDT_INFO m_sInfo = {};
  char m_acModel[64] = {};
  char m_acVersion[64] = {};
};

TEST_F(MultiModelImageTest, PlatformModelPicksItsEntries) {
  Start({"platform.ModelName=KV-200"});
  ASSERT_TRUE(GetBiosFileInfo(BuildImage().c_str(), m_acModel, sizeof(m_acModel), m_acVersion, sizeof(m_acVersion),
                              &m_sInfo));
  // KV-200 is entry 1 of the model list, counted from 0, so entry 1 of the version list, 2.20,
  // goes with it.
  EXPECT_STREQ(m_acModel, "KV-200");
  EXPECT_STREQ(m_acVersion, "2.20");
}

TEST_F(MultiModelImageTest, FailedPlatformCallFailsTheLookup) {
  Start({"faults.Smi11h=0x24*99"});
  EXPECT_FALSE(GetBiosFileInfo(BuildImage().c_str(), m_acModel, sizeof(m_acModel), m_acVersion, sizeof(m_acVersion),
                               &m_sInfo));
}

}  // namespace
