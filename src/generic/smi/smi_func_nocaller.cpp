// The firmware calls without callers. Every length the firmware gives back
// (the callback result count, the structures it copies) is bounded by what
// the program sent before it is used.
#include "generic/smi/smi_func_nocaller.h"

#include <cstring>
#include <memory>

#include "generic/common/Acpi.h"
#include "generic/common/ByteFields.h"
#include "generic/smi/smi.h"
#include "generic/smi/smi_func.h"
#include "generic/smi/smi_func_call.h"
#include "generic/smi/dos/HwDoors.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

using namespace smifunc;

namespace {

constexpr BYTE FN_SECURE_CAPSULE = 0x48;
constexpr BYTE FN_CALLBACK = 0x52;
constexpr BYTE FN_BOOT_TYPE = 0x53;
constexpr BYTE CALLBACK_INVALID_PARAMETER = 0x03;
constexpr DWORD CALLBACK_ENTRY_SIZE = 4;  // 16-bit id, 16-bit status
constexpr DWORD TOQ_RECORD_SIZE = 20;
constexpr DWORD BOOT_TYPE_MIN_SIZE = 4;

// SMBIOS parameter blocks: the function number at 6, parameters from 8.
constexpr DWORD SMBIOS_FUNCTION_FIELD = 6;
constexpr DWORD SMBIOS_PARAMETERS = 8;
// The block ends 8 bytes after the start of its last field, 62 + 8 = 70, the same spacing as
// between the other fields. The five pointers fill 8 to 27, below the first field at 30.
constexpr DWORD DMI_INFO_BLOCK_SIZE = 70;
constexpr DWORD DMI_INFO_FIELDS[] = {30, 38, 46, 54, 62};  // revision, count, largest, address, length
constexpr DWORD DMI_STRUCT_HANDLE_FIELD = 20;
constexpr DWORD DMI_STRUCT_BUFFER_FIELD = 24;
constexpr DWORD DMI_MODIFY_BLOCK_SIZE = 292;
constexpr DWORD DMI_MODIFY_DATA_FIELD = 21;
// The answer is a 4-byte value at 19, which ends exactly at 23.
constexpr DWORD CONTROL_BLOCK_SIZE = 23;
constexpr DWORD CONTROL_DATA_FIELD = 19;
constexpr DWORD GPNV_INFO_BLOCK_SIZE = 36;
constexpr DWORD GPNV_INFO_FIELDS[] = {26, 28, 30, 32};  // handle, minimum size, GPNV size, storage base
// The read parameters run from 8 to 21, so the lock word follows at 22 and the data at 24. The
// write parameters end at 19, because the lock word is passed by value there, and the data starts
// at 20.
constexpr DWORD GPNV_READ_LOCK_FIELD = 22;
constexpr DWORD GPNV_READ_DATA_FIELD = 24;
constexpr DWORD GPNV_WRITE_DATA_FIELD = 20;

constexpr DWORD FACP_PM1A_CNT_BLK = 64;
// The mask covers bits 10 to 12, and the shift below must match its lowest bit.
constexpr WORD PM1_SLP_TYP_MASK = 0x1C00;
constexpr int PM1_SLP_TYP_SHIFT = 10;
constexpr WORD PM1_SLP_EN = 0x2000;

// Both codes are negative so that they can't be mistaken for an answer byte, which lies between 0
// and 255.
constexpr int SMBIOS_NO_HEAP = -1;
constexpr int SMBIOS_NO_BUFFER = -2;

// A zeroed heap block, freed when it goes out of scope.
class HeapBlock {
 public:
  // A failed allocation leaves the pointer null while Size() still gives the requested size. The
  // accessors check neither the pointer nor the offset, so Ok() has to be tested before any of
  // them is used.
  explicit HeapBlock(DWORD dwSize) : m_dwSize(dwSize) {
    m_pby = static_cast<BYTE*>(ZYRMalloc(dwSize));
    if (m_pby) ZYRSetMem(m_pby, 0, dwSize);
  }
  // A copy would hold the same pointer, and the second destructor would free the block again.
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  ~HeapBlock() {
    if (m_pby) ZYRFree(m_pby);
  }
  bool Ok() const { return m_pby != nullptr; }
  BYTE* Data() { return m_pby; }
  DWORD Size() const { return m_dwSize; }
  // Written byte by byte, low byte first, so the offset needs no alignment.
  void PutWord(DWORD dwOffset, WORD wValue) {
    m_pby[dwOffset] = static_cast<BYTE>(wValue);
    m_pby[dwOffset + 1] = static_cast<BYTE>(wValue >> 8);
  }
  void PutDword(DWORD dwOffset, DWORD dwValue) { WriteLe32(m_pby + dwOffset, dwValue); }
  WORD Word(DWORD dwOffset) const { return static_cast<WORD>(m_pby[dwOffset] | m_pby[dwOffset + 1] << 8); }
  DWORD Dword(DWORD dwOffset) const { return ReadLe32(m_pby + dwOffset); }

