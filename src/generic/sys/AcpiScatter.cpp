// The walk from the root table to every table it lists, each copied whole.
#include "generic/common/Acpi.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

constexpr DWORD RSDP_REVISION = 15;
constexpr DWORD RSDP_RSDT_ADDRESS = 16;
constexpr DWORD RSDP_XSDT_ADDRESS = 24;
constexpr DWORD TABLE_LENGTH = 4;
constexpr DWORD FACP_FIRMWARE_CTRL = 36;
constexpr DWORD FACP_DSDT = 40;
constexpr DWORD FACP_X_FIRMWARE_CTRL = 132;
constexpr DWORD FACP_X_DSDT = 140;
// FACS and DSDT slots are kept for this many FACP tables.
constexpr DWORD FACP_WITH_SLOTS = 2;

DWORD RootLength(const ACPI_INFO* pInfo) {
  const BYTE* pbyRoot = pInfo->pbyXsdt ? pInfo->pbyXsdt : pInfo->pbyRsdt;
  return AcpiReadField32(pbyRoot, ACPI_HEADER_SIZE, TABLE_LENGTH);
}

DWORD RootEntry(const ACPI_INFO* pInfo, DWORD dwIndex) {
  DWORD dwLength = RootLength(pInfo);
  if (pInfo->pbyXsdt) return AcpiReadField32(pInfo->pbyXsdt, dwLength, ACPI_HEADER_SIZE + 8 * dwIndex);
  return AcpiReadField32(pInfo->pbyRsdt, dwLength, ACPI_HEADER_SIZE + 4 * dwIndex);
}

// The 64-bit field when the table is long enough to hold it and it is not 0,
// else the 32-bit one (when that is within the table).
DWORD PreferExtended(const BYTE* pbyFacp, DWORD dwLength, DWORD dwExtended, DWORD dwLegacy) {
  DWORD dwAddress = dwExtended + 8 <= dwLength ? AcpiReadField32(pbyFacp, dwLength, dwExtended) : 0;
  return dwAddress != 0 ? dwAddress : AcpiReadField32(pbyFacp, dwLength, dwLegacy);
}

// One table into the next free slot.
bool AddEntry(ACPI_INFO* pInfo, DWORD* pdwSlot, DWORD dwAddress) {
  if (*pdwSlot >= pInfo->dwEntryCapacity) return false;
  BYTE* pbyTable = GetTableByAddr(dwAddress);
  if (!pbyTable) {
    TRACE_NAMED("Allocate table data failed\n");
    return false;
  }
  ACPI_TABLE_ENTRY* pEntry = &pInfo->pEntries[*pdwSlot];
  pEntry->dwAddress = dwAddress;
  pEntry->pbyData = pbyTable;
  pEntry->dwLength = AcpiReadField32(pbyTable, ACPI_HEADER_SIZE, TABLE_LENGTH);
  ZYRCopyMem(pEntry->acSignature, pbyTable, 4);
  pEntry->acSignature[4] = '\0';
  TRACE_NAMED("ACPI signature=%s\n", pEntry->acSignature);
  (*pdwSlot)++;
  return true;
}

// FACS then DSDT after a FACP. A FACS that cannot be read fails the walk; a
// DSDT that cannot be read only leaves its slot to the next entry. An address
// of 0 names no table (a FACP without FACS), and is skipped.
bool AddFacpCompanions(ACPI_INFO* pInfo, DWORD* pdwSlot, const ACPI_TABLE_ENTRY& sFacp) {
  DWORD dwFacs = PreferExtended(sFacp.pbyData, sFacp.dwLength, FACP_X_FIRMWARE_CTRL, FACP_FIRMWARE_CTRL);
  DWORD dwDsdt = PreferExtended(sFacp.pbyData, sFacp.dwLength, FACP_X_DSDT, FACP_DSDT);
  if (dwFacs != 0) {
    TRACE_NAMED("FACS Address=%08x\n", dwFacs);
    if (!AddEntry(pInfo, pdwSlot, dwFacs)) return false;
    pInfo->Count++;
  }
  if (dwDsdt != 0) {
    TRACE_NAMED("DSDT Address=%08x\n", dwDsdt);
    if (AddEntry(pInfo, pdwSlot, dwDsdt)) pInfo->Count++;
  }
  return true;
}

}  // namespace

DWORD AcpiReadField32(const BYTE* pbyTable, DWORD dwLength, DWORD dwOffset) {
  if (!pbyTable || dwOffset > dwLength || dwLength - dwOffset < 4) return 0;
  const BYTE* p = pbyTable + dwOffset;
  return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24;
}

