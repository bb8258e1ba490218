// DOS memory blocks below 1 MB, as the DPMI host hands them out: first fit in
// the conventional arena between the low system area and the extended BIOS
// data area.
#include <map>
#include <string>

#include "MachineIf.h"
#include "SimMachine.h"
#include "SimMemory.h"

namespace {

constexpr uint32_t ARENA_FIRST_SEGMENT = 0x1000;
constexpr uint32_t ARENA_END_SEGMENT = SIM_EBDA_SEGMENT;

std::map<uint32_t, uint32_t> g_mBlocks;  // segment -> paragraphs

bool FindGap(uint32_t dwParagraphs, uint32_t* pdwSegment) {
  uint32_t dwCandidate = ARENA_FIRST_SEGMENT;
  for (const auto& [dwSegment, dwSize] : g_mBlocks) {
    if (dwSegment - dwCandidate >= dwParagraphs) break;
    dwCandidate = dwSegment + dwSize;
  }
  if (ARENA_END_SEGMENT - dwCandidate < dwParagraphs) return false;
  *pdwSegment = dwCandidate;
  return true;
}

}  // namespace

bool SimDosMemoryAttach(std::string*) { return true; }

void SimDosMemoryDetach() { g_mBlocks.clear(); }

bool MachineDosAlloc(uint16_t wParagraphs, uint16_t* pwSegment) {
  SimEnsureOpen();
  uint32_t dwSegment;
  if (wParagraphs == 0 || !pwSegment || !FindGap(wParagraphs, &dwSegment)) return false;
  g_mBlocks.emplace(dwSegment, wParagraphs);
  *pwSegment = static_cast<uint16_t>(dwSegment);
  return true;
}

bool MachineDosFree(uint16_t wSegment) {
  SimEnsureOpen();
  return g_mBlocks.erase(wSegment) == 1;
}
