// The picture-format probe over every decoder: a clear status, a format code
// only on success, and the sides the decoder reported (LeakSanitizer sees any
// pixel buffer it does not give back).
#include <vector>

#include "FuzzMachine.h"
#include "image/ImageFormat.h"
#include "image/ImagePixels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  const std::vector<uint8_t> abyCopy(pbyData, pbyData + nSize);
  static const BYTE s_byEmpty = 0;
  const BYTE* pbyFile = nSize != 0 ? abyCopy.data() : &s_byEmpty;
  WORD wFormat = 0xEEEE;
  DWORD dwWidth = 0xEEEE, dwHeight = 0xEEEE;
  const int iStatus = GetImageInfo(pbyFile, static_cast<DWORD>(nSize), &wFormat, &dwWidth, &dwHeight);
  FUZZ_CHECK(iStatus == IMAGE_STATUS_SUCCESS || iStatus == IMAGE_STATUS_INVALID_PARAMETER ||
             iStatus == IMAGE_STATUS_OUT_OF_RESOURCES || iStatus == IMAGE_STATUS_UNSUPPORTED);
  if (iStatus != IMAGE_STATUS_SUCCESS) {
    FUZZ_CHECK(wFormat == IMAGE_FORMAT_NONE && dwWidth == 0 && dwHeight == 0);
  } else {
    FUZZ_CHECK(wFormat == IMAGE_FORMAT_BMP || wFormat == IMAGE_FORMAT_JPEG || wFormat == IMAGE_FORMAT_GIF ||
               wFormat == IMAGE_FORMAT_PCX || wFormat == IMAGE_FORMAT_TGA);
  }
  WORD wAgain = 0xEEEE;
  FUZZ_CHECK(GetImageFormat(pbyFile, static_cast<DWORD>(nSize), &wAgain) == iStatus && wAgain == wFormat);
  return 0;
}
