// The firmware's region table of the part (17h), from [RomMap] of
// machine.ini. A minimal answer: the list machine.ini gives, ended as the
// interface ends it. The protected areas and ROM maps (12h, 1Eh) are
// SimFirmwareProtect.cpp's.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "SimFlash.h"
#include "SimIni.h"
#include "SimMachine.h"
#include "SimMemory.h"

namespace {

constexpr uint32_t REGION_TABLE_SIZE = 0x200;
constexpr uint32_t REGION_ENTRY_SIZE = 10;
constexpr size_t REGION_MAX_ENTRIES = REGION_TABLE_SIZE / REGION_ENTRY_SIZE - 1;
constexpr uint8_t LIST_END = 0xFF;

struct MAP_ENTRY {
  uint8_t byType;
  uint32_t dwAddress;  // a flash address (12h, 1Eh) or an offset in the part (17h)
  uint32_t dwSize;
  uint8_t byAccess;
};

struct MAPS {
  std::vector<MAP_ENTRY> asRegions;
};

MAPS g_sMaps;

// "TYPE:ADDRESS:SIZE[:ACCESS]" (or "ADDRESS:SIZE" without type), comma-separated.
bool ParseList(const char* pcKey, bool bTyped, size_t nMax, std::vector<MAP_ENTRY>* pas, std::string* psError) {
  std::stringstream sList(SimMachineSetting("RomMap", pcKey, ""));
  std::string sItem;
  while (std::getline(sList, sItem, ',')) {
    std::vector<uint64_t> aqw;
    std::stringstream sFields(sItem);
    std::string sField;
    uint64_t qw = 0;
    bool bGood = true;
    while (bGood && std::getline(sFields, sField, ':')) {
      bGood = SimParseNumber(sField, &qw) && qw <= UINT32_MAX;
      aqw.push_back(qw);
    }
    const size_t nFirst = bTyped ? 1 : 0;
    bGood = bGood && aqw.size() >= nFirst + 2 && aqw.size() <= nFirst + 3 && (!bTyped || aqw[0] < LIST_END);
    if (!bGood || pas->size() >= nMax) {
      *psError = std::string("[RomMap] ") + pcKey + ": bad entry \"" + sItem + "\"";
      return false;
    }
    MAP_ENTRY s = {bTyped ? static_cast<uint8_t>(aqw[0]) : uint8_t{0}, static_cast<uint32_t>(aqw[nFirst]),
                   static_cast<uint32_t>(aqw[nFirst + 1]),
                   aqw.size() > nFirst + 2 ? static_cast<uint8_t>(aqw[nFirst + 2]) : uint8_t{0}};
    pas->push_back(s);
  }
  return true;
}

// The region table form: ECX 200h, ESI and EDI the same table. The other form
// of 17h (the image's region map) is not answered here.
bool GetRegionTable(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  if (pRegs->dwEcx != REGION_TABLE_SIZE || pRegs->dwEsi != pRegs->dwEdi) {
    SimSetAl(pRegs, SIM_ANSWER_NOT_SUPPORTED);
    return true;
  }
  std::vector<uint8_t> ab(REGION_TABLE_SIZE, 0);
  size_t nAt = 0;
  for (const MAP_ENTRY& s : g_sMaps.asRegions) {
    ab[nAt] = s.byType;
    std::memcpy(ab.data() + nAt + 1, &s.dwAddress, 4);
    std::memcpy(ab.data() + nAt + 5, &s.dwSize, 4);
    ab[nAt + 9] = s.byAccess;
    nAt += REGION_ENTRY_SIZE;
  }
  ab[nAt] = LIST_END;
  SimPhysWrite(pRegs->dwEdi, ab.data(), REGION_TABLE_SIZE);
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
  return true;
}

}  // namespace

bool SimFirmwareMapsAttach(std::string* psError) {
  g_sMaps = MAPS{};
  std::string sTable = SimMachineSetting("RomMap", "RegionTable", "");
  if (sTable.empty()) {
    g_sMaps.asRegions.push_back({1, 0, SimFlashSize(), 0});
  } else if (!SimEqualsNoCase(sTable, "none") &&
             !ParseList("RegionTable", true, REGION_MAX_ENTRIES, &g_sMaps.asRegions, psError)) {
    return false;
  }
  SimFirmwareRegister(0x17, GetRegionTable);
  return true;
}

void SimFirmwareMapsDetach() { g_sMaps = MAPS{}; }
