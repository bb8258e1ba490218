// The wrapper pattern, the variable functions (00h, 01h, 05h) and the
// identity, platform and map functions (10h, 11h, 12h, 17h, 1Eh).
#include "generic/smi/smi_func.h"

#include <cstring>

#include "generic/smi/smi_func_call.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace smifunc {

// Gives the buffer back when a wrapper leaves, early error returns included, so the wrappers carry
// no release code of their own. Without a successful Take there is nothing to free.
CallBuffer::~CallBuffer() {
  if (m_bTaken) FreeSmiBuffer(&m_sBuffer);
}

// Takes a 64-bit size so that the sum of two 32-bit sizes cannot wrap: FFFFFFF0h + 20h is refused
// as 100000010h instead of being taken as 10h. Call it once per object, as the destructor frees
// one buffer.
bool CallBuffer::Take(QWORD qwSize) {
  if (qwSize > 0xFFFFFFFFull || !AllocSmiBuffer(static_cast<DWORD>(qwSize), &m_sBuffer)) {
    ZYRPrintf("Allocate physical memory with size 0x%llx failed! \n", static_cast<unsigned long long>(qwSize));
    return false;
  }
  m_bTaken = true;
  return true;
}

bool CallBuffer::Write(DWORD dwOffset, const void* pSrc, DWORD dwSize) {
  return SmiBufferWrite(&m_sBuffer, dwOffset, static_cast<const BYTE*>(pSrc), dwSize);
}

bool CallBuffer::Read(DWORD dwOffset, void* pDst, DWORD dwSize) {
  return SmiBufferRead(&m_sBuffer, dwOffset, static_cast<BYTE*>(pDst), dwSize);
}

// EBX gets the signature, not the session token. AH holds the function number and AL the low byte
// of the SMI value, so 10h with the default EFh makes EAX 10EFh.
SMI_REGISTERS MakeRegisters(BYTE byFunction, DWORD dwEcx, DWORD dwEsi, DWORD dwEdi) {
  SMI_REGISTERS sRegs = {};
  sRegs.dwEax = DWORD{byFunction} << 8 | (GetSmiValue() & 0xFFu);
  sRegs.dwEbx = OVRIX_SIGNATURE;
  sRegs.dwEdx = GetSmiPort();
  sRegs.dwEcx = dwEcx;
  sRegs.dwEsi = dwEsi;
  sRegs.dwEdi = dwEdi;
  return sRegs;
}

// Goes through the call with authorisation, unlike the session functions in smi.cpp, which use
// SmiRegisterCall directly.
BYTE CallRegisters(SMI_REGISTERS* pRegs) { return static_cast<BYTE>(SmiRegisterCallWithAuth(pRegs)); }

// Folds the status byte into three results; ZYRGetBiosRegionTable uses it, while the other
// wrappers here return the byte itself.
int MapStatus(BYTE byStatus) {
  if (byStatus == OVRIX_SUCCESS) return STATUS_SUCCESS;
  if (byStatus == OVRIX_FUN_NOT_SUPPORTED) return OVRIX_FUN_NOT_SUPPORTED_STATUS;
  return STATUS_GENERAL_FAILURE;
}

}  // namespace smifunc

using namespace smifunc;

