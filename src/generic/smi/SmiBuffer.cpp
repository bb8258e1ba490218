#include "generic/smi/SmiBuffer.h"

#include "generic/common/Acpi.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxDpmi.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "machine/MachineConst.h"
#include "machine/MachineIf.h"

SMI_MEM_TYPE g_iSmiMemType = SMI_MEM_NONE;
RESERVED_MEM_RECORD g_sReservedMem = {};

namespace {

constexpr BYTE FUNCTION_GET_RESERVED_MEM = 0x83;
constexpr DWORD PARAGRAPH = 16;

// Remembers the table lookup. Two zero values with bAsked set mean that the lookup was made and
// gave no buffer.
struct ACPI_CMD_BUFFER {
  BYTE bAsked;
  DWORD dwAddress;
  DWORD dwSize;
};
ACPI_CMD_BUFFER g_sAcpiCmdBuffer = {};

// The firmware names the range; one that passes 4 GB would have its physical
// addresses wrap to low memory, and is no buffer.
bool HasReservedBuffer() {
  // The sum is taken in 64 bits: address FFFFF000h with size 2000h gives 100001000h and is
  // refused, where a 32-bit sum would wrap to 1000h and pass.
  return g_sReservedMem.dwAddress != 0 && g_sReservedMem.dwSize != 0 &&
         QWORD{g_sReservedMem.dwAddress} + g_sReservedMem.dwSize <= MACHINE_PHYS_LIMIT;
}

// These modes share one access path, through a selector, and their memory is not released by
// FreeSmiBuffer.
bool IsReservedMode(SMI_MEM_TYPE iMode) {
  return iMode == SMI_MEM_ACPI_TABLE || iMode == SMI_MEM_RESERVED || iMode == SMI_MEM_CMD_BUF_V2;
}

// One access of dwLength bytes (at least one) through the host: map,
// descriptor, base, limit, the run in one copy, release. Exactly one of
// pbyRead and pbyWrite is set. Each step is checked; what was made is
// released on any refusal.
bool AccessThroughSelector(DWORD dwPhysical, DWORD dwLength, BYTE* pbyRead, const BYTE* pbyWrite) {
  DWORD dwLinear = 0;
  if (!DpmiMapPhysical(dwPhysical, dwLength, &dwLinear)) return false;
  WORD wSelector = 0;
  bool bDone = false;
  if (DpmiAllocDescriptor(&wSelector)) {
    // The limit is the last valid offset, so 4 bytes give 3. A length of 0 would give FFFFFFFFh,
    // which is why the buffer copies return before this point when there is nothing to move. The
    // chain stops at the first refused step.
    bDone = DpmiSetSegmentBase(wSelector, dwLinear) && DpmiSetSegmentLimit(wSelector, dwLength - 1) &&
            (pbyWrite ? DpmiWriteBlock(wSelector, 0, pbyWrite, dwLength) : DpmiReadBlock(wSelector, 0, pbyRead, dwLength));
    // Reached whether or not the copy worked, so a refusal does not leak the descriptor; the
    // mapping below is undone even when no descriptor was given.
    DpmiFreeDescriptor(wSelector);
  }
  DpmiUnmapPhysical(dwLinear);
  return bDone;
}

bool InRange(const SMI_BUFFER* pSmiBuffer, DWORD dwOffset, DWORD dwSize) {
  // Widened so that a large offset cannot wrap back into range. The end itself is allowed: in a
  // 16-byte buffer, offset 12 with size 4 passes and size 5 does not.
  if (QWORD{dwOffset} + dwSize <= pSmiBuffer->dwSize) return true;
  ZYRPrintf("Access is out of range.");
  return false;
}

bool ReportUnsupportedType(const SMI_BUFFER* pSmiBuffer) {
  ZYRPrintf("This MemType(%d) is Unsupported\n", pSmiBuffer->MemType);
  return false;
}

// The reserved buffer lies above 1 MB: one mapping and descriptor for the
// whole run of a call, not one per dword.
bool WriteReserved(DWORD dwBase, const BYTE* pbySrc, DWORD dwSize) {
  return AccessThroughSelector(dwBase, dwSize, nullptr, pbySrc);
}

bool ReadReserved(DWORD dwBase, BYTE* pbyDst, DWORD dwSize) { return AccessThroughSelector(dwBase, dwSize, pbyDst, nullptr); }

// The DPMI host's DOS memory services (0100h/0101h); the block's segment
// stands for its selector.
bool HostAllocDosBlock(WORD wParagraphs, WORD* pwSegment) { return MachineDosAlloc(wParagraphs, pwSegment); }
void HostFreeDosBlock(WORD wSegment) { MachineDosFree(wSegment); }

}  // namespace

