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


// Extra data.
void FreeExtraDataBuffers();


// --- Temporary stubs for the start-up phase, to be reconciled ----------------


// The extra-data buffer table (always empty: nothing fills it yet).
extern void* g_apvExtraDataBuffer[EXTRA_DATA_BUFFER_COUNT];

// Single packages and the multi-image selection live in their own files.
#include "front/MultiImage.h"     // IWYU pragma: export
#include "front/SinglePackage.h"  // IWYU pragma: export

// The firmware's checks of an image: flash by firmware, conditional data, version.
#include "engine/firmware/FirmwareChecks.h"  // IWYU pragma: export
// Board type, OEM calls, the firmware's model check and hook points.
#include "engine/firmware/BoardOem.h"  // IWYU pragma: export

// The special region the ROM map may flag lives with the protected areas.
#include "engine/flash/ProtectArea.h"  // IWYU pragma: export

// PFAT images, not built. The header is given with the bytes that remain after it.
DWORD GetPfatTotalSize(const BYTE* pbyHeader, DWORD dwAvailable);

// --- Operations the firmware phase calls, whose parts are not built ----------
// Each logs and lets the run go on, as if nothing of its kind was asked.


// The block-walk index of update-block mode.
extern DWORD g_dwNewImgIndex;

// --- Operations the flash procedure and the completion call use ----------------



// OEM secure platforms (4Ch), not built: never one.
bool IsOemSecurePlatform();



// --- Operations of the flash procedure whose parts are not built --------------
// Each passes when no option or setting asks for it; asked for, it refuses
// before any write (class 4, leave line "not built").

// Passwords: asked by [PasswordCheck] or a QUENDA platform.
bool CheckPassword();
bool OemQuendaCheckPassword();
// Writers of their own issues: PFAT, direct, capsule, OEM secure.
bool IsPfatImage(const BYTE* pbyImage, DWORD dwLength, DWORD* pdwHeader, DWORD* pdwCertificate, BYTE* pbValid);
bool SMI_IsCustomizeDataSupported();
DWORD RunPfatFlash(const BYTE* pbyImage, DWORD dwLength, DWORD dwHeader, DWORD dwCertificate, BYTE byLastCommand,
                   QWORD* pqwDetail);
bool DirectFlash();
bool RunSecureCapsuleFlash(const char* pcPath, ARG_VALUE* pArgValue, BYTE* pbRomWritten);
bool RunOemSecureFlash(const char* pcPath, BYTE* pbContinue, ARG_VALUE* pArgValue, BYTE* pbRomWritten);

// --- Operations of the check, load and flash phases whose parts are not built ---

// The refusal of an operation that is not built: class 4, leave line "not
// built"; the phases stop on it before anything is written.
// pcAsked names, for the user, the option or setting that asked for it.
void RefuseNotBuiltFor(const char* pcFunction, const char* pcAsked);
bool WasRefusedAsNotBuilt();
// Secure images: their settings, route and verification.
bool PrepareSecureIniFile();
bool VerifyBios(const char* pcPath, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned);
void CheckOemSecurePlatform();
// ME and EC, before and after the flash, live with the flash engine.
#include "engine/flash/EcUpdate.h"  // IWYU pragma: export
#include "engine/flash/MeUpdate.h"  // IWYU pragma: export

// Image loading, not built: the payload is the whole file (no "$KTS" header is
// recognised) and the file is left at its start.
// Single-package flash data size and the run's KTS flags.
extern DWORD g_dwPackModeFdSize;
extern BYTE g_bKtsImage;
extern BYTE g_bKtsImageUnaligned;

// --- Operations image loading and the model checks call ----------------------

// -PBI: (built with the preserved regions): refused, as nothing can load one area yet.
bool LoadOnlyProtectAreaFromFile(const char* pcFileName, BYTE* pbyNewImgBuf, DWORD dwRomBaseAddr, DWORD dwAreaType,
                                 DWORD dwAreaAddress, DWORD dwAreaSize, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned);
// Update-block mode: refused before any write (class 4, "not built").
bool UpdateBlockCheckNewFile(const char* pcFileName, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned);
// Boot Guard (function 4Dh): nothing asks for it here; true.
bool CheckBootGuardVersion();


