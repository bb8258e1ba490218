// Growable arrays of fixed-size records found by a name at their start, and
// two memory operations, offered as a module record like the program's other
// function-table modules.
#pragma once

#include "KavritTypes.h"

constexpr DWORD RECORD_NAME_STEP = 16;  // the find operation's record length

// Replaces *ppArray (count records of dwRecordSize bytes) by a zeroed block of
// count + step records holding the old ones; *pdwNewCount is the count first
// and count + step on success. 202 a NULL argument, 179 a count that is not a
// non-zero multiple of a non-zero step (or a record size of 0), 185 no memory
// or a size beyond 32 bits; the array is left alone on failure.
int GrowRecordArray(DWORD dwRecordSize, DWORD dwCount, DWORD dwStep, DWORD* pdwNewCount, void** ppArray);
int CopyRecord(const void* pSource, DWORD dwSize, void* pDestination);
// The first 16-byte record of the dwArraySize bytes whose first dwNameLength
// bytes are the name, wholly inside the array; 0 with it, 177 none, 202 a
// NULL output (or a NULL array or name with something to compare).
int FindRecordByName(const void* pArray, DWORD dwArraySize, const void* pName, DWORD dwNameLength,
                     const void** ppRecord);
// Zeroes dwSize bytes; the pointer, NULL unchanged.
void* ZYRZeroMem(void* p, DWORD dwSize);
// A heap copy the caller frees (ZYRFree); NULL for NULL, size 0 or no memory.
void* ZYRDuplicateMem(const void* p, DWORD dwSize);

struct MEM_MODULE {
  DWORD dwVersion;
  char acTag[8];
  decltype(&GrowRecordArray) pfnGrow;
  decltype(&CopyRecord) pfnCopy;
  decltype(&FindRecordByName) pfnFind;
  decltype(&ZYRZeroMem) pfnZero;
};

int InitMemModule(void* pReserved, MEM_MODULE* pModule);
int ClearMemModule(MEM_MODULE* pModule);