namespace {

constexpr BYTE FN_READ_VARIABLE = 0x00;
constexpr BYTE FN_WRITE_VARIABLE = 0x01;
constexpr BYTE FN_IS_SUPPORT = 0x10;
constexpr BYTE FN_WHOLE_ROM_MAP = 0x1E;
constexpr BYTE FN_REGION_TABLE = 0x17;
constexpr DWORD VAR_TABLE_SIZE_FIELD = 16;
constexpr DWORD VAR_TABLE_ATTRIBUTES_FIELD = 20;
constexpr DWORD VAR_TABLE_FIXED_FIELD = 29;
constexpr DWORD VAR_TABLE_CHECKSUM_FIELD = 30;
constexpr BYTE VAR_TABLE_FIXED_VALUE = 0x10;
constexpr DWORD TOOL_ID_VERSION_BYTE = 4;

// A zeroed heap block freed when the wrapper returns.
struct HeapCopy {
  BYTE* pby = nullptr;
  explicit HeapCopy(QWORD qwSize) {
    // Leaves pby NULL, so a caller sees a zero or over-4 GB size the same way as a failed
    // allocation.
    if (qwSize == 0 || qwSize > 0xFFFFFFFFull) return;
    pby = static_cast<BYTE*>(ZYRMalloc(static_cast<DWORD>(qwSize)));
    if (pby != nullptr) ZYRSetMem(pby, 0, static_cast<DWORD>(qwSize));
  }
  HeapCopy(const HeapCopy&) = delete;
  HeapCopy& operator=(const HeapCopy&) = delete;
  ~HeapCopy() {
    if (pby != nullptr) ZYRFree(pby);
  }
  // Hands the block to the caller; the cleared pointer makes the destructor leave it alone.
  BYTE* Release() {
    BYTE* p = pby;
    pby = nullptr;
    return p;
  }
};

void PutDword(BYTE* pby, DWORD dwValue) { std::memcpy(pby, &dwValue, sizeof(dwValue)); }
// GUID, then the name with its NUL, then dwTrailing zero bytes.
QWORD NameBlockSize(const CHAR16* pwName, DWORD dwTrailing) { return GUID_SIZE + QWORD{Ucs2StrSize(pwName)} + dwTrailing; }

// Writes no trailing bytes: they are already zero from HeapCopy. The block must hold at least
// NameBlockSize bytes. A name of four characters takes 10 bytes with its NUL, so the block for a
// read is 16 + 10 + 2 = 28 bytes.
void FillNameBlock(BYTE* pbyBlock, const CHAR16* pwName, const GUID* pGuid) {
  std::memcpy(pbyBlock, pGuid, GUID_SIZE);
  std::memcpy(pbyBlock + GUID_SIZE, pwName, Ucs2StrSize(pwName));
}

// "$ZYR" "$Var" "$Tbl" in memory order, the size, the attributes, the fixed byte.
void FillVarTableHead(BYTE* pbyTable, DWORD dwSize, DWORD dwAttributes) {
  std::memcpy(pbyTable, "$ZYR$Var$Tbl", 12);
  PutDword(pbyTable + VAR_TABLE_SIZE_FIELD, dwSize);
  PutDword(pbyTable + VAR_TABLE_ATTRIBUTES_FIELD, dwAttributes);
  pbyTable[VAR_TABLE_FIXED_FIELD] = VAR_TABLE_FIXED_VALUE;
}

// The data bytes and the checksum word add up to 0 modulo 10000h.
WORD DataChecksum(const BYTE* pbyData, DWORD dwSize) {
  // Bytes FFh and 02h sum to 101h and give FEFFh. A sum of 0 gives 10000h, which the cast cuts to
  // 0. Overflow of the DWORD does no harm, since the low 16 bits stay right.
  DWORD dwSum = 0;
  for (DWORD i = 0; i < dwSize; i++) dwSum += pbyData[i];
  return static_cast<WORD>(0x10000u - (dwSum & 0xFFFFu));
}

}  // namespace

