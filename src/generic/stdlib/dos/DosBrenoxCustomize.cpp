#include "generic/stdlib/dos/DosBrenoxCustomize.h"

#include <cstdlib>

#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxDpmi.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

// One past the last 32-bit address, so a range may end exactly at 4 GB.
constexpr QWORD PHYS_ADDRESS_LIMIT = 0x100000000ULL;

// The range split at 1 MB: the part below goes through the conventional-memory
// selector, the part from dwHighStart through a mapping of its own.
struct PHYS_SPLIT {
  DWORD dwLowSize;
  bool bHigh;
  DWORD dwHighStart;
  DWORD dwHighSize;
};

// 0x20 bytes at 0xFFFF0 become 0x10 low bytes and 0x10 high bytes from 0x100000. The sum is taken
// in 64 bits so that it cannot wrap.
PHYS_SPLIT SplitAtOneMegabyte(DWORD dwAddress, DWORD dwSize) {
  QWORD qwEnd = QWORD{dwAddress} + dwSize;
  if (qwEnd <= PHYS_LOW_MEMORY_END && dwAddress <= PHYS_LOW_MEMORY_END) return {dwSize, false, 0, 0};
  if (dwAddress < PHYS_LOW_MEMORY_END) {
    return {PHYS_LOW_MEMORY_END - dwAddress, true, PHYS_LOW_MEMORY_END, static_cast<DWORD>(qwEnd - PHYS_LOW_MEMORY_END)};
  }
  return {0, true, dwAddress, dwSize};
}

// A mapping and a descriptor over it, made for one access.
struct HIGH_WINDOW {
  // The two flags record which host resources exist, so a half-built window can be released too.
  bool bMapped;
  DWORD dwLinear;
  bool bDescriptor;
  WORD wSelector;
};

void ReleaseWindow(HIGH_WINDOW* pWindow) {
  if (pWindow->bMapped) DpmiUnmapPhysical(pWindow->dwLinear);
  if (pWindow->bDescriptor) DpmiFreeDescriptor(pWindow->wSelector);
  *pWindow = {};
}

// Each host step is checked; what was made before a refusal is released.
bool OpenWindow(DWORD dwStart, DWORD dwSize, HIGH_WINDOW* pWindow) {
  *pWindow = {};
  if (!DpmiMapPhysical(dwStart, dwSize, &pWindow->dwLinear)) {
    TRACE_NAMED("Map physical memory 0x%x size 0x%x failed\n", dwStart, dwSize);
    return false;
  }
  pWindow->bMapped = true;
  if (!DpmiAllocDescriptor(&pWindow->wSelector)) {
    ZYRPrintf("Error: AllocateLDTDescriptor\n");
    ReleaseWindow(pWindow);
    return false;
  }
  pWindow->bDescriptor = true;
  // The limit is the last valid offset, not the size: 0x10 bytes give 0xF.
  if (!DpmiSetSegmentBase(pWindow->wSelector, pWindow->dwLinear) ||
      !DpmiSetSegmentLimit(pWindow->wSelector, dwSize - 1)) {
    TRACE_NAMED("Set descriptor base or limit failed\n");
    ReleaseWindow(pWindow);
    return false;
  }
  return true;
}

// The whole run in one copy: the machine moves it page by page.
bool AccessBytes(bool bRead, WORD wSelector, DWORD dwOffset, BYTE* pbyBuffer, DWORD dwSize) {
  return bRead ? DpmiReadBlock(wSelector, dwOffset, pbyBuffer, dwSize) : DpmiWriteBlock(wSelector, dwOffset, pbyBuffer, dwSize);
}

}  // namespace

// The window is opened before the first byte moves, so a refused mapping or descriptor leaves both
// sides unchanged. If a copy itself fails, the low part may already have been moved.
bool ZYRPhyMemAccess(bool bRead, DWORD dwAddress, BYTE* pbyBuffer, DWORD dwSize) {
  // A range past 4 GB would wrap to low memory: refuse it whole.
  if (QWORD{dwAddress} + dwSize > PHYS_ADDRESS_LIMIT) return false;
  if (!pbyBuffer && dwSize > 0) return false;
  PHYS_SPLIT sSplit = SplitAtOneMegabyte(dwAddress, dwSize);
  HIGH_WINDOW sWindow = {};
  if (sSplit.bHigh && !OpenWindow(sSplit.dwHighStart, sSplit.dwHighSize, &sWindow)) return false;
  // The high part continues in the buffer right after the low bytes. For a range wholly above 1 MB
  // the low size is 0, and that copy succeeds without looking at the offset.
  bool bDone = AccessBytes(bRead, DPMI_CONVENTIONAL_SELECTOR, dwAddress, pbyBuffer, sSplit.dwLowSize) &&
               (!sSplit.bHigh || AccessBytes(bRead, sWindow.wSelector, 0, pbyBuffer + sSplit.dwLowSize, sSplit.dwHighSize));
  ReleaseWindow(&sWindow);
  return bDone;
}

