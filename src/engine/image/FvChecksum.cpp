#include "engine/image/UpdateBlock.h"

namespace {
WORD ReadLe16(const BYTE* pby) { return static_cast<WORD>(pby[0] | pby[1] << 8); }
}  // namespace

// The sum is taken over the bytes as they stand, with the checksum word left
// out, so the header itself is never written to.
WORD CalculateFvChecksum(const BYTE* pbyHeader) {
  if (pbyHeader == nullptr) return 0;
  const DWORD dwWords = ReadLe16(pbyHeader + FV_HEADER_LENGTH_OFFSET) / 2u;
  WORD wSum = 0;
  for (DWORD i = 0; i < dwWords; ++i) {
    if (i * 2 == FV_CHECKSUM_OFFSET) continue;
    wSum = static_cast<WORD>(wSum + ReadLe16(pbyHeader + i * 2));
  }
  return static_cast<WORD>(0x10000u - wSum);
}
