#include "base/CommFunc.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr int GUID_GROUP_COUNT = 5;
constexpr DWORD ROM_SIZE_CODE_UNIT = 64 * 1024;
constexpr BYTE ROM_SIZE_CODE_LAST = 9;         // 32 MB, the largest code the firmware reports
constexpr BYTE ROM_SIZE_CODE_LAST_ASKED = 8;   // 16 MB, the largest size turned back into a code
constexpr DWORD DUMP_HEX_BYTES_PER_LINE = 16;

// Splits a copy of the text at any of the separators; empty pieces are dropped.
std::vector<std::string> SplitAtAny(const char* pcText, const char* pcSeparators) {
  std::vector<std::string> asParts;
  std::string sText = pcText != nullptr ? pcText : "";
  std::string sSeparators = pcSeparators != nullptr ? pcSeparators : "";
  size_t nStart = 0;
  while (nStart <= sText.size()) {
    size_t nEnd = sSeparators.empty() ? std::string::npos : sText.find_first_of(sSeparators, nStart);
    if (nEnd == std::string::npos) nEnd = sText.size();
    if (nEnd > nStart) asParts.push_back(sText.substr(nStart, nEnd - nStart));
    nStart = nEnd + 1;
  }
  return asParts;
}

std::string JoinRightJustified(const std::vector<std::string>& asParts, size_t nWidth) {
  std::string sJoined;
  for (const std::string& sPart : asParts) {
    sJoined.append(nWidth - sPart.size(), '0');
    sJoined.append(sPart);
  }
  return sJoined;
}

BYTE HexPairToByte(const char* pcPair) {
  char acPair[3] = {pcPair[0], pcPair[1], '\0'};
  return static_cast<BYTE>(HexStringToInt(acPair));
}

// Each group holds only hex digits, no more than its field takes (the last two
// exactly their bytes' worth): a stray character or digit would quietly name
// another GUID.
bool GuidGroupsAreHex(char* const* apcGroup) {
  constexpr size_t anMin[GUID_GROUP_COUNT] = {1, 1, 1, 4, 12};
  constexpr size_t anMax[GUID_GROUP_COUNT] = {8, 4, 4, 4, 12};
  for (int i = 0; i < GUID_GROUP_COUNT; ++i) {
    const size_t nLength = strlen(apcGroup[i]);
    if (nLength < anMin[i] || nLength > anMax[i]) return false;
    for (size_t n = 0; n < nLength; ++n) {
      if (!isxdigit(static_cast<unsigned char>(apcGroup[i][n]))) return false;
    }
  }
  return true;
}

