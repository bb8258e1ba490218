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

// A decode into a buffer the decoder allocates, from a copy of exactly the
// input's size (an empty file still has an address): a status the decoders
// document, and no buffer kept when it fails.
struct FUZZ_DECODED {
  std::vector<uint8_t> abyCopy;
  const BYTE* pbyFile = nullptr;
  BYTE* pbyPixels = nullptr;
  QWORD qwSize = 0;
  DWORD dwHeight = 0, dwWidth = 0;
  int iStatus = -1;
};

template <typename DECODE>
void FuzzDecodeAllocated(const uint8_t* pbyData, size_t nSize, DECODE decode, FUZZ_DECODED* ps) {
  static const BYTE s_byEmpty = 0;
  ps->abyCopy.assign(pbyData, pbyData + nSize);
  ps->pbyFile = nSize != 0 ? ps->abyCopy.data() : &s_byEmpty;
  ps->iStatus = decode(ps->pbyFile, nSize, &ps->pbyPixels, &ps->qwSize, &ps->dwHeight, &ps->dwWidth);
  FUZZ_CHECK(ps->iStatus == IMAGE_STATUS_SUCCESS || ps->iStatus == IMAGE_STATUS_INVALID_PARAMETER ||
             ps->iStatus == IMAGE_STATUS_OUT_OF_RESOURCES || ps->iStatus == IMAGE_STATUS_UNSUPPORTED);
  if (ps->iStatus != IMAGE_STATUS_SUCCESS) FUZZ_CHECK(ps->pbyPixels == nullptr);
}

template <typename DECODE>
int FuzzPixelDecoder(const uint8_t* pbyData, size_t nSize, DECODE decode) {
  FUZZ_DECODED s;
  FuzzDecodeAllocated(pbyData, nSize, decode, &s);
  if (s.iStatus != IMAGE_STATUS_SUCCESS) return 0;
  const BYTE* pbyFile = s.pbyFile;
  const QWORD qwSize = s.qwSize;
  DWORD dwHeight = s.dwHeight, dwWidth = s.dwWidth;
  FUZZ_CHECK(qwSize == QWORD{dwWidth} * dwHeight * IMAGE_PIXEL_BYTES);
  std::vector<BYTE> abyOwn(static_cast<size_t>(qwSize) + 1, 0xA5);
  BYTE* pbyOwn = abyOwn.data();
  QWORD qwOwn = qwSize;
  FUZZ_CHECK(decode(pbyFile, nSize, &pbyOwn, &qwOwn, &dwHeight, &dwWidth) == IMAGE_STATUS_SUCCESS);
  FUZZ_CHECK(pbyOwn == abyOwn.data() && qwOwn == qwSize);
  FUZZ_CHECK(qwSize == 0 || std::memcmp(pbyOwn, s.pbyPixels, static_cast<size_t>(qwSize)) == 0);
  FUZZ_CHECK(abyOwn.back() == 0xA5);
  if (qwSize != 0) {
    std::fill(abyOwn.begin(), abyOwn.end(), 0xA5);
    qwOwn = qwSize - 1;
    FUZZ_CHECK(decode(pbyFile, nSize, &pbyOwn, &qwOwn, &dwHeight, &dwWidth) == IMAGE_STATUS_BUFFER_TOO_SMALL);
    FUZZ_CHECK(qwOwn == qwSize && abyOwn[0] == 0xA5);
  }
  ZYRFree(s.pbyPixels);
  return 0;
}
