// The flash part as the firmware describes it (function 13h): its size, the
// ROM base where it is mapped below 4 GB, and the block table with one row per
// erase block and a skip flag. Every read, write and check of the update rests
// on these facts; the small accessors, the marking of reserved blocks and the
// flash-started flag live here too.
#pragma once

#include "base/ArgValue.h"
#include "KavritTypes.h"
#include "engine/flash/ProtectRangeTable.h"
#include "generic/smi/smi_func.h"

constexpr DWORD FLASH_TABLE_SIZE = 0x8000;
constexpr DWORD FLASH_BLOCK_MAP_BUFFER_SIZE = 256;
constexpr DWORD FLASH_LARGE_PART_SIZE = 0x1400000;  // above this the image buffers grow
constexpr DWORD FLASH_IMAGE_BUFFER_SLACK = 0x400000;


struct FLASH_BLOCK_ENTRY {
  DWORD dwAddress;
  DWORD dwSize;
  BYTE bySkip;  // 1: reserved, not written
};

// Rows in ascending address order covering the part from the ROM base.
extern FLASH_BLOCK_ENTRY g_sBlockTable[FLASH_TABLE_SIZE];
extern DWORD g_dwBlockCount;
extern DWORD g_dwBlockSize;  // 64 KB when the map has 64 KB blocks, else the first row's size
extern DWORD g_dwFlashPartSize;
extern DWORD g_dwRomBaseAddr;  // 4 GB - part size
// Where the block walk stands in the part (update-block mode starts it elsewhere).
extern DWORD g_dwNewImgIndex;

// Update-block mode ([UpdateBlock] PatchFv, -E:): the walk writes one piece from its address.
bool IsUpdateBlockMode();
extern BYTE g_bFlashStarted;
extern BYTE g_byFlashCompleteAction;  // 0 none, 1 shut down, 2 reboot

// Secure-boot areas (first and last address), filled by the secure-boot query.
extern BYTE g_bSecureBootSupported;
extern DWORD g_dwNvStorageStart;
extern DWORD g_dwNvStorageEnd;
extern DWORD g_dwFactoryCopyStart;
extern DWORD g_dwFactoryCopyEnd;

// Function 13h into the part size, the ROM base and the block table. The
// update range is the -PBI: region (used only with bFlashProtectRegion).
// pBlockTable holds FLASH_TABLE_SIZE rows. False, with the table untouched,
// on a failed call, a part size of 0 or one too large to buffer, a map that
// does not cover the part exactly, or a -PBI: or update-block refusal.
bool SMI_GetFlashPartInfo(DWORD* pdwPartSize, DWORD dwUpdateStart, DWORD dwUpdateSize, BYTE byFlashPartType,
                          const ARG_VALUE* pArgValue, DWORD* pdwRomBase, DWORD* pdwBlockIndex, DWORD* pdwBlockSize,
                          PROTECT_RANGE_TABLE* pProtectTable, DWORD dwProtectCount, FLASH_BLOCK_ENTRY* pBlockTable,
                          DWORD* pdwPartSizeCopy);
// The same for a caller that may not need the layout at all: a failed call
// is only logged (no message, no return code), so the command that does need
// it can report the failure in its own words and code.
bool SMI_GetFlashPartInfoUnreported(DWORD* pdwPartSize, DWORD dwUpdateStart, DWORD dwUpdateSize,
                                    BYTE byFlashPartType, const ARG_VALUE* pArgValue, DWORD* pdwRomBase,
                                    DWORD* pdwBlockIndex, DWORD* pdwBlockSize, PROTECT_RANGE_TABLE* pProtectTable,
                                    DWORD dwProtectCount, FLASH_BLOCK_ENTRY* pBlockTable, DWORD* pdwPartSizeCopy);

void SetBlockCount(DWORD dwCount);
DWORD GetBlockCount();
FLASH_BLOCK_ENTRY* GetBlockTable();
DWORD GetRomBaseAddress();
DWORD GetPartSize();
void SetAllBlockSkipFlags(BYTE byValue);
// Every used row that overlaps [dwStart, dwEnd] (inclusive) gets the flag.
void MarkBlocksInRange(DWORD dwStart, DWORD dwEnd, BYTE byValue);
void MarkReservedBlock();
// The rows the update chose to write (region options, -PBI:, the selected
// areas) as the skip flags stand now: a later pass that keeps reserved bytes
// may write a row again only when it was chosen. A fresh block table has every
// row chosen.
void RememberChosenRows();
bool IsRowChosen(DWORD dwRow);

bool IsAddressInRom(DWORD dwAddress);
bool RomAddressToOffset(DWORD dwAddress, DWORD* pdwOffset);

// The first entry of the type in a list of 10-byte region entries ended by
// type FFh, looked at no further than dwListSize bytes and 26 entries.
constexpr DWORD REGION_MAP_MAX_ENTRIES = 26;
bool FindRegionMapEntry(BYTE byType, ROM_REGION_ENTRY* pEntry, const BYTE* pbyList, DWORD dwListSize);
// The same in the platform's raw region list.
bool GetPlatformRegionEntry(BYTE byType, ROM_REGION_ENTRY* pEntry);

void ShowBlockProgress(const char* pcTitle, DWORD dwAddress, int iPercent);
void NotifyFlashStart(const char* pcText);
void SetFlashStarted(BYTE bStarted);
BYTE HasFlashStarted();
void SetFlashCompleteAction(BYTE byAction);
BYTE GetFlashCompleteAction();

// The layout back to "not yet described", for a fresh run in the same process.
void ResetFlashLayout();
