// The spine of a run: the phase driver, the common end, and the global image buffers.
#pragma once

#include "KavritTypes.h"

constexpr DWORD IMAGE_BUFFER_DEFAULT_SIZE = 0x1400000;  // 20 MB
constexpr int ARGUMENT_LINE_SIZE = 512;

extern BYTE* g_pbyPackImgBuf;
extern BYTE* g_pbyTempImgBuf;
extern BYTE* g_pbyNewImgBuf;
extern BYTE* g_pbyCurImgBuf;
extern BYTE* g_pbyFileImgBuf;
extern char* g_pcPlatformIniBuf;
extern BYTE* g_pbyMeImgBuf;
extern DWORD g_dwImageBufferSize;
extern DWORD g_dwPlatformIniSize;

int MainFlow(int iArgc, char** ppcArgv);
void EndProgram();
int MainFlow6_Finalize();
// False when the image buffers cannot be allocated (nothing is left allocated then).
bool ResetGlobals();
// The four working image buffers, zeroed, at dwSize bytes each (earlier ones
// freed first). On failure none is left allocated and the size is 0.
bool AllocateImageBuffers(DWORD dwSize);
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