// Sends the name block and a variable table in one buffer, with ESI on the name and EDI on the
// table behind it. *pdwSize is the room for data going in and the size reported by the firmware
// coming out.
int ZYRReadVariable(const CHAR16* pwName, const GUID* pGuid, DWORD* pdwAttributes, DWORD* pdwSize, void* pData) {
  if (pwName == nullptr || pGuid == nullptr || pdwSize == nullptr) return STATUS_NULL_PARAMETER;
  const QWORD qwNameSize = NameBlockSize(pwName, 2);
  const QWORD qwTableSize = QWORD{VAR_TABLE_HEAD_SIZE} + *pdwSize;
  HeapCopy sName(qwNameSize), sTable(qwTableSize);
  if (sName.pby == nullptr || sTable.pby == nullptr) return STATUS_OUT_OF_RESOURCES;
  FillNameBlock(sName.pby, pwName, pGuid);
  FillVarTableHead(sTable.pby, *pdwSize, 0);

  CallBuffer sBuffer;
  if (!sBuffer.Take(qwNameSize + qwTableSize)) return STATUS_OUT_OF_RESOURCES;
  const DWORD dwNameSize = static_cast<DWORD>(qwNameSize), dwTableSize = static_cast<DWORD>(qwTableSize);
  if (!sBuffer.Write(0, sName.pby, dwNameSize) || !sBuffer.Write(dwNameSize, sTable.pby, dwTableSize)) {
    return STATUS_INVALID_PARAMETER;
  }
  SMI_REGISTERS sRegs = MakeRegisters(FN_READ_VARIABLE, 0, sBuffer.Address(0), sBuffer.Address(dwNameSize));
  const BYTE byStatus = CallRegisters(&sRegs);
  TRACE_NAMED("ExecutionResult=0x%x\n", byStatus);
  if (!sBuffer.Read(dwNameSize, sTable.pby, dwTableSize)) return STATUS_INVALID_PARAMETER;
  // A too-small answer goes on, because the caller still needs the size from the returned table.
  if (byStatus != OVRIX_SUCCESS && byStatus != OVRIX_OB_LEN_TOO_SMALL) return byStatus;
  const DWORD dwVariableSize = ReadLe32(sTable.pby + VAR_TABLE_SIZE_FIELD);
  // Data is delivered when the sizes match exactly. If 100h was offered and the firmware reports
  // 40h, *pdwSize becomes 40h and pData stays untouched even on success, so the caller has to call
  // again. The match also keeps the copy below within the table's allocation.
  if (dwVariableSize != *pdwSize) {
    *pdwSize = dwVariableSize;
  } else if (pData != nullptr && byStatus == OVRIX_SUCCESS) {
    if (pdwAttributes != nullptr) *pdwAttributes = ReadLe32(sTable.pby + VAR_TABLE_ATTRIBUTES_FIELD);
    std::memcpy(pData, sTable.pby + VAR_TABLE_HEAD_SIZE, dwVariableSize);
  }
  return byStatus;
}

// The table carries data to the firmware and nothing is read back. NULL data is accepted with a
// size of 0, which gives a checksum of 0.
int ZYRWriteVariable(const CHAR16* pwName, const GUID* pGuid, DWORD dwAttributes, DWORD dwSize, const void* pData) {
  if (pwName == nullptr || pGuid == nullptr || (pData == nullptr && dwSize != 0)) return STATUS_NULL_PARAMETER;
  const QWORD qwNameSize = NameBlockSize(pwName, 0);
  const QWORD qwTableSize = QWORD{VAR_TABLE_HEAD_SIZE} + dwSize;
  HeapCopy sName(qwNameSize), sTable(qwTableSize);
  if (sName.pby == nullptr || sTable.pby == nullptr) return STATUS_OUT_OF_RESOURCES;
  FillNameBlock(sName.pby, pwName, pGuid);
  FillVarTableHead(sTable.pby, dwSize, dwAttributes);
  if (dwSize != 0) std::memcpy(sTable.pby + VAR_TABLE_HEAD_SIZE, pData, dwSize);
  const WORD wChecksum = DataChecksum(sTable.pby + VAR_TABLE_HEAD_SIZE, dwSize);
  std::memcpy(sTable.pby + VAR_TABLE_CHECKSUM_FIELD, &wChecksum, sizeof(wChecksum));

  CallBuffer sBuffer;
  if (!sBuffer.Take(qwNameSize + qwTableSize)) return STATUS_OUT_OF_RESOURCES;
  const DWORD dwNameSize = static_cast<DWORD>(qwNameSize), dwTableSize = static_cast<DWORD>(qwTableSize);
  if (!sBuffer.Write(0, sName.pby, dwNameSize) || !sBuffer.Write(dwNameSize, sTable.pby, dwTableSize)) {
    return STATUS_INVALID_PARAMETER;
  }
  SMI_REGISTERS sRegs = MakeRegisters(FN_WRITE_VARIABLE, 0, sBuffer.Address(0), sBuffer.Address(dwNameSize));
  const BYTE byStatus = CallRegisters(&sRegs);
  TRACE_NAMED("ExecutionResult=0x%x\n", byStatus);
  return byStatus;
}

