// Private areas that the new image moves: the "$OVRIX" lists of the current
// contents and of the image file, their comparison, and the copy of the
// current bytes to the new places.
#include "engine/flash/PreserveRegion.h"

#include "base/CommFunc.h"
#include "base/FileIoBrick.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "base/ReturnCode.h"
#include "base/RunBuffers.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

// Builds two tables of private areas, one from the flash image in memory and one from the image
// file, and compares them to learn whether areas have moved or grown. A list that cannot be had is
// replaced by the platform's own table, while a list with too many entries stops the run. These
// two pointers carry the chosen tables between steps. The current image must already be in its
// buffer before the comparison or the copy runs.
BVDT_PROTECT_ENTRY* g_pCurPrivateProtect = g_asPlatformPrivateProtect;
BVDT_PROTECT_ENTRY* g_pFilePrivateProtect = g_asPlatformPrivateProtect;
BYTE g_bPrivateMapChanged = 0;

namespace {

using namespace MessageNumber;

constexpr char OVRIX_TAG[] = "$OVRIX";
// Leaves out the string's closing zero, so entries are read straight after the six tag characters.
constexpr DWORD OVRIX_TAG_SIZE = 6;
constexpr DWORD PROTECT_ENTRY_SIZE = sizeof(BVDT_PROTECT_ENTRY);
constexpr int FILE_ALLOC_DETAIL = 5006;

// PARSE_MISSING also covers a missing buffer and a file that cannot be opened or loaded; it leads
// to the platform table, whereas PARSE_REFUSED ends the check.
enum PARSE_RESULT { PARSE_OK, PARSE_MISSING, PARSE_REFUSED };

void PutEndRow(BVDT_PROTECT_ENTRY* ps) { *ps = {PROTECT_ENTRY_END, 0, 0, 0}; }

PARSE_RESULT ParseList(const BYTE* pbyBuffer, DWORD dwLength, BVDT_PROTECT_ENTRY* psTable, BYTE bPrivateOnly) {
  int iTag = -1;
  if (pbyBuffer == nullptr ||
      !FindSignature(pbyBuffer, dwLength, reinterpret_cast<const BYTE*>(OVRIX_TAG), OVRIX_TAG_SIZE, &iTag, false) ||
      iTag < 0) {
    ShowMessage(MESSAGE_SIG_NOT_FOUND, " ($OVRIX)");
    SetReturnCode(RETURN_CODE_SIGNATURE_NOT_FOUND);
    return PARSE_MISSING;
  }
  DWORD dwRow = 0;
  // The subtraction cannot wrap: the tag lies inside the buffer, and the offset advances only
  // after a whole entry was seen to fit. A list cut off without an end entry simply stops here.
  for (DWORD dwAt = static_cast<DWORD>(iTag) + OVRIX_TAG_SIZE; dwLength - dwAt >= PROTECT_ENTRY_SIZE;
       dwAt += PROTECT_ENTRY_SIZE) {
    const BYTE* pby = pbyBuffer + dwAt;
    if (pby[0] == PROTECT_ENTRY_END) break;
    const bool bPrivate = pby[0] == PROTECT_ENTRY_PRIVATE;
    if (bPrivate != (bPrivateOnly != 0)) continue;
    // Only a further matching entry is refused, so an exactly full table passes. The end row then
    // takes index PRIVATE_PROTECT_ENTRIES, which is why a table needs one row more than that.
    if (dwRow >= static_cast<DWORD>(PRIVATE_PROTECT_ENTRIES)) {
      PutEndRow(&psTable[dwRow]);
      ShowMessage(MESSAGE_REGION_MOVE_FAILED, " ($OVRIX)");
      SetReturnCode(RETURN_CODE_REGION_MAP_ERROR);
      return PARSE_REFUSED;
    }
    psTable[dwRow++] = {pby[0], ReadLe32(pby + 1), ReadLe32(pby + 5), pby[9]};
  }
  PutEndRow(&psTable[dwRow]);
  return PARSE_OK;
}

PARSE_RESULT ParseCurrent(BVDT_PROTECT_ENTRY* psTable) {
  if (g_pbyCurImgBuf == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return PARSE_MISSING;
  }
  return ParseList(g_pbyCurImgBuf, g_dwFlashPartSize, psTable, 1);
}

PARSE_RESULT ParseFile(const char* pcPath, BVDT_PROTECT_ENTRY* psTable) {
  // Opened once only to report an unreadable path apart from a failed load, which gets another
  // message and return code.
  FILE* pFile = pcPath == nullptr ? nullptr : ZYRFopenRead(pcPath);
  if (pFile == nullptr) {
    SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
    ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcPath == nullptr ? "" : pcPath);
    return PARSE_MISSING;
  }
  ZYRFclose(pFile);
  BYTE* pbyFile = nullptr;
  DWORD dwSize = 0;
  if (!LoadFileToBufferEx(pcPath, &pbyFile, &dwSize, 0)) {
    ShowMessage(MESSAGE_ALLOC_MEM_FAILED, " (%d)", FILE_ALLOC_DETAIL);
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return PARSE_MISSING;
  }
  const PARSE_RESULT eResult = ParseList(pbyFile, dwSize, psTable, 1);
  ZYRFree(pbyFile);
  return eResult;
}

// Counts the leading private rows only; one standing behind a row of another type is not seen.
int CountPrivate(const BVDT_PROTECT_ENTRY* ps) {
  int n = 0;
  while (n < PRIVATE_PROTECT_ENTRIES && ps[n].byType == PROTECT_ENTRY_PRIVATE) n++;
  return n;
}

