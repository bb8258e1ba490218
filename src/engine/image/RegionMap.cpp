#include "engine/image/RegionMap.h"

#include "engine/image/ImageLoad.h"

#include <cstring>

#include "engine/flash/FlashLayout.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/RunBuffers.h"
#include "engine/firmware/smi_QMT.h"
#include "base/PlatformFacts.h"

EXTERNAL_ROM_MAP g_sPlatformExtRomMap = {};
EXTERNAL_ROM_MAP g_sFileExtRomMap = {};

namespace {

using namespace MessageNumber;

constexpr BYTE FUNCTION_REGION_MAP = 0x17;

const char* const g_apcRegionName[EXTERNAL_REGION_SUMMARY_TYPES] = {"Descriptor", "BIOS", "ME", "GBE", "Platform Data"};
const char* const g_apcRegionTypeName[] = {"Descriptor",    "BIOS",        "ME",       "GBE",
                                           "Platform Data", "Ignition ME", "Undefined"};
// Positions in g_apcRegionTypeName, not region types: GetRegionDumpName translates the types into
// them.
constexpr int DUMP_NAME_IGNITION_ME = 5;
constexpr int DUMP_NAME_UNDEFINED = 6;

// Tests the room left before adding. For 0xFFFFF000 + 0x2000 the room is 0xFFF, so the sum stops
// at 0xFFFFFFFF instead of wrapping to 0x1000.
DWORD SaturatingAdd(DWORD dwA, DWORD dwB) { return dwB > 0xFFFFFFFFu - dwA ? 0xFFFFFFFFu : dwA + dwB; }

void EmptyIfGiven(EXTERNAL_ROM_MAP* psMap) {
  if (psMap != nullptr) EmptyExternalRomMap(psMap);
}

// Access rights are left out on purpose of the layout: isSameRegionMap only warns when they
// differ.
bool SameLayout(const EXTERNAL_REGION_ENTRY& sA, const EXTERNAL_REGION_ENTRY& sB) {
  return sA.byType == sB.byType && sA.dwOffset == sB.dwOffset && sA.dwSize == sB.dwSize;
}

// The image's entry laid out as the platform's, if any.
bool FindSameRegion(const EXTERNAL_ROM_MAP* psImageMap, const EXTERNAL_REGION_ENTRY& sPlatform,
                    EXTERNAL_REGION_ENTRY* psFound) {
  EXTERNAL_REGION_ENTRY sEntry;
  // The whole list is searched, so the order of the image's regions does not matter. psFound is
  // written only on a match.
  for (DWORD i = 0; GetExternalRegionEntry(psImageMap, i, &sEntry); i++) {
    if (SameLayout(sEntry, sPlatform)) {
      *psFound = sEntry;
      return true;
    }
  }
  return false;
}

// Regions as [start, end) in 64 bits, so that no end wraps.
QWORD RegionEnd(const EXTERNAL_REGION_ENTRY& s) { return QWORD{s.dwOffset} + s.dwSize; }

// Regions that merely touch do not overlap: for [0, 0x1000) and [0x1000, 0x3000) the test 0x1000 <
// 0x1000 fails.
bool RegionsOverlap(const EXTERNAL_REGION_ENTRY& sA, const EXTERNAL_REGION_ENTRY& sB) {
  return sA.dwOffset < RegionEnd(sB) && sB.dwOffset < RegionEnd(sA);
}

// The fault of the image's region list that would make its layout mean
// something else than it says, or nothing when the list is sound. Regions are
// counted from the start of the part, so the part is the image they describe.
bool FindRegionListFault(const EXTERNAL_ROM_MAP* psImageMap, DWORD dwPartSize, char* pcFault, DWORD dwFaultSize) {
  EXTERNAL_REGION_ENTRY sEntry, sOther;
  for (DWORD i = 0; GetExternalRegionEntry(psImageMap, i, &sEntry); i++) {
    // A base above its limit shows as size 0 or as a huge wrapped size. Offset 0x5000 with size
    // 0xFFFFF000 ends at 0x100004000, past 4 GiB, which a 32-bit sum would have shown as 0x4000.
    if (sEntry.dwSize == 0 || RegionEnd(sEntry) > QWORD{0xFFFFFFFFu} + 1) {
      ZYRSnprintf(pcFault, dwFaultSize, "region type %X at 0x%X has its base above its limit (size 0x%X)",
                  sEntry.byType, sEntry.dwOffset, sEntry.dwSize);
      return true;
    }
    // A region may end exactly at the end of the part: 0x400000 + 0xC00000 fits a part of
    // 0x1000000 bytes.
    if (RegionEnd(sEntry) > dwPartSize) {
      ZYRSnprintf(pcFault, dwFaultSize, "region type %X at 0x%X, size 0x%X, ends past the image (0x%X bytes)",
                  sEntry.byType, sEntry.dwOffset, sEntry.dwSize, dwPartSize);
      return true;
    }
    // Comparing with the earlier entries alone tests each pair once, and those entries have
    // already passed the size checks.
    for (DWORD j = 0; j < i && GetExternalRegionEntry(psImageMap, j, &sOther); j++) {
      if (!RegionsOverlap(sEntry, sOther)) continue;
      ZYRSnprintf(pcFault, dwFaultSize, "region type %X at 0x%X overlaps region type %X at 0x%X", sEntry.byType,
                  sEntry.dwOffset, sOther.byType, sOther.dwOffset);
      return true;
    }
  }
  return false;
}

// A malformed descriptor is never written, whatever the platform's own map
// says or the settings skip: the part would not boot from it.
void RefuseImageRegionList(const char* pcFault) {
  LogPrint("isSameRegionMap", "Image region list refused: %s\n", pcFault);
  if (g_sIniValue.sUi.iSilent != 1) ZYRPrintf("Image region list refused: %s.\n", pcFault);
  DebugMessage("Platform region and image region not match.", 0);
  SetReturnCode(RETURN_CODE_INVALID_IMAGE);
}

bool IsSoundImageRegionList(const EXTERNAL_ROM_MAP* psImageMap) {
  char acFault[160] = {0};
  if (!FindRegionListFault(psImageMap, g_dwFlashPartSize, acFault, sizeof(acFault))) return true;
  RefuseImageRegionList(acFault);
  return false;
}

void PrintMapLine(const EXTERNAL_REGION_ENTRY& sEntry) {
  ZYRPrintf("TYPE: %2d  DESP: %14s Offset: %8x Size: %8x  Access: %x\n", sEntry.byType,
            GetRegionDumpName(sEntry.byType), sEntry.dwOffset, sEntry.dwSize, sEntry.byAccess);
}

}  // namespace