// --- The mode ----------------------------------------------------------------

void SetSmiMemType(SMI_MEM_TYPE iMemType) { g_iSmiMemType = iMemType; }

int GetSmiMemType() { return g_iSmiMemType; }

RESERVED_MEM_RECORD* GetReservedMemRecord() { return &g_sReservedMem; }

BYTE ZYRGetReservedMemOVRIX(DWORD* pdwAddress, DWORD* pdwSize, DWORD* pdwImageBuffer, DWORD* pdwImageSize) {
  SMI_REGISTERS sRegs = {};
  // The function number goes in AH and the low byte of the SMI value in AL, so a value of 12h
  // gives 8312h.
  sRegs.dwEax = DWORD{FUNCTION_GET_RESERVED_MEM} << 8 | (GetSmiValue() & 0xFF);
  sRegs.dwEbx = OVRIX_SIGNATURE;
  sRegs.dwEdx = GetSmiPort();
  BYTE byStatus = static_cast<BYTE>(SmiRegisterCallWithAuth(&sRegs));
  if (IsDebugMode()) TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  // On any other status the outputs keep their old contents, so a caller that tests them must
  // clear them first.
  if (byStatus != OVRIX_SUCCESS) return byStatus;
  if (pdwAddress != nullptr) *pdwAddress = sRegs.dwEcx;
  if (pdwSize != nullptr) *pdwSize = sRegs.dwEdx;
  if (pdwImageBuffer != nullptr) *pdwImageBuffer = sRegs.dwEsi;
  if (pdwImageSize != nullptr) *pdwImageSize = sRegs.dwEdi;
  return byStatus;
}

BYTE LoadReservedMemRecord() {
  return ZYRGetReservedMemOVRIX(&g_sReservedMem.dwAddress, &g_sReservedMem.dwSize, &g_sReservedMem.dwImageBuffer,
                                &g_sReservedMem.dwImageSize);
}

void GetAcpiCmdBuffer(DWORD* pdwAddress, DWORD* pdwSize) {
  if (!g_sAcpiCmdBuffer.bAsked) {
    // Set before the lookup, so a failed one is remembered too and not repeated on each call.
    g_sAcpiCmdBuffer.bAsked = 1;
    // A failed lookup may have stored one of the two values, so both are cleared.
    if (GetReservedMemAcpi(&g_sAcpiCmdBuffer.dwAddress, &g_sAcpiCmdBuffer.dwSize) != 0) {
      g_sAcpiCmdBuffer.dwAddress = 0;
      g_sAcpiCmdBuffer.dwSize = 0;
    }
  }
  if (g_sAcpiCmdBuffer.dwAddress == 0 || g_sAcpiCmdBuffer.dwSize == 0) return;
  if (pdwAddress != nullptr) *pdwAddress = g_sAcpiCmdBuffer.dwAddress;
  if (pdwSize != nullptr) *pdwSize = g_sAcpiCmdBuffer.dwSize;
}

int InitAcpiCmdBuf() {
  // A mode that was set earlier, here or by SetSmiMemType, stays in force, and the reserved record
  // is then not loaded here.
  if (g_iSmiMemType != SMI_MEM_NONE) return 0;
  g_sReservedMem = RESERVED_MEM_RECORD{};
  // The status is not needed: the record was just cleared, so after a failure its address and size
  // are still 0 and HasReservedBuffer refuses it.
  LoadReservedMemRecord();
  if (HasReservedBuffer()) {
    g_iSmiMemType = SMI_MEM_RESERVED;
    if (IsDebugMode()) {
      TRACE_NAMED("Type:%d\n", g_iSmiMemType);
      TRACE_NAMED("Using the Ovrix(0x83) command buffer(0x%x) as physical memory  size:0x%x\n",
                  g_sReservedMem.dwAddress, g_sReservedMem.dwSize);
      TRACE_NAMED("ImageBuffer = 0x%x, 0x%x\n", g_sReservedMem.dwImageBuffer, g_sReservedMem.dwImageSize);
    }
    return 0;
  }
  // Only address and size can be replaced here. If the table offers nothing, the values from
  // function 83h remain and the next test refuses them again.
  GetAcpiCmdBuffer(&g_sReservedMem.dwAddress, &g_sReservedMem.dwSize);
  if (HasReservedBuffer()) {
    g_iSmiMemType = SMI_MEM_ACPI_TABLE;
    if (IsDebugMode()) {
      TRACE_NAMED("Type:%d\n", g_iSmiMemType);
      TRACE_NAMED("Using the command buffer(0x%x) as physical memory  size:0x%x \n", g_sReservedMem.dwAddress,
                  g_sReservedMem.dwSize);
    }
    return 0;
  }
  g_iSmiMemType = SMI_MEM_DOS;
  if (IsDebugMode()) TRACE_NAMED("Type:%d\n", g_iSmiMemType);
  return 0;
}

