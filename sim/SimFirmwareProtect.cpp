// The firmware's protected areas and ROM maps: function 12h (private areas and
// the typed ROM map, in the 9-byte form or the 14-byte form with a special
// flag and tag) and function 1Eh (the whole ROM map with attributes), from
// [RomMap] of machine.ini. An answer never runs past the area the interface
// gives it, so an over-long list arrives cut, without its end marker, as a real
// firmware writing into the caller's buffer would leave it.
#include <cstring>
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "SimIni.h"
#include "SimMachine.h"
#include "SimMemory.h"

namespace {

constexpr uint32_t PROTECT_LIST_AREA = 2304;  // each of the two 12h areas
constexpr uint32_t WHOLE_MAP_AREA = 3328;     // the 1Eh area
constexpr size_t LIST_MAX_ENTRIES = 400;      // more than any area holds
constexpr size_t SPECIAL_TAG_SIZE = 4;
constexpr uint8_t LIST_END = 0xFF;

struct AREA {
  uint8_t byType;
  uint32_t dwAddress;  // a flash address
  uint32_t dwSize;
  uint32_t dwAttribute;
};

struct PROTECT_MAPS {
  std::vector<AREA> asPrivate, asRomMap, asWhole;
  bool bRmForm = false;
  bool bSpecial = false;
  uint8_t bySpecialType = 0;
  char acSpecialTag[SPECIAL_TAG_SIZE] = {};
};

PROTECT_MAPS g_sProtect;

void Append(std::vector<uint8_t>* pab, const void* p, size_t n) {
  const uint8_t* pby = static_cast<const uint8_t*>(p);
  pab->insert(pab->end(), pby, pby + n);
}

bool ParseAreas(const char* pcKey, const std::string& sList, bool bTyped, std::vector<AREA>* pas,
                std::string* psError) {
  std::vector<SIM_MAP_ITEM> asItems;
  if (!SimFirmwareMapList(pcKey, sList, bTyped, LIST_MAX_ENTRIES, UINT32_MAX, 0, &asItems, psError)) return false;
  for (const SIM_MAP_ITEM& s : asItems) pas->push_back({s.byType, s.dwAddress, s.dwSize, s.dwExtra});
  return true;
}

// "TYPE:TAG": the first ROM-map entry of the type is the special region.
bool ParseSpecial(std::string* psError) {
  const std::string sSpecial = SimMachineSetting("RomMap", "Special", "");
  if (sSpecial.empty()) return true;
  const size_t nColon = sSpecial.find(':');
  uint64_t qwType = 0;
  if (nColon == std::string::npos || !SimParseNumber(sSpecial.substr(0, nColon), &qwType) || qwType >= LIST_END ||
      sSpecial.size() - nColon - 1 > SPECIAL_TAG_SIZE) {
    *psError = "[RomMap] Special = " + sSpecial + ": expected TYPE:TAG (a tag of up to 4 characters)";
    return false;
  }
  g_sProtect.bSpecial = true;
  g_sProtect.bySpecialType = static_cast<uint8_t>(qwType);
  const std::string sTag = sSpecial.substr(nColon + 1);
  std::memcpy(g_sProtect.acSpecialTag, sTag.data(), sTag.size());
  return true;
}

void WriteCut(uint32_t dwAddress, std::vector<uint8_t>* pab, uint32_t dwArea) {
  if (pab->size() > dwArea) pab->resize(dwArea);
  SimPhysWrite(dwAddress, pab->data(), static_cast<uint32_t>(pab->size()));
}

std::vector<uint8_t> RomMapAnswer() {
  std::vector<uint8_t> ab;
  bool bSpecialGiven = false;
  for (const AREA& s : g_sProtect.asRomMap) {
    ab.push_back(s.byType);
    Append(&ab, &s.dwAddress, 4);
    Append(&ab, &s.dwSize, 4);
    if (!g_sProtect.bRmForm) continue;
    const bool bSpecial = g_sProtect.bSpecial && !bSpecialGiven && s.byType == g_sProtect.bySpecialType;
    bSpecialGiven = bSpecialGiven || bSpecial;
    ab.push_back(bSpecial ? 1 : 0);
    if (bSpecial) {
      Append(&ab, g_sProtect.acSpecialTag, SPECIAL_TAG_SIZE);
    } else {
      ab.insert(ab.end(), SPECIAL_TAG_SIZE, 0);
    }
  }
  ab.insert(ab.end(), g_sProtect.bRmForm ? 14 : 9, LIST_END);
  return ab;
}

bool GetProtectMap(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  std::vector<uint8_t> abyPrivate;
  for (const AREA& s : g_sProtect.asPrivate) {
    Append(&abyPrivate, &s.dwAddress, 4);
    Append(&abyPrivate, &s.dwSize, 4);
  }
  abyPrivate.insert(abyPrivate.end(), 8, LIST_END);
  std::vector<uint8_t> abyRomMap = RomMapAnswer();
  WriteCut(pRegs->dwEsi, &abyPrivate, PROTECT_LIST_AREA);
  WriteCut(pRegs->dwEdi, &abyRomMap, PROTECT_LIST_AREA);
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
  return true;
}

bool GetWholeRomMap(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  std::vector<uint8_t> ab;
  for (const AREA& s : g_sProtect.asWhole) {
    ab.push_back(s.byType);
    Append(&ab, &s.dwAddress, 4);
    Append(&ab, &s.dwSize, 4);
    Append(&ab, &s.dwAttribute, 4);
  }
  ab.insert(ab.end(), 13, LIST_END);
  WriteCut(pRegs->dwEdi, &ab, WHOLE_MAP_AREA);
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
  return true;
}

bool ParseForm(std::string* psError) {
  const std::string sForm = SimMachineSetting("RomMap", "MapForm", "9");
  if (sForm != "9" && sForm != "14") {
    *psError = "[RomMap] MapForm = " + sForm + ": expected 9 or 14";
    return false;
  }
  g_sProtect.bRmForm = sForm == "14";
  return true;
}

}  // namespace

bool SimFirmwareProtectAttach(std::string* psError) {
  g_sProtect = PROTECT_MAPS{};
  const std::string sWhole = SimMachineSetting("RomMap", "WholeMap", "");
  if (!ParseAreas("Private", SimMachineSetting("RomMap", "Private", ""), false, &g_sProtect.asPrivate, psError) ||
      !ParseAreas("Regions", SimMachineSetting("RomMap", "Regions", ""), true, &g_sProtect.asRomMap, psError) ||
      !ParseForm(psError) || !ParseSpecial(psError)) {
    return false;
  }
  if (sWhole.empty()) {
    g_sProtect.asWhole = g_sProtect.asRomMap;
  } else if (!SimEqualsNoCase(sWhole, "none") &&
             !ParseAreas("WholeMap", sWhole, true, &g_sProtect.asWhole, psError)) {
    return false;
  }
  SimFirmwareRegister(0x12, GetProtectMap);
  SimFirmwareRegister(0x1E, GetWholeRomMap);
  return true;
}

void SimFirmwareProtectDetach() { g_sProtect = PROTECT_MAPS{}; }
