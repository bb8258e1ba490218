// Phases 3 to 5 of a run: the image is chosen, classified and checked; the
// flash is prepared and the image loaded; the flash is written, the after-flash
// work done and the completion call sent. Each returns 1 to stop the run (with
// *piStatus -1 on an error, 0 for a normal end, or the firmware's reason).
#pragma once

#include "base/ArgValue.h"
#include "KavritTypes.h"
#include "engine/firmware/FirmwareChecks.h"
#include "engine/flash/EcUpdate.h"

int MainFlow3_CheckBeforeFlash(int* piStatus);
int MainFlow4_FlashRomInit(int* piStatus);
int MainFlow5_FlashRomRun(int* piStatus);

// The ME and EC work after the BIOS write; false when the EC update failed.
bool FunctionsAfterFlash(ARG_VALUE* pArgValue, BYTE* pbyEcImgBuf, DWORD* pdwEcSize, BYTE bFlashByBiosAnswered,
                         const FLASH_BY_BIOS_RESULT* pFlashByBiosResult);

// A secure image's own settings, once taken out of it into the settings text:
// read like platform.ini, then judged again by the firmware's permission
// bitmap of the firmware phase. False when the settings could not be read.
bool TakeSecureImageSettings();
