// The bitmap decoder on a file, into its own buffer and into a caller's.
#include "FuzzPixelDecoder.h"
#include "image/BmpDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  return FuzzPixelDecoder(pbyData, nSize, DecodeBmp);
}
