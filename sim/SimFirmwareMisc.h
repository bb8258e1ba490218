// The firmware's services that no flow of the program calls: the callback
// calls (function 52h and the "$WOB" door), boot types (53h), the single
// capsule block (48h) and the SMBIOS door (command byte 47h, "$YRM"), and the
// PM1a control register of the ACPI soft-off. Each service answers EFh until
// a test scripts it; every call is recorded with the buffer it named.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MachineIf.h"

struct SIM_MISC_CALL {
  std::string sService;            // "48h", "52h", "53h", "$WOB", or "$YRM 50h" (the SMBIOS function)
  MACHINE_SMI_REGS sRegs;          // as loaded
  std::vector<uint8_t> abyBuffer;  // the buffer the call named, as the firmware found it
};
const std::vector<SIM_MISC_CALL>& SimMiscCalls();

// Callback-list calls (52h with a list, "$WOB") answer 00h: the result area
// gets one entry per status, with the ids of the list's entries in order,
// and the data area before the list is given back inverted.
void SimMiscScriptCallbackStatuses(const std::vector<uint16_t>& awStatuses);
// 52h with a header ("$TOQ" at EDI): answer byAnswer and put dwResult in the
// header's result field.
void SimMiscScriptCallbackHeader(uint8_t byAnswer, uint32_t dwResult);
// 53h answers byAnswer and fills the buffer after its size word with byFill.
void SimMiscScriptBootType(uint8_t byAnswer, uint8_t byFill);
// The SMBIOS door answers: 50h with the table below, 51h with a structure
// made from the handle, 52h and 54h with 00h, 55h-57h over a small GPNV store.
void SimMiscScriptSmbios();

constexpr uint8_t SIM_SMBIOS_REVISION = 0x32;
constexpr uint16_t SIM_SMBIOS_STRUCTURES = 9;
constexpr uint16_t SIM_SMBIOS_LARGEST = 0x85;
constexpr uint32_t SIM_SMBIOS_TABLE_ADDRESS = 0x000F1000;
constexpr uint16_t SIM_SMBIOS_TABLE_LENGTH = 0x0321;
constexpr uint16_t SIM_GPNV_HANDLE = 0x0001;
constexpr uint16_t SIM_GPNV_MIN_SIZE = 0x0010;
constexpr uint16_t SIM_GPNV_SIZE = 0x0100;
constexpr uint32_t SIM_GPNV_BASE = 0xFFF80000;
constexpr uint16_t SIM_GPNV_LOCK_WORD = 0x1234;
constexpr uint32_t SIM_SMBIOS_CONTROL_DATA = 0x00000001;

// The PM1a control register the FACP names (SIM_PM1A_CNT_PORT): it keeps what
// is written and never puts the machine to sleep.
constexpr uint16_t SIM_PM1A_CNT_START = 0x0001;  // SCI_EN
uint16_t SimMiscPm1aControl();
