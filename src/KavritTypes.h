// Fixed-width names used throughout the program; the Hungarian prefixes of
// fields (by, w, dw, qw) follow these widths.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;

#define KAVRIT_ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))
