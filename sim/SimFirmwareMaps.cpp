// The firmware's region table and region maps of the part (17h), from
// [RomMap] of machine.ini. A minimal answer: the lists machine.ini gives,
// ended as the interface ends them. The protected areas and ROM maps (12h,
// 1Eh) are SimFirmwareProtect.cpp's.
#include <algorithm>
#include <cstring>
#include <iterator>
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

// "TYPE:ADDRESS:SIZE[:ACCESS]", comma-separated.
bool ParseList(const char* pcKey, size_t nMax, std::vector<MAP_ENTRY>* pas, std::string* psError,
               uint8_t byDefaultAccess = 0) {
  std::vector<SIM_MAP_ITEM> asItems;
  if (!SimFirmwareMapList(pcKey, SimMachineSetting("RomMap", pcKey, ""), true, nMax, 0xFF, byDefaultAccess, &asItems,
                          psError)) {
    return false;
  }
  for (const SIM_MAP_ITEM& s : asItems) pas->push_back({s.byType, s.dwAddress, s.dwSize, static_cast<uint8_t>(s.dwExtra)});
  return true;
}

// --- Function 17h's map form ------------------------------------------------
// The region maps of the platform and of an image, derived from flash
// descriptors as a chipset would: the image's from the head the program hands
// over, the platform's from [RomMap] PlatformRegions or else from the
// descriptor at the start of the part; [RomMap] LockedRegions makes regions
// unwritable. A list of more entries than fit is cut at 256 bytes without an
// end marker, as a faulty firmware would send it.

constexpr uint32_t IMAGE_HEAD_SIZE = 4096;
constexpr uint32_t REGION_MAPS_SIZE = 512;
constexpr uint32_t REGION_LIST_SIZE = 256;
constexpr size_t REGION_LIST_MAX_ENTRIES = REGION_LIST_SIZE / REGION_ENTRY_SIZE + 1;
constexpr uint32_t UNUSED_REGION_BASE = 0x7FFF;

struct REGION_MAPS {
  bool bPlatformFromFlash;                // [RomMap] PlatformRegions not given
  std::vector<MAP_ENTRY> asPlatformRegions;
  std::vector<uint8_t> abyLockedTypes;    // reported with access 0 on the platform
  std::vector<MAP_ENTRY> asLocked;        // the regions with access 0 at start-up
};

REGION_MAPS g_sRegionMaps;

uint32_t ReadU32(const uint8_t* pby) {
  return uint32_t{pby[0]} | uint32_t{pby[1]} << 8 | uint32_t{pby[2]} << 16 | uint32_t{pby[3]} << 24;
}

// The regions a flash descriptor describes, in region order (region n is of
// type n), each with access 1 when the host master may write it. Nothing when
// the head holds no descriptor or its tables lie outside the head. Layout:
// the signature 5Ah A5h F0h 0Fh at 0, or at 16 after a first byte FFh; the
// region base (bits 16-23 of the next word) and the master base (bits 0-7 of
// the word after) in 16-byte units; 16 region registers of base and limit in
// 4 KB units (bits 0-14 and 16-30; base 7FFFh above the limit: unused); the
// host master's write right of region n in bit 20 + n (n < 12) or 4 + n - 12.
// Any other base above its limit is reported as it stands, at its base with
// size 0, for the program to refuse: a descriptor the firmware cannot read is
// not one without that region.
std::vector<MAP_ENTRY> DescriptorRegions(const uint8_t* pbyHead, size_t nLength) {
  constexpr uint8_t abySignature[] = {0x5A, 0xA5, 0xF0, 0x0F};
  constexpr size_t REGIONS = 16;
  std::vector<MAP_ENTRY> as;
  if (nLength < 20) return as;
  size_t nAt = 0;
  if (std::memcmp(pbyHead, abySignature, 4) != 0) {
    if (pbyHead[0] != 0xFF || std::memcmp(pbyHead + 16, abySignature, 4) != 0) return as;
    nAt = 16;
  }
  const size_t nRegionBase = size_t{pbyHead[nAt + 6]} << 4;
  const size_t nMasterBase = size_t{pbyHead[nAt + 8]} << 4;
  if (nRegionBase + 4 * REGIONS > nLength || nMasterBase + 4 > nLength) return as;
  const uint32_t dwHost = ReadU32(pbyHead + nMasterBase);
  for (uint32_t i = 0; i < REGIONS; ++i) {
    const uint32_t dwRegister = ReadU32(pbyHead + nRegionBase + 4 * i);
    const uint32_t dwBase = dwRegister & 0x7FFF;
    const uint32_t dwLimit = dwRegister >> 16 & 0x7FFF;
    if (dwBase > dwLimit && dwBase == UNUSED_REGION_BASE) continue;
    const uint32_t dwWriteBit = i < 12 ? 20 + i : 4 + (i - 12);
    const uint32_t dwSize = dwBase > dwLimit ? 0 : (dwLimit - dwBase + 1) * 4096;
    as.push_back({static_cast<uint8_t>(i), dwBase * 4096, dwSize, static_cast<uint8_t>(dwHost >> dwWriteBit & 1)});
  }
  return as;
}

