// The board, OEM and hook wrappers (19h to 1Dh, 1Fh) and the ROM index (54h).
#include "generic/smi/smi_func.h"

#include "generic/smi/smi_func_call.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"

using namespace smifunc;

namespace {

constexpr BYTE FN_HOOK_POINT = 0x1F;
constexpr BYTE FN_ROM_INDEX = 0x54;
// Bit 7 of ECX. Without it function 54h is a query, which is how ZYRGetBiosRomIdx sends it.
constexpr DWORD ROM_INDEX_SET = 0x80;

// Stubs that take one input buffer and give it back on 00h.
int RunBufferStub(const BYTE* pbyIn, BYTE* pbyOut, DWORD dwSize, BYTE (*pfnCall)(DWORD dwAddress, DWORD dwSize)) {
  // The destructor gives the buffer back on each return below, so no path needs a release of its
  // own.
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyIn, dwSize)) return STATUS_INVALID_PARAMETER;
  // The size is offered to the callback, but both lambdas in this file drop it: their stubs get
  // the address alone.
  const BYTE byStatus = pfnCall(sBuffer.Address(0), dwSize);
  // The copy back needs both a 00h answer and an output pointer. On any other answer the caller's
  // bytes stay as they were, and the raw byte is returned.
  if (byStatus == OVRIX_SUCCESS && pbyOut != nullptr && !sBuffer.Read(0, pbyOut, dwSize)) {
    return STATUS_INVALID_PARAMETER;
  }
  return byStatus;
}

}  // namespace

// The same memory is input and output: on 00h the firmware's version replaces the caller's bytes
// in place.
int ZYRFlashOemOdmCustom1(BYTE* pbyBuffer, DWORD dwSize) {
  TRACE_ENTRY();
  if (pbyBuffer == nullptr && dwSize != 0) return STATUS_NULL_PARAMETER;
  const int iStatus = RunBufferStub(pbyBuffer, pbyBuffer, dwSize, [](DWORD dwAddress, DWORD) { return OvrixSmi19h(dwAddress); });
  TRACE_NAMED("ExecutionResult: 0x%x\n", iStatus);
  return iStatus;
}

// Both arguments travel in registers, so no physical buffer is taken and the answer byte comes
// back raw.
int ZYRFlashOemOdmCustom2(BYTE byCl, BYTE byCh) {
  TRACE_ENTRY();
  const BYTE byStatus = OvrixSmi1Ah(byCl, byCh);
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  return byStatus;
}

// One-way call: the block is copied in and never read back. dwSize serves twice, as the size of
// the buffer and as an argument of the stub.
int ZYRSkipModelCheckVerify(DWORD dwSize, const BYTE* pbyBlock, DWORD dwEdi) {
  TRACE_ENTRY();
  if (pbyBlock == nullptr && dwSize != 0) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyBlock, dwSize)) return STATUS_INVALID_PARAMETER;
  const BYTE byStatus = OvrixSmi1Bh(dwSize, sBuffer.Address(0), dwEdi);
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  return byStatus;
}

int ZYRGetATpInfo(BYTE* pbyState) {
  TRACE_ENTRY();
  const BYTE byStatus = OvrixSmi1Ch(pbyState);
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  return byStatus;
}

// The NULL output makes the shared helper skip the copy back, so the settings only travel towards
// the firmware.
int ZYRPassIniSettings(const BYTE* pbyBuffer, DWORD dwSize) {
  TRACE_ENTRY();
  if (pbyBuffer == nullptr && dwSize != 0) return STATUS_NULL_PARAMETER;
  const int iStatus = RunBufferStub(pbyBuffer, nullptr, dwSize, [](DWORD dwAddress, DWORD) { return OvrixSmi1Dh(dwAddress); });
  TRACE_NAMED("ExecutionResult: 0x%x\n", iStatus);
  return iStatus;
}

int ZYRNotifyHookPoint(DWORD dwHookId) {
  SMI_REGISTERS sRegs = MakeRegisters(FN_HOOK_POINT, dwHookId, 0, 0);
  const BYTE byStatus = CallRegisters(&sRegs);
  TRACE_NAMED("NotifyHookPoint(0x%X) ExecutionResult: 0x%x\n", dwHookId, byStatus);
  // The trace above shows the raw byte, the caller gets the mapped one: EFh returns 239, while 22h
  // returns 177.
  return MapStatus(byStatus);
}

int ZYRGetBiosRomIdx(BYTE* pbyRomCount, BYTE* pbyCurrentRom) {
  // ECX of zero leaves the set marker clear, so the call only asks.
  SMI_REGISTERS sRegs = MakeRegisters(FN_ROM_INDEX, 0, 0, 0);
  const BYTE byStatus = CallRegisters(&sRegs);
  if (byStatus == OVRIX_SUCCESS) {
    // The shift binds before the mask, so this takes bits 4 to 6 and drops bit 7: ECX = A1h gives
    // 0Ah, then 2 here, and 1 as the current ROM. Both outputs are optional and keep their old
    // values on a failed call.
    if (pbyRomCount != nullptr) *pbyRomCount = static_cast<BYTE>(sRegs.dwEcx >> 4 & BIOS_ROM_INDEX_MAX);
    if (pbyCurrentRom != nullptr) *pbyCurrentRom = static_cast<BYTE>(sRegs.dwEcx & BIOS_ROM_INDEX_MAX);
  }
  return byStatus;
}

int ZYRSetBiosRomIdx(BYTE byIndex) {
  // Bit 7 marks the call as a set: an index above 7 would reach into the
  // marker and the count field and select some other ROM.
  if (byIndex > BIOS_ROM_INDEX_MAX) return STATUS_INVALID_PARAMETER;
  // Index 3 goes out as ECX = 83h. The range check before this keeps the OR from touching bits 3
  // to 7.
  SMI_REGISTERS sRegs = MakeRegisters(FN_ROM_INDEX, ROM_INDEX_SET | byIndex, 0, 0);
  return CallRegisters(&sRegs);
}
