// Replaced by the simulated machine.
#include "MachineIf.h"
// Both memory calls fail and leave the buffer untouched.
bool MachineReadPhys(uint64_t, void*, uint32_t) { return false; }
bool MachineWritePhys(uint64_t, const void*, uint32_t) { return false; }
bool MachineDosAlloc(uint16_t, uint16_t*) { return false; }
bool MachineDosFree(uint16_t) { return false; }
// All ones, whatever width is asked for.
uint32_t MachinePortIn(uint16_t, int) { return 0xFFFFFFFFu; }
void MachinePortOut(uint16_t, uint32_t, int) {}
// The registers stay as the caller loaded them.
void MachineSmi(uint16_t, uint8_t, MACHINE_SMI_REGS*) {}
void MachineDelayUs(uint32_t) {}
int MachineGetKey() { return MACHINE_NO_KEY; }
void MachineScreenWrite(const char*, size_t) {}
bool MachineScreenIsTerminal() { return false; }
// All four words are cleared, so the caller gets defined values.
void MachineCpuid(uint32_t, uint32_t adwOut[4]) { adwOut[0] = adwOut[1] = adwOut[2] = adwOut[3] = 0; }
uint16_t MachineDosVersion() { return 0x0710; }
