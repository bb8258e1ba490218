#include "engine/flash/ProtectArea.h"

#include "base/CommFunc.h"
#include "base/Console.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "MachineConst.h"
#include "engine/firmware/smi_QMT.h"

// Zero at start, so no row reads as an end row (type FFh) until the table is cleared or filled.
BVDT_PROTECT_ENTRY g_asCurPrivateProtect[PRIVATE_PROTECT_ROWS] = {};
BVDT_PROTECT_ENTRY g_asPlatformPrivateProtect[PRIVATE_PROTECT_ROWS] = {};
BVDT_PROTECT_ENTRY g_asFilePrivateProtect[PRIVATE_PROTECT_ROWS] = {};
OEM_BINARY_REGION g_sOemBinaryRegion = {};
SPECIAL_REGION g_sSpecialRegion = {};
BYTE g_bSpecialRegion = 0;

namespace {

using namespace MessageNumber;

constexpr BYTE FN_PROTECT_MAP = 0x12;
constexpr BYTE FN_PART_INFO = 0x13;
constexpr BYTE FN_WHOLE_ROM_MAP = 0x1E;
constexpr DWORD FLASH_DEVICE_SIZE_FIELD = 68;
constexpr DWORD BLOCK_MAP_AREA_SIZE = 256;
constexpr DWORD FLASH_READ_PIECE = 64 * 1024;
// Offsets in the 14-byte entry: type at 0, address at 1, size at 5, then the flag at 9 and the tag
// at 10 to 13.
constexpr DWORD RM_SPECIAL_FLAG = 9;
constexpr DWORD RM_SPECIAL_TAG = 10;
constexpr DWORD RM_SPECIAL_TAG_SIZE = 4;
constexpr DWORD WHOLE_MAP_RECORDS_PER_PAGE = 21;
constexpr BYTE REGION_TYPE_LOGO = 0x05;

// Indexed by region type, so the order is fixed and the placeholders must stay: 0x0A has to land
// on "OEM Binary" and 0x16 on "Factor Copy".
const char* const g_apcRegionTypeNames[] = {
    "PEI",         "CPU Microcode", "Variable", "DXE",      "EC",      "LOGO",     "NV Storage",
    "FTW Backup",  "FTW State",     "Smbios Log", "OEM Binary", "GPNV", "DMI FRU", "PAL-B",
    "MCA LOG",     "Password",      "OEM NVS",  "Reserved", "Reserved", "Reserved", "Reserved",
    "Unused",      "Factor Copy",   "AMD PSP Data", "AMD Boot Block File",
};
constexpr DWORD REGION_TYPE_NAME_COUNT = sizeof(g_apcRegionTypeNames) / sizeof(g_apcRegionTypeNames[0]);

// The inclusive last address; an area that would pass 4 GB ends there.
DWORD LastAddress(DWORD dwAddress, DWORD dwSize) {
  // The sum needs 64 bits: 0xFFFF0000 with size 0x20000 ends at 0x10000FFFF and is cut to
  // 0xFFFFFFFF, where 32 bits would wrap to 0x0000FFFF, an end below the start. A size of 0 has no
  // last address, so callers skip such entries first.
  const QWORD qwEnd = QWORD{dwAddress} + dwSize - 1;
  return qwEnd > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(qwEnd);
}

bool Silent() { return IsSilentMode(); }

// Every row becomes an end row, so however many rows are filled from the front, the next one ends
// the list.
void ClearPrivateTable(BVDT_PROTECT_ENTRY* psTable) {
  for (int i = 0; i < PRIVATE_PROTECT_ROWS; i++) psTable[i] = {PROTECT_ENTRY_END, 0, 0, 0};
}

// --- The flash's own version table (UseBvdtRomMap) ---------------------------

// The part size as function 13h gives it; the block table is not touched, so
// that this may run before the part layout is taken.
DWORD AskPartSize() {
  // A size that is already known spares the firmware call; 0 is returned only as failure.
  if (g_dwFlashPartSize != 0) return g_dwFlashPartSize;
  BYTE abyDevice[FLASH_DEVICE_RECORD_SIZE] = {};
  BYTE abyMap[BLOCK_MAP_AREA_SIZE] = {};
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(FN_PART_INFO), [&] {
    return ZYRGetBiosRomInfo(abyDevice, abyMap, sizeof(abyMap), g_sArgValue.byFlashPartType);
  });
  if (sResult.byStatus != OVRIX_SUCCESS) {
    ReportOvrixFailure(FN_PART_INFO, sResult.byStatus, nullptr);
    return 0;
  }
  return FlashPartSizeFromCode(abyDevice[0], ReadLe32(abyDevice + FLASH_DEVICE_SIZE_FIELD));
}

