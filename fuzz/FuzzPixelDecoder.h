// One check of a decoder that fills either a buffer it allocates or a
// caller's: the allocated decode, then a caller's buffer of exactly the size
// asked for (the same pixels, nothing past it written) and of one byte less
// (refused with the size, the buffer untouched).
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "FuzzMachine.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "image/ImagePixels.h"

template <typename DECODE>
int FuzzPixelDecoder(const uint8_t* pbyData, size_t nSize, DECODE decode) {
  // A copy of exactly the input's size; an empty file still has an address.
  const std::vector<uint8_t> abyCopy(pbyData, pbyData + nSize);
  static const BYTE s_byEmpty = 0;
  const BYTE* pbyFile = nSize != 0 ? abyCopy.data() : &s_byEmpty;
  BYTE* pbyPixels = nullptr;
  QWORD qwSize = 0;
  DWORD dwHeight = 0, dwWidth = 0;
  const int iStatus = decode(pbyFile, nSize, &pbyPixels, &qwSize, &dwHeight, &dwWidth);
  FUZZ_CHECK(iStatus == IMAGE_STATUS_SUCCESS || iStatus == IMAGE_STATUS_INVALID_PARAMETER ||
             iStatus == IMAGE_STATUS_OUT_OF_RESOURCES || iStatus == IMAGE_STATUS_UNSUPPORTED);
  if (iStatus != IMAGE_STATUS_SUCCESS) {
    FUZZ_CHECK(pbyPixels == nullptr);
    return 0;
  }
  FUZZ_CHECK(qwSize == QWORD{dwWidth} * dwHeight * IMAGE_PIXEL_BYTES);
  std::vector<BYTE> abyOwn(static_cast<size_t>(qwSize) + 1, 0xA5);
  BYTE* pbyOwn = abyOwn.data();
  QWORD qwOwn = qwSize;
  FUZZ_CHECK(decode(pbyFile, nSize, &pbyOwn, &qwOwn, &dwHeight, &dwWidth) == IMAGE_STATUS_SUCCESS);
  FUZZ_CHECK(pbyOwn == abyOwn.data() && qwOwn == qwSize);
  FUZZ_CHECK(qwSize == 0 || std::memcmp(pbyOwn, pbyPixels, static_cast<size_t>(qwSize)) == 0);
  FUZZ_CHECK(abyOwn.back() == 0xA5);
  if (qwSize != 0) {
    std::fill(abyOwn.begin(), abyOwn.end(), 0xA5);
    qwOwn = qwSize - 1;
    FUZZ_CHECK(decode(pbyFile, nSize, &pbyOwn, &qwOwn, &dwHeight, &dwWidth) == IMAGE_STATUS_BUFFER_TOO_SMALL);
    FUZZ_CHECK(qwOwn == qwSize && abyOwn[0] == 0xA5);
  }
  ZYRFree(pbyPixels);
  return 0;
}
