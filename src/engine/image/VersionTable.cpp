#include "engine/image/VersionTable.h"

#include "base/CommFunc.h"
#include "base/LogFile.h"
#include "base/Signature.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

BVDT_INFO g_sBvdtInfo = {};
BVDT_INFO g_sCurrentBvdtInfo = {};

namespace {

// The block from "$BVDT" up to the start of "$ENDOFBVDT": every read of a
// field stays inside it.
struct BVDT_WINDOW {
  // Points into the caller's buffer and owns nothing, so a window is good only as long as that
  // buffer is.
  const BYTE* pbyStart;
  DWORD dwLength;
};

constexpr DWORD BVDT_BCD_FIELD_SIZE = 3;
constexpr DWORD BVDT_MSC_VER_SIZE = 2;

// Packed BCD to binary: 0x23 gives 2 * 10 + 3 = 23. The digits are taken as they come, without a
// range check.
BYTE DecodeBcd(BYTE byValue) { return static_cast<BYTE>((byValue >> 4) * 10 + (byValue & 0x0F)); }

// Stops at the NUL or at the window's end, whichever comes first; an offset at or past the end
// gives 0.
DWORD TextLengthAt(const BVDT_WINDOW& sWindow, DWORD dwOffset) {
  DWORD dwLength = 0;
  while (dwOffset + dwLength < sWindow.dwLength && sWindow.pbyStart[dwOffset + dwLength] != 0) ++dwLength;
  return dwLength;
}

// The text at the offset, ended by its NUL or by the end of the block, cut to
// the field (its NUL included).
void CopyFieldText(const BVDT_WINDOW& sWindow, DWORD dwOffset, char* pcField, DWORD dwFieldSize) {
  // Emptied first, so that an offset outside the block leaves an empty text and not the old one.
  pcField[0] = '\0';
  if (dwOffset >= sWindow.dwLength) return;
  DWORD dwLength = TextLengthAt(sWindow, dwOffset);
  // One byte is kept for the NUL: a 25-byte product name holds at most 24 characters.
  if (dwLength > dwFieldSize - 1) dwLength = dwFieldSize - 1;
  ZYRCopyMem(pcField, sWindow.pbyStart + dwOffset, dwLength);
  pcField[dwLength] = '\0';
}

// A heap copy of the text at the offset; null when it cannot be had.
char* CopyOwnedText(const BVDT_WINDOW& sWindow, DWORD dwOffset) {
  // An offset past the block gives an empty text; null is left to mean a failed allocation.
  DWORD dwLength = dwOffset < sWindow.dwLength ? TextLengthAt(sWindow, dwOffset) : 0;
  char* pcText = static_cast<char*>(ZYRMalloc(dwLength + 1));
  if (pcText == nullptr) return nullptr;
  if (dwLength > 0) ZYRCopyMem(pcText, sWindow.pbyStart + dwOffset, dwLength);
  pcText[dwLength] = '\0';
  return pcText;
}

// The offset of the value that follows the tag, or false.
bool FindTagValue(const BVDT_WINDOW& sWindow, SIGNATURE_ID eTag, bool bLast, DWORD* pdwValueOffset) {
  // The tag's length serves twice: for the search, and to step over the tag to the value behind
  // it.
  char acTag[SIGNATURE_BUFFER_SIZE];
  DWORD dwTagLength = GetSignatureText(eTag, acTag);
  int iOffset = -1;
  if (!FindSignature(sWindow.pbyStart, sWindow.dwLength, reinterpret_cast<const BYTE*>(acTag), dwTagLength, &iOffset,
                     bLast) ||
      iOffset < 0) {
    return false;
  }
  *pdwValueOffset = static_cast<DWORD>(iOffset) + dwTagLength;
  return true;
}

// The offset is compared first because the subtraction is unsigned and would wrap for an offset
// past the end. With a length of 100 and an offset of 98, two bytes are left and a size of 3 is
// refused.
bool HasRoomFor(const BVDT_WINDOW& sWindow, DWORD dwOffset, DWORD dwSize) {
  return dwOffset <= sWindow.dwLength && sWindow.dwLength - dwOffset >= dwSize;
}

// A fixed field counts as present only when a '$' stands right before it; otherwise the reader
// leaves the field zeroed.
bool HasMarker(const BVDT_WINDOW& sWindow, DWORD dwMarker) {
  return dwMarker < sWindow.dwLength && sWindow.pbyStart[dwMarker] == '$';
}

// With fewer than three bytes left none of the outputs is touched, so they keep the zeros of the
// cleared record.
void ReadBcdTriple(const BVDT_WINDOW& sWindow, DWORD dwOffset, BYTE* pbyFirst, BYTE* pbySecond, BYTE* pbyThird) {
  if (!HasRoomFor(sWindow, dwOffset, BVDT_BCD_FIELD_SIZE)) return;
  *pbyFirst = DecodeBcd(sWindow.pbyStart[dwOffset]);
  *pbySecond = DecodeBcd(sWindow.pbyStart[dwOffset + 1]);
  *pbyThird = DecodeBcd(sWindow.pbyStart[dwOffset + 2]);
}

// Each value starts one byte after its marker: the date's '$' is at 5 and its bytes at 6 to 8, the
// time's '$' at 9 and its bytes at 10 to 12, and the version's '$' follows at 13.
void ReadFixedFields(const BVDT_WINDOW& sWindow, BVDT_INFO* pInfo) {
  if (HasMarker(sWindow, BVDT_DATE_MARKER)) {
    ReadBcdTriple(sWindow, BVDT_DATE_MARKER + 1, &pInfo->byBuildYear, &pInfo->byBuildMonth, &pInfo->byBuildDay);
  }
  if (HasMarker(sWindow, BVDT_TIME_MARKER)) {
    ReadBcdTriple(sWindow, BVDT_TIME_MARKER + 1, &pInfo->byBuildHour, &pInfo->byBuildMinute, &pInfo->byBuildSecond);
  }
  if (HasMarker(sWindow, BVDT_VERSION_MARKER)) {
    CopyFieldText(sWindow, BVDT_VERSION_MARKER + 1, pInfo->acBiosVersion, BVDT_BIOS_VERSION_SIZE);
  }
  if (HasMarker(sWindow, BVDT_PRODUCT_MARKER)) {
    CopyFieldText(sWindow, BVDT_PRODUCT_MARKER + 1, pInfo->acProductName, BVDT_PRODUCT_NAME_SIZE);
  }
  if (HasMarker(sWindow, BVDT_CCB_MARKER)) {
    CopyFieldText(sWindow, BVDT_CCB_MARKER + 1, pInfo->acCcbVersion, BVDT_CCB_VERSION_SIZE);
  }
}

// Entries up to the end entry or the table's 20; an entry cut by the end of
// the block is not taken.
void ReadProtectList(const BVDT_WINDOW& sWindow, BVDT_INFO* pInfo) {
  DWORD dwOffset = 0;
  // Without the tag bHasProtectList stays 0, which keeps a missing list apart from one that is
  // present but empty.
  if (!FindTagValue(sWindow, SIGNATURE_OVRIX, false, &dwOffset)) return;
  pInfo->bHasProtectList = 1;
  // The count starts at 0 because the record was cleared before the parse; it is also the index of
  // the next free slot.
  while (pInfo->dwProtectCount < BVDT_PROTECT_MAX && HasRoomFor(sWindow, dwOffset, sizeof(BVDT_PROTECT_ENTRY))) {
    BVDT_PROTECT_ENTRY sEntry;
    ZYRCopyMem(&sEntry, sWindow.pbyStart + dwOffset, sizeof(sEntry));
    // Tested before the entry is stored, so the end entry is never counted.
    if (sEntry.byType == BVDT_PROTECT_END) break;
    pInfo->asProtect[pInfo->dwProtectCount++] = sEntry;
    dwOffset += sizeof(BVDT_PROTECT_ENTRY);
  }
}

void ReadCompilerVersion(const BVDT_WINDOW& sWindow, BVDT_INFO* pInfo) {
  DWORD dwOffset = 0;
  if (!FindTagValue(sWindow, SIGNATURE_MSC_VER, false, &dwOffset) ||
      !HasRoomFor(sWindow, dwOffset, BVDT_MSC_VER_SIZE)) {
    return;
  }
  // Low byte first. The bytes 1E 05 make 0x051E = 1310, shown as "VC 7.1": 1310 / 100 - 6 = 7 and
  // 10 / 10 = 1.
  int iValue = sWindow.pbyStart[dwOffset] | sWindow.pbyStart[dwOffset + 1] << 8;
  ZYRSnprintf(pInfo->acCompilerVersion, BVDT_COMPILER_VERSION_SIZE, "VC %d.%d", iValue / 100 - 6,
              (iValue % 100) / 10);
}

// Null means that the tag is absent or the copy could not be allocated; the users of the record
// take both as "no such list".
char* ReadOwnedTag(const BVDT_WINDOW& sWindow, SIGNATURE_ID eTag) {
  DWORD dwOffset = 0;
  return FindTagValue(sWindow, eTag, false, &dwOffset) ? CopyOwnedText(sWindow, dwOffset) : nullptr;
}

void ReadTaggedItems(const BVDT_WINDOW& sWindow, BVDT_INFO* pInfo) {
  ReadProtectList(sWindow, pInfo);
  ReadCompilerVersion(sWindow, pInfo);
  pInfo->pcMultiBiosVersion = ReadOwnedTag(sWindow, SIGNATURE_VEREX);
  pInfo->pcMultiProductName = ReadOwnedTag(sWindow, SIGNATURE_PRODEX);
  pInfo->pcMultiCcbVersion = ReadOwnedTag(sWindow, SIGNATURE_CCBVEX);
  DWORD dwOffset = 0;
  if (FindTagValue(sWindow, SIGNATURE_RDATE, false, &dwOffset)) {
    ReadBcdTriple(sWindow, dwOffset, &pInfo->byReleaseYear, &pInfo->byReleaseMonth, &pInfo->byReleaseDay);
  }
  // The only search here that passes true for bLast.
  if (FindTagValue(sWindow, SIGNATURE_OPLABEL, true, &dwOffset)) {
    CopyFieldText(sWindow, dwOffset, pInfo->acOptionalVersion, BVDT_OPTIONAL_VERSION_SIZE);
  }
}

void LogBvdtInfo(const BVDT_INFO& sInfo) {
  // The lines are logged under the name of the public function that asked for them.
  const char* pcFunction = "GetBvdtInfoFromBuffer";
  // The record keeps two-digit years, so a date that was not found is logged as year 2000.
  LogPrint(pcFunction, "Build Date(YY/MM/DD) : %d/%d/%d\r\n", sInfo.byBuildYear + 2000, sInfo.byBuildMonth,
           sInfo.byBuildDay);
  LogPrint(pcFunction, "Build Time(HH:MM:SS) : %d:%d:%d\r\n", sInfo.byBuildHour, sInfo.byBuildMinute,
           sInfo.byBuildSecond);
  LogPrint(pcFunction, "BIOS Version : %s\r\n", sInfo.acBiosVersion);
  LogPrint(pcFunction, "Product Name : %s\r\n", sInfo.acProductName);
  LogPrint(pcFunction, "CCB Version : %s\r\n", sInfo.acCcbVersion);
  if (sInfo.bHasProtectList) {
    LogPrint(pcFunction, "Protected Areas :\r\n");
    for (DWORD i = 0; i < sInfo.dwProtectCount; ++i) {
      const BVDT_PROTECT_ENTRY& sEntry = sInfo.asProtect[i];
      LogPrint(pcFunction, "%d. Type = 0x%02x, Add = 0x%08x, size = 0x%08x, act = 0x%02x\r\n", static_cast<int>(i + 1),
               sEntry.byType, sEntry.dwAddress, sEntry.dwSize, sEntry.byAction);
    }
  }
  LogPrint(pcFunction, "Compiler Version : %s\r\n", sInfo.acCompilerVersion);
  if (sInfo.pcMultiBiosVersion) LogPrint(pcFunction, "Multiple BIOS Version : %s \r\n", sInfo.pcMultiBiosVersion);
  if (sInfo.pcMultiProductName) LogPrint(pcFunction, "Multiple Product Name : %s \r\n", sInfo.pcMultiProductName);
  if (sInfo.pcMultiCcbVersion) LogPrint(pcFunction, "Multiple CCB Version : %s \r\n", sInfo.pcMultiCcbVersion);
  LogPrint(pcFunction, "Release Date(YY/MM/DD) : %d/%d/%d\r\n", sInfo.byReleaseYear + 2000, sInfo.byReleaseMonth,
           sInfo.byReleaseDay);
  LogPrint(pcFunction, "KELM Optional Version : %s \r\n", sInfo.acOptionalVersion);
}

// The block's window, or the leave line that says why there is none.
bool FindBvdtWindow(const BYTE* pbyBuffer, DWORD dwLength, BVDT_WINDOW* psWindow, const char** ppcWhy) {
  int iStart = -1;
  int iEnd = -1;
  if (!FindBvdtSignature(pbyBuffer, dwLength, &iStart) || iStart < 0) {
    *ppcWhy = " (BVDT not found)";
    return false;
  }
  if (!FindEndOfBvdtSignature(pbyBuffer, dwLength, &iEnd) || iEnd < 0) {
    *ppcWhy = " (BVDT not found (End Signature))";
    return false;
  }
  // Both searches run over the whole buffer, so an end tag can lie before the start; the
  // difference would then turn into a huge unsigned length.
  if (iEnd <= iStart) {
    *ppcWhy = " (BVDT Table Size not current)";
    return false;
  }
  psWindow->pbyStart = pbyBuffer + iStart;
  psWindow->dwLength = static_cast<DWORD>(iEnd - iStart);
  return true;
}

}  // namespace

