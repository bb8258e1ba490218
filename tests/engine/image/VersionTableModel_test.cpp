// The model name and version an image stands for, from its own fields or from
// its multi-model lists, and the record reused within a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/CommFunc.h"
#include "engine/image/VersionTable.h"
#include "front/kavrit.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Checks which model name and version are chosen for an image: those at the platform's place in
// its lists, or the image's own fields where it has no model list. The tests enter at three
// depths: GetBvdtModelAndVersion on a parsed record, GetBiosFileInfoByBuffer on bytes and
// GetBiosFileInfo on a path. All of them work on m_sInfo, which owns texts, so TearDown frees it
// together with the global file buffer.
class BiosFileInfoTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FreeBvdtInfo(&m_sInfo);
    FreeMemAndNull(&g_pbyFileImgBuf);
  }

  std::string Build(const std::string& sName, const std::vector<std::string>& asOptions) {
    std::vector<std::string> asArgs = {m_sDir.File(sName), "--kind", "bvdt", "--size", "2K", "--at", "end"};
    asArgs.insert(asArgs.end(), asOptions.begin(), asOptions.end());
    PROGRAM_RESULT sResult = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    // A fatal assertion needs a void function, so a failed build is only recorded here and the
    // test runs on with whatever file there is.
    EXPECT_EQ(sResult.iExitStatus, 0) << sResult.sStderr;
    return m_sDir.File(sName);
  }
  std::vector<BYTE> BuildBytes(const std::vector<std::string>& asOptions) {
    std::string sBytes = ReadWholeFile(Build("image.bin", asOptions));
    return std::vector<BYTE>(sBytes.begin(), sBytes.end());
  }

  TempDir m_sDir;
  BVDT_INFO m_sInfo = {};
  char m_acModel[64] = {};
  char m_acVersion[64] = {};
};

TEST_F(BiosFileInfoTest, ModelAndVersionForThePlatformModel) {
  const struct {
    const char* pcPlatform;
    const char* pcVerex;  // null: no "$VEREX" list
    const char* pcModel;
    const char* pcVersion;
  } aCases[] = {
      {"M3", "1.0,2.0", "M3", "1.0"},    // index 2 is beyond the version list
      {"M2", "1.0,2.0", "M2", "2.0"},
      {"m2", "1.0,2.0", "M1", "1.0"},    // the match is case-sensitive
      {"M9", "1.0,2.0", "M1", "1.0"},    // no match: the first entry
      {"M2", nullptr, "M2", "7.70"},     // no list: the image's own version
  };
  // A model beyond the version list keeps its name but takes version entry 0: M3 is entry 2, the
  // list ends at entry 1, so the result is M3 with 1.0.
  for (const auto& sCase : aCases) {
    // The image carries 7.70 in every case, so its absence from the first four results shows that
    // a version list goes before the image's own version.
    std::vector<std::string> asOptions = {"--prodex", "M1,M2,M3", "--version", "7.70"};
    if (sCase.pcVerex) asOptions.insert(asOptions.end(), {"--verex", sCase.pcVerex});
    std::vector<BYTE> abyImage = BuildBytes(asOptions);
    // The same record is filled again for each case; parsing releases the texts of the case
    // before.
    ASSERT_TRUE(GetBvdtInfoFromBuffer(abyImage.data(), static_cast<DWORD>(abyImage.size()), &m_sInfo));
    ASSERT_TRUE(GetBvdtModelAndVersion(m_sInfo, sCase.pcPlatform, m_acModel, sizeof(m_acModel), m_acVersion,
                                       sizeof(m_acVersion)))
        << sCase.pcPlatform;
    EXPECT_STREQ(m_acModel, sCase.pcModel) << sCase.pcPlatform;
    EXPECT_STREQ(m_acVersion, sCase.pcVersion) << sCase.pcPlatform;
  }
}