 private:
  BYTE* m_pby = nullptr;
  DWORD m_dwSize = 0;
};

// --- Callbacks --------------------------------------------------------------------

DWORD CallbackListEntries(const BYTE* pbyList) { return ReadLe32(pbyList); }

// The result area from its last entry to its first; the count the firmware
// gives is held to the entries the list has.
int WalkCallbackResults(const BYTE* pbyArea, DWORD dwListEntries, bool bTraceFailure) {
  DWORD dwCount = ReadLe32(pbyArea);
  // With 3 entries in the list and a count of 500 in the area, only 3 entries are walked; the area
  // was sized for no more.
  if (dwCount > dwListEntries) dwCount = dwListEntries;
  int iWalk = CALLBACK_WALK_DONE;
  // Counting down to 1 and indexing with i - 1 lets the unsigned counter stop cleanly, and a count
  // of 0 skips the loop and gives CALLBACK_WALK_DONE.
  for (DWORD i = dwCount; i > 0; i--) {
    const BYTE* pbyEntry = pbyArea + CALLBACK_LIST_HEAD_SIZE + (i - 1) * CALLBACK_ENTRY_SIZE;
    const WORD wId = static_cast<WORD>(pbyEntry[0] | pbyEntry[1] << 8);
    const WORD wStatus = static_cast<WORD>(pbyEntry[2] | pbyEntry[3] << 8);
    if (wStatus == CALLBACK_STATUS_DONE) continue;
    if (wStatus == CALLBACK_STATUS_DONE_NO_WRITE) {
      TRACE_NAMED("Callback is success but do NOT write variable\n");
      // One such entry is enough to change the outcome of the whole walk, but the walk goes on
      // because an entry nearer the start may still have failed.
      iWalk = CALLBACK_WALK_DONE_NO_WRITE;
      continue;
    }
    if (bTraceFailure) {
      TRACE_NAMED("The result of callback function is failed, and the callbackID is 0x%x.\n", wId);
    }
    // The first failure met from the end decides the result; entries before it are not looked at.
    return CALLBACK_WALK_FAILED;
  }
  return iWalk;
}

// One buffer holding the caller's data, the list and the result area, in
// this order; the area is zeroed so that a firmware that writes nothing
// leaves a count of 0.
class CallbackBuffer {
 public:
  // The list must not be NULL, since its entry count is read without a check; both callers test it
  // first. Walk and CopyDataBack rely on the sizes stored here and may be used only after this
  // returned true.
  bool Take(const BYTE* pbyList, const BYTE* pbyData, DWORD dwDataSize) {
    GetCallbackListSize(pbyList, &m_dwListSize);
    m_dwEntries = CallbackListEntries(pbyList);
    m_dwDataSize = dwDataSize;
    // One 4-byte slot for the count and one for each entry: 3 entries give 16 bytes. The addition
    // is done in 64 bits, so an entry count of 0xFFFFFFFF can't wrap to 0. From 0x3FFFFFFF entries
    // on, the size no longer fits a DWORD and the call is refused.
    const QWORD qwArea = CALLBACK_ENTRY_SIZE * (QWORD{m_dwEntries} + 1);
    if (qwArea > 0xFFFFFFFFull) return false;
    m_dwAreaSize = static_cast<DWORD>(qwArea);
    // This heap copy serves twice: its zeros clear the physical area now, and Walk reads the
    // firmware's results into it later.
    m_pArea = std::make_unique<HeapBlock>(m_dwAreaSize);
    if (!m_pArea->Ok() || !m_sBuffer.Take(QWORD{dwDataSize} + m_dwListSize + m_dwAreaSize)) return false;
    // Without data the first write is skipped, so a NULL data pointer is not handed to the buffer.
    return (dwDataSize == 0 || m_sBuffer.Write(0, pbyData, dwDataSize)) &&
           m_sBuffer.Write(dwDataSize, pbyList, m_dwListSize) &&
           m_sBuffer.Write(AreaOffset(), m_pArea->Data(), m_dwAreaSize);
  }
  // With no data this is the same address as the list's, because the list then starts at offset 0.
  DWORD DataAddress() const { return m_sBuffer.Address(0); }
  DWORD ListAddress() const { return m_sBuffer.Address(m_dwDataSize); }
  DWORD AreaAddress() const { return m_sBuffer.Address(AreaOffset()); }
  // Call this after the SMI. A refused read counts as a failed callback, so the callers then leave
  // their data alone.
  int Walk(bool bTraceFailure) {
    if (!m_sBuffer.Read(AreaOffset(), m_pArea->Data(), m_dwAreaSize)) return CALLBACK_WALK_FAILED;
    return WalkCallbackResults(m_pArea->Data(), m_dwEntries, bTraceFailure);
  }
  bool CopyDataBack(BYTE* pbyData) { return m_dwDataSize == 0 || m_sBuffer.Read(0, pbyData, m_dwDataSize); }

