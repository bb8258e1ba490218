// ZSoft PCX, version 5, run-length encoded, 8 bits per pixel with the 256-colour
// palette in the file's last 768 bytes.
#pragma once

#include "KavritTypes.h"
#include "image/ImagePixels.h"

// Decodes the file into a buffer it allocates (the caller frees it), of
// *pqwSize bytes. 0, 179 malformed (a picture larger than its data can
// describe among them), 185 no memory, 202 a missing argument, 239 not a PCX
// this decoder takes.
int DecodePcx(const BYTE* pbyFile, QWORD qwFileSize, BYTE** ppbyPixels, QWORD* pqwSize, DWORD* pdwHeight,
              DWORD* pdwWidth);
