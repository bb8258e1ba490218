// The reserved ranges that the block table's skip flags are marked from: the
// private areas and ROM-map regions the firmware keeps, and the parts of the
// part outside a -PBI: update range.
#pragma once

#include "KavritTypes.h"

constexpr int PROTECT_RANGE_SLOTS = 254;

// Inclusive first and last flash addresses; a start of 0 marks an unused slot.
struct PROTECT_RANGE_TABLE {
  DWORD adwStart[PROTECT_RANGE_SLOTS];
  DWORD adwEnd[PROTECT_RANGE_SLOTS];
};

extern PROTECT_RANGE_TABLE g_sProtectRangeTable;
// Private entries the firmware reported (slots 0 .. count - 1).
extern DWORD g_dwProtectRangeCount;