// The area [address, address + size) lies in the part, whose image every
// buffer of part size holds.
bool InPart(DWORD dwAddress, DWORD dwSize) {
  // The first test keeps the offset from going below zero, and 64-bit sums keep a large size from
  // wrapping. With base 0xFF000000 and part size 0x1000000, address 0xFFFFF000 with size 0x1000
  // just fits; size 0x2000 does not.
  return dwAddress >= g_dwRomBaseAddr && QWORD{dwAddress} - g_dwRomBaseAddr + dwSize <= g_dwFlashPartSize;
}

bool CheckMove(const BVDT_PROTECT_ENTRY& sCur, const BVDT_PROTECT_ENTRY& sNew) {
  // The type test catches a new table with fewer private rows, whose end row stands here. The new
  // place is checked with the current size, since only that many bytes are copied.
  if (sNew.byType == PROTECT_ENTRY_PRIVATE && InPart(sCur.dwAddress, sCur.dwSize) &&
      InPart(sNew.dwAddress, sCur.dwSize) && sCur.dwSize <= sNew.dwSize) {
    return true;
  }
  ShowMessage(MESSAGE_REGION_MOVE_FAILED, " (0x%X)", sCur.dwAddress);
  SetReturnCode(RETURN_CODE_REGION_MAP_ERROR);
  return false;
}

}  // namespace

bool ParseProtectTable(const BYTE* pbyBuffer, DWORD dwLength, BVDT_PROTECT_ENTRY* psTable, BYTE bPrivateOnly) {
  return ParseList(pbyBuffer, dwLength, psTable, bPrivateOnly) == PARSE_OK;
}

bool ParseProtectTableFromBuffer(BVDT_PROTECT_ENTRY* psTable) { return ParseCurrent(psTable) == PARSE_OK; }

bool ParseProtectTableFromFile(const char* pcPath, BVDT_PROTECT_ENTRY* psTable) {
  return ParseFile(pcPath, psTable) == PARSE_OK;
}

int CompareProtectTables(const BVDT_PROTECT_ENTRY* psCurrent, const BVDT_PROTECT_ENTRY* psNew) {
  const int iCount = CountPrivate(psCurrent);
  if (iCount != CountPrivate(psNew)) return -1;
  bool bChanged = false;
  for (int i = 0; i < iCount; i++) {
    // A shrunken area wins over any move found earlier in the loop.
    if (psCurrent[i].dwSize > psNew[i].dwSize) return -2;
    if (psCurrent[i].dwSize < psNew[i].dwSize || psCurrent[i].dwAddress != psNew[i].dwAddress) bChanged = true;
  }
  return bChanged ? 1 : 0;
}

bool CheckPrivateAreaMovement(const char* pcImagePath) {
  LogEnterFunction(__func__, "");
  const PARSE_RESULT eCurrent = ParseCurrent(g_asCurPrivateProtect);
  const PARSE_RESULT eFile = ParseFile(pcImagePath, g_asFilePrivateProtect);
  // If both lists are missing, both pointers name the same table and the comparison gives 0.
  g_pCurPrivateProtect = eCurrent == PARSE_OK ? g_asCurPrivateProtect : g_asPlatformPrivateProtect;
  g_pFilePrivateProtect = eFile == PARSE_OK ? g_asFilePrivateProtect : g_asPlatformPrivateProtect;
  if (eCurrent == PARSE_REFUSED || eFile == PARSE_REFUSED) {
    LogLeaveFunction(__func__, " (too many private areas)");
    return false;
  }
  const int iCompare = CompareProtectTables(g_pCurPrivateProtect, g_pFilePrivateProtect);
  LogPrint(__func__, "Private map compare: %d\n", iCompare);
  // Results 0, -1 and -2 leave the change flag and the skip flags as they were.
  if (iCompare == 1) {
    g_bPrivateMapChanged = 1;
    SetAllBlockSkipFlags(0);
  }
  LogLeaveFunction(__func__, "");
  return true;
}

bool CopyMovedPrivateAreas(const BVDT_PROTECT_ENTRY* psCurrent, const BVDT_PROTECT_ENTRY* psNew) {
  LogEnterFunction(__func__, "");
  if (g_pbyNewImgBuf == nullptr || g_pbyCurImgBuf == nullptr || g_dwImageBufferSize < g_dwFlashPartSize) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    LogLeaveFunction(__func__, " (no buffer)");
    return false;
  }
  const int iCount = CountPrivate(psCurrent);
  // All areas are checked before the first copy, so a refusal leaves the new image untouched.
  // Stopping at the first failure also keeps the loop from reading past the new table's end row.
  for (int i = 0; i < iCount; i++) {
    if (!CheckMove(psCurrent[i], psNew[i])) {
      LogLeaveFunction(__func__, " (area outside the part)");
      return false;
    }
  }
  for (int i = 0; i < iCount; i++) {
    LogPrint(__func__, "Move private area %X -> %X, size %X\n", psCurrent[i].dwAddress, psNew[i].dwAddress,
             psCurrent[i].dwSize);
    // Reading from the current image and writing to the new one lets two areas swap places in
    // either order. In an area that grew, the bytes past the current size stay as the new image
    // has them.
    ZYRCopyMem(g_pbyNewImgBuf + (psNew[i].dwAddress - g_dwRomBaseAddr),
               g_pbyCurImgBuf + (psCurrent[i].dwAddress - g_dwRomBaseAddr), psCurrent[i].dwSize);
  }
  LogLeaveFunction(__func__, "");
  return true;
}
