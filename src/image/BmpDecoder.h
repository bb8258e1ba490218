// Windows bitmaps with a 40-byte info header: 1, 4, 8, 24 and 32 bits per
// pixel, uncompressed or RLE8, stored bottom-up.
#pragma once

#include "KavritTypes.h"
#include "image/ImagePixels.h"

// The header fields the pixel readers need, taken from the file.
struct BMP_INFO {
  DWORD dwDataOffset;
  DWORD dwWidth;
  DWORD dwHeight;
  WORD wBitsPerPixel;
  DWORD dwCompression;
  DWORD dwColours;    // palette entries that stand in the file from byte 54
  QWORD qwRowBytes;   // one stored row, padded to 4 bytes
};

// Decodes the file into *ppbyPixels: with a NULL pointer a buffer is allocated
// (the caller frees it) and its size stored in *pqwSize; a caller's buffer
// smaller than the image gets the needed size and 2. 0, 2, 179 malformed,
// 185 no memory, 202 a missing argument, 239 not a BMP this decoder takes.
int DecodeBmp(const BYTE* pbyFile, QWORD qwFileSize, BYTE** ppbyPixels, QWORD* pqwSize, DWORD* pdwHeight,
              DWORD* pdwWidth);

// Expands RLE8 data into the zeroed pixels of the image that pInfo describes,
// rows from the bottom up. It stops at the end of the data and never writes
// outside width x height; 179 for a palette index past the colours, else 0.
int DecodeBmpRle8(IMAGE_PIXEL* pPixels, const BYTE* pbyData, QWORD qwDataSize, const BYTE* pbyPalette,
                  const BMP_INFO* pInfo);
