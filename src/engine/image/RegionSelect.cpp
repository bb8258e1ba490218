// What of the new image is written: the whole image, a region-sized image at
// its region's places, or the regions chosen by the [Region] settings and
// -FCR:; and the special region that keeps its current contents.
#include <cstring>

#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "engine/flash/FlashLayout.h"
#include "engine/image/ImageLoad.h"
#include "engine/flash/FlashReadWrite.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "engine/flash/ProtectArea.h"
#include "engine/image/RegionMap.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/RunBuffers.h"

namespace {

using namespace MessageNumber;

constexpr DWORD SPECIAL_REGION_TAG_SIZE = 4;

// Logs under NewRomFileCheck's name whichever helper ends the work, and passes the result through
// so that a refusal is one return statement.
bool Leave(const char* pcNote, bool bResult) {
  LogLeaveFunction("NewRomFileCheck", pcNote);
  return bResult;
}

// The [Region] flag of types 0 to 4, in their visiting order.
int RegionUpdateFlag(BYTE byType) {
  const INI_REGION& s = g_sIniValue.sRegion;
  // The position in this table is the region type, so its order must follow the type numbers 0 to
  // 4.
  const int* const apiRegionUpdateFlag[EXTERNAL_REGION_SUMMARY_TYPES] = {&s.iDesc, &s.iBios, &s.iMe, &s.iGbe,
                                                                         &s.iPlatformData};
  return byType < EXTERNAL_REGION_SUMMARY_TYPES ? *apiRegionUpdateFlag[byType] : 0;
}

bool IsChipsetRegionChosen(BYTE byType) {
  for (BYTE byChosen : g_sArgValue.abyChipsetRegion) {
    if (byChosen == byType) return true;
  }
  return false;
}

bool IsRegionChosen(BYTE byType) {
  if (byType < EXTERNAL_REGION_SUMMARY_TYPES) return RegionUpdateFlag(byType) == 1;
  // Types 5 to FDh are looked up in the chipset list. FEh and the end marker FFh are cut off
  // first, so nothing in that list can choose them.
  return byType <= EXTERNAL_REGION_TYPE_CHIPSET_LAST && IsChipsetRegionChosen(byType);
}

// The lowest type whose flag is exactly 1 wins: with BIOS and ME both set the result is 1. With no
// flag set it is 5, which CheckSelectedRegion refuses unless the region check is skipped.
BYTE SelectedRegionType() {
  for (BYTE byType = 0; byType < EXTERNAL_REGION_SUMMARY_TYPES; byType++) {
    if (RegionUpdateFlag(byType) == 1) return byType;
  }
  return EXTERNAL_REGION_TYPE_NONE_SELECTED;
}

// dwSize bytes at dwOffset lie within a space of dwLimit bytes.
bool FitsWithin(DWORD dwOffset, DWORD dwSize, DWORD dwLimit) {
  // The first test keeps the subtraction from going below zero, and no sum is formed that could
  // wrap: offset FFFFF000h with size 2000h would add up to 1000h, but fails here against a limit
  // of 1000000h.
  return dwOffset <= dwLimit && dwSize <= dwLimit - dwOffset;
}

// A region's place in the part (and so in the new-image buffer).
bool IsInPart(const EXTERNAL_REGION_ENTRY& sEntry) {
  return FitsWithin(sEntry.dwOffset, sEntry.dwSize, g_dwFlashPartSize) &&
         FitsWithin(sEntry.dwOffset, sEntry.dwSize, g_dwImageBufferSize);
}

void MarkRegionBlocks(const EXTERNAL_REGION_ENTRY& sEntry, BYTE bySkip) {
  // The end address below is inclusive, so an empty region would end one byte before its start.
  // Offset 1000h with size 2000h marks base + 1000h to base + 2FFFh.
  if (sEntry.dwSize == 0) return;
  MarkBlocksInRange(g_dwRomBaseAddr + sEntry.dwOffset, g_dwRomBaseAddr + sEntry.dwOffset + sEntry.dwSize - 1, bySkip);
}

// Message 61 and code 42 when the platform's map gives the host no write
// right to the region ([Region] SkipRegionCheck leaves that to the writers).
bool IsRegionWritable(const EXTERNAL_REGION_ENTRY& sEntry) {
  if (g_sIniValue.sRegion.bSkipRegionCheck || sEntry.byAccess != 0) return true;
  ShowMessage(MESSAGE_CURRENT_REGION_ACCESS_DISABLE, "(%s)", GetRegionMessageName(sEntry.byType));
  DebugMessage("Flash region access disable.", 0);
  SetReturnCode(RETURN_CODE_CONDITION_CHECK_FAILED);
  return false;
}

bool CheckSelectedRegion(const EXTERNAL_ROM_MAP* psMap, BYTE byType, DWORD dwFlashImgSize) {
  if (g_sIniValue.sRegion.bSkipRegionCheck) return true;
  if (byType >= EXTERNAL_REGION_SUMMARY_TYPES) return Leave("NewROMFileCheck (Image size too small.)", false);
  if (psMap->asRegion[byType].dwTotalSize != dwFlashImgSize) {
    return Leave("NewROMFileCheck (Region flash size not match.)", false);
  }
  if (psMap->asRegion[byType].byAccess == 0) {
    ShowMessage(MESSAGE_CURRENT_REGION_ACCESS_DISABLE, "(%s)", GetRegionMessageName(byType));
    SetReturnCode(RETURN_CODE_CONDITION_CHECK_FAILED);
    return Leave("NewROMFileCheck (Flash region access disable.)", false);
  }
  return true;
}

// A region-sized image: its bytes go, region after region of the selected
// type, to those regions' places; only their blocks are written. Every copy
// is checked against the loaded data and the part, also when the size checks
// are skipped.
bool CopyRegionSizedImage(const ROM_IMAGE_INFO* psInfo, const EXTERNAL_ROM_MAP* psMap, BYTE* pbyNewImage) {
  const BYTE byType = SelectedRegionType();
  if (!CheckSelectedRegion(psMap, byType, psInfo->dwFlashImgSize)) return false;
  // Must come before the loop: every block starts as skipped and the loop clears the flag for the
  // region's blocks only.
  SetAllBlockSkipFlags(1);
  // Moves on by the size of each copied region: starting at 800h, regions of 1000h and 2000h are
  // taken from 800h and 1800h. Entries of other types do not advance it.
  DWORD dwDataOffset = psInfo->dwDataBufferOffset;
  EXTERNAL_REGION_ENTRY sEntry;
  for (DWORD i = 0; GetExternalRegionEntry(psMap, i, &sEntry); i++) {
    if (sEntry.byType != byType) continue;
    // Tested before marking and copying. A refusal at a later entry leaves the earlier ones copied
    // and marked, so false must not be followed by a write.
    if (!IsInPart(sEntry) || !FitsWithin(dwDataOffset, sEntry.dwSize, psInfo->dwFileImgDataSize)) {
      return Leave("NewROMFileCheck (Region lies outside the image or the part.)", false);
    }
    MarkRegionBlocks(sEntry, 0);
    std::memcpy(pbyNewImage + sEntry.dwOffset, g_pbyFileImgBuf + dwDataOffset, sEntry.dwSize);
    dwDataOffset += sEntry.dwSize;
  }
  return Leave("", true);
}

bool MapHasRegion(const EXTERNAL_ROM_MAP* psMap, BYTE byType) {
  EXTERNAL_REGION_ENTRY sEntry;
  for (DWORD i = 0; GetExternalRegionEntry(psMap, i, &sEntry); i++) {
    if (sEntry.byType == byType) return true;
  }
  return false;
}

bool RefuseMissingRegion(BYTE byType) {
  ShowMessage(MESSAGE_CURRENT_REGION, "(%s)", GetRegionMessageName(byType));
  SetReturnCode(RETURN_CODE_REGION_MAP_ERROR);
  LogLeaveFunction("UnProtectRegion", "Flash region not in the platform's map.");
  return false;
}

// A region asked for that the platform's map does not have would leave the
// run writing nothing and calling that a success.
bool EveryChosenRegionExists(const EXTERNAL_ROM_MAP* psMap) {
  for (BYTE byType = 0; byType < EXTERNAL_REGION_SUMMARY_TYPES; byType++) {
    if (RegionUpdateFlag(byType) == 1 && !MapHasRegion(psMap, byType)) return RefuseMissingRegion(byType);
  }
  for (BYTE byType : g_sArgValue.abyChipsetRegion) {
    if (byType != INI_CHIPSET_REGION_FREE && IsRegionChosen(byType) && !MapHasRegion(psMap, byType)) {
      return RefuseMissingRegion(byType);
    }
  }
  return true;
}

bool UnProtectChosenRegions(const EXTERNAL_ROM_MAP* psMap) {
  if (!EveryChosenRegionExists(psMap)) return false;
  SetAllBlockSkipFlags(1);
  EXTERNAL_REGION_ENTRY sEntry;
  for (DWORD i = 0; GetExternalRegionEntry(psMap, i, &sEntry); i++) {
    if (IsRegionChosen(sEntry.byType) && !UnProtectRegion(&sEntry)) return false;
  }
  return true;
}

// A full update must write the BIOS region: when the platform forbids it,
// nothing is written, as a region option asking for it is refused.
bool IsEveryBiosRegionWritable(const EXTERNAL_ROM_MAP* psMap) {
  EXTERNAL_REGION_ENTRY sEntry;
  for (DWORD i = 0; GetExternalRegionEntry(psMap, i, &sEntry); i++) {
    if (sEntry.byType == EXTERNAL_REGION_TYPE_BIOS && !IsRegionWritable(sEntry)) return false;
  }
  return true;
}

// Of an image larger than the part (the two ROMs of AmdDualROM) only the
// part is written, so only what the buffer holds is copied.
bool CopyWholeImage(const ROM_IMAGE_INFO* psInfo, BYTE* pbyNewImage) {
  if (!FitsWithin(psInfo->dwDataBufferOffset, psInfo->dwFlashImgSize, psInfo->dwFileImgDataSize)) {
    return Leave("NewROMFileCheck (Image lies outside the loaded data.)", false);
  }
  // A 32 MB image and a 16 MB buffer give the image's first 16 MB. The skip flags are not touched
  // here, so after UnProtectChosenRegions the buffer holds the whole image while only the chosen
  // regions' blocks are marked for writing.
  const DWORD dwCopy = psInfo->dwFlashImgSize < g_dwImageBufferSize ? psInfo->dwFlashImgSize : g_dwImageBufferSize;
  std::memcpy(pbyNewImage, g_pbyFileImgBuf + psInfo->dwDataBufferOffset, dwCopy);
  return Leave("", true);
}

int SpecialRegionLeave(const char* pcNote, int iResult) {
  LogLeaveFunction("RegionMove", pcNote);
  return iResult;
}

bool IsProtectRangeTableUsed() {
  for (DWORD dwStart : g_sProtectRangeTable.adwStart) {
    if (dwStart != 0) return true;
  }
  return false;
}

bool ShowsMoveLines() { return g_bLogFileFlag && g_sIniValue.sUi.iSilent != 1; }

}  // namespace

