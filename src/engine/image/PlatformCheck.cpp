#include "engine/firmware/FirmwareVariables.h"
#include "engine/firmware/OemVariables.h"
#include "engine/image/PlatformCheck.h"

#include <cctype>
#include <cstring>

#include "base/ArgAlias.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/Console.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "engine/image/PlatformCheckState.h"
#include "base/PlatformFacts.h"
#include "engine/firmware/PlatformModel.h"
#include "base/ReturnCode.h"
#include "base/Signature.h"
#include "engine/image/VersionTable.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/iniproc/IniReader.h"
#include "base/RunBuffers.h"

char g_pcNewImageBiosVersion[NEW_IMAGE_TEXT_SIZE] = "<N/A>";
char g_pcNewImageModelName[NEW_IMAGE_TEXT_SIZE] = {};
char g_pcNewImageBiosBuild[NEW_IMAGE_SHORT_TEXT_SIZE] = {};
// Filled in ReadNewImageInfo for one vendor. PrintNewVersion appends it without a test, so it has
// to be a valid, possibly empty, string at all times.
char g_pcNewImageBiosOptionalVersion[NEW_IMAGE_SHORT_TEXT_SIZE] = {};
BYTE g_bUserCancelled = 0;

namespace {

using namespace MessageNumber;

constexpr const char* FUNCTION_NAME = "CheckNewRomFVPlatformInfo";
constexpr const char* TEXT_NONE = "N/A";
constexpr const char* MODEL_LINE_CURRENT = "               Current BIOS Model name: ";
constexpr const char* MODEL_LINE_NEW = "\n               New     BIOS Model name: ";
constexpr const char* RESELLER_SYS_NAME = "EfiR62ResellerSysName";
constexpr int PLATFORM_CHECK_FLAG_LIST = 2;

// Lets an exit log its note and return in one statement. The notes are short numbers that tell the
// exits apart in the log, so a new exit needs a number of its own.
int Leave(int iResult, const char* pcNote) {
  LogLeaveFunction(FUNCTION_NAME, pcNote);
  return iResult;
}

// Gates the console lines of names and versions. The ShowMessage calls do not go through it, so a
// refusal is still reported in a silent run.
bool ShowLines() { return g_sIniValue.sUi.iSilent != 1; }

// A name from the settings or the command line, cut to the working size.
void SetCheckName(PLATFORM_CHECK_STATE* pState, const char* pcName) {
  BoundedStrCopy(pState->acCheckName, pcName, sizeof(pState->acCheckName));
}

// An exact, case-sensitive comparison. The length test comes first so that a prefix does not
// match: "AB1" against "AB12" fails on 3 and 4. Two empty names do match.
bool ModelMatches(const char* pcName, const char* pcCurrentModel) {
  const size_t nLength = ZYRStrLen(pcName);
  return nLength == ZYRStrLen(pcCurrentModel) && std::memcmp(pcName, pcCurrentModel, nLength) == 0;
}

// Steps 1 to 3: who asks for a model check and the version switch.
void DecideChecks(PLATFORM_CHECK_STATE* pState) {
  // Settings 1 and 2 both switch the model check on; another value leaves the flag as it was
  // rather than clearing it.
  const int iPlatformFlag = g_sIniValue.sPlatformCheck.iFlag;
  if (iPlatformFlag == 1 || iPlatformFlag == 2) g_sArgValue.bPlatformInfoFlag0 = 1;
  // This must follow the settings test above: for this vendor a forced type, or board server
  // together with rebrand, switches off a model check that the settings have just switched on.
  if (IsVendorId(VENDOR_ID_KELM)) {
    pState->bWqx = IsWqxFlashTypePresent();
    if (g_sArgValue.bForceType != 0) g_sArgValue.bPlatformInfoFlag0 = 0;
    if (g_sArgValue.bBoardServer != 0 && g_sArgValue.bRebrand != 0) g_sArgValue.bPlatformInfoFlag0 = 0;
  }
  // 1 demands the version check, 2 leaves the choice to bPlatformInfoFlag1, and other values
  // switch it off.
  switch (g_sIniValue.sBiosVersionCheck.iFlag) {
    case 1:
      pState->bVersionSwitch = true;
      break;
    case 2:
      pState->bVersionSwitch = g_sArgValue.bPlatformInfoFlag1 != 0;
      break;
    default:
      pState->bVersionSwitch = false;
      break;
  }
}

// Steps 6 to 8; a negative result ends the check.
int CheckMarkersAndOverrides(PLATFORM_CHECK_STATE* pState) {
  // iOffset starts at -1 and is tested as well as the result, so a search that reports success
  // without giving a position still counts as not found.
  if (g_sArgValue.dwOvrixVersion > OVRIX_VERSION_ATP_CHECK && g_sArgValue.bAtpFlag != 0) {
    int iOffset = -1;
    if (!FindPtaSignature(g_pbyNewImgBuf, g_dwImageBufferSize, &iOffset, nullptr) || iOffset < 0) {
      ShowMessage(MESSAGE_SIG_NOT_FOUND, " ($ATP)");
      return Leave(PLATFORM_CHECK_CANCELLED, " 1");
    }
  }
  // Overrides what DecideChecks settled and demands both checks, whatever the settings say. The
  // skip setting below is applied afterwards and can still switch both off.
  if (IsVendorId(VENDOR_ID_OEM5)) {
    ProbeSwSmi74();
    g_sArgValue.bPlatformInfoFlag0 = 1;
    pState->bVersionSwitch = true;
  }
  // The skip is honoured only if CheckCustomizeFlashGuid returns non-zero. On 0 the setting itself
  // is cleared, so later readers see no skip, and the check ends as cancelled instead of falling
  // back to a normal comparison.
  if (g_sIniValue.sSkipModelCheck.bEnable != 0) {
    if (CheckCustomizeFlashGuid() == 0) {
      g_sIniValue.sSkipModelCheck.bEnable = 0;
      return Leave(PLATFORM_CHECK_CANCELLED, " 2");
    }
    g_sArgValue.bPlatformInfoFlag0 = 0;
    pState->bVersionSwitch = false;
  }
  return PLATFORM_CHECK_PASS;
}

void FormatNewBuild() {
  const BVDT_INFO& s = g_sBvdtInfo;
  // Six zero fields mean that the image carries no build time, and "N/A" is stored so that it is
  // not shown as 00/00/2000.
  if (s.byBuildMonth == 0 && s.byBuildDay == 0 && s.byBuildYear == 0 && s.byBuildHour == 0 && s.byBuildMinute == 0 &&
      s.byBuildSecond == 0) {
    BoundedStrCopy(g_pcNewImageBiosBuild, TEXT_NONE, sizeof(g_pcNewImageBiosBuild));
    return;
  }
  // The year field holds the last two digits: month 3, day 7, year 24, 9:05:00 gives "03/07/2024
  // 09:05:00".
  BoundedSnprintf(g_pcNewImageBiosBuild, sizeof(g_pcNewImageBiosBuild), "%02d/%02d/20%02d %02d:%02d:%02d",
                  s.byBuildMonth, s.byBuildDay, s.byBuildYear, s.byBuildHour, s.byBuildMinute, s.byBuildSecond);
}

// Steps 9 to 11; a negative result ends the check.
int ReadNewImageInfo(PLATFORM_CHECK_STATE* pState, DWORD dwFileImgDataSize) {
  // Reset first, so that an image without a version table does not show the version left by an
  // earlier one.
  BoundedStrCopy(g_pcNewImageBiosVersion, "<N/A>", sizeof(g_pcNewImageBiosVersion));
  // A name given in g_sArgValue takes the place of the image's own model name in the comparison.
  // It needs both the flag and a non-empty text; otherwise the name from the version table is used
  // further down.
  const bool bNamed = g_sArgValue.bPlatformModelCheck != 0 && g_sArgValue.acPlatformModelName[0] != '\0';
  if (bNamed) SetCheckName(pState, g_sArgValue.acPlatformModelName);
  // g_sBvdtInfo is a global that the next call fills again, so what an earlier read left in it is
  // released first.
  FreeBvdtInfo(&g_sBvdtInfo);
  pState->bVersionTable = GetBiosFileInfoByBuffer(g_pbyFileImgBuf, dwFileImgDataSize, g_pcNewImageModelName,
                                                  sizeof(g_pcNewImageModelName), g_pcNewImageBiosVersion,
                                                  sizeof(g_pcNewImageBiosVersion), &g_sBvdtInfo);
  // A missing table is an error only while a model check is wanted. Otherwise the check goes on
  // with bVersionTable false, which leaves the new version and build texts empty and skips the
  // digit test in CheckModelAndLength.
  if (!pState->bVersionTable) {
    if (g_sArgValue.bPlatformInfoFlag0 != 0) {
      ShowMessage(MESSAGE_MODEL_INFO, nullptr);
      return Leave(PLATFORM_CHECK_NO_MODEL, " 4");
    }
    return PLATFORM_CHECK_PASS;
  }
  FormatNewBuild();
  if (IsVendorId(VENDOR_ID_KELM)) {
    BoundedSnprintf(g_pcNewImageBiosOptionalVersion, sizeof(g_pcNewImageBiosOptionalVersion), "[%s]",
                    g_sBvdtInfo.acOptionalVersion);
  }
  if (!bNamed) SetCheckName(pState, g_pcNewImageModelName);
  LogPrint(FUNCTION_NAME, "New binary BVDT Signature found ID: %s\n", pState->acCheckName);
  return PLATFORM_CHECK_PASS;
}

// A byte of a log line: what cannot stand in a text line shows as '.'.
char LogChar(char c) { return std::isprint(static_cast<unsigned char>(c)) ? c : '.'; }

// Reads exactly seven bytes without looking for a terminator, so the caller must supply at least
// that many; FirstBytes makes sure of it.
void LogModelBytes(const char* pcPrefix, const char* pcLabel, const char* pcBytes) {
  LogPrint(FUNCTION_NAME, "%s%s %c%c%c%c%c%c%c\n", pcPrefix, pcLabel, LogChar(pcBytes[0]), LogChar(pcBytes[1]),
           LogChar(pcBytes[2]), LogChar(pcBytes[3]), LogChar(pcBytes[4]), LogChar(pcBytes[5]), LogChar(pcBytes[6]));
}

// The first 14 bytes of a text, NUL-padded, so that the log lines never read past it.
void FirstBytes(const char* pcText, DWORD dwAvailable, char (&acOut)[14]) {
  // Fourteen bytes are two log lines of seven. The zero fill covers the rest of a shorter text,
  // which LogChar then shows as dots: "X1" is logged as "X1....." and ".......".
  ZYRSetMem(acOut, 0, sizeof(acOut));
  ZYRCopyMem(acOut, pcText, dwAvailable < sizeof(acOut) ? dwAvailable : sizeof(acOut));
}

void LogModelPair(const char* pcPrefix, const char* pcCurrentModel, const char* pcName) {
  char acCurrent[14], acName[14];
  // The board's field is copied raw, by its field size and not its string length, so a name stored
  // in two-byte characters shows a dot after each letter, as in "A.B.C..".
  FirstBytes(pcCurrentModel, ONBOARD_MODEL_NAME_SIZE, acCurrent);
  FirstBytes(pcName, static_cast<DWORD>(ZYRStrLen(pcName)), acName);
  LogModelBytes(pcPrefix, "Model Name ", acCurrent);
  LogModelBytes(pcPrefix, "Model Name2", acCurrent + 7);
  LogModelBytes(pcPrefix, "New Model Name ", acName);
  LogModelBytes(pcPrefix, "New Model Name2", acName + 7);
}

// Step 14 A: the settings' names PlatformName1 to PlatformName20.
int MatchSettingsNames(PLATFORM_CHECK_STATE* pState) {
  // Each name read overwrites acCheckName, so afterwards it holds the matching name or the last
  // one tried. The mismatch box and the length test in CheckModelAndLength use that text.
  for (int i = 1; i <= INI_PLATFORM_NAME_MAX; i++) {
    char acKey[32], acValue[INI_VALUE_BUFFER_SIZE] = {};
    BoundedSnprintf(acKey, sizeof(acKey), "PlatformName%d", i);
    if (g_pcPlatformIniBuf == nullptr ||
        !IniGetString("Platform_Check", acKey, acValue, g_pcPlatformIniBuf, g_dwPlatformIniSize, false)) {
      // A missing key is passed over, so gaps in the numbering are allowed. Without a settings
      // buffer all keys are missing and the result is 0, no match.
      continue;
    }
    TrimBlanksAndQuotes(acValue);
    SetCheckName(pState, acValue);
    if (ModelMatches(pState->acCheckName, pState->acCurrentModel)) return 1;
  }
  return 0;
}

// Step 14 B: the names of the -PMCAF: file.
int MatchListNames(PLATFORM_CHECK_STATE* pState, const char* pcCurrentModel) {
  // As with the settings' names, acCheckName is left at the match or at the last entry.
  for (PLATFORM_NAME_NODE* p = g_pPlatformNameList; p != nullptr; p = p->pNext) {
    SetCheckName(pState, p->acName);
    LogModelPair("1 ", pcCurrentModel, pState->acCheckName);
    if (ModelMatches(pState->acCheckName, pState->acCurrentModel)) return 1;
  }
  return 0;
}

// Step 14.
void RunModelCheck(PLATFORM_CHECK_STATE* pState, const char* pcCurrentModel) {
  // The early returns leave iOutcome at the 1 set by the entry point, so a comparison that is not
  // made counts as a match.
  if (IsVendorId(VENDOR_ID_KELM) && g_sArgValue.bForceType != 0) return;
  // Setting 2 has its names compared even when bPlatformInfoFlag0 has been cleared since.
  const bool bListFlag = g_sIniValue.sPlatformCheck.iFlag == PLATFORM_CHECK_FLAG_LIST;
  if (g_sArgValue.bPlatformInfoFlag0 == 0 && !bListFlag) return;
  if (bListFlag) {
    pState->iOutcome = MatchSettingsNames(pState);
  } else if (g_sArgValue.bPlatformModelCheckFile != 0 && g_pPlatformNameList != nullptr) {
    pState->iOutcome = MatchListNames(pState, pcCurrentModel);
  } else {
    LogModelPair("2 ", pcCurrentModel, pState->acCheckName);
    // Only a mismatch is written; a match keeps the starting 1.
    if (!ModelMatches(pState->acCheckName, pState->acCurrentModel)) pState->iOutcome = 0;
  }
}

// Step 15: the reseller variable, kept with two zero bytes after whatever it holds.
void ReadResellerVariable(PLATFORM_CHECK_STATE* pState) {
  if (!IsVendorId(VENDOR_ID_KELM)) return;
  ZYRSetMem(pState->acResellerData, 0, sizeof(pState->acResellerData));
  // In and out value: the room offered to the read, then the bytes received. After a failed read
  // the stored size is forced to 0, so ResellerText yields an empty string.
  DWORD dwSize = OEM_RESELLER_TEXT_SIZE;
  pState->bReseller = SMI_VariableRead(RESELLER_SYS_NAME, reinterpret_cast<BYTE*>(pState->acResellerData), &dwSize,
                                       false);
  pState->dwResellerSize = pState->bReseller ? dwSize : 0;
}

void PrintCurrentModel(const PLATFORM_CHECK_STATE& sState, bool bResellerFirst) {
  ZYRPrintf("%s", MODEL_LINE_CURRENT);
  if (bResellerFirst && sState.bReseller) {
    char acText[OEM_RESELLER_TEXT_SIZE];
    ResellerText(sState, acText, sizeof(acText));
    ZYRPrintf("%s", acText);
  } else {
    // The count, not the text, decides whether the board has a model name at all.
    ZYRPrintf("%s", sState.dwCurrentCount == 0 ? TEXT_NONE : sState.acCurrentModel);
  }
}

const char* CheckNameOrNone(const PLATFORM_CHECK_STATE& sState) {
  return sState.acCheckName[0] == '\0' ? TEXT_NONE : sState.acCheckName;
}

void PrintNewModel(const PLATFORM_CHECK_STATE& sState, bool bResellerWithoutEnd) {
  ZYRPrintf("%s", MODEL_LINE_NEW);
  // The cases are tried in order: with board server and rebrand the image's own model name is
  // shown even if a reseller text was read, then the reseller text, then the name used for the
  // comparison.
  if (IsVendorId(VENDOR_ID_KELM) && g_sArgValue.bBoardServer != 0 && g_sArgValue.bRebrand != 0) {
    ZYRPrintf("%s\n", g_pcNewImageModelName);
  } else if (sState.bReseller) {
    char acText[OEM_RESELLER_TEXT_SIZE];
    if (bResellerWithoutEnd) {
      ResellerText(sState, acText, sizeof(acText));
      // No newline here, because the current version line that ShowVersions prints next begins
      // with one.
      ZYRPrintf("%s", acText);
    } else {
      BoundedStrCopy(acText, sState.acResellerData, sizeof(acText));
      ZYRPrintf("%s\n", acText);
    }
  } else {
    ZYRPrintf("%s\n", CheckNameOrNone(sState));
  }
}

// Step 16.
void ShowModels(const PLATFORM_CHECK_STATE& sState) {
  if (!ShowLines()) return;
  // Either show flag outranks bDisableIdDisplay, and then only the sides asked for are printed.
  if (g_sArgValue.bShowCurrentBiosId != 0 || g_sArgValue.bShowNewBiosId != 0) {
    if (g_sArgValue.bShowCurrentBiosId != 0) PrintCurrentModel(sState, false);
    if (g_sArgValue.bShowNewBiosId != 0) PrintNewModel(sState, false);
    return;
  }
  if (g_sArgValue.bDisableIdDisplay != 0) return;
  PrintCurrentModel(sState, true);
  PrintNewModel(sState, true);
}

// Step 18: the version and build texts and the two compare copies.
void TakeVersionTexts(PLATFORM_CHECK_STATE* pState) {
  // Without a version table both new texts keep the empty value of the zeroed state.
  if (pState->bVersionTable) {
    BoundedStrCopy(pState->acNewVersion, g_pcNewImageBiosVersion, sizeof(pState->acNewVersion));
    BoundedStrCopy(pState->acNewBuild, g_pcNewImageBiosBuild, sizeof(pState->acNewBuild));
  }
  // Half the field size is the number of two-byte characters the field can hold.
  FirmwareTextTo8Bit(g_pcOnboardBiosVersion, ONBOARD_BIOS_VERSION_SIZE, ONBOARD_BIOS_VERSION_SIZE / 2,
                     pState->acCurrentVersion, sizeof(pState->acCurrentVersion), nullptr);
  FirmwareTextTo8Bit(g_pcOnboardBiosBuild, ONBOARD_BIOS_BUILD_SIZE, ONBOARD_BIOS_BUILD_SIZE / 2,
                     pState->acCurrentBuild, sizeof(pState->acCurrentBuild), nullptr);
  // The compare copies are taken before "N/A" is filled in below and before NormaliseVersion cuts
  // the originals, so they keep the text as it was read, empty if there was none.
  BoundedStrCopy(pState->acCurrentCopy, pState->acCurrentVersion, sizeof(pState->acCurrentCopy));
  BoundedStrCopy(pState->acNewCopy, pState->acNewVersion, sizeof(pState->acNewCopy));
  // With a reseller text both copies receive the same data, so the two sides are equal whatever
  // the versions are.
  if (IsVendorId(VENDOR_ID_KELM) && pState->bReseller) {
    BoundedStrCopy(pState->acCurrentCopy, pState->acResellerData, sizeof(pState->acCurrentCopy));
    BoundedStrCopy(pState->acNewCopy, pState->acResellerData, sizeof(pState->acNewCopy));
  }
  if (pState->acCurrentVersion[0] == '\0') BoundedStrCopy(pState->acCurrentVersion, TEXT_NONE, NEW_IMAGE_TEXT_SIZE);
  if (pState->acNewVersion[0] == '\0') BoundedStrCopy(pState->acNewVersion, TEXT_NONE, NEW_IMAGE_TEXT_SIZE);
}

void PrintCurrentVersion(const PLATFORM_CHECK_STATE& sState, const char* pcOptional) {
  ZYRPrintf("\n               Current BIOS version: %s%s\n", sState.acCurrentVersion, pcOptional);
}

void PrintNewVersion(const PLATFORM_CHECK_STATE& sState) {
  ZYRPrintf("               New     BIOS version: %s%s\n", sState.acNewVersion, g_pcNewImageBiosOptionalVersion);
}

// Step 19.
void ShowVersions(PLATFORM_CHECK_STATE* pState) {
  if (!ShowLines()) return;
  char acOptional[NEW_IMAGE_SHORT_TEXT_SIZE];
  FirmwareTextTo8Bit(reinterpret_cast<const char*>(g_wszOnboardOptionalVersion), sizeof(g_wszOnboardOptionalVersion),
                     ONBOARD_OPTIONAL_VERSION_CHARS, acOptional, sizeof(acOptional), nullptr);
  if (g_sArgValue.bShowCurrentBiosId != 0 || g_sArgValue.bShowNewBiosId != 0) {
    if (g_sArgValue.bShowCurrentBiosId != 0) {
      PrintCurrentVersion(*pState, acOptional);
      if (std::strcmp(pState->acCurrentBuild, TEXT_NONE) != 0) {
        ZYRPrintf("\n               Current BIOS Build  : %s\n", pState->acCurrentBuild);
      }
    }
    if (g_sArgValue.bShowNewBiosId != 0) {
      PrintNewVersion(*pState);
      if (std::strcmp(pState->acNewBuild, TEXT_NONE) != 0) {
        ZYRPrintf("               New     BIOS Build  : %s\n", pState->acNewBuild);
      }
    }
    return;
  }
  // Reached only when neither show flag is set, so this flag hides the ordinary display and not an
  // explicit request.
  if (g_sArgValue.bPlatformInfoFlag5 != 0) return;
  PrintCurrentVersion(*pState, acOptional);
  PrintNewVersion(*pState);
  // This changes the state and not just the screen, which is why pState is not const. Runs that
  // returned earlier, such as silent ones, keep an empty build text.
  if (pState->acCurrentBuild[0] == '\0') BoundedStrCopy(pState->acCurrentBuild, TEXT_NONE, NEW_IMAGE_SHORT_TEXT_SIZE);
  if (pState->acNewBuild[0] == '\0') BoundedStrCopy(pState->acNewBuild, TEXT_NONE, NEW_IMAGE_SHORT_TEXT_SIZE);
  if (g_sIniValue.sOthers.bShowBuildDateTime != 0) {
    ZYRPrintf("\n               Current BIOS Build  : %s\n", pState->acCurrentBuild);
    ZYRPrintf("               New     BIOS Build  : %s\n", pState->acNewBuild);
  }
}

// Step 21: a version compares from its first digit. False when it has none.
bool NormaliseVersion(char* pcVersion, DWORD dwSize) {
  // Works in place: "V1.07" has its first digit at index 1 and becomes "1.07". A text without
  // digits, such as "N/A", is left as it is and reported as false.
  for (DWORD i = 0; i < dwSize && pcVersion[i] != '\0'; i++) {
    if (std::isdigit(static_cast<unsigned char>(pcVersion[i]))) {
      ShiftStringLeft(pcVersion, dwSize, i);
      return true;
    }
  }
  return false;
}

void ShowMismatch(const PLATFORM_CHECK_STATE& sState) {
  // One element longer than the longest name and zeroed, so the widened text stays terminated.
  WORD awPlatform[CURRENT_MODEL_MAX + 1] = {};
  for (DWORD i = 0; i < CURRENT_MODEL_MAX && sState.acCurrentModel[i] != '\0'; i++) {
    // The cast to BYTE prevents sign extension: a character E9h becomes 00E9h and not FFE9h.
    awPlatform[i] = static_cast<BYTE>(sState.acCurrentModel[i]);
  }
  ShowPlatformMismatchBox(sState.acCheckName, awPlatform);
}

// Steps 12 to 21 after the image's table was read; a negative result ends the check.
int CheckModelAndLength(PLATFORM_CHECK_STATE* pState, const char* pcCurrentModel) {
  // The models are shown before the refusal below, so the user sees both names along with the
  // mismatch message. The reseller variable has to be read before ShowModels, which prints it.
  RunModelCheck(pState, pcCurrentModel);
  ReadResellerVariable(pState);
  ShowModels(*pState);
  if (g_sArgValue.bPlatformInfoFlag0 != 0 && pState->iOutcome == 0) {
    if (IsVendorId(VENDOR_ID_KELM)) {
      ShowMismatch(*pState);
      return Leave(PLATFORM_CHECK_REFUSED, " 7");
    }
    ShowMessage(MESSAGE_FILE_DISMATCH_PLATFORM, nullptr);
    return Leave(PLATFORM_CHECK_REFUSED, " 8");
  }
  TakeVersionTexts(pState);
  ShowVersions(pState);
  const DWORD dwNameLength = static_cast<DWORD>(ZYRStrLen(pState->acCheckName));
  // Catches what the text comparison cannot see. dwCurrentCount also counts characters that were
  // not stored in acCurrentModel, because the buffer was full or their low byte was zero: a field
  // with three characters of which "AB" was stored matches "AB" as text, but 3 is not 2.
  if (g_sArgValue.bPlatformInfoFlag0 != 0 && pState->dwCurrentCount != dwNameLength) {
    ShowMessage(MESSAGE_ROM_SIZE_INCORRECT, nullptr, dwNameLength, pState->dwCurrentCount);
    return Leave(PLATFORM_CHECK_REFUSED, " 10");
  }
  // Runs after ShowVersions because it strips the texts in place; earlier, the user would see
  // versions without their prefix. Both sides need a digit, or the check ends as cancelled.
  if (pState->bVersionTable && pState->bVersionSwitch &&
      (!NormaliseVersion(pState->acNewVersion, sizeof(pState->acNewVersion)) ||
       !NormaliseVersion(pState->acCurrentVersion, sizeof(pState->acCurrentVersion)))) {
    ShowMessage(MESSAGE_CANT_CHECK_BIOS_VERSION, nullptr);
    return Leave(PLATFORM_CHECK_CANCELLED, " 5");
  }
  return PLATFORM_CHECK_PASS;
}

}  // namespace