 private:
  DWORD AreaOffset() const { return m_dwDataSize + m_dwListSize; }
  CallBuffer m_sBuffer;
  std::unique_ptr<HeapBlock> m_pArea;
  DWORD m_dwListSize = 0, m_dwEntries = 0, m_dwDataSize = 0, m_dwAreaSize = 0;
};

// --- Boot type and SMBIOS ---------------------------------------------------------

int BootTypeCall(BYTE* pbyBuffer, DWORD dwRequest, bool bGiveBack) {
  if (!pbyBuffer) return STATUS_NULL_PARAMETER;
  // The buffer starts with its own total size, which the caller must set even for a query; that
  // many bytes are read from it. A size below 4 would not even cover this field.
  const DWORD dwSize = ReadLe32(pbyBuffer);
  if (dwSize < BOOT_TYPE_MIN_SIZE) return STATUS_INVALID_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyBuffer, dwSize)) return STATUS_INVALID_PARAMETER;
  SMI_REGISTERS sRegs = MakeRegisters(FN_BOOT_TYPE, dwRequest, 0, sBuffer.Address(0));
  const BYTE byStatus = CallRegisters(&sRegs);
  // The copy uses the size taken before the call, so a length the firmware changed in the buffer
  // can't enlarge it. It is made for failing answers too.
  if (bGiveBack) sBuffer.Read(0, pbyBuffer, dwSize);
  return byStatus;
}

// The SMBIOS door over the register record path: AH 00h, the command byte in AL.
BYTE SmbiosRegisterCall(DWORD dwEsi, DWORD dwEdi) {
  // The record starts as zeros, so the registers not set below go in as 0.
  SMI_REGISTERS sRegs = {};
  sRegs.dwEax = SMBIOS_COMMAND;
  sRegs.dwEbx = SMBIOS_SIGNATURE;
  sRegs.dwEdx = GetSmiPort();
  sRegs.dwEsi = dwEsi;
  sRegs.dwEdi = dwEdi;
  return CallRegisters(&sRegs);
}

// The block with its function number, and a pointer parameter at dwParameter
// to the field at dwField of the same block in the physical buffer.
void PutPointer(HeapBlock* pBlock, const CallBuffer& sBuffer, DWORD dwParameter, DWORD dwField) {
  // The address goes into the heap copy, so this has to happen before that copy is written to the
  // physical buffer. For the first DMI information field, parameter 8 receives the address of
  // offset 30.
  pBlock->PutDword(dwParameter, sBuffer.Address(dwField));
}

// The SMBIOS door through the signature door, for the control and GPNV
// functions: -1 without heap memory, -2 without a physical buffer, else the
// answer byte with the block read back on 00h.
template <typename FILL>
int SmbiosDoorCall(HeapBlock* pBlock, WORD wFunction, FILL fnFill) {
  if (!pBlock->Ok()) return SMBIOS_NO_HEAP;
  CallBuffer sBuffer;
  // The physical buffer is taken before the fill step because the pointers stored there need its
  // addresses.
  if (!sBuffer.Take(pBlock->Size())) return SMBIOS_NO_BUFFER;
  pBlock->PutWord(SMBIOS_FUNCTION_FIELD, wFunction);
  // The fill step runs after the heap check, so it may use the block's accessors freely, and
  // before the write, so that its values reach the firmware.
  fnFill(sBuffer);
  if (!sBuffer.Write(0, pBlock->Data(), pBlock->Size())) return STATUS_INVALID_PARAMETER;
  const BYTE byStatus = SmiWithSignature(SMBIOS_SIGNATURE, SMBIOS_COMMAND, sBuffer.Address(0));
  TRACE_NAMED("ExecutionResult 0x%x\n", byStatus);
  // After a failing answer the heap block still holds the request, not results. Callers therefore
  // compare the result with OVRIX_SUCCESS before they take fields from it.
  if (byStatus == OVRIX_SUCCESS && !sBuffer.Read(0, pBlock->Data(), pBlock->Size())) return STATUS_INVALID_PARAMETER;
  return byStatus;
}

// The result records are packed, with words at odd offsets such as 1, 3 and 9, so words are stored
// as single bytes.
void PutLe16(BYTE* pby, WORD wValue) {
  pby[0] = static_cast<BYTE>(wValue);
  pby[1] = static_cast<BYTE>(wValue >> 8);
}

}  // namespace

