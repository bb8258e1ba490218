// Physical memory: a sparse 4 GB address space. RAM (conventional memory, the
// BIOS area, extended memory up to [Memory] Size and the firmware's range)
// comes into being page by page when first written and reads as zeros before;
// an address where no memory is reads all ones and ignores writes; regions
// (the flash window, and what the firmware parts map) answer for their own ranges.
#pragma once

#include <cstdint>
#include <functional>

// dwOffset is relative to the region's base.
using SIM_PHYS_READ = std::function<void(uint32_t dwOffset, uint8_t* pbyBuffer, uint32_t dwLength)>;
using SIM_PHYS_WRITE = std::function<void(uint32_t dwOffset, const uint8_t* pbyData, uint32_t dwLength)>;

// A range answered by a part instead of RAM; an empty write function makes it
// read-only (writes are ignored, as a ROM ignores them). Regions must not overlap.
void SimMapPhysRegion(uint32_t dwBase, uint64_t qwSize, SIM_PHYS_READ pfnRead, SIM_PHYS_WRITE pfnWrite);

// The same as the machine calls, for the firmware parts (no lazy open).
bool SimPhysRead(uint64_t qwAddress, void* pBuffer, uint32_t dwLength);
bool SimPhysWrite(uint64_t qwAddress, const void* pData, uint32_t dwLength);

// The end of RAM from address 0 ([Memory] Size).
uint64_t SimRamTop();

// Conventional memory ends where the video memory and option ROMs begin.
constexpr uint32_t SIM_CONVENTIONAL_END = 0xA0000;
constexpr uint64_t SIM_DEFAULT_RAM_SIZE = 1024ull * 1024 * 1024;

// The BIOS area where the firmware parts place the ACPI root pointer, the
// tables and the interface's signature structure (plain RAM, written on attach).
constexpr uint32_t SIM_BIOS_AREA_BASE = 0xE0000;
constexpr uint32_t SIM_BIOS_AREA_END = 0x100000;

// Memory the firmware keeps for itself (reserved buffers, tables that do not
// fit the BIOS area): 4 KB aligned, zeroed, taken in order from a 16 MB range
// below 2 GB. 0 when the range is used up.
uint32_t SimReserveFirmwareMemory(uint32_t dwSize);
constexpr uint32_t SIM_FIRMWARE_MEMORY_BASE = 0x7F000000;
constexpr uint32_t SIM_FIRMWARE_MEMORY_END = 0x80000000;

// The segment where the DOS arena ends; the extended BIOS data area follows it.
constexpr uint16_t SIM_EBDA_SEGMENT = 0x9FC0;
