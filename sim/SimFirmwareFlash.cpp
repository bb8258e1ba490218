// The flash part functions over the flash store: part information (13h) from
// the block map, block read (14h) and write (15h), completion (16h). A machine
// can make 13h answer another size or map than its part has, lock ranges as an
// ME region or lock whole platform regions (2Ah), skip ranges on write (29h)
// and make the read-back of chosen blocks differ.
#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "MachineConst.h"
#include "Sim.h"
#include "SimFirmware.h"
#include "SimFlash.h"
#include "SimMachine.h"
#include "SimMemory.h"

namespace {

constexpr uint32_t DEVICE_RECORD_SIZE = 72;
constexpr uint32_t DEVICE_EXPLICIT_SIZE_FIELD = 68;
constexpr uint8_t SIZE_CODE_EXPLICIT = 0xFF;
constexpr uint32_t SIZE_CODE_BASE = 128 * 1024;
constexpr uint8_t SIZE_CODE_MAX = 11;
constexpr uint32_t MAP_UNIT = 256;
// The tool's smallest map area (120 bytes) holds 29 entries and the end entry.
constexpr size_t MAP_MAX_RUNS = 29;
constexpr uint32_t COMPLETE_STATUS_OFFSET = 12;  // after the signature and the size
constexpr uint32_t COMPLETE_RECORD_SIZE = 13;
constexpr uint8_t COMPLETE_ACTION_MAX = 2;
constexpr uint8_t CLEAR_CMOS_MAX = 1;
constexpr uint16_t MAP_END = 0xFFFF;
constexpr uint8_t ANSWER_UNKNOWN_FLASH_PART_INFO = 0x23;
constexpr uint8_t ANSWER_SKIP_BLOCK = 0x29;
constexpr uint8_t ANSWER_ME_LOCKED = 0x2A;
constexpr uint8_t FN_HOOK_POINT = 0x1F;
constexpr uint8_t FN_SESSION_FIRST = 0x80;
constexpr uint32_t HOOK_POINT_FLASH_ACCESS = 2;

struct RANGE {
  uint32_t dwOffset;
  uint32_t dwSize;
};

struct READ_BACK_FAULT {
  int iTimes;  // -1: every read
};

struct FLASH_FUNCTIONS {
  bool bAnswerSizeCode = false;
  uint8_t byAnswerSizeCode = 0;
  bool bAnswerExplicitSize = false;
  uint32_t dwAnswerExplicitSize = 0;
  bool bAnswerMap = false;
  std::vector<SIM_BLOCK_RUN> asAnswerMap;
  std::vector<RANGE> asMeLocked;
  std::vector<RANGE> asSkip;
  std::map<uint32_t, READ_BACK_FAULT> mReadBackFaults;  // by block offset
  std::vector<bool> abWritten;                         // by block index, this run
  std::vector<SIM_FLASH_CALL> asCalls;
};

FLASH_FUNCTIONS g_sFlash;

uint64_t PartBase() { return MACHINE_PHYS_LIMIT - SimFlashSize(); }

uint8_t SizeCode(uint32_t dwSize) {
  for (uint8_t byCode = 1; byCode <= SIZE_CODE_MAX; byCode++) {
    if (uint64_t{SIZE_CODE_BASE} << (byCode - 1) == dwSize) return byCode;
  }
  return SIZE_CODE_EXPLICIT;
}

std::vector<SIM_BLOCK_RUN> RealRuns() {
  std::vector<SIM_BLOCK_RUN> asRuns;
  for (const SIM_FLASH_BLOCK& sBlock : SimFlashBlocks()) {
    if (!asRuns.empty() && asRuns.back().dwSize == sBlock.dwSize && asRuns.back().dwCount < 0xFFFF) {
      asRuns.back().dwCount++;
    } else {
      asRuns.push_back({1, sBlock.dwSize});
    }
  }
  return asRuns;
}

// {u16 size in 256-byte units, u16 count} per run of equal blocks, then the
// end entry {FFFFh, 0}.
bool BuildBlockMap(std::vector<uint8_t>* pab) {
  const std::vector<SIM_BLOCK_RUN> asRuns = g_sFlash.bAnswerMap ? g_sFlash.asAnswerMap : RealRuns();
  if (asRuns.size() > MAP_MAX_RUNS) return false;
  for (const SIM_BLOCK_RUN& sRun : asRuns) {
    if (sRun.dwSize / MAP_UNIT >= MAP_END || sRun.dwCount > 0xFFFF) return false;
    const uint16_t aw[2] = {static_cast<uint16_t>(sRun.dwSize / MAP_UNIT), static_cast<uint16_t>(sRun.dwCount)};
    const uint8_t* pby = reinterpret_cast<const uint8_t*>(aw);
    pab->insert(pab->end(), pby, pby + sizeof(aw));
  }
  const uint16_t awEnd[2] = {MAP_END, 0};
  const uint8_t* pbyEnd = reinterpret_cast<const uint8_t*>(awEnd);
  pab->insert(pab->end(), pbyEnd, pbyEnd + sizeof(awEnd));
  return true;
}

bool GetFlashPartInfo(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  std::vector<uint8_t> abyMap;
  // CL (the part type asked: 0 any, 1 SPI, 2 other) does not change the answer: the machine has one part.
  if (!BuildBlockMap(&abyMap)) {
    SimSetAl(pRegs, ANSWER_UNKNOWN_FLASH_PART_INFO);  // the part's layout does not fit the answer
    return true;
  }
  std::vector<uint8_t> abyDevice(DEVICE_RECORD_SIZE, 0);
  abyDevice[0] = g_sFlash.bAnswerSizeCode ? g_sFlash.byAnswerSizeCode : SizeCode(SimFlashSize());
  const uint32_t dwSize = g_sFlash.bAnswerExplicitSize ? g_sFlash.dwAnswerExplicitSize : SimFlashSize();
  std::memcpy(abyDevice.data() + DEVICE_EXPLICIT_SIZE_FIELD, &dwSize, 4);
  SimPhysWrite(pRegs->dwEdi, abyDevice.data(), DEVICE_RECORD_SIZE);
  SimPhysWrite(pRegs->dwEsi, abyMap.data(), static_cast<uint32_t>(abyMap.size()));
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
  return true;
}

bool Overlaps(const std::vector<RANGE>& asRanges, uint32_t dwOffset, uint32_t dwLength) {
  for (const RANGE& sRange : asRanges) {
    if (uint64_t{dwOffset} < uint64_t{sRange.dwOffset} + sRange.dwSize &&
        uint64_t{sRange.dwOffset} < uint64_t{dwOffset} + dwLength) {
      return true;
    }
  }
  return false;
}

// The interface call before this one, session calls aside, was hook point 2.
bool FollowsHookPoint2() {
  const std::vector<SIM_SMI_RECORD>& asLog = SimSmiLog();
  for (auto it = asLog.rbegin(); it != asLog.rend(); ++it) {
    if (it->sRegsIn.dwEbx != SIM_SIGNATURE_ZYR) continue;
    const uint8_t byFunction = static_cast<uint8_t>(it->sRegsIn.dwEax >> 8);
    if (byFunction >= FN_SESSION_FIRST) continue;
    return byFunction == FN_HOOK_POINT && it->sRegsIn.dwEcx == HOOK_POINT_FLASH_ACCESS;
  }
  return false;
}

void Record(const MACHINE_SMI_REGS* pRegs, uint8_t byFunction) {
  const uint16_t wForce = byFunction == 0x15 ? static_cast<uint16_t>(pRegs->dwEdx >> 16) : 0;
  g_sFlash.asCalls.push_back({byFunction, pRegs->dwEdi, pRegs->dwEcx, wForce, static_cast<uint8_t>(pRegs->dwEax),
                              byFunction == 0x14 && FollowsHookPoint2()});
}

// A block written in this run whose read-back is to differ: its first byte
// comes back inverted. Only the blocks with such a fault are looked at, so a
// read costs nothing more for the size of the part.
void SpoilReadBack(uint32_t dwOffset, std::vector<uint8_t>* pab) {
  const uint64_t qwEnd = uint64_t{dwOffset} + pab->size();
  for (auto it = g_sFlash.mReadBackFaults.lower_bound(dwOffset); it != g_sFlash.mReadBackFaults.end() && it->first < qwEnd;
       ++it) {
    const int iBlock = SimFlashBlockStartingAt(it->first);
    if (iBlock < 0 || static_cast<size_t>(iBlock) >= g_sFlash.abWritten.size() || !g_sFlash.abWritten[iBlock] ||
        it->second.iTimes == 0) {
      continue;
    }
    if (it->second.iTimes > 0) it->second.iTimes--;
    (*pab)[it->first - dwOffset] ^= 0xFF;
  }
}

// A locked ME range of [Flash] MeLocked, or a region the platform's map
// reports unwritable.
bool HostLockedOut(uint32_t dwOffset, uint32_t dwLength) {
  return Overlaps(g_sFlash.asMeLocked, dwOffset, dwLength) || SimFirmwareRegionLocked(dwOffset, dwLength);
}

// The index of the first block that ends after the offset (blocks lie in address order).
size_t FirstBlockEndingAfter(uint32_t dwOffset) {
  const std::vector<SIM_FLASH_BLOCK>& asBlocks = SimFlashBlocks();
  auto it = std::upper_bound(asBlocks.begin(), asBlocks.end(), dwOffset, [](uint32_t dw, const SIM_FLASH_BLOCK& s) {
    return dw < uint64_t{s.dwOffset} + s.dwSize;
  });
  return static_cast<size_t>(it - asBlocks.begin());
}

// One scratch area per direction for the whole run: a call costs no allocation.
std::vector<uint8_t>& Scratch(std::vector<uint8_t>* pab, uint32_t dwSize) {
  pab->resize(dwSize);
  return *pab;
}

std::vector<uint8_t> g_abyReadScratch;
std::vector<uint8_t> g_abyWriteScratch;
std::vector<uint8_t> g_abyBlockScratch;

// The flash address as offset into the part; false outside the part.
bool PartOffset(uint32_t dwAddress, uint32_t dwLength, uint32_t* pdwOffset) {
  if (dwAddress < PartBase() || uint64_t{dwAddress} + dwLength > MACHINE_PHYS_LIMIT) return false;
  *pdwOffset = static_cast<uint32_t>(dwAddress - PartBase());
  return true;
}

uint8_t AnswerRead(const MACHINE_SMI_REGS* pRegs) {
  uint32_t dwOffset = 0;
  if (!PartOffset(pRegs->dwEdi, pRegs->dwEcx, &dwOffset)) return SIM_ANSWER_READ_FAIL;
  if (HostLockedOut(dwOffset, pRegs->dwEcx)) return ANSWER_ME_LOCKED;
  std::vector<uint8_t>& ab = Scratch(&g_abyReadScratch, pRegs->dwEcx);
  if (!SimFlashRead(dwOffset, ab.data(), pRegs->dwEcx)) return SIM_ANSWER_READ_FAIL;
  SpoilReadBack(dwOffset, &ab);
  return SimPhysWrite(pRegs->dwEsi, ab.data(), pRegs->dwEcx) ? SIM_ANSWER_SUCCESS : SIM_ANSWER_READ_FAIL;
}

bool ReadRom(SIM_SMI_CALL& sCall) {
  SimSetAl(sCall.pRegs, AnswerRead(sCall.pRegs));
  Record(sCall.pRegs, 0x14);
  return true;
}

// Each block the range touches is written whole, in place: a block only
// partly covered keeps its other bytes.
bool WriteRange(uint32_t dwOffset, const std::vector<uint8_t>& abyData) {
  const std::vector<SIM_FLASH_BLOCK>& asBlocks = SimFlashBlocks();
  const uint32_t dwEnd = dwOffset + static_cast<uint32_t>(abyData.size());
  for (size_t i = FirstBlockEndingAfter(dwOffset); i < asBlocks.size() && asBlocks[i].dwOffset < dwEnd; i++) {
    const SIM_FLASH_BLOCK& sBlock = asBlocks[i];
    const uint32_t dwFrom = std::max(dwOffset, sBlock.dwOffset);
    const uint32_t dwTo = std::min(dwEnd, sBlock.dwOffset + sBlock.dwSize);
    if (dwFrom >= dwTo) continue;
    std::vector<uint8_t>& abyBlock = Scratch(&g_abyBlockScratch, sBlock.dwSize);
    if (!SimFlashRead(sBlock.dwOffset, abyBlock.data(), sBlock.dwSize)) return false;
    std::memcpy(abyBlock.data() + (dwFrom - sBlock.dwOffset), abyData.data() + (dwFrom - dwOffset), dwTo - dwFrom);
    if (!SimFlashWriteBlock(static_cast<uint32_t>(i), abyBlock.data(), sBlock.dwSize)) return false;
    if (i < g_sFlash.abWritten.size()) g_sFlash.abWritten[i] = true;
  }
  return true;
}

uint8_t AnswerWrite(const MACHINE_SMI_REGS* pRegs) {
  uint32_t dwOffset = 0;
  if (!PartOffset(pRegs->dwEdi, pRegs->dwEcx, &dwOffset)) return SIM_ANSWER_WRITE_FAIL;
  if (HostLockedOut(dwOffset, pRegs->dwEcx)) return ANSWER_ME_LOCKED;
  if (Overlaps(g_sFlash.asSkip, dwOffset, pRegs->dwEcx)) return ANSWER_SKIP_BLOCK;
  std::vector<uint8_t>& ab = Scratch(&g_abyWriteScratch, pRegs->dwEcx);
  if (!SimPhysRead(pRegs->dwEsi, ab.data(), pRegs->dwEcx) || !WriteRange(dwOffset, ab)) return SIM_ANSWER_WRITE_FAIL;
  return SIM_ANSWER_SUCCESS;
}

bool WriteRom(SIM_SMI_CALL& sCall) {
  SimSetAl(sCall.pRegs, AnswerWrite(sCall.pRegs));
  Record(sCall.pRegs, 0x15);
  return true;
}

bool FlashComplete(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  const uint8_t byAction = static_cast<uint8_t>(pRegs->dwEcx);
  const uint8_t byClearCmos = static_cast<uint8_t>(pRegs->dwEcx >> 8);
  uint8_t abyRecord[COMPLETE_RECORD_SIZE] = {};
  uint32_t dwSize = 0;
  if (!SimPhysRead(pRegs->dwEsi, abyRecord, sizeof(abyRecord))) std::memset(abyRecord, 0, sizeof(abyRecord));
  std::memcpy(&dwSize, abyRecord + 8, 4);
  if (std::memcmp(abyRecord, "$FINISHI", 8) != 0 || dwSize != COMPLETE_RECORD_SIZE ||
      byAction > COMPLETE_ACTION_MAX || byClearCmos > CLEAR_CMOS_MAX) {
    SimSetAl(pRegs, SIM_ANSWER_WRONG_OB_FORMAT);
    return true;
  }
  SIM_FIRMWARE_STATE& sState = SimFirmwareMutableState();
  sState.dwCompleteCount++;
  sState.byCompleteAction = byAction;
  sState.byClearCmos = byClearCmos;
  sState.byCompleteStatus = abyRecord[COMPLETE_STATUS_OFFSET];
  SimSetAl(pRegs, SimFirmwareSaveState() ? SIM_ANSWER_SUCCESS : SIM_ANSWER_WRITE_FAIL);
  return true;
}

// "OFFSET:SIZE,OFFSET:SIZE" (offsets within the part).
bool ParseRanges(const char* pcKey, std::vector<RANGE>* pasRanges, std::string* psError) {
  const std::string sText = SimMachineSetting("Flash", pcKey, "");
  std::stringstream sList(sText);
  std::string sItem;
  while (std::getline(sList, sItem, ',')) {
    const size_t nColon = sItem.find(':');
    uint64_t qwOffset = 0, qwSize = 0;
    if (nColon == std::string::npos || !SimParseSize(sItem.substr(0, nColon), &qwOffset) ||
        !SimParseSize(sItem.substr(nColon + 1), &qwSize) || qwOffset > UINT32_MAX || qwSize > UINT32_MAX) {
      *psError = std::string("[Flash] ") + pcKey + " = " + sText + ": expected OFFSET:SIZE, comma-separated";
      return false;
    }
    pasRanges->push_back({static_cast<uint32_t>(qwOffset), static_cast<uint32_t>(qwSize)});
  }
  return true;
}

// "OFFSET" or "OFFSET*TIMES", comma-separated.
bool ParseReadBackFaults(std::string* psError) {
  const std::string sText = SimMachineSetting("Faults", "ReadBackDiffer", "");
  std::stringstream sList(sText);
  std::string sItem;
  while (std::getline(sList, sItem, ',')) {
    const size_t nStar = sItem.find('*');
    uint64_t qwOffset = 0, qwTimes = 0;
    const bool bTimes = nStar != std::string::npos;
    if (!SimParseSize(sItem.substr(0, nStar), &qwOffset) || qwOffset > UINT32_MAX ||
        (bTimes && (!SimParseNumber(sItem.substr(nStar + 1), &qwTimes) || qwTimes == 0 || qwTimes > 0x7FFFFFFF))) {
      *psError = "[Faults] ReadBackDiffer = " + sText + ": expected OFFSET or OFFSET*TIMES, comma-separated";
      return false;
    }
    g_sFlash.mReadBackFaults[static_cast<uint32_t>(qwOffset)] = {bTimes ? static_cast<int>(qwTimes) : -1};
  }
  return true;
}

bool ReadAnswerOverrides(std::string* psError) {
  uint64_t qw = 0;
  if (!SimMachineSetting("Flash", "AnswerSizeCode", "").empty()) {
    if (!SimFirmwareNumber("Flash", "AnswerSizeCode", "", 0xFF, &qw, psError)) return false;
    g_sFlash.bAnswerSizeCode = true;
    g_sFlash.byAnswerSizeCode = static_cast<uint8_t>(qw);
  }
  const std::string sExplicit = SimMachineSetting("Flash", "AnswerExplicitSize", "");
  if (!sExplicit.empty()) {
    if (!SimParseSize(sExplicit, &qw) || qw > UINT32_MAX) {
      *psError = "[Flash] AnswerExplicitSize = " + sExplicit + ": expected a size up to 4G - 1";
      return false;
    }
    g_sFlash.bAnswerExplicitSize = true;
    g_sFlash.dwAnswerExplicitSize = static_cast<uint32_t>(qw);
  }
  const std::string sMap = SimMachineSetting("Flash", "AnswerBlockMap", "");
  if (SimEqualsNoCase(sMap, "none")) {
    g_sFlash.bAnswerMap = true;  // the end entry alone
  } else if (!sMap.empty()) {
    std::string sWhy;
    if (!SimParseBlockMap(sMap, &g_sFlash.asAnswerMap, &sWhy)) {
      *psError = "[Flash] AnswerBlockMap = " + sMap + ": " + sWhy;
      return false;
    }
    g_sFlash.bAnswerMap = true;
  }
  return true;
}

}  // namespace