void ReportGuidFormat(int iGroupsFound) {
  ShowMessage(MessageNumber::MESSAGE_GUID_ARG_FORMAT_INCORRECT, " (%d)", iGroupsFound);
  SetReturnCode(RETURN_CODE_BAD_ID_FORMAT);
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffers

// Image buffers are allocated for the largest part: pages a path never uses
// are never touched, so they cost no memory.
void* AllocZeroMem(DWORD dwSize) { return ZYRAllocZero(dwSize); }

void* AllocMem(DWORD dwSize) { return ZYRMalloc(dwSize); }

void FreeMemAndNull(void** ppBuffer) {
  if (ppBuffer == nullptr || *ppBuffer == nullptr) return;
  ZYRFree(*ppBuffer);
  *ppBuffer = nullptr;
}

bool EnsureBufferSize(void** ppBuffer, DWORD* pdwCurrentSize, DWORD dwNeededSize) {
  if (ppBuffer == nullptr || pdwCurrentSize == nullptr) return false;
  if (*ppBuffer != nullptr && *pdwCurrentSize >= dwNeededSize) return true;
  FreeMemAndNull(ppBuffer);
  *pdwCurrentSize = 0;
  *ppBuffer = AllocZeroMem(dwNeededSize);
  if (*ppBuffer == nullptr) return false;
  *pdwCurrentSize = dwNeededSize;
  return true;
}

// ---------------------------------------------------------------------------
// Search

namespace {
// Offsets are reported as int; data beyond that range cannot be searched.
bool SearchArgumentsUsable(const BYTE* pbyData, DWORD dwDataLength, const BYTE* pbyPattern,
                           DWORD dwPatternLength) {
  return pbyData != nullptr && pbyPattern != nullptr && dwPatternLength != 0 &&
         dwPatternLength <= dwDataLength && dwDataLength <= static_cast<DWORD>(INT_MAX);
}
}  // namespace

namespace {

// Whole images are searched several times over: each place is first tested
// for the pattern's first and last byte, 32 places at a time, and only the
// rare places that pass are compared whole. That keeps a search of an image
// near the speed of reading it once. The loops read only within the data
// (place p tests bytes p and p + n - 1, both before the end), so the
// sanitizer's check of each load is left out here.
bool MatchesAt(const BYTE* pbyAt, const BYTE* pbyPattern, size_t nPattern) {
  return std::memcmp(pbyAt + 1, pbyPattern + 1, nPattern - 2) == 0;
}

// The first place where the pattern (two bytes or more) starts.
__attribute__((no_sanitize("address"))) const BYTE* FindForward(const BYTE* pbyData, size_t nLength,
                                                                  const BYTE* pbyPattern, size_t nPattern) {
  const BYTE byFirst = pbyPattern[0];
  const BYTE byLast = pbyPattern[nPattern - 1];
  const size_t nPlaces = nLength - nPattern + 1;
  const BYTE* pbyLastBytes = pbyData + nPattern - 1;
  size_t nAt = 0;
#if defined(__SSE2__)
  constexpr size_t GROUP = 16;
  const __m128i vFirst = _mm_set1_epi8(static_cast<char>(byFirst));
  const __m128i vLast = _mm_set1_epi8(static_cast<char>(byLast));
  auto Hits = [&](size_t nFrom) {
    const __m128i vStarts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pbyData + nFrom));
    const __m128i vEnds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pbyLastBytes + nFrom));
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(vStarts, vFirst), _mm_cmpeq_epi8(vEnds, vLast))));
  };
  for (; nAt + 2 * GROUP <= nPlaces; nAt += 2 * GROUP) {
    uint32_t dwHits = Hits(nAt) | Hits(nAt + GROUP) << GROUP;
    while (dwHits != 0) {
      const size_t nPlace = nAt + static_cast<size_t>(__builtin_ctz(dwHits));
      if (MatchesAt(pbyData + nPlace, pbyPattern, nPattern)) return pbyData + nPlace;
      dwHits &= dwHits - 1;
    }
  }
#endif
  for (; nAt < nPlaces; ++nAt) {
    if (pbyData[nAt] == byFirst && pbyLastBytes[nAt] == byLast && MatchesAt(pbyData + nAt, pbyPattern, nPattern)) {
      return pbyData + nAt;
    }
  }
  return nullptr;
}

}  // namespace

bool SearchPattern(const BYTE* pbyData, DWORD dwDataLength, const BYTE* pbyPattern, DWORD dwPatternLength,
                   int* piOffset) {
  if (!SearchArgumentsUsable(pbyData, dwDataLength, pbyPattern, dwPatternLength)) return false;
  if (piOffset != nullptr) *piOffset = -1;
  const BYTE* pbyFound =
      dwPatternLength == 1 ? static_cast<const BYTE*>(memchr(pbyData, pbyPattern[0], dwDataLength))
                           : FindForward(pbyData, dwDataLength, pbyPattern, dwPatternLength);
  if (pbyFound == nullptr) return false;
  if (piOffset != nullptr) *piOffset = static_cast<int>(pbyFound - pbyData);
  return true;
}

