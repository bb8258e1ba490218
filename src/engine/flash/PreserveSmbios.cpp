// SMBIOS records of the "$DMI" area: saved from the current flash, the
// selected ones put back into the new image at the same place.
#include <cstring>

#include "front/ArgValue.h"
#include "front/CommFunc.h"
#include "front/IniValue.h"
#include "front/LogFile.h"
#include "front/Message.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "engine/flash/PreserveRegion.h"
#include "front/ReturnCode.h"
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

// The saved records that -RA or -Rn keeps, in their saved order.
DWORD CollectKeptRecords(BYTE* pbyKept) {
  const DWORD dwSaved = g_dwSmbiosEnd - g_dwSmbiosStart;
  DWORD dwKept = 0;
  for (DWORD dwAt = 0; dwSaved - dwAt >= DMI_RECORD_MIN;) {
    const BYTE* pby = g_abySmbiosSave + dwAt;
    const DWORD dwRecord = RecordLength(pby);
    if (dwRecord < DMI_RECORD_MIN || dwRecord > dwSaved - dwAt) break;
    if (g_sArgValue.abyPreserveSmbiosType[pby[0]] && pby[DMI_FLAG_AT] == DMI_KEEP_FLAG) {
      ZYRCopyMem(pbyKept + dwKept, pby, dwRecord);
      dwKept += dwRecord;
    }
    dwAt += dwRecord;
  }
  return dwKept;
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
  BYTE abyKept[SMBIOS_SAVE_SIZE];
  const DWORD dwKept = CollectKeptRecords(abyKept);
  ZYRCopyMem(pbyNewImage + g_dwSmbiosStart, abyKept, dwKept);
  LogPrint(__func__, "Restored 0x%X bytes of SMBIOS records at 0x%X\n", dwKept, g_dwSmbiosStart);
  LogLeaveFunction(__func__, "");
  return true;
}
