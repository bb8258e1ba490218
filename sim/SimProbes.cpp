// What a settings file's hardware conditions read: byte-addressed I/O ports,
// PCI configuration dwords keyed by the CF8h value as the program wrote it,
// and dwords of physical memory, all from [Probes] of machine.ini.
#include <map>
#include <string>

#include "SimIni.h"
#include "SimMachine.h"
#include "SimMemory.h"
#include "SimPci.h"
#include "SimPorts.h"

namespace {

std::map<uint16_t, uint8_t> g_mPortBytes;
std::map<uint32_t, uint32_t> g_mPciAnswers;

// "A:V,A:V": each pair into pfnTake; false names the bad item.
template <typename TAKE>
bool ForEachPair(const std::string& sKey, const std::string& sList, uint64_t qwAddressMax, uint64_t qwValueMax,
                 TAKE pfnTake, std::string* psError) {
  size_t nStart = 0;
  while (nStart < sList.size()) {
    size_t nEnd = sList.find(',', nStart);
    if (nEnd == std::string::npos) nEnd = sList.size();
    const std::string sItem = sList.substr(nStart, nEnd - nStart);
    const size_t nColon = sItem.find(':');
    uint64_t qwAddress = 0, qwValue = 0;
    if (nColon == std::string::npos || !SimParseNumber(sItem.substr(0, nColon), &qwAddress) ||
        !SimParseNumber(sItem.substr(nColon + 1), &qwValue) || qwAddress > qwAddressMax || qwValue > qwValueMax) {
      *psError = "[Probes] " + sKey + ": \"" + sItem + "\" is not ADDRESS:VALUE";
      return false;
    }
    if (!pfnTake(qwAddress, qwValue)) {
      *psError = "[Probes] " + sKey + ": \"" + sItem + "\" cannot be placed";
      return false;
    }
    nStart = nEnd + 1;
  }
  return true;
}

uint8_t PortByte(uint16_t wPort) {
  auto it = g_mPortBytes.find(wPort);
  return it == g_mPortBytes.end() ? 0xFF : it->second;
}

}  // namespace

bool SimPciAnswerFor(uint32_t dwAddress, uint32_t* pdwValue) {
  auto it = g_mPciAnswers.find(dwAddress);
  if (it == g_mPciAnswers.end()) return false;
  *pdwValue = it->second;
  return true;
}

bool SimProbesAttach(std::string* psError) {
  const std::string sPorts = SimMachineSetting("Probes", "Ports", "");
  const std::string sPci = SimMachineSetting("Probes", "Pci", "");
  const std::string sMemory = SimMachineSetting("Probes", "Memory", "");
  if (!ForEachPair("Ports", sPorts, 0xFFFF, 0xFF,
                   [](uint64_t qwPort, uint64_t qwValue) {
                     g_mPortBytes[static_cast<uint16_t>(qwPort)] = static_cast<uint8_t>(qwValue);
                     return true;
                   },
                   psError) ||
      !ForEachPair("Pci", sPci, 0xFFFFFFFFu, 0xFFFFFFFFu,
                   [](uint64_t qwAddress, uint64_t qwValue) {
                     g_mPciAnswers[static_cast<uint32_t>(qwAddress)] = static_cast<uint32_t>(qwValue);
                     return true;
                   },
                   psError) ||
      !ForEachPair("Memory", sMemory, 0xFFFFFFFCu, 0xFFFFFFFFu,
                   [](uint64_t qwAddress, uint64_t qwValue) {
                     const uint32_t dwValue = static_cast<uint32_t>(qwValue);
                     return SimPhysWrite(qwAddress, &dwValue, sizeof(dwValue));
                   },
                   psError)) {
    return false;
  }
  // Each port answers its own byte; a wider access reads the ports above it
  // as well, the lowest port in the low byte.
  for (const auto& sPort : g_mPortBytes) {
    SimAddPortDevice(
        sPort.first, 1,
        [](uint16_t wPort, int iWidth) {
          uint32_t dwValue = 0;
          for (int i = 0; i < iWidth; ++i) dwValue |= uint32_t{PortByte(static_cast<uint16_t>(wPort + i))} << (8 * i);
          return dwValue;
        },
        nullptr);
  }
  return true;
}

void SimProbesDetach() {
  g_mPortBytes.clear();
  g_mPciAnswers.clear();
}
