#include "engine/flash/PfatImage.h"

#include <cstring>

#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "base/CommFunc.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "base/Signature.h"
#include "engine/image/RegionMap.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

using namespace MessageNumber;

constexpr DWORD LAYOUT_OFFSET = 8;
constexpr DWORD COUNT_OFFSET = 12;
constexpr DWORD SIZE_FIELD_OFFSET = 20;  // layout 1: the block size; layout 2: the area's size
constexpr QWORD ADDRESS_SPACE_END = 0x100000000ull;

// Reads little-endian, byte by byte, so the address needs no alignment: 78 56 34 12 gives
// 0x12345678.
DWORD Read32(const BYTE* pby) { return DWORD{pby[0]} | DWORD{pby[1]} << 8 | DWORD{pby[2]} << 16 | DWORD{pby[3]} << 24; }

// The fixed fields, when they lie within the bytes at hand.
struct HEADER_FIELDS {
  DWORD dwLayout;
  DWORD dwCount;
  DWORD dwRecordSize;
  DWORD dwSizeField;
};

// On failure *ps is left as it was.
bool ReadFields(const BYTE* pbyHeader, DWORD dwAvailable, HEADER_FIELDS* ps) {
  if (pbyHeader == nullptr || dwAvailable < PFAT_HEADER_FIXED_SIZE) return false;
  ps->dwLayout = Read32(pbyHeader + LAYOUT_OFFSET);
  ps->dwCount = Read32(pbyHeader + COUNT_OFFSET);
  ps->dwRecordSize = Read32(pbyHeader + PFAT_HEADER_RECORD_SIZE_OFFSET);
  ps->dwSizeField = Read32(pbyHeader + SIZE_FIELD_OFFSET);
  return true;
}

// Layout 2 lists its N sizes after the fixed fields: they must all be there.
bool SizeListFits(const HEADER_FIELDS& s, DWORD dwAvailable) {
  // The product needs 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass.
  // Three blocks need 24 + 12 = 36 bytes.
  return QWORD{PFAT_HEADER_FIXED_SIZE} + QWORD{s.dwCount} * 4 <= dwAvailable;
}

// The sum of the block sizes, in 64 bits so that no size can wrap it.
QWORD TotalSize64(const BYTE* pbyHeader, DWORD dwAvailable) {
  HEADER_FIELDS s = {};
  if (!ReadFields(pbyHeader, dwAvailable, &s)) return 0;
  if (s.dwLayout == PFAT_LAYOUT_SAME_SIZE) return QWORD{s.dwSizeField} * s.dwCount;
  if (s.dwLayout != PFAT_LAYOUT_OWN_SIZES || !SizeListFits(s, dwAvailable)) return 0;
  QWORD qwTotal = 0;
  for (DWORD i = 0; i < s.dwCount; ++i) qwTotal += Read32(pbyHeader + PFAT_HEADER_FIXED_SIZE + 4 * i);
  return qwTotal;
}

// Layout 1 has one size for all: a count in the billions is never walked.
bool AnyBlockEmpty(const BYTE* pbyHeader, DWORD dwAvailable, const HEADER_FIELDS& s) {
  if (s.dwLayout == PFAT_LAYOUT_SAME_SIZE) return s.dwSizeField == 0;
  for (DWORD i = 0; i < s.dwCount; ++i) {
    if (GetPfatBlockSize(pbyHeader, dwAvailable, i) == 0) return true;
  }
  return false;
}

// The ends are exclusive, so ranges that only touch do not overlap: 0x100-0x200 and 0x200-0x300
// give false.
bool RangesOverlap(QWORD qwStartA, QWORD qwEndA, QWORD qwStartB, QWORD qwEndB) {
  return qwStartA < qwEndB && qwStartB < qwEndA;
}

// Returns false so that a check can log its reason and fail in one statement.
bool Invalid(const char* pcWhy) {
  LogPrint("IsPfatImage", "PFAT structure not valid: %s\n", pcWhy);
  return false;
}

