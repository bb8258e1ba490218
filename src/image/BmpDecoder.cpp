/*
 * Turns a bitmap file in memory into rows of IMAGE_PIXEL, top row first. DecodeBmp reads the
 * header into a BMP_INFO, gets the buffer, then hands both to the stored-row reader or the RLE8
 * walk. The layout checks come before any pixel is read, and the readers rely on them for the
 * palette and row bounds. Both readers look colours up through SetFromPalette, which refuses an
 * index past the palette.
 */
#include "image/BmpDecoder.h"

#include <limits>

#include "generic/common/ByteFields.h"

namespace {

constexpr QWORD BMP_HEADERS_SIZE = 54;  // file header 14 + info header 40
constexpr DWORD BMP_INFO_HEADER_SIZE = 40;
constexpr DWORD BMP_COMPRESSION_NONE = 0;
constexpr DWORD BMP_COMPRESSION_RLE8 = 1;
constexpr QWORD BMP_PALETTE_ENTRY = 4;
constexpr QWORD DWORD_LIMIT = std::numeric_limits<DWORD>::max();

WORD ReadLe16(const BYTE* pby) { return static_cast<WORD>(pby[0] | pby[1] << 8); }

DWORD DefaultColours(WORD wBits) {
  switch (wBits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// Steps 2 and 3 of the header, with the palette and the rows held to the file.
int CheckLayout(const BYTE* pbyFile, QWORD qwFileSize, BMP_INFO* pInfo) {
  // Rounds the row up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // units, so 12 bytes. The 64-bit product keeps a large width from wrapping.
  const QWORD qwRowBytes = (QWORD{pInfo->dwWidth} * pInfo->wBitsPerPixel + 31) / 32 * 4;
  // Dividing instead of multiplying keeps the test itself from overflowing, and holds all rows
  // together to 32 bits.
  if (pInfo->dwHeight != 0 && qwRowBytes > DWORD_LIMIT / pInfo->dwHeight) return IMAGE_STATUS_INVALID_PARAMETER;
  if (pInfo->dwDataOffset < BMP_HEADERS_SIZE) return IMAGE_STATUS_INVALID_PARAMETER;
  pInfo->qwRowBytes = qwRowBytes;
  pInfo->dwColours = 0;
  // Pixel data starting right at byte 54 leaves no room for a palette; the count stays 0 and every
  // palette lookup then fails.
  if (pInfo->dwDataOffset > BMP_HEADERS_SIZE) {
    const DWORD dwUsed = ReadLe32(pbyFile + 46);
    pInfo->dwColours = dwUsed != 0 ? dwUsed : DefaultColours(pInfo->wBitsPerPixel);
    // The palette must fill the gap exactly: 8 bits with a used count of 0 means 256 colours, so
    // the offset must be 54 + 4 * 256 = 1078.
    if (pInfo->dwDataOffset != BMP_HEADERS_SIZE + BMP_PALETTE_ENTRY * pInfo->dwColours) {
      return IMAGE_STATUS_INVALID_PARAMETER;
    }
  }
  // The palette ends at the data offset; the stored rows follow it.
  if (pInfo->dwDataOffset > qwFileSize) return IMAGE_STATUS_INVALID_PARAMETER;
  // The offset is already known to lie within the file, so the subtraction cannot wrap. RLE8 data
  // have no fixed size; their walk checks the end itself.
  if (pInfo->dwCompression == BMP_COMPRESSION_NONE &&
      qwRowBytes * pInfo->dwHeight > qwFileSize - pInfo->dwDataOffset) {
    return IMAGE_STATUS_INVALID_PARAMETER;
  }
  return IMAGE_STATUS_SUCCESS;
}

int ReadHeader(const BYTE* pbyFile, QWORD qwFileSize, BMP_INFO* pInfo) {
  // The signature first: a short file of another format is not a damaged
  // bitmap, and the format probe must go on to the other decoders.
  if (qwFileSize < 2 || pbyFile[0] != 'B' || pbyFile[1] != 'M') return IMAGE_STATUS_UNSUPPORTED;
  if (qwFileSize < BMP_HEADERS_SIZE) return IMAGE_STATUS_INVALID_PARAMETER;
  pInfo->dwDataOffset = ReadLe32(pbyFile + 10);
  pInfo->dwWidth = ReadLe32(pbyFile + 18);
  pInfo->dwHeight = ReadLe32(pbyFile + 22);
  pInfo->wBitsPerPixel = ReadLe16(pbyFile + 28);
  pInfo->dwCompression = ReadLe32(pbyFile + 30);
  const bool bKnownCompression =
      pInfo->dwCompression == BMP_COMPRESSION_NONE || pInfo->dwCompression == BMP_COMPRESSION_RLE8;
  if (!bKnownCompression || ReadLe32(pbyFile + 14) != BMP_INFO_HEADER_SIZE) return IMAGE_STATUS_UNSUPPORTED;
  return CheckLayout(pbyFile, qwFileSize, pInfo);
}

// Palette lookups write the first three bytes; the buffer came zeroed.
bool SetFromPalette(IMAGE_PIXEL* pPixel, const BYTE* pbyPalette, DWORD dwColours, DWORD dwIndex) {
  if (dwIndex >= dwColours) return false;
  const BYTE* pbyEntry = pbyPalette + BMP_PALETTE_ENTRY * dwIndex;
  pPixel->Blue = pbyEntry[0];
  pPixel->Green = pbyEntry[1];
  pPixel->Red = pbyEntry[2];
  return true;
}

DWORD PaletteIndexAt(const BYTE* pbyRow, WORD wBits, DWORD x) {
  switch (wBits) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
    case 1: return (pbyRow[x / 8] >> (7 - x % 8)) & 1;
    // The left pixel of each pair sits in the high four bits.
    case 4: return x % 2 == 0 ? pbyRow[x / 2] >> 4 : pbyRow[x / 2] & 0x0F;
    default: return pbyRow[x];
  }
}

int ReadStoredRows(IMAGE_PIXEL* pPixels, const BYTE* pbyFile, const BMP_INFO* pInfo) {
  const BYTE* pbyPalette = pbyFile + BMP_HEADERS_SIZE;
  const WORD wBits = pInfo->wBitsPerPixel;
  const bool bPalette = wBits == 1 || wBits == 4 || wBits == 8;
  if (!bPalette && wBits != 24 && wBits != 32) return IMAGE_STATUS_UNSUPPORTED;
  // Rows of no pixels hold nothing to read: a height of millions must not
  // keep the decoder walking them.
  if (pInfo->dwWidth == 0) return IMAGE_STATUS_SUCCESS;
  for (DWORD dwStored = 0; dwStored < pInfo->dwHeight; ++dwStored) {
    const BYTE* pbyRow = pbyFile + pInfo->dwDataOffset + pInfo->qwRowBytes * dwStored;
    // The first stored row is the bottom one: with a height of 4, stored row 0 goes to output row
    // 3.
    IMAGE_PIXEL* pOut = pPixels + QWORD{pInfo->dwHeight - 1 - dwStored} * pInfo->dwWidth;
    for (DWORD x = 0; x < pInfo->dwWidth; ++x) {
      if (bPalette) {
        if (!SetFromPalette(&pOut[x], pbyPalette, pInfo->dwColours, PaletteIndexAt(pbyRow, wBits, x))) {
          return IMAGE_STATUS_INVALID_PARAMETER;
        }
        continue;
      }
      // At 32 bits the step is 4 bytes, but the fourth is not copied.
      const BYTE* pbySource = pbyRow + QWORD{x} * (wBits / 8);
      pOut[x].Blue = pbySource[0];
      pOut[x].Green = pbySource[1];
      pOut[x].Red = pbySource[2];
    }
  }
  return IMAGE_STATUS_SUCCESS;
}

// The RLE8 walk: a cursor in image rows counted from the bottom.
struct RLE_CURSOR {
  QWORD x;
  QWORD qwRowFromBottom;
};

// A pixel outside the image is dropped, yet x still advances: a run past the right edge does not
// wrap into the next row.
void PutRunPixel(IMAGE_PIXEL* pPixels, const BMP_INFO* pInfo, RLE_CURSOR* pAt, const IMAGE_PIXEL& pixel) {
  if (pAt->x < pInfo->dwWidth && pAt->qwRowFromBottom < pInfo->dwHeight) {
    const QWORD qwRow = pInfo->dwHeight - 1 - pAt->qwRowFromBottom;
    pPixels[qwRow * pInfo->dwWidth + pAt->x] = pixel;
  }
  ++pAt->x;
}

}  // namespace

int DecodeBmpRle8(IMAGE_PIXEL* pPixels, const BYTE* pbyData, QWORD qwDataSize, const BYTE* pbyPalette,
                  const BMP_INFO* pInfo) {
  RLE_CURSOR at = {0, 0};
  QWORD i = 0;
  IMAGE_PIXEL pixel = {0, 0, 0, 0};
  // Codes come in pairs, so a lone last byte is ignored.
  while (i + 2 <= qwDataSize && at.qwRowFromBottom < pInfo->dwHeight) {
    const BYTE byCount = pbyData[i];
    const BYTE byValue = pbyData[i + 1];
    i += 2;
    if (byCount > 0) {
      if (!SetFromPalette(&pixel, pbyPalette, pInfo->dwColours, byValue)) return IMAGE_STATUS_INVALID_PARAMETER;
      for (BYTE n = 0; n < byCount; ++n) PutRunPixel(pPixels, pInfo, &at, pixel);
    } else if (byValue == 0) {
      // A zero count with value 0 ends the row; whatever was not written in it keeps the buffer's
      // content.
      at = {0, at.qwRowFromBottom + 1};
    } else if (byValue == 1) {
      break;
    } else if (byValue == 2) {
      if (i + 2 > qwDataSize) break;
      // A move only goes right and up the image; the skipped pixels are left untouched. With the
      // cursor at (5, 2), bytes 3 and 1 give (8, 3).
      at = {at.x + pbyData[i], at.qwRowFromBottom + pbyData[i + 1]};
      i += 2;
    } else {
      // Values from 3 up are a count of literal indices. Data that end early cut the run short
      // without an error.
      for (BYTE n = 0; n < byValue && i < qwDataSize; ++n, ++i) {
        if (!SetFromPalette(&pixel, pbyPalette, pInfo->dwColours, pbyData[i])) return IMAGE_STATUS_INVALID_PARAMETER;
        PutRunPixel(pPixels, pInfo, &at, pixel);
      }
      // Three literals are followed by one filler byte, four by none.
      i += byValue % 2;  // literal runs keep the data on 16-bit boundaries
    }
  }
  return IMAGE_STATUS_SUCCESS;
}

int DecodeBmp(const BYTE* pbyFile, QWORD qwFileSize, BYTE** ppbyPixels, QWORD* pqwSize, DWORD* pdwHeight,
              DWORD* pdwWidth) {
  if (pbyFile == nullptr || ppbyPixels == nullptr || pqwSize == nullptr || pdwHeight == nullptr ||
      pdwWidth == nullptr) {
    return IMAGE_STATUS_NULL_PARAMETER;
  }
  BMP_INFO info;
  int iStatus = ReadHeader(pbyFile, qwFileSize, &info);
  if (iStatus != IMAGE_STATUS_SUCCESS) return iStatus;
  QWORD qwNeeded = 0;
  // An image whose byte size cannot be computed is refused before any output is written.
  if (!ImagePixelBytes(info.dwWidth, info.dwHeight, &qwNeeded)) return IMAGE_STATUS_UNSUPPORTED;
  *pdwHeight = info.dwHeight;
  *pdwWidth = info.dwWidth;
  bool bAllocated = false;
  // Height and width are already stored here, so a caller told that its buffer is too small has
  // them as well.
  iStatus = PrepareImageBuffer(ppbyPixels, pqwSize, qwNeeded, &bAllocated);
  if (iStatus != IMAGE_STATUS_SUCCESS) return iStatus;
  IMAGE_PIXEL* pPixels = reinterpret_cast<IMAGE_PIXEL*>(*ppbyPixels);
  if (info.dwCompression == BMP_COMPRESSION_RLE8) {
    iStatus = DecodeBmpRle8(pPixels, pbyFile + info.dwDataOffset, qwFileSize - info.dwDataOffset,
                            pbyFile + BMP_HEADERS_SIZE, &info);
  } else {
    iStatus = ReadStoredRows(pPixels, pbyFile, &info);
  }
  // bAllocated tells the release whether the buffer was made by this call or belongs to the
  // caller.
  if (iStatus != IMAGE_STATUS_SUCCESS) ReleaseImageBuffer(ppbyPixels, bAllocated);
  return iStatus;
}