// Sizes are in bytes. pwName must be readable for the full *pdwNameSize, since that much is sent
// behind the GUID. On success both name and GUID are replaced; a too-small answer changes just
// *pdwNameSize.
int ZYRGetNextVariableName(DWORD* pdwNameSize, CHAR16* pwName, GUID* pGuid) {
  TRACE_ENTRY();
  if (pdwNameSize == nullptr || pwName == nullptr || pGuid == nullptr) {
    TRACE_NAMED("Parameter is NULL!\n");
    return STATUS_NULL_PARAMETER;
  }
  const DWORD dwGiven = *pdwNameSize;
  const QWORD qwSize = QWORD{GUID_SIZE} + dwGiven;
  HeapCopy sCopy(qwSize);
  if (sCopy.pby == nullptr) return STATUS_OUT_OF_RESOURCES;
  std::memcpy(sCopy.pby, pGuid, GUID_SIZE);
  std::memcpy(sCopy.pby + GUID_SIZE, pwName, dwGiven);

  CallBuffer sBuffer;
  if (!sBuffer.Take(qwSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, sCopy.pby, static_cast<DWORD>(qwSize))) return STATUS_INVALID_PARAMETER;
  DWORD dwEcx = dwGiven;
  const BYTE byStatus = OvrixSmi05h(sBuffer.Address(0), &dwEcx);
  TRACE_NAMED("ExecutionResult=0x%x\n", byStatus);
  if (byStatus != OVRIX_SUCCESS && byStatus != OVRIX_OB_LEN_TOO_SMALL) return byStatus;
  *pdwNameSize = dwEcx;
  if (byStatus == OVRIX_SUCCESS) {
    // The returned size may exceed the caller's room: with 40h given and 50h returned, 40h bytes
    // are copied while *pdwNameSize reports 50h.
    const DWORD dwNameBytes = dwEcx < dwGiven ? dwEcx : dwGiven;
    if (!sBuffer.Read(0, sCopy.pby, GUID_SIZE + dwNameBytes)) return STATUS_INVALID_PARAMETER;
    std::memcpy(pGuid, sCopy.pby, GUID_SIZE);
    std::memcpy(pwName, sCopy.pby + GUID_SIZE, dwNameBytes);
  }
  return byStatus;
}

// AH, CH and CL come back as support, major and minor, and are stored whatever the status: ECX
// 0102h gives 1 and 2. The rest of the record is refreshed on success alone, but its version byte
// changes in the caller's memory before the call.
int ZYRIsSupportOvrix(BYTE* pbyRecord, DWORD dwSize, BYTE* pbySupport, BYTE* pbyMajor, BYTE* pbyMinor) {
  TRACE_ENTRY();
  if (pbyRecord == nullptr || pbySupport == nullptr || pbyMajor == nullptr || pbyMinor == nullptr) {
    TRACE_NAMED("Parameter is NULL!\n");
    return STATUS_NULL_PARAMETER;
  }
  // The version byte is set in the caller's record, so the record must hold it.
  if (dwSize < TOOL_ID_MIN_SIZE) {
    TRACE_NAMED("Parameter is invalid!\n");
    return STATUS_INVALID_PARAMETER;
  }
  pbyRecord[TOOL_ID_VERSION_BYTE] = 1;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyRecord, dwSize)) return STATUS_INVALID_PARAMETER;
  SMI_REGISTERS sRegs = MakeRegisters(FN_IS_SUPPORT, 0, 0, sBuffer.Address(0));
  const BYTE byStatus = CallRegisters(&sRegs);
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  *pbySupport = static_cast<BYTE>(sRegs.dwEax >> 8);
  *pbyMajor = static_cast<BYTE>(sRegs.dwEcx >> 8);
  *pbyMinor = static_cast<BYTE>(sRegs.dwEcx);
  if (byStatus == OVRIX_SUCCESS && !sBuffer.Read(0, pbyRecord, dwSize)) return STATUS_INVALID_PARAMETER;
  return byStatus;
}

