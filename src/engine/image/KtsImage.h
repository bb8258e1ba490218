// The KTS wrapping of a flash image: a "$KTS" header in front of the payload
// and two CRC-32 values after it, checked before anything is flashed.
#pragma once

#include "KavritTypes.h"

// The run's KTS flags: the image file is a KTS image; its payload was cut to
// whole 512 KB units (only ever set, never cleared, by a parse).
extern BYTE g_bKtsImage;
extern BYTE g_bKtsImageUnaligned;

// The CRC-32 register after dwLength bytes (start FFFFFFFFh, no final
// complement), the form the KTS trailer stores. False for a null pointer or a
// length of 0; *pdwCrc is written only on success.
bool Crc32(const BYTE* pbyData, DWORD dwLength, DWORD* pdwCrc);

// Checks the two CRC-32 values of a KTS image file (or, for a single package,
// of the entry the image choice took). False only when a buffer is missing,
// a package's chosen entry cannot be read back, the file does not fit the
// work buffer, its payload is no whole number of 512 KB units, or the header
// or a CRC value is wrong; a plain file that cannot be read, or data that are
// no KTS image, pass, for the load to report.
bool VerifyBios(const char* pcPath, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned);

bool IsKtsImage();
bool IsKtsImageUnaligned();
bool IsKtsImageUnalignedOemSecure();