// The platform's regions: machine.ini's list, or the descriptor at the start
// of the flash part as it stands; locked types are reported unwritable.
std::vector<MAP_ENTRY> PlatformRegions() {
  std::vector<MAP_ENTRY> as = g_sRegionMaps.asPlatformRegions;
  if (g_sRegionMaps.bPlatformFromFlash) {
    std::vector<uint8_t> abyHead(std::min(IMAGE_HEAD_SIZE, SimFlashSize()), 0xFF);
    if (SimFlashRead(0, abyHead.data(), static_cast<uint32_t>(abyHead.size()))) {
      as = DescriptorRegions(abyHead.data(), abyHead.size());
    }
  }
  for (MAP_ENTRY& s : as) {
    if (std::find(g_sRegionMaps.abyLockedTypes.begin(), g_sRegionMaps.abyLockedTypes.end(), s.byType) !=
        g_sRegionMaps.abyLockedTypes.end()) {
      s.byAccess = 0;
    }
  }
  return as;
}

// Entries from pbyList on, cut at nRoom bytes; the end marker when it fits.
void PutRegionList(const std::vector<MAP_ENTRY>& as, uint8_t* pbyList, size_t nRoom) {
  size_t nAt = 0;
  for (const MAP_ENTRY& s : as) {
    uint8_t abyEntry[REGION_ENTRY_SIZE] = {s.byType};
    std::memcpy(abyEntry + 1, &s.dwAddress, 4);
    std::memcpy(abyEntry + 5, &s.dwSize, 4);
    abyEntry[9] = s.byAccess;
    std::memcpy(pbyList + nAt, abyEntry, std::min<size_t>(REGION_ENTRY_SIZE, nRoom - nAt));
    nAt += REGION_ENTRY_SIZE;
    if (nAt >= nRoom) return;
  }
  pbyList[nAt] = LIST_END;
}

// The map form: ESI the image head of ECX bytes (the first 4 KB are read),
// EDI 512 bytes: the platform's list, then at 256 the image's.
void AnswerRegionMaps(MACHINE_SMI_REGS* pRegs) {
  std::vector<uint8_t> abyHead(std::min(pRegs->dwEcx, IMAGE_HEAD_SIZE), 0);
  if (!SimPhysRead(pRegs->dwEsi, abyHead.data(), static_cast<uint32_t>(abyHead.size()))) {
    SimSetAl(pRegs, SIM_ANSWER_READ_FAIL);
    return;
  }
  std::vector<uint8_t> ab(REGION_MAPS_SIZE, 0);
  PutRegionList(PlatformRegions(), ab.data(), REGION_LIST_SIZE);
  PutRegionList(DescriptorRegions(abyHead.data(), abyHead.size()), ab.data() + REGION_LIST_SIZE, REGION_LIST_SIZE);
  SimSetAl(pRegs, SimPhysWrite(pRegs->dwEdi, ab.data(), REGION_MAPS_SIZE) ? SIM_ANSWER_SUCCESS : SIM_ANSWER_READ_FAIL);
}

