// Every operation that once stood here is built in its own room; this header
// still gathers those rooms' headers for the files that include it and holds
// two run globals. It goes once its includers name the rooms themselves.
#pragma once

#include <cstdio>

#include "front/ArgParse.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/IniValue.h"
#include "KavritTypes.h"
#include "engine/image/VersionTable.h"

// Records of the region maps and image loading, which stand in their own headers.
struct EXTERNAL_ROM_MAP;
struct ROM_IMAGE_INFO;

// Extra data, its buffer table and the PFAT support probe live with the flash engine.
#include "engine/flash/ExtraData.h"  // IWYU pragma: export

// Single packages and the multi-image selection live in their own files.
#include "front/MultiImage.h"     // IWYU pragma: export
#include "front/SinglePackage.h"  // IWYU pragma: export

// The firmware's checks of an image: flash by firmware, conditional data, version.
#include "engine/firmware/FirmwareChecks.h"  // IWYU pragma: export
// Board type, OEM calls, the firmware's model check and hook points.
#include "engine/firmware/BoardOem.h"  // IWYU pragma: export

// The special region the ROM map may flag lives with the protected areas.
#include "engine/flash/ProtectArea.h"  // IWYU pragma: export

// PFAT images and their writer live with the flash engine.
#include "engine/flash/PfatImage.h"  // IWYU pragma: export

// The block-walk index of update-block mode.
extern DWORD g_dwNewImgIndex;

// The secure writers and the OEM secure platform flag.
#include "engine/flash/OemSecureFlash.h"  // IWYU pragma: export
#include "engine/flash/SecureCapsule.h"   // IWYU pragma: export

// Secure images: their settings.
#include "engine/image/SecureIni.h"  // IWYU pragma: export
// ME and EC, before and after the flash, live with the flash engine.
#include "engine/flash/EcUpdate.h"  // IWYU pragma: export
#include "engine/flash/MeUpdate.h"  // IWYU pragma: export

// Single-package flash data size.
extern DWORD g_dwPackModeFdSize;
// The KTS image verification and the run's KTS flags.
#include "engine/image/KtsImage.h"  // IWYU pragma: export

// Update-block mode.
#include "engine/image/UpdateBlock.h"  // IWYU pragma: export