// The whole part through function 14h into a buffer of its size (caller frees).
BYTE* ReadWholePart(DWORD dwPartSize) {
  BYTE* pbyPart = static_cast<BYTE*>(AllocZeroMem(dwPartSize));
  if (pbyPart == nullptr) {
    ShowMessage(MESSAGE_ALLOC_MEM_FAILED, "");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return nullptr;
  }
  // The part is addressed so that its last byte is at 4 GB - 1: a 16 MB part starts at 0xFF000000.
  // The constant is 64 bits wide because 4 GB itself does not fit a DWORD.
  const DWORD dwBase = static_cast<DWORD>(0x100000000ull - dwPartSize);
  for (DWORD dwDone = 0; dwDone < dwPartSize;) {
    // The last piece is cut to what is left, so a part size that is not a multiple of 64 KB never
    // writes past the buffer.
    const DWORD dwPiece = dwPartSize - dwDone < FLASH_READ_PIECE ? dwPartSize - dwDone : FLASH_READ_PIECE;
    if (!SMI_ReadRom(dwBase + dwDone, dwPiece, pbyPart + dwDone, nullptr)) {
      ZYRFree(pbyPart);
      return nullptr;
    }
    dwDone += dwPiece;
  }
  return pbyPart;
}

// Writes the version table's entries in the byte layout of function 12h's lists, private areas to
// one and all other types to the other, so the later passes need not know the source. Each area
// must hold at least one entry, for the end mark.
void PutListsFromBvdt(const BVDT_INFO& sInfo, BYTE* pbyPrivate, DWORD dwPrivateSize, BYTE* pbyRomMap,
                      DWORD dwRomMapSize) {
  DWORD dwPrivateAt = 0, dwRomAt = 0;
  const DWORD dwCount = sInfo.dwProtectCount < BVDT_PROTECT_MAX ? sInfo.dwProtectCount : BVDT_PROTECT_MAX;
  for (DWORD i = 0; i < dwCount; i++) {
    const BVDT_PROTECT_ENTRY& s = sInfo.asProtect[i];
    if (s.byType == PROTECT_ENTRY_END) break;
    // Twice the entry size is asked for so that the end mark still fits. In a 2304-byte area the
    // last private entry may start at 2288, which leaves 2296 to 2303 for the mark.
    if (s.byType == PROTECT_ENTRY_PRIVATE && dwPrivateAt + 2 * PRIVATE_MAP_ENTRY_SIZE <= dwPrivateSize) {
      WriteLe32(pbyPrivate + dwPrivateAt, s.dwAddress);
      WriteLe32(pbyPrivate + dwPrivateAt + 4, s.dwSize);
      dwPrivateAt += PRIVATE_MAP_ENTRY_SIZE;
    } else if (s.byType != PROTECT_ENTRY_PRIVATE && dwRomAt + 2 * ROM_MAP_ENTRY_SIZE <= dwRomMapSize) {
      pbyRomMap[dwRomAt] = s.byType;
      WriteLe32(pbyRomMap + dwRomAt + 1, s.dwAddress);
      WriteLe32(pbyRomMap + dwRomAt + 5, s.dwSize);
      dwRomAt += ROM_MAP_ENTRY_SIZE;
    }
  }
  // The position is just past the last entry written, or 0 for an empty list, which then consists
  // of the end mark alone.
  ZYRSetMem(pbyPrivate + dwPrivateAt, REGION_TYPE_END, PRIVATE_MAP_ENTRY_SIZE);
  ZYRSetMem(pbyRomMap + dwRomAt, REGION_TYPE_END, ROM_MAP_ENTRY_SIZE);
}

// --- Turning the lists into ranges -------------------------------------------

