/*
 * Converts GUIDs between their binary fields and dashed upper-case hex text, prints them, and
 * offers these operations through a table of function pointers. Parsing runs in two stages: the
 * text is first reduced to 32 digit values, which are then folded into the fields. Printing and
 * formatting share one format string, so their texts agree. GuidToString returns a heap text that
 * the caller frees with ZYRFree. A table filled by GetGuidModule can be called through until
 * ReleaseGuidModule clears its pointers.
 */
#include "generic/common/Guid.h"

#include <cstring>

#include "generic/common/Strings.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

// Data1, Data2, Data3, then the 8 bytes of Data4 with a dash after the second.
#define GUID_TEXT_FORMAT "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"

namespace {

constexpr DWORD GUID_DIGITS = 32;
constexpr DWORD GUID_DASH_POSITIONS[] = {8, 13, 18, 23};

// Positions count characters from the start of the text, with earlier dashes included.
bool IsDashPosition(DWORD dwPosition) {
  for (DWORD dwDash : GUID_DASH_POSITIONS) {
    if (dwPosition == dwDash) return true;
  }
  return false;
}

// The 32 digits' values in text order; false at the first character that is
// neither a digit nor a dash where one belongs (the NUL included).
bool ReadGuidDigits(const char* pcText, BYTE abyDigits[GUID_DIGITS]) {
  DWORD dwRead = 0;
  for (DWORD dwPosition = 0; dwRead < GUID_DIGITS; dwPosition++) {
    char c = pcText[dwPosition];
    if (c == '-' && IsDashPosition(dwPosition)) continue;
    // Leaving at the NUL keeps the loop inside a text that is too short.
    if (!HexDigitValue(&abyDigits[dwRead], c)) return false;
    dwRead++;
  }
  return true;
}

DWORD DigitsValue(const BYTE* pbyDigits, DWORD dwCount) {
  DWORD dwValue = 0;
  // Each digit moves the earlier ones up by 4 bits: 1, 10, 2 give 0x1A2. More than 8 digits would
  // push the first ones out of the DWORD.
  for (DWORD i = 0; i < dwCount; i++) dwValue = dwValue << 4 | pbyDigits[i];
  return dwValue;
}

}  // namespace

bool CompareGuid(const GUID* pGuidA, const GUID* pGuidB) {
  // True means equal, the reverse of memcmp's own result. Neither pointer may be null.
  return std::memcmp(pGuidA, pGuidB, sizeof(GUID)) == 0;
}

int PrintGuidToStream(FILE* pFile, const GUID* pGuid) {
  if (!pFile || !pGuid) return STATUS_NULL_PARAMETER;
  const BYTE* d = pGuid->Data4;
  ZYRFprintf(pFile, GUID_TEXT_FORMAT "\n", pGuid->Data1, pGuid->Data2, pGuid->Data3,
             d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
  return STATUS_SUCCESS;
}

int PrintGuid(const GUID* pGuid) {
  if (!pGuid) return STATUS_NULL_PARAMETER;
  const BYTE* d = pGuid->Data4;
  ZYRPrintf(GUID_TEXT_FORMAT "\n", pGuid->Data1, pGuid->Data2, pGuid->Data3, d[0],
            d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
  return STATUS_SUCCESS;
}

int PrintGuidValue(GUID sGuid) { return PrintGuid(&sGuid); }

int StringToGUID(const char* pcText, GUID* pGuid) {
  TRACE_LINE("\n");
  if (!pcText || !pGuid) return STATUS_NULL_PARAMETER;
  BYTE abyDigits[GUID_DIGITS] = {};
  if (!ReadGuidDigits(pcText, abyDigits)) return STATUS_GENERAL_FAILURE;
  // The reader stops after the 32nd digit, so this is what refuses a dashed GUID with more text
  // behind it. Both checks come before the first write, so a refused text leaves pGuid unchanged.
  if (ZYRStrLen(pcText) != GUID_TEXT_LENGTH) return STATUS_GENERAL_FAILURE;
  pGuid->Data1 = DigitsValue(abyDigits, 8);
  pGuid->Data2 = static_cast<WORD>(DigitsValue(abyDigits + 8, 4));
  pGuid->Data3 = static_cast<WORD>(DigitsValue(abyDigits + 12, 4));
  // Digits 16 to 31 fill Data4 in pairs. In "00112233-4455-6677-8899-AABBCCDDEEFF" the first pair
  // is 88 and the last FF, while Data1 is 0x00112233.
  for (DWORD j = 0; j < 8; j++) pGuid->Data4[j] = static_cast<BYTE>(DigitsValue(abyDigits + 16 + 2 * j, 2));
  return STATUS_SUCCESS;
}

int GuidToString(const GUID* pGuid, char** ppcText) {
  // Cleared before the other checks, so a failed call leaves a null pointer and not an old one.
  if (ppcText) *ppcText = nullptr;
  if (!pGuid || !ppcText) return STATUS_NULL_PARAMETER;
  char* pcText = static_cast<char*>(ZYRMalloc(GUID_TEXT_SIZE));
  if (!pcText) return STATUS_OUT_OF_RESOURCES;
  const BYTE* d = pGuid->Data4;
  ZYRSprintf(pcText, GUID_TEXT_SIZE, GUID_TEXT_FORMAT, pGuid->Data1, pGuid->Data2, pGuid->Data3, d[0], d[1], d[2], d[3],
             d[4], d[5], d[6], d[7]);
  *ppcText = pcText;
  return STATUS_SUCCESS;
}

int GetGuidModule(void*, GUID_MODULE* pModule) {
  if (!pModule) return STATUS_NULL_PARAMETER;
  pModule->byVersion = 1;
  std::memcpy(pModule->acTag, "GUID", 4);
  // The two halves fill 8 characters, "GUID_MOD", and no NUL is written, so the tag should be
  // compared by length.
  std::memcpy(pModule->acTag + 4, "_MOD", 4);
  pModule->pfnPrintGuid = PrintGuid;
  pModule->pfnPrintGuidValue = PrintGuidValue;
  pModule->pfnStringToGUID = StringToGUID;
  pModule->pfnGuidToString = GuidToString;
  return STATUS_SUCCESS;
}

int ReleaseGuidModule(GUID_MODULE* pModule) {
  if (!pModule) return STATUS_NULL_PARAMETER;
  // The version and the pointers are reset while acTag stays, so the tag alone does not show that
  // a table is still usable.
  pModule->byVersion = 0;
  pModule->pfnPrintGuid = nullptr;
  pModule->pfnPrintGuidValue = nullptr;
  pModule->pfnStringToGUID = nullptr;
  pModule->pfnGuidToString = nullptr;
  return STATUS_SUCCESS;
}
