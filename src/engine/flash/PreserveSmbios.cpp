// SMBIOS records of the "$DMI" area: saved from the current flash, the
// selected ones put back into the new image at the same place.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "engine/flash/PreserveRegion.h"
#include "base/ReturnCode.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

BYTE g_abySmbiosSave[SMBIOS_SAVE_SIZE] = {};
DWORD g_dwSmbiosStart = 0;
DWORD g_dwSmbiosEnd = 0;

namespace {

using namespace MessageNumber;

constexpr BYTE DMI_SIGNATURE[] = {'$', 'D', 'M', 'I'};
constexpr DWORD DMI_SIGNATURE_SIZE = 4;
constexpr BYTE DMI_END = 0xFF;
constexpr BYTE DMI_KEEP_FLAG = 0xFF;
constexpr DWORD DMI_FLAG_AT = 2;
constexpr DWORD DMI_LENGTH_AT = 3;
constexpr DWORD DMI_RECORD_MIN = 5;  // a record holds its own type, flag and length

DWORD RecordLength(const BYTE* pbyRecord) {
  return DWORD{pbyRecord[DMI_LENGTH_AT]} | DWORD{pbyRecord[DMI_LENGTH_AT + 1]} << 8;
}

// The first "$DMI" at a multiple of 4; false when there is none.
bool FindDmiSignature(const BYTE* pbyImage, DWORD dwLength, DWORD* pdwAt) {
  for (DWORD dwAt = 0; dwLength > DMI_SIGNATURE_SIZE && dwAt < dwLength - DMI_SIGNATURE_SIZE; dwAt += 4) {
    if (std::memcmp(pbyImage + dwAt, DMI_SIGNATURE, DMI_SIGNATURE_SIZE) == 0) {
      *pdwAt = dwAt;
      return true;
    }
  }
  return false;
}

// The end of the records from dwStart: the end byte, or a record too short to
// hold its header. False when a record runs past the data or no end is found.
bool WalkRecords(const BYTE* pbyImage, DWORD dwLength, DWORD dwStart, DWORD* pdwEnd) {
  DWORD dwAt = dwStart;
  while (dwAt < dwLength && pbyImage[dwAt] != DMI_END) {
    if (dwLength - dwAt < DMI_RECORD_MIN) return false;
    const DWORD dwRecord = RecordLength(pbyImage + dwAt);
    if (dwRecord < DMI_RECORD_MIN) break;
    if (dwRecord > dwLength - dwAt) return false;
    dwAt += dwRecord;
  }
  if (dwAt >= dwLength) return false;
  *pdwEnd = dwAt;
  return true;
}

// The BIOS region of the firmware's region table (function 17h), as offsets in the part.
bool BiosRegionOf(DWORD* pdwOffset, DWORD* pdwSize) {
  BYTE* pbyTable = nullptr;
  DWORD dwTableSize = 0;
  if (ZYRGetBiosRegionTable(&pbyTable, &dwTableSize) != 0) return false;
  ROM_REGION_ENTRY sEntry = {};
  const bool bFound = dwTableSize >= REGION_TABLE_SIZE && FindRomRegionEntry(pbyTable, ROM_REGION_TYPE_BIOS, &sEntry);
  ZYRFree(pbyTable);
  if (!bFound) return false;
  *pdwOffset = sEntry.dwOffset;
  *pdwSize = sEntry.dwSize;
  return true;
}

bool SaveFromPart(const BYTE* pbyPart) {
  DWORD dwOffset = 0, dwSize = g_dwFlashPartSize;
  DWORD dwRegionOffset = 0, dwRegionSize = 0;
  if (BiosRegionOf(&dwRegionOffset, &dwRegionSize) && dwRegionOffset < g_dwFlashPartSize &&
      dwRegionSize <= g_dwFlashPartSize - dwRegionOffset) {
    dwOffset = dwRegionOffset;
    dwSize = dwRegionSize;
  }
  ZYRSetMem(g_abySmbiosSave, 0xFF, SMBIOS_SAVE_SIZE);
  g_dwSmbiosStart = g_dwSmbiosEnd = 0;
  if (FindSmbiosTable(g_abySmbiosSave, SMBIOS_SAVE_SIZE, pbyPart + dwOffset, dwSize) == SMBIOS_AREA_BAD) {
    ShowMessage(MESSAGE_SIZE_DOES_NOT_MATCH, " ($DMI)");
    SetReturnCode(RETURN_CODE_SIZE_ERROR);
    return false;
  }
  if (g_dwSmbiosEnd != g_dwSmbiosStart) {
    g_dwSmbiosStart += dwOffset;
    g_dwSmbiosEnd += dwOffset;
  }
  LogPrint("SaveSmbiosStructures", "SMBIOS records: 0x%X to 0x%X\n", g_dwSmbiosStart, g_dwSmbiosEnd);
  return true;
}

using BYTES = std::vector<BYTE>;

// Calls fnRecord(record, length) for each record of a walked list.
template <typename FN_RECORD>
void ForEachRecord(const BYTE* pbyList, DWORD dwLength, FN_RECORD fnRecord) {
  for (DWORD dwAt = 0; dwLength - dwAt >= DMI_RECORD_MIN;) {
    const DWORD dwRecord = RecordLength(pbyList + dwAt);
    if (dwRecord < DMI_RECORD_MIN || dwRecord > dwLength - dwAt) return;
    fnRecord(pbyList + dwAt, dwRecord);
    dwAt += dwRecord;
  }
}

// The saved records that -RA or -Rn keeps, in their saved order; the types
// they are of are marked in pabKeptTypes.
BYTES CollectKeptRecords(bool* pabKeptTypes) {
  BYTES ab;
  ForEachRecord(g_abySmbiosSave, g_dwSmbiosEnd - g_dwSmbiosStart, [&](const BYTE* pby, DWORD dwRecord) {
    if (!g_sArgValue.abyPreserveSmbiosType[pby[0]] || pby[DMI_FLAG_AT] != DMI_KEEP_FLAG) return;
    ab.insert(ab.end(), pby, pby + dwRecord);
    pabKeptTypes[pby[0]] = true;
  });
  return ab;
}

// The new image's own area at the saved place: its records [start, *pdwEnd)
// and the room the area offers, up to *pdwRoomEnd: the end byte and the erased
// bytes after it, never more than the save area holds. False when its records
// run past that or past the part.
bool NewImageArea(const BYTE* pbyNewImage, DWORD* pdwEnd, DWORD* pdwRoomEnd) {
  const DWORD dwStart = g_dwSmbiosStart;
  const DWORD dwLimit = static_cast<DWORD>(std::min<QWORD>(g_dwFlashPartSize, QWORD{dwStart} + SMBIOS_SAVE_SIZE + 1));
  if (!WalkRecords(pbyNewImage, dwLimit, dwStart, pdwEnd)) return false;
  DWORD dwRoomEnd = *pdwEnd + 1;
  while (dwRoomEnd < dwLimit && pbyNewImage[dwRoomEnd] == DMI_END) dwRoomEnd++;
  *pdwRoomEnd = dwRoomEnd;
  return true;
}

// The area as a valid list: the kept records, the new image's records of the
// types nothing was kept of, the end byte. False when that does not fit.
bool RebuildArea(BYTE* pbyNewImage) {
  DWORD dwNewEnd = 0, dwRoomEnd = 0;
  if (!NewImageArea(pbyNewImage, &dwNewEnd, &dwRoomEnd)) {
    LogPrint("RestoreSmbiosStructures", "The new image's \"$DMI\" records at 0x%X do not fit\n", g_dwSmbiosStart);
    return false;
  }
  bool abKeptTypes[256] = {};
  BYTES ab = CollectKeptRecords(abKeptTypes);
  const DWORD dwKept = static_cast<DWORD>(ab.size());
  ForEachRecord(pbyNewImage + g_dwSmbiosStart, dwNewEnd - g_dwSmbiosStart, [&](const BYTE* pby, DWORD dwRecord) {
    if (!abKeptTypes[pby[0]]) ab.insert(ab.end(), pby, pby + dwRecord);
  });
  ab.push_back(DMI_END);
  const DWORD dwRoom = dwRoomEnd - g_dwSmbiosStart;
  LogPrint("RestoreSmbiosStructures", "Kept 0x%X bytes, list 0x%X bytes, room 0x%X bytes\n", dwKept,
           static_cast<DWORD>(ab.size()), dwRoom);
  if (ab.size() > dwRoom) return false;
  // What the new list no longer covers of the new image's old one is erased.
  ab.resize(std::max<size_t>(ab.size(), dwNewEnd + 1 - g_dwSmbiosStart), DMI_END);
  ZYRCopyMem(pbyNewImage + g_dwSmbiosStart, ab.data(), static_cast<DWORD>(ab.size()));
  return true;
}

}  // namespace