bool NewRomFileCheck(const ROM_IMAGE_INFO* psInfo, const EXTERNAL_ROM_MAP* psMap, BYTE* pbyNewImage) {
  LogEnterFunction(__func__, "");
  if (psInfo == nullptr || psMap == nullptr || pbyNewImage == nullptr || g_pbyFileImgBuf == nullptr) {
    return Leave("Invalid parameter", false);
  }
  if (g_dwFlashPartSize > psInfo->dwFlashImgSize) return CopyRegionSizedImage(psInfo, psMap, pbyNewImage);
  if (psInfo->bRegionOption && !UnProtectChosenRegions(psMap)) return Leave("", false);
  if (!psInfo->bRegionOption && !IsEveryBiosRegionWritable(psMap)) {
    return Leave("NewROMFileCheck (Flash region access disable.)", false);
  }
  return CopyWholeImage(psInfo, pbyNewImage);
}

bool UnProtectRegion(const EXTERNAL_REGION_ENTRY* psEntry) {
  LogEnterFunction(__func__, "");
  if (!IsRegionWritable(*psEntry)) {
    LogLeaveFunction(__func__, "Flash region access disable.");
    return false;
  }
  // A region the part cannot hold would mark nothing, and the user would be
  // told it was written.
  if (!FitsWithin(psEntry->dwOffset, psEntry->dwSize, g_dwFlashPartSize)) {
    DebugMessage("Flash region outside the flash part.", 0);
    LogLeaveFunction(__func__, "Flash region outside the flash part.");
    return false;
  }
  MarkRegionBlocks(*psEntry, 0);
  LogLeaveFunction(__func__, "");
  return true;
}

