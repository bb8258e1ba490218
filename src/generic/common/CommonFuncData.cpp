// The module's byte stack and growable array.
#include <cstring>

#include "generic/common/CommonFunc.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

constexpr DWORD STACK_FIRST_CAPACITY = 32;
// Each growth multiplies the capacity by this, so it runs 32, 128, 512 and on up to 2^31. The step
// after that no longer fits a DWORD, and PushStackInfo refuses it.
constexpr DWORD STACK_GROWTH = 4;
// Returned by peek and pop for a null or empty stack. A pushed 0xFF looks the same, so a caller
// that stores this value has to look at dwCount first.
constexpr BYTE STACK_EMPTY = 0xFF;

// The data area resized to dwItems items, the added ones zeroed.
bool ResizeData(DYN_ARRAY* pArray, QWORD qwItems) {
  // The 64-bit product shows when the size outgrows the DWORD that is passed to ZYRMalloc.
  const QWORD qwBytes = qwItems * pArray->dwItemSize;
  if (qwBytes == 0 || qwBytes > 0xFFFFFFFFu) return false;
  const DWORD dwOld = pArray->dwAllocated * pArray->dwItemSize;
  void* pNew = ZYRMalloc(static_cast<DWORD>(qwBytes));
  if (pNew == nullptr) return false;
  std::memset(pNew, 0, static_cast<size_t>(qwBytes));
  if (pArray->pData != nullptr) {
    // Copying the shorter of the two sizes lets the same routine shrink the area. The old block
    // goes only after the copy, and a failure above leaves the array as it was. Pointers into the
    // old area are invalid from here on.
    std::memcpy(pNew, pArray->pData, dwOld < qwBytes ? dwOld : static_cast<DWORD>(qwBytes));
    ZYRFree(pArray->pData);
  }
  pArray->pData = pNew;
  pArray->dwAllocated = static_cast<DWORD>(qwItems);
  return true;
}

BYTE* ItemAt(DYN_ARRAY* pArray, DWORD dwIndex) {
  // The index is not checked against dwAllocated; callers do that first. The offset is widened so
  // that it does not wrap at 32 bits.
  return static_cast<BYTE*>(pArray->pData) + QWORD{dwIndex} * pArray->dwItemSize;
}

void FreeItems(DYN_ARRAY* pArray, bool bFreeItems) {
  if (!bFreeItems || pArray->pfnFreeItem == nullptr) return;
  // The callback gets the address of the slot, not the value in it: for items that are pointers it
  // receives a pointer to a pointer. Items go last to first, and the slots themselves stay
  // allocated.
  for (DWORD i = pArray->dwCount; i > 0; i--) pArray->pfnFreeItem(ItemAt(pArray, i - 1));
}

}  // namespace

BYTE InitStackInfo(STACK_INFO* pStack) {
  if (pStack == nullptr) return 0;
  // A buffer already held by pStack is overwritten here, so a stack in use has to go through
  // FreeStackInfo first.
  pStack->pbyBuffer = static_cast<BYTE*>(ZYRMalloc(STACK_FIRST_CAPACITY));
  pStack->dwCount = 0;
  pStack->dwCapacity = pStack->pbyBuffer != nullptr ? STACK_FIRST_CAPACITY : 0;
  if (pStack->pbyBuffer != nullptr) std::memset(pStack->pbyBuffer, 0, STACK_FIRST_CAPACITY);
  return pStack->pbyBuffer != nullptr ? 1 : 0;
}

BYTE FreeStackInfo(STACK_INFO* pStack) {
  if (pStack == nullptr) return 0;
  if (pStack->pbyBuffer != nullptr) ZYRFree(pStack->pbyBuffer);
  *pStack = STACK_INFO{};
  // The result is 0 on each path, so it does not tell success from a null stack.
  return 0;
}

BYTE PeekStackInfo(STACK_INFO* pStack) {
  if (pStack == nullptr || pStack->dwCount == 0) return STACK_EMPTY;
  return pStack->pbyBuffer[pStack->dwCount - 1];
}