// Where the blocks go: from the BIOS region of the platform's map, or the
// ROM base when the map names none.
DWORD FirstBlockAddress() {
  ROM_REGION_ENTRY sBios = {};
  if (GetPlatformRegionEntry(EXTERNAL_REGION_TYPE_BIOS, &sBios)) return g_dwRomBaseAddr + sBios.dwOffset;
  return g_dwRomBaseAddr;
}

bool FitsPart(const BYTE* pbyHeader, DWORD dwAvailable) {
  // Without a known part size there is nothing to compare with, and the image passes.
  if (g_dwFlashPartSize == 0) return true;
  const QWORD qwStart = FirstBlockAddress();
  // The part ends at 4 GB. The first test catches a region offset that wrapped the 32-bit start
  // address; the second lets the blocks end exactly at the top, as 0x800000 bytes from 0xFF800000
  // do.
  return qwStart >= g_dwRomBaseAddr && qwStart + TotalSize64(pbyHeader, dwAvailable) <= ADDRESS_SPACE_END;
}

// The last address is inclusive and in 64 bits, so a row that ends at 4 GB gives 0xFFFFFFFF.
QWORD RowLast(const FLASH_BLOCK_ENTRY& sRow) { return QWORD{sRow.dwAddress} + sRow.dwSize - 1; }

DWORD ByteSum(const BYTE* pby, DWORD dwLength) {
  DWORD dwSum = 0;
  for (DWORD i = 0; i < dwLength; ++i) dwSum += pby[i];
  return dwSum;
}

}  // namespace

// Layout 1 ignores the index, since one size serves all blocks; layout 2 gives 0 for an index past
// the count.
DWORD GetPfatBlockSize(const BYTE* pbyHeader, DWORD dwAvailable, DWORD dwIndex) {
  HEADER_FIELDS s = {};
  if (!ReadFields(pbyHeader, dwAvailable, &s)) return 0;
  if (s.dwLayout == PFAT_LAYOUT_SAME_SIZE) return s.dwSizeField;
  if (s.dwLayout != PFAT_LAYOUT_OWN_SIZES || dwIndex >= s.dwCount || !SizeListFits(s, dwAvailable)) return 0;
  return Read32(pbyHeader + PFAT_HEADER_FIXED_SIZE + 4 * dwIndex);
}

DWORD GetPfatTotalSize(const BYTE* pbyHeader, DWORD dwAvailable) {
  const QWORD qwTotal = TotalSize64(pbyHeader, dwAvailable);
  // A total that needs more than 32 bits becomes 0 and is not cut short: two blocks of 0x80000000
  // give 0.
  return qwTotal > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(qwTotal);
}

DWORD GetPfatHeaderSize(const BYTE* pbyHeader, DWORD dwAvailable) {
  HEADER_FIELDS s = {};
  if (!ReadFields(pbyHeader, dwAvailable, &s)) return 0;
  if (s.dwLayout == PFAT_LAYOUT_SAME_SIZE) return PFAT_HEADER_LAYOUT1_SIZE;
  return s.dwLayout == PFAT_LAYOUT_OWN_SIZES ? s.dwSizeField : 0;
}

