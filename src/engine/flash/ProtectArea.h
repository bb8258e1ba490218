// The parts of the flash that the firmware says must survive an update:
// function 12h's private areas and typed ROM map, turned into the protect
// range table that the block marks apply; the ROM map's region types and
// their names; and function 1Eh's whole ROM map with attributes.
#pragma once

#include "base/ArgValue.h"
#include "KavritTypes.h"
#include "engine/flash/ProtectRangeTable.h"
#include "engine/image/VersionTable.h"

// The private-area tables: 20 entries and the end row each.
constexpr int PRIVATE_PROTECT_ENTRIES = 20;
constexpr int PRIVATE_PROTECT_ROWS = PRIVATE_PROTECT_ENTRIES + 1;
constexpr BYTE PROTECT_ENTRY_END = 0xFF;
constexpr BYTE PROTECT_ENTRY_PRIVATE = 0xFE;
extern BVDT_PROTECT_ENTRY g_asCurPrivateProtect[PRIVATE_PROTECT_ROWS];
extern BVDT_PROTECT_ENTRY g_asPlatformPrivateProtect[PRIVATE_PROTECT_ROWS];
extern BVDT_PROTECT_ENTRY g_asFilePrivateProtect[PRIVATE_PROTECT_ROWS];

// Function 12h's two lists, each in an area of this size.
constexpr DWORD PROTECT_LIST_AREA_SIZE = 2304;
constexpr DWORD PROTECT_MAP2_AREA_SIZE = 4096;
constexpr DWORD PRIVATE_MAP_ENTRY_SIZE = 8;   // u32 address, u32 size
constexpr DWORD ROM_MAP_ENTRY_SIZE = 9;       // type, u32 address, u32 size
constexpr DWORD ROM_MAP_RM_ENTRY_SIZE = 14;   // the same, special flag, 4-character tag
constexpr DWORD PROTECT_LIST_MAX_ENTRIES = 255;

// Region types of the ROM map.
constexpr BYTE REGION_TYPE_VARIABLE = 0x02;
constexpr BYTE REGION_TYPE_NV_STORAGE = 0x06;
constexpr BYTE REGION_TYPE_OEM_BINARY = 0x0A;
constexpr BYTE REGION_TYPE_OEM_NVS = 0x10;
constexpr BYTE REGION_TYPE_FACTORY_COPY = 0x16;
constexpr BYTE REGION_TYPE_PRIVATE = 0xFE;
constexpr BYTE REGION_TYPE_END = 0xFF;

struct OEM_BINARY_REGION {
  DWORD dwAddress;
  DWORD dwSize;
};
extern OEM_BINARY_REGION g_sOemBinaryRegion;

constexpr DWORD SPECIAL_REGION_NAME_SIZE = 9;  // up to 8 characters and NUL
struct SPECIAL_REGION {
  DWORD dwAddress;
  DWORD dwSize;
  char acName[SPECIAL_REGION_NAME_SIZE];
};
extern SPECIAL_REGION g_sSpecialRegion;
extern BYTE g_bSpecialRegion;

// Function 1Eh: 13-byte raw records in one area; the caller's array of
// converted records holds at most WHOLE_ROM_MAP_CAPACITY, the end record
// (type FFh) included.
constexpr DWORD WHOLE_ROM_MAP_AREA_SIZE = 3328;
constexpr DWORD WHOLE_ROM_MAP_RAW_ENTRY_SIZE = 13;
constexpr DWORD WHOLE_ROM_MAP_CAPACITY = 256;
#pragma pack(push, 1)
struct WHOLE_ROM_MAP_ENTRY {
  BYTE byType;
  DWORD dwOffset;  // start - ROM base
  DWORD dwSize;
  DWORD dwStart;
  DWORD dwEnd;  // start + size - 1
  DWORD dwAttribute;
};
#pragma pack(pop)
static_assert(sizeof(WHOLE_ROM_MAP_ENTRY) == 21);

// Results of SMI_GetPlatformProtectMap1.
constexpr int PROTECT_MAP_OK = 1;
constexpr int PROTECT_MAP_NOT_FOUND = -1;   // the lists could not be had (or would not fit)
constexpr int PROTECT_MAP_NO_SUCH_TYPE = -2;  // the -PBI: type is not in the ROM map

// Function 12h in the frame into the two areas; 0, or -1 after the report.
int GetFromOvrix12h(BYTE* pbyPrivate, DWORD dwPrivateSize, BYTE* pbyRomMap, DWORD dwRomMapSize);
// The same two lists from the protected-area list of the flash part's own
// version table (read from the flash for the purpose); 0, or -1 when there is
// no version table, no list, or the flash could not be read.
int GetBvdtProtectAreas(BYTE* pbyPrivate, DWORD dwPrivateSize, BYTE* pbyRomMap, DWORD dwRomMapSize);

// Fills the private table (FEh rows), the range table, the OEM Binary region
// and the special region; with -PBI: hands back the named region as the
// update range. PROTECT_MAP_OK, PROTECT_MAP_NOT_FOUND or PROTECT_MAP_NO_SUCH_TYPE.
// More areas than the range table holds are refused (message 50, code 33,
// PROTECT_MAP_NOT_FOUND) rather than left unprotected.
int SMI_GetPlatformProtectMap1(DWORD* pdwUpdateStart, DWORD* pdwUpdateSize, BVDT_PROTECT_ENTRY* psPrivateProtect,
                               PROTECT_RANGE_TABLE* psRangeTable, OEM_BINARY_REGION* psOemBinary,
                               BYTE* pbSpecialRegion, const ARG_VALUE* pArgValue, SPECIAL_REGION* psSpecialRegion,
                               DWORD* pdwPrivateCount);
// pabyTypes[type] = 1 for each ROM-map type present (256 bytes); true when 12h answered.
bool SMI_GetPlatformProtectMap2(BYTE* pabyTypes);
// Function 1Eh into at most dwCapacity records, the end record last; true on success.
bool SMI_GetWholeRomMap(WHOLE_ROM_MAP_ENTRY* pasMap, DWORD dwCapacity);

const char* GetRegionTypeName(BYTE byType);
