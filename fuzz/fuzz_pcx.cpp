// The PCX decoder on a file: a clear status, and on success a buffer of the
// size it reports for the sides it reports.
#include "FuzzPixelDecoder.h"
#include "image/PcxDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FUZZ_DECODED s;
  FuzzDecodeAllocated(pbyData, nSize, DecodePcx, &s);
  if (s.iStatus != IMAGE_STATUS_SUCCESS) return 0;
  FUZZ_CHECK(s.pbyPixels != nullptr && s.dwWidth != 0 && s.dwHeight != 0);
  FUZZ_CHECK(s.qwSize == QWORD{s.dwWidth} * s.dwHeight * IMAGE_PIXEL_BYTES);
  // Every pixel comes from the palette or stayed zero: the fourth byte is 0.
  for (QWORD i = 3; i < s.qwSize; i += IMAGE_PIXEL_BYTES) FUZZ_CHECK(s.pbyPixels[i] == 0);
  ZYRFree(s.pbyPixels);
  return 0;
}