bool SimFirmwareFlashLocked(uint32_t dwOffset, uint32_t dwLength) { return HostLockedOut(dwOffset, dwLength); }

bool SimFirmwareWriteFlash(uint32_t dwOffset, const uint8_t* pbyData, uint32_t dwLength) {
  if (uint64_t{dwOffset} + dwLength > SimFlashSize()) return false;
  return WriteRange(dwOffset, std::vector<uint8_t>(pbyData, pbyData + dwLength));
}

const std::vector<SIM_FLASH_CALL>& SimFlashCalls() {
  SimEnsureOpen();
  return g_sFlash.asCalls;
}

void SimClearFlashCalls() {
  SimEnsureOpen();
  g_sFlash.asCalls.clear();
}

bool SimFirmwareFlashAttach(std::string* psError) {
  g_sFlash = FLASH_FUNCTIONS{};
  g_sFlash.abWritten.assign(SimFlashBlocks().size(), false);
  if (!ReadAnswerOverrides(psError) || !ParseRanges("MeLocked", &g_sFlash.asMeLocked, psError) ||
      !ParseRanges("SkipRanges", &g_sFlash.asSkip, psError) || !ParseReadBackFaults(psError)) {
    return false;
  }
  SimFirmwareRegister(0x13, GetFlashPartInfo);
  SimFirmwareRegister(0x14, ReadRom);
  SimFirmwareRegister(0x15, WriteRom);
  SimFirmwareRegister(0x16, FlashComplete);
  return true;
}

void SimFirmwareFlashDetach() { g_sFlash = FLASH_FUNCTIONS{}; }