BYTE PopStackInfo(STACK_INFO* pStack) {
  TRACE_NAMED("<Stack-POP>\n");
  if (pStack == nullptr || pStack->dwCount == 0) return STACK_EMPTY;
  // Only the count drops; the byte stays in the buffer and the capacity is kept for later pushes.
  return pStack->pbyBuffer[--pStack->dwCount];
}

BYTE PushStackInfo(STACK_INFO* pStack, BYTE byValue) {
  if (pStack == nullptr || pStack->pbyBuffer == nullptr) return 0;
  if (pStack->dwCount == pStack->dwCapacity) {
    const QWORD qwCapacity = QWORD{pStack->dwCapacity} * STACK_GROWTH;
    if (qwCapacity > 0xFFFFFFFFu) return 0;
    BYTE* pbyNew = static_cast<BYTE*>(ZYRMalloc(static_cast<DWORD>(qwCapacity)));
    // Nothing in pStack has changed yet, so a refused push leaves the earlier bytes usable.
    if (pbyNew == nullptr) return 0;
    std::memset(pbyNew, 0, static_cast<size_t>(qwCapacity));
    std::memcpy(pbyNew, pStack->pbyBuffer, pStack->dwCount);
    ZYRFree(pStack->pbyBuffer);
    pStack->pbyBuffer = pbyNew;
    pStack->dwCapacity = static_cast<DWORD>(qwCapacity);
  }
  pStack->pbyBuffer[pStack->dwCount++] = byValue;
  return 1;
}

int DynArrayCreate(DYN_ARRAY** ppArray, DWORD dwCapacity, DWORD dwItemSize, void (*pfnFreeItem)(void*)) {
  if (ppArray == nullptr || dwCapacity == 0 || dwItemSize == 0) return -1;
  DYN_ARRAY* pArray = static_cast<DYN_ARRAY*>(ZYRMalloc(sizeof(DYN_ARRAY)));
  if (pArray == nullptr) return -2;
  *pArray = DYN_ARRAY{nullptr, 0, dwCapacity, dwItemSize, pfnFreeItem, 0};
  // One slot more than asked for is allocated, so a zeroed slot still follows the last item when
  // the capacity is filled. A capacity of 4 gives 5 slots.
  if (!ResizeData(pArray, QWORD{dwCapacity} + 1)) {
    ZYRFree(pArray);
    return -1;
  }
  *ppArray = pArray;
  return 0;
}

int DynArrayInit(DYN_ARRAY** ppArray, DWORD dwCapacity, DWORD dwItemSize, DWORD, DWORD dwCount, const void* pItems) {
  if (ppArray == nullptr || *ppArray == nullptr || dwCapacity == 0 || dwItemSize == 0 ||
      (dwCount > 0 && pItems == nullptr)) {
    return -1;
  }
  DYN_ARRAY* pArray = *ppArray;
  // The count rounded up to whole capacities: 5 items at capacity 4 make 2 rounds, hence 9 slots
  // with the spare one. An empty array still gets one round.
  const QWORD qwRounds = dwCount == 0 ? 1 : (QWORD{dwCount} + dwCapacity - 1) / dwCapacity;
  // The old items are dropped without a call to pfnFreeItem. pItems must not point into this area,
  // as it is copied from only after the release.
  if (pArray->pData != nullptr) ZYRFree(pArray->pData);
  pArray->pData = nullptr;
  pArray->dwAllocated = 0;
  pArray->dwItemSize = dwItemSize;
  pArray->dwCapacity = dwCapacity;
  pArray->dwCount = 0;
  if (!ResizeData(pArray, QWORD{dwCapacity} * qwRounds + 1)) return -1;
  if (dwCount > 0) std::memcpy(pArray->pData, pItems, QWORD{dwCount} * dwItemSize);
  pArray->dwCount = dwCount;
  return 0;
}

void DynArrayDestroy(DYN_ARRAY** ppArray, bool bFreeItems) {
  if (ppArray == nullptr || *ppArray == nullptr) return;
  // The items go first because the callback reads slots that lie inside pData.
  FreeItems(*ppArray, bFreeItems);
  if ((*ppArray)->pData != nullptr) ZYRFree((*ppArray)->pData);
  ZYRFree(*ppArray);
  *ppArray = nullptr;
}

