// The ME special-area update: the part check (30h) before the flash and the
// block write (31h) after it, from the ME buffer g_pbyMeImgBuf.
#pragma once

#include "KavritTypes.h"

constexpr DWORD ME_BLOCK_SIZE = 0x10000;
constexpr BYTE ME_CLOSING_INDEX = 0xEF;
constexpr WORD ME_OLD_MARK_PROTOCOL_LAST = 0x1807;

// 1 the special area takes the loaded image, 0 refused (message and code given).
int SMI_GetMeSpecialArea();
// One 31h block of dwSize bytes from the image at byIndex x 64 KB (zeros
// where the image has none); bMarked: the call that carries the write mode.
bool SMI_MeSpecialWrite(BYTE byIndex, DWORD dwSize, bool bMarked);
// Writes the loaded image, then frees the ME buffer in every case. Nothing
// loaded: nothing written.
bool FlashCalpellaME();