TEST_F(BiosFileInfoTest, WithoutMultiModelListTheImageFieldsStand) {
  std::vector<BYTE> abyImage = BuildBytes({"--product", "KV-900", "--version", "5.12"});
  ASSERT_TRUE(GetBiosFileInfoByBuffer(abyImage.data(), static_cast<DWORD>(abyImage.size()), m_acModel,
                                      sizeof(m_acModel), m_acVersion, sizeof(m_acVersion), &m_sInfo));
  EXPECT_STREQ(m_acModel, "KV-900");
  EXPECT_STREQ(m_acVersion, "5.12");
}

TEST_F(BiosFileInfoTest, FailuresOfTheLookup) {
  std::vector<BYTE> abyImage = BuildBytes({"--prodex", "M1,M2"});
  ASSERT_TRUE(GetBvdtInfoFromBuffer(abyImage.data(), static_cast<DWORD>(abyImage.size()), &m_sInfo));
  // A missing platform name is an error, unlike an unknown one such as M9 above, which takes the
  // first entry.
  EXPECT_FALSE(GetBvdtModelAndVersion(m_sInfo, nullptr, m_acModel, sizeof(m_acModel), nullptr, 0));
  std::vector<BYTE> abyPlain(2048, 0xFF);
  // The record still describes the first image; it is emptied so that the answer can come only
  // from the FFh-filled buffer.
  FreeBvdtInfo(&m_sInfo);
  EXPECT_FALSE(GetBiosFileInfoByBuffer(abyPlain.data(), 2048, m_acModel, sizeof(m_acModel), nullptr, 0, &m_sInfo));
}

TEST_F(BiosFileInfoTest, LongListEntriesAreCutToTheDestination) {
  const std::string sLong(200, 'N');
  std::vector<BYTE> abyImage = BuildBytes({"--prodex", sLong + ",M2", "--verex", sLong});
  // Eight bytes hold seven characters and the terminator. M0 is not in the list, so the
  // 200-character first entry is chosen for the model and for the version, and both must be cut.
  char acSmall[8];
  char acVersion[8];
  ASSERT_TRUE(GetBvdtInfoFromBuffer(abyImage.data(), static_cast<DWORD>(abyImage.size()), &m_sInfo));
  ASSERT_TRUE(GetBvdtModelAndVersion(m_sInfo, "M0", acSmall, sizeof(acSmall), acVersion, sizeof(acVersion)));
  EXPECT_EQ(std::string(acSmall), std::string(7, 'N'));
  EXPECT_EQ(std::string(acVersion), std::string(7, 'N'));
}

TEST_F(BiosFileInfoTest, FileIsReadOnceAndTheRecordReused) {
  std::string sPath = Build("new.bin", {"--product", "KV-900", "--version", "5.12"});
  ASSERT_TRUE(GetBiosFileInfo(sPath.c_str(), m_acModel, sizeof(m_acModel), m_acVersion, sizeof(m_acVersion),
                              &m_sInfo));
  EXPECT_STREQ(m_acVersion, "5.12");
  // With the file gone, the second call can succeed only from what the first one left behind. It
  // writes to fresh arrays, so the texts of the first call cannot pass for its result.
  std::remove(sPath.c_str());
  char acModel[64] = {};
  char acVersion[64] = {};
  ASSERT_TRUE(GetBiosFileInfo(sPath.c_str(), acModel, sizeof(acModel), acVersion, sizeof(acVersion), &m_sInfo));
  EXPECT_STREQ(acModel, "KV-900");
  EXPECT_STREQ(acVersion, "5.12");
}

TEST_F(BiosFileInfoTest, MissingOrEmptyFileFails) {
  EXPECT_FALSE(GetBiosFileInfo(m_sDir.File("none.bin").c_str(), m_acModel, sizeof(m_acModel), nullptr, 0,
                               &m_sInfo));
  WriteWholeFile(m_sDir.File("empty.bin"), "");
  EXPECT_FALSE(GetBiosFileInfo(m_sDir.File("empty.bin").c_str(), m_acModel, sizeof(m_acModel), nullptr, 0,
                               &m_sInfo));
  // A failed read must not mark the record valid, since a later call could then reuse a record
  // with nothing in it.
  EXPECT_EQ(m_sInfo.bValid, 0);
}

}  // namespace
