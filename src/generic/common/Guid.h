// GUIDs of firmware variables: compared, printed, and turned into and out of
// their text form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX". GUID text typed on
// the command line is read by the front end's own, more lenient reader.
#pragma once

#include <cstdio>

#include "KavritTypes.h"
#include "generic/common/ByteFields.h"

// The text form's length without and with its NUL.
constexpr DWORD GUID_TEXT_LENGTH = 36;
constexpr DWORD GUID_TEXT_SIZE = GUID_TEXT_LENGTH + 1;

bool CompareGuid(const GUID* pGuidA, const GUID* pGuidB);
// The text form and a line feed; 0, or 202 for a NULL argument.
int PrintGuidToStream(FILE* pFile, const GUID* pGuid);
int PrintGuid(const GUID* pGuid);
int PrintGuidValue(GUID sGuid);
// Exactly the text form, in either case: 0, 177 for any other text, 202 for
// a NULL argument. *pGuid is written only on success.
int StringToGUID(const char* pcText, GUID* pGuid);
// A new GUID_TEXT_SIZE heap text in upper case (ZYRFree); *ppcText is NULL on
// failure: 202 for a NULL argument, 185 without memory.
int GuidToString(const GUID* pGuid, char** ppcText);

// The module record: version, tag "GUID_MOD", the operations in a fixed order.
struct GUID_MODULE {
  BYTE byVersion;
  char acTag[8];
  decltype(&PrintGuid) pfnPrintGuid;
  decltype(&PrintGuidValue) pfnPrintGuidValue;
  decltype(&StringToGUID) pfnStringToGUID;
  decltype(&GuidToString) pfnGuidToString;
};

int GetGuidModule(void* pReserved, GUID_MODULE* pModule);
int ReleaseGuidModule(GUID_MODULE* pModule);