// Packs the fixed record and the optional extended part into one buffer, the latter at offset
// PLATFORM_INFO_RECORD_SIZE. Both go in and, on success, both come back.
int ZYRGetPlatformInfoQMT(BYTE* pbyRecord, BYTE* pbyExtended, DWORD dwExtendedSize, BYTE* pbyAh, DWORD* pdwEcx) {
  TRACE_ENTRY();
  if (pbyRecord == nullptr || (pbyExtended == nullptr && dwExtendedSize != 0)) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(QWORD{PLATFORM_INFO_RECORD_SIZE} + dwExtendedSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyRecord, PLATFORM_INFO_RECORD_SIZE) ||
      !sBuffer.Write(PLATFORM_INFO_RECORD_SIZE, pbyExtended, dwExtendedSize)) {
    return STATUS_INVALID_PARAMETER;
  }
  const BYTE byStatus =
      OvrixSmi11hEx(sBuffer.Address(0), sBuffer.Address(PLATFORM_INFO_RECORD_SIZE), pbyAh, pdwEcx);
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  if (byStatus == OVRIX_SUCCESS && (!sBuffer.Read(0, pbyRecord, PLATFORM_INFO_RECORD_SIZE) ||
                                    !sBuffer.Read(PLATFORM_INFO_RECORD_SIZE, pbyExtended, dwExtendedSize))) {
    return STATUS_INVALID_PARAMETER;
  }
  return byStatus;
}

// Both areas are outputs, so nothing is written first. With sizes 100h and 40h the buffer takes
// 140h bytes and the second area starts at 100h.
int ZYRGetPlatformRomMap(BYTE* pbyFirst, DWORD dwFirstSize, BYTE* pbySecond, DWORD dwSecondSize) {
  TRACE_ENTRY();
  if ((pbyFirst == nullptr && dwFirstSize != 0) || (pbySecond == nullptr && dwSecondSize != 0)) {
    return STATUS_NULL_PARAMETER;
  }
  CallBuffer sBuffer;
  if (!sBuffer.Take(QWORD{dwFirstSize} + dwSecondSize)) return STATUS_OUT_OF_RESOURCES;
  const BYTE byStatus = OvrixSmi12h(sBuffer.Address(0), sBuffer.Address(dwFirstSize));
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  if (byStatus == OVRIX_SUCCESS &&
      (!sBuffer.Read(0, pbyFirst, dwFirstSize) || !sBuffer.Read(dwFirstSize, pbySecond, dwSecondSize))) {
    return STATUS_INVALID_PARAMETER;
  }
  return byStatus;
}

// On success the caller owns *ppbyTable, a ZYRMalloc block to be released with ZYRFree; otherwise
// both outputs keep their values.
int ZYRGetBiosRegionTable(BYTE** ppbyTable, DWORD* pdwSize) {
  TRACE_ENTRY();
  if (ppbyTable == nullptr || pdwSize == nullptr) return STATUS_NULL_PARAMETER;
  HeapCopy sTable(REGION_TABLE_SIZE);
  if (sTable.pby == nullptr) return STATUS_OUT_OF_RESOURCES;
  CallBuffer sBuffer;
  if (!sBuffer.Take(REGION_TABLE_SIZE)) return STATUS_OUT_OF_RESOURCES;
  // The zeroed heap block first clears the physical buffer, then serves as the destination of the
  // answer.
  if (!sBuffer.Write(0, sTable.pby, REGION_TABLE_SIZE)) return STATUS_INVALID_PARAMETER;
  SMI_REGISTERS sRegs = MakeRegisters(FN_REGION_TABLE, REGION_TABLE_SIZE, sBuffer.Address(0), sBuffer.Address(0));
  const BYTE byStatus = CallRegisters(&sRegs);
  TRACE_NAMED("GetRomRegionTable ExecutionResult: 0x%x\n", byStatus);
  if (byStatus == OVRIX_SUCCESS) {
    if (!sBuffer.Read(0, sTable.pby, REGION_TABLE_SIZE)) return STATUS_INVALID_PARAMETER;
    *ppbyTable = sTable.Release();
    *pdwSize = REGION_TABLE_SIZE;
  }
  return MapStatus(byStatus);
}