struct MAP_OUTPUT {
  // The options are only read; the pointers below are the caller's own outputs, borrowed for the
  // length of one call.
  const ARG_VALUE* pArg;
  BVDT_PROTECT_ENTRY* psPrivate;
  PROTECT_RANGE_TABLE* psRange;
  OEM_BINARY_REGION* psOemBinary;
  BYTE* pbSpecialRegion;
  SPECIAL_REGION* psSpecialRegion;
  // Written only when a single region is to be flashed; otherwise the caller's values stay as they
  // were.
  DWORD* pdwUpdateStart;
  DWORD* pdwUpdateSize;
};

// The end is stored inclusive. Slots that are never set keep the zeros from the clearing at the
// start of SMI_GetPlatformProtectMap1.
void SetSlot(PROTECT_RANGE_TABLE* psRange, DWORD dwSlot, DWORD dwAddress, DWORD dwSize) {
  psRange->adwStart[dwSlot] = dwAddress;
  psRange->adwEnd[dwSlot] = LastAddress(dwAddress, dwSize);
}

// Slot i for private entry i; false when a protected entry finds no slot.
bool TakePrivateEntries(const MAP_OUTPUT& sOut, const BYTE* pbyList, DWORD* pdwCount) {
  const bool bQuery = sOut.pArg->bPrivateProtection && !Silent();
  DWORD dwRow = 0, i = 0;
  // The index counts list positions, zero-size entries included, and is handed back as the count.
  // The ROM map's slots then start behind every slot used here.
  for (; i < PROTECT_LIST_MAX_ENTRIES && (i + 1) * PRIVATE_MAP_ENTRY_SIZE <= PROTECT_LIST_AREA_SIZE; i++) {
    const BYTE* pby = pbyList + i * PRIVATE_MAP_ENTRY_SIZE;
    // Private entries have no type byte: this is the low byte of the address, and FFh there marks
    // the end.
    if (pby[0] == REGION_TYPE_END) break;
    const DWORD dwAddress = ReadLe32(pby), dwSize = ReadLe32(pby + 4);
    if (dwSize == 0) continue;
    // Fails the whole map, since going on would leave this area without a range.
    if (i >= static_cast<DWORD>(PROTECT_RANGE_SLOTS)) return false;
    SetSlot(sOut.psRange, i, dwAddress, dwSize);
    // The private table is shorter than the list may be. From the 21st nonempty area on, only the
    // range slot is set, and the table's last row stays an end row.
    if (dwRow < static_cast<DWORD>(PRIVATE_PROTECT_ENTRIES)) {
      sOut.psPrivate[dwRow++] = {PROTECT_ENTRY_PRIVATE, dwAddress, dwSize, 1};
    } else {
      LogPrint(__func__, "Private area %X (size %X) is protected but not kept in the private table\n", dwAddress,
               dwSize);
    }
    if (bQuery) ZYRPrintf("  Addrss: %X    Size: %X\n", dwAddress, dwSize);
  }
  *pdwCount = i;
  return true;
}

// The type comes from the list and may be as high as FEh, so it is checked against the ini array's
// size before it is used as an index.
bool ForceFlashDrops(BYTE byType) {
  return byType < INI_FORCE_FLASH_TYPE_MAX && g_sIniValue.sForceFlash.aiType[byType] == 1;
}

// Without the "all" setting every region that gets this far is protected. With it, only the
// variable region is, and only when the option to preserve it is given.
bool IsProtectedByAllRule(BYTE byType, const ARG_VALUE* pArg) {
  if (g_sIniValue.sForceFlash.iAll != 1) return true;
  return byType == REGION_TYPE_VARIABLE && pArg->bPreserveVariableRegion;
}

// Only the 4 tag bytes are copied into the 9-byte name cleared just before, so it is always
// terminated. A second flagged entry replaces the first.
void RecordSpecialRegion(const MAP_OUTPUT& sOut, const BYTE* pbyEntry, DWORD dwAddress, DWORD dwSize) {
  *sOut.pbSpecialRegion = 1;
  sOut.psSpecialRegion->dwAddress = dwAddress;
  sOut.psSpecialRegion->dwSize = dwSize;
  ZYRSetMem(sOut.psSpecialRegion->acName, 0, SPECIAL_REGION_NAME_SIZE);
  ZYRCopyMem(sOut.psSpecialRegion->acName, pbyEntry + RM_SPECIAL_TAG, RM_SPECIAL_TAG_SIZE);
  LogPrint("SMI_GetPlatformProtectMap1", "Special region %s: Addr:%X, Size:%X\n", sOut.psSpecialRegion->acName,
           dwAddress, dwSize);
}