// --- Callbacks --------------------------------------------------------------------

int GetCallbackListSize(const BYTE* pbyList, DWORD* pdwSize) {
  // Only a NULL list gives -1; a NULL size pointer is accepted and nothing is stored.
  if (!pbyList) return -1;
  const DWORD dwEntries = CallbackListEntries(pbyList);
  DWORD dwSize = CALLBACK_LIST_HEAD_SIZE;
  // Each entry is two bytes, a name and its terminator, hence length + 3. Names of 5 and 3
  // characters add 8 and 6 bytes to the head. The walk ends by the count alone, so the list must
  // really hold that many terminated names.
  for (DWORD i = 0; i < dwEntries; i++) {
    const DWORD dwNameLength = static_cast<DWORD>(ZYRStrLen(reinterpret_cast<const char*>(pbyList + dwSize + 2)));
    dwSize += dwNameLength + 3;
  }
  if (pdwSize) *pdwSize = dwSize;
  return 0;
}

// The caller gets the answer byte, not the outcome of the walk; the walk only decides whether the
// data is copied back.
int ZYRCallbackID(const BYTE* pbyList, BYTE* pbyData, DWORD dwDataSize, DWORD dwEax) {
  if (!pbyList || (!pbyData && dwDataSize != 0)) return CALLBACK_WALK_FAILED;
  CallbackBuffer sBuffer;
  if (!sBuffer.Take(pbyList, pbyData, dwDataSize)) return STATUS_OUT_OF_RESOURCES;
  SMI_REGISTERS sRegs = MakeRegisters(0, sBuffer.AreaAddress(), sBuffer.DataAddress(), sBuffer.ListAddress());
  // EAX and EBX replace what MakeRegisters set for function 0, so these two lines must follow it.
  sRegs.dwEax = dwEax;
  sRegs.dwEbx = CALLBACK_SIGNATURE;
  const BYTE byStatus = CallRegisters(&sRegs);
  TRACE_NAMED("ExecutionResult=0x%x\n", byStatus);
  // The area is walked whatever the answer byte says. If the firmware wrote nothing, the count is
  // still 0, the walk is done, and the data is copied back.
  const int iWalk = sBuffer.Walk(false);
  TRACE_NAMED("Ret=0x%x\n", iWalk);
  if (iWalk != CALLBACK_WALK_FAILED) sBuffer.CopyDataBack(pbyData);
  return byStatus;
}

// Unlike ZYRCallbackID, this returns a walk outcome, and a missing buffer also becomes
// CALLBACK_WALK_FAILED.
int ZYROVRIXCallbackID(const BYTE* pbyList, BYTE* pbyRecord, DWORD dwRecordSize) {
  if (!pbyList || (!pbyRecord && dwRecordSize != 0)) return CALLBACK_WALK_FAILED;
  CallbackBuffer sBuffer;
  if (!sBuffer.Take(pbyList, pbyRecord, dwRecordSize)) return CALLBACK_WALK_FAILED;
  SMI_REGISTERS sRegs = MakeRegisters(FN_CALLBACK, sBuffer.AreaAddress(), sBuffer.DataAddress(), sBuffer.ListAddress());
  const BYTE byStatus = CallRegisters(&sRegs);
  TRACE_NAMED("ExecutionResult=0x%x\n", byStatus);
  if (byStatus == CALLBACK_INVALID_PARAMETER) {
    AppendMsgLog("OVRIX 52h invalid parameter.\nThere may be something wrong.\n");
  }
  // A firmware that did not take the call wrote no result area: that is not
  // a callback done.
  if (byStatus != OVRIX_SUCCESS) return CALLBACK_WALK_FAILED;
  const int iWalk = sBuffer.Walk(true);
  TRACE_NAMED("Ret=0x%x\n", iWalk);
  // Data also comes back for CALLBACK_WALK_DONE_NO_WRITE; only a failed walk leaves the caller's
  // record as it was.
  if (iWalk != CALLBACK_WALK_FAILED) sBuffer.CopyDataBack(pbyRecord);
  return iWalk;
}