bool ZYRReadPhyMem(DWORD dwAddress, DWORD, BYTE* pbyBuffer, DWORD dwSize) {
  TRACE_LINE("%s", "");
  return ZYRPhyMemAccess(true, dwAddress, pbyBuffer, dwSize);
}

bool ZYRWritePhyMem(DWORD dwAddress, DWORD, const BYTE* pbyBuffer, DWORD dwSize) {
  TRACE_LINE("%s", "");
  // The access writes from the buffer; it never changes it.
  return ZYRPhyMemAccess(false, dwAddress, const_cast<BYTE*>(pbyBuffer), dwSize);
}

// The copy is a snapshot: later changes to it do not reach physical memory, nor the other way
// round.
int ZYRMapPhyMem(DWORD dwAddress, void** ppCopy, DWORD dwSize) {
  if (!ppCopy) return STATUS_NULL_PARAMETER;
  BYTE* pbyCopy = static_cast<BYTE*>(ZYRMalloc(dwSize));
  if (!pbyCopy) {
    TRACE_NAMED("ZYRMalloc failed! Size: 0x%x\n", dwSize);
    return STATUS_OUT_OF_RESOURCES;
  }
  if (!ZYRReadPhyMem(dwAddress, 0, pbyCopy, dwSize)) {
    ZYRFree(pbyCopy);
    return STATUS_GENERAL_FAILURE;
  }
  *ppCopy = pbyCopy;
  return STATUS_SUCCESS;
}

int ZYRUnmapPhyMem(void* pCopy) {
  if (pCopy) ZYRFree(pCopy);
  return STATUS_SUCCESS;
}

// --- Routines no flow calls -----------------------------------------------------

QWORD AlignUpU64(QWORD qwValue, QWORD qwAlignment) {
  // An alignment of 0 leaves the value as it is. Otherwise 13 aligned to 4 gives (13 / 4 + 1) * 4
  // = 16; the alignment need not be a power of two.
  if (qwAlignment == 0 || qwValue % qwAlignment == 0) return qwValue;
  return (qwValue / qwAlignment + 1) * qwAlignment;
}

QWORD AlignUpU64To4(QWORD qwValue) { return AlignUpU64(qwValue, 4); }

// Leaves the stream at its start, which ReadFileToBuffer relies on to read from the first byte.
long GetStreamSize(FILE* pFile) {
  ZYRFseek(pFile, 0, SEEK_END);
  long iSize = ZYRFtell(pFile);
  ZYRRewind(pFile);
  return iSize;
}

// The outputs are written only after the whole file has been read; the caller then frees the
// buffer.
int ReadFileToBuffer(const char* pcPath, BYTE** ppbyData, DWORD* pdwSize) {
  if (!ppbyData || !pdwSize) return STATUS_GENERAL_FAILURE;
  FILE* pFile = ZYRFopen(pcPath, "rb");
  if (!pFile) return STATUS_GENERAL_FAILURE;
  long iSize = GetStreamSize(pFile);
  // A negative size means the position could not be read; the upper bound keeps the cast to DWORD
  // from cutting the size.
  if (iSize < 0 || static_cast<QWORD>(iSize) > 0xFFFFFFFFu) {
    ZYRFclose(pFile);
    return STATUS_GENERAL_FAILURE;
  }
  DWORD dwSize = static_cast<DWORD>(iSize);
  // At least one byte is requested, so an empty file still gives a buffer and not a null that
  // looks like a failed allocation.
  BYTE* pbyData = static_cast<BYTE*>(ZYRMalloc(dwSize > 0 ? dwSize : 1));
  if (!pbyData) {
    ZYRFclose(pFile);
    return STATUS_GENERAL_FAILURE;
  }
  size_t nRead = ZYRFread(pbyData, 1, dwSize, pFile);
  ZYRFclose(pFile);
  if (nRead != dwSize) {
    ZYRFree(pbyData);
    return STATUS_GENERAL_FAILURE;
  }
  *ppbyData = pbyData;
  *pdwSize = dwSize;
  return STATUS_SUCCESS;
}

int ReadPhyMemToBuffer(BYTE* pbyBuffer, DWORD dwAddress, DWORD dwSize) {
  return ZYRReadPhyMem(dwAddress, 0, pbyBuffer, dwSize) ? 0 : -1;
}

int ReadPhyMem64ToBuffer(BYTE* pbyBuffer, DWORD dwAddressLow, DWORD dwAddressHigh, DWORD dwSize) {
  return ZYRReadPhyMem(dwAddressLow, dwAddressHigh, pbyBuffer, dwSize) ? 0 : -1;
}

