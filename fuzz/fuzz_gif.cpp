// The GIF decoder on a file: a clear status, and on success a frame list
// whose links run both ways, whose frames each hold their own pixels, and
// whose places and sides are those of the file's image descriptors, found
// here by a walk of the block structure of its own.
#include <vector>

#include "FuzzMachine.h"
#include "image/GifDecoder.h"

namespace {

struct PLACE {
  WORD wLeft, wTop, wWidth, wHeight;
  bool operator==(const PLACE&) const = default;
};

WORD Le16(const BYTE* pby) { return static_cast<WORD>(pby[0] | pby[1] << 8); }

// Sub-blocks up to the empty one; false when the data end first.
bool SkipSubBlocks(const std::vector<uint8_t>& aby, size_t* pnAt) {
  while (*pnAt < aby.size()) {
    const size_t nLength = aby[(*pnAt)++];
    if (nLength == 0) return true;
    *pnAt += nLength;
  }
  return false;
}

// The descriptors up to the trailer or the end of the data; false for a
// structure cut short. Bytes between blocks that introduce nothing are passed over.
bool ImageDescriptors(const std::vector<uint8_t>& aby, std::vector<PLACE>* pas) {
  constexpr size_t HEADER = 13;
  if (aby.size() < HEADER) return false;
  size_t nAt = HEADER + ((aby[10] & 0x80) ? 3u << ((aby[10] & 7) + 1) : 0);
  while (nAt < aby.size()) {
    const uint8_t byIntroducer = aby[nAt++];
    if (byIntroducer == 0x3B) return true;
    if (byIntroducer == 0x21) {
      if (++nAt > aby.size() || !SkipSubBlocks(aby, &nAt)) return false;
    } else if (byIntroducer == 0x2C) {
      if (nAt + 9 > aby.size()) return false;
      pas->push_back({Le16(&aby[nAt]), Le16(&aby[nAt + 2]), Le16(&aby[nAt + 4]), Le16(&aby[nAt + 6])});
      const uint8_t byPacked = aby[nAt + 8];
      nAt += 9 + ((byPacked & 0x80) ? 3u << ((byPacked & 7) + 1) : 0) + 1;
      if (nAt > aby.size() || !SkipSubBlocks(aby, &nAt)) return false;
    }
  }
  return true;
}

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
  FUZZ_CHECK(pImage->wWidth == Le16(&abyCopy[6]) && pImage->wHeight == Le16(&abyCopy[8]));
  std::vector<PLACE> asWanted, asGiven;
  FUZZ_CHECK(ImageDescriptors(abyCopy, &asWanted));
  const GIF_FRAME* pPrev = nullptr;
  for (const GIF_FRAME* pFrame = pImage->pFrames; pFrame != nullptr; pFrame = pFrame->pNext) {
    FUZZ_CHECK(pFrame->pPrev == pPrev && pFrame->pbyPixels != nullptr && pFrame->wDisposal <= 7);
    // Every byte is read, so that the sanitizer sees a frame smaller than its sides.
    const QWORD qwBytes = QWORD{pFrame->wWidth} * pFrame->wHeight * IMAGE_PIXEL_BYTES;
    volatile BYTE bySeen = 0;
    for (QWORD i = 0; i < qwBytes; ++i) bySeen = bySeen ^ pFrame->pbyPixels[i];
    asGiven.push_back({pFrame->wLeft, pFrame->wTop, pFrame->wWidth, pFrame->wHeight});
    pPrev = pFrame;
  }
  FUZZ_CHECK(asGiven == asWanted);
  FUZZ_CHECK(FreeGifFrames(pImage) == IMAGE_STATUS_SUCCESS);
  return 0;
}