// The same test as in isSameRegionMap, but without log, message or return code. An empty list has
// no fault and counts as well formed.
bool IsWellFormedRegionList(const EXTERNAL_ROM_MAP* psMap, DWORD dwPartSize) {
  char acFault[160] = {0};
  return !FindRegionListFault(psMap, dwPartSize, acFault, sizeof(acFault));
}

bool HasDescriptorSignature(const BYTE* pbyImage, DWORD dwLength) {
  static const BYTE abySignature[] = {0x5A, 0xA5, 0xF0, 0x0F};
  constexpr DWORD SIGNATURE_AFTER_PAD = 16;
  if (pbyImage == nullptr || dwLength < sizeof(abySignature)) return false;
  if (std::memcmp(pbyImage, abySignature, sizeof(abySignature)) == 0) return true;
  return dwLength >= SIGNATURE_AFTER_PAD + sizeof(abySignature) && pbyImage[0] == 0xFF &&
         std::memcmp(pbyImage + SIGNATURE_AFTER_PAD, abySignature, sizeof(abySignature)) == 0;
}

// Nothing to compare is no agreement: a descriptor whose region table lies
// outside the head, or whose regions are all unused, would be written whole
// on a platform without a descriptor of its own.
bool HasImageRegionList(const EXTERNAL_ROM_MAP* psImageMap, const BYTE* pbyImage, DWORD dwLength) {
  EXTERNAL_REGION_ENTRY sFirst;
  if (psImageMap == nullptr || !HasDescriptorSignature(pbyImage, dwLength) ||
      GetExternalRegionEntry(psImageMap, 0, &sFirst)) {
    return true;
  }
  LogEnterFunction(__func__, "");
  RefuseImageRegionList("the image carries a flash descriptor, but the firmware reads no region from it");
  LogLeaveFunction(__func__, "Platform region and image region not match.");
  return false;
}