// The order matters: each field is read only after the test that proves it lies within the image,
// and the sums at the end rely on the layout and list checks before them.
bool IsPfatStructureValid(const BYTE* pbyImage, DWORD dwLength, DWORD dwHeader, DWORD dwCertificate) {
  if (pbyImage == nullptr || dwHeader >= dwLength || dwCertificate >= dwLength) return Invalid("areas");
  const BYTE* pbyHeader = pbyImage + dwHeader;
  const DWORD dwAvailable = dwLength - dwHeader;
  HEADER_FIELDS s = {};
  if (!ReadFields(pbyHeader, dwAvailable, &s)) return Invalid("header area cut off");
  if (s.dwLayout != PFAT_LAYOUT_SAME_SIZE && s.dwLayout != PFAT_LAYOUT_OWN_SIZES) return Invalid("layout");
  if (s.dwCount == 0) return Invalid("no blocks");
  const QWORD qwAreaSize = GetPfatHeaderSize(pbyHeader, dwAvailable);
  // Layout 2 states its own area size, which must cover the list: ten blocks need at least 24 + 40
  // = 64 bytes.
  if (s.dwLayout == PFAT_LAYOUT_OWN_SIZES && qwAreaSize < PFAT_HEADER_FIXED_SIZE + QWORD{s.dwCount} * 4) {
    return Invalid("header area smaller than its size list");
  }
  // Even the largest count, record size, area size and offset together stay within 64 bits, so the
  // comparison sees the true end.
  const QWORD qwHeaderEnd = dwHeader + qwAreaSize + QWORD{s.dwCount} * s.dwRecordSize;
  if (qwHeaderEnd > dwLength) return Invalid("header records past the image");
  if (QWORD{dwCertificate} + PFAT_CERT_AREA_SIZE > dwLength) return Invalid("certificate area cut off");
  const DWORD dwCertSize = Read32(pbyImage + dwCertificate + PFAT_CERT_RECORD_SIZE_OFFSET);
  const QWORD qwCertEnd = dwCertificate + QWORD{PFAT_CERT_AREA_SIZE} + QWORD{s.dwCount} * dwCertSize;
  if (qwCertEnd > dwLength) return Invalid("certificate records past the image");
  // The two areas may come in either order, as long as they do not share a byte.
  if (RangesOverlap(dwHeader, qwHeaderEnd, dwCertificate, qwCertEnd)) return Invalid("areas overlap");
  // The block table takes address + size - 1 as a block's last byte, which would lie before its
  // start for size 0.
  if (AnyBlockEmpty(pbyHeader, dwAvailable, s)) return Invalid("a block of size 0");
  const QWORD qwData = TotalSize64(pbyHeader, dwAvailable);
  // Flash data starts at offset 0 and must end at or before the nearer area: two blocks of 0x1000
  // allow areas from 0x2000 on.
  if (qwData > dwHeader || qwData > dwCertificate) return Invalid("flash data runs into the areas");
  return true;
}

bool IsPfatImage(const BYTE* pbyImage, DWORD dwLength, DWORD* pdwHeader, DWORD* pdwCertificate, BYTE* pbValid) {
  *pdwHeader = 0;
  *pdwCertificate = 0;
  *pbValid = 0;
  if (pbyImage == nullptr || dwLength == 0) {
    // With iPatchFv set, an empty input is simply no PFAT image, without a message or return code.
    if (g_sIniValue.sUpdateBlock.iPatchFv == 0) {
      ShowMessage(MESSAGE_SIZE_DOES_NOT_MATCH, "");
      SetReturnCode(RETURN_CODE_SIZE_ERROR);
    }
    return false;
  }
  int iHeader = -1, iCertificate = -1;
  // The position must also be 0 or more, because it is turned into an unsigned offset below, where
  // -1 would become 0xFFFFFFFF.
  const bool bHeader = FindNamedSignature(pbyImage, dwLength, SIGNATURE_PFAT_HEADER, &iHeader, false) && iHeader >= 0;
  const bool bCertificate =
      FindNamedSignature(pbyImage, dwLength, SIGNATURE_PFAT_CERT, &iCertificate, false) && iCertificate >= 0;
  const bool bBoth = bHeader && bCertificate;
  LogPrint(__func__, "bStatus - %d, dwPfatPos - 0x%x, dwCertPos - 0x%x\n", bBoth ? 1 : 0,
           bBoth ? static_cast<DWORD>(iHeader) : 0, bBoth ? static_cast<DWORD>(iCertificate) : 0);
  if (!bBoth) return false;
  *pdwHeader = static_cast<DWORD>(iHeader);
  *pdwCertificate = static_cast<DWORD>(iCertificate);
  const bool bStructure = IsPfatStructureValid(pbyImage, dwLength, *pdwHeader, *pdwCertificate);
  // The fit is tested only on a valid structure: an unreadable header has a total of 0, which
  // would seem to fit.
  const bool bFits = bStructure && FitsPart(pbyImage + *pdwHeader, dwLength - *pdwHeader);
  if (bStructure && !bFits) Invalid("blocks pass the end of the flash part");
  // The checksum counts its own field as 0.
  DWORD dwStored = 0, dwSum = 0;
  if (QWORD{*pdwCertificate} + PFAT_CHECKSUM_OFFSET + 4 <= dwLength) {
    const BYTE* pbyField = pbyImage + *pdwCertificate + PFAT_CHECKSUM_OFFSET;
    dwStored = Read32(pbyField);
    // Takes the field's own bytes out of the sum: a stored 0x1234 had added 0x34 + 0x12 = 0x46.
    // Both sums wrap at 32 bits, which leaves the difference right.
    dwSum = ByteSum(pbyImage, dwLength) - ByteSum(pbyField, 4);
  }
  // When the field is cut off both values stay 0 and match, so the structure test must hold as
  // well.
  const bool bChecksum = bStructure && dwStored == dwSum;
  LogPrint(__func__, "bValid - %d, Checksum - 0x%x, Calculate - 0x%x\n", bChecksum ? 1 : 0, dwStored, dwSum);
  *pbValid = bChecksum && bFits ? 1 : 0;
  return true;
}

