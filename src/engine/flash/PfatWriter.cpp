// The PFAT writer: every block that does not touch reserved flash goes to the
// firmware as one transfer record (header record, data, certificate record),
// announced with type 58h and checked afterwards with the status type 5Ah.
#include <cstring>

#include "engine/flash/ExtraData.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "engine/flash/PfatImage.h"
#include "base/CommFunc.h"
#include "base/LogFile.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

DWORD Read32(const BYTE* pby) { return DWORD{pby[0]} | DWORD{pby[1]} << 8 | DWORD{pby[2]} << 16 | DWORD{pby[3]} << 24; }

// Where the three parts of each block's record come from, advanced block by block.
struct PFAT_CURSOR {
  const BYTE* pbyHeaderRecord;
  const BYTE* pbyData;
  const BYTE* pbyCertRecord;
  DWORD dwHeaderRecordSize;
  DWORD dwCertRecordSize;
};

DWORD Leave(DWORD dwResult) {
  char acNote[32];
  BoundedSnprintf(acNote, sizeof(acNote), "RunPfatFlash (%d)", static_cast<int>(dwResult));
  LogLeaveFunction("RunPfatFlash", acNote);
  return dwResult;
}

// The status of a record whose range lies in a region the host may not
// write: the same lock that 14h and 15h report, so the block is skipped.
constexpr QWORD PFAT_STATUS_LOCKED = 0x8;

// Announce, send, ask for the status: the first failure is the result.
DWORD SendBlock(const BYTE* pbyRecord, DWORD dwRecordSize, BYTE byCommand, const PFAT_BLOCK_ENTRY& sBlock,
                DWORD dwIndex, QWORD* pqwDetail) {
  if (!SMI_CustomizeDataQuery(EXTRA_DATA_TYPE_PFAT_BLOCK, EXTRA_DATA_SIZE_EXPLICIT, dwRecordSize, nullptr, nullptr)) {
    return PFAT_FAILED_INTERFACE;
  }
  if (!SMI_CustomizeDataWriteBlock(byCommand, pbyRecord, dwRecordSize, static_cast<BYTE>(dwIndex))) {
    return PFAT_FAILED_WRITE;
  }
  DWORD dwLow = 0, dwHigh = 0;
  if (!SMI_CustomizeDataQuery(EXTRA_DATA_TYPE_PFAT_STATUS, EXTRA_DATA_SIZE_EXPLICIT, 0, &dwLow, &dwHigh)) {
    return PFAT_FAILED_COMMUNICATION;
  }
  *pqwDetail = QWORD{dwLow} | QWORD{dwHigh} << 32;
  if (*pqwDetail == PFAT_STATUS_LOCKED) {
    NoteLockedBlock(sBlock.dwAddress, sBlock.dwSize);
    *pqwDetail = 0;
    return PFAT_RESULT_OK;
  }
  return *pqwDetail == 0 ? PFAT_RESULT_OK : PFAT_FAILED_UPDATE;
}

DWORD WriteBlocks(const PFAT_BLOCK_ENTRY* psTable, DWORD dwCount, PFAT_CURSOR* psCursor, BYTE byLastCommand,
                  QWORD* pqwDetail) {
  const DWORD dwH = psCursor->dwHeaderRecordSize;
  const DWORD dwCs = psCursor->dwCertRecordSize;
  for (DWORD i = 0; i < dwCount; ++i) {
    const DWORD dwSize = psTable[i].dwSize;
    const DWORD dwRecordSize = dwH + dwSize + dwCs;  // fits: the structure lies within the image
    if (!psTable[i].bProtected) {
      BYTE* pbyRecord = static_cast<BYTE*>(AllocZeroMem(dwRecordSize));
      if (pbyRecord == nullptr) return PFAT_FAILED_WRITE;
      std::memcpy(pbyRecord, psCursor->pbyHeaderRecord, dwH);
      std::memcpy(pbyRecord + dwH, psCursor->pbyData, dwSize);
      std::memcpy(pbyRecord + dwH + dwSize, psCursor->pbyCertRecord, dwCs);
      const BYTE byCommand = i + 1 == dwCount ? byLastCommand : EXTRA_DATA_COMMAND_MORE;
      const DWORD dwResult = SendBlock(pbyRecord, dwRecordSize, byCommand, psTable[i], i, pqwDetail);
      FreeMemAndNull(&pbyRecord);
      if (dwResult != PFAT_RESULT_OK) return dwResult;
    } else {
      // A block the map locks is a locked block left unwritten, as in every writer.
      if (IsBlockLockedByPlatform(psTable[i].dwAddress, dwSize)) NoteLockedBlock(psTable[i].dwAddress, dwSize);
      AppendMsgLog(" [%02d] block protected (0x%08X)\n", static_cast<int>(i), psTable[i].dwAddress);
    }
    ShowBlockProgress("PFAT updating", static_cast<DWORD>(QWORD{dwCount} * dwRecordSize),
                      static_cast<int>((QWORD{i} + 1) * 100 / dwCount));
    psCursor->pbyHeaderRecord += dwH;
    psCursor->pbyData += dwSize;
    psCursor->pbyCertRecord += dwCs;
  }
  return PFAT_RESULT_OK;
}

}  // namespace

DWORD RunPfatFlash(const BYTE* pbyImage, DWORD dwLength, DWORD dwHeader, DWORD dwCertificate, BYTE byLastCommand,
                   QWORD* pqwDetail) {
  LogEnterFunction(__func__, "");
  *pqwDetail = 0;
  // Nothing goes to the firmware from a structure that does not hold together.
  if (!IsPfatStructureValid(pbyImage, dwLength, dwHeader, dwCertificate)) return Leave(PFAT_FAILED_INTERFACE);
  const BYTE* pbyHeader = pbyImage + dwHeader;
  const DWORD dwAvailable = dwLength - dwHeader;
  DWORD dwCount = 0;
  PFAT_BLOCK_ENTRY* psTable = GetPfatBlockTable(pbyHeader, dwAvailable, &dwCount);
  if (psTable == nullptr) return Leave(PFAT_FAILED_INTERFACE);
  PFAT_CURSOR sCursor = {pbyHeader + GetPfatHeaderSize(pbyHeader, dwAvailable), pbyImage,
                         pbyImage + dwCertificate + PFAT_CERT_AREA_SIZE, Read32(pbyHeader + PFAT_HEADER_RECORD_SIZE_OFFSET),
                         Read32(pbyImage + dwCertificate + PFAT_CERT_RECORD_SIZE_OFFSET)};
  const QWORD qwWhole = GetPfatTotalSize(pbyHeader, dwAvailable) +
                        QWORD{dwCount} * (QWORD{sCursor.dwHeaderRecordSize} + sCursor.dwCertRecordSize);
  ShowBlockProgress("Updating Block", static_cast<DWORD>(qwWhole), 0);
  const DWORD dwResult = WriteBlocks(psTable, dwCount, &sCursor, byLastCommand, pqwDetail);
  ZYRFree(psTable);
  return Leave(dwResult);
}