// --- Buffers -----------------------------------------------------------------

bool AllocDosMemory(DWORD dwSize, DWORD* pdwPhysAddr, SMI_BUFFER* pSmiBuffer) {
  if (pSmiBuffer == nullptr) return false;
  // Rounds up to whole paragraphs: 16 bytes take 1, 17 take 2. In 32 bits a size of FFFFFFFFh
  // would wrap to a count of 0; here it gives 10000000h and is refused below.
  QWORD qwParagraphs = (QWORD{dwSize} + PARAGRAPH - 1) / PARAGRAPH;
  if (qwParagraphs == 0) qwParagraphs = 1;  // a size-0 request still gets a block to point at
  // The largest block is therefore FFFFh * 16 = FFFF0h bytes.
  if (qwParagraphs > SMI_DOS_MAX_PARAGRAPHS) return false;
  WORD wSegment = 0;
  if (!HostAllocDosBlock(static_cast<WORD>(qwParagraphs), &wSegment)) return false;
  pSmiBuffer->iSelector = wSegment;
  // A real-mode segment counts 16-byte units, so segment 2000h lies at physical address 20000h.
  pSmiBuffer->dwPhysAddr = DWORD{wSegment} * PARAGRAPH;
  if (pdwPhysAddr != nullptr) *pdwPhysAddr = pSmiBuffer->dwPhysAddr;
  return true;
}

bool AllocSmiBuffer(DWORD dwSize, SMI_BUFFER* pSmiBuffer) {
  if (pSmiBuffer == nullptr) return false;
  if (IsReservedMode(g_iSmiMemType) && HasReservedBuffer()) {
    if (g_sReservedMem.dwSize < dwSize) return false;
    pSmiBuffer->MemType = g_iSmiMemType;
    // Nothing is set aside here: each buffer taken in these modes starts at the same address, so
    // two in use at once overwrite each other.
    pSmiBuffer->dwPhysAddr = g_sReservedMem.dwAddress;
    pSmiBuffer->dwSize = dwSize;
    return true;
  }
  if (!AllocDosMemory(dwSize, nullptr, pSmiBuffer)) return false;
  pSmiBuffer->MemType = SMI_MEM_DOS;
  // The size asked for, not the rounded block size, so InRange stops at the bytes requested.
  pSmiBuffer->dwSize = dwSize;
  return true;
}

bool CanTakeSmiBuffer(DWORD dwSize) {
  SMI_BUFFER sBuffer = {};
  if (!AllocSmiBuffer(dwSize, &sBuffer)) return false;
  FreeSmiBuffer(&sBuffer);
  return true;
}

DWORD GetSharedSmiBufferSize() {
  return IsReservedMode(g_iSmiMemType) && HasReservedBuffer() ? g_sReservedMem.dwSize : 0;
}

void FreeSmiBuffer(SMI_BUFFER* pSmiBuffer) {
  // The reserved range belongs to the firmware and is not given back. Resetting the type below
  // makes a second call on the same buffer do nothing.
  if (pSmiBuffer == nullptr || pSmiBuffer->MemType != SMI_MEM_DOS) return;
  HostFreeDosBlock(static_cast<WORD>(pSmiBuffer->iSelector));
  pSmiBuffer->MemType = SMI_MEM_NONE;
}

bool SmiBufferWrite(SMI_BUFFER* pSmiBuffer, DWORD dwOffset, const BYTE* pbySrc, DWORD dwSize) {
  if (pSmiBuffer == nullptr || (pbySrc == nullptr && dwSize != 0)) return false;
  if (!InRange(pSmiBuffer, dwOffset, dwSize)) return false;
  // Tested after the range check, so a zero-length copy beyond the end still fails.
  if (dwSize == 0) return true;
  if (pSmiBuffer->MemType == SMI_MEM_DOS) {
    return ZYRWritePhyMem(pSmiBuffer->dwPhysAddr + dwOffset, 0, pbySrc, dwSize);
  }
  if (IsReservedMode(pSmiBuffer->MemType)) return WriteReserved(pSmiBuffer->dwPhysAddr + dwOffset, pbySrc, dwSize);
  // A buffer that was already freed ends here, since FreeSmiBuffer leaves its type at
  // SMI_MEM_NONE.
  return ReportUnsupportedType(pSmiBuffer);
}