PFAT_BLOCK_ENTRY* GetPfatBlockTable(const BYTE* pbyHeader, DWORD dwAvailable, DWORD* pdwCount) {
  *pdwCount = 0;
  HEADER_FIELDS s = {};
  if (!ReadFields(pbyHeader, dwAvailable, &s) || s.dwCount == 0) return nullptr;
  const QWORD qwTableSize = QWORD{s.dwCount} * sizeof(PFAT_BLOCK_ENTRY);
  if (qwTableSize > 0xFFFFFFFFull) return nullptr;
  PFAT_BLOCK_ENTRY* psTable = static_cast<PFAT_BLOCK_ENTRY*>(AllocZeroMem(static_cast<DWORD>(qwTableSize)));
  if (psTable == nullptr) return nullptr;
  QWORD qwAddress = FirstBlockAddress();
  const DWORD dwRows = GetBlockCount() < FLASH_TABLE_SIZE ? GetBlockCount() : FLASH_TABLE_SIZE;
  // Rows and blocks both lie in address order: the first row that can touch a
  // block only moves forward.
  DWORD dwFirstRow = 0;
  for (DWORD i = 0; i < s.dwCount; ++i) {
    PFAT_BLOCK_ENTRY& sEntry = psTable[i];
    sEntry.dwAddress = static_cast<DWORD>(qwAddress);
    sEntry.dwSize = GetPfatBlockSize(pbyHeader, dwAvailable, i);
    const QWORD qwLast = qwAddress + sEntry.dwSize - 1;
    while (dwFirstRow < dwRows && RowLast(g_sBlockTable[dwFirstRow]) < qwAddress) ++dwFirstRow;
    for (DWORD r = dwFirstRow; r < dwRows && g_sBlockTable[r].dwAddress <= qwLast && !sEntry.bProtected; ++r) {
      if (g_sBlockTable[r].bySkip) sEntry.bProtected = 1;
    }
    // A block that touches a region the host may not write is never sent, whatever the rows say.
    if (IsBlockLockedByPlatform(sEntry.dwAddress, sEntry.dwSize)) sEntry.bProtected = 1;
    qwAddress += sEntry.dwSize;
  }
  DebugMessage("===== PFAT Table =====\n", 0);
  *pdwCount = s.dwCount;
  return psTable;
}
