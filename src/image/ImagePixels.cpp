/*
 * Sizes, allocates and releases the decoders' pixel buffers. A decoder works out the byte count
 * first, then obtains zeroed memory, and on failure releases only what was allocated for it.
 */
#include "image/ImagePixels.h"

#include <cstring>
#include <limits>

#include "generic/stdlib/dos/DosBrenoxMem.h"

bool ImagePixelBytes(QWORD qwWidth, QWORD qwHeight, QWORD* pqwBytes) {
  constexpr QWORD QWORD_MAX = std::numeric_limits<QWORD>::max();
  // Dividing avoids the overflow being tested for; a zero width skips the division and gives 0
  // bytes.
  if (qwWidth != 0 && qwHeight > QWORD_MAX / qwWidth) return false;
  const QWORD qwPixels = qwWidth * qwHeight;
  if (qwPixels > QWORD_MAX / IMAGE_PIXEL_BYTES) return false;
  *pqwBytes = qwPixels * IMAGE_PIXEL_BYTES;
  return true;
}

BYTE* AllocImagePixels(QWORD qwBytes) {
  static_assert(IMAGE_LARGEST_BUFFER <= std::numeric_limits<DWORD>::max(), "the heap layer counts in 32 bits");
  // 8192 x 8192 pixels take 268435456 bytes, exactly the limit, and pass; the limit also makes the
  // cast below lossless.
  if (qwBytes > IMAGE_LARGEST_BUFFER) return nullptr;
  const DWORD dwBytes = static_cast<DWORD>(qwBytes);
  BYTE* pbyPixels = static_cast<BYTE*>(ZYRMalloc(dwBytes));
  if (pbyPixels != nullptr) ZYRSetMem(pbyPixels, 0, dwBytes);
  return pbyPixels;
}

int PrepareImageBuffer(BYTE** ppbyPixels, QWORD* pqwSize, QWORD qwNeeded, bool* pbAllocated) {
  *pbAllocated = false;
  if (*ppbyPixels == nullptr) {
    *ppbyPixels = AllocImagePixels(qwNeeded);
    if (*ppbyPixels == nullptr) return IMAGE_STATUS_OUT_OF_RESOURCES;
    *pbAllocated = true;
    *pqwSize = qwNeeded;
    return IMAGE_STATUS_SUCCESS;
  }
  // With 10000 bytes offered and 20000 needed, the caller reads back 20000 and can retry.
  if (*pqwSize < qwNeeded) {
    *pqwSize = qwNeeded;
    return IMAGE_STATUS_BUFFER_TOO_SMALL;
  }
  // A caller's buffer holds at least qwNeeded bytes, a size that fits in memory.
  std::memset(*ppbyPixels, 0, static_cast<size_t>(qwNeeded));
  *pqwSize = qwNeeded;
  return IMAGE_STATUS_SUCCESS;
}

void ReleaseImageBuffer(BYTE** ppbyPixels, bool bAllocated) {
  // A caller's own buffer stays untouched, and a repeated call finds NULL and does nothing.
  if (!bAllocated || *ppbyPixels == nullptr) return;
  ZYRFree(*ppbyPixels);
  *ppbyPixels = nullptr;
}