// Accepts a firmware field in two-byte or one-byte characters. *pdwCount receives the characters
// found, which can be more than were written. The output is zeroed first and its last byte is left
// alone, so it is terminated for any dwOutSize above 0.
void FirmwareTextTo8Bit(const char* pcText, DWORD dwFieldSize, DWORD dwMaxChars, char* pcOut, DWORD dwOutSize,
                        DWORD* pdwCount) {
  ZYRSetMem(pcOut, 0, dwOutSize);
  DWORD dwCount = 0, dwOut = 0;
  // A zero second byte after a non-zero first one is taken as two-byte text: 41h 00h 42h 00h 00h
  // 00h gives "AB" and a count of 2. An empty field takes the other branch and gives 0.
  if (dwFieldSize >= 2 && pcText[0] != '\0' && pcText[1] == '\0') {
    for (DWORD i = 0; i < dwMaxChars && 2 * i + 1 < dwFieldSize; i++) {
      const char cLow = pcText[2 * i], cHigh = pcText[2 * i + 1];
      if (cLow == '\0' && cHigh == '\0') break;
      dwCount++;
      // The high byte is dropped, so 0141h becomes 'A'. A character whose low byte is zero is
      // counted but not written, since it would end the text early.
      if (cLow != '\0' && dwOut + 1 < dwOutSize) pcOut[dwOut++] = cLow;
    }
  } else {
    while (dwCount < dwFieldSize && dwCount < dwMaxChars && pcText[dwCount] != '\0') {
      if (dwOut + 1 < dwOutSize) pcOut[dwOut++] = pcText[dwCount];
      dwCount++;
    }
  }
  if (pdwCount != nullptr) *pdwCount = dwCount;
}

