// The simulated firmware's refusals as any program meets them at the SMI,
// whichever way it calls: the interface password in front of the sensitive
// functions, and platform regions locked against the host.
#include <cstring>
#include <string>
#include <vector>

#include "SimCrc32.h"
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

namespace {

constexpr uint32_t REQUEST = 0x40000;  // RAM for an extra-data request
constexpr uint8_t TYPE_PFAT_BLOCK = 0x58;
constexpr uint8_t TYPE_PFAT_STATUS = 0x5A;
constexpr uint32_t PFAT_STATUS_LOCKED = 0x8;

// Function 51h writes a block of the image that 50h took whole.
uint8_t WriteByToolMaster(uint32_t dwOffset) {
  const std::vector<uint8_t> aby(PART, 0x33);
  SimPhysWrite(DATA, aby.data(), PART);
  EXPECT_EQ(Call(0x50, SIM_SIGNATURE_ZYR, 1, 0, 0).byAl, 0);
  EXPECT_EQ(Call(0x50, SIM_SIGNATURE_ZYR, PART, 0, DATA).byAl, 0);
  return Call(0x51, SIM_SIGNATURE_ZYR, BLOCK, dwOffset, PART_BASE + dwOffset).byAl;
}

// 41h's "$EDI" request of a type and size; the answer lands over it.
void Announce(uint8_t byType, uint32_t dwSize) {
  uint8_t aby[14] = {'$', 'E', 'D', 'I', 14};
  aby[8] = byType;
  std::memcpy(aby + 10, &dwSize, 4);
  SimPhysWrite(REQUEST, aby, sizeof(aby));
  EXPECT_EQ(Call(0x41, SIM_SIGNATURE_ZYR, REQUEST).byAl, 0);
}

// One PFAT block record (header, a block of data, certificate) for the part
// offset, sent by 42h; the status the firmware then reports.
uint32_t WriteByPfatRecord(uint32_t dwOffset) {
  std::vector<uint8_t> aby(20 + BLOCK + 8, 0x44);
  const uint32_t adwHeader[5] = {0x48424650 /* "PFBH" */, 20, dwOffset, BLOCK, 0};
  std::memcpy(aby.data(), adwHeader, sizeof(adwHeader));
  const uint32_t adwCert[2] = {0x53434650 /* "PFCS" */, SimCrc32(aby.data(), 20 + BLOCK)};
  std::memcpy(aby.data() + 20 + BLOCK, adwCert, sizeof(adwCert));
  SimPhysWrite(DATA, aby.data(), static_cast<uint32_t>(aby.size()));
  Announce(TYPE_PFAT_BLOCK, static_cast<uint32_t>(aby.size()));
  EXPECT_EQ(Call(0x42, SIM_SIGNATURE_ZYR, 0, DATA, static_cast<uint32_t>(aby.size())).byAl, 0);
  Announce(TYPE_PFAT_STATUS, 0);
  uint8_t abyAnswer[20] = {};
  SimPhysRead(REQUEST, abyAnswer, sizeof(abyAnswer));
  uint32_t dwStatus = 0;
  std::memcpy(&dwStatus, abyAnswer + 16, 4);
  return dwStatus;
}

}  // namespace

// The writers that hand the firmware the data keep out of a locked region as
// 15h does: a program that sends such a block sees it refused, the flash unchanged.
TEST_F(FirmwareGuardsTest, EveryFunctionThatWritesThePartRefusesALockedRegion) {
  Open({"flash.size=64K", "rommap.PlatformRegions=0:0:0x1000,2:0x1000:0x3000:0,1:0x4000:0xC000", "pfat.Enable=1"});
  EXPECT_EQ(WriteByToolMaster(BLOCK), ME_LOCKED);
  EXPECT_EQ(FlashByte(BLOCK), 0xFF);
  EXPECT_EQ(WriteByToolMaster(4 * BLOCK), 0);
  EXPECT_EQ(FlashByte(4 * BLOCK), 0x33);
  EXPECT_EQ(WriteByPfatRecord(2 * BLOCK), PFAT_STATUS_LOCKED);
  EXPECT_EQ(FlashByte(2 * BLOCK), 0xFF);
  EXPECT_EQ(WriteByPfatRecord(5 * BLOCK), 0u);
  EXPECT_EQ(FlashByte(5 * BLOCK), 0x44);
}
