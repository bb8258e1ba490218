// The processor's identity and the DOS version, as machine.ini gives them.
#include <cstring>

#include "MachineIf.h"
#include "SimMachine.h"

namespace {

uint32_t VendorWord(const char* pcFour) {
  uint32_t dwWord;
  std::memcpy(&dwWord, pcFour, sizeof(dwWord));  // little-endian, as CPUID packs the characters
  return dwWord;
}

}  // namespace

// Leaf 0 packs the vendor string into EBX, EDX, ECX in that order.
void MachineCpuid(uint32_t dwLeaf, uint32_t adwOut[4]) {
  const SIM_SETTINGS& sSettings = SimMachineSettings();
  adwOut[0] = adwOut[1] = adwOut[2] = adwOut[3] = 0;
  if (dwLeaf == 0) {
    adwOut[0] = sSettings.dwCpuMaxLeaf;
    adwOut[1] = VendorWord(sSettings.acCpuVendor);
    adwOut[3] = VendorWord(sSettings.acCpuVendor + 4);
    adwOut[2] = VendorWord(sSettings.acCpuVendor + 8);
  } else if (dwLeaf == 1 && sSettings.dwCpuMaxLeaf >= 1) {
    adwOut[0] = sSettings.dwCpuSignature;
  }
}

uint16_t MachineDosVersion() { return SimMachineSettings().wDosVersion; }
