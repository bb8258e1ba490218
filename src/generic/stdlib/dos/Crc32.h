// The CRC-32 of zlib and Ethernet: its reflected lookup table and the
// complemented checksum over a buffer.
#pragma once

#include "KavritTypes.h"

constexpr DWORD CRC32_TABLE_ENTRIES = 256;
constexpr DWORD CRC32_POLYNOMIAL = 0x04C11DB7u;  // the normal (not reflected) form

// Zero until InitCrc32Table fills it; every build gives the same entries.
extern DWORD g_adwCrc32Table[CRC32_TABLE_ENTRIES];

// Bit i moves to bit 31 - i.
DWORD ReflectBits32(DWORD dwValue);
void InitCrc32Table();
// The complemented CRC-32 of dwLength bytes into *pdwCrc: 0, 202 for a null
// pointer, 179 for a length of 0 (*pdwCrc then untouched).
int CalcCrc32(const BYTE* pbyData, DWORD dwLength, DWORD* pdwCrc);
// One table step per byte from dwCrc, without the final complement.
DWORD UpdateCrc32Register(DWORD dwCrc, const BYTE* pbyData, DWORD dwLength);