bool SearchPatternBackward(const BYTE* pbyData, DWORD dwDataLength, const BYTE* pbyPattern,
                           DWORD dwPatternLength, int* piOffset) {
  // A pattern longer than the data would make the start position wrap.
  if (!SearchArgumentsUsable(pbyData, dwDataLength, pbyPattern, dwPatternLength)) return false;
  if (piOffset != nullptr) *piOffset = -1;
  // From the last place the pattern could start, hop to each earlier place
  // its first byte stands and compare only there.
  size_t nCandidates = size_t{dwDataLength} - dwPatternLength + 1;
  while (nCandidates > 0) {
    const void* pAt = memrchr(pbyData, pbyPattern[0], nCandidates);
    if (pAt == nullptr) return false;
    const size_t nPos = static_cast<size_t>(static_cast<const BYTE*>(pAt) - pbyData);
    if (memcmp(pbyData + nPos, pbyPattern, dwPatternLength) == 0) {
      if (piOffset != nullptr) *piOffset = static_cast<int>(nPos);
      return true;
    }
    nCandidates = nPos;
  }
  return false;
}

bool FindSignature(const BYTE* pbyData, DWORD dwDataLength, const BYTE* pbyPattern, DWORD dwPatternLength,
                   int* piOffset, bool bBackward) {
  if (bBackward) return SearchPatternBackward(pbyData, dwDataLength, pbyPattern, dwPatternLength, piOffset);
  return SearchPattern(pbyData, dwDataLength, pbyPattern, dwPatternLength, piOffset);
}

// ---------------------------------------------------------------------------
// Numbers and GUIDs

int HexStringDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c == 'X') return 15;  // as the firmware tools have always read it
  return -1;
}

int HexStringToInt(const char* pcText) {
  if (pcText == nullptr) return 0;
  const char* pc = pcText;
  while (*pc == ' ' || *pc == '\t') ++pc;
  if (pc[0] == '0' && (pc[1] == 'x' || pc[1] == 'X')) pc += 2;
  DWORD dwValue = 0;  // wraps like the 32-bit original, without undefined behaviour
  for (int iDigit; (iDigit = HexStringDigit(*pc)) >= 0; ++pc) {
    dwValue = dwValue * 16 + static_cast<DWORD>(iDigit);
  }
  return static_cast<int>(dwValue);
}

int GuidStringToStructure(char* pcText, GUID* pGuid) {
  char* apcGroup[GUID_GROUP_COUNT] = {};
  int iGroups = 0;
  if (pcText != nullptr) {
    char* pcSave = nullptr;
    for (char* pcToken = strtok_r(pcText, "-", &pcSave); pcToken != nullptr && iGroups < GUID_GROUP_COUNT;
         pcToken = strtok_r(nullptr, "-", &pcSave)) {
      apcGroup[iGroups++] = pcToken;
    }
  }
  if (iGroups < GUID_GROUP_COUNT || !GuidGroupsAreHex(apcGroup)) {
    ReportGuidFormat(iGroups);
    return -1;
  }
  GUID sGuid = {};
  sGuid.Data1 = static_cast<DWORD>(HexStringToInt(apcGroup[0]));
  sGuid.Data2 = static_cast<WORD>(HexStringToInt(apcGroup[1]));
  sGuid.Data3 = static_cast<WORD>(HexStringToInt(apcGroup[2]));
  for (int i = 0; i < 2; ++i) sGuid.Data4[i] = HexPairToByte(apcGroup[3] + 2 * i);
  for (int i = 0; i < 6; ++i) sGuid.Data4[2 + i] = HexPairToByte(apcGroup[4] + 2 * i);
  if (pGuid != nullptr) *pGuid = sGuid;
  LogPrint(__func__, "GUID input Info.\n");
  LogPrint(__func__, "GUID 1: %X  GUID 2: %X\n", sGuid.Data1, sGuid.Data2);
  LogPrint(__func__, "GUID 3: %X\n", sGuid.Data3);
  return 1;
}

DWORD RomSizeCodeToBytes(BYTE byCode) {
  if (byCode > ROM_SIZE_CODE_LAST) return 0;
  return ROM_SIZE_CODE_UNIT << byCode;
}

