// The GUIDs of the firmware variables that more than one room reads or writes.
#pragma once

#include "generic/common/ByteFields.h"

// The UEFI global variables ("SetupMode", "LastBootRecord").
inline constexpr GUID GLOBAL_VARIABLE_GUID = {0x8BE4DF61, 0x93CA, 0x11D2,
                                              {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
// "SecureFlashInfo", "KelmCommandData", "FlashINISettings".
inline constexpr GUID FLASH_INFO_GUID = {0x382AF2BB, 0xFFFF, 0xABCD, {0xAA, 0xEE, 0xCC, 0xE0, 0x99, 0x33, 0x88, 0x77}};
// The reseller names.
inline constexpr GUID RESELLER_GUID = {0xD710A718, 0xC02A, 0x4658, {0xA0, 0xCE, 0x69, 0x82, 0x0A, 0x7E, 0x8D, 0x24}};
