// The flash part wrappers: part information (13h), block read (14h), block
// write (15h), completion (16h) and the secure capsule function (48h).
#include "generic/smi/smi_func.h"

#include "generic/smi/smi_func_call.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"

using namespace smifunc;

namespace {

constexpr BYTE FN_ROM_INFO = 0x13;
constexpr BYTE FN_READ_ROM = 0x14;
constexpr BYTE FN_WRITE_ROM = 0x15;
constexpr BYTE FN_FLASH_COMPLETE = 0x16;
constexpr BYTE CLEAR_CMOS_MAX = 1;
constexpr BYTE COMPLETE_ACTION_MAX = 2;

// The locked byte is tested before the shared table, so a block read can report STATUS_LOCKED;
// other bytes get the same mapping as in the write path, which calls MapStatus directly.
int MapReadStatus(BYTE byStatus) {
  if (byStatus == FBTS_ME_LOCKED) return STATUS_LOCKED;
  return MapStatus(byStatus);
}

}  // namespace

// The buffer holds the device record at 0 and the map right behind it. Nothing is copied in
// beforehand, and both outputs stay untouched when the firmware answers with an error.
int ZYRGetBiosRomInfo(void* pDevice, void* pMap, DWORD dwMapSize, BYTE byCl) {
  TRACE_ENTRY();
  if (pDevice == nullptr || pMap == nullptr) {
    TRACE_NAMED("pFbtsFlashDevice or pFdBlockMapBuffer is null\n");
    return STATUS_NULL_PARAMETER;
  }
  // The firmware may write a map of its own length: the area never shrinks below its minimum.
  const DWORD dwMapArea = dwMapSize > BLOCK_MAP_MIN_AREA ? dwMapSize : BLOCK_MAP_MIN_AREA;
  CallBuffer sBuffer;
  // The sum is made in 64 bits: a map size near 0xFFFFFFFF plus the record size would wrap in 32
  // bits and ask for a tiny buffer.
  if (!sBuffer.Take(QWORD{FLASH_DEVICE_RECORD_SIZE} + dwMapArea)) return STATUS_OUT_OF_RESOURCES;
  SMI_REGISTERS sRegs = MakeRegisters(FN_ROM_INFO, byCl, sBuffer.Address(FLASH_DEVICE_RECORD_SIZE), sBuffer.Address(0));
  const BYTE byStatus = CallRegisters(&sRegs);
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  // The caller gets dwMapSize bytes even when the map area was enlarged to the minimum; the rest
  // is dropped.
  if (byStatus == OVRIX_SUCCESS &&
      (!sBuffer.Read(0, pDevice, FLASH_DEVICE_RECORD_SIZE) || !sBuffer.Read(FLASH_DEVICE_RECORD_SIZE, pMap, dwMapSize))) {
    return STATUS_INVALID_PARAMETER;
  }
  return MapStatus(byStatus);
}

// A NULL buffer passes only with size 0. The caller's buffer is filled on success alone, so after
// an error it still holds its old contents.
int ZYRDumpBiosRomFromAddr(BYTE* pbyBuffer, DWORD dwSize, DWORD dwAddress) {
  TRACE_ENTRY();
  if (pbyBuffer == nullptr && dwSize != 0) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  TRACE_NAMED("ReadRomAddress Address: 0x%x\n", dwAddress);
  SMI_REGISTERS sRegs = MakeRegisters(FN_READ_ROM, dwSize, sBuffer.Address(0), dwAddress);
  const BYTE byStatus = CallRegisters(&sRegs);
  TRACE_NAMED("  => ExecutionResult: 0x%x\n", byStatus);
  if (byStatus == OVRIX_SUCCESS && !sBuffer.Read(0, pbyBuffer, dwSize)) return STATUS_INVALID_PARAMETER;
  return MapReadStatus(byStatus);
}

