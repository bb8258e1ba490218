// Reading and writing the flash part through the firmware (functions 14h and
// 15h): the careful block writer (compare, write, read back) and the readers
// of the whole part, with the fast path through the memory window.
#pragma once

#include "KavritTypes.h"

// 1 once a block was handed to the firmware for writing; 0 after a failed
// block write. The completion record reports it.
extern BYTE g_bRomWritten;

// True when the range was read (copied to pbyDestination, *pbyMeLocked = 0) or
// lies in a locked ME region (nothing copied, *pbyMeLocked = 1). pbyMeLocked may be null.
bool SMI_ReadRom(DWORD dwAddress, DWORD dwSize, BYTE* pbyDestination, BYTE* pbyMeLocked);
// True when the block is on the flash: written and verified, equal already,
// ME-locked, or skipped by the firmware.
bool SMI_WriteRom(DWORD dwAddress, const BYTE* pbyData, DWORD dwSize);
// The whole part, row by row with progress, into pbyDestination (which holds
// the part size). ME-locked rows stay zero.
bool ReadCurrentROM(DWORD* pdwSize, BYTE* pbyDestination);
// The part into g_pbyCurImgBuf: from the memory window when that holds
// "$BVDT", else row by row through function 14h.
bool ReadCurrentRomToBuffer();
// The part's memory window into g_pbyCurImgBuf; true when the copy holds "$BVDT".
bool ReadRomFromMemory();