// Reads the current flash contents, finds the tag in the new image and copies the region over the
// new image from the tag's first byte on. The new image is changed only after all checks have
// passed, so a result of -1 leaves it as it was.
int RegionMove(DWORD dwLength) {
  LogEnterFunction(__func__, "");
  // The extra zero byte ends a name that fills all four characters, which strlen and the %s output
  // below rely on.
  char acTag[SPECIAL_REGION_TAG_SIZE + 1] = {};
  std::memcpy(acTag, g_sSpecialRegion.acName, SPECIAL_REGION_TAG_SIZE);
  if (g_pbyNewImgBuf == nullptr || g_pbyCurImgBuf == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return SpecialRegionLeave("Allocate memory failed", -1);
  }
  // Zeros would otherwise take the region's place in the new image.
  if (!ReadCurrentRomToBuffer()) return SpecialRegionLeave("Read current ROM failed", -1);
  // A name shorter than four characters is searched with its real length; an empty one is refused
  // below before any search.
  const DWORD dwTagLength = static_cast<DWORD>(std::strlen(acTag));
  const DWORD dwSearch = dwLength < g_dwImageBufferSize ? dwLength : g_dwImageBufferSize;
  int iPosition = -1;
  if (dwTagLength == 0 ||
      !FindSignature(g_pbyNewImgBuf, dwSearch, reinterpret_cast<const BYTE*>(acTag), dwTagLength, &iPosition, false) ||
      iPosition < 0) {
    if (ShowsMoveLines()) ZYRPrintf("%s not found in new bios\n", acTag);
    return SpecialRegionLeave("", -1);
  }
  if (ShowsMoveLines()) ZYRPrintf("%s found in new bios\n", acTag);
  const DWORD dwPosition = static_cast<DWORD>(iPosition);
  const DWORD dwSize = g_sSpecialRegion.dwSize;
  // This wraps when the address lies below the part's base, so the first test below rejects that
  // case before the value is used. Address FF7F0000h with base FF000000h gives 7F0000h.
  const DWORD dwFrom = g_sSpecialRegion.dwAddress - g_dwRomBaseAddr;
  // The source must lie in the part and in the current-image buffer, the destination within the
  // searched bytes. A tag found near the end therefore fails when the region would run past them.
  if (g_sSpecialRegion.dwAddress < g_dwRomBaseAddr || !FitsWithin(dwFrom, dwSize, g_dwFlashPartSize) ||
      !FitsWithin(dwFrom, dwSize, g_dwImageBufferSize) || !FitsWithin(dwPosition, dwSize, dwSearch)) {
    return SpecialRegionLeave("Special region does not fit the part or the new image", -1);
  }
  std::memcpy(g_pbyNewImgBuf + dwPosition, g_pbyCurImgBuf + dwFrom, dwSize);
  if (ShowsMoveLines()) ZYRPrintf("From:%08X to %08X size:%X\n", dwFrom, dwPosition, dwSize);
  // Clears the skip flags at the destination, not at the old place, so that the moved contents get
  // written. The size test keeps the inclusive end address from falling before the start.
  if (IsProtectRangeTableUsed() && dwSize != 0) {
    MarkBlocksInRange(g_dwRomBaseAddr + dwPosition, g_dwRomBaseAddr + dwPosition + dwSize - 1, 0);
  }
  return SpecialRegionLeave("", 0);
}

bool IsDescriptorModeInNewRom() {
  if (g_pbyNewImgBuf == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return false;
  }
  return HasDescriptorSignature(g_pbyNewImgBuf, g_dwImageBufferSize);
}
