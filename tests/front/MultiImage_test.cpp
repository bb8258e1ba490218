// [MULTI_FD] records against a machine whose ports, PCI functions, model and
// memory are set in machine.ini: which record holds, and which name it gives.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/IniValue.h"
#include "front/MultiImage.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DosBrenoxDpmi.h"
#include "sim/SimTestMachine.h"
#include "support/TempDir.h"

namespace {

class MultiImageTest : public SimTestMachine {
 protected:
  void SetUp() override {
    SimTestMachine::SetUp();
    DpmiResetHost();
    std::vector<std::string> asSettings = {
        "probes.ports=0x300:0x34,0x301:0x12,0x302:0x78,0x303:0x56",
        // bus 0, device 3, function 0, register 8; and the same with register 9 added unmasked
        "probes.pci=0x80001808:0xAABBCCDD,0x80001809:0x01020304",
        "probes.memory=0x9F000:0x11223344,0x200000:0xCAFEF00D", "platform.modelname=Board-Z"};
    for (const std::string& sExtra : ExtraSettings()) asSettings.push_back(sExtra);
    Open(asSettings);
    m_aacRecords.assign(INI_MULTI_FD_MAX, {});
    ResetReturnCode();
  }
  virtual std::vector<std::string> ExtraSettings() const { return {}; }
  void TearDown() override {
    DpmiResetHost();
    SimTestMachine::TearDown();
  }

  void Set(int iIndex, const std::string& sRecord) {
    ASSERT_LT(sRecord.size(), static_cast<size_t>(INI_TEXT_MAX));
    std::memset(m_aacRecords[iIndex].data(), 0, INI_TEXT_MAX);
    std::memcpy(m_aacRecords[iIndex].data(), sRecord.data(), sRecord.size());
  }

  const char (*Records() const)[INI_TEXT_MAX] {
    return reinterpret_cast<const char (*)[INI_TEXT_MAX]>(m_aacRecords.data());
  }

  // The image name phase 3 takes, or "-" for no match.
  std::string Image() {
    char acName[1024] = "-";
    return ParseIniMultiFd(Records(), acName, sizeof(acName)) ? acName : "-";
  }
  std::string PlatformIni() {
    char acName[1024] = "-";
    return ParseIniMultiFdToGetPlatformIni(Records(), acName, sizeof(acName)) ? acName : "-";
  }

