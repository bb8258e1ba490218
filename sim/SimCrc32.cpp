/*
 * Computes the checksum bit by bit, without a table; an empty input gives 0.
 */
#include "SimCrc32.h"

uint32_t SimCrc32(const void* pData, size_t nLength) {
  const uint8_t* pbyData = static_cast<const uint8_t*>(pData);
  uint32_t dwCrc = 0xFFFFFFFFu;
  for (size_t i = 0; i < nLength; i++) {
    dwCrc ^= pbyData[i];
    // The subtraction gives an all-ones mask when the low bit is set, else zero.
    for (int iBit = 0; iBit < 8; iBit++) dwCrc = (dwCrc >> 1) ^ (0xEDB88320u & (0u - (dwCrc & 1)));
  }
  return ~dwCrc;
}
