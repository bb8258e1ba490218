#include "engine/firmware/OemVariables.h"

#include "engine/firmware/FirmwareGuids.h"
#include "engine/firmware/FirmwareVariables.h"
#include "engine/firmware/smi_QMT.h"
#include "base/ArgValue.h"
#include "base/Console.h"
#include "base/LogFile.h"
#include "base/PlatformFacts.h"
#include "base/RunBuffers.h"
#include "generic/common/ByteFields.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "variable/VariableByName.h"

namespace {

constexpr GUID CUSTOMIZE_FLASH_GUID = {0x9E48DD59, 0xD005, 0x4DC1, {0x8A, 0xAE, 0x87, 0xFF, 0x21, 0x89, 0x71, 0x47}};
// One flag byte followed by the 16 bytes of a GUID.
constexpr DWORD CUSTOMIZE_FLASH_SIZE = 17;
constexpr DWORD KELM_COMMAND_SIZE = 9;
constexpr DWORD OEM_INFO_AREA_SIZE = 280;
constexpr DWORD OEM_INFO_LENGTH_AT = 4;
constexpr DWORD OEM_INFO_VERSION_AT = 8;
constexpr BYTE FN_OEM_INFORMATION = 0x46;

// The sections only this program reads; the firmware is not given them.
constexpr const char* EXCLUDED_INI_SECTIONS[] = {
    "[Version]",      "[FDFile]",           "[BackupROM]",     "[UpdateBlock]",          "[FlashSecureBIOSOverride]",
    "[Others]",       "[Option]",           "[ReturnErrorCode]", "[UpdateExtraData]",    "[UpdateOEMME]",
    "[ReturnCodeDefinition]", "[VARIABLE]", "[MULTI_FD]",      "[PermitFlashVersion]",   "[PasswordCheck]",
};

// The text may be longer than the prefix but not shorter. Since the section names include their
// closing bracket, "[OPTION]" matches "[Option]" while "[OptionX]" does not. The casts keep
// characters above 7Fh from reaching ZYRToLower as negative numbers.
bool StartsWithNoCase(const char* pcText, const char* pcPrefix) {
  for (; *pcPrefix != '\0'; ++pcText, ++pcPrefix) {
    if (*pcText == '\0' || ZYRToLower(static_cast<BYTE>(*pcText)) != ZYRToLower(static_cast<BYTE>(*pcPrefix))) {
      return false;
    }
  }
  return true;
}

// The kept sections of a comment-free text, joined in order; the text before
// the first section header is kept as it stands.
DWORD JoinKeptSections(const char* pcText, char* pcOut) {
  // For "a\n[Option]\nx\n[Keep]\ny" the 2 bytes before the header are kept, the 11 bytes of
  // [Option] are skipped, and the 8 bytes of [Keep] move from offset 13 to offset 2, giving length
  // 10. Output never overtakes input, so pcOut may be pcText.
  DWORD dwOut = 0;
  const char* pcPiece = pcText;
  while (*pcPiece != '\0') {
    // The search starts one character on, so that a piece does not end at its own opening bracket
    // and each pass moves forward.
    const char* pcNext = ZYRStrChr(pcPiece + 1, '[');
    const DWORD dwLength = pcNext == nullptr ? static_cast<DWORD>(ZYRStrLen(pcPiece))
                                             : static_cast<DWORD>(pcNext - pcPiece);
    if (!(*pcPiece == '[' && IsExcludedIniSection(pcPiece))) {
      // The output may be the text itself, behind the piece: a move.
      ZYRMoveMem(pcOut + dwOut, pcPiece, dwLength);
      dwOut += dwLength;
    }
    pcPiece += dwLength;
  }
  // Written after the loop, because in a shared buffer an earlier NUL could cut off text still to
  // be read.
  pcOut[dwOut] = '\0';
  return dwOut;
}

// One reseller variable into a NUL-ended output of OEM_RESELLER_TEXT_SIZE bytes.
bool ReadResellerText(const char* pcName, char* pcOut) {
  BYTE abyData[OEM_RESELLER_TEXT_SIZE + 1] = {};  // a NUL after the largest name
  DWORD dwSize = OEM_RESELLER_TEXT_SIZE;
  if (!SMI_VariableReadWithGuid(pcName, &RESELLER_GUID, abyData, &dwSize, false)) return false;
  // Cleared only after a successful read, so a failed one leaves the caller's buffer as it was.
  ZYRSetMem(pcOut, 0, OEM_RESELLER_TEXT_SIZE);
  // UTF-16 text in the ASCII range has a zero as its second byte, so its byte string seems to be
  // one character long: 41 00 42 00 has length 1 and is read in steps of 2 as "AB". Narrow "AB"
  // has length 2 and is read byte by byte. A single narrow letter with its NUL counts as wide,
  // with the same result.
  const bool bWide = dwSize > 1 && ZYRStrLen(reinterpret_cast<const char*>(abyData)) == 1;
  DWORD dwOut = 0;
  // Stops one short of the output size, so the last byte remains the NUL set by the clearing: 1024
  // narrow bytes yield 1023.
  for (DWORD i = 0; i < dwSize && dwOut + 1 < OEM_RESELLER_TEXT_SIZE; i += bWide ? 2 : 1) {
    pcOut[dwOut++] = static_cast<char>(abyData[i]);
  }
  return true;
}

}  // namespace

