// The start-up phase: everything a run does before the firmware interface is
// opened, from the command line to the opened log and the loaded messages.
#pragma once

#include "KavritTypes.h"
#include "base/RunPaths.h"
#include "base/ArgValue.h"
#include "engine/image/VersionTable.h"
#include "front/MultiImage.h"
#include "engine/flash/ProtectArea.h"
#include "front/iniproc/ProcessIni.h"

// The program's own file (the running executable), where a single package is
// looked for; it keeps its case and separators.

// 1 stops the run, 0 goes on; *piStatus is -1 on an error, 0 otherwise.
int MainFlow1_InitAndFunctionWithoutOVRIX(int iArgc, char** ppcArgv, char* pcArgumentLine, int* piStatus);

// Shows the usage text and returns 0 when help is asked for; else 1.
int DoFuncBeforeOvrix(bool bHelp, bool bPause);

// Every row of the three private protected-area tables marked free.
void InitRegionRecord(BVDT_PROTECT_ENTRY* psEntry);
void InitRegionRecords(BVDT_PROTECT_ENTRY* psCurrent, BVDT_PROTECT_ENTRY* psPlatform, BVDT_PROTECT_ENTRY* psFile);

// Appends command.ini's text to the settings text. A line end goes between the
// two when the settings text does not end with one, so that its last line does
// not run into command.ini's first. False when no memory is left (the texts
// stay as they were).
bool AppendCommandIniText(char** ppcIniText, DWORD* pdwIniSize, const char* pcCommandText, DWORD dwCommandSize);

// An image file name is known, from the option or [FDFile] FileName; else the
// usage header, message 180 and return code 20. No flow calls it.
bool CheckImageFileName(const char* pcFileName);