void ResellerText(const PLATFORM_CHECK_STATE& sState, char* pcOut, DWORD dwOutSize) {
  ZYRSetMem(pcOut, 0, dwOutSize);
  DWORD dwOut = 0;
  // Takes the low byte of each two-byte character, so 10 bytes of data give at most 5 characters.
  for (DWORD i = 0; i < sState.dwResellerSize / 2 && dwOut + 1 < dwOutSize; i++) {
    pcOut[dwOut++] = sState.acResellerData[2 * i];
  }
}

int CheckNewRomFVPlatformInfo(const char*, DWORD dwFileImgDataSize, const char* pcCurrentModel, BYTE*, BYTE*) {
  LogEnterFunction(FUNCTION_NAME, "");
  PLATFORM_CHECK_STATE sState = {};
  // The check starts as passed, and steps that are switched off leave it so.
  sState.iOutcome = 1;
  DecideChecks(&sState);
  if (g_pbyNewImgBuf == nullptr || g_pbyFileImgBuf == nullptr || pcCurrentModel == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return Leave(PLATFORM_CHECK_REFUSED, " 3");
  }
  // Cleared for each run, so that an earlier run's cancellation does not carry over.
  g_bUserCancelled = 0;
  int iResult = CheckMarkersAndOverrides(&sState);
  if (iResult < 0) return iResult;
  iResult = ReadNewImageInfo(&sState, dwFileImgDataSize);
  if (iResult < 0) return iResult;
  FirmwareTextTo8Bit(g_pcOnboardBiosVersion, ONBOARD_BIOS_VERSION_SIZE, ONBOARD_BIOS_VERSION_SIZE / 2,
                     sState.acCurrentVersion, sizeof(sState.acCurrentVersion), nullptr);
  if (sState.bVersionSwitch &&
      (std::strcmp(g_pcNewImageBiosVersion, TEXT_NONE) == 0 || std::strcmp(sState.acCurrentVersion, TEXT_NONE) == 0)) {
    ShowMessage(MESSAGE_CANT_CHECK_BIOS_VERSION, nullptr);
    return Leave(PLATFORM_CHECK_CANCELLED, " 5");
  }
  // The count is kept beside the text because CheckModelAndLength compares it with the length of
  // the name.
  FirmwareTextTo8Bit(pcCurrentModel, ONBOARD_MODEL_NAME_SIZE, CURRENT_MODEL_WIDE_MAX, sState.acCurrentModel,
                     sizeof(sState.acCurrentModel), &sState.dwCurrentCount);
  iResult = CheckModelAndLength(&sState, pcCurrentModel);
  if (iResult < 0) return iResult;
  // This vendor's policy gives the final result itself, whether or not the version switch is on.
  if (IsVendorId(VENDOR_ID_KELM)) return RunKelmPolicy(&sState);
  if (sState.bVersionSwitch) {
    const int iPolicy = IsVendorId(VENDOR_ID_QUENDA) ? RunQuendaPolicy(&sState) : RunGenericPolicy(&sState);
    if (iPolicy < 0) return Leave(PLATFORM_CHECK_REFUSED, " 13");
    // The policy's answer replaces the model result: 0 leads to the refusal below, a positive
    // value to a pass.
    sState.iOutcome = iPolicy;
  }
  return sState.iOutcome != 0 ? Leave(PLATFORM_CHECK_PASS, " 11") : Leave(PLATFORM_CHECK_REFUSED, " 12");
}

