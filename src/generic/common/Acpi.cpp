/*
 * Collects the firmware's ACPI tables into one ACPI_INFO and answers questions from those copies.
 * InitACPITables finds the root pointer, then the root table, then the listed tables, each step
 * needing the one before. The lookups return pointers into the structure, so they hold only until
 * FreeACPITables. GetReservedMemAcpi runs the whole cycle by itself, while the checksum and sleep
 * type routines work on any bytes they are given.
 */
#include "generic/common/Acpi.h"

#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr DWORD OVRI_BUFFER_SIZE = 40;
constexpr DWORD OVRI_BUFFER_ADDRESS = 48;
constexpr BYTE AML_PACKAGE_OP = 0x12;
constexpr BYTE AML_BYTE_PREFIX = 0x0A;

// Table copies go back through ZYRUnmapPhyMem, whereas the structure and its entry array come from
// ZYRMalloc and go back through ZYRFree; the two must not be mixed.
void FreeAndNull(BYTE** ppby) {
  if (*ppby) ZYRUnmapPhyMem(*ppby);
  *ppby = nullptr;
}

}  // namespace

// Both types add single bytes and differ only in the width of the sum. The bytes 80h 80h pass as
// 8-bit (100h wraps to 0) but fail as 16-bit. Zero length passes, and an unknown type fails.
bool AcpiChecksum(const BYTE* pbyData, DWORD dwLength, BYTE byType) {
  if (!pbyData) return false;
  if (byType == ACPI_CHECKSUM_8BIT) {
    BYTE bySum = 0;
    for (DWORD i = 0; i < dwLength; i++) bySum = static_cast<BYTE>(bySum + pbyData[i]);
    return bySum == 0;
  }
  if (byType == ACPI_CHECKSUM_16BIT) {
    WORD wSum = 0;
    for (DWORD i = 0; i < dwLength; i++) wSum = static_cast<WORD>(wSum + pbyData[i]);
    return wSum == 0;
  }
  return false;
}

ACPI_INFO* InitACPITables() {
  ACPI_INFO* pInfo = static_cast<ACPI_INFO*>(ZYRMalloc(sizeof(ACPI_INFO)));
  if (!pInfo) return nullptr;
  // FreeACPITables may run on a half-filled structure, so every pointer has to start as null.
  ZYRSetMem(pInfo, 0, sizeof(ACPI_INFO));
  TRACE_NAMED("Starting to search RSDP...\n");
  QWORD qwRsdpAddress = 0;
  pInfo->pbyRsdp = GetAcpiEntryFromSystem();
  // Only this legacy search fills in the address; when the system supplied the entry,
  // dwRsdpAddress stays 0.
  if (!pInfo->pbyRsdp) pInfo->pbyRsdp = ZYRGetAcpiEntryLegacy(&qwRsdpAddress);
  if (!pInfo->pbyRsdp) {
    TRACE_NAMED("Can't find RSDP\n");
    ZYRFree(pInfo);
    return nullptr;
  }
  pInfo->dwRsdpAddress = static_cast<DWORD>(qwRsdpAddress);
  // Byte 15 is the RSDP revision: 0 means the 20-byte ACPI 1.0 form, anything else the 36-byte
  // one.
  pInfo->dwRsdpSize = pInfo->pbyRsdp[15] != 0 ? ACPI_RSDP_V2_SIZE : ACPI_RSDP_V1_SIZE;
  if (GetXsdtRsdtTblFromPhy(pInfo) != 0 || GetAllEntryTables(pInfo) != 0) {
    FreeACPITables(pInfo);
    return nullptr;
  }
  return pInfo;
}

void FreeACPITables(ACPI_INFO* pInfo) {
  if (!pInfo) return;
  FreeAndNull(&pInfo->pbyRsdp);
  FreeAndNull(&pInfo->pbyXsdt);
  FreeAndNull(&pInfo->pbyRsdt);
  if (pInfo->pEntries) {
    // Every slot: a walk that failed half way leaves copies past Count too.
    for (DWORD i = 0; i < pInfo->dwEntryCapacity; i++) FreeAndNull(&pInfo->pEntries[i].pbyData);
    ZYRFree(pInfo->pEntries);
  }
  ZYRFree(pInfo);
}