// Both branches return the same result; they differ only in the message and the return code set.
int ReportRegionTypeNotFound(const ARG_VALUE* pArg) {
  if (IsVendorId(VENDOR_ID_TORVEX) && pArg->dwProtectRegionType == REGION_TYPE_OEM_BINARY) {
    ShowMessage(MESSAGE_UNSPPORTED_QWMZ_BIOS, "");
    SetReturnCode(RETURN_CODE_NOT_SUPPORTED);
  } else {
    ShowMessage(MESSAGE_PROTECTED_REGION_NOT_FOUND, " (0x%X)", pArg->dwProtectRegionType);
    SetReturnCode(RETURN_CODE_REGION_MAP_ERROR);
  }
  return PROTECT_MAP_NO_SUCH_TYPE;
}

// Steps 6 to 8 over the ROM map; slots continue after the private entries.
int TakeRomMapEntries(const MAP_OUTPUT& sOut, const BYTE* pbyList, bool bRmForm, DWORD dwFirstSlot) {
  const ARG_VALUE* pArg = sOut.pArg;
  const DWORD dwEntrySize = bRmForm ? ROM_MAP_RM_ENTRY_SIZE : ROM_MAP_ENTRY_SIZE;
  // 2304 bytes hold 164 entries of 14 bytes or 256 of 9; the latter is then cut to 255 by the list
  // limit.
  const DWORD dwAreaEntries = PROTECT_LIST_AREA_SIZE / dwEntrySize;
  const DWORD dwEntries = dwAreaEntries < PROTECT_LIST_MAX_ENTRIES ? dwAreaEntries : PROTECT_LIST_MAX_ENTRIES;
  const bool bQuery = pArg->bQueryProtectMap && !Silent();
  for (DWORD e = 0; e < dwEntries; e++) {
    const BYTE* pby = pbyList + e * dwEntrySize;
    const BYTE byType = pby[0];
    if (byType == REGION_TYPE_END) break;
    const DWORD dwAddress = ReadLe32(pby + 1), dwSize = ReadLe32(pby + 5);
    // The slot follows the position in the list, so a skipped entry leaves its slot zero. After 3
    // private entries, ROM map entry 2 goes to slot 5.
    const DWORD dwSlot = dwFirstSlot + e;
    // Comes before the search for a named region, so a type dropped by the ini file is reported as
    // not found even when it is asked for.
    if (ForceFlashDrops(byType)) continue;
    // In this mode the ROM map sets no range slots: the first entry of the wanted type gives the
    // update range and ends the pass.
    if (pArg->bFlashProtectRegion) {
      if (byType != pArg->dwProtectRegionType) continue;
      *sOut.pdwUpdateStart = dwAddress;
      *sOut.pdwUpdateSize = dwSize;
      LogPrint("SMI_GetPlatformProtectMap1", "Flash Area Type: %X, Flash Area address: 0x%X, Size: 0x%X\r\n",
               byType, dwAddress, dwSize);
      return PROTECT_MAP_OK;
    }
    // The form must be tested first: in the 9-byte form, offset 9 is already the next entry's
    // type. A flagged region is recorded but gets no range.
    if (bRmForm && pby[RM_SPECIAL_FLAG] != 0) {
      RecordSpecialRegion(sOut, pby, dwAddress, dwSize);
      continue;
    }
    if (dwSize == 0) continue;
    if (IsProtectedByAllRule(byType, pArg)) {
      // Tested only for an entry that needs protection, so unprotected ones beyond the last slot
      // do no harm.
      if (dwSlot >= static_cast<DWORD>(PROTECT_RANGE_SLOTS)) {
        LogPrint("SMI_GetPlatformProtectMap1", "ROM map entry %u finds no slot in the range table\n", e);
        return PROTECT_MAP_NOT_FOUND;
      }
      SetSlot(sOut.psRange, dwSlot, dwAddress, dwSize);
    }
    // Recorded whether or not the region is protected; with several such entries the last one
    // stands.
    if (byType == REGION_TYPE_OEM_BINARY) *sOut.psOemBinary = {dwAddress, dwSize};
    if (bQuery) {
      ZYRPrintf("  TYPE: %2X  DESP: %13s  Addrss: %X  Size: %8X\n", byType, GetRegionTypeName(byType), dwAddress,
                dwSize);
    }
    LogPrint("SMI_GetPlatformProtectMap1", "OVRIX 12h MAP  TYPE: %X, Addr:%X, %X, %X\n", byType, dwAddress,
             LastAddress(dwAddress, dwSize), dwSize);
  }
  // When one region was asked for, getting here means that no entry matched.
  return pArg->bFlashProtectRegion ? ReportRegionTypeNotFound(pArg) : PROTECT_MAP_OK;
}

