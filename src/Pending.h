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

// OEM hooks.
void OemHookEndProgram();

// Extra data.
void FreeExtraDataBuffers();


// --- Temporary stubs for the start-up phase, to be reconciled ----------------


// The extra-data buffer table (always empty: nothing fills it yet).
extern void* g_apvExtraDataBuffer[EXTRA_DATA_BUFFER_COUNT];

// Single packages, not built: no package is ever found, so the settings come
// from the files, and -extrfd is not noted (the parser sees it as it is).
bool SinglePackageCheckAndGetIni(int iArgc, char** ppcArgv, const char* pcProgramPath, char** ppcIniText,
                                 DWORD* pdwIniSize, char** ppcMessageText, DWORD* pdwMessageSize,
                                 char** ppcPackageCmdLine);
bool IsSinglePackageMode();
int CheckAndSetCommand_extrfd(int iArgc, char** ppcArgv, ARG_VALUE* psArgValue);
void FuncCommand_extrfd();

// Multi-image selection, not built: no record ever matches. pcName holds
// dwNameSize bytes.
bool ParseIniMultiFdToGetPlatformIni(const char (*paacRecords)[INI_TEXT_MAX], char* pcName, DWORD dwNameSize);

// The special region the ROM map may flag lives with the protected areas.
#include "engine/flash/ProtectArea.h"  // IWYU pragma: export

// PFAT images, not built. The header is given with the bytes that remain after it.
DWORD GetPfatTotalSize(const BYTE* pbyHeader, DWORD dwAvailable);

// --- Operations the firmware phase calls, whose parts are not built ----------
// Each logs and lets the run go on, as if nothing of its kind was asked.

// Board type (function 19h): no board flag is set.
void DetectSpecialBoardType(ARG_VALUE* pArgValue);
// Hook point 1 (function 1Fh): not sent; true.
bool SMI_NotifyHookPoint1();
// Hook point 2 (function 1Fh with id 2), before each read of the flash part:
// sent, one attempt, no report; true when the firmware answered 00h. Moves to
// the hook points' own file when that is built.
bool SMI_NotifyHookPoint2();
// Certificate database: refused (2, failed) when asked.
int UpdateDbFromFile();
void OemHookMainFlow2();
// Permission filter: every option permitted, no setting forced.
bool CheckOptionFilter(const BYTE* pbyFilter, DWORD dwFilterLength, const char* pcArgumentLine,
                       INI_VALUE* pIniValue, ARG_VALUE* pArgValue);

// The block-walk index of update-block mode.
extern DWORD g_dwNewImgIndex;

// --- Operations the flash procedure and the completion call use ----------------

// Flash-by-firmware state (function 44h): never asked yet, so never answered.
#pragma pack(push, 1)
struct FLASH_BY_BIOS_RESULT {
  BYTE bAllow;
  WORD wReason;
  WORD wAction;
};
#pragma pack(pop)
extern BYTE g_bFlashByBiosChecked;
extern FLASH_BY_BIOS_RESULT g_sFlashByBiosResult;

// Hook points and the OEM notification (functions 1Fh and 1Ah), sent as the
// firmware expects them: one attempt for 1Fh, no report.
bool SMI_NotifyHookPoint0();
bool SMI_NotifyHookPointConfirm(bool bBefore);
// 1Ah in the operation frame; an answer equal to the command value (nobody
// handled it) is success. False without message or code (the caller reports).
bool SMI_OemOdmCustom2(BYTE byCl, BYTE byCh);

// Model check by the firmware (1Bh), not built: 0 when [SkipModelCheck] does
// not ask for it; when it does, refused before any write (-1, class 4).
int SMI_SkipModelCheckVerify();

// OEM secure platforms (4Ch), not built: never one.
bool IsOemSecurePlatform();

// Named variable writes, not built: refused (false, class 4, a line on screen).
bool SMI_VariableWrite(const char* pcName, const char* pcGuid, const BYTE* pbyData, DWORD dwSize);


// --- Operations of the flash procedure whose parts are not built --------------
// Each passes when no option or setting asks for it; asked for, it refuses
// before any write (class 4, leave line "not built").

