// Direct hardware access and the special SMI doors against the simulated machine.
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "SimAcpi.h"
#include "generic/smi/dos/HwDoors.h"
#include "generic/smi/dos/SmiPort.h"
#include "sim/SimTestMachine.h"

namespace {

constexpr DWORD KEY_BUFFER = 0x9000;  // conventional memory

// Puts the SMI port and command value back to their defaults before each test, after the base
// fixture has set itself up, so a value left by an earlier test does not matter.
class HwDoorsTest : public SimTestMachine {
 protected:
  void SetUp() override {
    SimTestMachine::SetUp();
    SetSmiCmdPort(SMI_DEFAULT_PORT);
    SetSmiCmdValue(SMI_DEFAULT_VALUE);
  }
  void Fresh(const std::vector<std::string>& asSettings = {}) {
    Open(asSettings);
    // The logs are cleared after opening, so the tests can compare whole logs and exact counts.
    SimClearPortLogs();
    SimClearWaits();
    SimClearSmiLog();
  }
  static std::vector<BYTE> Key(BYTE bySeed) {
    std::vector<BYTE> aby(HDCP_KEY_SIZE);
    // Neighbouring bytes differ, so a shifted or partly copied key is noticed. The sum wraps at
    // 256.
    for (DWORD i = 0; i < HDCP_KEY_SIZE; i++) aby[i] = static_cast<BYTE>(bySeed + i);
    return aby;
  }
};

}  // namespace

TEST_F(HwDoorsTest, PciAddressIsAddedAsGivenAndTheReadWaits) {
  Fresh();
  EXPECT_EQ(ReadPciConfigDword(0, 0, 0, 0), 0x00011D5Au);  // the host bridge's vendor and device
  // Device 31 gives 31 << 11 = 0xF800 and function 7 gives 0x700; with the enable bit and offset
  // 0x40 the address is 0x8000FF40.
  ReadPciConfigDword(0, 31, 7, 0x40);
  ReadPciConfigDword(0, 0, 0, 0x41);  // not rounded down to a dword
  std::vector<DWORD> adwAddresses;
  for (const SIM_PORT_ACCESS& s : SimPortLog()) {
    // Only the 4-byte writes to the configuration address port are collected; the data reads that
    // follow them are skipped.
    if (s.wPort == 0xCF8 && !s.bIn && s.iWidth == 4) adwAddresses.push_back(s.dwValue);
  }
  EXPECT_EQ(adwAddresses, (std::vector<DWORD>{0x80000000u, 0x8000FF40u, 0x80000041u}));
  EXPECT_EQ(SimWaits(), (std::vector<uint32_t>{10000, 10000, 10000}));
}

TEST_F(HwDoorsTest, CmosWriteDoesNotWaitAndReadWaitsInBothBanks) {
  Fresh();
  WriteCmosByte(0x30, 0xA5);
  // Same index, different value: the banks must not overwrite each other.
  WriteExtCmosByte(0x30, 0x5A);
  // Checked before the reads, which add their own waits to the same log.
  EXPECT_TRUE(SimWaits().empty());
  EXPECT_EQ(ReadCmosByte(0x30), 0xA5);
  EXPECT_EQ(ReadExtCmosByte(0x30), 0x5A);
  EXPECT_EQ(SimWaits(), (std::vector<uint32_t>{10000, 10000}));
  EXPECT_EQ(ReadIoByte(0x1234), 0xFF);  // nothing there
}

TEST_F(HwDoorsTest, HdcpKeyIsWrittenAndReadBackThroughItsOwnCommandBytesAndKeptInItsFile) {
  // The machine's general command value is set to something else, so the log can show that the
  // door uses its own command bytes.
  Fresh({"smi.commandvalue=0x33"});
  std::vector<BYTE> abyKey = Key(0x40);
  ASSERT_TRUE(MachineWritePhys(KEY_BUFFER, abyKey.data(), HDCP_KEY_SIZE));
  ASSERT_EQ(HdcpWriteSmi(KEY_BUFFER), 0x00);
  std::vector<BYTE> abyZero(HDCP_KEY_SIZE, 0);
  // The buffer is wiped between write and read, so the key found afterwards must have come from
  // the firmware's store.
  ASSERT_TRUE(MachineWritePhys(KEY_BUFFER, abyZero.data(), HDCP_KEY_SIZE));
  ASSERT_EQ(HdcpReadSmi(KEY_BUFFER), 0x00);
  std::vector<BYTE> abyBack(HDCP_KEY_SIZE);
  ASSERT_TRUE(MachineReadPhys(KEY_BUFFER, abyBack.data(), HDCP_KEY_SIZE));
  EXPECT_EQ(abyBack, abyKey);

  ASSERT_EQ(SimSmiLog().size(), 2u);
  EXPECT_EQ(SimSmiLog()[0].byValue, HDCP_WRITE_COMMAND);
  EXPECT_EQ(SimSmiLog()[1].byValue, HDCP_READ_COMMAND);
  EXPECT_EQ(SimSmiLog()[1].sRegsIn.dwEbx, 0x52445024u);  // '$' in the low byte
  EXPECT_EQ(SimSmiLog()[1].sRegsIn.dwEcx & 0xFF, 1u);
  EXPECT_EQ(SimSmiLog()[1].sRegsIn.dwEsi, KEY_BUFFER);
  EXPECT_EQ(SimPostCodes(), (std::vector<uint8_t>{0x70, 0x70}));
  // One wait and one post code for each of the two calls.
  EXPECT_EQ(SimWaits(), (std::vector<uint32_t>{10000, 10000}));

  std::ifstream sFile(m_sDir + "/hdcp.bin", std::ios::binary);
  std::vector<BYTE> abyFile((std::istreambuf_iterator<char>(sFile)), std::istreambuf_iterator<char>());
  EXPECT_EQ(abyFile, abyKey);
  // The key survives a restart of the machine.
  Reopen();
  ASSERT_EQ(HdcpReadSmi(KEY_BUFFER), 0x00);
  ASSERT_TRUE(MachineReadPhys(KEY_BUFFER, abyBack.data(), HDCP_KEY_SIZE));
  EXPECT_EQ(abyBack, abyKey);
}

