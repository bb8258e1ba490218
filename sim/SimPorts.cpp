/*
 * Routes each port access to the device that claimed its first port and trims values to the access
 * width. MachinePortIn and MachinePortOut add the access log on top of SimPortRead and
 * SimPortWrite, and turn a write to the SMI port into MachineSmi instead of a bus write. The
 * device list, the log, the POST codes and the APM status byte are shared by the whole process
 * until detach clears them.
 */
#include "SimPorts.h"

#include <string>
#include <vector>

#include "MachineIf.h"
#include "Sim.h"
#include "SimMachine.h"

namespace {

// dwEnd is exclusive and 32 bits wide, so that a range reaching port FFFFh can end at 10000h.
struct PORT_DEVICE {
  uint16_t wFirst;
  uint32_t dwEnd;
  SIM_PORT_IN pfnIn;
  SIM_PORT_OUT pfnOut;
};

std::vector<PORT_DEVICE> g_asDevices;
std::vector<SIM_PORT_ACCESS> g_asLog;
std::vector<uint8_t> g_abyPostCodes;
uint8_t g_byApmStatus = 0;

// The earliest claim wins where ranges overlap, so the order in which parts attach decides who
// answers.
const PORT_DEVICE* DeviceAt(uint16_t wPort) {
  for (const PORT_DEVICE& sDevice : g_asDevices) {
    if (wPort >= sDevice.wFirst && wPort < sDevice.dwEnd) return &sDevice;
  }
  return nullptr;
}

// Width 1 gives FFh and 2 gives FFFFh; 4 and above are handled apart because shifting a 32-bit
// value by 32 is undefined.
uint32_t WidthMask(int iWidth) {
  if (iWidth <= 0) return 0;
  return iWidth >= 4 ? 0xFFFFFFFFu : (1u << (8 * iWidth)) - 1;
}

// The POST port has no read function and so reads all ones; its codes pile up in order, one low
// byte for each write.
void AddCoreDevices() {
  SimAddPortDevice(SIM_POST_PORT, 1, nullptr, [](uint16_t, uint32_t dwValue, int) {
    g_abyPostCodes.push_back(static_cast<uint8_t>(dwValue));
  });
  SimAddPortDevice(
      SIM_APM_STATUS_PORT, 1, [](uint16_t, int) { return uint32_t{g_byApmStatus}; },
      [](uint16_t, uint32_t dwValue, int) { g_byApmStatus = static_cast<uint8_t>(dwValue); });
}

}  // namespace

uint32_t SimAllOnes(int iWidth) { return WidthMask(iWidth); }

void SimAddPortDevice(uint16_t wFirst, uint16_t wCount, SIM_PORT_IN pfnIn, SIM_PORT_OUT pfnOut) {
  g_asDevices.push_back({wFirst, uint32_t{wFirst} + wCount, std::move(pfnIn), std::move(pfnOut)});
}

uint32_t SimPortRead(uint16_t wPort, int iWidth) {
  const PORT_DEVICE* pDevice = DeviceAt(wPort);
  if (!pDevice || !pDevice->pfnIn) return WidthMask(iWidth);
  return pDevice->pfnIn(wPort, iWidth) & WidthMask(iWidth);
}

void SimPortWrite(uint16_t wPort, uint32_t dwValue, int iWidth) {
  const PORT_DEVICE* pDevice = DeviceAt(wPort);
  if (pDevice && pDevice->pfnOut) pDevice->pfnOut(wPort, dwValue & WidthMask(iWidth), iWidth);
}

bool SimPortsAttach(std::string*) {
  AddCoreDevices();
  return true;
}

void SimPortsDetach() {
  g_asDevices.clear();
  g_asLog.clear();
  g_abyPostCodes.clear();
  g_byApmStatus = 0;
}

// A reference to the live log: later accesses extend it and SimClearPortLogs empties it.
const std::vector<SIM_PORT_ACCESS>& SimPortLog() { return g_asLog; }

const std::vector<uint8_t>& SimPostCodes() { return g_abyPostCodes; }

void SimClearPortLogs() {
  g_asLog.clear();
  g_abyPostCodes.clear();
}

uint32_t MachinePortIn(uint16_t wPort, int iWidth) {
  SimEnsureOpen();
  uint32_t dwValue = SimPortRead(wPort, iWidth);
  g_asLog.push_back({wPort, iWidth, true, dwValue});
  return dwValue;
}

// The access is logged before it is delivered, so its entry precedes those of any port access made
// while it is served. A word 1240h written to the SMI port is logged as 1240h, but the handler
// gets only 40h, with AH zero.
void MachinePortOut(uint16_t wPort, uint32_t dwValue, int iWidth) {
  SimEnsureOpen();
  g_asLog.push_back({wPort, iWidth, false, dwValue & WidthMask(iWidth)});
  if (wPort == SimMachineSettings().wSmiPort) {
    // A plain OUT to the SMI port is an SMI with whatever the processor held;
    // here that is nothing but the value in AL.
    MACHINE_SMI_REGS sRegs{};
    sRegs.dwEax = dwValue & 0xFF;
    MachineSmi(wPort, static_cast<uint8_t>(dwValue), &sRegs);
    return;
  }
  SimPortWrite(wPort, dwValue, iWidth);
}
