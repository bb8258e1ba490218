// Operations whose own parts are not built yet. Each stands with its final
// signature, logs its enter and leave lines and succeeds, so that the main flow
// runs end to end; the part that builds one moves it to its own file.
#pragma once

#include "KavritTypes.h"

// Start-up phase.
int MainFlow1_InitAndFunctionWithoutOVRIX(int iArgc, char** ppcArgv, char* pcArgumentLine, int* piStatus);

// Firmware phase.
int MainFlow2_InitAndFunctionWithOVRIX(char* pcArgumentLine, int* piStatus);

// Check, load and flash phases.
int MainFlow3_CheckBeforeFlash(int* piStatus);
int MainFlow4_FlashRomInit(int* piStatus);
int MainFlow5_FlashRomRun(int* piStatus);


// Flash part layout.
void SetFlashStarted(BYTE bStarted);

// OEM hooks.
void OemHookEndProgram();

// Extra data.
void FreeExtraDataBuffers();
