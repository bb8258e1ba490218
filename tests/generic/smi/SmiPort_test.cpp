// The SMI port and command value found in the simulated firmware's tables.
#include <string>
#include <vector>

#include "SimAcpi.h"
#include "generic/smi/dos/SmiPort.h"
#include "sim/SimTestMachine.h"

namespace {

// Neither number is a default or a firmware answer in the cases below, so finding 0x1111 and
// 0x2222 after a search proves that the search changed nothing.
constexpr WORD KEPT_PORT = 0x1111;
constexpr WORD KEPT_VALUE = 0x2222;

class SmiPortTest : public SimTestMachine {
 protected:
  void SetUp() override {
    SimTestMachine::SetUp();
    SetSmiCmdPort(KEPT_PORT);
    SetSmiCmdValue(KEPT_VALUE);
  }
  // The port and value are shared by the whole process; without this, a later test would start
  // from the marker values.
  void TearDown() override {
    SetSmiCmdPort(SMI_DEFAULT_PORT);
    SetSmiCmdValue(SMI_DEFAULT_VALUE);
    SimTestMachine::TearDown();
  }
};

}  // namespace

// The FACP port decides between success and failure, while $OVRIX only supplies the value. Without
// a usable $OVRIX the search still returns 0 and sets EFh, not the value set before. On -1 both
// stay as they were. Address 0xF0148 is within the scanned area, but 0x148 is 8 past a multiple of
// 16.
TEST_F(SmiPortTest, PortFromTheFacpAndValueFromTheOvrixStructure) {
  struct CASE {
    const char* pcWhat;
    std::vector<std::string> asSettings;
    int iResult;
    WORD wPort, wValue;
  } asCases[] = {
      {"default machine", {}, 0, 0xB2, 0xE2},
      {"own port and value", {"smi.port=0x6A", "smi.commandvalue=0x33"}, 0, 0x6A, 0x33},
      {"no $OVRIX", {"acpi.ovrix=0"}, 0, 0xB2, 0xEF},
      {"$OVRIX below the root pointer", {"acpi.ovrixaddress=0xF0000"}, 0, 0xB2, 0xEF},
      {"$OVRIX off a 16-byte boundary", {"acpi.ovrixaddress=0xF0148"}, 0, 0xB2, 0xEF},
      {"$OVRIX value 0", {"acpi.ovrixvalue=0"}, 0, 0xB2, 0xEF},
      {"$OVRIX value 0100h counts", {"acpi.ovrixvalue=0x0100"}, 0, 0xB2, 0x0100},
      {"ACPI 1.0 root pointer and FACP", {"acpi.revision=0", "acpi.facplength=116"}, 0, 0xB2, 0xE2},
      {"FACP port 0", {"smi.port=0"}, -1, KEPT_PORT, KEPT_VALUE},
      {"no FACP", {"acpi.facplength=0"}, -1, KEPT_PORT, KEPT_VALUE},
      {"no root pointer", {"acpi.rsdp=0"}, -1, KEPT_PORT, KEPT_VALUE},
      {"root pointer below F0000h", {"acpi.rsdpaddress=0xE0800"}, -1, KEPT_PORT, KEPT_VALUE},
  };
  int iMachine = 0;
  for (const CASE& c : asCases) {
    // A successful case overwrites both, so the markers are set again for each case.
    SetSmiCmdPort(KEPT_PORT);
    SetSmiCmdValue(KEPT_VALUE);
    std::string sDir = m_sRoot + "/m" + std::to_string(iMachine++);
    std::string sError;
    ASSERT_TRUE(SimCreateMachine(sDir, c.asSettings, &sError)) << c.pcWhat << ": " << sError;
    ASSERT_TRUE(SimOpenMachine(sDir, &sError)) << c.pcWhat << ": " << sError;
    EXPECT_EQ(ZYRSearchSMI(), c.iResult) << c.pcWhat;
    EXPECT_EQ(GetSmiPort(), c.wPort) << c.pcWhat;
    EXPECT_EQ(GetSmiValue(), c.wValue) << c.pcWhat;
  }
}

TEST_F(SmiPortTest, RsdWithoutPtrDoesNotStopTheScan) {
  Open({"smi.port=0x6A"});
  const char acDecoy[] = "RSD XXXX";
  // The decoy sits at the lowest address that counts and matches only the first four signature
  // bytes.
  ASSERT_TRUE(MachineWritePhys(0xF0000, acDecoy, 8));
  EXPECT_EQ(ZYRSearchSMI(), 0);
  EXPECT_EQ(GetSmiPort(), 0x6A);
}

TEST_F(SmiPortTest, ALaterFailedSearchKeepsWhatWasFound) {
  Open({"smi.port=0x6A", "smi.commandvalue=0x33"});
  ASSERT_EQ(ZYRSearchSMI(), 0);
  // The root pointer is gone (overwritten); the next search fails.
  const DWORD dwZero = 0;
  // Clearing four of the eight signature bytes is enough to make the root pointer unrecognisable.
  ASSERT_TRUE(MachineWritePhys(SimAcpiTableAddress("RSD PTR "), &dwZero, 4));
  EXPECT_EQ(ZYRSearchSMI(), -1);
  EXPECT_EQ(GetSmiPort(), 0x6A);
  EXPECT_EQ(GetSmiValue(), 0x33);
}