const char* GetRegionMessageName(BYTE byType) {
  return byType < EXTERNAL_REGION_SUMMARY_TYPES ? g_apcRegionName[byType] : "Unknwon";
}

const char* GetRegionDumpName(BYTE byType) {
  if (byType < EXTERNAL_REGION_SUMMARY_TYPES) return g_apcRegionTypeName[byType];
  if (byType == EXTERNAL_REGION_TYPE_IGNITION_ME) return g_apcRegionTypeName[DUMP_NAME_IGNITION_ME];
  return g_apcRegionTypeName[DUMP_NAME_UNDEFINED];
}

// The end mark in the first position makes a walk stop at once; the totals become zero with the
// rest.
void EmptyExternalRomMap(EXTERNAL_ROM_MAP* psMap) {
  std::memset(psMap, 0, sizeof(*psMap));
  psMap->abyRawList[0] = EXTERNAL_REGION_END;
}

// Index 0 upwards until false is the way to walk a map. Nothing is written to psEntry at the end
// mark or past the last position.
bool GetExternalRegionEntry(const EXTERNAL_ROM_MAP* psMap, DWORD dwIndex, EXTERNAL_REGION_ENTRY* psEntry) {
  if (dwIndex >= EXTERNAL_REGION_MAX_ENTRIES) return false;
  const BYTE* pbyEntry = psMap->abyRawList + dwIndex * EXTERNAL_REGION_ENTRY_SIZE;
  if (pbyEntry[0] == EXTERNAL_REGION_END) return false;
  // Copies the raw bytes straight into the struct, so the fields of EXTERNAL_REGION_ENTRY must
  // keep the order and packing of the firmware's list.
  std::memcpy(psEntry, pbyEntry, EXTERNAL_REGION_ENTRY_SIZE);
  return true;
}
static_assert(EXTERNAL_REGION_MAX_ENTRIES * EXTERNAL_REGION_ENTRY_SIZE <=
                  EXTERNAL_REGION_LIST_SIZE + EXTERNAL_REGION_LIST_GUARD,
              "the last entry position reads only the list and its guard");

namespace {

bool SharesAByte(const EXTERNAL_REGION_ENTRY& sEntry, DWORD dwOffset, DWORD dwSize) {
  return dwSize != 0 && sEntry.dwSize != 0 && QWORD{dwOffset} < QWORD{sEntry.dwOffset} + sEntry.dwSize &&
         QWORD{sEntry.dwOffset} < QWORD{dwOffset} + dwSize;
}

}  // namespace

bool FindLockedPlatformRegion(DWORD dwOffset, DWORD dwSize, EXTERNAL_REGION_ENTRY* psEntry) {
  EXTERNAL_REGION_ENTRY sEntry;
  for (DWORD i = 0; GetExternalRegionEntry(&g_sPlatformExtRomMap, i, &sEntry); i++) {
    if (sEntry.byAccess != 0 || !SharesAByte(sEntry, dwOffset, dwSize)) continue;
    if (psEntry != nullptr) *psEntry = sEntry;
    return true;
  }
  return false;
}

