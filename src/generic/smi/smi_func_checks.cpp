/*
 * Two one-shot calls let the firmware judge data, each with its inputs packed into one physical
 * buffer. The path is the same in both: check the pointers, take the buffer, copy in, call the
 * stub, read the answer back only on 00h. They differ in where the answer lies: over the second
 * input in one, over the request itself in the other. The result is the firmware's raw byte or a
 * status of the wrapper's own.
 */
#include "generic/smi/smi_func_checks.h"

#include "generic/smi/smi_func.h"
#include "generic/smi/smi_func_call.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"

using namespace smifunc;

int ZYRPassFlashSettings(const BYTE* pbyFirst, DWORD dwFirstSize, const BYTE* pbySecond, DWORD dwSecondSize,
                         BYTE* pbyOutput, DWORD dwOutputSize) {
  TRACE_ENTRY();
  if ((pbyFirst == nullptr && dwFirstSize != 0) || (pbySecond == nullptr && dwSecondSize != 0) ||
      (pbyOutput == nullptr && dwOutputSize != 0)) {
    return STATUS_NULL_PARAMETER;
  }
  CallBuffer sBuffer;
  // The sum is made in 64 bits: as a DWORD, FFFFFFFFh + 2 would wrap to 1 and pass for a tiny
  // buffer.
  if (!sBuffer.Take(QWORD{dwFirstSize} + dwSecondSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyFirst, dwFirstSize) || !sBuffer.Write(dwFirstSize, pbySecond, dwSecondSize)) {
    return STATUS_INVALID_PARAMETER;
  }
  const BYTE byStatus = OvrixSmi44h(sBuffer.Address(0), sBuffer.Address(dwFirstSize));
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  // The answer lies over the switch area: never more than that area holds.
  if (byStatus == OVRIX_SUCCESS && (dwOutputSize > dwSecondSize || !sBuffer.Read(dwFirstSize, pbyOutput, dwOutputSize))) {
    return STATUS_INVALID_PARAMETER;
  }
  return byStatus;
}

int ZYRCheckConditionalData(const BYTE* pbyRequest, DWORD dwRequestSize, BYTE* pbyAnswer, DWORD dwAnswerSize) {
  TRACE_ENTRY();
  if ((pbyRequest == nullptr && dwRequestSize != 0) || (pbyAnswer == nullptr && dwAnswerSize != 0)) {
    return STATUS_NULL_PARAMETER;
  }
  CallBuffer sBuffer;
  if (!sBuffer.Take(QWORD{dwRequestSize} + dwAnswerSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyRequest, dwRequestSize)) return STATUS_INVALID_PARAMETER;
  const BYTE byStatus = OvrixSmi45h(sBuffer.Address(0));
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  // The answer starts at offset 0, over the request: with 16 bytes of request and 64 of answer,
  // bytes 0 to 63 of the 80 are read.
  if (byStatus == OVRIX_SUCCESS && !sBuffer.Read(0, pbyAnswer, dwAnswerSize)) return STATUS_INVALID_PARAMETER;
  return byStatus;
}
