// Physical memory, byte by byte, below and above 1 MB; heap copies of physical
// ranges; CPU identification; and a few small routines of the same module.
#pragma once

#include <cstdio>

#include "KavritTypes.h"

constexpr int STATUS_SUCCESS = 0;
constexpr int STATUS_NOT_FOUND = 16;
constexpr int STATUS_GENERAL_FAILURE = 177;
constexpr int STATUS_OUT_OF_RESOURCES = 185;
constexpr int STATUS_NULL_PARAMETER = 202;

constexpr DWORD PHYS_LOW_MEMORY_END = 0x100000;

// Reads (bRead) or writes dwSize bytes at physical dwAddress. False when the
// host refuses a mapping or descriptor, or when the range runs past 4 GB.
bool ZYRPhyMemAccess(bool bRead, DWORD dwAddress, BYTE* pbyBuffer, DWORD dwSize);
// dwAddressHigh, the upper half of a 64-bit address, is ignored.
bool ZYRReadPhyMem(DWORD dwAddress, DWORD dwAddressHigh, BYTE* pbyBuffer, DWORD dwSize);
bool ZYRWritePhyMem(DWORD dwAddress, DWORD dwAddressHigh, const BYTE* pbyBuffer, DWORD dwSize);
// A heap copy of a physical range; 0, 177 (read failed) or 185 (no memory).
// *ppCopy is written only on success; give it back with ZYRUnmapPhyMem.
int ZYRMapPhyMem(DWORD dwAddress, void** ppCopy, DWORD dwSize);
int ZYRUnmapPhyMem(void* pCopy);

// Routines of the module that no flow calls.
QWORD AlignUpU64(QWORD qwValue, QWORD qwAlignment);
QWORD AlignUpU64To4(QWORD qwValue);
int ReadFileToBuffer(const char* pcPath, BYTE** ppbyData, DWORD* pdwSize);
int ReadPhyMemToBuffer(BYTE* pbyBuffer, DWORD dwAddress, DWORD dwSize);
int ReadPhyMem64ToBuffer(BYTE* pbyBuffer, DWORD dwAddressLow, DWORD dwAddressHigh, DWORD dwSize);
void PauseConsole();
long GetStreamSize(FILE* pFile);
void SortArray(void* pBase, DWORD dwCount, DWORD dwItemSize, int (*pfnCompare)(const void*, const void*));
QWORD MultiplyU64ByU32(QWORD qwValue, DWORD dwMultiplier);
QWORD MultiplyU64ByU64(QWORD qwA, QWORD qwB);
QWORD DivideU64ByU32(QWORD qwDividend, DWORD dwDivisor);
QWORD DivideU64ByU32Remainder(QWORD qwDividend, DWORD dwDivisor, DWORD* pdwRemainder);
QWORD DivideU64ByU64Remainder(QWORD qwDividend, QWORD qwDivisor, QWORD* pqwRemainder);
QWORD RightShiftU64(QWORD qwValue, DWORD dwCount);
QWORD LeftShiftU64(QWORD qwValue, DWORD dwCount);
int ReadConsoleChar();
int CopyArgumentList(int iArgc, char** ppcArgv, int* piOutArgc, char*** pppcOutArgv);
void FreeArgumentList(int iArgc, char** ppcArgv);