BYTE* GetTableByAddr(DWORD dwAddress) {
  TRACE_LINE("Addr=0x%lx", static_cast<unsigned long>(dwAddress));
  void* pHeader = nullptr;
  if (ZYRMapPhyMem(dwAddress, &pHeader, ACPI_HEADER_SIZE) != STATUS_SUCCESS) return nullptr;
  DWORD dwLength = AcpiReadField32(static_cast<BYTE*>(pHeader), ACPI_HEADER_SIZE, TABLE_LENGTH);
  TRACE_NAMED("DataSize=%d(0x%x)\n", static_cast<int>(dwLength), dwLength);
  ZYRUnmapPhyMem(pHeader);
  // A table shorter than its own header, or claiming more than any table
  // holds, is not a table.
  if (dwLength < ACPI_HEADER_SIZE || dwLength > ACPI_TABLE_MAX_LENGTH) return nullptr;
  void* pTable = nullptr;
  if (ZYRMapPhyMem(dwAddress, &pTable, dwLength) != STATUS_SUCCESS) return nullptr;
  return static_cast<BYTE*>(pTable);
}

int GetXsdtRsdtTblFromPhy(ACPI_INFO* pInfo) {
  DWORD dwAddress;
  const BYTE* pbyRsdp = pInfo->pbyRsdp;
  DWORD dwXsdt = pInfo->dwRsdpSize == ACPI_RSDP_V2_SIZE ? AcpiReadField32(pbyRsdp, pInfo->dwRsdpSize, RSDP_XSDT_ADDRESS) : 0;
  // Of the XSDT's 64-bit address only the low half is reachable.
  if (pbyRsdp[RSDP_REVISION] != 0 && dwXsdt != 0) {
    TRACE_NAMED("Read XSDT (64bit)\n");
    dwAddress = dwXsdt;
  } else {
    TRACE_NAMED("Read RSDT (32bit)\n");
    dwAddress = AcpiReadField32(pbyRsdp, pInfo->dwRsdpSize, RSDP_RSDT_ADDRESS);
  }
  TRACE_NAMED("XSDT/RSDT Address=%08x\n", dwAddress);
  BYTE* pbyRoot = GetTableByAddr(dwAddress);
  if (!pbyRoot) {
    TRACE_NAMED("Get XSDT/RSDT data failed\n");
    return -1;
  }
  if (ZYRCompareMem(pbyRoot, "XSDT", 4) == 0) {
    TRACE_NAMED("This is XSDT (64bit)\n");
    pInfo->pbyXsdt = pbyRoot;
    return 0;
  }
  if (ZYRCompareMem(pbyRoot, "RSDT", 4) == 0) {
    TRACE_NAMED("This is RSDT (32bit)\n");
    pInfo->pbyRsdt = pbyRoot;
    return 0;
  }
  TRACE_NAMED("Wrong Header\n");
  ZYRUnmapPhyMem(pbyRoot);
  return -1;
}

int GetAllEntryTables(ACPI_INFO* pInfo) {
  DWORD dwLength = RootLength(pInfo);
  DWORD dwWidth = pInfo->pbyXsdt ? 8 : 4;
  DWORD dwCount = dwLength >= ACPI_HEADER_SIZE ? (dwLength - ACPI_HEADER_SIZE) / dwWidth : 0;
  DWORD dwCapacity = dwCount + 2 * FACP_WITH_SLOTS;
  pInfo->pEntries = static_cast<ACPI_TABLE_ENTRY*>(ZYRMalloc(dwCapacity * sizeof(ACPI_TABLE_ENTRY)));
  if (!pInfo->pEntries) return -1;
  ZYRSetMem(pInfo->pEntries, 0, dwCapacity * sizeof(ACPI_TABLE_ENTRY));
  pInfo->dwEntryCapacity = dwCapacity;
  pInfo->Count = static_cast<int>(dwCount);
  TRACE_NAMED("Entry count=%d\n", pInfo->Count);
  DWORD dwSlot = 0;
  DWORD dwFacpSeen = 0;
  for (DWORD i = 0; i < dwCount; i++) {
    if (!AddEntry(pInfo, &dwSlot, RootEntry(pInfo, i))) return -1;
    const ACPI_TABLE_ENTRY& sEntry = pInfo->pEntries[dwSlot - 1];
    if (ZYRCompareMem(sEntry.acSignature, "FACP", 4) != 0 || dwFacpSeen++ >= FACP_WITH_SLOTS) continue;
    if (!AddFacpCompanions(pInfo, &dwSlot, sEntry)) return -1;
  }
  return 0;
}
