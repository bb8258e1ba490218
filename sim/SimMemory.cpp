#include "SimMemory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "MachineConst.h"
#include "SimFlash.h"
#include "SimMachine.h"

namespace {

constexpr uint32_t PAGE_SIZE = 4096;

struct PHYS_REGION {
  uint32_t dwBase;
  uint64_t qwEnd;
  SIM_PHYS_READ pfnRead;
  SIM_PHYS_WRITE pfnWrite;
};

std::unordered_map<uint32_t, std::unique_ptr<uint8_t[]>> g_mPages;
std::vector<PHYS_REGION> g_asRegions;
uint32_t g_dwFirmwareNext = SIM_FIRMWARE_MEMORY_BASE;

uint8_t* PageFor(uint32_t dwAddress, bool bCreate) {
  uint32_t dwPage = dwAddress / PAGE_SIZE;
  auto it = g_mPages.find(dwPage);
  if (it != g_mPages.end()) return it->second.get();
  if (!bCreate) return nullptr;
  auto pPage = std::make_unique<uint8_t[]>(PAGE_SIZE);  // value-initialised: zeros
  uint8_t* pbyPage = pPage.get();
  g_mPages.emplace(dwPage, std::move(pPage));
  return pbyPage;
}

const PHYS_REGION* RegionAt(uint64_t qwAddress) {
  for (const PHYS_REGION& sRegion : g_asRegions) {
    if (qwAddress >= sRegion.dwBase && qwAddress < sRegion.qwEnd) return &sRegion;
  }
  return nullptr;
}

uint64_t NextRegionStart(uint64_t qwAddress) {
  uint64_t qwNext = MACHINE_PHYS_LIMIT;
  for (const PHYS_REGION& sRegion : g_asRegions) {
    if (sRegion.dwBase > qwAddress && sRegion.dwBase < qwNext) qwNext = sRegion.dwBase;
  }
  return qwNext;
}

// Moves one piece that lies wholly in RAM, within one page.
void AccessRam(bool bRead, uint32_t dwAddress, uint8_t* pbyBuffer, uint32_t dwLength) {
  uint8_t* pbyPage = PageFor(dwAddress, !bRead);
  uint32_t dwInPage = dwAddress % PAGE_SIZE;
  if (!bRead) {
    std::memcpy(pbyPage + dwInPage, pbyBuffer, dwLength);
  } else if (pbyPage) {
    std::memcpy(pbyBuffer, pbyPage + dwInPage, dwLength);
  } else {
    std::memset(pbyBuffer, 0, dwLength);
  }
}

void AccessRegion(bool bRead, const PHYS_REGION& sRegion, uint32_t dwAddress, uint8_t* pbyBuffer, uint32_t dwLength) {
  uint32_t dwOffset = dwAddress - sRegion.dwBase;
  if (bRead) {
    sRegion.pfnRead(dwOffset, pbyBuffer, dwLength);
  } else if (sRegion.pfnWrite) {
    sRegion.pfnWrite(dwOffset, pbyBuffer, dwLength);
  }
}

bool Access(bool bRead, uint64_t qwAddress, uint8_t* pbyBuffer, uint32_t dwLength) {
  uint64_t qwEnd = qwAddress + dwLength;
  if (qwAddress >= MACHINE_PHYS_LIMIT || qwEnd > MACHINE_PHYS_LIMIT) return false;
  while (qwAddress < qwEnd) {
    uint32_t dwAddress = static_cast<uint32_t>(qwAddress);
    uint64_t qwPieceEnd;
    const PHYS_REGION* pRegion = RegionAt(qwAddress);
    if (pRegion) {
      qwPieceEnd = std::min(qwEnd, pRegion->qwEnd);
    } else {
      qwPieceEnd = std::min({qwEnd, NextRegionStart(qwAddress), (qwAddress / PAGE_SIZE + 1) * PAGE_SIZE});
    }
    uint32_t dwPiece = static_cast<uint32_t>(qwPieceEnd - qwAddress);
    if (pRegion) {
      AccessRegion(bRead, *pRegion, dwAddress, pbyBuffer, dwPiece);
    } else {
      AccessRam(bRead, dwAddress, pbyBuffer, dwPiece);
    }
    pbyBuffer += dwPiece;
    qwAddress = qwPieceEnd;
  }
  return true;
}

void Poke16(uint32_t dwAddress, uint16_t wValue) {
  uint8_t abyValue[2] = {static_cast<uint8_t>(wValue), static_cast<uint8_t>(wValue >> 8)};
  Access(false, dwAddress, abyValue, sizeof(abyValue));
}

void Poke8(uint32_t dwAddress, uint8_t byValue) { Access(false, dwAddress, &byValue, 1); }

// What DOS programs find at 400h: 640 KB of base memory with the extended BIOS
// data area after it, and an 80x25 colour text screen.
void WriteBiosDataArea() {
  Poke16(0x410, 0x0021);  // equipment: colour 80x25 text, one floppy
  Poke16(0x413, 639);     // base memory in KB, below the extended BIOS data area
  Poke16(0x40E, SIM_EBDA_SEGMENT);
  Poke8(0x449, 0x03);     // video mode 3
  Poke16(0x44A, 80);      // columns
  Poke8(0x484, 24);       // rows minus one
  Poke8(uint32_t{SIM_EBDA_SEGMENT} * 16, 1);  // the extended area's size in KB
}

void MapFlashWindow() {
  uint32_t dwSize = SimFlashSize();
  SimMapPhysRegion(static_cast<uint32_t>(MACHINE_PHYS_LIMIT - dwSize), dwSize,
                   [](uint32_t dwOffset, uint8_t* pbyBuffer, uint32_t dwLength) { SimFlashRead(dwOffset, pbyBuffer, dwLength); },
                   SIM_PHYS_WRITE{});
}

}  // namespace

void SimMapPhysRegion(uint32_t dwBase, uint64_t qwSize, SIM_PHYS_READ pfnRead, SIM_PHYS_WRITE pfnWrite) {
  g_asRegions.push_back({dwBase, uint64_t{dwBase} + qwSize, std::move(pfnRead), std::move(pfnWrite)});
}

bool SimPhysRead(uint64_t qwAddress, void* pBuffer, uint32_t dwLength) {
  return Access(true, qwAddress, static_cast<uint8_t*>(pBuffer), dwLength);
}

bool SimPhysWrite(uint64_t qwAddress, const void* pData, uint32_t dwLength) {
  // The write path never modifies the buffer; Access shares one signature for both directions.
  return Access(false, qwAddress, const_cast<uint8_t*>(static_cast<const uint8_t*>(pData)), dwLength);
}

uint32_t SimReserveFirmwareMemory(uint32_t dwSize) {
  uint64_t qwRounded = (uint64_t{dwSize} + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
  if (dwSize == 0 || g_dwFirmwareNext + qwRounded > SIM_FIRMWARE_MEMORY_END) return 0;
  uint32_t dwAddress = g_dwFirmwareNext;
  g_dwFirmwareNext += static_cast<uint32_t>(qwRounded);
  return dwAddress;
}

bool SimMemoryAttach(std::string*) {
  MapFlashWindow();
  WriteBiosDataArea();
  return true;
}

void SimMemoryDetach() {
  g_mPages.clear();
  g_asRegions.clear();
  g_dwFirmwareNext = SIM_FIRMWARE_MEMORY_BASE;
}
