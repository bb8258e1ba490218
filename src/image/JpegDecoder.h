// Baseline JPEG (sequential DCT, Huffman coding, 8-bit samples, one or three
// components, sampling factors whose product is 1, 2 or 4, at most 10 blocks
// in a unit). Chroma is taken by replication; the output is always allocated.
#pragma once

#include "KavritTypes.h"
#include "image/ImagePixels.h"

// What ended the header walk or the scan (the decoder's extra output).
constexpr BYTE JPEG_REASON_NONE = 0;
constexpr BYTE JPEG_REASON_NO_START = 1;
constexpr BYTE JPEG_REASON_BAD_QUANT_TABLE = 3;
constexpr BYTE JPEG_REASON_BAD_HUFFMAN_TABLE = 4;
constexpr BYTE JPEG_REASON_BAD_SCAN_HEADER = 5;
constexpr BYTE JPEG_REASON_FRAME_NOT_SUPPORTED = 6;
constexpr BYTE JPEG_REASON_END_OF_IMAGE = 7;  // the normal end of a scan
constexpr BYTE JPEG_REASON_CODE_TOO_LONG = 8;
constexpr BYTE JPEG_REASON_RESTART_MISSING = 9;
constexpr BYTE JPEG_REASON_COEFFICIENT_PAST_63 = 10;

// Decodes the file into a zero-filled buffer it allocates (the caller frees
// it) of *pqwSize bytes. 0 when decoded, *pbyReason telling what ended the
// scan (7 for a scan that ran to its end, 8 to 10 for a damaged one: the rest
// of the image stays zero); 179 for size 0 or a frame more than the scan's
// bytes could hold, 185 no memory, 202 a missing argument, 239 with the reason
// when the headers were refused.
int DecodeJpeg(const BYTE* pbyFile, QWORD qwFileSize, BYTE** ppbyPixels, QWORD* pqwSize, DWORD* pdwHeight,
               DWORD* pdwWidth, BYTE* pbyReason);
