// Truevision TGA true-colour images, uncompressed (type 2) or run-length encoded
// (type 10), at 16 (A1R5G5B5), 24 or 32 bits per pixel, in any of the four
// origins; the output is always top row first, left pixel first.
#pragma once

#include "KavritTypes.h"
#include "image/ImagePixels.h"

constexpr BYTE TGA_FORMAT_16BIT = 0;
constexpr BYTE TGA_FORMAT_24BIT = 1;
constexpr BYTE TGA_FORMAT_32BIT = 2;
constexpr BYTE TGA_FORMAT_OTHER = 3;

// Decodes the file into *ppbyPixels: with a NULL pointer a buffer is allocated
// (the caller frees it) and its size stored in *pqwSize; a caller's buffer
// smaller than the image gets the needed size and 2. pReserved is not read.
// 0, 2, 179 malformed (a picture larger than its data can describe among
// them), 185 no memory, 202 a missing argument, 239 not a TGA this decoder
// takes.
int DecodeTga(const BYTE* pbyFile, QWORD qwFileSize, const void* pReserved, BYTE** ppbyPixels, QWORD* pqwSize,
              DWORD* pdwHeight, DWORD* pdwWidth, BYTE* pbyPixelFormat, bool* pbHasAlpha);

// One stored pixel of the format to blue, green, red, fourth byte: 16-bit
// channels are multiplied by 8 and the attribute bit gives 80h. 0, 202 for a
// NULL pointer, 239 for a format other than the three.
int TgaPixelToBgra(IMAGE_PIXEL* pPixel, const BYTE* pbySource, BYTE byPixelFormat);

// Reverses the order of the dwCount pixels of one row in place.
void ReverseRowPixels(IMAGE_PIXEL* pRow, DWORD dwCount);
