// The feature wrappers against the simulated firmware: the layouts they send,
// what they give back, and that a password leaves no copy in physical memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SimMemory.h"
#include "engine/firmware/FwFuncFixture.h"
#include "generic/smi/smi_func_feature.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"

namespace {

using FeatureWrapperTest = FwFuncTest;

bool IsZeroAt(uint32_t dwAddress, uint32_t dwLength) {
  std::vector<uint8_t> aby(dwLength, 0xAA);
  if (!SimPhysRead(dwAddress, aby.data(), dwLength)) return false;
  for (uint8_t by : aby) {
    if (by != 0) return false;
  }
  return true;
}

TEST_F(FeatureWrapperTest, PasswordBuffersAreWipedAfterTheCall) {
  OpenFresh({"oempassword.Password=secret"});
  BYTE abyRecord[32] = {};
  std::memcpy(abyRecord + 13, "hunter2", 8);
  ZYRCheckPasswordByBios(abyRecord, sizeof(abyRecord));
  ASSERT_EQ(CallsOf(0x43).size(), 1u);
  EXPECT_TRUE(IsZeroAt(CallsOf(0x43)[0].sRegsIn.dwEcx, sizeof(abyRecord)));

  EXPECT_EQ(ZYROemSmiQ07CheckPasswd("secret"), 0);
  bool bSeen = false;
  for (const SIM_SMI_RECORD& s : SimSmiLog()) {
    if ((s.sRegsIn.dwEax & 0xFFFF0000u) != 0x534D0000u || s.sRegsIn.dwEbx != 1) continue;
    bSeen = true;
    EXPECT_TRUE(IsZeroAt(s.sRegsIn.dwEsi, OEM_PASSWORD_BUFFER_SIZE));
  }
  EXPECT_TRUE(bSeen);
  EXPECT_EQ(ZYROemSmiQ07CheckPasswd(nullptr), 179);
}

TEST_F(FeatureWrapperTest, ArgumentsRefusedWithoutAnSmi) {
  OpenFresh();
  BYTE abyBlock[16] = {};
  DWORD dwSize = 0x10001, dwEdi = 0, dwEsi = 0;
  EXPECT_EQ(ZYRPassingImageSpecificCheck(&dwSize, abyBlock, &dwEdi, &dwEsi), 179);
  EXPECT_EQ(ZYRPassingImageSpecificCheck(&dwSize, nullptr, &dwEdi, &dwEsi), 202);
  EXPECT_EQ(ZYREcRead(nullptr, 10, abyBlock, 16, nullptr), 202);
  EXPECT_TRUE(SimSmiLog().empty());
  // 50h without data: EDI 0, no buffer.
  DWORD dwEcx = 0;
  ZYRToolMasterPassImage(nullptr, 0x1234, &dwEcx);
  ASSERT_EQ(CallsOf(0x50).size(), 1u);
  EXPECT_EQ(CallsOf(0x50)[0].sRegsIn.dwEdi, 0u);
  EXPECT_EQ(CallsOf(0x50)[0].sRegsIn.dwEcx, 0x1234u);
}

// 21h with code FFh: the part size is the sum of the blocks the firmware filled.
TEST_F(FeatureWrapperTest, EcPartInfoAnswersTheCodeOrTheBlockList) {
  OpenFresh({"ec.AnswerCode=0xFF", "ec.BlockSizes=0x1000,0x2000,0x3000"});
  BYTE abyRecord[EC_PART_INFO_SIZE] = {'$', 'B', 'U', 'F', 'F', 'E', 'R', '_'};
  BYTE byCode = 0xFF;
  ASSERT_EQ(ZYRGetEcPartInfo(&byCode, abyRecord, sizeof(abyRecord)), 0);
  EXPECT_EQ(byCode, 0xFF);
  DWORD adw[4];
  std::memcpy(adw, abyRecord + 8, sizeof(adw));
  EXPECT_EQ(adw[0], 3u);
  EXPECT_EQ(adw[1] + adw[2] + adw[3], 0x6000u);
}

}  // namespace
