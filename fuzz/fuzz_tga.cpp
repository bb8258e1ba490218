// The TGA decoder on a file, into its own buffer and into a caller's; the
// format it reports is one it knows.
#include "FuzzPixelDecoder.h"
#include "image/TgaDecoder.h"

namespace {

int Decode(const BYTE* pbyFile, size_t nSize, BYTE** ppbyPixels, QWORD* pqwSize, DWORD* pdwHeight, DWORD* pdwWidth) {
  BYTE byFormat = 0xEE;
  bool bAlpha = false;
  const int iStatus =
      DecodeTga(pbyFile, nSize, nullptr, ppbyPixels, pqwSize, pdwHeight, pdwWidth, &byFormat, &bAlpha);
  if (iStatus == IMAGE_STATUS_SUCCESS) FUZZ_CHECK(byFormat <= TGA_FORMAT_32BIT);
  return iStatus;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  return FuzzPixelDecoder(pbyData, nSize, Decode);
}