int ZYRSmiCallBack(ZYR_SMI_CB_HDR* pHeader) {
  if (!pHeader) {
    TRACE_NAMED("ZYRSmiCBHdr is NULL\n");
    return STATUS_NULL_PARAMETER;
  }
  TRACE_NAMED("ZYRSmiCBCommonHdr->Type: 0x%x\n", pHeader->byType);
  const DWORD dwTotal = pHeader->wTotalSize;
  // A total below the header's size would leave dwResult, which is mapped after the call, outside
  // the bytes that are copied. The caller's record must be as long as this total says.
  if (dwTotal < sizeof(ZYR_SMI_CB_HDR)) return STATUS_INVALID_PARAMETER;
  // The 16 bytes after the signature are zero.
  BYTE abyToq[TOQ_RECORD_SIZE] = {'$', 'T', 'O', 'Q'};
  CallBuffer sBuffer;
  // The record comes first, then two copies of the signature record. With a total of 0x40 they lie
  // at 0x40 and 0x54, and the buffer takes 0x68 bytes.
  if (!sBuffer.Take(QWORD{dwTotal} + 2 * TOQ_RECORD_SIZE)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pHeader, dwTotal) || !sBuffer.Write(dwTotal, abyToq, TOQ_RECORD_SIZE) ||
      !sBuffer.Write(dwTotal + TOQ_RECORD_SIZE, abyToq, TOQ_RECORD_SIZE)) {
    return STATUS_INVALID_PARAMETER;
  }
  SMI_REGISTERS sRegs = MakeRegisters(FN_CALLBACK, sBuffer.Address(dwTotal + TOQ_RECORD_SIZE), sBuffer.Address(0),
                                      sBuffer.Address(dwTotal));
  const BYTE byStatus = CallRegisters(&sRegs);
  // Both answers are folded into one status, and the caller's header is left untouched.
  if (byStatus == OVRIX_FUN_NOT_SUPPORTED || byStatus == CALLBACK_INVALID_PARAMETER) {
    return OVRIX_FUN_NOT_SUPPORTED_STATUS;
  }
  // Any other answer, even an error, brings the record back, and its raw result is then replaced
  // by the mapped one.
  if (sBuffer.Read(0, pHeader, dwTotal)) {
    pHeader->dwResult = static_cast<DWORD>(OvrixMapCallbackResult(pHeader->dwResult));
  }
  return byStatus;
}

// --- Boot type --------------------------------------------------------------------

int ZYRSetBootTypeOrderInfo(BYTE* pbyBuffer) { return BootTypeCall(pbyBuffer, 2, false); }
// Odd requests read and even ones set: 1 and 2 for the order, 3 and 4 for the current type; 5
// reads the name. The reading calls pass true, so the answer overwrites the caller's buffer.
int ZYRGetBootTypeOrderInfo(BYTE* pbyBuffer) { return BootTypeCall(pbyBuffer, 1, true); }
int ZYRSetCurrentBootTypeInfo(BYTE* pbyBuffer) { return BootTypeCall(pbyBuffer, 4, false); }
int ZYRGetCurrentBootTypeInfo(BYTE* pbyBuffer) { return BootTypeCall(pbyBuffer, 3, true); }
int ZYRGetBootTypeName(BYTE* pbyBuffer) { return BootTypeCall(pbyBuffer, 5, true); }

// --- Secure capsule block ---------------------------------------------------------

int ZYRSecureCapsuleBlock(const BYTE* pbyRecord, DWORD dwEcx) {
  if (!pbyRecord) return STATUS_NULL_PARAMETER;
  HeapBlock sBlock(CAPSULE_BLOCK_SIZE);
  // A failed heap allocation returns 2 here, while a missing physical buffer returns
  // STATUS_OUT_OF_RESOURCES.
  if (!sBlock.Ok()) return 2;
  // Bytes 4 to 7 of the caller's record are left out and go to the firmware as zeros, as does
  // everything behind the record up to the block's size.
  ZYRCopyMem(sBlock.Data(), pbyRecord, 4);
  ZYRCopyMem(sBlock.Data() + 8, pbyRecord + 8, CAPSULE_BLOCK_RECORD_SIZE - 8);
  CallBuffer sBuffer;
  if (!sBuffer.Take(CAPSULE_BLOCK_SIZE)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, sBlock.Data(), CAPSULE_BLOCK_SIZE)) return STATUS_INVALID_PARAMETER;
  SMI_REGISTERS sRegs = MakeRegisters(FN_SECURE_CAPSULE, dwEcx, sBuffer.Address(0), 0);
  return MapStatus(CallRegisters(&sRegs));
}

// --- SMBIOS -----------------------------------------------------------------------

