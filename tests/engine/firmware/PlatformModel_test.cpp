// Function 11h: the texts in either width, the build items, the model-check
// flags and the retry frame round the call.
#include "engine/firmware/PlatformModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "engine/firmware/FwPhaseFixture.h"

namespace {

// Two levels are tested: GetExtInfoBuildText on hand-made answers, without a machine, and the
// whole 11h call on a simulated one. ExtAnswer builds the answers from these items, and the
// announced length is kept apart from the data so that an item can lie about its size. The machine
// cases call Start with the platform settings, then SMI_GetPlatformInfo or GetPlatformModelNames,
// and check the texts, the flags in g_sArgValue and the call counts. Those flags are global, so a
// case that starts several machines calls ResetRunRecords before each new one.
struct EXT_ITEM {
  BYTE byType;
  DWORD dwLength;  // as announced
  std::string sData;
};

// The answer is an 8-byte marker, a 4-byte count at offset 8 and items from offset 12, each a type
// byte, a 4-byte length and the data. An item {1, 3, "abc"} has its type at 12, its length at 13
// to 16 and its data at 17 to 19, so the next item starts at 20. The count is written as given and
// need not match the items.
std::vector<BYTE> ExtAnswer(DWORD dwCount, const std::vector<EXT_ITEM>& asItems) {
  std::vector<BYTE> aby(PLATFORM_EXT_BUFFER_SIZE, 0);
  std::memcpy(aby.data(), "$EXTINFO", 8);
  std::memcpy(aby.data() + 8, &dwCount, 4);
  size_t nPos = 12;
  for (const EXT_ITEM& sItem : asItems) {
    if (nPos + 5 > aby.size()) break;
    aby[nPos] = sItem.byType;
    std::memcpy(aby.data() + nPos + 1, &sItem.dwLength, 4);
    // The position moves by the real data, not by the announced length, so a false length stays
    // false in the finished answer.
    nPos += 5;
    for (size_t i = 0; i < sItem.sData.size() && nPos < aby.size(); ++i) aby[nPos++] = BYTE(sItem.sData[i]);
  }
  return aby;
}

TEST(ExtInfoBuildText, WalkStaysInsideTheAnswer) {
  struct CASE {
    const char* pcName;
    std::vector<BYTE> abyExt;
    bool bFirstOnly;
    bool bFound;
    std::string sBuild;
  };
  const std::string s64(64, 'b');
  // The walk has to end at the buffer as well as at the count. The first item's data starts at 17,
  // and 17 + 0xFFFFFFF0 wraps to 1 in 32 bits, so a bound tested on that sum would pass. In the
  // last case the zero bytes read as items of type 0 and length 0, so each step moves only 5 bytes
  // and the buffer's end must stop it long before the count does.
  const std::vector<CASE> asCases = {
      {"no $EXTINFO", std::vector<BYTE>(PLATFORM_EXT_BUFFER_SIZE, 0), true, false, "keep"},
      {"type 1 then type 2", ExtAnswer(2, {{1, 3, "abc"}, {2, 5, "B0412"}}), true, true, "B0412"},
      {"a 64-byte build is cut to 63 and ended", ExtAnswer(1, {{2, 64, s64}}), true, true, std::string(63, 'b')},
      {"first build item stays", ExtAnswer(2, {{2, 2, "B1"}, {2, 2, "B2"}}), true, true, "B1"},
      {"last build item stays", ExtAnswer(2, {{2, 2, "B1"}, {2, 2, "B2"}}), false, true, "B2"},
      {"count stops the walk", ExtAnswer(1, {{1, 1, "x"}, {2, 2, "B2"}}), true, false, "keep"},
      {"item data past the buffer", ExtAnswer(1, {{2, 300, "B1"}}), true, false, "keep"},
      {"skip length past the buffer", ExtAnswer(2, {{1, 0xFFFFFFF0u, ""}, {2, 2, "B2"}}), true, false, "keep"},
      {"huge count over zero bytes", ExtAnswer(0xFFFFFFFFu, {{1, 0, ""}}), true, false, "keep"},
  };
  for (const CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    // The preset text shows whether the buffer was touched: it must still read "keep" when no
    // build item is found.
    char acBuild[PLATFORM_BUILD_SIZE] = "keep";
    EXPECT_EQ(GetExtInfoBuildText(sCase.abyExt.data(), sCase.bFirstOnly, acBuild), sCase.bFound);
    EXPECT_EQ(std::string(acBuild), sCase.sBuild);
  }
}

class PlatformModelTest : public FwPhaseTest {
 protected:
  // The waits of the retry delay; the stub's own 10 ms after each SMI aside.
  static int RetryWaits() {
    int iCount = 0;
    for (uint32_t dwWait : SimWaits()) {
      // Only waits of exactly 100 ms are counted, so a case that uses this must leave
      // g_iSmiErrorRetryDelay at 100.
      if (dwWait == 100000) ++iCount;
    }
    return iCount;
  }

