#include "generic/smi/dos/HwDoors.h"

#include "generic/smi/dos/SmiPort.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "machine/MachineIf.h"

namespace {

constexpr DWORD PCI_ENABLE_BIT = 0x80000000u;
constexpr DWORD FLASH_DEVICE_SIZE_OFFSET = 68;

// Replaces AL or CL and keeps the upper 24 bits, as a byte move on the processor does: 12345678h
// with ABh becomes 123456ABh.
void SetLowByte(DWORD* pdwReg, BYTE byValue) { *pdwReg = (*pdwReg & 0xFFFFFF00u) | byValue; }
void SetLowWord(DWORD* pdwReg, WORD wValue) { *pdwReg = (*pdwReg & 0xFFFF0000u) | wValue; }

BYTE ReadIndexed(WORD wIndexPort, WORD wDataPort, BYTE byIndex) {
  g_sSmiRegs.byAl = byIndex;
  // The index must go out first, because it selects the cell that the data port then returns.
  // ZYROutByte takes the value before the port.
  ZYROutByte(byIndex, wIndexPort);
  g_sSmiRegs.byData = ZYRInByte(wDataPort);
  ZYRDelayMs(HW_ACCESS_WAIT_MS);
  return g_sSmiRegs.byData;
}

void WriteIndexed(WORD wIndexPort, WORD wDataPort, BYTE byIndex, BYTE byValue) {
  g_sSmiRegs.byAl = byIndex;
  g_sSmiRegs.byData = byValue;
  // Index before data again: in the other order the value would land in the cell selected last.
  ZYROutByte(byIndex, wIndexPort);
  ZYROutByte(byValue, wDataPort);
}

// AL to the port with EBX, ESI and CL loaded; AH is whatever the processor held.
BYTE RaiseHdcpDoor(BYTE byCommand, DWORD dwPhysBuffer) {
  g_sSmiRegs.dwEbx = HDCP_SIGNATURE;
  g_sSmiRegs.dwEsi = dwPhysBuffer;
  g_sSmiRegs.byCl = 1;
  g_sSmiRegs.wDx = g_wSmiPort;
  g_sSmiRegs.byAl = byCommand;
  // The request is built in the shared record first and then loaded into the processor registers.
  // Only CL, DX and AL are replaced in theirs; the upper parts stay.
  SMI_REGISTERS* pCpu = SmiProcessorRegisters();
  pCpu->dwEbx = g_sSmiRegs.dwEbx;
  pCpu->dwEsi = g_sSmiRegs.dwEsi;
  SetLowByte(&pCpu->dwEcx, g_sSmiRegs.byCl);
  SetLowWord(&pCpu->dwEdx, g_sSmiRegs.wDx);
  SetLowByte(&pCpu->dwEax, g_sSmiRegs.byAl);
  SmiWritePort();
  // The firmware's answer comes back in AL and is saved before the post code is written.
  // ZYRIoWrite8 takes the port first, unlike ZYROutByte.
  g_sSmiRegs.byAl = static_cast<BYTE>(pCpu->dwEax);
  ZYRIoWrite8(POST_CODE_PORT, HDCP_POST_CODE);
  ZYRDelayMs(HW_ACCESS_WAIT_MS);
  return g_sSmiRegs.byAl;
}

}  // namespace

DWORD ReadPciConfigDword(BYTE byBus, BYTE byDevice, BYTE byFunction, BYTE byRegister) {
  // Added as given: the register is not rounded down and nothing is masked.
  DWORD dwAddress = PCI_ENABLE_BIT + (DWORD{byBus} << 16) + (DWORD{byDevice} << 11) + (DWORD{byFunction} << 8) +
                    byRegister;
  // Bus 0, device 1Fh, function 3, register 10h gives 8000FB10h. As the parts are added unmasked,
  // a device above 31 carries into the bus bits: device 20h on bus 0 addresses bus 1.
  g_sSmiRegs.dwEax = dwAddress;
  // The address port selects the register that the data port then returns, so these two accesses
  // must stay together and in this order.
  ZYROutDword(dwAddress, PCI_CONFIG_ADDRESS_PORT);
  g_sSmiRegs.dwEax = ZYRInDword(PCI_CONFIG_DATA_PORT);
  ZYRDelayMs(HW_ACCESS_WAIT_MS);
  return g_sSmiRegs.dwEax;
}

BYTE ReadIoByte(WORD wPort) {
  g_sSmiRegs.wDx = wPort;
  g_sSmiRegs.byAl = ZYRInByte(wPort);
  ZYRDelayMs(HW_ACCESS_WAIT_MS);
  return g_sSmiRegs.byAl;
}

void WriteIoByte(WORD wPort, BYTE byValue) {
  g_sSmiRegs.wDx = wPort;
  g_sSmiRegs.byAl = byValue;
  ZYROutByte(byValue, wPort);
  ZYRDelayMs(HW_ACCESS_WAIT_MS);
}

