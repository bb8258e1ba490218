// The root pointer as this platform finds it: a search of the BIOS area.
#include "generic/common/Acpi.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

// ACPI puts the root pointer on a 16-byte boundary, so no offsets in between need a test.
constexpr DWORD RSDP_SEARCH_STEP = 16;
constexpr DWORD RSDP_REVISION = 15;
constexpr BYTE RSDP_SIGNATURE[8] = {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '};

DWORD RsdpSizeAt(const BYTE* pbyCandidate) {
  return pbyCandidate[RSDP_REVISION] != 0 ? ACPI_RSDP_V2_SIZE : ACPI_RSDP_V1_SIZE;
}

// The smaller size is checked first because RsdpSizeAt reads byte 15 of the candidate; only then
// can the full size be held to the area. The checksum covers the first ACPI_RSDP_V1_SIZE bytes,
// whatever the revision.
bool IsRsdpAt(const BYTE* pbyArea, DWORD dwOffset) {
  if (dwOffset + ACPI_RSDP_V1_SIZE > ACPI_BIOS_AREA_SIZE) return false;
  const BYTE* p = pbyArea + dwOffset;
  if (dwOffset + RsdpSizeAt(p) > ACPI_BIOS_AREA_SIZE) return false;
  return ZYRCompareMem(p, RSDP_SIGNATURE, sizeof(RSDP_SIGNATURE)) == 0 &&
         AcpiChecksum(p, ACPI_RSDP_V1_SIZE, ACPI_CHECKSUM_8BIT);
}

}  // namespace

// No operating system here keeps the root pointer for us.
BYTE* GetAcpiEntryFromSystem() { return nullptr; }

// Returns a heap copy that outlives the mapping, or nullptr when mapping, search or allocation
// fails. *pqwRsdpAddress is written only together with a copy.
BYTE* ZYRGetAcpiEntryLegacy(QWORD* pqwRsdpAddress) {
  void* pArea = nullptr;
  if (ZYRMapPhyMem(ACPI_BIOS_AREA_BASE, &pArea, ACPI_BIOS_AREA_SIZE) != STATUS_SUCCESS) return nullptr;
  const BYTE* pbyArea = static_cast<const BYTE*>(pArea);
  TRACE_NAMED("Search RSDP signature...\n");
  BYTE* pbyRsdp = nullptr;
  for (DWORD dwOffset = 0; dwOffset < ACPI_BIOS_AREA_SIZE; dwOffset += RSDP_SEARCH_STEP) {
    if (!IsRsdpAt(pbyArea, dwOffset)) continue;
    TRACE_NAMED("RSTP was found, Idx=%d\n", static_cast<int>(dwOffset));
    DWORD dwSize = RsdpSizeAt(pbyArea + dwOffset);
    pbyRsdp = static_cast<BYTE*>(ZYRMalloc(dwSize));
    if (pbyRsdp) {
      ZYRCopyMem(pbyRsdp, pbyArea + dwOffset, dwSize);
      if (pqwRsdpAddress) *pqwRsdpAddress = ACPI_BIOS_AREA_BASE + dwOffset;
    }
    // The first match ends the search, even when there was no memory to copy it.
    break;
  }
  ZYRUnmapPhyMem(pArea);
  return pbyRsdp;
}