int FindSmbiosTable(BYTE* pbyDestination, DWORD dwDestinationSize, const BYTE* pbyImage, DWORD dwLength) {
  DWORD dwSignature = 0, dwEnd = 0;
  if (pbyImage == nullptr || !FindDmiSignature(pbyImage, dwLength, &dwSignature)) return SMBIOS_AREA_NOT_FOUND;
  const DWORD dwStart = dwSignature + DMI_SIGNATURE_SIZE;
  if (!WalkRecords(pbyImage, dwLength, dwStart, &dwEnd) || dwEnd - dwStart > dwDestinationSize) {
    LogPrint(__func__, "The \"$DMI\" records at 0x%X do not fit\n", dwStart);
    return SMBIOS_AREA_BAD;
  }
  if (dwEnd > dwStart) {
    ZYRCopyMem(pbyDestination, pbyImage + dwStart, dwEnd - dwStart);
    g_dwSmbiosStart = dwStart;
    g_dwSmbiosEnd = dwEnd;
  }
  return SMBIOS_AREA_FOUND;
}

bool SaveSmbiosStructures() {
  LogEnterFunction(__func__, "");
  if (g_sIniValue.sUi.iSilent != 1) ZYRPrintf("                        Save SMBIOS Structures\n");
  const int iSilent = g_sIniValue.sUi.iSilent;
  g_sIniValue.sUi.iSilent = 1;
  BYTE* pbyPart = static_cast<BYTE*>(AllocZeroMem(g_dwFlashPartSize));
  bool bOk = false;
  if (pbyPart == nullptr || g_dwFlashPartSize == 0) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
  } else if (!ReadCurrentROM(nullptr, pbyPart)) {
    SetReturnCode(RETURN_CODE_READ_ROM_FAILED);
  } else {
    bOk = SaveFromPart(pbyPart);
  }
  ZYRFree(pbyPart);
  g_sIniValue.sUi.iSilent = iSilent;
  LogLeaveFunction(__func__, bOk ? "" : " (not saved)");
  return bOk;
}

