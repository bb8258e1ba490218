/*
 * Manages flat arrays of records: enlarging one by a fixed step, copying a record and finding one
 * by the bytes at its start. The same functions can be called directly or through the pointers
 * that InitMemModule puts into a module record and ClearMemModule takes out. No state is kept
 * between calls; the caller holds the array and its count.
 */
#include "image/RecordTable.h"

#include <cstring>

#include "generic/smi/SmiBuffer.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

int GrowRecordArray(DWORD dwRecordSize, DWORD dwCount, DWORD dwStep, DWORD* pdwNewCount, void** ppArray) {
  // Written before the checks, so a failed call still reports the old count.
  if (pdwNewCount) *pdwNewCount = dwCount;
  if (!pdwNewCount || !ppArray || !*ppArray) return STATUS_NULL_PARAMETER;
  // A step of 0 would divide by zero, and a record of 0 bytes has nothing to grow.
  if (dwRecordSize == 0 || dwStep == 0 || dwCount == 0 || dwCount % dwStep != 0) return STATUS_INVALID_PARAMETER;
  const QWORD qwNewBytes = QWORD{dwRecordSize} * (QWORD{dwCount} + dwStep);
  // With records of at least one byte, this limit also keeps the new count and the copied size
  // within 32 bits.
  if (qwNewBytes > 0xFFFFFFFFull) return STATUS_OUT_OF_RESOURCES;
  void* pNew = ZYRMalloc(static_cast<DWORD>(qwNewBytes));
  if (!pNew) return STATUS_OUT_OF_RESOURCES;
  ZYRZeroMem(pNew, static_cast<DWORD>(qwNewBytes));
  ZYRCopyMem(pNew, *ppArray, dwRecordSize * dwCount);
  // Freed only after the copy; pointers into the old array are invalid from here on. Four 32-byte
  // records with step 4 become a 256-byte block, its last 128 bytes zero.
  ZYRFree(*ppArray);
  *ppArray = pNew;
  *pdwNewCount = dwCount + dwStep;
  return STATUS_SUCCESS;
}

int CopyRecord(const void* pSource, DWORD dwSize, void* pDestination) {
  if (dwSize != 0) ZYRCopyMem(pDestination, pSource, dwSize);
  return STATUS_SUCCESS;
}

int FindRecordByName(const void* pArray, DWORD dwArraySize, const void* pName, DWORD dwNameLength,
                     const void** ppRecord) {
  if (!ppRecord) return STATUS_NULL_PARAMETER;
  // Tested before the pointers, so an empty array may be NULL and simply has no match.
  if (dwArraySize == 0) return STATUS_GENERAL_FAILURE;
  if (!pArray || (!pName && dwNameLength != 0)) return STATUS_NULL_PARAMETER;
  const BYTE* pbyArray = static_cast<const BYTE*>(pArray);
  // A name that would run past the array's end is never compared.
  for (QWORD qwOffset = 0; qwOffset + dwNameLength <= dwArraySize && qwOffset < dwArraySize;
       qwOffset += RECORD_NAME_STEP) {
    // An empty name matches the first record. In 40 bytes a 10-byte name is tried at 0 and 16, not
    // at 32, where it would end at 42.
    if (dwNameLength == 0 || ZYRCompareMem(pbyArray + qwOffset, pName, dwNameLength) == 0) {
      *ppRecord = pbyArray + qwOffset;
      return STATUS_SUCCESS;
    }
  }
  return STATUS_GENERAL_FAILURE;
}

void* ZYRZeroMem(void* p, DWORD dwSize) {
  if (p && dwSize != 0) std::memset(p, 0, dwSize);
  return p;
}

void* ZYRDuplicateMem(const void* p, DWORD dwSize) {
  if (!p || dwSize == 0) return nullptr;
  void* pCopy = ZYRMalloc(dwSize);
  if (pCopy) ZYRCopyMem(pCopy, p, dwSize);
  return pCopy;
}

int InitMemModule(void*, MEM_MODULE* pModule) {
  if (!pModule) return STATUS_NULL_PARAMETER;
  pModule->dwVersion = 1;
  std::memcpy(pModule->acTag, "MEM_", 4);
  std::memcpy(pModule->acTag + 4, "_MOD", 4);
  pModule->pfnGrow = GrowRecordArray;
  pModule->pfnCopy = CopyRecord;
  pModule->pfnFind = FindRecordByName;
  pModule->pfnZero = ZYRZeroMem;
  return STATUS_SUCCESS;
}

int ClearMemModule(MEM_MODULE* pModule) {
  if (!pModule) return STATUS_NULL_PARAMETER;
  // Clears the low byte alone, so version 1 becomes 0; the tag stays.
  pModule->dwVersion &= ~DWORD{0xFF};
  pModule->pfnGrow = nullptr;
  pModule->pfnCopy = nullptr;
  pModule->pfnFind = nullptr;
  pModule->pfnZero = nullptr;
  return STATUS_SUCCESS;
}
