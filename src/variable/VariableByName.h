// Firmware variables reached by name: a read whose size the caller does not
// know, and reads and writes by an ASCII name. Names travel as UCS-2; the
// firmware's answers come back as the status, unchanged.
#pragma once

#include "KavritTypes.h"
#include "generic/common/ByteFields.h"
#include "generic/common/Strings.h"

// The attributes a new variable gets: non-volatile, boot-service and runtime access.
constexpr DWORD VARIABLE_ATTRIBUTES_DEFAULT = 7;

// Reads a variable of unknown size: first with room for one byte, then with
// exactly the size the firmware names. On 0, *ppbyData is a heap buffer of
// *pdwSize bytes that the caller frees (ZYRFree); on any other status *pdwSize
// is 0 and nothing is handed out. pdwAttributes may be NULL.
int ReadVariableAlloc(const CHAR16* pwName, const GUID* pGuid, DWORD* pdwAttributes, DWORD* pdwSize,
                      BYTE** ppbyData);
int ReadVariableByAsciiName(const char* pcName, const GUID* pGuid, DWORD* pdwAttributes, DWORD* pdwSize,
                            BYTE** ppbyData);

// One read (00h) as it stands: *pdwSize in, the room at pbyData; out, the size.
int ReadVariableUcs2(const CHAR16* pwName, const GUID* pGuid, DWORD* pdwAttributes, DWORD* pdwSize, BYTE* pbyData);

// One write (01h); a size of 0 erases the variable.
int WriteVariableUcs2(const CHAR16* pwName, const GUID* pGuid, DWORD dwAttributes, DWORD dwSize,
                      const BYTE* pbyData);
int WriteVariableByAsciiName(const char* pcName, const GUID* pGuid, DWORD dwAttributes, DWORD dwSize,
                             const BYTE* pbyData);