bool RestoreSmbiosStructures(BYTE* pbyNewImage) {
  LogEnterFunction(__func__, "");
  if (g_dwSmbiosStart == g_dwSmbiosEnd) {
    LogLeaveFunction(__func__, " (nothing saved)");
    return true;
  }
  if (pbyNewImage == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    LogLeaveFunction(__func__, " (no image)");
    return false;
  }
  const bool bInPart = g_dwSmbiosStart >= DMI_SIGNATURE_SIZE && g_dwSmbiosStart < g_dwSmbiosEnd &&
                       g_dwSmbiosEnd <= g_dwFlashPartSize && g_dwSmbiosEnd - g_dwSmbiosStart <= SMBIOS_SAVE_SIZE;
  if (!bInPart ||
      std::memcmp(pbyNewImage + g_dwSmbiosStart - DMI_SIGNATURE_SIZE, DMI_SIGNATURE, DMI_SIGNATURE_SIZE) != 0) {
    ShowMessage(MESSAGE_SIG_NOT_FOUND, " ($DMI)");
    SetReturnCode(RETURN_CODE_SIGNATURE_NOT_FOUND);
    LogLeaveFunction(__func__, " (no \"$DMI\" area at the saved place in the new image)");
    return false;
  }
  if (!RebuildArea(pbyNewImage)) {
    ShowMessage(MESSAGE_SIZE_DOES_NOT_MATCH, " ($DMI)");
    SetReturnCode(RETURN_CODE_SIZE_ERROR);
    LogLeaveFunction(__func__, " (the records to keep do not fit the new image's \"$DMI\" area)");
    return false;
  }
  LogLeaveFunction(__func__, "");
  return true;
}
