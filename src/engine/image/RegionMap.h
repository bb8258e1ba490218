// The region maps of a flash part in descriptor mode: how the platform's part
// is divided (flash descriptor, BIOS, ME, GbE, platform data, chipset regions)
// and how the new image divides it, both as function 17h reports them; their
// comparison, the choice of what to write, and the moving of a special region.
#pragma once

#include "engine/image/ImageLoad.h"
#include "KavritTypes.h"
#include "base/ArgValue.h"
#include "engine/image/VersionTable.h"
#include "engine/firmware/FirmwareChecks.h"
#include "engine/flash/ProtectArea.h"

constexpr DWORD EXTERNAL_REGION_ENTRY_SIZE = 10;
constexpr DWORD EXTERNAL_REGION_LIST_SIZE = 256;
// Entry positions of a 256-byte list: offsets 0 to 250. The last position
// holds only 6 bytes of the list, so every raw list keeps EXTERNAL_REGION_
// LIST_GUARD zero bytes after it and an entry there reads them, never beyond.
constexpr DWORD EXTERNAL_REGION_MAX_ENTRIES = 26;
constexpr DWORD EXTERNAL_REGION_LIST_GUARD = 4;
constexpr DWORD EXTERNAL_ROM_MAP_INPUT_SIZE = 4096;  // the image head the firmware reads
constexpr DWORD EXTERNAL_ROM_MAP_OUTPUT_SIZE = 512;  // platform list, then image list
constexpr int EXTERNAL_REGION_SUMMARY_TYPES = 5;

constexpr BYTE EXTERNAL_REGION_END = 0xFF;
constexpr BYTE EXTERNAL_REGION_TYPE_DESC = 0;
constexpr BYTE EXTERNAL_REGION_TYPE_BIOS = 1;
constexpr BYTE EXTERNAL_REGION_TYPE_ME = 2;
constexpr BYTE EXTERNAL_REGION_TYPE_GBE = 3;
constexpr BYTE EXTERNAL_REGION_TYPE_PLATFORM_DATA = 4;
constexpr BYTE EXTERNAL_REGION_TYPE_NONE_SELECTED = 5;
constexpr BYTE EXTERNAL_REGION_TYPE_CHIPSET_LAST = 0xFD;
constexpr BYTE EXTERNAL_REGION_TYPE_IGNITION_ME = 0x20;

#pragma pack(push, 1)
struct EXTERNAL_REGION_ENTRY {
  BYTE byType;
  DWORD dwOffset;  // from the start of the flash part
  DWORD dwSize;
  BYTE byAccess;  // 0: the region may not be written
};
#pragma pack(pop)
static_assert(sizeof(EXTERNAL_REGION_ENTRY) == EXTERNAL_REGION_ENTRY_SIZE, "wire format");

struct EXTERNAL_REGION_SUMMARY {
  DWORD dwReserved;   // always 0
  DWORD dwTotalSize;  // all entries of the type (held at FFFFFFFFh rather than wrap)
  BYTE byAccess;      // of the type's last entry
};

struct EXTERNAL_ROM_MAP {
  EXTERNAL_REGION_SUMMARY asRegion[EXTERNAL_REGION_SUMMARY_TYPES];  // types 0 to 4
  BYTE abyRawList[EXTERNAL_REGION_LIST_SIZE + EXTERNAL_REGION_LIST_GUARD];
};

extern EXTERNAL_ROM_MAP g_sPlatformExtRomMap;
extern EXTERNAL_ROM_MAP g_sFileExtRomMap;

// Function 17h in its map form, tried g_iSmiErrorRetry + 1 times. Either map
// may be NULL, and the image bytes too (the firmware then reads a zeroed head).
// A map that this call does not fill ends up empty (only the end marker).
bool SMI_GetExternalRomMap(EXTERNAL_ROM_MAP* psPlatformMap, EXTERNAL_ROM_MAP* psImageMap, const BYTE* pbyImage,
                           DWORD dwLength);
// pbyList holds EXTERNAL_REGION_LIST_SIZE bytes.
bool ParseExternalRomMap(EXTERNAL_ROM_MAP* psMap, const BYTE* pbyList);
// Zeroed, with the end marker at the first entry.
void EmptyExternalRomMap(EXTERNAL_ROM_MAP* psMap);
// The raw list's entry at an index; false at the end marker and past the last
// entry position.
bool GetExternalRegionEntry(const EXTERNAL_ROM_MAP* psMap, DWORD dwIndex, EXTERNAL_REGION_ENTRY* psEntry);
// The first region of the platform's map that the host may not write (access
// 0) and that shares a byte with dwSize bytes at part offset dwOffset. What
// the platform forbids, no writer writes, whatever the settings say.
bool FindLockedPlatformRegion(DWORD dwOffset, DWORD dwSize, EXTERNAL_REGION_ENTRY* psEntry);
// True when dwSize bytes at part offset dwOffset share a byte with a BIOS
// region of the platform's map.
bool OverlapsPlatformBiosRegion(DWORD dwOffset, DWORD dwSize);
// True when every platform region has an image region of the same type,
// offset and size (or [Region] SkipRegionCheck is set). An image list with
// overlapping regions, a region past the end of the part or one of size 0 or
// wrapping past 4 GB is refused first, whatever the settings (code 21).
bool isSameRegionMap(const EXTERNAL_ROM_MAP* psImageMap, const EXTERNAL_ROM_MAP* psPlatformMap);
// True when no region of the list overlaps another, is empty, wraps or ends
// past a part of dwPartSize bytes: an image with any other list is refused.
bool IsWellFormedRegionList(const EXTERNAL_ROM_MAP* psMap, DWORD dwPartSize);
// True when the image starts with the flash descriptor signature 5Ah A5h F0h
// 0Fh, or holds it at 16 after a first byte FFh.
bool HasDescriptorSignature(const BYTE* pbyImage, DWORD dwLength);
// False, with the region-list refusal of isSameRegionMap (code 21), when an
// image that carries the descriptor signature has an empty region list: the
// firmware found no region it could read in that descriptor.
bool HasImageRegionList(const EXTERNAL_ROM_MAP* psImageMap, const BYTE* pbyImage, DWORD dwLength);

// Copies the selected data of the loaded image (g_pbyFileImgBuf) into the
// new-image buffer (g_dwImageBufferSize bytes) at the platform's region places
// and marks the blocks to write.
bool NewRomFileCheck(const ROM_IMAGE_INFO* psInfo, const EXTERNAL_ROM_MAP* psMap, BYTE* pbyNewImage);
bool UnProtectRegion(const EXTERNAL_REGION_ENTRY* psEntry);
// Puts the special region's current contents at its tag's place in the new
// image (searched over dwLength bytes). 0 done, -1 otherwise.
int RegionMove(DWORD dwLength);
bool DumpExternalRomMap();
bool IsDescriptorModeInNewRom();

// "Descriptor" ... "Platform Data" for types 0 to 4, else "Unknwon".
const char* GetRegionMessageName(BYTE byType);
// The names of the map dump.
const char* GetRegionDumpName(BYTE byType);
