#include "generic/stdlib/dos/DosBrenoxMem.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "generic/stdlib/dos/ZyrRuntime.h"

BYTE ZYRIoRead8(WORD wPort) { return ZYRInByte(wPort); }
WORD ZYRIoRead16(WORD wPort) { return ZYRInWord(wPort); }
DWORD ZYRIoRead32(WORD wPort) { return ZYRInDword(wPort); }

QWORD ZYRIoRead64(WORD wPort) {
  QWORD qwLow = ZYRInDword(wPort);
  QWORD qwHigh = ZYRInDword(static_cast<WORD>(wPort + 4));
  return qwLow | (qwHigh << 32);
}

void ZYRIoWrite8(WORD wPort, BYTE byValue) { ZYROutByte(byValue, wPort); }
void ZYRIoWrite16(WORD wPort, WORD wValue) { ZYROutWord(wValue, wPort); }
void ZYRIoWrite32(WORD wPort, DWORD dwValue) { ZYROutDword(dwValue, wPort); }

void ZYRIoWrite64(WORD wPort, QWORD qwValue) {
  ZYROutDword(static_cast<DWORD>(qwValue), wPort);
  ZYROutDword(static_cast<DWORD>(qwValue >> 32), static_cast<WORD>(wPort + 4));
}

// The block operations address consecutive ports: element i at byte offset i
// goes to port wPort + i.
DWORD ZYRIoReadBuffer8(WORD wPort, BYTE* pbyBuffer, DWORD dwLength) {
  for (DWORD i = 0; i < dwLength; ++i) pbyBuffer[i] = ZYRInByte(static_cast<WORD>(wPort + i));
  return dwLength;
}

DWORD ZYRIoReadBuffer16(WORD wPort, WORD* pwBuffer, DWORD dwLength) {
  for (DWORD i = 0; i < dwLength; i += 2) pwBuffer[i / 2] = ZYRInWord(static_cast<WORD>(wPort + i));
  return dwLength;
}

DWORD ZYRIoReadBuffer32(WORD wPort, DWORD* pdwBuffer, DWORD dwLength) {
  for (DWORD i = 0; i < dwLength; i += 4) pdwBuffer[i / 4] = ZYRInDword(static_cast<WORD>(wPort + i));
  return dwLength;
}

DWORD ZYRIoWriteBuffer8(WORD wPort, const BYTE* pbyBuffer, DWORD dwLength) {
  for (DWORD i = 0; i < dwLength; ++i) ZYROutByte(pbyBuffer[i], static_cast<WORD>(wPort + i));
  return dwLength;
}

DWORD ZYRIoWriteBuffer16(WORD wPort, const WORD* pwBuffer, DWORD dwLength) {
  for (DWORD i = 0; i < dwLength; i += 2) ZYROutWord(pwBuffer[i / 2], static_cast<WORD>(wPort + i));
  return dwLength;
}

DWORD ZYRIoWriteBuffer32(WORD wPort, const DWORD* pdwBuffer, DWORD dwLength) {
  for (DWORD i = 0; i < dwLength; i += 4) ZYROutDword(pdwBuffer[i / 4], static_cast<WORD>(wPort + i));
  return dwLength;
}

namespace {

constexpr DWORD LARGE_BLOCK = 4 * 1024 * 1024;
// The last image-sized block freed, kept for the next request of about its
// size: a run loads the same image file more than once, and memory the
// process already holds costs nothing to fill again, where fresh pages must
// first be found and cleared. At most one such block waits at a time, the
// largest freed. The sanitizer build frees every block, so that a use after
// free is caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool KEEP_SPARE_BLOCK = false;
#else
constexpr bool KEEP_SPARE_BLOCK = true;
#endif
void* g_pSpareBlock = nullptr;
MEM_TRACE_HOOK s_pfnMemTrace = nullptr;

bool SpareFits(DWORD dwSize) {
  if (g_pSpareBlock == nullptr || dwSize < LARGE_BLOCK) return false;
  const size_t nSpare = malloc_usable_size(g_pSpareBlock);
  return nSpare >= dwSize && nSpare - dwSize <= dwSize / 4;
}

}  // namespace

void* ZYRMalloc(DWORD dwSize) {
  if (SpareFits(dwSize)) {
    void* p = g_pSpareBlock;
    g_pSpareBlock = nullptr;
    return p;
  }
  return malloc(dwSize == 0 ? 1 : dwSize);
}

void* ZYRAllocZero(DWORD dwSize) { return calloc(dwSize == 0 ? 1 : dwSize, 1); }

void ZYRFreeAt(void* p, const char* pcFile, int iLine) {
  if (KEEP_SPARE_BLOCK && p != nullptr && malloc_usable_size(p) >= LARGE_BLOCK) {
    // The larger of the two waits: image buffers of the default size, freed
    // when the part turns out larger, must not push out an image's load.
    if (g_pSpareBlock != nullptr && malloc_usable_size(g_pSpareBlock) >= malloc_usable_size(p)) {
      free(p);
      return;
    }
    free(g_pSpareBlock);
    g_pSpareBlock = p;
    return;
  }
  if (p != nullptr) {
    free(p);
    return;
  }
  if (s_pfnMemTrace != nullptr) s_pfnMemTrace(pcFile, iLine, "ERROR:Try to free the null pointer.\n");
}

void SetMemTraceHook(MEM_TRACE_HOOK pfnHook) { s_pfnMemTrace = pfnHook; }

int ZYRCompareMem(const void* pA, const void* pB, DWORD dwLength) {
  if (dwLength == 0) return 0;
  const BYTE* a = static_cast<const BYTE*>(pA);
  const BYTE* b = static_cast<const BYTE*>(pB);
  const BYTE* pDiffer = std::mismatch(a, a + dwLength, b).first;
  if (pDiffer == a + dwLength) return 0;
  return static_cast<int>(*pDiffer) - static_cast<int>(b[pDiffer - a]);
}

void* ZYRCopyMem(void* pDest, const void* pSrc, DWORD dwLength) {
  if (dwLength != 0) memcpy(pDest, pSrc, dwLength);
  return pDest;
}

void* ZYRSetMem(void* pDest, BYTE byValue, DWORD dwLength) {
  if (dwLength != 0) memset(pDest, byValue, dwLength);
  return pDest;
}

void* ZYRMoveMem(void* pDest, const void* pSrc, DWORD dwLength) {
  if (dwLength != 0) memmove(pDest, pSrc, dwLength);
  return pDest;
}

void* ZYRReallocMem(void* p, DWORD, DWORD dwNewSize) { return realloc(p, dwNewSize == 0 ? 1 : dwNewSize); }
