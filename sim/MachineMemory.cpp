// The machine interface's physical memory calls.
#include "MachineIf.h"
#include "SimMachine.h"
#include "SimMemory.h"

// A null buffer is accepted only for length 0. SimEnsureOpen runs before that check, so even a
// refused call goes through it; writes follow the same rule.
bool MachineReadPhys(uint64_t qwAddress, void* pBuffer, uint32_t dwLength) {
  SimEnsureOpen();
  if (!pBuffer && dwLength > 0) return false;
  return SimPhysRead(qwAddress, pBuffer, dwLength);
}

bool MachineWritePhys(uint64_t qwAddress, const void* pBuffer, uint32_t dwLength) {
  SimEnsureOpen();
  if (!pBuffer && dwLength > 0) return false;
  return SimPhysWrite(qwAddress, pBuffer, dwLength);
}
