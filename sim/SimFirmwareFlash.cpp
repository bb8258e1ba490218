// The flash part functions over the flash store: part information (13h) from
// the block map, block read (14h) and write (15h), completion (16h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "MachineConst.h"
#include "SimFirmware.h"
#include "SimFlash.h"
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
constexpr uint32_t COMPLETE_RECORD_SIZE = 13;
constexpr uint8_t COMPLETE_ACTION_MAX = 2;
constexpr uint8_t CLEAR_CMOS_MAX = 1;

uint64_t PartBase() { return MACHINE_PHYS_LIMIT - SimFlashSize(); }

uint8_t SizeCode(uint32_t dwSize) {
  for (uint8_t byCode = 1; byCode <= SIZE_CODE_MAX; byCode++) {
    if (uint64_t{SIZE_CODE_BASE} << (byCode - 1) == dwSize) return byCode;
  }
  return SIZE_CODE_EXPLICIT;
}

// {u16 size in 256-byte units, u16 count} per run of equal blocks, then a zero entry.
bool BuildBlockMap(std::vector<uint8_t>* pab) {
  std::vector<std::pair<uint32_t, uint32_t>> asRuns;
  for (const SIM_FLASH_BLOCK& sBlock : SimFlashBlocks()) {
    if (!asRuns.empty() && asRuns.back().first == sBlock.dwSize && asRuns.back().second < 0xFFFF) {
      asRuns.back().second++;
    } else {
      asRuns.push_back({sBlock.dwSize, 1});
    }
  }
  if (asRuns.size() > MAP_MAX_RUNS) return false;
  for (const auto& [dwSize, dwCount] : asRuns) {
    const uint16_t aw[2] = {static_cast<uint16_t>(dwSize / MAP_UNIT), static_cast<uint16_t>(dwCount)};
    const uint8_t* pby = reinterpret_cast<const uint8_t*>(aw);
    pab->insert(pab->end(), pby, pby + sizeof(aw));
  }
  pab->insert(pab->end(), 4, 0);
  return true;
}

bool GetFlashPartInfo(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  std::vector<uint8_t> abyMap;
  if (!BuildBlockMap(&abyMap)) {
    SimSetAl(pRegs, 0x23);  // the part's layout does not fit the answer
    return true;
  }
  std::vector<uint8_t> abyDevice(DEVICE_RECORD_SIZE, 0);
  abyDevice[0] = SizeCode(SimFlashSize());
  const uint32_t dwSize = SimFlashSize();
  std::memcpy(abyDevice.data() + DEVICE_EXPLICIT_SIZE_FIELD, &dwSize, 4);
  SimPhysWrite(pRegs->dwEdi, abyDevice.data(), DEVICE_RECORD_SIZE);
  SimPhysWrite(pRegs->dwEsi, abyMap.data(), static_cast<uint32_t>(abyMap.size()));
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
  return true;
}

// The flash address as offset into the part; false outside the part.
bool PartOffset(uint32_t dwAddress, uint32_t dwLength, uint32_t* pdwOffset) {
  if (dwAddress < PartBase() || uint64_t{dwAddress} + dwLength > MACHINE_PHYS_LIMIT) return false;
  *pdwOffset = static_cast<uint32_t>(dwAddress - PartBase());
  return true;
}

bool ReadRom(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  uint32_t dwOffset = 0;
  std::vector<uint8_t> ab(pRegs->dwEcx);
  if (!PartOffset(pRegs->dwEdi, pRegs->dwEcx, &dwOffset) || !SimFlashRead(dwOffset, ab.data(), pRegs->dwEcx) ||
      !SimPhysWrite(pRegs->dwEsi, ab.data(), pRegs->dwEcx)) {
    SimSetAl(pRegs, SIM_ANSWER_READ_FAIL);
    return true;
  }
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
  return true;
}

// Each block the range touches is written whole, in place: a block only
// partly covered keeps its other bytes.
bool WriteRange(uint32_t dwOffset, const std::vector<uint8_t>& abyData) {
  const std::vector<SIM_FLASH_BLOCK>& asBlocks = SimFlashBlocks();
  const uint32_t dwEnd = dwOffset + static_cast<uint32_t>(abyData.size());
  for (uint32_t i = 0; i < asBlocks.size(); i++) {
    const SIM_FLASH_BLOCK& sBlock = asBlocks[i];
    const uint32_t dwFrom = std::max(dwOffset, sBlock.dwOffset);
    const uint32_t dwTo = std::min(dwEnd, sBlock.dwOffset + sBlock.dwSize);
    if (dwFrom >= dwTo) continue;
    std::vector<uint8_t> abyBlock(sBlock.dwSize);
    if (!SimFlashRead(sBlock.dwOffset, abyBlock.data(), sBlock.dwSize)) return false;
    std::memcpy(abyBlock.data() + (dwFrom - sBlock.dwOffset), abyData.data() + (dwFrom - dwOffset), dwTo - dwFrom);
    if (!SimFlashWriteBlock(i, abyBlock.data(), sBlock.dwSize)) return false;
  }
  return true;
}

bool WriteRom(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  uint32_t dwOffset = 0;
  std::vector<uint8_t> ab(pRegs->dwEcx);
  if (!PartOffset(pRegs->dwEdi, pRegs->dwEcx, &dwOffset) || !SimPhysRead(pRegs->dwEsi, ab.data(), pRegs->dwEcx) ||
      !WriteRange(dwOffset, ab)) {
    SimSetAl(pRegs, SIM_ANSWER_WRITE_FAIL);
    return true;
  }
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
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
  SimSetAl(pRegs, SimFirmwareSaveState() ? SIM_ANSWER_SUCCESS : SIM_ANSWER_WRITE_FAIL);
  return true;
}

}  // namespace

bool SimFirmwareFlashAttach(std::string*) {
  SimFirmwareRegister(0x13, GetFlashPartInfo);
  SimFirmwareRegister(0x14, ReadRom);
  SimFirmwareRegister(0x15, WriteRom);
  SimFirmwareRegister(0x16, FlashComplete);
  return true;
}

void SimFirmwareFlashDetach() {}
