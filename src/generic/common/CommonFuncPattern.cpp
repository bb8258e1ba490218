// The module's routines over regular expressions and GUID texts.
#include "generic/common/CommonFunc.h"
#include "generic/common/Guid.h"
#include "generic/common/Pcre.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrHeapText.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr const char* BANNER_LINE_PATTERN = "#\\*{84}";
// Returned in place of a hash, so a caller can tell it from a real one only by this value.
constexpr QWORD GROUP_HASH_NO_MEMORY = 0x80000009;
// Room for the group id in hex and the NUL.
constexpr DWORD GROUP_ID_TEXT_ROOM = 9;

}  // namespace

int SkipBannerLines(const char* pcText, const char** ppcRest) {
  if (!pcText || !ppcRest) return STATUS_NULL_PARAMETER;
  const int iLength = static_cast<int>(ZYRStrLen(pcText));
  int iRest = 0;
  for (;;) {
    int iStart = iRest;
    // iStart takes the offset to search from into the call and holds the match's start afterwards.
    // The next round begins behind the match, and a result of 0 or less ends the loop, so each
    // round moves forward.
    const int iMatch = PcreMatchRange(BANNER_LINE_PATTERN, pcText, iLength, &iStart);
    if (iMatch <= 0) break;
    iRest = iStart + iMatch;
  }
  *ppcRest = pcText + iRest;
  return STATUS_SUCCESS;
}

int ParsingStrForGettingOneStr(const char* pcPattern, const char* pcText, int iLength, char** ppcResult) {
  if (!pcPattern || !pcText || !ppcResult) return STATUS_NULL_PARAMETER;
  *ppcResult = nullptr;
  int iStart = 0, iCount = 0;
  char** ppcGroups = nullptr;
  const int iMatch = PcreFetch(pcPattern, pcText, iLength, &iStart, &iCount, &ppcGroups);
  if (iMatch < 0) return STATUS_GENERAL_FAILURE;
  const int iEnd = iStart + iMatch;
  int iResult = STATUS_SUCCESS;
  // The pattern has to match exactly once: the text behind the first match is searched again, and
  // a second hit turns the call into a failure.
  if (PcreIsMatch(pcPattern, pcText + iEnd, iLength - iEnd) == 1) {
    TRACE_NAMED("The data is not the only in this region\n");
    iResult = STATUS_GENERAL_FAILURE;
  } else if (iCount > 0 && ppcGroups[0][0] != '\0') {
    *ppcResult = ZYRStrDup(ppcGroups[0]);
    // When the first group is missing or empty the call still succeeds with a null result, so
    // callers must check the pointer as well as the status.
    if (!*ppcResult) iResult = STATUS_OUT_OF_RESOURCES;
  }
  PcreFreeCaptures(iCount, ppcGroups);
  return iResult;
}

int IsPatternInText(const char* pcPattern, const char* pcText, int iLength) {
  return PcreIsMatch(pcPattern, pcText, iLength);
}

QWORD GenGroupNameGuidHashId(DWORD dwGroupId, const char* pcName, const GUID* pGuid) {
  char* pcGuid = nullptr;
  const int iStatus = GuidToString(pGuid, &pcGuid);
  // A failed conversion, such as for a null GUID, returns its status sign-extended to 64 bits
  // through the same channel as the hash.
  if (iStatus != STATUS_SUCCESS) return static_cast<QWORD>(static_cast<int64_t>(iStatus));
  if (!pcName) pcName = "";
  const DWORD dwSize = static_cast<DWORD>(ZYRStrLen(pcGuid) + ZYRStrLen(pcName)) + GROUP_ID_TEXT_ROOM;
  char* pcText = static_cast<char*>(ZYRMalloc(dwSize));
  if (!pcText) {
    ZYRFree(pcGuid);
    return GROUP_HASH_NO_MEMORY;
  }
  ZYRSetMem(pcText, 0, dwSize);
  // Id 0x1A gives "1a", then the GUID text, then the name. The hash covers these exact characters,
  // so a change to this format or to the GUID's upper-case digits changes the ids.
  ZYRSprintf(pcText, dwSize, "%x%s%s", dwGroupId, pcGuid, pcName);
  const QWORD qwHash = HashString64(pcText, 0);
  TRACE_NAMED("Gen hash string: \"%s\" to hash value 0x%llx\n", pcText, static_cast<unsigned long long>(qwHash));
  ZYRFree(pcText);
  ZYRFree(pcGuid);
  return qwHash;
}
