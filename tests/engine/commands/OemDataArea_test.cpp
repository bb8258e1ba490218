#include "engine/commands/OemDataArea.h"
#include "engine/firmware/FirmwareVariables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/ArgValue.h"
#include "base/ReturnCode.h"

namespace {

class GuidTextTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetReturnCode(); }
  void TearDown() override { ResetReturnCode(); }
};

// The firmware's byte order of the global variable GUID, from Python's
// uuid.UUID("8BE4DF61-93CA-11D2-AA0D-00E098032B8C").bytes_le.
constexpr unsigned char GLOBAL_VARIABLE_BYTES_LE[16] = {0x61, 0xdf, 0xe4, 0x8b, 0xca, 0x93, 0xd2, 0x11,
                                                        0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c};

TEST_F(GuidTextTest, AGoodTextGivesTheFirmwareByteOrderAndStaysAsItWas) {
  const char acText[] = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";
  // Passed as a writable copy, so the last check can show that parsing left the text unchanged.
  char acCopy[sizeof(acText)];
  std::memcpy(acCopy, acText, sizeof(acText));
  GUID sGuid = {};
  EXPECT_EQ(GuidTextToGuid(acCopy, &sGuid), 1);
  static_assert(sizeof(GUID) == 16);
  EXPECT_EQ(std::memcmp(&sGuid, GLOBAL_VARIABLE_BYTES_LE, 16), 0);
  EXPECT_STREQ(acCopy, acText);
}

TEST_F(GuidTextTest, OnlyAGoodTextIsSuccess) {
  GUID sGuid = {};
  EXPECT_EQ(GuidTextToGuid(nullptr, &sGuid), 0);
  EXPECT_LT(GuidTextToGuid("8BE4DF61-93CA-11D2-AA0D", &sGuid), 0);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_BAD_ID_FORMAT);
  ResetReturnCode();
  EXPECT_LT(GuidTextToGuid(std::string(200, 'A').c_str(), &sGuid), 0);
}

}  // namespace