  // The buffers start as zeros, so a text that a call never wrote reads as empty.
  struct TEXTS {
    char acModel[ONBOARD_MODEL_NAME_SIZE] = {};
    char acVersion[ONBOARD_BIOS_VERSION_SIZE] = {};
    char acBuild[ONBOARD_BIOS_BUILD_SIZE] = {};
  };
};

TEST_F(PlatformModelTest, Utf16AndPlainAnswersGiveTheSamePlainText) {
  TEXTS asPlain[2];
  TEXTS asRaw[2];
  const char* apcWidth[2] = {"platform.TextWidth=8", "platform.TextWidth=16"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(apcWidth[i]);
    ResetRunRecords();
    Start({apcWidth[i], "platform.ModelName=KV-Model 9", "platform.Version=V2.10.07", "platform.Build=B0412"});
    ASSERT_TRUE(GetPlatformModelNames(asPlain[i].acModel, asPlain[i].acVersion, asPlain[i].acBuild));
    EXPECT_STREQ(asPlain[i].acModel, "KV-Model 9");
    EXPECT_STREQ(asPlain[i].acVersion, "V2.10.07");
    EXPECT_STREQ(asPlain[i].acBuild, "B0412");
    // This call returns the texts in the width the firmware used, whereas GetPlatformModelNames
    // above narrows them.
    ASSERT_TRUE(SMI_GetPlatformInfo(asRaw[i].acModel, asRaw[i].acVersion, asRaw[i].acBuild));
  }
  EXPECT_STREQ(asRaw[0].acModel, "KV-Model 9");
  // A string comparison would stop at the zero after the K, so the bytes are compared: eight of
  // them, the four characters "KV-M".
  EXPECT_EQ(std::memcmp(asRaw[1].acModel, "K\0V\0-\0M\0", 8), 0);
  // The literal is split because "\0" followed directly by the digit 2 would be read as one octal
  // escape, \02. The build text below is split for the same reason.
  EXPECT_EQ(std::memcmp(asRaw[1].acVersion,
                        "V\0"
                        "2\0",
                        4),
            0);
  EXPECT_EQ(std::memcmp(asRaw[1].acBuild,
                        "B\0"
                        "0\0",
                        4),
            0);
}

TEST_F(PlatformModelTest, EmptyTextsBecomeNotAvailable) {
  // No build is set here, and it is treated like the empty model name.
  Start({"platform.ModelName=", "platform.Version=V1"});
  TEXTS sFull, sQuiet;
  ASSERT_TRUE(SMI_GetPlatformInfo(sFull.acModel, sFull.acVersion, sFull.acBuild));
  EXPECT_STREQ(sFull.acModel, "N/A");
  EXPECT_STREQ(sFull.acVersion, "V1");
  EXPECT_STREQ(sFull.acBuild, "N/A");
  // The quiet form writes "N/A" first and then the texts as answered over it:
  // only the build keeps it.
  ASSERT_TRUE(GetPlatformModelNames(sQuiet.acModel, sQuiet.acVersion, sQuiet.acBuild));
  EXPECT_STREQ(sQuiet.acModel, "");
  EXPECT_STREQ(sQuiet.acBuild, "N/A");
  // Null is accepted for each of the three texts, and the call still succeeds.
  EXPECT_TRUE(GetPlatformModelNames(nullptr, nullptr, nullptr));
}

TEST_F(PlatformModelTest, ModelCheckFlagsAreOnlyEverSet) {
  struct CASE {
    const char* pcName;
    std::vector<std::string> asMachine;
    int iPlatformCheckFlag;
    BYTE bForceType;
    BYTE bFlag0, bFlag1, bVerify, bDisableCompare, bAlp;
  };
  // With 81h, flag 0 also needs the Flag setting: it is set for 3 and not for 1, while bAlpAllowed
  // is set in both. 4Ah has bits 1, 3 and 6 set, and three flags come on. An extend value alone
  // does nothing when the model check is 0. On KELM flag 0 is set even for 0, but with -forcetype
  // it stays clear even for 01h and Flag 3.
  const std::vector<CASE> asCases = {
      {"81h with extend 1, Flag 3", {"platform.ModelCheck=0x81", "platform.ExtendFlags=1"}, 3, 0, 1, 0, 0, 0, 1},
      {"81h with extend 1, Flag 1", {"platform.ModelCheck=0x81", "platform.ExtendFlags=1"}, 1, 0, 0, 0, 0, 0, 1},
      {"4Ah", {"platform.ModelCheck=0x4A"}, 0, 0, 0, 1, 1, 1, 0},
      {"0 changes nothing", {"platform.ModelCheck=0", "platform.ExtendFlags=1"}, 3, 0, 0, 0, 0, 0, 0},
      {"KELM: flag 0 set", {"identity.VendorId=0x0101", "platform.ModelCheck=0"}, 0, 0, 1, 0, 0, 0, 0},
      {"KELM with -forcetype", {"identity.VendorId=0x0101", "platform.ModelCheck=0x01"}, 3, 1, 0, 0, 0, 0, 0},
  };
  for (const CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    ResetRunRecords();
    Start(sCase.asMachine);
    OVRIX_SUPPORT_INFO sInfo = {};
    // This has to come before the platform call, because the KELM cases depend on the vendor id it
    // stores.
    ASSERT_EQ(Identify(&sInfo), OVRIX_SUPPORT_OK);  // the vendor id
    // These are set after ResetRunRecords, which would clear them.
    g_sIniValue.sPlatformCheck.iFlag = sCase.iPlatformCheckFlag;
    g_sArgValue.bForceType = sCase.bForceType;
    TEXTS sTexts;
    ASSERT_TRUE(SMI_GetPlatformInfo(sTexts.acModel, sTexts.acVersion, sTexts.acBuild));
    EXPECT_EQ(g_sArgValue.bPlatformInfoFlag0, sCase.bFlag0);
    EXPECT_EQ(g_sArgValue.bPlatformInfoFlag1, sCase.bFlag1);
    EXPECT_EQ(g_sArgValue.bVerifyFile, sCase.bVerify);
    EXPECT_EQ(g_sArgValue.bDisableCompare, sCase.bDisableCompare);
    EXPECT_EQ(g_sArgValue.bAlpAllowed, sCase.bAlp);
  }
}

TEST_F(PlatformModelTest, FlatForceFlashSkipsTheCall) {
  Start();
  g_sIniValue.sFlatForceFlash.bEnable = 1;
  // Preset to 1 so that the check below can see it cleared.
  g_sArgValue.bDisableCompare = 1;
  TEXTS sTexts;
  ASSERT_TRUE(SMI_GetPlatformInfo(sTexts.acModel, sTexts.acVersion, sTexts.acBuild));
  EXPECT_EQ(SimFirmwareCallCount(0x11), 0u);
  EXPECT_EQ(g_sArgValue.bPlatformInfoFlag2, 1);
  EXPECT_EQ(g_sArgValue.bDisableCompare, 0);
  // The firmware was never asked, so the call succeeds without filling in a model name.
  EXPECT_STREQ(sTexts.acModel, "");
}

TEST_F(PlatformModelTest, RetriedUntilItAnswersAndReportedAfterTheLastTry) {
  // "*2" limits the fault to the first two calls, so the third answers. The same setting without
  // it, further down, fails on every call.
  Start({"faults.Smi11h=0x24*2"});
  g_iSmiErrorRetry = 5;
  g_iSmiErrorRetryDelay = 100;
  TEXTS sTexts;
  ASSERT_TRUE(SMI_GetPlatformInfo(sTexts.acModel, sTexts.acVersion, sTexts.acBuild));
  EXPECT_EQ(SimFirmwareCallCount(0x11), 3u);
  EXPECT_EQ(RetryWaits(), 2);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);

  ResetRunRecords();
  Start({"faults.Smi11h=0x24"});
  TEXTS sUntouched;
  EXPECT_FALSE(SMI_GetPlatformInfo(sUntouched.acModel, sUntouched.acVersion, sUntouched.acBuild));
  // The count is 5 and not 8, because the second Start begins with a new machine.
  EXPECT_EQ(SimFirmwareCallCount(0x11), 5u);
  // Five waits for five calls: the delay also follows the last failure, although no further try
  // comes after it.
  EXPECT_EQ(RetryWaits(), 5);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
  EXPECT_NE(SimScreenText().find("(11h)"), std::string::npos) << SimScreenText();
  EXPECT_STREQ(sUntouched.acModel, "");
}

}  // namespace
