// What every image decoder hands back: 32-bit pixels (blue, green, red, fourth
// byte), rows from top to bottom, no padding, and the statuses they answer.
// Sizes are worked out in 64 bits; a buffer the heap layer cannot take (it
// counts in 32 bits) is an allocation that fails, and so is one past the
// largest picture the decoders make.
#pragma once

#include "KavritTypes.h"

constexpr int IMAGE_STATUS_SUCCESS = 0;
constexpr int IMAGE_STATUS_BUFFER_TOO_SMALL = 2;
constexpr int IMAGE_STATUS_NOT_FOUND = 16;
constexpr int IMAGE_STATUS_INVALID_PARAMETER = 179;
constexpr int IMAGE_STATUS_OUT_OF_RESOURCES = 185;
constexpr int IMAGE_STATUS_NULL_PARAMETER = 202;
constexpr int IMAGE_STATUS_UNSUPPORTED = 239;

constexpr QWORD IMAGE_PIXEL_BYTES = 4;

// The largest buffer the decoders allocate: 64 million pixels, far past any
// screen a firmware draws on. A few header bytes can declare a picture of
// gigabytes where the format lets a short code stand for any amount of
// background (a bitmap's end-of-bitmap escape); this keeps such a file from
// taking the machine's memory.
constexpr QWORD IMAGE_LARGEST_BUFFER = QWORD{64} * 1024 * 1024 * IMAGE_PIXEL_BYTES;

struct IMAGE_PIXEL {
  BYTE Blue;
  BYTE Green;
  BYTE Red;
  BYTE Reserved;
};
static_assert(sizeof(IMAGE_PIXEL) == IMAGE_PIXEL_BYTES, "a pixel is 4 bytes");

// width x height x 4 into *pqwBytes; false when that passes 64 bits.
bool ImagePixelBytes(QWORD qwWidth, QWORD qwHeight, QWORD* pqwBytes);

// A zero-filled heap buffer of qwBytes (ZYRFree it), or NULL when the heap
// layer cannot give that many or they pass IMAGE_LARGEST_BUFFER.
BYTE* AllocImagePixels(QWORD qwBytes);

// The output buffer of the decoders that take one from the caller: with a NULL
// *ppbyPixels a zeroed buffer of qwNeeded bytes is allocated (*pbAllocated
// set); a caller's buffer smaller than qwNeeded gets the needed size in *pqwSize
// and 2, and is not written; a large enough one is zeroed over qwNeeded bytes.
int PrepareImageBuffer(BYTE** ppbyPixels, QWORD* pqwSize, QWORD qwNeeded, bool* pbAllocated);

// Gives back a buffer that PrepareImageBuffer allocated, and clears the pointer.
void ReleaseImageBuffer(BYTE** ppbyPixels, bool bAllocated);
