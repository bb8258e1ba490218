/*
 * Plays the DPMI host on top of the machine interface, with mappings and descriptors kept in two
 * sorted tables. A caller maps a physical range, allocates a selector, sets its base and limit,
 * and then copies through it. A copy goes from selector and offset to a linear address, from there
 * through a live mapping to a physical one, and then to the machine. The map, allocate, base and
 * limit services also count their calls and can be told to refuse.
 */
#include "generic/stdlib/dos/DosBrenoxDpmi.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "machine/MachineIf.h"

namespace {

struct MAPPING {
  DWORD dwPhysical;
  DWORD dwSize;
};

struct DESCRIPTOR {
  DWORD dwBase;
  // The last valid offset, inclusive. A new descriptor starts with base 0 and limit 0, so both
  // must be set before use.
  DWORD dwLimit;
};

// Linear addresses the host hands out for mappings: a window of its own, so a
// physical address used where a linear one belongs is caught.
constexpr QWORD LINEAR_WINDOW_BASE = 0x10000000;
constexpr QWORD LINEAR_WINDOW_END = 0x100000000ULL;
constexpr QWORD LINEAR_ALIGN = 0x1000;
constexpr WORD FIRST_SELECTOR = 0x0100;
constexpr WORD SELECTOR_STEP = 8;

// Few live at a time, one or two for each copy: sorted vectors that keep
// their room, so that a copy through a selector costs no allocation.
std::vector<std::pair<DWORD, MAPPING>> g_asMappings;        // by linear base
std::vector<std::pair<WORD, DESCRIPTOR>> g_asDescriptors;  // by selector
// Room reserved up front, not a maximum; the vectors still grow beyond it.
constexpr size_t HOST_ROOM = 16;
DWORD g_adwRefusals[DPMI_SERVICE_COUNT] = {};
DWORD g_adwCalls[DPMI_SERVICE_COUNT] = {};

// A refused call is counted as well. With 2 refusals set, the next two calls of the service fail
// and the third goes through.
bool Refused(DPMI_SERVICE eService) {
  g_adwCalls[eService]++;
  if (g_adwRefusals[eService] == 0) return false;
  g_adwRefusals[eService]--;
  return true;
}

template <typename KEY, typename VALUE>
auto Find(std::vector<std::pair<KEY, VALUE>>& asItems, KEY key) {
  // The binary search needs the vector sorted by key, so the insertions below must keep that
  // order.
  auto it = std::lower_bound(asItems.begin(), asItems.end(), key,
                             [](const std::pair<KEY, VALUE>& sItem, KEY k) { return sItem.first < k; });
  return it != asItems.end() && it->first == key ? it : asItems.end();
}

QWORD NextFreeLinear() {
  if (g_asMappings.empty()) return LINEAR_WINDOW_BASE;
  const auto& [dwLast, sLast] = g_asMappings.back();
  // Rounds the end of the highest mapping up to a page and leaves one more page free, so that a
  // run past the end hits no mapping. 0x10 bytes at 0x10000000 put the next one at 0x10002000.
  // Gaps below the highest live mapping are not used again.
  return (QWORD{dwLast} + sLast.dwSize + LINEAR_ALIGN - 1) / LINEAR_ALIGN * LINEAR_ALIGN + LINEAR_ALIGN;
}

// The physical address behind dwLength linear bytes (at least one), when one
// live mapping covers them all.
bool LinearToPhysical(QWORD qwLinear, DWORD dwLength, QWORD* pqwPhysical) {
  const DWORD dwKey = static_cast<DWORD>(qwLinear > 0xFFFFFFFFu ? 0xFFFFFFFFu : qwLinear);
  // Finds the first mapping that starts above the address; the one before it is the only one that
  // can hold it.
  auto it = std::upper_bound(g_asMappings.begin(), g_asMappings.end(), dwKey,
                             [](DWORD dw, const std::pair<DWORD, MAPPING>& sItem) { return dw < sItem.first; });
  if (qwLinear > 0xFFFFFFFFu || it == g_asMappings.begin()) return false;
  --it;
  QWORD qwInto = qwLinear - it->first;
  // Compares with the room left rather than adding, so nothing can overflow: 0x20 bytes at 0xFF0
  // into a 0x1000-byte mapping exceed the 0x10 left and are refused.
  if (qwInto >= it->second.dwSize || dwLength > it->second.dwSize - qwInto) return false;
  *pqwPhysical = it->second.dwPhysical + qwInto;
  return true;
}

// Where dwLength bytes (at least one) through a selector land in physical memory.
bool Resolve(WORD wSelector, DWORD dwOffset, DWORD dwLength, QWORD* pqwPhysical) {
  // The last byte touched, in 64 bits: offset 0xFFFFFFFF with length 2 gives 0x100000000, above
  // any 32-bit limit, where a 32-bit sum would wrap to 0.
  const QWORD qwLast = QWORD{dwOffset} + dwLength - 1;
  if (wSelector == DPMI_CONVENTIONAL_SELECTOR) {
    // The conventional selector needs no descriptor or mapping: its offset is the physical
    // address.
    if (qwLast > DPMI_CONVENTIONAL_LIMIT) return false;
    *pqwPhysical = dwOffset;
    return true;
  }
  auto it = Find(g_asDescriptors, wSelector);
  if (it == g_asDescriptors.end() || qwLast > it->second.dwLimit) return false;
  return LinearToPhysical(QWORD{it->second.dwBase} + dwOffset, dwLength, pqwPhysical);
}

}  // namespace

