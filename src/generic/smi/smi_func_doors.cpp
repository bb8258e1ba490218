// The wrappers of the two doors that do not use the interface's command value:
// the HDCP key store ("$PDR", never inside the session) and the OEM password
// service (command byte 40h with "SM" in EAX).
#include "generic/smi/smi_func_feature.h"

#include <cstring>

#include "generic/smi/smi_func.h"
#include "generic/smi/smi_func_call.h"
#include "generic/smi/dos/HwDoors.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"

using namespace smifunc;

namespace {

// The upper half, 534Dh, is "SM" in ASCII and the low byte is the command. The second byte tells
// the two calls apart: 01h here, 00h in Q07_EAX_FLASH.
constexpr DWORD Q07_EAX_CHECK = 0x534D0140;
constexpr DWORD Q07_EAX_FLASH = 0x534D0040;
constexpr DWORD Q07_EBX_FLASH_MVQ = 0x80;
constexpr DWORD Q07_EBX_PASSWORD_SET = 1;
constexpr DWORD Q07_EBX_PASSWORD_CHECK = 5;
constexpr DWORD Q07_BIT_INVALID = 1u << 2;
constexpr DWORD Q07_BIT_LOCKED = 1u << 1;
constexpr DWORD Q07_BIT_DENIED = 1u << 0;
constexpr DWORD Q07_BIT_NO_MVQ = 1u << 3;
constexpr int STATUS_DENIED = 200;

// One OEM door call from a zeroed record; the record holds the answer.
SMI_REGISTERS OemCall(DWORD dwEax, DWORD dwEbx, DWORD dwEsi, DWORD dwEdi) {
  // Zeroing first means ECX, and whatever else is not set below, starts at zero instead of holding
  // stack contents.
  SMI_REGISTERS sRegs = {};
  sRegs.dwEax = dwEax;
  sRegs.dwEbx = dwEbx;
  sRegs.dwEsi = dwEsi;
  sRegs.dwEdi = dwEdi;
  SmiCallWithAuth(&sRegs);
  TRACE_NAMED("dwEAX: 0x%x\n", sRegs.dwEax);
  return sRegs;
}

// A NULL pointer counts as missing only when bytes are expected from it; NULL with size 0 passes.
bool IsMissing(const void* p, DWORD dwSize) { return p == nullptr && dwSize != 0; }

// The callers test the top bit before any other, because it means the service did not take the
// call: 80000004h gives 239, not 179.
bool IsNegative(DWORD dwEax) { return (dwEax & 0x80000000u) != 0; }

// The first matching bit wins, so the order of the tests is part of the result: 6 (bits 2 and 1)
// gives 179, 3 gives 194, 1 gives 200. A value with none of these bits, such as 8, ends as a
// general failure.
int PasswordCheckResult(DWORD dwEax) {
  if (IsNegative(dwEax)) return OVRIX_FUN_NOT_SUPPORTED_STATUS;
  if (dwEax & Q07_BIT_INVALID) return STATUS_INVALID_PARAMETER;
  if (dwEax & Q07_BIT_LOCKED) return STATUS_LOCKED;
  if (dwEax & Q07_BIT_DENIED) return STATUS_DENIED;
  return dwEax == 0 ? STATUS_SUCCESS : STATUS_GENERAL_FAILURE;
}

}  // namespace

int ZYRReadHdcpKey(BYTE* pbyBuffer, DWORD dwSize) {
  TRACE_ENTRY();
  if (IsMissing(pbyBuffer, dwSize)) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  // Only the address goes to the door. dwSize decides how much memory is taken and how much is
  // copied back, and the firmware is not told of it.
  const BYTE byStatus = HdcpReadSmi(sBuffer.Address(0));
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  if (byStatus == OVRIX_SUCCESS && !sBuffer.Read(0, pbyBuffer, dwSize)) return STATUS_INVALID_PARAMETER;
  return byStatus;
}