int ZYRSmiDumpDmiInfo(BYTE* pbyResult) {
  if (!pbyResult) return STATUS_NULL_PARAMETER;
  HeapBlock sBlock(DMI_INFO_BLOCK_SIZE);
  CallBuffer sBuffer;
  if (!sBlock.Ok() || !sBuffer.Take(DMI_INFO_BLOCK_SIZE)) return STATUS_OUT_OF_RESOURCES;
  sBlock.PutWord(SMBIOS_FUNCTION_FIELD, 0x50);
  // The loop sets the pointers at 8, 12, 16, 20 and 24 to the fields at 30, 38, 46, 54 and 62.
  for (DWORD i = 0; i < KAVRIT_ARRAY_COUNT(DMI_INFO_FIELDS); i++) {
    PutPointer(&sBlock, sBuffer, SMBIOS_PARAMETERS + 4 * i, DMI_INFO_FIELDS[i]);
  }
  if (!sBuffer.Write(0, sBlock.Data(), DMI_INFO_BLOCK_SIZE)) return STATUS_INVALID_PARAMETER;
  const BYTE byStatus = SmbiosRegisterCall(sBuffer.Address(0), sBuffer.Address(DMI_INFO_BLOCK_SIZE));
  TRACE_NAMED("ExecutionResult=0x%x\n", byStatus);
  // Cleared only once the call has been made, so a failing answer leaves zeros, while the earlier
  // returns leave the caller's result as it was.
  ZYRSetMem(pbyResult, 0, DMI_INFO_RESULT_SIZE);
  if (!sBuffer.Read(0, sBlock.Data(), DMI_INFO_BLOCK_SIZE) || byStatus != OVRIX_SUCCESS) return byStatus;
  // The fields are packed without gaps: a byte at 0, words at 1 and 3, a DWORD at 5 and a word at
  // 9, 11 bytes in all.
  pbyResult[0] = sBlock.Data()[DMI_INFO_FIELDS[0]];
  PutLe16(pbyResult + 1, sBlock.Word(DMI_INFO_FIELDS[1]));
  PutLe16(pbyResult + 3, sBlock.Word(DMI_INFO_FIELDS[2]));
  WriteLe32(pbyResult + 5, sBlock.Dword(DMI_INFO_FIELDS[3]));
  PutLe16(pbyResult + 9, sBlock.Word(DMI_INFO_FIELDS[4]));
  // ZYRSmiDumpDmiRawData sizes its block by this stored maximum, so this function should succeed
  // before structures are read.
  UpdateDmiMaxStructSize(sBlock.Word(DMI_INFO_FIELDS[2]));
  return byStatus;
}

int ZYRSmiDumpDmiRawData(WORD wHandle, BYTE* pbyStructure, DWORD dwStructureSize) {
  if (!pbyStructure) return STATUS_NULL_PARAMETER;
  const DWORD dwLargest = GetDmiMaxStructSize();
  // A largest structure of 256 bytes makes a block of 280: 24 bytes for header, pointers and
  // handle, then the structure.
  const DWORD dwBlockSize = DMI_STRUCT_BUFFER_FIELD + dwLargest;
  HeapBlock sBlock(dwBlockSize);
  CallBuffer sBuffer;
  if (!sBlock.Ok() || !sBuffer.Take(dwBlockSize)) return STATUS_OUT_OF_RESOURCES;
  sBlock.PutWord(SMBIOS_FUNCTION_FIELD, 0x51);
  PutPointer(&sBlock, sBuffer, SMBIOS_PARAMETERS, DMI_STRUCT_HANDLE_FIELD);
  PutPointer(&sBlock, sBuffer, SMBIOS_PARAMETERS + 4, DMI_STRUCT_BUFFER_FIELD);
  // The handle is passed by pointer, so its value sits in a field of its own inside the block.
  sBlock.PutWord(DMI_STRUCT_HANDLE_FIELD, wHandle);
  if (!sBuffer.Write(0, sBlock.Data(), dwBlockSize)) return STATUS_INVALID_PARAMETER;
  const BYTE byStatus = SmbiosRegisterCall(sBuffer.Address(0), sBuffer.Address(DMI_INFO_BLOCK_SIZE));
  TRACE_NAMED("return 0x%x\n", byStatus);
  if (sBuffer.Read(0, sBlock.Data(), dwBlockSize)) {
    // The smaller size wins: a short caller's buffer gets a cut structure, and a long one keeps
    // its old bytes behind the copy.
    const DWORD dwCopy = dwStructureSize < dwLargest ? dwStructureSize : dwLargest;
    ZYRCopyMem(pbyStructure, sBlock.Data() + DMI_STRUCT_BUFFER_FIELD, dwCopy);
  }
  return byStatus;
}

