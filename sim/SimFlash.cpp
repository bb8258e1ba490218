/*
 * Simulates a flash chip on top of a file. Attach opens the file, lays out the blocks and maps the
 * contents; reads copy from that read-only mapping, while writes go through the descriptor, one
 * whole block by index. Completed writes are counted, and reaching a chosen count ends the
 * process. The size and block accessors call SimEnsureOpen first, and reads and block writes go
 * through them before using the mapping or descriptor.
 */
#include "SimFlash.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Sim.h"
#include "SimMachine.h"
#include "SimStateFile.h"

namespace {

int g_iFd = -1;
// flash.bin mapped shared: the window and the firmware's reads see each block
// write as soon as it is made, with no second copy of the part in memory.
const uint8_t* g_pbyContents = nullptr;
uint32_t g_dwSize = 0;
std::vector<SIM_FLASH_BLOCK> g_asBlocks;
uint32_t g_dwWrites = 0;
uint32_t g_dwPowerCutAfter = 0;
bool g_bWindowBlank = false;

std::string FlashPath(const std::string& sDir) { return sDir + "/flash.bin"; }

// Adds up the sizes as it goes: a run of two 4096-byte blocks followed by one of 65536 gives
// offsets 0, 4096 and 8192. The ascending order is what the binary search in
// SimFlashBlockStartingAt relies on.
std::vector<SIM_FLASH_BLOCK> BlocksOf(const std::vector<SIM_BLOCK_RUN>& asRuns) {
  std::vector<SIM_FLASH_BLOCK> asBlocks;
  uint32_t dwOffset = 0;
  for (const SIM_BLOCK_RUN& sRun : asRuns) {
    for (uint32_t i = 0; i < sRun.dwCount; i++) {
      asBlocks.push_back({dwOffset, sRun.dwSize});
      dwOffset += sRun.dwSize;
    }
  }
  return asBlocks;
}

bool MapContents(int iFd, uint32_t dwSize, std::string* psError) {
  struct stat sStat;
  // The sizes must match exactly, because touching mapped pages beyond the end of a shorter file
  // would raise SIGBUS.
  if (fstat(iFd, &sStat) != 0 || static_cast<uint64_t>(sStat.st_size) != dwSize) {
    *psError = "flash.bin is not " + std::to_string(dwSize) + " bytes, the [Flash] Size of machine.ini";
    return false;
  }
  g_dwSize = dwSize;
  // mmap refuses a length of zero, so an empty part keeps a null mapping.
  if (dwSize == 0) return true;
  void* pMap = mmap(nullptr, dwSize, PROT_READ, MAP_SHARED, iFd, 0);
  if (pMap == MAP_FAILED) {
    *psError = std::string("cannot map flash.bin: ") + std::strerror(errno);
    return false;
  }
  g_pbyContents = static_cast<const uint8_t*>(pMap);
  return true;
}

void CutPowerIfDue() {
  // Tests for equality, so a count already past the limit does not fire; 0 turns the fault off.
  if (g_dwPowerCutAfter == 0 || g_dwWrites != g_dwPowerCutAfter) return;
  std::fprintf(stderr, "kavrit: simulated machine: power cut after flash write %u\n", g_dwWrites);
  std::fflush(stderr);
  // _exit runs no atexit handlers or destructors, so nothing is tidied up or written late, the
  // call record included.
  _exit(SIM_EXIT_POWER_CUT);
}

}  // namespace

bool SimFlashCreateFile(const std::string& sDir, const SIM_SETTINGS& sSettings, std::string* psError) {
  std::vector<uint8_t> abyErased(sSettings.dwFlashSize, 0xFF);
  return SimReplaceFileAtomically(FlashPath(sDir), abyErased.data(), abyErased.size(), psError);
}

bool SimFlashAttach(std::string* psError) {
  const SIM_SETTINGS& sSettings = SimMachineSettings();
  std::string sPath = FlashPath(SimMachineDirectory());
  // An existing file is kept, which carries the contents from one run to the next.
  if (!SimFileExists(sPath) && !SimFlashCreateFile(SimMachineDirectory(), sSettings, psError)) return false;
  g_iFd = open(sPath.c_str(), O_RDWR | O_CLOEXEC);
  if (g_iFd < 0) {
    *psError = "cannot open " + sPath + ": " + std::strerror(errno);
    return false;
  }
  g_asBlocks = BlocksOf(sSettings.asBlockMap);
  g_dwWrites = 0;
  g_dwPowerCutAfter = sSettings.dwPowerCutAfterFlashWrites;
  g_bWindowBlank = SimMachineSetting("Flash", "Window", "1") == "0";
  return MapContents(g_iFd, sSettings.dwFlashSize, psError);
}

