// Saving the flash contents to a file (-O, -G): the whole part, or with
// [Region] BIOS = 1 only the BIOS region of the flash descriptor.
#pragma once

#include "KavritTypes.h"

// Statuses of ReadBiosRegionBuffer besides 0.
constexpr int BIOS_REGION_NOT_FOUND = 16;
constexpr int BIOS_REGION_READ_FAILED = 24;
constexpr int BIOS_REGION_PART_INFO_FAILED = 177;
constexpr int BIOS_REGION_NO_MEMORY = 185;
constexpr int BIOS_REGION_OUT_OF_RANGE = 181;

// The whole part, read first: the file is created only once the contents are
// in memory. True when the file was written whole.
bool SaveToFile(const char* pcPath);
bool SaveBiosRegionToFile(const char* pcPath);
// 0 with a heap buffer (ZYRFree) holding *pdwSize bytes, the BIOS region; else
// one of the statuses above and no buffer. Tells the firmware that the flash
// access is over (hook point 0 and function 16h with no action) either way.
int ReadBiosRegionBuffer(BYTE** ppbyBuffer, DWORD* pdwSize);
