// The GIF decoder on a file: a clear status, and on success a frame list
// whose links run both ways and whose frames each hold their own pixels.
#include <vector>

#include "FuzzMachine.h"
#include "image/GifDecoder.h"

namespace {
volatile BYTE g_byPixelSink = 0;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  // A copy of exactly the input's size; an empty file still has an address.
  const std::vector<uint8_t> abyCopy(pbyData, pbyData + nSize);
  static const BYTE s_byEmpty = 0;
  const BYTE* pbyFile = nSize != 0 ? abyCopy.data() : &s_byEmpty;
  GIF_IMAGE* pImage = nullptr;
  const int iStatus = DecodeGifFrames(pbyFile, nSize, 0x1234, &pImage);
  FUZZ_CHECK(iStatus == IMAGE_STATUS_SUCCESS || iStatus == IMAGE_STATUS_OUT_OF_RESOURCES ||
             iStatus == IMAGE_STATUS_UNSUPPORTED);
  if (iStatus != IMAGE_STATUS_SUCCESS) {
    FUZZ_CHECK(pImage == nullptr);
    return 0;
  }
  FUZZ_CHECK(pImage != nullptr && pImage->dwTag == 0x1234);
  const GIF_FRAME* pPrev = nullptr;
  for (const GIF_FRAME* pFrame = pImage->pFrames; pFrame != nullptr; pFrame = pFrame->pNext) {
    FUZZ_CHECK(pFrame->pPrev == pPrev && pFrame->pbyPixels != nullptr && pFrame->wDisposal <= 7);
    // Read every byte, so that the sanitizer sees a frame smaller than its
    // sides; the sink keeps the reads from being optimised away.
    const QWORD qwBytes = QWORD{pFrame->wWidth} * pFrame->wHeight * IMAGE_PIXEL_BYTES;
    BYTE byAll = 0;
    for (QWORD i = 0; i < qwBytes; ++i) byAll |= pFrame->pbyPixels[i];
    g_byPixelSink = byAll;
    pPrev = pFrame;
  }
  FUZZ_CHECK(FreeGifFrames(pImage) == IMAGE_STATUS_SUCCESS);
  return 0;
}