  std::vector<std::array<char, INI_TEXT_MAX>> m_aacRecords;
  // The model query of an ID record saves MODEL.txt in the current folder
  // when logging is on: a scratch folder, not the tree the tests run from.
  TempDir m_sCwd{true};
};

TEST_F(MultiImageTest, EachKindHoldsOnlyWhenTheMachineMatches) {
  struct {
    const char* pcRecord;
    bool bHolds;
  } aCases[] = {
      {"IO,300,FF,34,img,,p.ini", true},
      {"IO,300,FF,35,img,,p.ini", false},
      {"io,0300,FFFF,1234,img,,p.ini", true},         // four mask digits read port and port + 1
      {"IO,300,FFFFFFFF,56781234,img,,p.ini", true},  // eight read four ports, lowest first
      {"IO,300,FFF,234,img,,p.ini", false},           // three mask digits give no width
      {"IO,0x300,FF,34,img,,p.ini", false},           // five characters for the port
      {"IO,300,F0,30,img,,p.ini", true},              // masked before the compare
      {"PCI,0,3,0,8,FFFFFFFF,AABBCCDD,img,,p.ini", true},
      {"pci,0,3,0,8,0000FFFF,0000CCDD,img,,p.ini", true},
      {"PCI,0,3,0,9,FFFFFFFF,01020304,img,,p.ini", true},  // the register is added unmasked
      {"PCI,0,4,0,8,FFFFFFFF,AABBCCDD,img,,p.ini", false},
      {"PCI,0,3,0,108,FFFFFFFF,AABBCCDD,img,,p.ini", false},  // three characters for a byte field
      {"MEMORY,9F000,FFFFFFFF,11223344,img,,p.ini", true},
      {"MEMORY,200000,FFFF0000,CAFE0000,img,,p.ini", true},  // above 1 MB
      {"MEMORY,200000,FFFFFFFF,CAFE0000,img,,p.ini", false},
      {"MEMORY,FFFFFFFE,FFFFFFFF,0,img,,p.ini", false},  // runs past 4 GB
      {"ID,board-z,img,,p.ini", true},                   // letter case aside
      {"ID,Board,img,,p.ini", false},                    // a prefix is not the model
      {"ID,Board-Z2,img,,p.ini", false},
      {"OS,16,img,,p.ini", true},
      {"OS,32,img,,p.ini", false},
      {"OS,64,img,,p.ini", false},
      {"MPCIIO,2,IO-300-FF-34,PCI-0-3-0-8-FFFFFFFF-AABBCCDD,img,,p.ini", true},
      {"MPCIIO,2,IO-300-FF-34,PCI-0-3-0-8-FFFFFFFF-AABBCCDE,img,,p.ini", false},
      {"MPCIIO,2,IO-300-FF-34", false},  // the missing item is empty text
      {"MPCIIO,0,img,,p.ini", false},
      {"MPCIIO,1,ID-Board-Z,img,,p.ini", false},  // items are IO or PCI only
      {"IOX,300,FF,34,img,,p.ini", false},
      {" IO,300,FF,34,img,,p.ini", true},  // the record is trimmed, its fields are not
      {"IO, 300,FF,34,img,,p.ini", true},  // a blank counts toward the limit: " 300" fits four
      {"IO,  300,FF,34,img,,p.ini", false},
  };
  for (const auto& c : aCases) {
    Set(1, c.pcRecord);
    EXPECT_EQ(Image(), c.bHolds ? "img" : "-") << c.pcRecord;
  }
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

TEST_F(MultiImageTest, TheFirstRecordThatHoldsDecidesInRisingOrder) {
  Set(0, "OS,16,zero,,zero.ini");  // FD#00 is never evaluated
  EXPECT_EQ(Image(), "-");
  EXPECT_EQ(PlatformIni(), "-");
  Set(9, "OS,16,nine,,nine.ini");
  Set(7, "ID,Board-Z,seven,,seven.ini");
  Set(3, "ID,Board-Z,three,,three.ini");
  Set(2, "ID,Other,two,,two.ini");
  EXPECT_EQ(Image(), "three");
  EXPECT_EQ(PlatformIni(), "three.ini");
}

TEST_F(MultiImageTest, NamesAreCheckedForThePurposeAtHand) {
  // Ends after its condition: an empty image name in phase 3, no platform.ini in phase 1.
  Set(1, "OS,16");
  Set(2, "OS,16,second,unread,second.ini,ignored");
  EXPECT_EQ(Image(), "");
  EXPECT_EQ(PlatformIni(), "second.ini");
  const std::string s32(32, 'n'), s33(33, 'n');
  Set(1, "OS,16," + s32 + ",," + s32);
  EXPECT_EQ(Image(), s32);
  EXPECT_EQ(PlatformIni(), s32);
  Set(1, "OS,16," + s33 + ",," + s33);
  EXPECT_EQ(Image(), "second");
  EXPECT_EQ(PlatformIni(), "second.ini");
}

TEST_F(MultiImageTest, EveryPortByteAndPciReadWaitsTenMilliseconds) {
  Set(1, "IO,300,FFFFFFFF,0,img,,p.ini");
  Set(2, "PCI,0,3,0,8,FFFFFFFF,0,img,,p.ini");
  SimClearWaits();
  EXPECT_EQ(Image(), "-");
  uint64_t qwWaitedUs = 0;
  for (uint32_t dwWait : SimWaits()) qwWaitedUs += dwWait;
  EXPECT_EQ(qwWaitedUs, 5u * 10000u);
}

TEST_F(MultiImageTest, AFailedMemoryReadOrModelCallDoesNotHoldAndRecordsNothing) {
  Set(1, "MEMORY,200000,FFFFFFFF,CAFEF00D,mem,,mem.ini");
  Set(2, "OS,16,os,,os.ini");
  DpmiRefuseNext(DPMI_ALLOC_DESCRIPTOR, 1);
  EXPECT_EQ(Image(), "os");
  EXPECT_EQ(Image(), "mem");
}

class MultiImageFailingModelTest : public MultiImageTest {
 protected:
  std::vector<std::string> ExtraSettings() const override { return {"faults.Smi11h=0x86"}; }
};

// The ID check asks only whether its record holds: a failed call is no error
// of the run, and a later record still decides.
TEST_F(MultiImageFailingModelTest, AFailedModelCallRecordsNothing) {
  Set(1, "ID,Board-Z,id,,id.ini");
  Set(2, "OS,16,os,,os.ini");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Image(), "os");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

}  // namespace
