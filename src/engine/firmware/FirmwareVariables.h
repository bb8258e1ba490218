// Firmware variables as the update engine reads and writes them: the table of
// the variables the program knows by name, the GUID a name stands for, and the
// read and write operations in the frame of the firmware calls.
#pragma once

#include "KavritTypes.h"
#include "generic/common/ByteFields.h"

struct VARIABLE_TABLE_ENTRY {
  const char* pcName;
  GUID sGuid;        // firmware byte order
  DWORD dwMaxSize;   // the largest data a write may carry
};

// The named rows, then "XXX", which closes the table and gives the limit of a
// name the table does not hold.
constexpr int VARIABLE_TABLE_NAMED_ROWS = 18;
extern const VARIABLE_TABLE_ENTRY g_sVariableTable[VARIABLE_TABLE_NAMED_ROWS + 1];

constexpr const char* DEFAULT_VARIABLE_GUID_TEXT = "E656EF12-1AE1-41B6-8402-839BA59C58E1";
// The largest variable a command reads.
constexpr DWORD VARIABLE_DATA_MAX = 8192;

// The GUID of a name: the -EVG: GUID when one was given, else the table's,
// else row 0's with a warning (unless bSilent). With dwDataSize not 0, a size
// above the row's limit is refused (message 74, code 45): false.
bool GetVariableGuidByName(const char* pcName, GUID* pGuid, DWORD dwDataSize, bool bSilent);

// A GUID text into a GUID; the text itself is left as it is. False (message
// 72, code 10) when it does not parse or is too long to be one.
bool ParseVariableGuidText(const char* pcText, GUID* pGuid);
// 0 for a null text, the parser's negative status for a bad one, 1 when pGuid
// holds the GUID. The text is left as it was.
int GuidTextToGuid(const char* pcText, GUID* pGuid);

// Reads a variable into pbyData: *pdwSize in, the room there; out, the
// variable's size. The GUID is the option record's GUID text (-LG:) when it is
// not empty, else the table's. A failure with bReport shows message 2 " (00h)"
// and records code 16; a variable larger than the room fails as a short room.
bool SMI_VariableRead(const char* pcName, BYTE* pbyData, DWORD* pdwSize, bool bReport);
// The same with the caller's GUID.
bool SMI_VariableReadWithGuid(const char* pcName, const GUID* pGuid, BYTE* pbyData, DWORD* pdwSize, bool bReport);

// Writes a variable with the default attributes; a failure shows message 2
// " (01h)" and records code 16.
bool SMI_VariableWrite(const char* pcName, const char* pcGuid, const BYTE* pbyData, DWORD dwSize);
// The same with a GUID already parsed and the caller's attributes; bReport off
// leaves the failure to the caller (its status in *pbyStatus when given).
bool SMI_VariableWriteWithGuid(const char* pcName, const GUID* pGuid, DWORD dwAttributes, const BYTE* pbyData,
                               DWORD dwSize, bool bReport, BYTE* pbyStatus = nullptr);
