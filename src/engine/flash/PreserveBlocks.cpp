// The block marks that decide what the writers touch: the selected ROM-map
// areas, and the merge of the current bytes of reserved ranges into the new
// image. Rows are found by overlap with a range, so that maps of mixed block
// sizes and ranges that begin below the part are handled by the rows they
// really touch.
#include <algorithm>

#include "base/ArgValue.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/CommFunc.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "engine/flash/PreserveRegion.h"
#include "base/ReturnCode.h"
#include "base/RunBuffers.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

SECURE_DATA_ENTRY g_asSecureData[SECURE_DATA_ENTRIES] = {};

namespace {

using namespace MessageNumber;

struct RANGE {
  DWORD dwStart;
  DWORD dwEnd;  // inclusive
};

DWORD RowEnd(const FLASH_BLOCK_ENTRY& s) { return s.dwAddress + (s.dwSize - 1); }

// The part of [start, end] that lies in the part; false when none does.
bool ClipToPart(DWORD dwStart, DWORD dwEnd, RANGE* ps) {
  if (g_dwFlashPartSize == 0 || dwEnd < dwStart) return false;
  const DWORD dwLast = g_dwRomBaseAddr + (g_dwFlashPartSize - 1);
  if (dwEnd < g_dwRomBaseAddr || dwStart > dwLast) return false;
  ps->dwStart = std::max(dwStart, g_dwRomBaseAddr);
  ps->dwEnd = std::min(dwEnd, dwLast);
  return true;
}

// The rows that overlap the range: [first, last); empty when none does.
void RowsOverlapping(const RANGE& sRange, DWORD* pdwFirst, DWORD* pdwLast) {
  const FLASH_BLOCK_ENTRY* psBegin = g_sBlockTable;
  const FLASH_BLOCK_ENTRY* psEnd = g_sBlockTable + GetBlockCount();
  const FLASH_BLOCK_ENTRY* psFirst =
      std::partition_point(psBegin, psEnd, [&](const FLASH_BLOCK_ENTRY& s) { return RowEnd(s) < sRange.dwStart; });
  const FLASH_BLOCK_ENTRY* psLast =
      std::partition_point(psFirst, psEnd, [&](const FLASH_BLOCK_ENTRY& s) { return s.dwAddress <= sRange.dwEnd; });
  *pdwFirst = static_cast<DWORD>(psFirst - psBegin);
  *pdwLast = static_cast<DWORD>(psLast - psBegin);
}

bool IsSelected(BYTE byType) {
  const ARG_VALUE& a = g_sArgValue;
  return (byType == REGION_TYPE_NV_STORAGE && a.bFlashNvStorage) || (byType == REGION_TYPE_OEM_NVS && a.bFlashOemData) ||
         (byType == REGION_TYPE_VARIABLE && a.bFlashVariableArea) ||
         (a.bFlashRomMapType && byType < ARG_ROM_MAP_TYPE_COUNT && a.abyFlashRomMapType[byType]);
}

bool RefuseNoArea(const char* pcFunction, const char* pcNote) {
  ShowMessage(MESSAGE_PLATFORM_MAP_NOT_FOUND, "");
  SetReturnCode(RETURN_CODE_REGION_MAP_ERROR);
  LogLeaveFunction(pcFunction, pcNote);
  return false;
}

// Some byte of the area lies in the part.
bool LiesInPart(DWORD dwStart, DWORD dwSize) {
  if (dwSize == 0) return false;
  const QWORD qwEnd = QWORD{dwStart} + dwSize - 1;
  RANGE sInPart = {};
  return ClipToPart(dwStart, qwEnd > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(qwEnd), &sInPart);
}

// Each area asked for must be in the part: writing the others alone would
// end as a success that left one out.
bool EveryAskedTypeFound(const bool* pabInPart) {
  for (int iType = 0; iType < ARG_ROM_MAP_TYPE_COUNT; iType++) {
    const BYTE byType = static_cast<BYTE>(iType);
    if (!IsSelected(byType) || pabInPart[byType]) continue;
    ShowMessage(MESSAGE_PLATFORM_MAP_NOT_FOUND, " (area type %02Xh)", static_cast<unsigned>(byType));
    SetReturnCode(RETURN_CODE_REGION_MAP_ERROR);
    LogLeaveFunction("GetSecureDataMap", " (an asked area is not in the part: nothing is written)");
    return false;
  }
  return true;
}

bool IsEndRow(const WHOLE_ROM_MAP_ENTRY& s) { return s.byType == REGION_TYPE_END || (s.dwSize == 0 && s.dwStart == 0); }

int SelectedAreas(RANGE* pasAreas) {
  int n = 0;
  for (const SECURE_DATA_ENTRY& s : g_asSecureData) {
    if (s.dwAddress == 0 || s.dwSize == 0) continue;
    const QWORD qwEnd = QWORD{s.dwAddress} + s.dwSize - 1;
    if (ClipToPart(s.dwAddress, qwEnd > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(qwEnd), &pasAreas[n])) n++;
  }
  std::sort(pasAreas, pasAreas + n, [](const RANGE& a, const RANGE& b) { return a.dwStart < b.dwStart; });
  return n;
}

// The bytes of the row that no selected area covers become reserved ranges.
bool ReserveRowOutsideAreas(const FLASH_BLOCK_ENTRY& sRow, const RANGE* pasAreas, int iAreas, DWORD* pdwSlot) {
  QWORD qwFrom = sRow.dwAddress;
  const QWORD qwRowEnd = RowEnd(sRow);
  for (int i = 0; i <= iAreas && qwFrom <= qwRowEnd; i++) {
    const QWORD qwGapEnd = i < iAreas ? std::min<QWORD>(QWORD{pasAreas[i].dwStart}, qwRowEnd + 1) : qwRowEnd + 1;
    if (qwGapEnd > qwFrom) {
      if (*pdwSlot >= static_cast<DWORD>(PROTECT_RANGE_SLOTS)) return false;
      g_sProtectRangeTable.adwStart[*pdwSlot] = static_cast<DWORD>(qwFrom);
      g_sProtectRangeTable.adwEnd[*pdwSlot] = static_cast<DWORD>(qwGapEnd - 1);
      LogPrint("ProcessSecureDataBlock", "Keep range [%X, %X]\n", static_cast<DWORD>(qwFrom),
               static_cast<DWORD>(qwGapEnd - 1));
      (*pdwSlot)++;
    }
    if (i < iAreas) qwFrom = std::max<QWORD>(qwFrom, QWORD{pasAreas[i].dwEnd} + 1);
  }
  return true;
}

// One range, one chosen block: the current bytes of the covered part go into
// the new image; false when the block could not be read.
bool MergeCurrentBytes(const FLASH_BLOCK_ENTRY& sRow, const RANGE& sRange, BYTE* pbyBlock, BYTE* pbyNewImage,
                       BYTE* pbySkip) {
  BYTE bLocked = 0;
  if (!SMI_ReadRom(sRow.dwAddress, sRow.dwSize, pbyBlock, &bLocked)) return false;
  if (bLocked) {
    // Its current bytes cannot be had: the block stays as it is, which is a
    // locked block left unwritten like any other.
    NoteLockedBlock(sRow.dwAddress, sRow.dwSize);
    *pbySkip = 1;
    return true;
  }
  const DWORD dwFrom = std::max(sRow.dwAddress, sRange.dwStart);
  const DWORD dwTo = std::min(RowEnd(sRow), sRange.dwEnd);
  ZYRCopyMem(pbyNewImage + (dwFrom - g_dwRomBaseAddr), pbyBlock + (dwFrom - sRow.dwAddress), dwTo - dwFrom + 1);
  *pbySkip = 0;
  return true;
}

// In update-block mode the buffer holds the piece from its offset 0 and the
// writer writes all of it whatever the rows' flags: every reserved byte of the
// row that lies in the piece takes its current value there.
bool MergeIntoPiece(const FLASH_BLOCK_ENTRY& sRow, const RANGE& sRange, BYTE* pbyBlock, BYTE* pbyPiece) {
  const DWORD dwPieceStart = g_sIniValue.sUpdateBlock.dwPhysicalAddress;
  const DWORD dwPieceSize = g_sIniValue.sUpdateBlock.dwFlashSize;
  if (dwPieceSize == 0 || dwPieceSize > g_dwImageBufferSize) return true;  // the writer refuses such a piece
  const QWORD qwFrom = std::max({QWORD{sRow.dwAddress}, QWORD{sRange.dwStart}, QWORD{dwPieceStart}});
  const QWORD qwTo = std::min({QWORD{RowEnd(sRow)}, QWORD{sRange.dwEnd}, QWORD{dwPieceStart} + dwPieceSize - 1});
  if (qwFrom > qwTo) return true;
  BYTE bLocked = 0;
  if (!SMI_ReadRom(sRow.dwAddress, sRow.dwSize, pbyBlock, &bLocked)) return false;
  if (bLocked) return true;  // the firmware keeps a locked block whatever it is handed
  ZYRCopyMem(pbyPiece + (qwFrom - dwPieceStart), pbyBlock + (qwFrom - sRow.dwAddress),
             static_cast<DWORD>(qwTo - qwFrom + 1));
  return true;
}

DWORD LargestRow() {
  DWORD dwLargest = 0;
  for (DWORD i = 0; i < GetBlockCount(); i++) dwLargest = std::max(dwLargest, g_sBlockTable[i].dwSize);
  return dwLargest;
}

bool UsedRange(DWORD dwSlot, RANGE* ps) {
  if (g_sProtectRangeTable.adwStart[dwSlot] == 0) return false;
  return ClipToPart(g_sProtectRangeTable.adwStart[dwSlot], g_sProtectRangeTable.adwEnd[dwSlot], ps);
}

bool CoversRow(const RANGE& sRange, const FLASH_BLOCK_ENTRY& sRow) {
  return sRow.dwAddress >= sRange.dwStart && RowEnd(sRow) <= sRange.dwEnd;
}

// Calls fnRow with the row index for each row that a used reserved range
// overlaps, range by range; false as soon as a call is.
template <typename FN_ROW>
bool ForEachRangeRow(FN_ROW fnRow) {
  for (DWORD dwSlot = 0; dwSlot < static_cast<DWORD>(PROTECT_RANGE_SLOTS); dwSlot++) {
    RANGE sRange = {};
    if (!UsedRange(dwSlot, &sRange)) continue;
    DWORD dwFirst = 0, dwLast = 0;
    RowsOverlapping(sRange, &dwFirst, &dwLast);
    for (DWORD r = dwFirst; r < dwLast; r++) {
      if (!fnRow(r, sRange)) return false;
    }
  }
  return true;
}

// A partly reserved row is written with its reserved bytes merged in, but
// only when the update chose it: a row that a region option, -PBI: or the
// selected areas left out stays unwritten.
bool MergeRow(DWORD dwRow, const RANGE& sRange, BYTE* pbyBlock, BYTE* pbyNewImage) {
  FLASH_BLOCK_ENTRY& sRow = g_sBlockTable[dwRow];
  if (IsUpdateBlockMode()) return MergeIntoPiece(sRow, sRange, pbyBlock, pbyNewImage);
  if (CoversRow(sRange, sRow) || !IsRowChosen(dwRow)) return true;
  return MergeCurrentBytes(sRow, sRange, pbyBlock, pbyNewImage, &sRow.bySkip);
}

// Function 12h's private areas stand in the first slots of the range table.
PROTECT_RANGE_TABLE PrivateRanges() {
  PROTECT_RANGE_TABLE sPrivate = {};
  const DWORD dwCount = std::min<DWORD>(g_dwProtectRangeCount, PROTECT_RANGE_SLOTS);
  for (DWORD i = 0; i < dwCount; i++) {
    sPrivate.adwStart[i] = g_sProtectRangeTable.adwStart[i];
    sPrivate.adwEnd[i] = g_sProtectRangeTable.adwEnd[i];
  }
  return sPrivate;
}

// The used slots of sRanges after the slots already taken; false when they do not fit.
bool AppendRanges(const PROTECT_RANGE_TABLE& sRanges, DWORD* pdwSlot) {
  for (DWORD i = 0; i < static_cast<DWORD>(PROTECT_RANGE_SLOTS); i++) {
    if (sRanges.adwStart[i] == 0) continue;
    if (*pdwSlot >= static_cast<DWORD>(PROTECT_RANGE_SLOTS)) return false;
    g_sProtectRangeTable.adwStart[*pdwSlot] = sRanges.adwStart[i];
    g_sProtectRangeTable.adwEnd[*pdwSlot] = sRanges.adwEnd[i];
    LogPrint("ProcessSecureDataBlock", "Keep private range [%X, %X]\n", sRanges.adwStart[i], sRanges.adwEnd[i]);
    (*pdwSlot)++;
  }
  return true;
}

}  // namespace