// Mirrors SmiBufferWrite check for check. When a range or type check fails, pbyDst is left
// untouched.
bool SmiBufferRead(SMI_BUFFER* pSmiBuffer, DWORD dwOffset, BYTE* pbyDst, DWORD dwSize) {
  if (pSmiBuffer == nullptr || (pbyDst == nullptr && dwSize != 0)) return false;
  if (!InRange(pSmiBuffer, dwOffset, dwSize)) return false;
  if (dwSize == 0) return true;
  if (pSmiBuffer->MemType == SMI_MEM_DOS) {
    return ZYRReadPhyMem(pSmiBuffer->dwPhysAddr + dwOffset, 0, pbyDst, dwSize);
  }
  if (IsReservedMode(pSmiBuffer->MemType)) return ReadReserved(pSmiBuffer->dwPhysAddr + dwOffset, pbyDst, dwSize);
  return ReportUnsupportedType(pSmiBuffer);
}

bool SmiBufferClear(SMI_BUFFER* pSmiBuffer, DWORD dwOffset, DWORD dwSize) {
  static const BYTE abyZeros[256] = {};
  // Works in pieces of at most 256 bytes: 600 bytes go as 256, 256 and 88. The range is checked
  // for each piece, so when a later one fails the earlier ones are already zeroed.
  while (dwSize > 0) {
    DWORD dwPiece = dwSize < sizeof(abyZeros) ? dwSize : static_cast<DWORD>(sizeof(abyZeros));
    if (!SmiBufferWrite(pSmiBuffer, dwOffset, abyZeros, dwPiece)) return false;
    dwOffset += dwPiece;
    dwSize -= dwPiece;
  }
  return true;
}

// --- Physical access by selector ----------------------------------------------

bool ReadPhysDwordChecked(DWORD dwAddress, DWORD* pdwValue) {
  BYTE abyBytes[4] = {};
  // On a refusal *pdwValue is not written. The bytes are joined lowest address first, so 78h 56h
  // 34h 12h reads as 12345678h.
  if (!AccessThroughSelector(dwAddress, 4, abyBytes, nullptr)) return false;
  *pdwValue = DWORD{abyBytes[0]} | DWORD{abyBytes[1]} << 8 | DWORD{abyBytes[2]} << 16 | DWORD{abyBytes[3]} << 24;
  return true;
}

bool WritePhysChecked(DWORD dwAddress, DWORD dwValue, DWORD dwWidth) {
  if (dwWidth != 1 && dwWidth != 2 && dwWidth != 4) return false;
  BYTE abyBytes[4];
  // Lowest byte first, so a narrow write takes the low part of the value: 12345678h with width 2
  // stores 78h, then 56h.
  for (DWORD i = 0; i < 4; ++i) abyBytes[i] = static_cast<BYTE>(dwValue >> (8 * i));
  return AccessThroughSelector(dwAddress, dwWidth, nullptr, abyBytes);
}

DWORD ReadPhysDwordBySelector(DWORD dwAddress, DWORD dwIndex) {
  DWORD dwValue = 0xFFFFFFFF;
  // The index counts dwords, so index 3 reads 12 bytes further on. Memory that really holds
  // FFFFFFFFh looks like a refusal; ReadPhysDwordChecked tells them apart.
  if (!ReadPhysDwordChecked(dwAddress + 4 * dwIndex, &dwValue)) return 0xFFFFFFFF;
  return dwValue;
}

// DOS blocks still held by callers are not released here; their buffers can still be freed, since
// FreeSmiBuffer looks only at the buffer.
void ResetSmiBufferState() {
  g_iSmiMemType = SMI_MEM_NONE;
  g_sReservedMem = RESERVED_MEM_RECORD{};
  g_sAcpiCmdBuffer = ACPI_CMD_BUFFER{};
}

void WritePhysBySelector(DWORD dwAddress, DWORD dwOffset, DWORD dwValue, DWORD dwWidth) {
  // The result is dropped; a caller that must know whether the write took place uses
  // WritePhysChecked.
  WritePhysChecked(dwAddress + dwOffset, dwValue, dwWidth);
}