BYTE RomSizeToCode(DWORD dwSize) {
  for (BYTE byCode = 0; byCode <= ROM_SIZE_CODE_LAST_ASKED; ++byCode) {
    if (dwSize == (ROM_SIZE_CODE_UNIT << byCode)) return byCode;
  }
  return ROM_SIZE_CODE_NONE;
}

bool IsInRange(DWORD dwValue, DWORD dwUpper, DWORD dwLower) { return dwLower <= dwValue && dwValue <= dwUpper; }

int CompareVersionString(const char* pcVersion1, const char* pcVersion2, const char* pcSeparators) {
  std::vector<std::string> asParts1 = SplitAtAny(pcVersion1, pcSeparators);
  std::vector<std::string> asParts2 = SplitAtAny(pcVersion2, pcSeparators);
  size_t nWidth = 0;
  for (const std::string& s : asParts1) nWidth = std::max(nWidth, s.size());
  for (const std::string& s : asParts2) nWidth = std::max(nWidth, s.size());
  std::string sRefact1 = JoinRightJustified(asParts1, nWidth);
  std::string sRefact2 = JoinRightJustified(asParts2, nWidth);
  if (IsDebugMode()) {
    TRACE_NAMED("pcTokenSeparator=%s\n", pcSeparators != nullptr ? pcSeparators : "");
    TRACE_NAMED("acRefact1=%s, acRefact2=%s\n", sRefact1.c_str(), sRefact2.c_str());
    FlushStdStreams();
  }
  return strcmp(sRefact1.c_str(), sRefact2.c_str());
}

// ---------------------------------------------------------------------------
// Text

void ReplaceCharInList(char* pcText, char cOld, char cNew) {
  if (pcText == nullptr) return;
  for (char* pc = pcText; *pc != '\0'; ++pc) {
    if (*pc == cOld) *pc = cNew;
  }
}

void TrimQuoteStr(char* pcInput, char* pcOutput, DWORD dwOutputSize) {
  if (pcInput == nullptr || pcOutput == nullptr || dwOutputSize == 0) return;
  if (pcInput[0] != '"') {
    BoundedStrCopy(pcOutput, pcInput, dwOutputSize);
    return;
  }
  size_t nLength = strlen(pcInput);
  if (nLength < 2 || pcInput[nLength - 1] != '"') {
    pcOutput[0] = '\0';
    return;
  }
  pcInput[nLength - 1] = '\0';
  BoundedStrCopy(pcOutput, pcInput + 1, dwOutputSize);
  if (g_sIniValue.sUi.iSilent != 1) ZYRPrintf("Variable name is %s\n", pcOutput);
}

void UnicodeToAsciiInPlace(BYTE* pbyBuffer, DWORD dwLength) {
  if (pbyBuffer == nullptr || dwLength < 2) return;
  // A 16-bit text reads as an 8-bit text of exactly one character.
  if (pbyBuffer[0] == 0 || pbyBuffer[1] != 0) return;
  std::vector<BYTE> abyKept;
  for (DWORD i = 0; i < dwLength; ++i) {
    if (pbyBuffer[i] == 0 && (i + 1 == dwLength || pbyBuffer[i + 1] == 0)) break;
    if (pbyBuffer[i] != 0) abyKept.push_back(pbyBuffer[i]);
  }
  ZYRSetMem(pbyBuffer, 0, dwLength);
  if (!abyKept.empty()) ZYRCopyMem(pbyBuffer, abyKept.data(), static_cast<DWORD>(abyKept.size()));
}

void ShiftStringLeft(char* pcBuffer, DWORD dwLength, DWORD dwPosition) {
  if (pcBuffer == nullptr || dwLength == 0) return;
  DWORD dwMoved = 0;
  if (dwPosition < dwLength) {
    while (dwPosition + dwMoved < dwLength && pcBuffer[dwPosition + dwMoved] != '\0') ++dwMoved;
  }
  // The terminator must stay inside the buffer.
  if (dwMoved > dwLength - 1) dwMoved = dwLength - 1;
  if (dwMoved != 0) ZYRMoveMem(pcBuffer, pcBuffer + dwPosition, dwMoved);
  pcBuffer[dwMoved] = '\0';
}

