// The firmware's own inspection of a new image before it is accepted, such
// as the check that its Boot Guard version does not fall below the one the
// platform enforces (function 4Dh). The firmware leads a dialogue: each of
// its answers is a verdict or a request for a block of the image (a flash
// address and at most 64 KB), which the next call brings.
#pragma once

#include "KavritTypes.h"

// The check features a refusal counts against when the load asks.
constexpr DWORD BOOT_GUARD_SELECTED_FEATURES = 1;

// The dialogue's outcome: passed, or why not.
enum BOOT_GUARD_RESULT : BYTE {
  BOOT_GUARD_PASSED = 0x00,
  BOOT_GUARD_CALL_FAILED = 0xB1,        // no usable answer, or an address outside the flash window
  BOOT_GUARD_PAST_IMAGE = 0xB9,         // a requested block does not lie wholly in the image
  BOOT_GUARD_FEATURE_REFUSED = 0xC2,    // a selected check refused the image
  BOOT_GUARD_GOING_ON = 0xC6,           // a block was asked for
  BOOT_GUARD_BLOCK_TOO_LARGE = 0xEF,    // a request above 64 KB
};

// The prepared new image against the firmware's check: false refuses the
// load. Without a new-image buffer: "Allocate memory failed", code 43.
bool CheckBootGuardVersion();
// The dialogue over an image of dwImageSize bytes; true when it passed.
// *pbyResult (when given) receives the outcome.
bool SMI_SpecificCheckByBios(const BYTE* pbyImage, DWORD dwImageSize, DWORD dwSelectedMask,
                             BYTE* pbyResult = nullptr);