bool GetSecureDataMap() {
  LogEnterFunction(__func__, "");
  ZYRSetMem(g_asSecureData, 0, sizeof(g_asSecureData));
  // With an area option, no area means nothing to write: that is no update.
  const bool bAsked = g_sIniValue.bFlashSecureDataOnly != 0;
  static WHOLE_ROM_MAP_ENTRY s_asMap[WHOLE_ROM_MAP_CAPACITY];
  if (!SMI_GetWholeRomMap(s_asMap, WHOLE_ROM_MAP_CAPACITY)) {
    if (!bAsked) {
      LogLeaveFunction(__func__, " (no whole ROM map)");
      return true;
    }
    ShowMessage(MESSAGE_OVRIX, " (1Eh)");
    SetReturnCode(RETURN_CODE_OVRIX_FAILED);
    LogLeaveFunction(__func__, " (no whole ROM map: the areas asked for are unknown)");
    return false;
  }
  int n = 0;
  bool abInPart[ARG_ROM_MAP_TYPE_COUNT + 1] = {};
  for (DWORD i = 0; i < WHOLE_ROM_MAP_CAPACITY && !IsEndRow(s_asMap[i]); i++) {
    const WHOLE_ROM_MAP_ENTRY& s = s_asMap[i];
    if (!IsSelected(s.byType)) continue;
    if (LiesInPart(s.dwStart, s.dwSize)) abInPart[s.byType] = true;
    if (n >= SECURE_DATA_ENTRIES) {
      ShowMessage(MESSAGE_PLATFORM_MAP_NOT_FOUND, " (1Eh)");
      SetReturnCode(RETURN_CODE_REGION_MAP_ERROR);
      LogLeaveFunction(__func__, " (more selected areas than the table holds)");
      return false;
    }
    g_asSecureData[n++] = {s.byType, s.dwSize, s.dwStart};
    LogPrint(__func__, "Selected area type %X: 0x%X, size 0x%X\n", s.byType, s.dwStart, s.dwSize);
  }
  if (bAsked && n == 0) return RefuseNoArea(__func__, " (no area of the asked types)");
  if (bAsked && !EveryAskedTypeFound(abInPart)) return false;
  LogLeaveFunction(__func__, "");
  return true;
}

