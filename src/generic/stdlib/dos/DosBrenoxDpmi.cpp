#include "generic/stdlib/dos/DosBrenoxDpmi.h"

#include <map>

#include "machine/MachineIf.h"

namespace {

struct MAPPING {
  DWORD dwPhysical;
  DWORD dwSize;
};

struct DESCRIPTOR {
  DWORD dwBase;
  DWORD dwLimit;
};

// Linear addresses the host hands out for mappings: a window of its own, so a
// physical address used where a linear one belongs is caught.
constexpr QWORD LINEAR_WINDOW_BASE = 0x10000000;
constexpr QWORD LINEAR_WINDOW_END = 0x100000000ULL;
constexpr QWORD LINEAR_ALIGN = 0x1000;
constexpr WORD FIRST_SELECTOR = 0x0100;
constexpr WORD SELECTOR_STEP = 8;

std::map<DWORD, MAPPING> g_mMappings;  // linear base -> mapping
std::map<WORD, DESCRIPTOR> g_mDescriptors;
DWORD g_adwRefusals[DPMI_SERVICE_COUNT] = {};
DWORD g_adwCalls[DPMI_SERVICE_COUNT] = {};

bool Refused(DPMI_SERVICE eService) {
  g_adwCalls[eService]++;
  if (g_adwRefusals[eService] == 0) return false;
  g_adwRefusals[eService]--;
  return true;
}

QWORD NextFreeLinear() {
  if (g_mMappings.empty()) return LINEAR_WINDOW_BASE;
  const auto& [dwLast, sLast] = *g_mMappings.rbegin();
  return (QWORD{dwLast} + sLast.dwSize + LINEAR_ALIGN - 1) / LINEAR_ALIGN * LINEAR_ALIGN + LINEAR_ALIGN;
}

// The physical address behind dwLength linear bytes (at least one), when one
// live mapping covers them all.
bool LinearToPhysical(QWORD qwLinear, DWORD dwLength, QWORD* pqwPhysical) {
  auto it = g_mMappings.upper_bound(static_cast<DWORD>(qwLinear > 0xFFFFFFFFu ? 0xFFFFFFFFu : qwLinear));
  if (qwLinear > 0xFFFFFFFFu || it == g_mMappings.begin()) return false;
  --it;
  QWORD qwInto = qwLinear - it->first;
  if (qwInto >= it->second.dwSize || dwLength > it->second.dwSize - qwInto) return false;
  *pqwPhysical = it->second.dwPhysical + qwInto;
  return true;
}

// Where dwLength bytes (at least one) through a selector land in physical memory.
bool Resolve(WORD wSelector, DWORD dwOffset, DWORD dwLength, QWORD* pqwPhysical) {
  const QWORD qwLast = QWORD{dwOffset} + dwLength - 1;
  if (wSelector == DPMI_CONVENTIONAL_SELECTOR) {
    if (qwLast > DPMI_CONVENTIONAL_LIMIT) return false;
    *pqwPhysical = dwOffset;
    return true;
  }
  auto it = g_mDescriptors.find(wSelector);
  if (it == g_mDescriptors.end() || qwLast > it->second.dwLimit) return false;
  return LinearToPhysical(QWORD{it->second.dwBase} + dwOffset, dwLength, pqwPhysical);
}

}  // namespace

bool DpmiMapPhysical(DWORD dwPhysical, DWORD dwSize, DWORD* pdwLinear) {
  if (Refused(DPMI_MAP) || !pdwLinear) return false;
  QWORD qwLinear = NextFreeLinear();
  if (qwLinear + dwSize > LINEAR_WINDOW_END) return false;
  g_mMappings[static_cast<DWORD>(qwLinear)] = {dwPhysical, dwSize};
  *pdwLinear = static_cast<DWORD>(qwLinear);
  return true;
}

bool DpmiUnmapPhysical(DWORD dwLinear) { return g_mMappings.erase(dwLinear) == 1; }

bool DpmiAllocDescriptor(WORD* pwSelector) {
  if (Refused(DPMI_ALLOC_DESCRIPTOR) || !pwSelector) return false;
  WORD wSelector = FIRST_SELECTOR;
  while (g_mDescriptors.count(wSelector) != 0) {
    if (wSelector > 0xFFFF - SELECTOR_STEP) return false;
    wSelector = static_cast<WORD>(wSelector + SELECTOR_STEP);
  }
  g_mDescriptors[wSelector] = {0, 0};
  *pwSelector = wSelector;
  return true;
}

bool DpmiFreeDescriptor(WORD wSelector) { return g_mDescriptors.erase(wSelector) == 1; }

bool DpmiSetSegmentBase(WORD wSelector, DWORD dwLinearBase) {
  auto it = g_mDescriptors.find(wSelector);
  if (Refused(DPMI_SET_BASE) || it == g_mDescriptors.end()) return false;
  it->second.dwBase = dwLinearBase;
  return true;
}

bool DpmiSetSegmentLimit(WORD wSelector, DWORD dwLimit) {
  auto it = g_mDescriptors.find(wSelector);
  if (Refused(DPMI_SET_LIMIT) || it == g_mDescriptors.end()) return false;
  it->second.dwLimit = dwLimit;
  return true;
}

bool DpmiReadByte(WORD wSelector, DWORD dwOffset, BYTE* pbyValue) {
  return pbyValue && DpmiReadBlock(wSelector, dwOffset, pbyValue, 1);
}

bool DpmiWriteByte(WORD wSelector, DWORD dwOffset, BYTE byValue) { return DpmiWriteBlock(wSelector, dwOffset, &byValue, 1); }

bool DpmiReadBlock(WORD wSelector, DWORD dwOffset, BYTE* pbyBuffer, DWORD dwLength) {
  if (dwLength == 0) return true;
  QWORD qwPhysical;
  return pbyBuffer && Resolve(wSelector, dwOffset, dwLength, &qwPhysical) &&
         MachineReadPhys(qwPhysical, pbyBuffer, dwLength);
}

bool DpmiWriteBlock(WORD wSelector, DWORD dwOffset, const BYTE* pbyData, DWORD dwLength) {
  if (dwLength == 0) return true;
  QWORD qwPhysical;
  return pbyData && Resolve(wSelector, dwOffset, dwLength, &qwPhysical) &&
         MachineWritePhys(qwPhysical, pbyData, dwLength);
}

void DpmiRefuseNext(DPMI_SERVICE eService, DWORD dwCount) { g_adwRefusals[eService] = dwCount; }

DWORD DpmiOpenMappingCount() { return static_cast<DWORD>(g_mMappings.size()); }

DWORD DpmiOpenDescriptorCount() { return static_cast<DWORD>(g_mDescriptors.size()); }

DWORD DpmiCallCount(DPMI_SERVICE eService) { return g_adwCalls[eService]; }

void DpmiResetHost() {
  g_mMappings.clear();
  g_mDescriptors.clear();
  for (DWORD& dwRefusal : g_adwRefusals) dwRefusal = 0;
  for (DWORD& dwCalls : g_adwCalls) dwCalls = 0;
}
