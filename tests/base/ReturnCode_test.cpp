#include "base/ReturnCode.h"

#include <gtest/gtest.h>

#include "base/IniValue.h"

namespace {

struct RETURN_CODE_CASE {
  const char* pcName;
  void (*pfnConfigure)();
  int aiRecords[3];  // raw codes (>= 0) or classes (stored as -class); 0 ends
  int iExpected;
};

void NoSettings() {}
void ErrorCodesSet() {
  g_sIniValue.sReturnErrorCode.iErrorBeforeFlash = 0;
  g_sIniValue.sReturnErrorCode.iWriteRomFail = 105;
  g_sIniValue.sReturnErrorCode.dwKeysPresent = (1u << 1) | (1u << 4);
}
void SuccessIsOne() {
  g_sIniValue.sReturnCodeDefinition.iReturnSuccessful = 1;
  g_sIniValue.sReturnCodeDefinition.dwKeysPresent = 1u << 0;
}
void DefinitionsSet() {
  g_sIniValue.sReturnCodeDefinition.iReturnSuccessful = 200;
  g_sIniValue.sReturnCodeDefinition.iReturnNeedReboot = 201;
  g_sIniValue.sReturnCodeDefinition.iReturnAcNotConnect = 0;
  g_sIniValue.sReturnCodeDefinition.dwKeysPresent = (1u << 0) | (1u << 2) | (1u << 4);
}

class ReturnCodeTest : public ::testing::TestWithParam<RETURN_CODE_CASE> {
 protected:
  void SetUp() override {
    g_sIniValue = INI_VALUE{};
    ResetReturnCode();
  }
  void TearDown() override {
    g_sIniValue = INI_VALUE{};
    ResetReturnCode();
  }
};

TEST_P(ReturnCodeTest, RecordsFirstValue) {
  const RETURN_CODE_CASE& sCase = GetParam();
  sCase.pfnConfigure();
  for (int iRecord : sCase.aiRecords) {
    if (iRecord == 0) break;
    if (iRecord < 0) {
      SetReturnCodeByClass(-iRecord);
    } else {
      SetReturnCode(iRecord);
    }
  }
  EXPECT_EQ(GetReturnCode(), sCase.iExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReturnCodeTest,
    ::testing::Values(
        RETURN_CODE_CASE{"NothingRecorded", NoSettings, {0}, 1},
        RETURN_CODE_CASE{"FirstWins", NoSettings, {43, -RETURN_NEED_REBOOT, 0}, 43},
        RETURN_CODE_CASE{"OneRecordsNothing", NoSettings, {1, 25, 0}, 25},
        RETURN_CODE_CASE{"SuccessWithoutKeyIsZero", NoSettings, {-RETURN_SUCCESSFUL, 0}, 0},
        RETURN_CODE_CASE{"NeedRebootWithoutKeyIsZero", NoSettings, {-RETURN_NEED_REBOOT, 0}, 0},
        RETURN_CODE_CASE{"FailureClassWithoutKeyIsItsNumber", NoSettings, {-ERROR_CLASS_ERROR_BEFORE_FLASH, 0}, 4},
        RETURN_CODE_CASE{"BatteryClassWithoutKey", NoSettings, {-ERROR_CLASS_BATTERY_CAPACITY_NOT_ENOUGH, 0}, 9},
        RETURN_CODE_CASE{"AcClassWithoutKeyIsItsNumber", NoSettings, {-RETURN_AC_NOT_CONNECT, 0}, 66},
        RETURN_CODE_CASE{"ModelCheckClassWithoutKeyIsItsNumber", NoSettings, {-RETURN_MODEL_CHECK_FAIL, 0}, 65},
        RETURN_CODE_CASE{"LoadDriverClassWithoutKeyIsItsNumber", NoSettings, {-RETURN_LOAD_DRIVER_FAIL, 0}, 67},
        RETURN_CODE_CASE{"ModelCheckClassBesideOtherDefinitions", DefinitionsSet, {-RETURN_MODEL_CHECK_FAIL, 0}, 65},
        RETURN_CODE_CASE{"LoadDriverClassBesideOtherDefinitions", DefinitionsSet, {-RETURN_LOAD_DRIVER_FAIL, 0}, 67},
        RETURN_CODE_CASE{"ConfiguredZeroStays", ErrorCodesSet, {-ERROR_CLASS_ERROR_BEFORE_FLASH, 0}, 0},
        RETURN_CODE_CASE{"ConfiguredValue", ErrorCodesSet, {-ERROR_CLASS_WRITE_ROM_FAIL, 0}, 105},
        RETURN_CODE_CASE{"UnconfiguredBesideConfigured", ErrorCodesSet, {-ERROR_CLASS_FILE_NOT_FOUND, 0}, 3},
        RETURN_CODE_CASE{"SuccessConfiguredAsOneLeavesHolderOpen", SuccessIsOne, {-RETURN_SUCCESSFUL, 36, 0}, 36},
        RETURN_CODE_CASE{"SuccessConfigured", DefinitionsSet, {-RETURN_SUCCESSFUL, 0}, 200},
        RETURN_CODE_CASE{"NeedRebootConfigured", DefinitionsSet, {-RETURN_NEED_REBOOT, 0}, 201},
        RETURN_CODE_CASE{"AcConfiguredZero", DefinitionsSet, {-RETURN_AC_NOT_CONNECT, 0}, 0},
        RETURN_CODE_CASE{"UnknownClassTwo", NoSettings, {-2, 0}, 1},
        RETURN_CODE_CASE{"UnknownClassTen", NoSettings, {-10, 0}, 1},
        RETURN_CODE_CASE{"UnknownClassSeventy", NoSettings, {-70, 12, 0}, 12}),
    [](const ::testing::TestParamInfo<RETURN_CODE_CASE>& sInfo) { return std::string(sInfo.param.pcName); });

}  // namespace
