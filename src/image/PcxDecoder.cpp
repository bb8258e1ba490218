#include "image/PcxDecoder.h"

#include <limits>

namespace {

constexpr QWORD PCX_HEADER_SIZE = 128;
constexpr QWORD PCX_PALETTE_SIZE = 768;
constexpr BYTE PCX_SIGNATURE[] = {0x0A, 5, 1, 8};  // maker, version 5, RLE, 8 bits
constexpr QWORD PCX_PLANES_AT = 65;
constexpr BYTE PCX_RUN_FLAG = 0xC0;
constexpr BYTE PCX_RUN_COUNT = 0x3F;

int ReadLe16(const BYTE* pby) { return pby[0] | pby[1] << 8; }

struct PCX_LAYOUT {
  DWORD dwWidth;
  DWORD dwHeight;
  DWORD dwScanLine;  // decoded bytes per row, the padding beyond the width included
};

int ReadLayout(const BYTE* pbyFile, QWORD qwFileSize, PCX_LAYOUT* pLayout) {
  if (qwFileSize < sizeof(PCX_SIGNATURE)) return IMAGE_STATUS_UNSUPPORTED;
  for (size_t i = 0; i < sizeof(PCX_SIGNATURE); ++i) {
    if (pbyFile[i] != PCX_SIGNATURE[i]) return IMAGE_STATUS_UNSUPPORTED;
  }
  // Planes of 8 bits are separate colour channels (24-bit colour in three),
  // not palette indices: a variant this decoder does not take.
  if (qwFileSize >= PCX_HEADER_SIZE && pbyFile[PCX_PLANES_AT] > 1) return IMAGE_STATUS_UNSUPPORTED;
  // The palette must lie after the header, not over it.
  if (qwFileSize < PCX_HEADER_SIZE + PCX_PALETTE_SIZE) return IMAGE_STATUS_INVALID_PARAMETER;
  const int iWidth = ReadLe16(pbyFile + 8) - ReadLe16(pbyFile + 4) + 1;
  const int iHeight = ReadLe16(pbyFile + 10) - ReadLe16(pbyFile + 6) + 1;
  const int iScanLine = pbyFile[PCX_PLANES_AT] * ReadLe16(pbyFile + 66);
  if (iWidth < 1 || iHeight < 1 || iScanLine < iWidth) return IMAGE_STATUS_INVALID_PARAMETER;
  pLayout->dwWidth = static_cast<DWORD>(iWidth);
  pLayout->dwHeight = static_cast<DWORD>(iHeight);
  pLayout->dwScanLine = static_cast<DWORD>(iScanLine);
  return IMAGE_STATUS_SUCCESS;
}

// A picture larger than the data between the header and the palette can
// describe: a two-byte run gives at most 63 bytes, and every row's scan line,
// its padding included, comes from the data.
bool FitsTheData(const PCX_LAYOUT& layout, QWORD qwDataSize) {
  const QWORD qwLargest = qwDataSize / 2 * PCX_RUN_COUNT + qwDataSize % 2;
  return QWORD{layout.dwScanLine} * (layout.dwHeight - 1) + layout.dwWidth <= qwLargest;
}

void ReadPalette(const BYTE* pbyTriples, IMAGE_PIXEL* pPalette) {
  for (int i = 0; i < 256; ++i) {
    pPalette[i] = {pbyTriples[3 * i + 2], pbyTriples[3 * i + 1], pbyTriples[3 * i], 0};
  }
}

// Rows of dwScanLine decoded bytes; the first dwWidth of each are pixels. A run
// stops at the end of its scan line, and the data stop where the palette begins.
void DecodeRows(const BYTE* pbyData, QWORD qwDataSize, const PCX_LAYOUT& layout, const IMAGE_PIXEL* pPalette,
                IMAGE_PIXEL* pPixels) {
  QWORD i = 0;
  for (DWORD y = 0; y < layout.dwHeight; ++y) {
    IMAGE_PIXEL* pRow = pPixels + QWORD{y} * layout.dwWidth;
    DWORD x = 0;
    while (x < layout.dwScanLine) {
      if (i >= qwDataSize) return;
      BYTE byValue = pbyData[i++];
      DWORD dwCount = 1;
      if (byValue >= PCX_RUN_FLAG) {
        if (i >= qwDataSize) return;
        dwCount = byValue & PCX_RUN_COUNT;
        byValue = pbyData[i++];
      }
      for (; dwCount > 0 && x < layout.dwScanLine; --dwCount, ++x) {
        if (x < layout.dwWidth) pRow[x] = pPalette[byValue];
      }
    }
  }
}

}  // namespace

int DecodePcx(const BYTE* pbyFile, QWORD qwFileSize, BYTE** ppbyPixels, QWORD* pqwSize, DWORD* pdwHeight,
              DWORD* pdwWidth) {
  if (pbyFile == nullptr || ppbyPixels == nullptr || pqwSize == nullptr || pdwHeight == nullptr ||
      pdwWidth == nullptr) {
    return IMAGE_STATUS_NULL_PARAMETER;
  }
  PCX_LAYOUT layout;
  const int iStatus = ReadLayout(pbyFile, qwFileSize, &layout);
  if (iStatus != IMAGE_STATUS_SUCCESS) return iStatus;
  IMAGE_PIXEL aPalette[256];
  ReadPalette(pbyFile + qwFileSize - PCX_PALETTE_SIZE, aPalette);
  QWORD qwBytes = 0;
  ImagePixelBytes(layout.dwWidth, layout.dwHeight, &qwBytes);  // 16-bit sides: no overflow
  if (qwBytes > std::numeric_limits<DWORD>::max()) return IMAGE_STATUS_UNSUPPORTED;
  const QWORD qwDataSize = qwFileSize - PCX_HEADER_SIZE - PCX_PALETTE_SIZE;
  if (!FitsTheData(layout, qwDataSize)) return IMAGE_STATUS_INVALID_PARAMETER;
  BYTE* pbyPixels = AllocImagePixels(qwBytes);
  if (pbyPixels == nullptr) return IMAGE_STATUS_OUT_OF_RESOURCES;
  DecodeRows(pbyFile + PCX_HEADER_SIZE, qwDataSize, layout, aPalette, reinterpret_cast<IMAGE_PIXEL*>(pbyPixels));
  *ppbyPixels = pbyPixels;
  *pqwSize = qwBytes;
  *pdwHeight = layout.dwHeight;
  *pdwWidth = layout.dwWidth;
  return IMAGE_STATUS_SUCCESS;
}
