// The firmware function wrappers: each turns one call with ordinary memory
// arguments into at most one SMI with one physical buffer. A wrapper never
// retries, never logs and never judges the answer beyond its status mapping;
// the update engine's operations put the retry and report frame around it.
//
// Status: the firmware's answer byte AL (raw), or mapped (00h -> 0, EFh -> 239,
// any other -> 177), or a status of the wrapper's own: 185 no physical buffer
// or heap copy, 202 a NULL argument, 179 an argument out of range (or a buffer
// copy refused), 194 a block in a locked ME region.
#pragma once

#include "KavritTypes.h"
#include "generic/common/ByteFields.h"
#include "generic/common/Strings.h"

constexpr int STATUS_LOCKED = 194;
constexpr int OVRIX_FUN_NOT_SUPPORTED_STATUS = 239;

// Interface answer bytes beyond those of the call layer (SmiCall.h).
constexpr BYTE OVRIX_OB_LEN_TOO_SMALL = 0x02;
constexpr BYTE VATS_VAR_NOT_FOUND = 0x10;
constexpr BYTE VATS_WRONG_OB_FORMAT = 0x11;
constexpr BYTE VATS_OB_CHECKSUM_FAILED = 0x12;
constexpr BYTE VATS_OB_TABLE_REV_UNSUPPORTED = 0x13;
constexpr BYTE VATS_VAR_PART_ACCESS_ERR = 0x14;
constexpr BYTE FBTS_UNKNOWN_PLATFORM_ROM_MAP = 0x22;
constexpr BYTE FBTS_UNKNOWN_FLASH_PART_INFO = 0x23;
constexpr BYTE FBTS_READ_FAIL = 0x24;
constexpr BYTE FBTS_WRITE_FAIL = 0x25;
constexpr BYTE FBTS_ERASE_FAIL = 0x26;
constexpr BYTE FBTS_CAN_NOT_SKIP_MODULE_CHECK = 0x27;
constexpr BYTE FBTS_SKIP_BLOCK = 0x29;
constexpr BYTE FBTS_ME_LOCKED = 0x2A;

// Fixed sizes of the areas the interface lays out.
constexpr DWORD PLATFORM_INFO_RECORD_SIZE = 320;
constexpr DWORD FLASH_DEVICE_RECORD_SIZE = 72;
constexpr DWORD FLASH_BLOCK_MAP_UNIT = 256;
constexpr BYTE FLASH_SIZE_CODE_EXPLICIT = 0xFF;

#pragma pack(push, 1)
struct FBTS_FLASH_DEVICE {
  BYTE bySizeCode;  // 1-11: 128 KB << (code - 1); FFh: dwExplicitSize; other: 1 MB
  BYTE abyUnused[67];
  DWORD dwExplicitSize;
};
struct FD_BLOCK_MAP_ENTRY {
  WORD wBlockSize;  // in FLASH_BLOCK_MAP_UNIT bytes; 0 or FFFFh ends the map
  WORD wBlockCount;
};
#pragma pack(pop)
static_assert(sizeof(FBTS_FLASH_DEVICE) == FLASH_DEVICE_RECORD_SIZE, "wire format");
static_assert(sizeof(FD_BLOCK_MAP_ENTRY) == 4, "wire format");

// The part size a 13h size code stands for (the explicit size for FFh).
DWORD FlashPartSizeFromCode(BYTE bySizeCode, DWORD dwExplicitSize);
constexpr DWORD BLOCK_MAP_MIN_AREA = 120;
constexpr DWORD FLASH_COMPLETE_RECORD_SIZE = 13;
constexpr DWORD VAR_TABLE_HEAD_SIZE = 32;
constexpr DWORD GUID_SIZE = 16;
constexpr DWORD TOOL_ID_MIN_SIZE = 5;  // the wrapper sets byte 4

// Function 17h's region table: 10-byte entries from offset 0, at most 51, the
// first of type FFh ends it.
constexpr DWORD REGION_TABLE_SIZE = 0x200;
constexpr DWORD ROM_REGION_ENTRY_SIZE = 10;
constexpr DWORD ROM_REGION_MAX_ENTRIES = REGION_TABLE_SIZE / ROM_REGION_ENTRY_SIZE;
constexpr BYTE ROM_REGION_END = 0xFF;
constexpr BYTE ROM_REGION_TYPE_BIOS = 1;

#pragma pack(push, 1)
struct ROM_REGION_ENTRY {
  BYTE byType;
  DWORD dwOffset;
  DWORD dwSize;
  BYTE byAccess;
};
#pragma pack(pop)
static_assert(sizeof(ROM_REGION_ENTRY) == ROM_REGION_ENTRY_SIZE, "wire format");

// Function 54h: both fields of the answer, and the index sent, are 3 bits.
constexpr BYTE BIOS_ROM_INDEX_MAX = 7;

// --- Variables (00h, 01h, 05h) -------------------------------------------------

