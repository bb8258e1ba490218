// The OEM information wrapper (46h).
#include "generic/smi/smi_func.h"

#include <vector>

#include "generic/smi/smi_func_call.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"

using namespace smifunc;

// Both areas share one physical buffer, the second right behind the first: with sizes 16 and 32
// the call gets the addresses of offsets 0 and 16 in a buffer of 48 bytes.
int ZYRGetOem1InfoExt(DWORD* pdwEcx, BYTE* pbyFirst, DWORD dwFirstSize, BYTE* pbySecond, DWORD dwSecondSize) {
  TRACE_ENTRY();
  if ((pbyFirst == nullptr && dwFirstSize != 0) || (pbySecond == nullptr && dwSecondSize != 0)) {
    return STATUS_NULL_PARAMETER;
  }
  // Added in 64 bits, so two large sizes cannot wrap to a small total.
  const QWORD qwTotal = QWORD{dwFirstSize} + dwSecondSize;
  CallBuffer sBuffer;
  if (!sBuffer.Take(qwTotal)) return STATUS_OUT_OF_RESOURCES;
  const std::vector<BYTE> abyZero(static_cast<size_t>(qwTotal), 0);
  if (!sBuffer.Write(0, abyZero.data(), static_cast<DWORD>(qwTotal))) return STATUS_INVALID_PARAMETER;
  DWORD dwEcx = 0;
  const BYTE byStatus = OvrixSmi46h(sBuffer.Address(0), sBuffer.Address(dwFirstSize), &dwEcx);
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  if (pdwEcx != nullptr) *pdwEcx = dwEcx;
  // The two areas are copied back only on success; ECX has gone to the caller above whatever the
  // answer.
  if (byStatus == OVRIX_SUCCESS &&
      (!sBuffer.Read(0, pbyFirst, dwFirstSize) || !sBuffer.Read(dwFirstSize, pbySecond, dwSecondSize))) {
    return STATUS_INVALID_PARAMETER;
  }
  return byStatus;
}