int ZYRWriteBiosRomToAddr(DWORD dwAddress, DWORD dwSize, const BYTE* pbyData) {
  if (pbyData == nullptr && dwSize != 0) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyData, dwSize)) return STATUS_INVALID_PARAMETER;
  SMI_REGISTERS sRegs = MakeRegisters(FN_WRITE_ROM, dwSize, sBuffer.Address(0), dwAddress);
  const BYTE byStatus = CallRegisters(&sRegs);
  if (byStatus != OVRIX_SUCCESS) {
    TRACE_NAMED("WriteRomAddress Address: 0x%x\n", dwAddress);
    TRACE_NAMED("  => ExecutionResult: 0x%x\n", byStatus);
  }
  return MapStatus(byStatus);
}

// This uses the same function number as ZYRWriteBiosRomToAddr, but adds the force word, takes its
// arguments in another order and returns the answer byte without MapStatus.
int ZYRWriteBiosRomToAddrForceWrite(const BYTE* pbyData, DWORD dwSize, DWORD dwAddress, WORD wForce) {
  if (pbyData == nullptr && dwSize != 0) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyData, dwSize)) return STATUS_INVALID_PARAMETER;
  SMI_REGISTERS sRegs = MakeRegisters(FN_WRITE_ROM, dwSize, sBuffer.Address(0), dwAddress);
  // The OR keeps what MakeRegisters placed in EDX; a force word of 0x1234 adds 0x12340000. The
  // cast comes before the shift because a WORD is promoted to signed int, which 0x8000 << 16 would
  // overflow.
  sRegs.dwEdx |= DWORD{wForce} << 16;
  TRACE_NAMED("Address: 0x%x\n", dwAddress);
  const BYTE byStatus = CallRegisters(&sRegs);
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  return byStatus;
}

int ZYRFlashComplete(BYTE byClearCmos, BYTE byAction, const void* pRecord) {
  if (pRecord == nullptr) return STATUS_NULL_PARAMETER;
  if (byClearCmos > CLEAR_CMOS_MAX || byAction > COMPLETE_ACTION_MAX) return STATUS_INVALID_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(FLASH_COMPLETE_RECORD_SIZE)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pRecord, FLASH_COMPLETE_RECORD_SIZE)) return STATUS_INVALID_PARAMETER;
  // The two arguments share one register value: clear flag 1 with action 2 gives 0x0102.
  SMI_REGISTERS sRegs = MakeRegisters(FN_FLASH_COMPLETE, DWORD{byClearCmos} << 8 | byAction, sBuffer.Address(0), 0);
  const BYTE byStatus = CallRegisters(&sRegs);
  TRACE_NAMED("FlashComplete ExecutionResult: 0x%x\n", byStatus);
  return byStatus;
}

int ZYRSecureCapsuleFlash(const BYTE* pbyList, DWORD dwListSize, BYTE* pbyExtInfo, DWORD dwExtInfoSize, DWORD dwEcx,
                          DWORD* pdwEcxOut) {
  TRACE_ENTRY();
  if ((pbyList == nullptr && dwListSize != 0) || (pbyExtInfo == nullptr && dwExtInfoSize != 0)) {
    return STATUS_NULL_PARAMETER;
  }
  CallBuffer sBuffer;
  if (!sBuffer.Take(QWORD{dwListSize} + dwExtInfoSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyList, dwListSize) || !sBuffer.Write(dwListSize, pbyExtInfo, dwExtInfoSize)) {
    return STATUS_INVALID_PARAMETER;
  }
  // Preset to the input, so the caller gets its own value back if the call leaves the output
  // alone.
  DWORD dwEcxOut = dwEcx;
  const BYTE byStatus = OvrixSmi48h(sBuffer.Address(0), sBuffer.Address(dwListSize), dwEcx, &dwEcxOut);
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  // The extended information is read back whatever the status is. If this copy is refused, the
  // answer byte is lost and *pdwEcxOut is not written.
  if (!sBuffer.Read(dwListSize, pbyExtInfo, dwExtInfoSize)) return STATUS_INVALID_PARAMETER;
  if (pdwEcxOut != nullptr) *pdwEcxOut = dwEcxOut;
  return byStatus;
}