// pdwSize in: the room at pData; out: the variable's size (on 00h or 02h). The
// data (and the attributes) come back only on 00h with the size offered equal
// to the variable's: a caller that does not know the size asks twice.
int ZYRReadVariable(const CHAR16* pwName, const GUID* pGuid, DWORD* pdwAttributes, DWORD* pdwSize, void* pData);
int ZYRWriteVariable(const CHAR16* pwName, const GUID* pGuid, DWORD dwAttributes, DWORD dwSize, const void* pData);
// pdwNameSize in: the bytes at pwName; out: the size the next name needs.
int ZYRGetNextVariableName(DWORD* pdwNameSize, CHAR16* pwName, GUID* pGuid);

// --- Identity, platform and maps (10h, 11h, 12h, 17h, 1Eh) ---------------------

// The record (the request, then the firmware's answer over it on 00h) is
// dwSize bytes; AH, CH and CL are given back whatever the status.
int ZYRIsSupportOvrix(BYTE* pbyRecord, DWORD dwSize, BYTE* pbySupport, BYTE* pbyMajor, BYTE* pbyMinor);
// pbyRecord holds PLATFORM_INFO_RECORD_SIZE bytes.
int ZYRGetPlatformInfoQMT(BYTE* pbyRecord, BYTE* pbyExtended, DWORD dwExtendedSize, BYTE* pbyAh, DWORD* pdwEcx);
int ZYRGetPlatformRomMap(BYTE* pbyFirst, DWORD dwFirstSize, BYTE* pbySecond, DWORD dwSecondSize);
// On 00h *ppbyTable is a REGION_TABLE_SIZE heap block the caller frees (ZYRFree).
int ZYRGetBiosRegionTable(BYTE** ppbyTable, DWORD* pdwSize);
int ZYRGetRomRegionTable(const BYTE* pbyInput, DWORD dwInputSize, BYTE* pbyOutput, DWORD dwOutputSize);
int ZYRGetWholeRomMap(BYTE* pbyBuffer, DWORD dwSize);

// --- The flash part (13h to 16h) -----------------------------------------------

// pDevice holds FLASH_DEVICE_RECORD_SIZE bytes, pMap dwMapSize.
int ZYRGetBiosRomInfo(void* pDevice, void* pMap, DWORD dwMapSize, BYTE byCl);
int ZYRDumpBiosRomFromAddr(BYTE* pbyBuffer, DWORD dwSize, DWORD dwAddress);
int ZYRWriteBiosRomToAddr(DWORD dwAddress, DWORD dwSize, const BYTE* pbyData);
int ZYRWriteBiosRomToAddrForceWrite(const BYTE* pbyData, DWORD dwSize, DWORD dwAddress, WORD wForce);
// pRecord holds FLASH_COMPLETE_RECORD_SIZE bytes; clear-CMOS 0-1, action 0-2.
int ZYRFlashComplete(BYTE byClearCmos, BYTE byAction, const void* pRecord);

// --- The secure capsule function (48h) ------------------------------------------

// The piece list (ESI) and the side record (EDI) share one buffer; the side
// record comes back as the firmware left it, and *pdwEcxOut (optional) holds
// the firmware's ECX. The answer byte as it came, so that a caller can tell
// an unhandled call (the command value) from a refusal.
int ZYRSecureCapsuleFlash(const BYTE* pbyList, DWORD dwListSize, BYTE* pbyExtInfo, DWORD dwExtInfoSize, DWORD dwEcx,
                          DWORD* pdwEcxOut);

// --- Board, OEM and hook functions (19h to 1Dh, 1Fh) ---------------------------

int ZYRFlashOemOdmCustom1(BYTE* pbyBuffer, DWORD dwSize);
int ZYRFlashOemOdmCustom2(BYTE byCl, BYTE byCh);
int ZYRSkipModelCheckVerify(DWORD dwSize, const BYTE* pbyBlock, DWORD dwEdi);
int ZYRGetATpInfo(BYTE* pbyState);
int ZYRPassIniSettings(const BYTE* pbyBuffer, DWORD dwSize);
int ZYRNotifyHookPoint(DWORD dwHookId);

// --- OEM information (46h) -----------------------------------------------------

// Both areas are given zeroed and read back on 00h; *pdwEcx (optional) holds
// the firmware's ECX after any answer.
int ZYRGetOem1InfoExt(DWORD* pdwEcx, BYTE* pbyFirst, DWORD dwFirstSize, BYTE* pbySecond, DWORD dwSecondSize);

// --- ROM index (54h) -----------------------------------------------------------

int ZYRGetBiosRomIdx(BYTE* pbyRomCount, BYTE* pbyCurrentRom);
// Index 0-7; a larger one is refused (179) without an SMI.
int ZYRSetBiosRomIdx(BYTE byIndex);

bool HasAcpiCmdBuffer();

// The first entry of the type in a region table of REGION_TABLE_SIZE bytes;
// false at the end marker or after the last whole entry.
bool FindRomRegionEntry(const BYTE* pbyTable, BYTE byType, ROM_REGION_ENTRY* pEntry);
