// Operations whose own parts are not built yet. Each stands with its final
// signature and logs its enter and leave lines. One that nothing asked for
// lets the run go on; one that an option or setting asks for refuses before
// any write, with a line on screen. The part that builds one moves it to its
// own file.
#pragma once

#include <cstdio>

#include "front/ArgParse.h"
#include "front/ArgValue.h"
#include "front/CommFunc.h"
#include "front/IniValue.h"
#include "KavritTypes.h"
#include "engine/image/VersionTable.h"

// Records of the region maps and image loading, which stand in their own headers.
struct EXTERNAL_ROM_MAP;
struct ROM_IMAGE_INFO;


// Extra data, its buffer table and the PFAT support probe live with the flash engine.
#include "engine/flash/ExtraData.h"  // IWYU pragma: export


// --- Temporary stubs for the start-up phase, to be reconciled ----------------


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

// --- Operations the firmware phase calls, whose parts are not built ----------
// Each logs and lets the run go on, as if nothing of its kind was asked.


// The block-walk index of update-block mode.
extern DWORD g_dwNewImgIndex;

// --- Operations the flash procedure and the completion call use ----------------



// The secure writers and the OEM secure platform flag.
#include "engine/flash/OemSecureFlash.h"  // IWYU pragma: export
#include "engine/flash/SecureCapsule.h"   // IWYU pragma: export



// --- Operations of the flash procedure whose parts are not built --------------
// Each passes when no option or setting asks for it; asked for, it refuses
// before any write (class 4, leave line "not built").


// --- Operations of the check, load and flash phases whose parts are not built ---

// The refusal of an operation that is not built: class 4, leave line "not
// built"; the phases stop on it before anything is written.
// pcAsked names, for the user, the option or setting that asked for it.
void RefuseNotBuiltFor(const char* pcFunction, const char* pcAsked);
bool WasRefusedAsNotBuilt();
// Secure images: their settings.
#include "engine/image/SecureIni.h"  // IWYU pragma: export
// ME and EC, before and after the flash, live with the flash engine.
#include "engine/flash/EcUpdate.h"  // IWYU pragma: export
#include "engine/flash/MeUpdate.h"  // IWYU pragma: export

// Single-package flash data size.
extern DWORD g_dwPackModeFdSize;
// The KTS image verification and the run's KTS flags.
#include "engine/image/KtsImage.h"  // IWYU pragma: export

// --- Operations image loading and the model checks call ----------------------

// Update-block mode.
#include "engine/image/UpdateBlock.h"  // IWYU pragma: export