void FreeBvdtInfo(BVDT_INFO* pInfo) {
  if (pInfo == nullptr) return;
  // The texts go before the record is zeroed, since the assignment below would lose their
  // pointers.
  FreeMemAndNull(&pInfo->pcMultiProductName);
  FreeMemAndNull(&pInfo->pcMultiBiosVersion);
  FreeMemAndNull(&pInfo->pcMultiCcbVersion);
  *pInfo = BVDT_INFO{};
}

bool GetBvdtInfoFromBuffer(const BYTE* pbyBuffer, DWORD dwLength, BVDT_INFO* pInfo) {
  LogEnterFunction(__func__, "");
  if (pbyBuffer == nullptr) {
    LogLeaveFunction(__func__, " (Input buffer is NULL)");
    return false;
  }
  if (pInfo == nullptr) {
    LogLeaveFunction(__func__, " (Output struct is NULL)");
    return false;
  }
  BVDT_WINDOW sWindow = {};
  const char* pcWhy = "";
  if (!FindBvdtWindow(pbyBuffer, dwLength, &sWindow, &pcWhy)) {
    LogLeaveFunction(__func__, pcWhy);
    return false;
  }
  // Done only once a block has been found: a failed search leaves the record's earlier contents in
  // place.
  FreeBvdtInfo(pInfo);
  // Lets GetBiosFileInfoByBuffer use the record again without another parse.
  pInfo->bValid = 1;
  ReadFixedFields(sWindow, pInfo);
  ReadTaggedItems(sWindow, pInfo);
  if (g_bLogFileFlag) LogBvdtInfo(*pInfo);
  LogLeaveFunction(__func__, "");
  return true;
}

bool GetCurrentBvdtInfoFromBuffer(const BYTE* pbyFlash, DWORD dwLength) {
  return GetBvdtInfoFromBuffer(pbyFlash, dwLength, &g_sCurrentBvdtInfo);
}
