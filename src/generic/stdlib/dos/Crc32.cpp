#include "generic/stdlib/dos/Crc32.h"

#include "generic/stdlib/dos/DosBrenoxCustomize.h"

DWORD g_adwCrc32Table[CRC32_TABLE_ENTRIES] = {};

namespace {
constexpr int STATUS_INVALID_PARAMETER = 179;
constexpr DWORD CRC32_START = 0xFFFFFFFFu;
constexpr DWORD TOP_BIT = 0x80000000u;
}  // namespace

DWORD ReflectBits32(DWORD dwValue) {
  DWORD dwReflected = 0;
  for (int i = 0; i < 32; ++i) {
    if (dwValue & (1u << i)) dwReflected |= 1u << (31 - i);
  }
  return dwReflected;
}

// The table is built from the normal polynomial with left shifts on reflected
// indices; reflecting the result gives the usual right-shift table.
void InitCrc32Table() {
  for (DWORD i = 0; i < CRC32_TABLE_ENTRIES; ++i) {
    DWORD dwCrc = ReflectBits32(i);
    for (int k = 0; k < 8; ++k) dwCrc = (dwCrc & TOP_BIT) ? (dwCrc << 1) ^ CRC32_POLYNOMIAL : dwCrc << 1;
    g_adwCrc32Table[i] = ReflectBits32(dwCrc);
  }
}

DWORD UpdateCrc32Register(DWORD dwCrc, const BYTE* pbyData, DWORD dwLength) {
  for (DWORD i = 0; i < dwLength; ++i) dwCrc = (dwCrc >> 8) ^ g_adwCrc32Table[(dwCrc ^ pbyData[i]) & 0xFFu];
  return dwCrc;
}

int CalcCrc32(const BYTE* pbyData, DWORD dwLength, DWORD* pdwCrc) {
  if (pbyData == nullptr || pdwCrc == nullptr) return STATUS_NULL_PARAMETER;
  if (dwLength == 0) return STATUS_INVALID_PARAMETER;
  // Entry 0 of the table is always 0, so this builds it on every call.
  if (g_adwCrc32Table[0] == 0) InitCrc32Table();
  *pdwCrc = UpdateCrc32Register(CRC32_START, pbyData, dwLength) ^ 0xFFFFFFFFu;
  return STATUS_SUCCESS;
}