// Both query options force the firmware's lists, whatever the ini file says.
bool ListsFromFirmware(const ARG_VALUE* pArg) {
  return pArg->bQueryProtectMap || pArg->bPrivateProtection || g_sIniValue.sForceFlash.bUseBvdtRomMap != 1;
}

void PrintHeadings(const ARG_VALUE* pArg) {
  if (Silent()) return;
  if (pArg->bQueryProtectMap) {
    ZYRPrintf("        ROM MAP Protection\n");
  } else if (pArg->bCompareUuid || pArg->bCompareSerialNumber || pArg->bCompareGuid) {
    ZYRPrintf("                        Reading ROM information\n");
  }
}

void ConvertWholeMapRecord(const BYTE* pbyRaw, WHOLE_ROM_MAP_ENTRY* ps) {
  ps->byType = pbyRaw[0];
  ps->dwStart = ReadLe32(pbyRaw + 1);
  ps->dwSize = ReadLe32(pbyRaw + 5);
  ps->dwAttribute = ReadLe32(pbyRaw + 9);
  // Unsigned wrap gives the right end at the top of the address space: 0xFFFF0000 + 0x10000
  // becomes 0, and less 1 is 0xFFFFFFFF.
  ps->dwEnd = ps->dwStart + ps->dwSize - 1;
  ps->dwOffset = ps->dwStart - g_dwRomBaseAddr;
}

}  // namespace

const char* GetRegionTypeName(BYTE byType) {
  if (byType < REGION_TYPE_NAME_COUNT) return g_apcRegionTypeNames[byType];
  if (byType == REGION_TYPE_PRIVATE) return "Private Map";
  return "Unknown";
}

int GetFromOvrix12h(BYTE* pbyPrivate, DWORD dwPrivateSize, BYTE* pbyRomMap, DWORD dwRomMapSize) {
  // Both areas start as zeros, which the passes read as entries of size 0 and skip, so stale bytes
  // cannot pass for regions.
  ZYRSetMem(pbyPrivate, 0, dwPrivateSize);
  ZYRSetMem(pbyRomMap, 0, dwRomMapSize);
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(FN_PROTECT_MAP), [&] {
    return ZYRGetPlatformRomMap(pbyPrivate, dwPrivateSize, pbyRomMap, dwRomMapSize);
  });
  if (sResult.byStatus == OVRIX_SUCCESS) return 0;
  char acLine[96] = {};
  BoundedSnprintf(acLine, sizeof(acLine), "PopError12:edi:%p, esi:%p, al:%X\n", static_cast<void*>(pbyRomMap),
                  static_cast<void*>(pbyPrivate), sResult.byStatus);
  ReportOvrixFailure(FN_PROTECT_MAP, sResult.byStatus, acLine);
  return -1;
}

int GetBvdtProtectAreas(BYTE* pbyPrivate, DWORD dwPrivateSize, BYTE* pbyRomMap, DWORD dwRomMapSize) {
  LogEnterFunction(__func__, "");
  const DWORD dwPartSize = AskPartSize();
  BYTE* pbyPart = dwPartSize == 0 ? nullptr : ReadWholePart(dwPartSize);
  if (pbyPart == nullptr) {
    LogLeaveFunction(__func__, " (the flash could not be read)");
    return -1;
  }
  const bool bParsed = GetCurrentBvdtInfoFromBuffer(pbyPart, dwPartSize);
  ZYRFree(pbyPart);
  // A missing list is a failure and not an empty map, which would mean that nothing needs
  // protection.
  if (!bParsed || !g_sCurrentBvdtInfo.bValid || !g_sCurrentBvdtInfo.bHasProtectList) {
    LogLeaveFunction(__func__, " (no protected-area list in the flash's version table)");
    return -1;
  }
  PutListsFromBvdt(g_sCurrentBvdtInfo, pbyPrivate, dwPrivateSize, pbyRomMap, dwRomMapSize);
  LogLeaveFunction(__func__, "");
  return 0;
}

