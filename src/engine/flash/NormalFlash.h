// The normal writer: walks the flash block table and hands every block that is
// neither reserved nor unchanged to the careful block writer (compare, write,
// read back), with progress, verify retries and the PC speaker, and can hold
// the version-table block back to write it after all the others.
#pragma once

#include "KavritTypes.h"
#include "base/ArgValue.h"
#include "engine/image/RegionMap.h"

constexpr DWORD NORMAL_FLASH_MAX_ROW = 0x7FFF;
constexpr DWORD BEEP_DEFAULT_FREQUENCY = 440;
constexpr DWORD PIT_INPUT_FREQUENCY = 1193046;
constexpr DWORD BIOS_REGION_LOOKUP_MAX = 26;

// What GetBiosRegionEntry copies from the platform's region map.
struct BIOS_REGION_INFO {
  BYTE byType;
  DWORD dwOffset;
  DWORD dwSize;
};

// True when every block to be written is on the flash.
bool RunNormalFlash(bool bBeep);

// Before anything is read or written for the walk: every block it may hand to
// the firmware must fit one call's buffer in the current buffer mode. False,
// with a line that says what to change and code 43, when one does not: a walk
// that would stop at its first large block never starts.
bool CheckBlocksPassCallBuffer();
// True when one firmware call can carry dwSize bytes; otherwise says what
// cannot pass (pcBlocks: "Flash blocks", "ME blocks") and what to change,
// records code 43 and returns false, before anything is written.
bool RefuseUnlessCallBufferTakes(DWORD dwSize, const char* pcBlocks);

// The first BIOS entry (type 1) of a region map's raw list (null: the
// platform's map) into *psEntry; nothing on an AMD platform, without an output
// or when the list names no BIOS region.
void GetBiosRegionEntry(const EXTERNAL_ROM_MAP* psMap, BIOS_REGION_INFO* psEntry);

// The PC speaker through the interval timer's channel 2.
void SpeakerOn(DWORD dwFrequency);
void SpeakerOff();
