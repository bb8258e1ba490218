// Port input and output, heap and memory moves: one layer for every allocation,
// release, memory move and port access of the program.
#pragma once

#include "KavritTypes.h"

BYTE ZYRIoRead8(WORD wPort);
WORD ZYRIoRead16(WORD wPort);
DWORD ZYRIoRead32(WORD wPort);
QWORD ZYRIoRead64(WORD wPort);
void ZYRIoWrite8(WORD wPort, BYTE byValue);
void ZYRIoWrite16(WORD wPort, WORD wValue);
void ZYRIoWrite32(WORD wPort, DWORD dwValue);
void ZYRIoWrite64(WORD wPort, QWORD qwValue);
DWORD ZYRIoReadBuffer8(WORD wPort, BYTE* pbyBuffer, DWORD dwLength);
DWORD ZYRIoReadBuffer16(WORD wPort, WORD* pwBuffer, DWORD dwLength);
DWORD ZYRIoReadBuffer32(WORD wPort, DWORD* pdwBuffer, DWORD dwLength);
DWORD ZYRIoWriteBuffer8(WORD wPort, const BYTE* pbyBuffer, DWORD dwLength);
DWORD ZYRIoWriteBuffer16(WORD wPort, const WORD* pwBuffer, DWORD dwLength);
DWORD ZYRIoWriteBuffer32(WORD wPort, const DWORD* pdwBuffer, DWORD dwLength);

void* ZYRMalloc(DWORD dwSize);
// A zeroed block; the pages of a large one are only touched when used.
void* ZYRAllocZero(DWORD dwSize);
// Frees a block; for NULL frees nothing and, in debug mode, says so.
#define ZYRFree(p) ZYRFreeAt((p), __FILE__, __LINE__)
void ZYRFreeAt(void* p, const char* pcFile, int iLine);
// The trace of a free of a null pointer. The debug switch, which sits above
// this room, installs it while debug mode is on; without it nothing is traced.
using MEM_TRACE_HOOK = void (*)(const char* pcFile, int iLine, const char* pcText);
void SetMemTraceHook(MEM_TRACE_HOOK pfnHook);
int ZYRCompareMem(const void* pA, const void* pB, DWORD dwLength);
void* ZYRCopyMem(void* pDest, const void* pSrc, DWORD dwLength);
void* ZYRSetMem(void* pDest, BYTE byValue, DWORD dwLength);
void* ZYRMoveMem(void* pDest, const void* pSrc, DWORD dwLength);
void* ZYRReallocMem(void* p, DWORD dwOldSize, DWORD dwNewSize);
