/*
 * Serves PCI configuration space from a table of functions and one remembered address. A dword
 * written to the address port lands in g_dwAddress, and each later access through the data ports
 * takes its function and register from there, so the address has to be written first. Attach
 * enters the host bridge and claims both port ranges on the port bus; detach drops the table and
 * the address, while the claims go when SimPortsDetach empties its device list.
 */
#include "SimPci.h"

#include <string>
#include <vector>

#include "SimMachine.h"
#include "SimPorts.h"

namespace {

std::vector<SIM_PCI_FUNCTION> g_asFunctions;
uint32_t g_dwAddress = 0;

// Null when bit 31 (enable) is clear or no entry matches. 8000F8DCh, for example, selects bus 0,
// device 1Fh, function 0. The pointer leads into the vector, so it must not be kept across
// SimPciAddFunction.
SIM_PCI_FUNCTION* Addressed() {
  if (!(g_dwAddress & 0x80000000u)) return nullptr;
  uint8_t byBus = static_cast<uint8_t>(g_dwAddress >> 16);
  uint8_t byDevice = static_cast<uint8_t>((g_dwAddress >> 11) & 0x1F);
  uint8_t byFunction = static_cast<uint8_t>((g_dwAddress >> 8) & 0x07);
  for (SIM_PCI_FUNCTION& sFunction : g_asFunctions) {
    if (sFunction.byBus == byBus && sFunction.byDevice == byDevice && sFunction.byFunction == byFunction) return &sFunction;
  }
  return nullptr;
}

// The register's low two bits come from which data port is used, not from CF8h.
unsigned ConfigOffset(uint16_t wPort) { return (g_dwAddress & 0xFC) + (wPort - SIM_PCI_DATA_PORT); }

// A probe answer comes before the table and needs no function behind it, but only a dword read at
// CFCh can get one. Otherwise bytes are gathered lowest first: with register 08h addressed, a byte
// read at CFFh gives offset 0Bh. Bytes past offset FFh read as zero.
uint32_t ReadData(uint16_t wPort, int iWidth) {
  uint32_t dwAnswer = 0;
  if (wPort == SIM_PCI_DATA_PORT && iWidth == 4 && SimPciAnswerFor(g_dwAddress, &dwAnswer)) return dwAnswer;
  SIM_PCI_FUNCTION* pFunction = Addressed();
  if (!pFunction) return SimAllOnes(iWidth);
  unsigned uOffset = ConfigOffset(wPort);
  uint32_t dwValue = 0;
  for (int i = 0; i < iWidth && uOffset + i < sizeof(pFunction->abyConfig); i++) {
    dwValue |= uint32_t{pFunction->abyConfig[uOffset + i]} << (8 * i);
  }
  return dwValue;
}

// The ids are guarded byte by byte, so a word written at offset 3 still changes offset 4. Probe
// answers are not touched by writes.
void WriteData(uint16_t wPort, uint32_t dwValue, int iWidth) {
  SIM_PCI_FUNCTION* pFunction = Addressed();
  if (!pFunction) return;
  unsigned uOffset = ConfigOffset(wPort);
  for (int i = 0; i < iWidth && uOffset + i < sizeof(pFunction->abyConfig); i++) {
    if (uOffset + i >= 4) pFunction->abyConfig[uOffset + i] = static_cast<uint8_t>(dwValue >> (8 * i));
  }
}

// The zeroed bus, device and function numbers put the bridge at 0:0.0; ids are stored low byte
// first.
SIM_PCI_FUNCTION HostBridge(uint16_t wVendor, uint16_t wDevice) {
  SIM_PCI_FUNCTION sBridge{};
  sBridge.abyConfig[0] = static_cast<uint8_t>(wVendor);
  sBridge.abyConfig[1] = static_cast<uint8_t>(wVendor >> 8);
  sBridge.abyConfig[2] = static_cast<uint8_t>(wDevice);
  sBridge.abyConfig[3] = static_cast<uint8_t>(wDevice >> 8);
  sBridge.abyConfig[0x0B] = 0x06;  // class: bridge, subclass 0: host bridge
  return sBridge;
}

}  // namespace

void SimPciAddFunction(const SIM_PCI_FUNCTION& sFunction) { g_asFunctions.push_back(sFunction); }

bool SimPciAttach(std::string*) {
  const SIM_SETTINGS& sSettings = SimMachineSettings();
  SimPciAddFunction(HostBridge(sSettings.wHostBridgeVendor, sSettings.wHostBridgeDevice));
  // Only a whole dword at CF8h sets or reads the address; narrower accesses in CF8h-CFBh change
  // nothing and read all ones.
  SimAddPortDevice(
      SIM_PCI_ADDRESS_PORT, 4,
      [](uint16_t wPort, int iWidth) { return wPort == SIM_PCI_ADDRESS_PORT && iWidth == 4 ? g_dwAddress : SimAllOnes(iWidth); },
      [](uint16_t wPort, uint32_t dwValue, int iWidth) {
        if (wPort == SIM_PCI_ADDRESS_PORT && iWidth == 4) g_dwAddress = dwValue;
      });
  SimAddPortDevice(SIM_PCI_DATA_PORT, 4, ReadData, WriteData);
  return true;
}

void SimPciDetach() {
  g_asFunctions.clear();
  g_dwAddress = 0;
}