// Returns the first table whose first four bytes match. The pointer still belongs to pInfo and
// must not be freed by the caller; the length is written only on a match.
BYTE* GetAcpiTableRawData(ACPI_INFO* pInfo, const char* pcSignature, DWORD* pdwLength) {
  if (!pInfo || !pcSignature) return nullptr;
  TRACE_NAMED("AcpiInfo->Count=%d\n", pInfo->Count);
  for (int i = 0; i < pInfo->Count && static_cast<DWORD>(i) < pInfo->dwEntryCapacity; i++) {
    const ACPI_TABLE_ENTRY& sEntry = pInfo->pEntries[i];
    if (!sEntry.pbyData) continue;
    TRACE_NAMED("Signature=%c%c%c%c\n", sEntry.pbyData[0], sEntry.pbyData[1], sEntry.pbyData[2], sEntry.pbyData[3]);
    if (ZYRStrnCmp(reinterpret_cast<const char*>(sEntry.pbyData), pcSignature, 4) == 0) {
      if (pdwLength) *pdwLength = sEntry.dwLength;
      return sEntry.pbyData;
    }
  }
  return nullptr;
}

int GetReservedMemAcpi(DWORD* pdwAddress, DWORD* pdwSize) {
  ACPI_INFO* pInfo = InitACPITables();
  if (!pInfo) return -1;
  DWORD dwLength = 0;
  const BYTE* pbyOvri = GetAcpiTableRawData(pInfo, "OVRI", &dwLength);
  // A table too short for its buffer fields names no buffer.
  if (pbyOvri && dwLength >= OVRI_TABLE_MIN_LENGTH) {
    // Both fields are read before the free, because pbyOvri points into pInfo. The minimum length
    // of 56 covers the last byte read, at offset 51.
    DWORD dwAddress = AcpiReadField32(pbyOvri, dwLength, OVRI_BUFFER_ADDRESS);
    DWORD dwSize = AcpiReadField32(pbyOvri, dwLength, OVRI_BUFFER_SIZE);
    FreeACPITables(pInfo);
    if (pdwAddress) *pdwAddress = dwAddress;
    if (pdwSize) *pdwSize = dwSize;
    AppendMsgLog("OVRI Table Found, Address:0x%08x, Size: 0x%08x\n", dwAddress, dwSize);
    return 0;
  }
  FreeACPITables(pInfo);
  AppendMsgLog("OVRI Table Not Found\n");
  return -1;
}

// -1 tells a missing structure from one that holds no tables.
int GetAcpiTableCount(const ACPI_INFO* pInfo) { return pInfo ? pInfo->Count : -1; }

const char* GetAcpiTableSignature(const ACPI_INFO* pInfo, int iIndex) {
  if (!pInfo || iIndex < 0 || iIndex >= pInfo->Count) return nullptr;
  return pInfo->pEntries[iIndex].acSignature;
}

DWORD GetAcpiTableAddress(const ACPI_INFO* pInfo, int iIndex) {
  if (!pInfo || iIndex < 0 || iIndex >= pInfo->Count) return 0;
  return pInfo->pEntries[iIndex].dwAddress;
}

// Searches the AML bytes for the name and takes the first element of the package that follows. The
// output is FFh whenever the result is false, unless no output was given.
bool GetAcpiSleepTypeValue(const BYTE* pbyTable, DWORD dwLength, const char* pcName, BYTE* pbySlpTyp) {
  if (!pbySlpTyp) return false;
  *pbySlpTyp = 0xFF;
  if (!pbyTable || !pcName) return false;
  DWORD dwNameLength = static_cast<DWORD>(ZYRStrLen(pcName));
  // The first bound keeps the value byte at i + 8 inside the table, the second keeps the name
  // compare inside it. An empty name never enters the loop.
  for (DWORD i = 0; dwNameLength > 0 && i + 8 < dwLength && i + dwNameLength <= dwLength; i++) {
    if (ZYRCompareMem(pbyTable + i, pcName, dwNameLength) != 0) continue;
    // After a four-character name come the package opcode (+4), a one-byte package length (+5),
    // the element count (+6), the byte prefix (+7) and the value (+8). For _S5_ followed by 12 06
    // 04 0A 05 the result is 5. A hit of another shape is passed over and the search goes on.
    if (pbyTable[i + 4] == AML_PACKAGE_OP && pbyTable[i + 7] == AML_BYTE_PREFIX) {
      *pbySlpTyp = pbyTable[i + 8];
      TRACE_NAMED("Signature at : %Xh, Value = 0x%02x\n", i, *pbySlpTyp);
      return true;
    }
  }
  TRACE_NAMED("Error: Signature not found : %s\n", pcName);
  return false;
}
