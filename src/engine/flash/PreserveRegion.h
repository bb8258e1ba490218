// What of the current flash contents survives an update, and what an update
// may be limited to: private areas that the new image moves, SMBIOS records
// of the "$DMI" area, selected ROM-map areas (-SPN, -SPO, -SPV, -SP:), and the
// merge of the current bytes of partly reserved blocks into the new image.
//
// Every operation that takes a new image buffer takes the prepared image of
// the whole part (g_dwFlashPartSize bytes, flash address - g_dwRomBaseAddr
// as offset), as FlashROM hands it to the writers.
#pragma once

#include "KavritTypes.h"
#include "engine/flash/ProtectArea.h"
#include "engine/image/VersionTable.h"

// --- Private areas that move ---------------------------------------------

extern BVDT_PROTECT_ENTRY* g_pCurPrivateProtect;
extern BVDT_PROTECT_ENTRY* g_pFilePrivateProtect;
extern BYTE g_bPrivateMapChanged;

// The "$OVRIX" list of the buffer into the table (PRIVATE_PROTECT_ROWS rows):
// with bPrivateOnly the FEh entries, else the others, in order, then the end
// row. False when the list is missing (message 38 " ($OVRIX)", code 32) or
// holds more entries than the table (message 100 " ($OVRIX)", code 33).
bool ParseProtectTable(const BYTE* pbyBuffer, DWORD dwLength, BVDT_PROTECT_ENTRY* psTable, BYTE bPrivateOnly);
// Over the current flash contents (g_pbyCurImgBuf, part size).
bool ParseProtectTableFromBuffer(BVDT_PROTECT_ENTRY* psTable);
// Over the whole image file.
bool ParseProtectTableFromFile(const char* pcPath, BVDT_PROTECT_ENTRY* psTable);
// -1 different counts, -2 a new area smaller than the current, 1 moved or
// grown, 0 the same.
int CompareProtectTables(const BVDT_PROTECT_ENTRY* psCurrent, const BVDT_PROTECT_ENTRY* psNew);
// Initialization's private-area step (needs g_pbyCurImgBuf read): parses both
// tables (a missing list falls back to g_asPlatformPrivateProtect and keeps
// its code 32), sets the selectors, compares, and on a move sets
// g_bPrivateMapChanged and clears every skip flag. False only when a list
// was refused (too many entries): the flash must not go on.
bool CheckPrivateAreaMovement(const char* pcImagePath);
// Copies each current private area (g_pbyCurImgBuf) to its new place in the
// new image. False, before any byte is copied, when a buffer is missing
// ("Allocate memory failed", code 43) or when an area does not lie wholly in
// the part or is larger than its new place (message 100, code 33).
bool CopyMovedPrivateAreas(const BVDT_PROTECT_ENTRY* psCurrent, const BVDT_PROTECT_ENTRY* psNew);

// --- SMBIOS records ("$DMI") ---------------------------------------------

constexpr DWORD SMBIOS_SAVE_SIZE = 4096;
extern BYTE g_abySmbiosSave[SMBIOS_SAVE_SIZE];
extern DWORD g_dwSmbiosStart;  // offset in the part of the first record
extern DWORD g_dwSmbiosEnd;    // offset in the part of the end byte

constexpr int SMBIOS_AREA_NOT_FOUND = 0;
constexpr int SMBIOS_AREA_FOUND = 1;
constexpr int SMBIOS_AREA_BAD = -1;  // records past the data, or more than the destination holds
// Finds "$DMI" (at a multiple of 4) and copies its records (up to the end
// byte FFh, a record length below 5 also ends them) to pbyDestination
// (dwDestinationSize bytes), setting g_dwSmbiosStart and g_dwSmbiosEnd as
// offsets in the image when any record was walked.
int FindSmbiosTable(BYTE* pbyDestination, DWORD dwDestinationSize, const BYTE* pbyImage, DWORD dwLength);
// Saves the current firmware's records. False when the flash could not be read
// or its area does not fit the save area (message 73, code 11; or message 55,
// code 36): the update must then stop before any write.
bool SaveSmbiosStructures();
// Rebuilds the new image's "$DMI" area as a valid list: the selected saved
// records (flag FFh) in their saved order, then the new image's records of
// the types none was kept of, then the end byte; the area offers its own
// records' bytes and the erased (FFh) bytes after them, at most the save
// area. True when nothing was saved; false, the image untouched, when the new
// image has no "$DMI" at the saved place (message 38 " ($DMI)", code 32) or
// the list does not fit (message 55 " ($DMI)", code 36).
bool RestoreSmbiosStructures(BYTE* pbyNewImage);

// --- Selected areas and the merge of reserved ranges -----------------------

constexpr int SECURE_DATA_ENTRIES = 32;
#pragma pack(push, 1)
struct SECURE_DATA_ENTRY {
  BYTE byType;
  DWORD dwSize;
  DWORD dwAddress;  // 0: unused
};
#pragma pack(pop)
static_assert(sizeof(SECURE_DATA_ENTRY) == 9);
extern SECURE_DATA_ENTRY g_asSecureData[SECURE_DATA_ENTRIES];

// The selected areas from function 1Eh. Without an area option a failing 1Eh
// leaves none (true). With one (bFlashSecureDataOnly) the run must not go on
// when false: 1Eh failed (message 2 " (1Eh)", code 16) or holds no area of
// the asked types (message 50, code 33). More selected areas than the table
// holds are refused too (message 50 " (1Eh)", code 33).
bool GetSecureDataMap();
// With an area option (bFlashSecureDataOnly): every block skipped but those
// that touch a selected area and were chosen before (IsRowChosen); the protect
// range table replaced by the parts of those blocks outside the areas and by
// function 12h's private areas, which are kept inside the areas too. False,
// with every block skipped, when no selected area lies in the part or in a
// chosen block (message 50, code 33) or the ranges to keep do not fit the
// table (message 50 " (1Eh)", code 33): nothing may be written.
bool ProcessSecureDataBlock();
// For each reserved range: blocks wholly inside are not written; blocks partly
// inside that the update chose (IsRowChosen) are written with the current
// bytes of the range merged into the new image, the others stay unwritten. In
// update-block mode the buffer holds the piece from its offset 0 and every
// reserved byte inside the piece takes its current value. False when a block could not be read (its report made, code 11):
// nothing may then be written.
bool ReProcessBlock(BYTE* pbyNewImage);

// --- One area from a file (-PBI:) -------------------------------------------

// The file's payload ("$KTS" header left out) into the new image at the area's
// place, the bytes of the area past it erased (FFh); every block skipped but
// the area's. False, nothing read, when the file cannot be opened or read or
// holds no data (message 0, class 3), the area is empty or does not lie wholly
// in the part (message 51, code 39), or the payload is larger than the area
// (message 86). An OEM Binary area of a TORVEX platform must also be known to
// the firmware (message 56), hold a firmware volume (message 57) whose header
// checksum is right (message 11), and the firmware password must pass.
bool LoadOnlyProtectAreaFromFile(const char* pcFileName, BYTE* pbyNewImgBuf, DWORD dwRomBaseAddr, DWORD dwAreaType,
                                 DWORD dwAreaAddress, DWORD dwAreaSize, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned);
