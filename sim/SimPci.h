// PCI configuration space through the address port CF8h and the data ports
// CFCh-CFFh (configuration mechanism 1). A function not in the table reads all ones.
#pragma once

#include <cstdint>

struct SIM_PCI_FUNCTION {
  uint8_t byBus;
  uint8_t byDevice;
  uint8_t byFunction;
  uint8_t abyConfig[256];
};

// Adds a function; its first four bytes (vendor and device id) stay read-only.
void SimPciAddFunction(const SIM_PCI_FUNCTION& sFunction);

constexpr uint16_t SIM_PCI_ADDRESS_PORT = 0xCF8;
constexpr uint16_t SIM_PCI_DATA_PORT = 0xCFC;

// A configuration dword [Probes] Pci gives for the CF8h value as written
// (register bits included); false when it gives none.
bool SimPciAnswerFor(uint32_t dwAddress, uint32_t* pdwValue);