bool OverlapsPlatformBiosRegion(DWORD dwOffset, DWORD dwSize) {
  EXTERNAL_REGION_ENTRY sEntry;
  for (DWORD i = 0; GetExternalRegionEntry(&g_sPlatformExtRomMap, i, &sEntry); i++) {
    if (sEntry.byType == EXTERNAL_REGION_TYPE_BIOS && SharesAByte(sEntry, dwOffset, dwSize)) return true;
  }
  return false;
}

bool ParseExternalRomMap(EXTERNAL_ROM_MAP* psMap, const BYTE* pbyList) {
  if (psMap == nullptr || pbyList == nullptr) return false;
  // Clears the guard behind the list too, so an entry position that reaches past the list reads
  // zeros. pbyList must hold EXTERNAL_REGION_LIST_SIZE bytes.
  std::memset(psMap, 0, sizeof(*psMap));
  std::memcpy(psMap->abyRawList, pbyList, EXTERNAL_REGION_LIST_SIZE);
  // No descriptor regions exist on AMD platforms, whatever the firmware says.
  if (g_bAmdPlatform) psMap->abyRawList[0] = EXTERNAL_REGION_END;
  EXTERNAL_REGION_ENTRY sEntry;
  for (DWORD i = 0; i < EXTERNAL_REGION_MAX_ENTRIES; i++) {
    if (!GetExternalRegionEntry(psMap, i, &sEntry)) return true;
    // The descriptor must come first: a second one ends the list there.
    if (i > 0 && sEntry.byType == EXTERNAL_REGION_TYPE_DESC) {
      ShowMessage(MESSAGE_REGION_MAP_HAS_DUPLICATE_TYPE, "");
      // The mark overwrites the type of the second descriptor, so later walks also stop here and
      // see the same entries as the totals.
      psMap->abyRawList[i * EXTERNAL_REGION_ENTRY_SIZE] = EXTERNAL_REGION_END;
      return true;
    }
    if (sEntry.byType < EXTERNAL_REGION_SUMMARY_TYPES) {
      EXTERNAL_REGION_SUMMARY& sSummary = psMap->asRegion[sEntry.byType];
      // Several entries of one type add up, while the access byte is that of the last one. Types
      // outside the summary stay in the raw list but have no total.
      sSummary.dwTotalSize = SaturatingAdd(sSummary.dwTotalSize, sEntry.dwSize);
      sSummary.byAccess = sEntry.byAccess;
    }
  }
  // Reached when every entry position is filled and no end mark was met.
  ShowMessage(MESSAGE_REGION_MAP_HAS_NO_END_TYPE, "");
  SetReturnCode(RETURN_CODE_REGION_MAP_ERROR);
  return false;
}

bool SMI_GetExternalRomMap(EXTERNAL_ROM_MAP* psPlatformMap, EXTERNAL_ROM_MAP* psImageMap, const BYTE* pbyImage,
                           DWORD dwLength) {
  LogEnterFunction(__func__, "");
  // Holds two lists one after the other: the platform's first, the image's from
  // EXTERNAL_REGION_LIST_SIZE on.
  BYTE abyOutput[EXTERNAL_ROM_MAP_OUTPUT_SIZE] = {};
  BYTE abyInput[EXTERNAL_ROM_MAP_INPUT_SIZE] = {};
  if (pbyImage != nullptr && dwLength != 0) {
    // A short image leaves zeros behind its bytes, and a long one is cut to the input size.
    // Without an image the input stays all zero and the call is made for the platform list.
    std::memcpy(abyInput, pbyImage, dwLength < sizeof(abyInput) ? dwLength : sizeof(abyInput));
  }
  const OVRIX_FRAME_RESULT sCall = RunOvrixFrame(OvrixFrameFor(FUNCTION_REGION_MAP), [&] {
    return ZYRGetRomRegionTable(abyInput, sizeof(abyInput), abyOutput, sizeof(abyOutput));
  });
  bool bResult = sCall.bEnded;
  // What the caller reads after a failure is an empty map, never stale entries.
  if (!bResult) {
    EmptyIfGiven(psPlatformMap);
    EmptyIfGiven(psImageMap);
  } else if (psPlatformMap != nullptr && !ParseExternalRomMap(psPlatformMap, abyOutput)) {
    // The image list is not parsed once the platform list has failed, so its map is emptied here
    // rather than left with entries of an earlier call.
    EmptyIfGiven(psImageMap);
    bResult = false;
  } else if (psImageMap != nullptr && !ParseExternalRomMap(psImageMap, abyOutput + EXTERNAL_REGION_LIST_SIZE)) {
    bResult = false;
  }
  LogLeaveFunction(__func__, bResult ? "" : "Get external rom map failed");
  return bResult;
}

