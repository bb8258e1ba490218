// The two steps that frame the write of an update run: Initialization
// collects the platform facts image loading needs (identity, protected areas,
// part layout, moved private areas); FlashROM makes the last checks and
// prompts, chooses the writer and sends the OEM calls around the write.
#pragma once

#include "base/ArgValue.h"
#include "KavritTypes.h"
#include "engine/firmware/FirmwareChecks.h"
#include "engine/flash/EcUpdate.h"

// The -PBI: area's address and size (both 0 without -PBI:). False after a
// refusal or failure, whose message and code are recorded.
bool Initialization(DWORD* pdwPbiAddress, DWORD* pdwPbiSize);
// True when the chosen writer succeeded.
bool FlashROM(BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned, ARG_VALUE* pArgValue, BYTE* pbRomWritten);
// The first writer that applies (FlashROM's writer choice); its result.
bool RunChosenWriter(ARG_VALUE* pArgValue, BYTE* pbRomWritten);
// A refusal text of the conditional data: each backslash-n pair ends a line.
void PrintRefusalText(const char* pcText, DWORD dwSize);
bool JustBeforeWriteProcess();
bool JustAfterWriteProcess(bool bResult);
// Present, not called: Initialization, the update-block file check, FlashROM.
bool RunUpdateBlockFlash(BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned, ARG_VALUE* pArgValue,
                         BYTE bFlashByBiosAnswered, const FLASH_BY_BIOS_RESULT* pFlashByBiosResult,
                         BYTE* pbRomWritten);
