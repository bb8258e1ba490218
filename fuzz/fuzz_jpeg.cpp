// The baseline JPEG decoder on a file: a clear status and reason, and on
// success a buffer of the size it reports for the sides it reports.
#include <vector>

#include "FuzzMachine.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "image/JpegDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  // A copy of exactly the input's size; an empty file still has an address.
  const std::vector<uint8_t> abyCopy(pbyData, pbyData + nSize);
  static const BYTE s_byEmpty = 0;
  const BYTE* pbyFile = nSize != 0 ? abyCopy.data() : &s_byEmpty;
  BYTE* pbyPixels = nullptr;
  QWORD qwSize = 0;
  DWORD dwHeight = 0, dwWidth = 0;
  BYTE byReason = 0xEE;
  const int iStatus =
      DecodeJpeg(pbyFile, nSize, &pbyPixels, &qwSize, &dwHeight, &dwWidth, &byReason);
  FUZZ_CHECK(byReason <= JPEG_REASON_COEFFICIENT_PAST_63);
  if (iStatus != IMAGE_STATUS_SUCCESS) {
    FUZZ_CHECK(iStatus == IMAGE_STATUS_INVALID_PARAMETER || iStatus == IMAGE_STATUS_OUT_OF_RESOURCES ||
               iStatus == IMAGE_STATUS_UNSUPPORTED);
    FUZZ_CHECK(pbyPixels == nullptr);
    return 0;
  }
  FUZZ_CHECK(byReason >= JPEG_REASON_END_OF_IMAGE);
  FUZZ_CHECK(pbyPixels != nullptr && dwWidth != 0 && dwHeight != 0);
  FUZZ_CHECK(qwSize == QWORD{dwWidth} * dwHeight * IMAGE_PIXEL_BYTES);
  for (QWORD i = 3; i < qwSize; i += IMAGE_PIXEL_BYTES) FUZZ_CHECK(pbyPixels[i] == 0);
  ZYRFree(pbyPixels);
  return 0;
}
