// The few firmware calls that options make before the interface is opened
// (-CSGET, -CSSET:, -NOSYSRQ). They stand apart so that the parser reaches the
// firmware through one narrow place.
#pragma once

#include "KavritTypes.h"

constexpr BYTE ROM_INDEX_ANSWER_SUCCESS = 0x00;

// Function 54h after a search for the SMI port and value (the defaults stay
// when the search fails). The answer byte; the outputs only on success.
BYTE QueryBiosRomIndexEarly(int* piNumOfRoms, int* piCurrentRom);
BYTE SelectBiosRomIndexEarly(int iIndex);

// The session's SysRq flag cleared.
void ClearSysRqFlagEarly();
