/*
 * Prints one block-table row per call and adds its size to a position the caller keeps between
 * calls; walking the rows in order brings that position to the part size.
 */
#include "engine/flash/FlashBlockWalk.h"

#include "engine/flash/FlashLayout.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

void FlashBlockWalkStep(DWORD dwIndex, DWORD* pdwPosition) {
  if (pdwPosition == nullptr || dwIndex >= g_dwBlockCount || dwIndex >= FLASH_TABLE_SIZE) return;
  const FLASH_BLOCK_ENTRY& sRow = g_sBlockTable[dwIndex];
  ZYRPrintf(sRow.bySkip ? "[Protect] Addr: %08X Size: %X\n" : "[Flash] Addr: %08X Size: %X\n", sRow.dwAddress,
            sRow.dwSize);
  *pdwPosition += sRow.dwSize;
  if (*pdwPosition >= g_dwFlashPartSize) ZYRPrintf("\n                        Flash complete!\n");
}
