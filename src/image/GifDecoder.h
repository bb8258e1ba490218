// GIF87a and GIF89a files: every image of the file becomes a frame of 32-bit
// pixels with the graphic control data in force for it. Frames are kept as
// they are stored (no compositing over the logical screen).
#pragma once

#include "KavritTypes.h"
#include "image/ImagePixels.h"

struct GIF_FRAME {
  WORD wDisposal;  // graphic control bits 2..4
  WORD wLeft;
  WORD wTop;
  WORD wWidth;
  WORD wHeight;
  WORD wDelay;  // hundredths of a second
  BYTE bTransparent;
  BYTE* pbyPixels;  // wWidth x wHeight pixels
  GIF_FRAME* pNext;
  GIF_FRAME* pPrev;
};

struct GIF_IMAGE {
  DWORD dwTag;  // the caller's
  WORD wWidth;  // logical screen
  WORD wHeight;
  DWORD dwBackground;  // the background entry as a pixel: blue in the low byte
  GIF_FRAME* pFrames;  // in file order
};

// Decodes the file into a record the caller gives back with FreeGifFrames.
// 0 (a file with no image gives no frame), 185 no memory, 202 a missing
// argument, 239 not a GIF or damaged data (a frame larger than its codes can
// give among them); on failure nothing is kept.
int DecodeGifFrames(const BYTE* pbyFile, QWORD qwFileSize, DWORD dwTag, GIF_IMAGE** ppImage);

// Frees every frame's pixels, every frame and the record; 0.
int FreeGifFrames(GIF_IMAGE* pImage);
