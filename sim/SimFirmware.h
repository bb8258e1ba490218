// The simulated firmware's interface functions ("$ZYR" calls): what the parts
// share (the per-function faults, the small state file, setting readers) and
// what tests look at and steer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SimSmi.h"

// --- For tests ------------------------------------------------------------

// The function answers byStatus without doing anything: iTimes times from
// now, or always (-1).
void SimFirmwareFail(uint8_t byFunction, uint8_t byStatus, int iTimes);
// The function answers byStatus on its n-th call only (1 = the next call).
void SimFirmwareFailOnCall(uint8_t byFunction, uint8_t byStatus, uint32_t dwCall);
// No handler takes the function from now on: AL keeps the command value.
void SimFirmwareUnhandled(uint8_t byFunction);
void SimFirmwareClearFaults();
// Calls of the function that reached the firmware since the machine opened.
uint32_t SimFirmwareCallCount(uint8_t byFunction);

// What the firmware was told, kept in the machine's firmware.state.
struct SIM_FIRMWARE_STATE {
  uint32_t dwCompleteCount;   // function 16h calls accepted
  uint8_t byCompleteAction;   // CL of the last one: 0 none, 1 shut down, 2 reboot
  uint8_t byClearCmos;        // CH of the last one
  uint8_t byCompleteStatus;   // the status byte of the last one's record
  // 1Fh ids since the machine opened, oldest first (the last 64): in-process only.
  std::vector<uint32_t> adwHookPoints;
  // 1Fh calls per id, kept in the file across runs, and the id of the last one.
  std::map<uint32_t, uint32_t> mHookPointCounts;
  bool bAnyHookPoint;
  uint32_t dwLastHookPoint;
  uint8_t byRomIndex;         // 54h: the selected ROM
};
SIM_FIRMWARE_STATE SimFirmwareState();
// The words of the last board-type request (19h).
const std::vector<std::string>& SimFirmwareBoardWordsAsked();

// --- For the firmware parts -----------------------------------------------

// Registers the "$ZYR" handler of a function on the interface's port and
// value; the faults of [Faults] SmiNNh and of the calls above come first, then
// the session's refusal of a sensitive function (01h access prohibited).
void SimFirmwareRegister(uint8_t byFunction, SIM_SMI_HANDLER pfnHandler);
// The same on another port and command value (54h answers on B2h/EFh too).
void SimFirmwareRegisterOn(uint16_t wPort, uint8_t byValue, uint8_t byFunction, SIM_SMI_HANDLER pfnHandler);
// For tests that stand in for a function: asked before the part that serves it.
void SimFirmwareOverride(uint8_t byFunction, SIM_SMI_HANDLER pfnHandler);

void SimSetAl(MACHINE_SMI_REGS* pRegs, uint8_t byAl);
void SimSetAh(MACHINE_SMI_REGS* pRegs, uint8_t byAh);

// The state file: read on attach, replaced whole after each change that a
// later run or the user reads at once (the after-flash action, the ROM index).
SIM_FIRMWARE_STATE& SimFirmwareMutableState();
bool SimFirmwareSaveState();
// A hook point, counted in memory: the file takes it at the next save, or when
// the run ends or the machine closes. A power cut before that loses it, as a
// real firmware's counters in RAM would be lost.
void SimFirmwareCountHookPoint(uint32_t dwId);

// machine.ini readers; false with a message naming the key.
bool SimFirmwareNumber(const char* pcSection, const char* pcKey, const char* pcDefault, uint64_t qwMax,
                       uint64_t* pqwValue, std::string* psError);
// A size with an optional K or M suffix (64K, 1M, 0x1000), at most qwMax.
bool SimFirmwareSize(const char* pcSection, const char* pcKey, const char* pcDefault, uint64_t qwMax,
                     uint64_t* pqwValue, std::string* psError);
// "AA BB CC" or "AABBCC" (blanks ignored) into bytes.
bool SimFirmwareHexBytes(const char* pcSection, const char* pcKey, std::vector<uint8_t>* pabyBytes,
                         std::string* psError);

// One entry of a [RomMap] list: TYPE:ADDRESS:SIZE[:EXTRA], or ADDRESS:SIZE[:EXTRA]
// untyped (type 0); the extra field is an attribute or an access byte.
struct SIM_MAP_ITEM {
  uint8_t byType;
  uint32_t dwAddress;
  uint32_t dwSize;
  uint32_t dwExtra;
};
// sList, comma-separated, into at most nMax entries: the type below FFh, the
// address and size up to FFFFFFFFh (with an optional K or M suffix), the extra field up to dwExtraMax (dwDefaultExtra
// when left out). False with a message naming [RomMap] pcKey and the entry.
bool SimFirmwareMapList(const char* pcKey, const std::string& sList, bool bTyped, size_t nMax, uint32_t dwExtraMax,
                        uint32_t dwDefaultExtra, std::vector<SIM_MAP_ITEM>* pasItems, std::string* psError);

// True when the range of the part touches a platform region that function
// 17h reports unwritable: the chipset keeps the host out of it, so 14h and 15h
// answer 2Ah there. The locks are those the machine started with.
bool SimFirmwareRegionLocked(uint32_t dwOffset, uint32_t dwLength);

// True when the host may not write any byte of the range: a [Flash] MeLocked
// range or a region the platform locks. Every function that writes the part
// (15h, 42h PFAT records, 51h) refuses such a range, as the chipset would.
bool SimFirmwareFlashLocked(uint32_t dwOffset, uint32_t dwLength);

// The firmware's own write of a range of the part (the writers that hand it
// the image): each block it touches is written whole, in place, as 15h
// writes; false when the range passes the part's end.
bool SimFirmwareWriteFlash(uint32_t dwOffset, const uint8_t* pbyData, uint32_t dwLength);

constexpr uint8_t SIM_ANSWER_SUCCESS = 0x00;
constexpr uint8_t SIM_ANSWER_ACCESS_PROHIBITED = 0x01;
constexpr uint8_t SIM_ANSWER_OB_LEN_TOO_SMALL = 0x02;
constexpr uint8_t SIM_ANSWER_VAR_NOT_FOUND = 0x10;
constexpr uint8_t SIM_ANSWER_WRONG_OB_FORMAT = 0x11;
constexpr uint8_t SIM_ANSWER_OB_CHECKSUM_FAILED = 0x12;
constexpr uint8_t SIM_ANSWER_READ_FAIL = 0x24;
constexpr uint8_t SIM_ANSWER_WRITE_FAIL = 0x25;
constexpr uint8_t SIM_ANSWER_NOT_SUPPORTED = 0xEF;
constexpr uint32_t SIM_SIGNATURE_ZYR = SimSignatureHighFirst("$ZYR");
constexpr size_t SIM_HOOK_POINTS_KEPT = 64;