WORD g_wszOnboardOptionalVersion[ONBOARD_OPTIONAL_VERSION_CHARS] = {};

// True means that the call succeeded, not that a version was found: without a usable "$BBO" block
// pwVersion is left untouched, so the caller should clear it beforehand.
bool SMI_GetOem1InformationExtending(WORD* pwVersion) {
  BYTE abyFirst[OEM_INFO_AREA_SIZE] = {}, abySecond[OEM_INFO_AREA_SIZE] = {};
  OVRIX_FRAME sFrame = OvrixFrameFor(FN_OEM_INFORMATION);
  sFrame.pcAnnounce = "OVRIX 46\n";
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(sFrame, [&] {
    // Cleared inside the lambda, so that every run of it starts from an empty area and no earlier
    // answer can be taken for a new one.
    ZYRSetMem(abyFirst, 0, sizeof(abyFirst));
    return ZYRGetOem1InfoExt(nullptr, abyFirst, sizeof(abyFirst), abySecond, sizeof(abySecond));
  });
  if (sResult.byStatus != 0) return false;
  // The version begins at byte 8, so a block length of 8 or less holds none. The copy takes 34
  // bytes whatever the length says, ending at byte 42 of the 280.
  if (ZYRCompareMem(abyFirst, "$BBO", 4) == 0 && ReadLe32(abyFirst + OEM_INFO_LENGTH_AT) > OEM_INFO_VERSION_AT) {
    ZYRCopyMem(pwVersion, abyFirst + OEM_INFO_VERSION_AT, ONBOARD_OPTIONAL_VERSION_CHARS * sizeof(WORD));
    // A version of all 17 units would run on into whatever follows it.
    pwVersion[ONBOARD_OPTIONAL_VERSION_CHARS - 1] = 0;
  }
  return true;
}

int IsExcludedIniSection(const char* pcText) {
  for (const char* pcSection : EXCLUDED_INI_SECTIONS) {
    if (StartsWithNoCase(pcText, pcSection)) return 1;
  }
  return 0;
}

// Reading stops at dwSize or at a NUL, whichever comes first, so the input needs no terminator. A
// line is dropped only when ";" is its very first character: ";a\nb=1 ;c\n" becomes "b=1 ;c\n".
int StripIniComments(const char* pcText, DWORD dwSize, char** ppcOut) {
  *ppcOut = nullptr;
  // The largest DWORD is refused because dwSize + 1 would wrap to an allocation of 0 bytes.
  if (pcText == nullptr || dwSize == 0xFFFFFFFFu) return 0;
  char* pcOut = static_cast<char*>(ZYRMalloc(dwSize + 1));
  if (pcOut == nullptr) return 0;
  DWORD dwOut = 0;
  for (DWORD dwLine = 0; dwLine < dwSize && pcText[dwLine] != '\0';) {
    DWORD dwEnd = dwLine;
    while (dwEnd < dwSize && pcText[dwEnd] != '\0' && pcText[dwEnd] != '\n') dwEnd++;
    // Stepping over the line feed keeps it with its line and guarantees progress on an empty line.
    if (dwEnd < dwSize && pcText[dwEnd] == '\n') dwEnd++;
    // A last line without a line end is a setting like any other.
    if (pcText[dwLine] != ';') {
      ZYRCopyMem(pcOut + dwOut, pcText + dwLine, dwEnd - dwLine);
      dwOut += dwEnd - dwLine;
    }
    dwLine = dwEnd;
  }
  pcOut[dwOut] = '\0';
  *ppcOut = pcOut;
  return 1;
}

