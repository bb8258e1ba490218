#include "SimMemory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "MachineConst.h"
#include "SimFlash.h"
#include "SimIni.h"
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
uint64_t g_qwRamTop = SIM_DEFAULT_RAM_SIZE;

// Where memory exists: conventional memory, the BIOS area, extended memory up
// to the machine's RAM size, and the firmware's own range. Elsewhere reads
// give all ones and writes go nowhere, as on an open bus. Every boundary is
// page aligned, so a piece within one page is wholly backed or not.
bool IsBacked(uint32_t dwAddress) {
  if (dwAddress < SIM_CONVENTIONAL_END) return true;
  if (dwAddress >= SIM_BIOS_AREA_BASE && dwAddress < SIM_BIOS_AREA_END) return true;
  if (dwAddress >= SIM_BIOS_AREA_END && dwAddress < g_qwRamTop) return true;
  return dwAddress >= SIM_FIRMWARE_MEMORY_BASE && dwAddress < SIM_FIRMWARE_MEMORY_END;
}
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

// One transfer: exactly one of pbyRead (a read into it) and pbyWrite (a write
// from it) is set, and both advance together piece by piece.
struct TRANSFER {
  uint8_t* pbyRead;
  const uint8_t* pbyWrite;

  void Advance(uint32_t dwLength) {
    if (pbyRead) pbyRead += dwLength;
    if (pbyWrite) pbyWrite += dwLength;
  }
};

// One piece that lies wholly in RAM, within one page.
void AccessRam(const TRANSFER& sTransfer, uint32_t dwAddress, uint32_t dwLength) {
  if (!IsBacked(dwAddress)) {
    if (sTransfer.pbyRead) std::memset(sTransfer.pbyRead, 0xFF, dwLength);
    return;
  }
  uint8_t* pbyPage = PageFor(dwAddress, sTransfer.pbyWrite != nullptr);
  uint32_t dwInPage = dwAddress % PAGE_SIZE;
  if (sTransfer.pbyWrite) {
    std::memcpy(pbyPage + dwInPage, sTransfer.pbyWrite, dwLength);
  } else if (pbyPage) {
    std::memcpy(sTransfer.pbyRead, pbyPage + dwInPage, dwLength);
  } else {
    std::memset(sTransfer.pbyRead, 0, dwLength);
  }
}

void AccessRegion(const TRANSFER& sTransfer, const PHYS_REGION& sRegion, uint32_t dwAddress, uint32_t dwLength) {
  uint32_t dwOffset = dwAddress - sRegion.dwBase;
  if (sTransfer.pbyRead) {
    sRegion.pfnRead(dwOffset, sTransfer.pbyRead, dwLength);
  } else if (sRegion.pfnWrite) {
    sRegion.pfnWrite(dwOffset, sTransfer.pbyWrite, dwLength);
  }
}

bool Access(TRANSFER sTransfer, uint64_t qwAddress, uint32_t dwLength) {
  uint64_t qwEnd = qwAddress + dwLength;
  if (qwAddress >= MACHINE_PHYS_LIMIT || qwEnd > MACHINE_PHYS_LIMIT) return false;
  while (qwAddress < qwEnd) {
    uint32_t dwAddress = static_cast<uint32_t>(qwAddress);
    const PHYS_REGION* pRegion = RegionAt(qwAddress);
    uint64_t qwPieceEnd = pRegion ? std::min(qwEnd, pRegion->qwEnd)
                                  : std::min({qwEnd, NextRegionStart(qwAddress), (qwAddress / PAGE_SIZE + 1) * PAGE_SIZE});
    uint32_t dwPiece = static_cast<uint32_t>(qwPieceEnd - qwAddress);
    if (pRegion) {
      AccessRegion(sTransfer, *pRegion, dwAddress, dwPiece);
    } else {
      AccessRam(sTransfer, dwAddress, dwPiece);
    }
    sTransfer.Advance(dwPiece);
    qwAddress = qwPieceEnd;
  }
  return true;
}

bool Write(uint64_t qwAddress, const void* pData, uint32_t dwLength) {
  return Access({nullptr, static_cast<const uint8_t*>(pData)}, qwAddress, dwLength);
}

void Poke16(uint32_t dwAddress, uint16_t wValue) {
  uint8_t abyValue[2] = {static_cast<uint8_t>(wValue), static_cast<uint8_t>(wValue >> 8)};
  Write(dwAddress, abyValue, sizeof(abyValue));
}

void Poke8(uint32_t dwAddress, uint8_t byValue) { Write(dwAddress, &byValue, 1); }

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
                   [](uint32_t dwOffset, uint8_t* pbyBuffer, uint32_t dwLength) { SimFlashWindowRead(dwOffset, pbyBuffer, dwLength); },
                   SIM_PHYS_WRITE{});
}

}  // namespace

void SimMapPhysRegion(uint32_t dwBase, uint64_t qwSize, SIM_PHYS_READ pfnRead, SIM_PHYS_WRITE pfnWrite) {
  g_asRegions.push_back({dwBase, uint64_t{dwBase} + qwSize, std::move(pfnRead), std::move(pfnWrite)});
}

bool SimPhysRead(uint64_t qwAddress, void* pBuffer, uint32_t dwLength) {
  return Access({static_cast<uint8_t*>(pBuffer), nullptr}, qwAddress, dwLength);
}

bool SimPhysWrite(uint64_t qwAddress, const void* pData, uint32_t dwLength) {
  return Write(qwAddress, pData, dwLength);
}

uint64_t SimRamTop() { return g_qwRamTop; }

uint32_t SimReserveFirmwareMemory(uint32_t dwSize) {
  uint64_t qwRounded = (uint64_t{dwSize} + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
  if (dwSize == 0 || g_dwFirmwareNext + qwRounded > SIM_FIRMWARE_MEMORY_END) return 0;
  uint32_t dwAddress = g_dwFirmwareNext;
  g_dwFirmwareNext += static_cast<uint32_t>(qwRounded);
  return dwAddress;
}

bool SimMemoryAttach(std::string* psError) {
  std::string sSize = SimMachineSetting("Memory", "Size", "1024M");
  uint64_t qwSize = 0;
  if (!SimParseSize(sSize, &qwSize) || qwSize < SIM_BIOS_AREA_END || qwSize > SIM_FIRMWARE_MEMORY_BASE ||
      qwSize % PAGE_SIZE != 0) {
    *psError = "[Memory] Size = \"" + sSize + "\": expected a multiple of 4K from 1M to 2032M";
    return false;
  }
  g_qwRamTop = qwSize;
  MapFlashWindow();
  WriteBiosDataArea();
  return true;
}

void SimMemoryDetach() {
  g_mPages.clear();
  g_asRegions.clear();
  g_dwFirmwareNext = SIM_FIRMWARE_MEMORY_BASE;
  g_qwRamTop = SIM_DEFAULT_RAM_SIZE;
}
