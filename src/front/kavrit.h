// The spine of a run: the phase driver and the common end.
#pragma once

#include "KavritTypes.h"
#include "base/RunBuffers.h"

constexpr int ARGUMENT_LINE_SIZE = 512;

int MainFlow(int iArgc, char** ppcArgv);
void EndProgram();
int MainFlow6_Finalize();
// False when the image buffers cannot be allocated (nothing is left allocated then).
bool ResetGlobals();
void FreeGlobalBuffers();
// Every global of the run back to its value at program start: buffers and
// lists freed, the log closed, the records, flags and the interface session
// cleared. The machine itself is not spoken to.
void ResetRunState();
void SetHasArguments(int iArgc, char** ppcArgv);
bool HasArguments();
// The process exit status for a run's return code: the code itself when it
// fits 0-255, else 255, so that a truncated code never reads as success.
int ExitStatusForReturnCode(int iReturnCode);