// There is no command interpreter to run "pause" here: the same wait, a key.
void PauseConsole() {
  ZYRPrintf("Press any key to continue . . . ");
  ZYRGetch();
  ZYRPrintf("\n");
}

void SortArray(void* pBase, DWORD dwCount, DWORD dwItemSize, int (*pfnCompare)(const void*, const void*)) {
  // Equal items may end up in any order, since qsort is not stable.
  if (pBase && pfnCompare && dwItemSize > 0) std::qsort(pBase, dwCount, dwItemSize, pfnCompare);
}

// Both products keep the low 64 bits on overflow.
QWORD MultiplyU64ByU32(QWORD qwValue, DWORD dwMultiplier) { return qwValue * dwMultiplier; }
QWORD MultiplyU64ByU64(QWORD qwA, QWORD qwB) { return qwA * qwB; }

// A divisor of 0 has no quotient; these give 0 rather than trap.
QWORD DivideU64ByU32(QWORD qwDividend, DWORD dwDivisor) { return dwDivisor ? qwDividend / dwDivisor : 0; }

QWORD DivideU64ByU32Remainder(QWORD qwDividend, DWORD dwDivisor, DWORD* pdwRemainder) {
  // 17 by 5 leaves 2, with quotient 3; a divisor of 0 gives 0 for both.
  if (pdwRemainder) *pdwRemainder = dwDivisor ? static_cast<DWORD>(qwDividend % dwDivisor) : 0;
  return DivideU64ByU32(qwDividend, dwDivisor);
}

QWORD DivideU64ByU64Remainder(QWORD qwDividend, QWORD qwDivisor, QWORD* pqwRemainder) {
  if (pqwRemainder) *pqwRemainder = qwDivisor ? qwDividend % qwDivisor : 0;
  return qwDivisor ? qwDividend / qwDivisor : 0;
}

// The count is taken modulo 64, because a shift by 64 or more is undefined in C++: a count of 65
// shifts by 1.
QWORD RightShiftU64(QWORD qwValue, DWORD dwCount) { return qwValue >> (dwCount & 63); }
QWORD LeftShiftU64(QWORD qwValue, DWORD dwCount) { return qwValue << (dwCount & 63); }

// Returns the first character and drops the rest of its line, so the next call starts on a new
// line: "yes" gives 'y'. An empty line gives the newline itself.
int ReadConsoleChar() {
  int iFirst = ZYRGetc(stdin);
  int iChar = iFirst;
  while (iChar != EOF && iChar != '\n') iChar = ZYRGetc(stdin);
  return iFirst;
}

void FreeArgumentList(int iArgc, char** ppcArgv) {
  if (!ppcArgv) return;
  for (int i = 0; i < iArgc; i++) {
    // Null entries are skipped, so a list that was only partly filled can be freed.
    if (ppcArgv[i]) {
      ZYRFree(ppcArgv[i]);
      ppcArgv[i] = nullptr;
    }
  }
  ZYRFree(ppcArgv);
}

int CopyArgumentList(int iArgc, char** ppcArgv, int* piOutArgc, char*** pppcOutArgv) {
  if (!ppcArgv || !piOutArgc || !pppcOutArgv) return STATUS_NULL_PARAMETER;
  if (iArgc < 0) return STATUS_GENERAL_FAILURE;
  // One slot at least, so a count of 0 still gives a list. Otherwise there is no closing null
  // entry: readers must go by the count.
  DWORD dwListSize = static_cast<DWORD>(iArgc > 0 ? iArgc : 1) * sizeof(char*);
  char** ppcList = static_cast<char**>(ZYRMalloc(dwListSize));
  if (!ppcList) return STATUS_OUT_OF_RESOURCES;
  // Unfilled slots must be null, because the failure path below frees over the full count.
  ZYRSetMem(ppcList, 0, dwListSize);
  for (int i = 0; i < iArgc; i++) {
    const char* pcArg = ppcArgv[i] ? ppcArgv[i] : "";
    DWORD dwLength = static_cast<DWORD>(ZYRStrLen(pcArg));
    ppcList[i] = static_cast<char*>(ZYRMalloc(dwLength + 1));
    if (!ppcList[i]) {
      FreeArgumentList(iArgc, ppcList);
      return STATUS_OUT_OF_RESOURCES;
    }
    // The zero fill supplies the closing NUL; the copy below moves only the characters.
    ZYRSetMem(ppcList[i], 0, dwLength + 1);
    ZYRCopyMem(ppcList[i], pcArg, dwLength);
    // Only the first argument has its slashes turned into backslashes; in the others a '/' stays.
    if (i == 0) {
      for (DWORD j = 0; j < dwLength; j++) {
        if (ppcList[i][j] == '/') ppcList[i][j] = '\\';
      }
    }
  }
  *piOutArgc = iArgc;
  *pppcOutArgv = ppcList;
  return STATUS_SUCCESS;
}
