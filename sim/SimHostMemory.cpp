// What the DOS extender's host gives besides DOS memory: extended memory
// blocks that stay where they are until freed (first fit in RAM from 16 MB
// up), and the directory that stands for the root of the current drive.
//
// [Faults] PhysAllocFail = N refuses the N-th block asked for and every later
// one; N*K refuses K requests from the N-th on.
#include <cstring>
#include <map>
#include <string>

#include "MachineIf.h"
#include "SimIni.h"
#include "SimMachine.h"
#include "SimMemory.h"

namespace {

constexpr uint64_t ARENA_BASE = 0x01000000;
constexpr uint64_t ARENA_BASE_SMALL_RAM = 0x00100000;
constexpr uint32_t ALIGNMENT = 0x1000;
constexpr uint32_t REFUSE_FOREVER = 0xFFFFFFFFu;

struct HOST_MEMORY {
  std::map<uint64_t, uint64_t> mBlocks;  // address -> size (rounded up to the alignment)
  uint32_t dwRequests = 0;
  uint32_t dwFailFrom = 0;               // 0: no fault
  uint32_t dwFailCount = REFUSE_FOREVER;
  std::string sDriveRoot;
};

HOST_MEMORY g_sHost;

uint64_t ArenaBase() { return SimRamTop() > 2 * ARENA_BASE ? ARENA_BASE : ARENA_BASE_SMALL_RAM; }

bool FindGap(uint64_t qwSize, uint64_t* pqwAddress) {
  uint64_t qwCandidate = ArenaBase();
  for (const auto& [qwAddress, qwLength] : g_sHost.mBlocks) {
    if (qwAddress - qwCandidate >= qwSize) break;
    qwCandidate = qwAddress + qwLength;
  }
  if (qwCandidate + qwSize > SimRamTop()) return false;
  *pqwAddress = qwCandidate;
  return true;
}

bool Refused() {
  const uint32_t dwRequest = ++g_sHost.dwRequests;
  if (g_sHost.dwFailFrom == 0 || dwRequest < g_sHost.dwFailFrom) return false;
  return g_sHost.dwFailCount == REFUSE_FOREVER || dwRequest - g_sHost.dwFailFrom < g_sHost.dwFailCount;
}

bool ReadFault(std::string* psError) {
  const std::string sText = SimMachineSetting("Faults", "PhysAllocFail", "");
  if (sText.empty()) return true;
  const size_t nStar = sText.find('*');
  uint64_t qwFrom = 0, qwCount = REFUSE_FOREVER;
  if (!SimParseNumber(sText.substr(0, nStar), &qwFrom) || qwFrom == 0 || qwFrom >= REFUSE_FOREVER ||
      (nStar != std::string::npos && (!SimParseNumber(sText.substr(nStar + 1), &qwCount) || qwCount >= REFUSE_FOREVER))) {
    *psError = "[Faults] PhysAllocFail = \"" + sText + "\": expected N or N*K";
    return false;
  }
  g_sHost.dwFailFrom = static_cast<uint32_t>(qwFrom);
  g_sHost.dwFailCount = static_cast<uint32_t>(qwCount);
  return true;
}

}  // namespace

bool SimHostMemoryAttach(std::string* psError) {
  g_sHost = HOST_MEMORY{};
  const std::string sRoot = SimMachineSetting("Esp", "Root", "");
  if (sRoot.empty()) {
    g_sHost.sDriveRoot.assign(1, '.');
  } else if (sRoot[0] == '/') {
    g_sHost.sDriveRoot = sRoot;
  } else {
    g_sHost.sDriveRoot = SimMachineDirectory();
    g_sHost.sDriveRoot.append(1, '/').append(sRoot);
  }
  while (g_sHost.sDriveRoot.size() > 1 && g_sHost.sDriveRoot.back() == '/') g_sHost.sDriveRoot.pop_back();
  return ReadFault(psError);
}

void SimHostMemoryDetach() { g_sHost = HOST_MEMORY{}; }

bool MachineExtAlloc(uint32_t dwSize, uint32_t* pdwAddress) {
  SimEnsureOpen();
  if (dwSize == 0 || pdwAddress == nullptr || Refused()) return false;
  const uint64_t qwSize = (uint64_t{dwSize} + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
  uint64_t qwAddress = 0;
  if (!FindGap(qwSize, &qwAddress)) return false;
  g_sHost.mBlocks.emplace(qwAddress, qwSize);
  *pdwAddress = static_cast<uint32_t>(qwAddress);
  return true;
}

bool MachineExtFree(uint32_t dwAddress) {
  SimEnsureOpen();
  return g_sHost.mBlocks.erase(dwAddress) == 1;
}

bool MachineDriveRoot(char* pcPath, size_t nSize) {
  SimEnsureOpen();
  if (pcPath == nullptr || nSize <= g_sHost.sDriveRoot.size()) return false;
  std::memcpy(pcPath, g_sHost.sDriveRoot.c_str(), g_sHost.sDriveRoot.size() + 1);
  return true;
}

const std::string& SimDriveRoot() { return g_sHost.sDriveRoot; }