bool ProcessSecureDataBlock() {
  LogEnterFunction(__func__, "");
  if (!g_sIniValue.bFlashSecureDataOnly) {
    LogLeaveFunction(__func__, " (no area option)");
    return true;
  }
  // The firmware's private areas survive every update, also inside a selected area.
  const PROTECT_RANGE_TABLE sPrivate = PrivateRanges();
  SetAllBlockSkipFlags(1);
  ZYRSetMem(&g_sProtectRangeTable, 0, sizeof(g_sProtectRangeTable));
  RANGE asAreas[SECURE_DATA_ENTRIES];
  const int iAreas = SelectedAreas(asAreas);
  if (iAreas == 0) return RefuseNoArea(__func__, " (no selected area lies in the part: nothing is written)");
  DWORD dwSlot = 0;
  DWORD dwDoneRow = FLASH_TABLE_SIZE;  // the row last reserved: areas are in address order
  bool bFits = true, bAnyRow = false;
  for (int i = 0; i < iAreas && bFits; i++) {
    DWORD dwFirst = 0, dwLast = 0;
    RowsOverlapping(asAreas[i], &dwFirst, &dwLast);
    for (DWORD r = dwFirst; r < dwLast; r++) {
      if (!IsRowChosen(r)) continue;
      g_sBlockTable[r].bySkip = 0;
      bAnyRow = true;
    }
    // Only the first and last rows of an area can hold bytes outside it.
    const DWORD adwRows[2] = {dwFirst, dwLast - 1};
    for (DWORD j = 0; j < 2 && dwFirst < dwLast && bFits; j++) {
      if (adwRows[j] == dwDoneRow || !IsRowChosen(adwRows[j])) continue;
      dwDoneRow = adwRows[j];
      bFits = ReserveRowOutsideAreas(g_sBlockTable[dwDoneRow], asAreas, iAreas, &dwSlot);
    }
  }
  if (bFits && !bAnyRow) {
    SetAllBlockSkipFlags(1);
    return RefuseNoArea(__func__, " (no selected area lies in what the update writes: nothing is written)");
  }
  if (bFits) bFits = AppendRanges(sPrivate, &dwSlot);
  if (!bFits) {
    // The rest of a block cannot be kept: write none of the selection rather than overwrite it.
    SetAllBlockSkipFlags(1);
    ShowMessage(MESSAGE_PLATFORM_MAP_NOT_FOUND, " (1Eh)");
    SetReturnCode(RETURN_CODE_REGION_MAP_ERROR);
    LogLeaveFunction(__func__, " (too many kept ranges: nothing is written)");
    return false;
  }
  // The merge of the kept ranges may write again only the rows chosen here.
  RememberChosenRows();
  LogLeaveFunction(__func__, "");
  return true;
}

bool ReProcessBlock(BYTE* pbyNewImage) {
  LogEnterFunction(__func__, "");
  BYTE* pbyBlock = pbyNewImage == nullptr ? nullptr : static_cast<BYTE*>(AllocZeroMem(LargestRow()));
  if (pbyBlock == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    LogLeaveFunction(__func__, " (no buffer)");
    return false;
  }
  // Partly covered blocks first, so that a block that one range covers wholly
  // stays unwritten whatever another range merged into it.
  const bool bMerged = ForEachRangeRow(
      [&](DWORD dwRow, const RANGE& sRange) { return MergeRow(dwRow, sRange, pbyBlock, pbyNewImage); });
  if (!bMerged) {
    ZYRFree(pbyBlock);
    SetReturnCode(RETURN_CODE_READ_ROM_FAILED);
    LogLeaveFunction(__func__, " (a block could not be read: nothing may be written)");
    return false;
  }
  ForEachRangeRow([](DWORD dwRow, const RANGE& sRange) {
    if (CoversRow(sRange, g_sBlockTable[dwRow])) g_sBlockTable[dwRow].bySkip = 1;
    return true;
  });
  ZYRFree(pbyBlock);
  LogLeaveFunction(__func__, "");
  return true;
}