BYTE ReadCmosByte(BYTE byIndex) { return ReadIndexed(CMOS_INDEX_PORT, CMOS_DATA_PORT, byIndex); }

void WriteCmosByte(BYTE byIndex, BYTE byValue) { WriteIndexed(CMOS_INDEX_PORT, CMOS_DATA_PORT, byIndex, byValue); }

BYTE ReadExtCmosByte(BYTE byIndex) { return ReadIndexed(EXT_CMOS_INDEX_PORT, EXT_CMOS_DATA_PORT, byIndex); }

void WriteExtCmosByte(BYTE byIndex, BYTE byValue) {
  WriteIndexed(EXT_CMOS_INDEX_PORT, EXT_CMOS_DATA_PORT, byIndex, byValue);
}

void Cpuid(DWORD dwLeaf, DWORD dwSubLeaf, DWORD* pdwEax, DWORD* pdwEbx, DWORD* pdwEcx, DWORD* pdwEdx) {
  SMI_REGISTERS* pCpu = SmiProcessorRegisters();
  pCpu->dwEax = dwLeaf;
  pCpu->dwEcx = dwSubLeaf;
  DWORD adwOut[4] = {};
  MachineCpuid(dwLeaf, adwOut);
  // The four answers replace the processor registers, as the instruction does, so the ECX left
  // here is what a following CpuidRaw passes on.
  pCpu->dwEax = adwOut[0];
  pCpu->dwEbx = adwOut[1];
  pCpu->dwEcx = adwOut[2];
  pCpu->dwEdx = adwOut[3];
  if (pdwEax) *pdwEax = adwOut[0];
  if (pdwEbx) *pdwEbx = adwOut[1];
  if (pdwEcx) *pdwEcx = adwOut[2];
  if (pdwEdx) *pdwEdx = adwOut[3];
}

void CpuidRaw(DWORD dwLeaf, DWORD* pdwEax, DWORD* pdwEbx, DWORD* pdwEcx, DWORD* pdwEdx) {
  // The sub-leaf is whatever ECX holds from an earlier call. Where a leaf depends on it, call
  // Cpuid with an explicit value.
  Cpuid(dwLeaf, SmiProcessorRegisters()->dwEcx, pdwEax, pdwEbx, pdwEcx, pdwEdx);
}

int ZYRCpuId(DWORD, DWORD dwLeaf, DWORD dwSubLeaf, DWORD adwRegs[4]) {
  if (adwRegs) Cpuid(dwLeaf, dwSubLeaf, &adwRegs[0], &adwRegs[1], &adwRegs[2], &adwRegs[3]);
  return STATUS_NOT_FOUND;
}

int ZYRCpuIdExt(DWORD dwReserved, DWORD dwLeaf, DWORD dwSubLeaf, DWORD adwRegs[4]) {
  return ZYRCpuId(dwReserved, dwLeaf | 0x80000000u, dwSubLeaf, adwRegs);
}

// The simulated processor has no model-specific registers: reads give 0 and
// writes go nowhere; the wait stays.
void ReadMsr(DWORD, DWORD* pdwLow, DWORD* pdwHigh) {
  if (pdwLow) *pdwLow = 0;
  if (pdwHigh) *pdwHigh = 0;
  ZYRDelayMs(HW_ACCESS_WAIT_MS);
}

void WriteMsr(DWORD, DWORD, DWORD) { ZYRDelayMs(HW_ACCESS_WAIT_MS); }

// The read and write calls differ only in the command byte; the buffer's physical address travels
// in ESI.
BYTE HdcpReadSmi(DWORD dwPhysBuffer) { return RaiseHdcpDoor(HDCP_READ_COMMAND, dwPhysBuffer); }

BYTE HdcpWriteSmi(DWORD dwPhysBuffer) { return RaiseHdcpDoor(HDCP_WRITE_COMMAND, dwPhysBuffer); }