int SMI_GetPlatformProtectMap1(DWORD* pdwUpdateStart, DWORD* pdwUpdateSize, BVDT_PROTECT_ENTRY* psPrivateProtect,
                               PROTECT_RANGE_TABLE* psRangeTable, OEM_BINARY_REGION* psOemBinary,
                               BYTE* pbSpecialRegion, const ARG_VALUE* pArgValue, SPECIAL_REGION* psSpecialRegion,
                               DWORD* pdwPrivateCount) {
  LogEnterFunction(__func__, "");
  // Done before the early return below, so that -alp leaves no ranges from an earlier call.
  ZYRSetMem(psRangeTable, 0, sizeof(*psRangeTable));
  *pdwPrivateCount = 0;
  // Returns before the private table and the OEM Binary and special regions are reset, so these
  // keep their former contents.
  if (pArgValue->bFlashAlp) {
    LogLeaveFunction(__func__, " (-alp: nothing protected)");
    return PROTECT_MAP_OK;
  }
  ClearPrivateTable(psPrivateProtect);
  *psOemBinary = {};
  *pbSpecialRegion = 0;
  BYTE abyPrivate[PROTECT_LIST_AREA_SIZE] = {};
  BYTE abyRomMap[PROTECT_LIST_AREA_SIZE] = {};
  const bool bFromFirmware = ListsFromFirmware(pArgValue);
  const int iGot = bFromFirmware ? GetFromOvrix12h(abyPrivate, sizeof(abyPrivate), abyRomMap, sizeof(abyRomMap))
                                 : GetBvdtProtectAreas(abyPrivate, sizeof(abyPrivate), abyRomMap, sizeof(abyRomMap));
  if (iGot != 0) {
    LogLeaveFunction(__func__, " (no protect map)");
    return PROTECT_MAP_NOT_FOUND;
  }
  if (pArgValue->bPrivateProtection && !Silent()) ZYRPrintf("        Private Protection\n");
  const MAP_OUTPUT sOut = {pArgValue, psPrivateProtect, psRangeTable, psOemBinary,
                           pbSpecialRegion, psSpecialRegion, pdwUpdateStart, pdwUpdateSize};
  // On failure here or in the ROM map pass, the range table may already hold part of the ranges.
  if (!TakePrivateEntries(sOut, abyPrivate, pdwPrivateCount)) {
    LogLeaveFunction(__func__, " (more private areas than the range table holds)");
    return PROTECT_MAP_NOT_FOUND;
  }
  PrintHeadings(pArgValue);
  // The 14-byte form can only come from the firmware; PutListsFromBvdt writes 9-byte entries
  // whatever the option says.
  const bool bRmForm = pArgValue->bRmOption && bFromFirmware;
  const int iResult = TakeRomMapEntries(sOut, abyRomMap, bRmForm, *pdwPrivateCount);
  if (iResult != PROTECT_MAP_OK) {
    LogLeaveFunction(__func__, iResult == PROTECT_MAP_NOT_FOUND ? " (more areas than the range table holds)"
                                                                : " (region type not found)");
    return iResult;
  }
  LogPrint(__func__, "12h OK\n");
  LogLeaveFunction(__func__, "");
  return PROTECT_MAP_OK;
}