bool isSameRegionMap(const EXTERNAL_ROM_MAP* psImageMap, const EXTERNAL_ROM_MAP* psPlatformMap) {
  LogEnterFunction(__func__, "");
  if (psImageMap == nullptr || psPlatformMap == nullptr) {
    DebugMessage("Invalid parameter.", 0);
    LogLeaveFunction(__func__, "Invalid parameter.");
    return false;
  }
  // Stands before the skip setting, so that bSkipRegionCheck waives the comparison with the
  // platform but not the soundness of the image's list.
  if (!IsSoundImageRegionList(psImageMap)) {
    LogLeaveFunction(__func__, "Platform region and image region not match.");
    return false;
  }
  if (g_sIniValue.sRegion.bSkipRegionCheck) {
    LogLeaveFunction(__func__, "SkipRegionCheck");
    return true;
  }
  EXTERNAL_REGION_ENTRY sPlatform, sImage;
  // Checks one direction: each platform region must be in the image with the same type, offset and
  // size, but further image regions are accepted. An empty platform list, as parsed on AMD,
  // matches any sound image.
  for (DWORD i = 0; GetExternalRegionEntry(psPlatformMap, i, &sPlatform); i++) {
    if (!FindSameRegion(psImageMap, sPlatform, &sImage)) {
      DebugMessage("Platform region and image region not match.", 0);
      LogLeaveFunction(__func__, "Platform region and image region not match.");
      return false;
    }
    // Differing access rights give a warning, which the settings can turn off, and do not change
    // the result.
    if (g_sIniValue.sUi.iDisableAccessRightWarningMessage == 0 && sImage.byAccess != sPlatform.byAccess) {
      ShowMessage(MESSAGE_NEW_REGION_ACCESS_DISABLE, " (%s)", GetRegionMessageName(sPlatform.byType));
    }
  }
  LogLeaveFunction(__func__, "");
  return true;
}

bool DumpExternalRomMap() {
  LogEnterFunction(__func__, "");
  ROM_IMAGE_INFO sInfo = {};
  // The file buffer, as for a load: the end of the run frees what it holds.
  const bool bFromImage = LoadRomRegion(&g_pbyFileImgBuf, nullptr, &g_sFileExtRomMap, &sInfo);
  // The platform is asked only when no image could be loaded.
  if (!bFromImage && !SMI_GetExternalRomMap(&g_sPlatformExtRomMap, nullptr, nullptr, 0)) {
    LogLeaveFunction(__func__, "Get external rom map failed");
    return false;
  }
  const EXTERNAL_ROM_MAP* psMap = bFromImage ? &g_sFileExtRomMap : &g_sPlatformExtRomMap;
  // In silent mode the map is still read and the result is still true; just the printing is left
  // out.
  if (g_sIniValue.sUi.iSilent != 1) {
    ZYRPrintf("%s", bFromImage ? "        Current region MAP (Image)\n" : "        Current region MAP\n");
    EXTERNAL_REGION_ENTRY sEntry;
    for (DWORD i = 0; GetExternalRegionEntry(psMap, i, &sEntry); i++) PrintMapLine(sEntry);
  }
  LogLeaveFunction(__func__, "");
  return true;
}