void DynArrayClear(DYN_ARRAY** ppArray, bool bFreeItems) {
  if (ppArray == nullptr || *ppArray == nullptr) return;
  DYN_ARRAY* pArray = *ppArray;
  FreeItems(pArray, bFreeItems);
  // The whole area is zeroed and kept, so the array can be refilled without a new allocation.
  std::memset(pArray->pData, 0, QWORD{pArray->dwAllocated} * pArray->dwItemSize);
  pArray->dwCount = 0;
}

void* DynArrayGrow(DYN_ARRAY** ppArray) {
  if (ppArray == nullptr || *ppArray == nullptr) return nullptr;
  DYN_ARRAY* pArray = *ppArray;
  // Growth is due when the count reaches a multiple of the capacity: at capacity 4 the fourth
  // append takes the area from 5 to 9 slots. Callers must use the returned pointer, since the data
  // may have moved.
  if (pArray->dwCount % pArray->dwCapacity == 0 &&
      !ResizeData(pArray, QWORD{pArray->dwCount} + pArray->dwCapacity + 1)) {
    return nullptr;
  }
  return pArray->pData;
}

void* DynArrayData(DYN_ARRAY** ppArray) { return ppArray && *ppArray ? (*ppArray)->pData : nullptr; }

DWORD DynArrayCount(DYN_ARRAY** ppArray) { return ppArray && *ppArray ? (*ppArray)->dwCount : 0; }

DWORD DynArrayCapacity(DYN_ARRAY** ppArray) { return ppArray && *ppArray ? (*ppArray)->dwCapacity : 0; }

int DynArrayAppend(DYN_ARRAY** ppArray, const void* pItem) {
  if (ppArray == nullptr || *ppArray == nullptr || pItem == nullptr) return -1;
  DYN_ARRAY* pArray = *ppArray;
  if (pArray->dwCount >= pArray->dwAllocated) return -1;
  const DWORD dwIndex = pArray->dwCount;
  std::memcpy(ItemAt(pArray, dwIndex), pItem, pArray->dwItemSize);
  pArray->dwCount++;
  if (DynArrayGrow(ppArray) == nullptr) return -1;
  return static_cast<int>(dwIndex);
}

int DynArraySet(DYN_ARRAY** ppArray, const void* pItem, int iIndex) {
  // A negative index comes back unchanged, so an error code passed in as an index is passed on.
  if (iIndex < 0) return iIndex;
  if (ppArray == nullptr || *ppArray == nullptr || pItem == nullptr) return -1;
  DYN_ARRAY* pArray = *ppArray;
  const DWORD dwIndex = static_cast<DWORD>(iIndex);
  if (dwIndex >= pArray->dwCapacity) {
    if (!ResizeData(pArray, QWORD{dwIndex} + 2)) return -1;
    pArray->dwCapacity = dwIndex + 1;
    pArray->dwCount = dwIndex + 1;
  } else if (dwIndex >= pArray->dwCount) {
    // Slots skipped over become items too. Setting index 3 in an array of one item makes the count
    // 4, with items 1 and 2 all zero, and pfnFreeItem will be called for them as well.
    pArray->dwCount = dwIndex + 1;
  }
  if (pArray->dwAllocated < pArray->dwCount + 1 && !ResizeData(pArray, QWORD{pArray->dwCount} + 1)) return -1;
  std::memcpy(ItemAt(pArray, dwIndex), pItem, pArray->dwItemSize);
  if (DynArrayGrow(ppArray) == nullptr) return -1;
  return iIndex;
}

int DynArrayReserve(DYN_ARRAY** ppArray, DWORD dwCapacity) {
  if (ppArray == nullptr || *ppArray == nullptr) return -1;
  DYN_ARRAY* pArray = *ppArray;
  if (dwCapacity <= pArray->dwCapacity) return 0;
  if (!ResizeData(pArray, QWORD{dwCapacity} + 1)) return -1;
  pArray->dwCapacity = dwCapacity;
  return 0;
}
