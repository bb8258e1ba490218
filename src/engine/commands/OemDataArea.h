// -SE:, -GU: and -UU: compare the serial number, GUID and UUID the platform
// keeps in its OEM data area (the ROM-map region of type 10, "OEM Binary")
// with the values given on the command line; and the small parsers that turn
// their hexadecimal texts, and a GUID text, into bytes.
#pragma once

#include "KavritTypes.h"
#include "generic/common/ByteFields.h"

constexpr DWORD OEM_SERIAL_OFFSET = 0;
constexpr DWORD OEM_SERIAL_SIZE = 10;
constexpr DWORD OEM_GUID_OFFSET = 152;
constexpr DWORD OEM_GUID_SIZE = 8;
constexpr DWORD OEM_UUID_OFFSET = 160;
constexpr DWORD OEM_UUID_SIZE = 16;

constexpr int OEM_COMPARE_DONE = 1;
constexpr int OEM_COMPARE_NO_AREA = -1;
constexpr int OEM_COMPARE_BAD_INPUT = -2;

// 1 when the comparisons ran, whatever they found (a mismatch records no
// return code); -1 when the area is missing, too small for a field asked for,
// or cannot be read; -2 when an input is not the hexadecimal text it must be.
int CompareOemDataArea();

// Exactly twice the output's size in hexadecimal digits (either case), else
// the field's message (152, 153, 154), return code 10 and false.
bool ParseUuidHexString(BYTE* pbyUuid);  // the -UU: text
bool ParseGuidHexString(const char* pcText, BYTE* pbyGuid);
bool ParseSerialHexString(const char* pcText, BYTE* pbySerial);

