// The simulated firmware's refusals as any program meets them at the SMI,
// whichever way it calls: the interface password in front of the sensitive
// functions, and platform regions locked against the host.
#include <cstring>
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "SimFlash.h"
#include "SimMemory.h"
#include "SimSmi.h"
#include "SimTestMachine.h"

namespace {

constexpr uint32_t PART = 64 * 1024;
constexpr uint32_t BLOCK = 4096;
constexpr uint32_t PART_BASE = static_cast<uint32_t>(0x100000000ull - PART);
constexpr uint32_t DATA = 0x20000;  // RAM for a block's data
constexpr uint32_t BLOB = 0x30000;  // RAM for a password blob
constexpr uint8_t ACCESS_PROHIBITED = 0x01;
constexpr uint8_t ME_LOCKED = 0x2A;
constexpr uint32_t LEVEL_04 = 0x04;
constexpr uint32_t LEVEL_PASSWORD = 0x20;

struct ANSWER {
  uint8_t byAl;
  uint32_t dwEbx;
};

ANSWER Call(uint8_t byFunction, uint32_t dwEbx, uint32_t dwEcx = 0, uint32_t dwEsi = 0, uint32_t dwEdi = 0) {
  MACHINE_SMI_REGS sRegs = {dwEsi, dwEdi, dwEcx, SimSmiPort(), uint32_t{byFunction} << 8 | SimSmiCommandValue(),
                            dwEbx};
  MachineSmi(SimSmiPort(), SimSmiCommandValue(), &sRegs);
  return {static_cast<uint8_t>(sRegs.dwEax), sRegs.dwEbx};
}

// Function 15h: block 1 of the part written with the byte, under the token.
uint8_t WriteBlock1(uint32_t dwToken, uint8_t byFill) {
  const std::vector<uint8_t> aby(BLOCK, byFill);
  SimPhysWrite(DATA, aby.data(), BLOCK);
  return Call(0x15, dwToken, BLOCK, DATA, PART_BASE + BLOCK).byAl;
}

uint8_t FlashByte(uint32_t dwOffset) {
  uint8_t by = 0;
  SimFlashRead(dwOffset, &by, 1);
  return by;
}

// The interface's blob: u32 byte length with the NUL, then one UCS-2 character per byte.
void PutBlob(const std::string& sPassword) {
  std::vector<uint8_t> aby(4 + 2 * (sPassword.size() + 1), 0);
  const uint32_t dwLength = static_cast<uint32_t>(2 * (sPassword.size() + 1));
  std::memcpy(aby.data(), &dwLength, 4);
  for (size_t i = 0; i < sPassword.size(); i++) aby[4 + 2 * i] = static_cast<uint8_t>(sPassword[i]);
  SimPhysWrite(BLOB, aby.data(), static_cast<uint32_t>(aby.size()));
}

// A locked session raised to the level (with the blob at BLOB for the password
// level); the token to call with.
uint32_t RaisedSession(uint32_t dwLevel) {
  const ANSWER sLock = Call(0x81, SIM_SIGNATURE_ZYR);
  EXPECT_EQ(sLock.byAl, 0);
  const ANSWER sRaise = Call(0x84, sLock.dwEbx, dwLevel, dwLevel == LEVEL_PASSWORD ? BLOB : 0);
  EXPECT_EQ(sRaise.byAl, 0);
  return sRaise.dwEbx;
}

}  // namespace

using FirmwareGuardsTest = SimTestMachine;

TEST_F(FirmwareGuardsTest, WithAPasswordTheWritesRunOnlyAtThePasswordLevel) {
  Open({"flash.size=64K", "session.password=pw"});
  // Straight to the firmware, outside the session.
  EXPECT_EQ(WriteBlock1(SIM_SIGNATURE_ZYR, 0x11), ACCESS_PROHIBITED);
  EXPECT_EQ(Call(0x16, SIM_SIGNATURE_ZYR).byAl, ACCESS_PROHIBITED);
  // In the session at a level reached without the password.
  const uint32_t dwLow = RaisedSession(LEVEL_04);
  EXPECT_EQ(WriteBlock1(dwLow, 0x22), ACCESS_PROHIBITED);
  // A function outside the sensitive ones still answers.
  EXPECT_EQ(Call(0x14, dwLow, BLOCK, DATA, PART_BASE + BLOCK).byAl, 0);
  Call(0x82, SIM_SIGNATURE_ZYR);
  EXPECT_EQ(FlashByte(BLOCK), 0xFF);
  EXPECT_EQ(SimFirmwareState().dwCompleteCount, 0u);
  // Raised with the password.
  PutBlob("pw");
  EXPECT_EQ(WriteBlock1(RaisedSession(LEVEL_PASSWORD), 0x33), 0);
  EXPECT_EQ(FlashByte(BLOCK), 0x33);
  // After the unlock the level is gone with the lock.
  Call(0x82, SIM_SIGNATURE_ZYR);
  EXPECT_EQ(WriteBlock1(SIM_SIGNATURE_ZYR, 0x44), ACCESS_PROHIBITED);
  EXPECT_EQ(FlashByte(BLOCK), 0x33);
}

TEST_F(FirmwareGuardsTest, APasswordNeedsTheSessionThatCarriesIt) {
  std::string sError;
  ASSERT_TRUE(SimCreateMachine(m_sDir, {"session.password=pw", "session.enabled=0"}, &sError)) << sError;
  EXPECT_FALSE(SimOpenMachine(m_sDir, &sError));
  EXPECT_NE(sError.find("[Session] Password"), std::string::npos) << sError;
}

TEST_F(FirmwareGuardsTest, ALockedRegionStaysLockedForTheRun) {
  Open({"flash.size=64K", "rommap.PlatformRegions=0:0:0x1000,2:0x1000:0x3000:0,1:0x4000:0xC000"});
  EXPECT_EQ(WriteBlock1(SIM_SIGNATURE_ZYR, 0x11), ME_LOCKED);
  EXPECT_EQ(Call(0x14, SIM_SIGNATURE_ZYR, BLOCK, DATA, PART_BASE + BLOCK).byAl, ME_LOCKED);
  // A range that only touches the region is refused whole.
  EXPECT_EQ(Call(0x15, SIM_SIGNATURE_ZYR, 2 * BLOCK, DATA, PART_BASE + 3 * BLOCK).byAl, ME_LOCKED);
  EXPECT_EQ(Call(0x15, SIM_SIGNATURE_ZYR, BLOCK, DATA, PART_BASE + 4 * BLOCK).byAl, 0);
  EXPECT_EQ(FlashByte(BLOCK), 0xFF);
  EXPECT_EQ(FlashByte(3 * BLOCK), 0xFF);
}