int ZYRWriteHdcpKey(const BYTE* pbyKey, DWORD dwSize) {
  TRACE_ENTRY();
  if (IsMissing(pbyKey, dwSize)) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyKey, dwSize)) return STATUS_INVALID_PARAMETER;
  const BYTE byStatus = HdcpWriteSmi(sBuffer.Address(0));
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  return byStatus;
}

int ZYROemSmiQ07CheckKVW() {
  const SMI_REGISTERS sRegs = OemCall(Q07_EAX_CHECK, 0, 0, 0);
  if (IsNegative(sRegs.dwEax)) return OVRIX_FUN_NOT_SUPPORTED_STATUS;
  if (sRegs.dwEax != 0) return STATUS_GENERAL_FAILURE;
  TRACE_NAMED("dwECX: 0x%x\n", sRegs.dwEcx);
  // EAX of zero says only that the call worked; the finding itself is in ECX, where zero becomes
  // STATUS_NOT_FOUND.
  return sRegs.dwEcx == 0 ? STATUS_NOT_FOUND : STATUS_SUCCESS;
}

int ZYROemSmiQ07CheckFlashMVQ(DWORD* pdwEcx) {
  const SMI_REGISTERS sRegs = OemCall(Q07_EAX_FLASH, Q07_EBX_FLASH_MVQ, 0, 0);
  if (IsNegative(sRegs.dwEax)) return OVRIX_FUN_NOT_SUPPORTED_STATUS;
  // This bit must be tested before the catch-all below, or an answer of 8 would be reported as a
  // general failure. *pdwEcx is written on success only.
  if (sRegs.dwEax & Q07_BIT_NO_MVQ) return STATUS_NOT_FOUND;
  if (sRegs.dwEax != 0) return STATUS_GENERAL_FAILURE;
  TRACE_NAMED("dwECX: 0x%x\n", sRegs.dwEcx);
  if (pdwEcx != nullptr) *pdwEcx = sRegs.dwEcx;
  return STATUS_SUCCESS;
}

// Two calls share one buffer: the first passes its address in ESI, the second in EDI. The buffer
// must therefore stay in place until both have been answered. A NULL password gives 179 here, not
// the 202 of the other wrappers.
int ZYROemSmiQ07CheckPasswd(const char* pcPassword) {
  if (pcPassword == nullptr) return STATUS_INVALID_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(OEM_PASSWORD_BUFFER_SIZE)) return STATUS_OUT_OF_RESOURCES;
  // A text too long for the buffer is refused by the copy: the service then
  // sees an empty password, never what a call before left there.
  static const BYTE abyZeros[OEM_PASSWORD_BUFFER_SIZE] = {};
  sBuffer.Write(0, abyZeros, OEM_PASSWORD_BUFFER_SIZE);
  // The added one carries the terminator: "abc" copies 4 bytes.
  sBuffer.Write(0, reinterpret_cast<const BYTE*>(pcPassword), static_cast<DWORD>(strnlen(pcPassword, OEM_PASSWORD_BUFFER_SIZE) + 1));
  int iResult = STATUS_SUCCESS;
  const SMI_REGISTERS sSet = OemCall(Q07_EAX_CHECK, Q07_EBX_PASSWORD_SET, sBuffer.Address(0), 0);
  // The check is sent only after the first call has answered exactly zero; otherwise its own
  // failure becomes the result.
  if (IsNegative(sSet.dwEax)) {
    iResult = OVRIX_FUN_NOT_SUPPORTED_STATUS;
  } else if (sSet.dwEax != 0) {
    iResult = STATUS_GENERAL_FAILURE;
  } else {
    iResult = PasswordCheckResult(OemCall(Q07_EAX_CHECK, Q07_EBX_PASSWORD_CHECK, 0, sBuffer.Address(0)).dwEax);
  }
  // The outcomes are gathered in iResult instead of being returned early, so that the text is
  // zeroed on each path before the buffer is freed.
  sBuffer.Write(0, abyZeros, OEM_PASSWORD_BUFFER_SIZE);
  return iResult;
}
