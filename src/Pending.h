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

// Image loading, not built: its record of the loaded image, and the
// dump-mode load, which finds no image yet.
struct EXTERNAL_ROM_MAP;
struct ROM_IMAGE_INFO {
  DWORD dwFileImgDataSize;   // bytes of loaded data
  DWORD dwDataBufferOffset;  // the flash image's offset in the loaded data
  DWORD dwFlashImgSize;
  BYTE bRegionOption;        // a [Region] flag or a chipset-region option was given
};
bool LoadRomRegion(BYTE** ppbyImageBuffer, EXTERNAL_ROM_MAP* psPlatformMap, EXTERNAL_ROM_MAP* psImageMap,
                   ROM_IMAGE_INFO* psInfo);

// The special region the ROM map may flag lives with the protected areas.
#include "ProtectArea.h"  // IWYU pragma: export

// PFAT images, not built. The header is given with the bytes that remain after it.
DWORD GetPfatTotalSize(const BYTE* pbyHeader, DWORD dwAvailable);

// --- Operations the firmware phase calls, whose parts are not built ----------
// Each logs and lets the run go on, as if nothing of its kind was asked.

// CMOS commands: 1, no CMOS command was asked.
int DoFuncCMOS(BYTE bReadCmos, BYTE bWriteCmos, const char* pcPath);
// The CPU vendor test of the platform checks (CPUID leaf 0 names AMD).
bool CheckAMDPlatform();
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

// Image loading, not built: the payload is the whole file (no "$KTS" header is
// recognised) and the file is left at its start.
extern DWORD g_dwPackModeFdSize;
extern BYTE g_bKtsImage;
extern BYTE g_bKtsImageUnaligned;
DWORD GetImageFileDataSize(FILE* pFile, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned);
