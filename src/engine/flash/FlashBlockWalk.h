// A block-table walk that shows each row as it is passed, for OEM builds that
// report their own flash progress; no flow of this program calls it.
#pragma once

#include "KavritTypes.h"

// Shows row dwIndex ("[Protect]" for a reserved row, "[Flash]" otherwise),
// advances *pdwPosition by its size and, at the end of the part, shows that
// the flash is complete. A row past the table shows and moves nothing.
void FlashBlockWalkStep(DWORD dwIndex, DWORD* pdwPosition);