bool DpmiMapPhysical(DWORD dwPhysical, DWORD dwSize, DWORD* pdwLinear) {
  // Refused comes first, so a call with a null result pointer is counted too.
  if (Refused(DPMI_MAP) || !pdwLinear) return false;
  QWORD qwLinear = NextFreeLinear();
  if (qwLinear + dwSize > LINEAR_WINDOW_END) return false;
  g_asMappings.reserve(HOST_ROOM);
  g_asMappings.push_back({static_cast<DWORD>(qwLinear), {dwPhysical, dwSize}});  // above every live one
  *pdwLinear = static_cast<DWORD>(qwLinear);
  return true;
}

bool DpmiUnmapPhysical(DWORD dwLinear) {
  auto it = Find(g_asMappings, dwLinear);
  if (it == g_asMappings.end()) return false;
  g_asMappings.erase(it);
  return true;
}

bool DpmiAllocMemoryBlock(DWORD dwSize, DWORD* pdwHandle, DWORD* pdwAddress) {
  if (pdwHandle == nullptr || pdwAddress == nullptr) return false;
  uint32_t dwAddress = 0;
  if (!MachineExtAlloc(dwSize, &dwAddress)) return false;
  *pdwHandle = dwAddress;
  *pdwAddress = dwAddress;
  return true;
}

bool DpmiFreeMemoryBlock(DWORD dwHandle) { return MachineExtFree(dwHandle); }

bool DpmiAllocDescriptor(WORD* pwSelector) {
  if (Refused(DPMI_ALLOC_DESCRIPTOR) || !pwSelector) return false;
  // The lowest free selector: the sorted list is walked until a gap.
  g_asDescriptors.reserve(HOST_ROOM);
  WORD wSelector = FIRST_SELECTOR;
  auto it = g_asDescriptors.begin();
  // With 0x100 and 0x110 live, the walk moves the candidate to 0x108 and stops before 0x110.
  // Inserting at that place keeps the vector sorted.
  for (; it != g_asDescriptors.end() && it->first <= wSelector; ++it) {
    if (it->first < wSelector) continue;
    // No selector is left once another step would pass 0xFFFF.
    if (wSelector > 0xFFFF - SELECTOR_STEP) return false;
    wSelector = static_cast<WORD>(wSelector + SELECTOR_STEP);
  }
  g_asDescriptors.insert(it, {wSelector, {0, 0}});
  *pwSelector = wSelector;
  return true;
}

bool DpmiFreeDescriptor(WORD wSelector) {
  auto it = Find(g_asDescriptors, wSelector);
  if (it == g_asDescriptors.end()) return false;
  g_asDescriptors.erase(it);
  return true;
}

bool DpmiSetSegmentBase(WORD wSelector, DWORD dwLinearBase) {
  auto it = Find(g_asDescriptors, wSelector);
  if (Refused(DPMI_SET_BASE) || it == g_asDescriptors.end()) return false;
  it->second.dwBase = dwLinearBase;
  return true;
}

bool DpmiSetSegmentLimit(WORD wSelector, DWORD dwLimit) {
  auto it = Find(g_asDescriptors, wSelector);
  if (Refused(DPMI_SET_LIMIT) || it == g_asDescriptors.end()) return false;
  it->second.dwLimit = dwLimit;
  return true;
}

bool DpmiReadByte(WORD wSelector, DWORD dwOffset, BYTE* pbyValue) {
  return pbyValue && DpmiReadBlock(wSelector, dwOffset, pbyValue, 1);
}

bool DpmiWriteByte(WORD wSelector, DWORD dwOffset, BYTE byValue) { return DpmiWriteBlock(wSelector, dwOffset, &byValue, 1); }

bool DpmiReadBlock(WORD wSelector, DWORD dwOffset, BYTE* pbyBuffer, DWORD dwLength) {
  // Nothing to move succeeds before the selector or buffer is looked at; Resolve needs at least
  // one byte.
  if (dwLength == 0) return true;
  QWORD qwPhysical;
  // The run is resolved as a whole before the copy, so one that leaves the segment or its mapping
  // moves no bytes.
  return pbyBuffer && Resolve(wSelector, dwOffset, dwLength, &qwPhysical) &&
         MachineReadPhys(qwPhysical, pbyBuffer, dwLength);
}

bool DpmiWriteBlock(WORD wSelector, DWORD dwOffset, const BYTE* pbyData, DWORD dwLength) {
  if (dwLength == 0) return true;
  QWORD qwPhysical;
  return pbyData && Resolve(wSelector, dwOffset, dwLength, &qwPhysical) &&
         MachineWritePhys(qwPhysical, pbyData, dwLength);
}

// Replaces any refusals still pending rather than adding to them; 0 cancels them.
void DpmiRefuseNext(DPMI_SERVICE eService, DWORD dwCount) { g_adwRefusals[eService] = dwCount; }

DWORD DpmiOpenMappingCount() { return static_cast<DWORD>(g_asMappings.size()); }

DWORD DpmiOpenDescriptorCount() { return static_cast<DWORD>(g_asDescriptors.size()); }

DWORD DpmiCallCount(DPMI_SERVICE eService) { return g_adwCalls[eService]; }

// Extended memory blocks are held by the machine and stay allocated.
void DpmiResetHost() {
  g_asMappings.clear();
  g_asDescriptors.clear();
  for (DWORD& dwRefusal : g_adwRefusals) dwRefusal = 0;
  for (DWORD& dwCalls : g_adwCalls) dwCalls = 0;
}