DWORD SmiCallWithAuth(SMI_REGISTERS* pSmiRegisters) {
  if (!pSmiRegisters) return OVRIX_FUN_NOT_SUPPORTED;
  // A copy, so that the session code can change EBX for this call while the caller's record keeps
  // its own value.
  DWORD dwEbx = pSmiRegisters->dwEbx;
  // The session is told the function number from AH, so EAX 8312h passes 83h. On a refusal no
  // register has been loaded, no SMI is raised and there is no session to leave.
  if (!SmiSessionEnter(static_cast<BYTE>(pSmiRegisters->dwEax >> 8), &dwEbx)) return SMI_LOCKED_BY_OTHER;
  // ECX is the record's (its callers clear it), not a byte left by an earlier stub.
  SMI_REGISTERS* pCpu = SmiProcessorRegisters();
  pCpu->dwEax = pSmiRegisters->dwEax;
  pCpu->dwEbx = dwEbx;
  pCpu->dwEcx = pSmiRegisters->dwEcx;
  pCpu->dwEsi = pSmiRegisters->dwEsi;
  pCpu->dwEdi = pSmiRegisters->dwEdi;
  // DX comes from g_wSmiPort; the dwEdx in the caller's record is not used.
  g_sSmiRegs.wDx = g_wSmiPort;
  SetLowWord(&pCpu->dwEdx, g_sSmiRegs.wDx);
  SmiWritePort();
  // Only EAX, ECX and ESI are returned. EBX, EDX and EDI in the caller's record still hold the
  // request afterwards.
  pSmiRegisters->dwEax = pCpu->dwEax;
  pSmiRegisters->dwEcx = pCpu->dwEcx;
  pSmiRegisters->dwEsi = pCpu->dwEsi;
  g_sSmiRegs.dwEax = pCpu->dwEax;
  // Left only after the answer has been copied out, so that the registers are read while the
  // session is still held.
  SmiSessionLeave();
  return pSmiRegisters->dwEax;
}

BYTE SmiWithSignature(DWORD dwEbx, BYTE byAl, DWORD dwEsi) {
  SMI_REGISTERS* pCpu = SmiProcessorRegisters();
  g_sSmiRegs.dwEbx = dwEbx;
  g_sSmiRegs.dwEsi = dwEsi;
  g_sSmiRegs.byAl = byAl;
  g_sSmiRegs.wDx = g_wSmiPort;
  pCpu->dwEbx = dwEbx;
  pCpu->dwEsi = dwEsi;
  // Only AL is replaced, so AH goes out as the last call left it. ECX and EDI are not loaded
  // either.
  SetLowByte(&pCpu->dwEax, byAl);
  SetLowWord(&pCpu->dwEdx, g_sSmiRegs.wDx);
  SmiWritePort();
  g_sSmiRegs.byAl = static_cast<BYTE>(pCpu->dwEax);
  ZYRDelayMs(HW_ACCESS_WAIT_MS);
  return g_sSmiRegs.byAl;
}

BYTE CallbackSmi(DWORD dwEdi, DWORD dwEsi, DWORD dwEcx, BYTE byAl) {
  SMI_REGISTERS* pCpu = SmiProcessorRegisters();
  g_sSmiRegs.dwEbx = CALLBACK_SIGNATURE;
  g_sSmiRegs.dwEdi = dwEdi;
  g_sSmiRegs.dwEsi = dwEsi;
  g_sSmiRegs.dwEcx = dwEcx;
  g_sSmiRegs.byAl = byAl;
  g_sSmiRegs.wDx = g_wSmiPort;
  pCpu->dwEbx = CALLBACK_SIGNATURE;
  pCpu->dwEdi = dwEdi;
  pCpu->dwEsi = dwEsi;
  pCpu->dwEcx = dwEcx;
  SetLowByte(&pCpu->dwEax, byAl);
  SetLowWord(&pCpu->dwEdx, g_sSmiRegs.wDx);
  SmiWritePort();
  // The returned ECX is available only in g_sSmiRegs.dwEcx, so a caller that wants it must read it
  // before the next call overwrites it.
  g_sSmiRegs.dwEcx = pCpu->dwEcx;
  g_sSmiRegs.byAl = static_cast<BYTE>(pCpu->dwEax);
  ZYRDelayMs(HW_ACCESS_WAIT_MS);
  return g_sSmiRegs.byAl;
}

DWORD GetFlashSizeFromCode(const BYTE* pbyFlashDevice, DWORD dwRecordSize) {
  if (!pbyFlashDevice || dwRecordSize < 1) return 0;
  BYTE byCode = pbyFlashDevice[0];
  // Code FFh means that the size is stored as a little-endian dword at offset 68, so the record
  // must have at least 72 bytes. It is read byte by byte and needs no alignment.
  if (byCode == 0xFF) {
    if (dwRecordSize < FLASH_DEVICE_SIZE_OFFSET + 4) return 0;
    const BYTE* p = pbyFlashDevice + FLASH_DEVICE_SIZE_OFFSET;
    return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24;
  }
  // Code 0 and codes 16 to 254 give 0, meaning no known size.
  if (byCode < 1 || byCode > 15) return 0;
  // Code 1 is 128 KB and each step doubles it: code 8 gives 1000000h, or 16 MB. Code 15 gives
  // 80000000h, the last that fits in 32 bits.
  return DWORD{0x20000} << (byCode - 1);
}

void ShowProgressSpinner(DWORD dwCounter) {
  static const char acSpinner[3] = {'\\', '|', '/'};
  // The carriage return with no newline redraws the same console line. The character follows the
  // counter modulo 3, so counter 4 shows the bar.
  ZYRPrintf("\rNow processing... %c", acSpinner[dwCounter % 3]);
}
