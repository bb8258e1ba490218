#include "generic/smi/dos/SmiPort.h"

#include "generic/stdlib/dos/DosBrenoxCustomize.h"

WORD g_wSmiPort = SMI_DEFAULT_PORT;
WORD g_wSmiValue = SMI_DEFAULT_VALUE;

namespace {

constexpr DWORD BIOS_F_AREA_END = 0x100000;
constexpr DWORD SEARCH_STEP = 16;
constexpr DWORD SIGNATURE_RSD = 0x20445352;   // "RSD "
constexpr DWORD SIGNATURE_PTR = 0x20525450;   // "PTR "
constexpr DWORD SIGNATURE_FACP = 0x50434146;  // "FACP"
constexpr DWORD RSDP_RSDT_ADDRESS = 16;
constexpr DWORD TABLE_LENGTH = 4;
constexpr DWORD TABLE_HEADER_SIZE = 36;
constexpr DWORD FACP_SMI_CMD = 48;
constexpr DWORD OVRIX_VALUE_OFFSET = 6;
// A root table lists a few dozen tables; a Length that claims more is not
// walked past this many entries.
constexpr DWORD RSDT_MAX_ENTRIES = 1024;
constexpr BYTE OVRIX_STRUCTURE_SIGNATURE[6] = {'$', 'O', 'V', 'R', 'I', 'X'};

// A dword of physical memory; a range the machine refuses reads as 0.
DWORD ReadDword(DWORD dwAddress) {
  BYTE aby[4] = {};
  if (!ZYRPhyMemAccess(true, dwAddress, aby, sizeof(aby))) return 0;
  return DWORD{aby[0]} | DWORD{aby[1]} << 8 | DWORD{aby[2]} << 16 | DWORD{aby[3]} << 24;
}

// The root pointer's position, 0 when there is none.
DWORD FindRsdp() {
  for (DWORD dwAddress = BIOS_F_AREA_BASE; dwAddress < BIOS_F_AREA_END; dwAddress += SEARCH_STEP) {
    if (ReadDword(dwAddress) == SIGNATURE_RSD && ReadDword(dwAddress + 4) == SIGNATURE_PTR) return dwAddress;
  }
  return 0;
}

// The value word of the first "$OVRIX" on a 16-byte boundary at or above the
// root pointer; 0 when there is none.
WORD FindCommandValue(DWORD dwFrom) {
  for (DWORD dwAddress = dwFrom; dwAddress < BIOS_F_AREA_END; dwAddress += SEARCH_STEP) {
    BYTE aby[8] = {};
    if (!ZYRPhyMemAccess(true, dwAddress, aby, sizeof(aby))) return 0;
    bool bMatch = true;
    for (DWORD i = 0; i < sizeof(OVRIX_STRUCTURE_SIGNATURE); i++) bMatch = bMatch && aby[i] == OVRIX_STRUCTURE_SIGNATURE[i];
    if (bMatch) return static_cast<WORD>(aby[OVRIX_VALUE_OFFSET] | aby[OVRIX_VALUE_OFFSET + 1] << 8);
  }
  return 0;
}

// The low 16 bits of the first FACP's SMI_CMD among the root table's entries;
// 0 when there is no FACP.
WORD FindFacpPort(DWORD dwRsdt) {
  DWORD dwLength = ReadDword(dwRsdt + TABLE_LENGTH);
  DWORD dwCount = dwLength >= TABLE_HEADER_SIZE ? (dwLength - TABLE_HEADER_SIZE) / 4 : 0;
  if (dwCount > RSDT_MAX_ENTRIES) dwCount = RSDT_MAX_ENTRIES;
  for (DWORD i = 0; i < dwCount; i++) {
    DWORD dwTable = ReadDword(dwRsdt + TABLE_HEADER_SIZE + 4 * i);
    if (ReadDword(dwTable) == SIGNATURE_FACP) return static_cast<WORD>(ReadDword(dwTable + FACP_SMI_CMD));
  }
  return 0;
}

}  // namespace

int SearchSmiPort() {
  DWORD dwRsdp = FindRsdp();
  if (dwRsdp == 0) return -1;
  DWORD dwRsdt = ReadDword(dwRsdp + RSDP_RSDT_ADDRESS);
  if (dwRsdt == 0) return -1;
  WORD wValue = FindCommandValue(dwRsdp);
  if (wValue == 0) wValue = SMI_DEFAULT_VALUE;
  WORD wPort = FindFacpPort(dwRsdt);
  if (wPort == 0) return -1;
  SetSmiCmdPort(wPort);
  SetSmiCmdValue(wValue);
  return 0;
}

int ZYRSearchSMI() { return SearchSmiPort(); }

void SetSmiCmdPort(WORD wPort) { g_wSmiPort = wPort; }
void SetSmiCmdValue(WORD wValue) { g_wSmiValue = wValue; }
WORD GetSmiCmdPort() { return g_wSmiPort; }
WORD GetSmiCmdValue() { return g_wSmiValue; }
WORD GetSmiPort() { return GetSmiCmdPort(); }
WORD GetSmiValue() { return GetSmiCmdValue(); }
