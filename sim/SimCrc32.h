// CRC-32 (the reflected 04C11DB7h polynomial of zip and PNG), to tell flash
// contents apart at a glance.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t SimCrc32(const void* pData, size_t nLength);