// Conditional data: asked only when the list is enabled.
bool CheckConditionalDataByBios(BYTE* pbAllowed, BYTE* pbyFailedType);
// The optional version of a KELM platform (46h): not read.
bool SMI_GetOem1InformationExtending(WORD* pwVersion);
// Passwords: asked by [PasswordCheck] or a QUENDA platform.
bool CheckPassword();
bool OemQuendaCheckPassword();
// The input lock, an OEM hook that does nothing: true.
bool EnableMouseKeyboard(bool bEnable);
// Writers of their own issues: PFAT, direct, capsule, OEM secure.
bool IsPfatImage(const BYTE* pbyImage, DWORD dwLength, DWORD* pdwHeader, DWORD* pdwCertificate, BYTE* pbValid);
bool SMI_IsCustomizeDataSupported();
DWORD RunPfatFlash(const BYTE* pbyImage, DWORD dwLength, DWORD dwHeader, DWORD dwCertificate, BYTE byLastCommand,
                   QWORD* pqwDetail);
bool DirectFlash();
void WriteKelmCommandToVariable();
bool RunSecureCapsuleFlash(const char* pcPath, ARG_VALUE* pArgValue, BYTE* pbRomWritten);
bool RunOemSecureFlash(const char* pcPath, BYTE* pbContinue, ARG_VALUE* pArgValue, BYTE* pbRomWritten);

// --- Operations of the check, load and flash phases whose parts are not built ---

// The refusal of an operation that is not built: class 4, leave line "not
// built"; the phases stop on it before anything is written.
// pcAsked names, for the user, the option or setting that asked for it.
void RefuseNotBuiltFor(const char* pcFunction, const char* pcAsked);
bool WasRefusedAsNotBuilt();
// Multi-image selection: asked by [MULTI_FD] Flag.
bool ParseIniMultiFd(const char (*paacRecords)[INI_TEXT_MAX], char* pcName, DWORD dwNameSize);
// Secure images: their settings, route and verification.
bool PrepareSecureIniFile();
bool VerifyBios(const char* pcPath, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned);
void CheckOemSecurePlatform();
// The firmware-side checks: asked by [CommonFlash] and [Bios_Version_Check] CheckByBios.
bool FlashByBiosCheck(const char* pcPath, FLASH_BY_BIOS_RESULT* pResult, BYTE bKtsImage, BYTE bKtsImageUnaligned,
                      const char* pcVersion, const char* pcModelName, const char* pcSwitchString);
int CheckBiosVersionByBIOS();
// ME and EC after the flash.
bool FlashCalpellaME();
bool EcForceFlashWithPercentage(ARG_VALUE* pArgValue, BYTE* pbyEcImage, DWORD dwEcSize, BYTE bFlashByBiosAnswered,
                                const FLASH_BY_BIOS_RESULT* pFlashByBiosResult);
bool EcForceFlash(ARG_VALUE* pArgValue, BYTE* pbyEcImage, DWORD dwEcSize);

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
// EC and ME: asked for by [UpdateEC] Flag and -CM:/-CMS:, refused (class 4, "not built").
bool SMI_EcIsSupport(DWORD dwEcSize);
int SMI_GetMeSpecialArea();


// Firmware variables by name: the GUID from the option record's GUID text when
// it is not empty, else from the table of known names. *pdwSize in: the room
// at pbyData; out: the bytes read.
bool SMI_VariableRead(const char* pcName, BYTE* pbyData, DWORD* pdwSize, bool bReport);

// OEM variables of the model check: the reseller names (1 when one was read;
// each output holds OEM_RESELLER_TEXT_SIZE bytes and ends in NUL), and the
// customization GUID (1 pass, 0 refuse).
constexpr DWORD OEM_RESELLER_TEXT_SIZE = 1024;
int GetR62ResellerNames(char* pcResellerName, char* pcResellerSysName);
int CheckCustomizeFlashGuid();

// The optional BIOS version of function 46h (KELM): 16 UTF-16 characters and a
// terminator; stays empty until that call is built.
constexpr DWORD ONBOARD_OPTIONAL_VERSION_CHARS = 17;
extern WORD g_wszOnboardOptionalVersion[ONBOARD_OPTIONAL_VERSION_CHARS];