bool SplitString(char* pcText, char cSeparator, char*** pppcArray, DWORD* pdwCount) {
  if (pcText == nullptr || pppcArray == nullptr || pdwCount == nullptr) return false;
  DWORD dwCount = 1;
  for (const char* pc = pcText; *pc != '\0'; ++pc) {
    if (*pc == cSeparator) ++dwCount;
  }
  char** ppcArray = static_cast<char**>(AllocZeroMem((dwCount + 1) * static_cast<DWORD>(sizeof(char*))));
  if (ppcArray == nullptr) return false;
  const char acSeparator[2] = {cSeparator, '\0'};
  DWORD dwIndex = 0;
  char* pcSave = nullptr;
  for (char* pcPiece = strtok_r(pcText, acSeparator, &pcSave); pcPiece != nullptr && dwIndex < dwCount;
       pcPiece = strtok_r(nullptr, acSeparator, &pcSave)) {
    ppcArray[dwIndex++] = pcPiece;
  }
  *pppcArray = ppcArray;
  *pdwCount = dwCount;
  return true;
}

int ReplaceSubString(char* pcText, DWORD dwTextSize, const char* pcOld, const char* pcNew, bool bAll) {
  if (pcText == nullptr || pcOld == nullptr || pcNew == nullptr || dwTextSize == 0) return 0;
  if (pcText[0] == '\0' || pcOld[0] == '\0') return 0;
  std::string sText(pcText, strnlen(pcText, dwTextSize));
  std::string sResult;
  size_t nOldLength = strlen(pcOld);
  size_t nPos = 0;
  int iReplaced = 0;
  while (nPos < sText.size()) {
    bool bMayReplace = bAll || iReplaced == 0;
    if (bMayReplace && sText.compare(nPos, nOldLength, pcOld) == 0) {
      sResult.append(pcNew);
      nPos += nOldLength;
      ++iReplaced;
    } else {
      sResult.push_back(sText[nPos++]);
    }
  }
  if (sResult.size() + 1 > dwTextSize) return -1;
  ZYRCopyMem(pcText, sResult.c_str(), static_cast<DWORD>(sResult.size() + 1));
  return iReplaced;
}

bool IsEmptyString(const char* pcText) { return pcText == nullptr || pcText[0] == '\0'; }

bool IsFileExist(const char* pcPath) {
  if (pcPath == nullptr) return false;
  FILE* pFile = ZYRFopen(pcPath, "rb");
  if (pFile == nullptr) return false;
  ZYRFclose(pFile);
  return true;
}

void DumpHex(const BYTE* pbyBuffer, DWORD dwLength) {
  if (pbyBuffer == nullptr) return;
  for (DWORD dwLine = 0; dwLine * DUMP_HEX_BYTES_PER_LINE < dwLength; ++dwLine) {
    DWORD dwStart = dwLine * DUMP_HEX_BYTES_PER_LINE;
    DWORD dwCount = std::min(DUMP_HEX_BYTES_PER_LINE, dwLength - dwStart);
    char acHex[DUMP_HEX_BYTES_PER_LINE * 3 + 1] = {};
    char acChars[DUMP_HEX_BYTES_PER_LINE + 1] = {};
    for (DWORD i = 0; i < dwCount; ++i) {
      BYTE by = pbyBuffer[dwStart + i];
      BoundedSnprintf(acHex + i * 3, 4, "%02X%c", by, i == 7 ? '-' : ' ');
      acChars[i] = (by >= 32 && by <= 122) ? static_cast<char>(by) : '.';
    }
    LogPrint(__func__, "%04x:  %-48s    %s\n", dwStart, acHex, acChars);
  }
}
