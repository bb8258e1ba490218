// The steps every wrapper shares: taking the one physical buffer, loading the
// register record, mapping the status. For the wrapper files only.
#pragma once

#include "KavritTypes.h"
#include "generic/smi/SmiBuffer.h"
#include "generic/smi/dos/SmiCall.h"

// The entry line "[file:line] Wrapper() " of a wrapper, in debug mode.
#define TRACE_ENTRY() TracePrint(__FILE__, __LINE__, __func__, "%s", "")

namespace smifunc {

// The call's physical buffer, freed when the wrapper returns on any path.
class CallBuffer {
 public:
  CallBuffer() = default;
  CallBuffer(const CallBuffer&) = delete;
  CallBuffer& operator=(const CallBuffer&) = delete;
  ~CallBuffer();

  // False, with the allocation line on the screen, when no buffer can be had;
  // a total beyond 32 bits is refused the same way.
  bool Take(QWORD qwSize);
  DWORD Address(DWORD dwOffset) const { return m_sBuffer.dwPhysAddr + dwOffset; }
  bool Write(DWORD dwOffset, const void* pSrc, DWORD dwSize);
  bool Read(DWORD dwOffset, void* pDst, DWORD dwSize);

 private:
  SMI_BUFFER m_sBuffer = {};
  bool m_bTaken = false;
};

// EAX = function in AH and the command value in AL, EBX the signature, EDX
// the port; the caller sets ECX, ESI and EDI.
SMI_REGISTERS MakeRegisters(BYTE byFunction, DWORD dwEcx, DWORD dwEsi, DWORD dwEdi);
// The register record path; the status byte of the answer.
BYTE CallRegisters(SMI_REGISTERS* pRegs);
// 00h -> 0, EFh -> 239, any other -> 177.
int MapStatus(BYTE byStatus);

}  // namespace smifunc