TEST_F(HwDoorsTest, HdcpDoorFaultsAndAMachineWithoutTheStore) {
  Fresh({"faults.hdcpwritefail=0x82", "faults.hdcpreadfail=0x81"});
  EXPECT_EQ(HdcpWriteSmi(KEY_BUFFER), 0x82);
  EXPECT_EQ(HdcpReadSmi(KEY_BUFFER), 0x81);
  SimResetMachine();
  // The second machine gets its own directory, and the first is reset beforehand.
  std::string sDir = m_sRoot + "/none", sError;
  ASSERT_TRUE(SimCreateMachine(sDir, {"hdcp.present=0"}, &sError)) << sError;
  ASSERT_TRUE(SimOpenMachine(sDir, &sError)) << sError;
  EXPECT_EQ(HdcpReadSmi(KEY_BUFFER), HDCP_READ_COMMAND) << "an SMI nobody takes leaves AL as it was";
}

TEST_F(HwDoorsTest, OemDoorAsksThePasswordServiceWithItsOwnRegisters) {
  Fresh({"oempassword.kvw=1", "oempassword.requireadmin=1", "oempassword.password=s3cret", "oempassword.attempts=2"});
  SMI_REGISTERS sRegs = {};
  // The low byte, 0x40, is the command byte that the SMI log shows below.
  sRegs.dwEax = 0x534D0140u;
  EXPECT_EQ(SmiCallWithAuth(&sRegs), 0u);
  EXPECT_EQ(sRegs.dwEcx, 1u) << "KVW installed";
  EXPECT_EQ(SimSmiLog().back().byValue, 0x40);
  EXPECT_EQ(SimSmiLog().back().sRegsIn.dwEcx, 0u) << "ECX is the record's";
  EXPECT_TRUE(SimPostCodes().empty());
  EXPECT_TRUE(SimWaits().empty());

  // The record carries both inputs and results. ECX still holds 1 from the call above, so without
  // clearing it the next check would prove nothing.
  sRegs = {};
  sRegs.dwEax = 0x534D0040u;
  sRegs.dwEbx = 0x80;
  EXPECT_EQ(SmiCallWithAuth(&sRegs), 0u);
  EXPECT_EQ(sRegs.dwEcx, 1u) << "admin password required";

  // With two attempts allowed, a wrong password gives 1 and the right one gives 0 and restarts the
  // count. Two wrong ones in a row then give 1 and 2, after which even the right password is
  // answered with 2.
  struct CASE {
    const char* pcText;
    DWORD dwEax;
  } asCases[] = {{"wrong", 1}, {"s3cret", 0}, {"wrong", 1}, {"wrong", 2}, {"s3cret", 2}};
  for (const CASE& c : asCases) {
    // All 64 bytes are rewritten, so no tail of the previous, longer password remains.
    std::vector<BYTE> abyText(64, 0);
    std::copy(c.pcText, c.pcText + std::strlen(c.pcText), abyText.begin());
    ASSERT_TRUE(MachineWritePhys(KEY_BUFFER, abyText.data(), 64));
    sRegs = {};
    sRegs.dwEax = 0x534D0140u;
    sRegs.dwEbx = 1;
    sRegs.dwEsi = KEY_BUFFER;
    // The first call, with EBX 1, returns 0 even for a wrong password; the verdict comes from the
    // second, with EBX 5, so both are needed in this order.
    ASSERT_EQ(SmiCallWithAuth(&sRegs), 0u);
    sRegs = {};
    sRegs.dwEax = 0x534D0140u;
    sRegs.dwEbx = 5;
    sRegs.dwEdi = KEY_BUFFER;
    EXPECT_EQ(SmiCallWithAuth(&sRegs), c.dwEax) << c.pcText;
  }
}
