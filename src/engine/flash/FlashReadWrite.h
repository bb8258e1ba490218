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
// True when the block is on the flash: written and verified, or equal
// already, or skipped by the firmware; or when a lock keeps it (noted).
bool SMI_WriteRom(DWORD dwAddress, const BYTE* pbyData, DWORD dwSize);
// True when the platform's region map says the host may not write the block.
bool IsBlockLockedByPlatform(DWORD dwAddress, DWORD dwSize);
// A block a lock kept from being written (the platform's map, a locked read
// or a 2Ah answer to a write): the log says so, and a block of the BIOS
// region is counted, since the update is then not complete.
void NoteLockedBlock(DWORD dwAddress, DWORD dwSize);
// The BIOS region's blocks a lock kept from being written since the last reset.
DWORD GetLockedBiosBlockCount();
// The blocks a piece, region or area option asked for that a lock kept unwritten (reset with the count above).
DWORD GetLockedAskedBlockCount();
void ResetLockedBiosBlockCount();
// The whole part, row by row with progress, into pbyDestination (which holds
// the part size). ME-locked rows stay zero.
bool ReadCurrentROM(DWORD* pdwSize, BYTE* pbyDestination);
// The part into g_pbyCurImgBuf: from the memory window when that holds
// "$BVDT", else row by row through function 14h.
bool ReadCurrentRomToBuffer();
// The part's memory window into g_pbyCurImgBuf; true when the copy holds "$BVDT".
bool ReadRomFromMemory();
