// Records and fields that the firmware interface and image files share with
// every layer above: the 16-byte GUID and little-endian fields.
#pragma once

#include "KavritTypes.h"

// The 16-byte firmware GUID: Data1, Data2 and Data3 little-endian, then 8 bytes.
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

// Little-endian fields of images and firmware answers; the caller has checked
// that the four bytes lie inside its data.
inline DWORD ReadLe32(const BYTE* pby) {
  return DWORD{pby[0]} | DWORD{pby[1]} << 8 | DWORD{pby[2]} << 16 | DWORD{pby[3]} << 24;
}
inline void WriteLe32(BYTE* pby, DWORD dwValue) {
  for (int i = 0; i < 4; ++i) pby[i] = static_cast<BYTE>(dwValue >> (8 * i));
}
