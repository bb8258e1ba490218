// Update-block mode: one contiguous piece of a file written to one flash
// address ([UpdateBlock] FileOffset, FlashSize, PhysicalAddress), and the
// header checksum of a firmware volume.
#pragma once

#include "KavritTypes.h"

// Checks the settings against the file and reads the piece into the
// new-image buffer at offset 0. A FlashSize of 0 becomes the file's data size
// (stored in the settings). The offset counts from the payload of a "$KTS"
// file, so its header is never flashed. False, with a message and its error
// class, on any refusal; nothing is read then.
bool UpdateBlockCheckNewFile(const char* pcFileName, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned);

constexpr DWORD FV_HEADER_LENGTH_OFFSET = 0x30;
constexpr DWORD FV_CHECKSUM_OFFSET = 0x32;
// The checksum a firmware volume header must carry: the two's complement of
// the 16-bit sum of its header-length / 2 words, the checksum field counted
// as 0. pbyHeader holds at least the header length's bytes.
WORD CalculateFvChecksum(const BYTE* pbyHeader);