// Region types by the names of the image builder (desc bios me gbe pdr) or as numbers.
bool ParseLockedTypes(std::vector<uint8_t>* paby, std::string* psError) {
  static const char* const apcNames[] = {"desc", "bios", "me", "gbe", "pdr"};
  std::stringstream sList(SimMachineSetting("RomMap", "LockedRegions", ""));
  std::string sItem;
  while (std::getline(sList, sItem, ',')) {
    uint64_t qw = LIST_END;
    for (size_t i = 0; i < std::size(apcNames); ++i) {
      if (SimEqualsNoCase(sItem, apcNames[i])) qw = i;
    }
    if (qw == LIST_END && (!SimParseNumber(sItem, &qw) || qw >= LIST_END)) {
      *psError = "[RomMap] LockedRegions: bad region \"" + sItem + "\"";
      return false;
    }
    paby->push_back(static_cast<uint8_t>(qw));
  }
  return true;
}

bool ParsePlatformRegions(std::string* psError) {
  std::string sList = SimMachineSetting("RomMap", "PlatformRegions", "");
  g_sRegionMaps.bPlatformFromFlash = sList.empty();
  if (sList.empty() || SimEqualsNoCase(sList, "none")) return true;
  return ParseList("PlatformRegions", REGION_LIST_MAX_ENTRIES, &g_sRegionMaps.asPlatformRegions, psError, 1);
}

// The region table form: ECX 200h, ESI and EDI the same table; any other
// call is the map form.
bool GetRegionTable(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  if (pRegs->dwEcx != REGION_TABLE_SIZE || pRegs->dwEsi != pRegs->dwEdi) {
    AnswerRegionMaps(pRegs);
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

// A chipset sets its locks from the descriptor when the machine starts; a
// descriptor written during a run changes what 17h reports, not the locks.
std::vector<MAP_ENTRY> LockedRegionsAtStart() {
  std::vector<MAP_ENTRY> as;
  for (const MAP_ENTRY& s : PlatformRegions()) {
    if (s.byAccess == 0 && s.dwSize != 0) as.push_back(s);
  }
  return as;
}

}  // namespace

bool SimFirmwareRegionLocked(uint32_t dwOffset, uint32_t dwLength) {
  for (const MAP_ENTRY& s : g_sRegionMaps.asLocked) {
    if (uint64_t{dwOffset} < uint64_t{s.dwAddress} + s.dwSize && uint64_t{s.dwAddress} < uint64_t{dwOffset} + dwLength) {
      return true;
    }
  }
  return false;
}

bool SimFirmwareMapsAttach(std::string* psError) {
  g_sMaps = MAPS{};
  std::string sTable = SimMachineSetting("RomMap", "RegionTable", "");
  if (sTable.empty()) {
    g_sMaps.asRegions.push_back({1, 0, SimFlashSize(), 0});
  } else if (!SimEqualsNoCase(sTable, "none") &&
             !ParseList("RegionTable", REGION_MAX_ENTRIES, &g_sMaps.asRegions, psError)) {
    return false;
  }
  g_sRegionMaps = REGION_MAPS{};
  if (!ParsePlatformRegions(psError) || !ParseLockedTypes(&g_sRegionMaps.abyLockedTypes, psError)) return false;
  g_sRegionMaps.asLocked = LockedRegionsAtStart();
  SimFirmwareRegister(0x17, GetRegionTable);
  return true;
}

void SimFirmwareMapsDetach() {
  g_sMaps = MAPS{};
  g_sRegionMaps = REGION_MAPS{};
}
