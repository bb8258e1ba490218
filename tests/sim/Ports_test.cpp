/*
 * Checks the simulated I/O ports: POST codes and the access log, the APM status latch, the two
 * CMOS banks and PCI configuration space. CMOS and PCI are reached through an index or address
 * port followed by a data port, so the helpers keep those two accesses together and in order.
 */
#include "SimTestMachine.h"

using PortsTest = SimTestMachine;

namespace {

void WriteCmos(uint16_t wIndexPort, uint8_t byIndex, uint8_t byValue) {
  MachinePortOut(wIndexPort, byIndex, 1);
  MachinePortOut(static_cast<uint16_t>(wIndexPort + 1), byValue, 1);
}

uint8_t ReadCmos(uint16_t wIndexPort, uint8_t byIndex) {
  MachinePortOut(wIndexPort, byIndex, 1);
  return static_cast<uint8_t>(MachinePortIn(static_cast<uint16_t>(wIndexPort + 1), 1));
}

uint32_t ReadPciDword(uint8_t byBus, uint8_t byDevice, uint8_t byFunction, uint8_t byRegister) {
  // Bit 31 enables the access, followed by bus, device, function and register; device 31, function
  // 7, register 0x40 gives 0x8000FF40. The register goes in unmasked, so a test can set its low
  // two bits.
  MachinePortOut(0xCF8, 0x80000000u | uint32_t{byBus} << 16 | uint32_t{byDevice} << 11 | uint32_t{byFunction} << 8 | byRegister, 4);
  return MachinePortIn(0xCFC, 4);
}

}  // namespace

TEST_F(PortsTest, PostCodesAndEveryAccessAreRecordedAndUnknownPortsReadAllOnes) {
  Open();
  MachinePortOut(0x80, 0x65, 1);
  MachinePortOut(0x80, 0x70, 1);
  EXPECT_EQ(SimPostCodes(), (std::vector<uint8_t>{0x65, 0x70}));
  EXPECT_EQ(MachinePortIn(0x1234, 1), 0xFFu);
  EXPECT_EQ(MachinePortIn(0x1234, 2), 0xFFFFu);
  EXPECT_EQ(MachinePortIn(0x1234, 4), 0xFFFFFFFFu);
  MachinePortOut(0x1234, 0x5A, 1);
  // Two writes, three reads and one write make six entries in the order of the calls, so entry 2
  // is the first read.
  ASSERT_EQ(SimPortLog().size(), 6u);
  EXPECT_TRUE(SimPortLog()[2].bIn);
  EXPECT_EQ(SimPortLog()[3].iWidth, 2);
  EXPECT_EQ(SimPortLog()[5].dwValue, 0x5Au);
  EXPECT_FALSE(SimPortLog()[5].bIn);
}

TEST_F(PortsTest, ApmStatusPortLatchesTheLastByteWritten) {
  Open();
  MachinePortOut(0xB3, 0xFF, 1);
  EXPECT_EQ(MachinePortIn(0xB3, 1), 0xFFu);
  MachinePortOut(0xB3, 0x74, 1);
  EXPECT_EQ(MachinePortIn(0xB3, 1), 0x74u);
}

TEST_F(PortsTest, CmosBanksAreSeparateAndSurviveReopening) {
  Open();
  WriteCmos(0x70, 0x10, 0xA1);
  WriteCmos(0x72, 0x10, 0xB2);
  WriteCmos(0x70, 0x80 | 0x7F, 0xC3);  // bit 7 is the NMI mask, not part of the index
  EXPECT_EQ(ReadCmos(0x70, 0x10), 0xA1);
  EXPECT_EQ(ReadCmos(0x72, 0x10), 0xB2);
  Reopen();
  EXPECT_EQ(ReadCmos(0x70, 0x10), 0xA1);
  EXPECT_EQ(ReadCmos(0x72, 0x10), 0xB2);
  EXPECT_EQ(ReadCmos(0x70, 0x7F), 0xC3);
  // Index 0x7F was written only through port 70h, so the other bank still holds 0.
  EXPECT_EQ(ReadCmos(0x72, 0x7F), 0x00);
  // Two banks of 128 bytes each.
  EXPECT_EQ(std::filesystem::file_size(m_sDir + "/cmos.bin"), 256u);
}

TEST_F(PortsTest, PciConfigurationShowsTheHostBridgeFromMachineIni) {
  Open({"pci.hostbridge=0x1234:0xABCD"});
  EXPECT_EQ(ReadPciDword(0, 0, 0, 0), 0xABCD1234u);
  EXPECT_EQ(ReadPciDword(0, 0, 0, 2), 0xABCD1234u);  // the low two bits of CF8h do not select bytes
  EXPECT_EQ(ReadPciDword(0, 31, 7, 0x40), 0xFFFFFFFFu);
  MachinePortOut(0xCF8, 0x80000000u, 4);
  // CFEh is the upper half of the data dword, which holds the device ID.
  EXPECT_EQ(MachinePortIn(0xCFE, 2), 0xABCDu);
  MachinePortOut(0xCF8, 0x00000000u, 4);  // configuration space disabled
  EXPECT_EQ(MachinePortIn(0xCFC, 4), 0xFFFFFFFFu);
}