int ZYRSmiModifyDmi(const BYTE* pbyData) {
  if (!pbyData) return STATUS_NULL_PARAMETER;
  HeapBlock sBlock(DMI_MODIFY_BLOCK_SIZE);
  CallBuffer sBuffer;
  if (!sBlock.Ok() || !sBuffer.Take(DMI_MODIFY_BLOCK_SIZE)) return STATUS_OUT_OF_RESOURCES;
  sBlock.PutWord(SMBIOS_FUNCTION_FIELD, 0x52);
  PutPointer(&sBlock, sBuffer, SMBIOS_PARAMETERS, DMI_MODIFY_DATA_FIELD);
  // The data must be at least DMI_MODIFY_DATA_SIZE bytes long, since the function takes no length.
  // It travels inside the block, and nothing is read back afterwards.
  ZYRCopyMem(sBlock.Data() + DMI_MODIFY_DATA_FIELD, pbyData, DMI_MODIFY_DATA_SIZE);
  if (!sBuffer.Write(0, sBlock.Data(), DMI_MODIFY_BLOCK_SIZE)) return STATUS_INVALID_PARAMETER;
  const BYTE byStatus = SmbiosRegisterCall(sBuffer.Address(0), 0);
  TRACE_NAMED("return 0x%x\n", byStatus);
  return byStatus;
}

int ZYRSmbios_Control(SMBIOS_CONTROL_REQUEST* pRequest) {
  if (!pRequest) return STATUS_NULL_PARAMETER;
  HeapBlock sBlock(CONTROL_BLOCK_SIZE);
  const int iResult = SmbiosDoorCall(&sBlock, 0x54, [&](const CallBuffer& sBuffer) {
    sBlock.PutWord(SMBIOS_PARAMETERS, pRequest->wSubFunction);
    // Only subfunction 0 has an answer field. For the others the pointer stays zero from the
    // cleared block, and dwData is not changed below.
    if (pRequest->wSubFunction == 0) PutPointer(&sBlock, sBuffer, SMBIOS_PARAMETERS + 2, CONTROL_DATA_FIELD);
    // This byte lies at 14, after the subfunction word at 8 and the 4-byte pointer at 10.
    sBlock.Data()[SMBIOS_PARAMETERS + 6] = pRequest->byControl;
  });
  if (iResult == OVRIX_SUCCESS && pRequest->wSubFunction == 0) pRequest->dwData = sBlock.Dword(CONTROL_DATA_FIELD);
  return iResult;
}

// The request is local and gone on return, so the caller learns the status only.
int ZYRSmbiosControlDefault() {
  SMBIOS_CONTROL_REQUEST sRequest = {0, 1, 0};
  return ZYRSmbios_Control(&sRequest);
}

int ZYRDumpGpnvInfo(BYTE* pbyResult) {
  if (!pbyResult) return STATUS_NULL_PARAMETER;
  // Cleared before anything can fail, so each error after the NULL check leaves zeros in the
  // result.
  ZYRSetMem(pbyResult, 0, GPNV_INFO_RESULT_SIZE);
  HeapBlock sBlock(GPNV_INFO_BLOCK_SIZE);
  const int iResult = SmbiosDoorCall(&sBlock, 0x55, [&](const CallBuffer& sBuffer) {
    for (DWORD i = 0; i < KAVRIT_ARRAY_COUNT(GPNV_INFO_FIELDS); i++) {
      PutPointer(&sBlock, sBuffer, SMBIOS_PARAMETERS + 4 * i, GPNV_INFO_FIELDS[i]);
    }
  });
  if (iResult != OVRIX_SUCCESS) return iResult;
  // The result's order differs from the block's: the word from 30 comes first, then those from 26
  // and 28, then the DWORD from 32, 10 bytes in all.
  PutLe16(pbyResult, sBlock.Word(GPNV_INFO_FIELDS[2]));
  PutLe16(pbyResult + 2, sBlock.Word(GPNV_INFO_FIELDS[0]));
  PutLe16(pbyResult + 4, sBlock.Word(GPNV_INFO_FIELDS[1]));
  WriteLe32(pbyResult + 6, sBlock.Dword(GPNV_INFO_FIELDS[3]));
  return iResult;
}

int ZYRDumpGpnvRawData(GPNV_REQUEST* pRequest) {
  if (!pRequest) return STATUS_NULL_PARAMETER;
  if (pRequest->wDataSize > GPNV_DATA_MAX) return STATUS_INVALID_PARAMETER;
  // The request carries no length to the firmware, so the block has room for the largest data; the
  // caller's wDataSize only limits what is copied out.
  HeapBlock sBlock(GPNV_READ_DATA_FIELD + GPNV_DATA_MAX);
  const int iResult = SmbiosDoorCall(&sBlock, 0x56, [&](const CallBuffer& sBuffer) {
    sBlock.PutWord(SMBIOS_PARAMETERS, pRequest->wHandle);
    PutPointer(&sBlock, sBuffer, SMBIOS_PARAMETERS + 2, GPNV_READ_DATA_FIELD);
    PutPointer(&sBlock, sBuffer, SMBIOS_PARAMETERS + 6, GPNV_READ_LOCK_FIELD);
    sBlock.PutWord(SMBIOS_PARAMETERS + 10, pRequest->wSelector0);
    sBlock.PutWord(SMBIOS_PARAMETERS + 12, pRequest->wSelector1);
  });
  if (iResult != OVRIX_SUCCESS) return iResult;
  // ZYRSetGpnvLog sends this field, so passing the same request on to it returns the lock word
  // read here. On a failing answer the request stays unchanged.
  pRequest->wLockWord = sBlock.Word(GPNV_READ_LOCK_FIELD);
  ZYRCopyMem(pRequest->abyData, sBlock.Data() + GPNV_READ_DATA_FIELD, pRequest->wDataSize);
  return iResult;
}