void SimFlashDetach() {
  // Must run before g_dwSize is cleared, as munmap needs the mapped length.
  if (g_pbyContents != nullptr) munmap(const_cast<uint8_t*>(g_pbyContents), g_dwSize);
  g_pbyContents = nullptr;
  g_dwSize = 0;
  if (g_iFd >= 0) close(g_iFd);
  g_iFd = -1;
  g_asBlocks.clear();
  g_dwWrites = 0;
  g_dwPowerCutAfter = 0;
  g_bWindowBlank = false;
}

uint32_t SimFlashSize() {
  SimEnsureOpen();
  return g_dwSize;
}

const std::vector<SIM_FLASH_BLOCK>& SimFlashBlocks() {
  SimEnsureOpen();
  return g_asBlocks;
}

// Finds the first block at or after the offset, then demands an exact match. With blocks at 0,
// 4096 and 8192, offset 4096 gives 1; 5000 stops at index 2, whose 8192 differs, and gives -1.
int SimFlashBlockStartingAt(uint32_t dwOffset) {
  const std::vector<SIM_FLASH_BLOCK>& asBlocks = SimFlashBlocks();
  size_t nLow = 0, nHigh = asBlocks.size();
  while (nLow < nHigh) {
    size_t nMid = (nLow + nHigh) / 2;
    if (asBlocks[nMid].dwOffset < dwOffset) {
      nLow = nMid + 1;
    } else {
      nHigh = nMid;
    }
  }
  return nLow < asBlocks.size() && asBlocks[nLow].dwOffset == dwOffset ? static_cast<int>(nLow) : -1;
}

bool SimFlashRead(uint32_t dwOffset, void* pBuffer, uint32_t dwLength) {
  // In 32 bits, offset FFFFFFFFh with length 2 would wrap to 1 and pass the range test.
  uint64_t qwEnd = uint64_t{dwOffset} + dwLength;
  if (qwEnd > SimFlashSize()) return false;
  if (dwLength > 0) std::memcpy(pBuffer, g_pbyContents + dwOffset, dwLength);
  return true;
}

void SimFlashWindowRead(uint32_t dwOffset, void* pBuffer, uint32_t dwLength) {
  // A range that runs partly outside the part reads as FFh throughout, not just beyond the end.
  if (g_bWindowBlank || !SimFlashRead(dwOffset, pBuffer, dwLength)) std::memset(pBuffer, 0xFF, dwLength);
}

bool SimFlashWriteBlock(uint32_t dwIndex, const void* pData, uint32_t dwLength) {
  const std::vector<SIM_FLASH_BLOCK>& asBlocks = SimFlashBlocks();
  if (dwIndex >= asBlocks.size() || asBlocks[dwIndex].dwSize != dwLength) return false;
  const SIM_FLASH_BLOCK& sBlock = asBlocks[dwIndex];
  // The write alone leaves the block whole against a run that ends at any
  // moment, the machine's power cut: the host keeps what was written. A sync
  // would only guard against the host itself failing, at a cost per block.
  if (pwrite(g_iFd, pData, dwLength, sBlock.dwOffset) != static_cast<ssize_t>(dwLength)) {
    // A failed or short write is not counted, so it cannot set off the power cut.
    return false;
  }
  g_dwWrites++;
  CutPowerIfDue();
  return true;
}

uint32_t SimFlashWriteCount() { return g_dwWrites; }

void SimSetPowerCutAfterFlashWrites(uint32_t dwWrites) {
  SimEnsureOpen();
  // Counts from now: after 5 writes, an argument of 2 cuts the power at the 7th.
  g_dwPowerCutAfter = dwWrites == 0 ? 0 : g_dwWrites + dwWrites;
}

bool SimReadFlash(uint32_t dwOffset, void* pBuffer, uint32_t dwLength) { return SimFlashRead(dwOffset, pBuffer, dwLength); }