int SetVar_FlashINISettings() {
  LogEnterFunction(__func__, "");
  if (g_pcPlatformIniBuf == nullptr || g_dwPlatformIniSize == 0 || g_pcPlatformIniBuf[0] == '\0') {
    LogLeaveFunction(__func__, " (no settings)");
    return 1;
  }
  char* pcStripped = nullptr;
  if (!StripIniComments(g_pcPlatformIniBuf, g_dwPlatformIniSize, &pcStripped)) {
    LogLeaveFunction(__func__, " (StripIniComments failed)");
    return 0;
  }
  // Works in place, which is possible because leaving out sections can only shorten the text.
  const DWORD dwLength = JoinKeptSections(pcStripped, pcStripped);
  if (IsDebugMode()) TRACE_NAMED("pcTempBuffer=%s\n", pcStripped);
  DWORD dwAttributes = VARIABLE_ATTRIBUTES_DEFAULT, dwOldSize = 0;
  BYTE* pbyOld = nullptr;
  // The old value is read for its attributes alone: UEFI rejects a rewrite of an existing variable
  // under different ones. A failed read, as on the first run, falls back to the defaults.
  if (ReadVariableByAsciiName("FlashINISettings", &FLASH_INFO_GUID, &dwAttributes, &dwOldSize, &pbyOld) != 0) {
    dwAttributes = VARIABLE_ATTRIBUTES_DEFAULT;
  }
  ZYRFree(pbyOld);
  // dwLength leaves out the closing NUL, so the stored variable is not NUL-terminated.
  const bool bWritten = SMI_VariableWriteWithGuid("FlashINISettings", &FLASH_INFO_GUID, dwAttributes,
                                                  reinterpret_cast<const BYTE*>(pcStripped), dwLength, false);
  ZYRFree(pcStripped);
  LogLeaveFunction(__func__, bWritten ? "" : " (Write variable failed)");
  return bWritten ? 1 : 0;
}

void WriteKelmCommandToVariable() {
  LogEnterFunction(__func__, "");
  const ARG_VALUE& a = g_sArgValue;
  // The bytes carry no labels, so their order is the format: bForceIt is byte 0 and bNoRebootOem
  // byte 8. bWipeClean is reduced to 0 or 1, while the others go out as they are.
  const BYTE abyCommand[KELM_COMMAND_SIZE] = {a.bForceIt, a.bForceType,    a.bNoPause,
                                              a.bRebrand, a.bRet2Dos,      a.bWriteHdrFile,
                                              static_cast<BYTE>(a.bWipeClean != 0 ? 1 : 0), a.bFactory,
                                              a.bNoRebootOem};
  const bool bWritten = SMI_VariableWriteWithGuid("KelmCommandData", &FLASH_INFO_GUID, VARIABLE_ATTRIBUTES_DEFAULT,
                                                  abyCommand, sizeof(abyCommand), false);
  LogLeaveFunction(__func__, bWritten ? "" : "Write variable failed");
}

// Both reads are finished before the results are combined, so a found first name does not skip the
// second. With a result of 1, one of the outputs may still be unfilled.
int GetR62ResellerNames(char* pcResellerName, char* pcResellerSysName) {
  const bool bName = ReadResellerText("R62ResellerName", pcResellerName);
  const bool bSysName = ReadResellerText("EfiR62ResellerSysName", pcResellerSysName);
  return bName || bSysName ? 1 : 0;
}

// Other platforms pass without a read. On OEM5 a failed read, including a variable longer than 17
// bytes, refuses, as does a zero flag byte.
int CheckCustomizeFlashGuid() {
  if (!IsVendorId(VENDOR_ID_OEM5)) return 1;
  BYTE abyData[CUSTOMIZE_FLASH_SIZE] = {};
  DWORD dwSize = sizeof(abyData);
  if (!SMI_VariableReadWithGuid("CustomizeFlash", &CUSTOMIZE_FLASH_GUID, abyData, &dwSize, true) ||
      abyData[0] == 0) {
    return 0;
  }
  // Compares raw bytes, so both GUIDs must be in the same byte order.
  if (ZYRCompareMem(abyData + 1, &g_sVariableGuid, sizeof(GUID)) == 0) return 1;
  if (!IsSilentMode()) ZYRPrintf("GUID compare fail!\n");
  return 0;
}