int CheckNewRomFVPlatformInfoWithoutDisplayInfo(const char*, DWORD dwFileImgDataSize, const char* pcCurrentModel,
                                                BYTE*, BYTE*) {
  LogEnterFunction(FUNCTION_NAME, "");
  PLATFORM_CHECK_STATE sState = {};
  sState.iOutcome = 1;
  // The same flag rules as in DecideChecks, without the version switch, which is not used on this
  // path. A change to one belongs in the other too.
  if (g_sIniValue.sPlatformCheck.iFlag == 1 || g_sIniValue.sPlatformCheck.iFlag == 2) g_sArgValue.bPlatformInfoFlag0 = 1;
  if (IsVendorId(VENDOR_ID_KELM) && (g_sArgValue.bForceType != 0 ||
                                     (g_sArgValue.bBoardServer != 0 && g_sArgValue.bRebrand != 0))) {
    g_sArgValue.bPlatformInfoFlag0 = 0;
  }
  // Unlike the full check, the skip passes at once here, without the GUID test and before the
  // image or the model name is looked at.
  if (g_sIniValue.sSkipModelCheck.bEnable != 0) return Leave(PLATFORM_CHECK_PASS, " 2");
  if (pcCurrentModel == nullptr || g_pbyFileImgBuf == nullptr) return Leave(PLATFORM_CHECK_REFUSED, " 3");
  int iResult = ReadNewImageInfo(&sState, dwFileImgDataSize);
  if (iResult < 0) return iResult;
  FirmwareTextTo8Bit(pcCurrentModel, ONBOARD_MODEL_NAME_SIZE, CURRENT_MODEL_WIDE_MAX, sState.acCurrentModel,
                     sizeof(sState.acCurrentModel), &sState.dwCurrentCount);
  RunModelCheck(&sState, pcCurrentModel);
  if (g_sArgValue.bDisableIdDisplay == 0 && ShowLines()) ZYRPrintf("\n");
  // The full check's two refusals, a different name and a different length, are joined here; the
  // log note still tells them apart as 8 and 10.
  const bool bRefused = g_sArgValue.bPlatformInfoFlag0 != 0 &&
                        (sState.iOutcome == 0 || sState.dwCurrentCount != ZYRStrLen(sState.acCheckName));
  if (bRefused) {
    SetReturnCodeByClass(RETURN_MODEL_CHECK_FAIL);
    // The box displays two differing names, so a case where only the length differs gets the plain
    // message.
    if (IsVendorId(VENDOR_ID_KELM) && sState.iOutcome == 0) {
      ShowMismatch(sState);
    } else {
      ShowMessage(MESSAGE_FILE_DISMATCH_PLATFORM, nullptr);
    }
    return Leave(PLATFORM_CHECK_REFUSED, sState.iOutcome == 0 ? " 8" : " 10");
  }
  // Gets here with 0 only when setting 2 compared its list although board server with rebrand had
  // cleared bPlatformInfoFlag0, and no listed name matched.
  if (sState.iOutcome == 0) {
    ShowMessage(MESSAGE_SAME_ID, nullptr);
    return Leave(PLATFORM_CHECK_REFUSED, " 12");
  }
  return Leave(PLATFORM_CHECK_PASS, " 11");
}
