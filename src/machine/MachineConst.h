// Values the program and the machine must agree on.
#pragma once

#include <cstdint>

// Platform vendor ids reported by the interface identity call (function 10h).
constexpr uint16_t VENDOR_ID_KELM = 0x0101;
constexpr uint16_t VENDOR_ID_QUENDA = 0x0202;
constexpr uint16_t VENDOR_ID_TORVEX = 0x0303;
constexpr uint16_t VENDOR_ID_OEM4 = 0x0404;
constexpr uint16_t VENDOR_ID_OEM5 = 0x0505;

// Defaults of the SMI command port and the command value of the interface.
constexpr uint16_t MACHINE_DEFAULT_SMI_PORT = 0xB2;
constexpr uint8_t MACHINE_DEFAULT_SMI_VALUE = 0xEF;

// The flash part's memory window ends at 4 GB.
constexpr uint64_t MACHINE_PHYS_LIMIT = 0x100000000ULL;