// The output area comes first and the input sits behind it at dwOutputSize; a NULL area is
// accepted when its size is 0.
int ZYRGetRomRegionTable(const BYTE* pbyInput, DWORD dwInputSize, BYTE* pbyOutput, DWORD dwOutputSize) {
  TRACE_ENTRY();
  if ((pbyInput == nullptr && dwInputSize != 0) || (pbyOutput == nullptr && dwOutputSize != 0)) {
    return STATUS_NULL_PARAMETER;
  }
  CallBuffer sBuffer;
  if (!sBuffer.Take(QWORD{dwOutputSize} + dwInputSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(dwOutputSize, pbyInput, dwInputSize)) return STATUS_INVALID_PARAMETER;
  const BYTE byStatus = OvrixSmi17h(sBuffer.Address(0), sBuffer.Address(dwOutputSize), dwInputSize);
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  if (byStatus == OVRIX_SUCCESS && !sBuffer.Read(0, pbyOutput, dwOutputSize)) return STATUS_INVALID_PARAMETER;
  return byStatus;
}

// The caller's bytes are sent in as well, so the buffer must be initialised before the call; they
// are overwritten on success alone.
int ZYRGetWholeRomMap(BYTE* pbyBuffer, DWORD dwSize) {
  TRACE_ENTRY();
  if (pbyBuffer == nullptr && dwSize != 0) return STATUS_NULL_PARAMETER;
  CallBuffer sBuffer;
  if (!sBuffer.Take(dwSize)) return STATUS_OUT_OF_RESOURCES;
  if (!sBuffer.Write(0, pbyBuffer, dwSize)) return STATUS_INVALID_PARAMETER;
  SMI_REGISTERS sRegs = MakeRegisters(FN_WHOLE_ROM_MAP, 0, 0, sBuffer.Address(0));
  const BYTE byStatus = CallRegisters(&sRegs);
  TRACE_NAMED("ExecutionResult: 0x%x\n", byStatus);
  if (byStatus == OVRIX_SUCCESS && !sBuffer.Read(0, pbyBuffer, dwSize)) return STATUS_INVALID_PARAMETER;
  return byStatus;
}

bool HasAcpiCmdBuffer() {
  DWORD dwAddress = 0, dwSize = 0;
  GetAcpiCmdBuffer(&dwAddress, &dwSize);
  return dwAddress != 0 && dwSize != 0;
}

// Returns the first entry of byType. The end mark is tested first, so asking for ROM_REGION_END
// itself finds nothing. Without an end mark the walk stops after ROM_REGION_MAX_ENTRIES, and the
// table must be that large. A NULL pEntry makes it a plain presence test.
bool FindRomRegionEntry(const BYTE* pbyTable, BYTE byType, ROM_REGION_ENTRY* pEntry) {
  if (pbyTable == nullptr) return false;
  for (DWORD i = 0; i < ROM_REGION_MAX_ENTRIES; i++) {
    const BYTE* pbyEntry = pbyTable + i * ROM_REGION_ENTRY_SIZE;
    if (pbyEntry[0] == ROM_REGION_END) return false;
    if (pbyEntry[0] != byType) continue;
    if (pEntry != nullptr) std::memcpy(pEntry, pbyEntry, ROM_REGION_ENTRY_SIZE);
    return true;
  }
  return false;
}

namespace {
constexpr DWORD SIZE_CODE_BASE = 128 * 1024;
constexpr BYTE SIZE_CODE_MAX = 11;
constexpr DWORD SIZE_CODE_OTHER = 0x100000;
}  // namespace

// Codes 1 to 11 double from 128 KB: code 4 gives 128 KB << 3 = 1 MB and code 11 gives 128 MB. Code
// 0 is kept out of the shift, whose count would be negative, and gets 1 MB like the other codes
// outside the range.
DWORD FlashPartSizeFromCode(BYTE bySizeCode, DWORD dwExplicitSize) {
  if (bySizeCode == FLASH_SIZE_CODE_EXPLICIT) return dwExplicitSize;
  if (bySizeCode >= 1 && bySizeCode <= SIZE_CODE_MAX) return SIZE_CODE_BASE << (bySizeCode - 1);
  return SIZE_CODE_OTHER;
}
