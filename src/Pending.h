// Operations whose own parts are not built yet. Each stands with its final
// signature, logs its enter and leave lines and succeeds, so that the main flow
// runs end to end; the part that builds one moves it to its own file.
#pragma once

#include <cstdio>

#include "ArgParse.h"
#include "ArgValue.h"
#include "CommFunc.h"
#include "IniValue.h"
#include "KavritTypes.h"
#include "VersionTable.h"

// Check, load and flash phases.
int MainFlow3_CheckBeforeFlash(int* piStatus);
int MainFlow4_FlashRomInit(int* piStatus);
int MainFlow5_FlashRomRun(int* piStatus);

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


// PFAT images, not built. The header is given with the bytes that remain after it.
DWORD GetPfatTotalSize(const BYTE* pbyHeader, DWORD dwAvailable);

// --- Operations the firmware phase calls, whose parts are not built ----------
// Each logs and lets the run go on, as if nothing of its kind was asked.

// CMOS commands: 1, no CMOS command was asked.
int DoFuncCMOS(BYTE bReadCmos, BYTE bWriteCmos, const char* pcPath);
// Board type (function 19h): no board flag is set.
void DetectSpecialBoardType(ARG_VALUE* pArgValue);
// Hook point 1 (function 1Fh): not sent; true.
bool SMI_NotifyHookPoint1();
// Hook point 2 (function 1Fh with id 2), before each read of the flash part:
// sent, one attempt, no report; true when the firmware answered 00h. Moves to
// the hook points' own file when that is built.
bool SMI_NotifyHookPoint2();
// Anti-theft state (function 1Ch): 1, flashing may go on.
int SMI_IsATpSupport();
// Certificate database: 0, nothing to do.
int UpdateDbFromFile();
void OemHookMainFlow2();
// Permission filter: every option permitted, no setting forced.
bool CheckOptionFilter(const BYTE* pbyFilter, DWORD dwFilterLength, const char* pcArgumentLine,
                       INI_VALUE* pIniValue, ARG_VALUE* pArgValue);
// Non-flash commands: 1, none of them was asked.
int CheckOtherFunctions(int iArgument);
// Completion call (function 16h): not sent; true.
bool FlashComplete_QMT(BYTE bError, ARG_VALUE* pArgValue, BYTE bFlashByBiosAnswered, BYTE byFlashByBiosResult);

// The block-walk index of update-block mode.
extern DWORD g_dwNewImgIndex;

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