int ZYRSetGpnvLog(GPNV_REQUEST* pRequest) {
  if (!pRequest) return STATUS_NULL_PARAMETER;
  if (pRequest->wDataSize > GPNV_DATA_MAX) return STATUS_INVALID_PARAMETER;
  HeapBlock sBlock(GPNV_WRITE_DATA_FIELD + GPNV_DATA_MAX);
  return SmbiosDoorCall(&sBlock, 0x57, [&](const CallBuffer& sBuffer) {
    sBlock.PutWord(SMBIOS_PARAMETERS, pRequest->wHandle);
    PutPointer(&sBlock, sBuffer, SMBIOS_PARAMETERS + 2, GPNV_WRITE_DATA_FIELD);
    sBlock.PutWord(SMBIOS_PARAMETERS + 6, pRequest->wLockWord);
    sBlock.PutWord(SMBIOS_PARAMETERS + 8, pRequest->wSelector0);
    sBlock.PutWord(SMBIOS_PARAMETERS + 10, pRequest->wSelector1);
    // Bytes behind wDataSize stay zero from the cleared block and are sent too, as the length
    // itself is not passed. The size check above keeps this copy inside the block.
    ZYRCopyMem(sBlock.Data() + GPNV_WRITE_DATA_FIELD, pRequest->abyData, pRequest->wDataSize);
  });
}

// --- System controls --------------------------------------------------------------

void HardResetSystem() { WriteIoByte(RESET_CONTROL_PORT, RESET_CONTROL_FULL_RESET); }

// This returns to the caller if the tables or the port can't be found, so callers must be ready
// for the machine to stay on.
void ZYRShutdownSystem() {
  ACPI_INFO* pAcpi = InitACPITables();
  DWORD dwFacpLength = 0;
  const BYTE* pbyFacp = pAcpi ? GetAcpiTableRawData(pAcpi, "FACP", &dwFacpLength) : nullptr;
  if (!pbyFacp) {
    TRACE_NAMED("Get ACPI FACP Failed.\n");
    FreeACPITables(pAcpi);
    return;
  }
  DWORD dwDsdtLength = 0;
  const BYTE* pbyDsdt = GetAcpiTableRawData(pAcpi, "DSDT", &dwDsdtLength);
  BYTE bySleepType = ACPI_S5_DEFAULT_SLP_TYP;
  if (!pbyDsdt || !GetAcpiSleepTypeValue(pbyDsdt, dwDsdtLength, "_S5", &bySleepType)) {
    TRACE_NAMED("Error: Cannot found S5 SLP_TYP value from ACPI DSDT table.\n");
    TRACE_NAMED("       Use default S5 SLP_TYP value : 0x%02x\n", ACPI_S5_DEFAULT_SLP_TYP);
    // Set again because a failed lookup may already have changed the variable.
    bySleepType = ACPI_S5_DEFAULT_SLP_TYP;
  }
  // The port is fetched before the tables are freed, because the FACP data is not to be used after
  // that.
  const DWORD dwPort = AcpiReadField32(pbyFacp, dwFacpLength, FACP_PM1A_CNT_BLK);
  FreeACPITables(pAcpi);
  // Without the register block there is nothing to write: port 0 is not it.
  if (dwPort == 0 || dwPort > 0xFFFF) {
    TRACE_NAMED("Get ACPI FACP Failed.\n");
    return;
  }
  const WORD wPort = static_cast<WORD>(dwPort);
  // The sleep type field is cleared first: OR-ing a new type into an old one
  // would ask for a sleep state nobody chose.
  WORD wControl = ZYRInWord(wPort);
  // Other control bits are kept. With 0x0C01 in the register and sleep type 5, clearing the field
  // leaves 0x0001 and adding 0x1400 gives 0x1401.
  wControl = static_cast<WORD>((wControl & ~PM1_SLP_TYP_MASK) | ((bySleepType & 0x07) << PM1_SLP_TYP_SHIFT));
  // The sleep type is written first on its own, then again with the enable bit that starts the
  // transition: 0x1401, then 0x3401.
  ZYROutWord(wControl, wPort);
  ZYROutWord(static_cast<WORD>(wControl | PM1_SLP_EN), wPort);
}