// Asks the firmware even when the ini file selects the version table. Types are only set, never
// cleared, so the caller must zero the array first.
bool SMI_GetPlatformProtectMap2(BYTE* pabyTypes) {
  LogEnterFunction(__func__, "");
  BYTE* pbyPrivate = static_cast<BYTE*>(AllocZeroMem(PROTECT_MAP2_AREA_SIZE));
  BYTE* pbyRomMap = static_cast<BYTE*>(AllocZeroMem(PROTECT_MAP2_AREA_SIZE));
  bool bOk = pbyPrivate != nullptr && pbyRomMap != nullptr &&
             GetFromOvrix12h(pbyPrivate, PROTECT_MAP2_AREA_SIZE, pbyRomMap, PROTECT_MAP2_AREA_SIZE) == 0;
  const DWORD dwEntrySize = g_sArgValue.bRmOption ? ROM_MAP_RM_ENTRY_SIZE : ROM_MAP_ENTRY_SIZE;
  // The entry limit is enough to stay inside the area: 255 entries of 14 bytes take 3570 of its
  // 4096 bytes.
  for (DWORD e = 0; bOk && e < PROTECT_LIST_MAX_ENTRIES; e++) {
    const BYTE* pby = pbyRomMap + e * dwEntrySize;
    if (pby[0] == REGION_TYPE_END) break;
    // An entry of size 0 counts as absent, except for the logo type, which is marked even then.
    if (ReadLe32(pby + 5) != 0 || pby[0] == REGION_TYPE_LOGO) pabyTypes[pby[0]] = 1;
  }
  ZYRFree(pbyPrivate);
  ZYRFree(pbyRomMap);
  LogLeaveFunction(__func__, bOk ? "" : " (12h failed)");
  return bOk;
}

bool SMI_GetWholeRomMap(WHOLE_ROM_MAP_ENTRY* pasMap, DWORD dwCapacity) {
  // The end record is always written, so room for at least one record is required.
  if (pasMap == nullptr || dwCapacity == 0) return false;
  const bool bShow = g_sArgValue.bShowAllRomMap != 0;
  BYTE* pbyRaw = static_cast<BYTE*>(AllocZeroMem(WHOLE_ROM_MAP_AREA_SIZE));
  if (pbyRaw == nullptr) return false;
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(
      OvrixFrameFor(FN_WHOLE_ROM_MAP), [pbyRaw] { return ZYRGetWholeRomMap(pbyRaw, WHOLE_ROM_MAP_AREA_SIZE); });
  if (sResult.byStatus != OVRIX_SUCCESS) {
    LogPrint(__func__, "PopError1E: edi:%p, al:%X\n", static_cast<void*>(pbyRaw), sResult.byStatus);
    if (bShow) ZYRPrintf("    SMI_GetWholeRomMap Not Support\r");
    ZYRFree(pbyRaw);
    return false;
  }
  static const char acRule[] = "======================================================================\n";
  if (bShow) ZYRPrintf("Whole Rom Map\r%s", acRule);
  const DWORD dwRawEntries = WHOLE_ROM_MAP_AREA_SIZE / WHOLE_ROM_MAP_RAW_ENTRY_SIZE;
  DWORD n = 0;
  // One record is held back for the end mark. The raw area has 3328 / 13 = 256 records, so a
  // capacity of 256 takes at most 255 of them.
  for (; n + 1 < dwCapacity && n < dwRawEntries; n++) {
    const BYTE* pby = pbyRaw + n * WHOLE_ROM_MAP_RAW_ENTRY_SIZE;
    if (pby[0] == REGION_TYPE_END) break;
    WHOLE_ROM_MAP_ENTRY& s = pasMap[n];
    ConvertWholeMapRecord(pby, &s);
    LogPrint(__func__, "[KELM] Type: %X, Size: %X, StartAddr: 0x%X, EndAddr: 0x%X, Offset: %X, Attribute: %X\n",
             s.byType, s.dwSize, s.dwStart, s.dwEnd, s.dwOffset, s.dwAttribute);
    if (!bShow) continue;
    ZYRPrintf(" Type: %02X, Size: %08X, StartAddr: 0x%08X, Attribute: %08X\n", s.byType, s.dwSize, s.dwStart,
              s.dwAttribute);
    // Counts from 1, so the listing pauses after records 21, 42 and so on, and not before the
    // first.
    if ((n + 1) % WHOLE_MAP_RECORDS_PER_PAGE == 0) WaitAnyKey("Press Any Key to Continue....");
  }
  // The loop leaves n below the capacity, so this write stays inside the array even when the map
  // was cut short.
  pasMap[n] = {REGION_TYPE_END, 0, 0, 0, 0, 0};
  ZYRFree(pbyRaw);
  if (bShow) ZYRPrintf("%s", acRule);
  LogPrint(__func__, "1Eh OK\n");
  return true;
}
