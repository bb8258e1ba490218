// Which picture format an image holds, told by the decoders themselves: each
// is asked in turn to decode the data, the first that does not answer "not
// this format" names it. The firmware image helpers offer it; it sits with
// the decoders so that nothing below them calls up into this room.
#pragma once

#include "KavritTypes.h"

constexpr WORD IMAGE_FORMAT_BMP = 0;
constexpr WORD IMAGE_FORMAT_JPEG = 1;
constexpr WORD IMAGE_FORMAT_GIF = 3;
constexpr WORD IMAGE_FORMAT_PCX = 4;
constexpr WORD IMAGE_FORMAT_TGA = 5;
constexpr WORD IMAGE_FORMAT_NONE = 7;

// Tries BMP, TGA, JPEG, PCX and GIF in that order. 0 with the format; 239
// with IMAGE_FORMAT_NONE when no decoder takes the data; the first other
// answer of a decoder (179 malformed, 185 no memory) as it is, the format then
// IMAGE_FORMAT_NONE; 202 for a NULL argument, 179 for size 0.
int GetImageFormat(const BYTE* pbyData, DWORD dwSize, WORD* pwFormat);

// GetImageFormat with the sides the decoder reported (for GIF the logical
// screen's); 0 and 0 unless it answers 0.
int GetImageInfo(const BYTE* pbyData, DWORD dwSize, WORD* pwFormat, DWORD* pdwWidth, DWORD* pdwHeight);
