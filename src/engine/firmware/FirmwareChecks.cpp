#include "engine/firmware/FirmwareChecks.h"

#include <string>
#include <vector>

#include "engine/firmware/FirmwareIdentity.h"
#include "engine/firmware/PlatformModel.h"
#include "engine/firmware/smi_QMT.h"
#include "engine/flash/FlashComplete.h"
#include "engine/image/VersionTable.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/Console.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "base/RunBuffers.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func_feature.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

// The 44h functions here answer through their pResult argument. CheckBiosVersionByBIOS merely
// passes this flag and the result below on to FlashComplete_QMT, so the caller of the 44h check
// has to keep them current.
BYTE g_bFlashByBiosChecked = 0;
FLASH_BY_BIOS_RESULT g_sFlashByBiosResult = {};

namespace {

using namespace MessageNumber;

constexpr BYTE ITEM_END = 0xFF;
constexpr BYTE TAG_AC = 1;
constexpr BYTE TAG_BATTERY = 2;
constexpr BYTE TAG_CHARGE = 3;
constexpr BYTE TAG_CURRENT_VERSION = 4;
constexpr BYTE TAG_NEW_VERSION = 5;
constexpr BYTE TAG_CURRENT_MODEL = 6;
constexpr BYTE TAG_NEW_MODEL = 7;
constexpr WORD FLASH_ALLOWED = 1;

constexpr DWORD MODEL_TEXT_SIZE = 1024;
constexpr DWORD VERSION_TEXT_SIZE = 256;
constexpr DWORD BUILD_TEXT_SIZE = 64;
constexpr const char* VERSION_CHECK_INDENT = "                        ";

// A firmware text that may be UTF-16 (its 8-bit length is 1) as plain text,
// never reading past dwInSize bytes and never writing more than dwOutChars.
void PlainText(const char* pcText, DWORD dwInSize, char* pcOut, DWORD dwOutChars) {
  // dwOutChars does not count the closing zero byte, so pcOut needs dwOutChars + 1 bytes. A null
  // or zero-length input still gives an ended, empty text.
  DWORD dwOut = 0;
  if (pcText != nullptr && dwInSize > 0) {
    // A zero byte right behind a non-zero first byte marks 16-bit text. Stepping by two then keeps
    // the low bytes: 41h 00h 42h 00h 00h 00h becomes "AB".
    const bool bWide = dwInSize > 1 && pcText[0] != '\0' && pcText[1] == '\0';
    const DWORD dwStep = bWide ? 2 : 1;
    for (DWORD i = 0; i < dwInSize && dwOut < dwOutChars && pcText[i] != '\0'; i += dwStep) pcOut[dwOut++] = pcText[i];
  }
  pcOut[dwOut] = '\0';
}

// Writes three bytes and returns the offset behind them, which the next append starts from: at
// offset 3, tag 2 with value 1 is stored as 02h 01h FFh and 6 is returned. The caller answers for
// the room in the area.
DWORD AppendByteItem(BYTE* pbyArea, DWORD dwAt, BYTE byTag, BYTE byValue) {
  pbyArea[dwAt++] = byTag;
  pbyArea[dwAt++] = byValue;
  pbyArea[dwAt++] = ITEM_END;
  return dwAt;
}

// The text without its zero byte; the caller's record bounds its length.
DWORD AppendTextItem(BYTE* pbyArea, DWORD dwAt, BYTE byTag, const char* pcText, DWORD dwMaxChars) {
  DWORD dwLength = static_cast<DWORD>(ZYRStrLen(pcText));
  // The cut limits an item to dwMaxChars + 2 bytes with its tag and end byte; the size of the
  // settings area is reckoned on that.
  if (dwLength > dwMaxChars) dwLength = dwMaxChars;
  pbyArea[dwAt++] = byTag;
  ZYRCopyMem(pbyArea + dwAt, pcText, dwLength);
  dwAt += dwLength;
  pbyArea[dwAt++] = ITEM_END;
  return dwAt;
}

// Runs of separators give no empty words, because a word is stored only once it holds a character.
// A null text gives an empty list.
std::vector<std::string> SplitSwitchText(const char* pcText) {
  std::vector<std::string> asWords;
  std::string sWord;
  for (const char* pc = pcText != nullptr ? pcText : ""; *pc != '\0'; ++pc) {
    if (*pc == ' ' || *pc == '\t') {
      if (!sWord.empty()) asWords.push_back(sWord);
      sWord.clear();
    } else {
      sWord += *pc;
    }
  }
  // The last word has no separator behind it, so the loop has not stored it yet.
  if (!sWord.empty()) asWords.push_back(sWord);
  return asWords;
}

void LogFlashByInput(const FLASH_BY_BIOS_SETTINGS& s, const BYTE* pbyItems, DWORD dwItems, const BYTE* pbySwitch,
                     DWORD dwSwitch) {
  LogPrint("SMI_FlashByBiosCheck",
           "Input to BIOS:\n AC Present: 0x%02X\n DC Present: 0x%02X\n Battery Gas Gauge: 0x%02X (%d)\n",
           s.bAcPresent, s.bBatteryPresent, s.byBatteryCharge, s.byBatteryCharge);
  std::string sLine;
  for (DWORD i = 0; i < dwItems; ++i) {
    // Two hex digits, a blank and the zero byte fill these four bytes exactly.
    char acByte[4];
    ZYRSprintf(acByte, sizeof(acByte), "%02X ", pbyItems[i]);
    sLine += acByte;
    if (pbyItems[i] == ITEM_END) sLine += "\n";
  }
  sLine += "\n Switch:";
  for (DWORD i = 0; i < dwSwitch; ++i) {
    // Zero and FFh bytes are spelled out; a raw zero byte in the line would end the logged text at
    // that point.
    if (pbySwitch[i] == 0) {
      sLine += "[\\0]";
    } else if (pbySwitch[i] == ITEM_END) {
      sLine += "[FF]";
    } else {
      sLine += static_cast<char>(pbySwitch[i]);
    }
  }
  LogPrint("SMI_FlashByBiosCheck", "%s\n", sLine.c_str());
}

void FormatBuildText(const BVDT_INFO& s, char* pcOut, DWORD dwSize) {
  // A stamp with all six fields zero counts as absent. Otherwise the year is taken as two digits
  // of this century: month 3, day 7, year 24 at 9:05:00 gives "03/07/2024 09:05:00".
  if (s.byBuildMonth == 0 && s.byBuildDay == 0 && s.byBuildYear == 0 && s.byBuildHour == 0 && s.byBuildMinute == 0 &&
      s.byBuildSecond == 0) {
    BoundedStrCopy(pcOut, PLATFORM_TEXT_NONE, dwSize);
    return;
  }
  BoundedSnprintf(pcOut, dwSize, "%02d/%02d/20%02d %02d:%02d:%02d", s.byBuildMonth, s.byBuildDay, s.byBuildYear,
                  s.byBuildHour, s.byBuildMinute, s.byBuildSecond);
}

void NoneWhenEmpty(char* pcText, DWORD dwSize) {
  if (pcText[0] == '\0') BoundedStrCopy(pcText, PLATFORM_TEXT_NONE, dwSize);
}

void ShowVersionRefusal(const char* pcNewModel, const char* pcNewVersion, const char* pcNewBuild) {
  char acModel[ONBOARD_MODEL_NAME_SIZE];
  char acVersion[ONBOARD_BIOS_VERSION_SIZE];
  char acBuild[ONBOARD_BIOS_BUILD_SIZE];
  // The onboard texts may be 16-bit, so they are converted before display. The size less one
  // leaves room for the zero byte that PlainText adds.
  PlainText(g_pcOnboardModelName, sizeof(g_pcOnboardModelName), acModel, sizeof(acModel) - 1);
  PlainText(g_pcOnboardBiosVersion, sizeof(g_pcOnboardBiosVersion), acVersion, sizeof(acVersion) - 1);
  PlainText(g_pcOnboardBiosBuild, sizeof(g_pcOnboardBiosBuild), acBuild, sizeof(acBuild) - 1);
  NoneWhenEmpty(acModel, sizeof(acModel));
  NoneWhenEmpty(acVersion, sizeof(acVersion));
  NoneWhenEmpty(acBuild, sizeof(acBuild));
  // Three switches narrow the output in turn: silent mode prints nothing, bDisableIdDisplay drops
  // the model lines, and bPlatformInfoFlag5 drops the version and build lines.
  if (IsSilentMode()) return;
  if (!g_sArgValue.bDisableIdDisplay) {
    ZYRPrintf("%sCurrent BIOS Model name: %s\n", VERSION_CHECK_INDENT, acModel);
    ZYRPrintf("%sNew     BIOS Model name: %s\n", VERSION_CHECK_INDENT, pcNewModel);
  }
  if (g_sArgValue.bPlatformInfoFlag5) return;
  ZYRPrintf("%sCurrent BIOS version: %s\n", VERSION_CHECK_INDENT, acVersion);
  ZYRPrintf("%sNew     BIOS version: %s\n", VERSION_CHECK_INDENT, pcNewVersion);
  // A version line is printed even when its text is the "none" placeholder, but a build line is
  // left out then.
  if (ZYRStrCmp(acBuild, PLATFORM_TEXT_NONE) != 0) ZYRPrintf("%sCurrent BIOS Build  : %s\n", VERSION_CHECK_INDENT, acBuild);
  if (ZYRStrCmp(pcNewBuild, PLATFORM_TEXT_NONE) != 0) {
    ZYRPrintf("%sNew     BIOS Build  : %s\n", VERSION_CHECK_INDENT, pcNewBuild);
  }
}

}  // namespace

DWORD BuildFlashBySettingsItems(const FLASH_BY_BIOS_SETTINGS& s, BYTE* pbyArea) {
  // SMI_FlashByBiosCheck sends the whole area and not just the used bytes, so the rest has to be
  // cleared first.
  ZYRSetMem(pbyArea, 0, FLASH_BY_BIOS_SETTINGS_SIZE);
  // In the worst case the items fill the area exactly: three byte items take 9 bytes, two versions
  // 2 * 101 and two models 2 * 296, together 803. Raising a text limit or adding an item means
  // raising FLASH_BY_BIOS_SETTINGS_SIZE too.
  DWORD dwAt = AppendByteItem(pbyArea, 0, TAG_AC, s.bAcPresent);
  dwAt = AppendByteItem(pbyArea, dwAt, TAG_BATTERY, s.bBatteryPresent);
  // The charge is forced to 0 without a battery, whatever the record holds.
  dwAt = AppendByteItem(pbyArea, dwAt, TAG_CHARGE, s.bBatteryPresent ? s.byBatteryCharge : 0);
  dwAt = AppendTextItem(pbyArea, dwAt, TAG_CURRENT_VERSION, s.acCurrentVersion, FLASH_BY_BIOS_VERSION_CHARS);
  dwAt = AppendTextItem(pbyArea, dwAt, TAG_NEW_VERSION, s.acNewVersion, FLASH_BY_BIOS_VERSION_CHARS);
  dwAt = AppendTextItem(pbyArea, dwAt, TAG_CURRENT_MODEL, s.acCurrentModel, FLASH_BY_BIOS_MODEL_CHARS);
  return AppendTextItem(pbyArea, dwAt, TAG_NEW_MODEL, s.acNewModel, FLASH_BY_BIOS_MODEL_CHARS);
}

DWORD BuildFlashBySwitchList(const char* pcSwitchText, BYTE* pbyArea) {
  ZYRSetMem(pbyArea, 0, FLASH_BY_BIOS_SWITCH_SIZE);
  DWORD dwAt = 0;
  for (const std::string& sWord : SplitSwitchText(pcSwitchText)) {
    const DWORD dwWord = static_cast<DWORD>(sWord.size());
    // The word, its zero byte, and room left for the end byte.
    if (dwAt + dwWord + 2 > FLASH_BY_BIOS_SWITCH_SIZE) {
      LogPrint("FlashByBiosCheck", "Switch word dropped, the list is full: %s\n", sWord.c_str());
      continue;
    }
    ZYRCopyMem(pbyArea + dwAt, sWord.data(), dwWord);
    // The zero byte behind the word is already there from the clearing above, so it is just
    // stepped over. "/a /b" ends up as "/a", 0, "/b", 0, FFh, and 7 is returned.
    dwAt += dwWord + 1;
  }
  pbyArea[dwAt++] = ITEM_END;
  return dwAt;
}

bool SMI_FlashByBiosCheck(const FLASH_BY_BIOS_SETTINGS* pSettings, const BYTE* pbySwitchList, DWORD dwSwitchLength,
                          FLASH_BY_BIOS_RESULT* pResult) {
  LogEnterFunction(__func__, "");
  BYTE abyItems[FLASH_BY_BIOS_SETTINGS_SIZE];
  BYTE abySwitch[FLASH_BY_BIOS_SWITCH_SIZE] = {};
  const DWORD dwItems = BuildFlashBySettingsItems(*pSettings, abyItems);
  // A longer list is cut to the area; a shorter one leaves zeros behind it, since the whole area
  // is sent.
  const DWORD dwSwitch = dwSwitchLength < sizeof(abySwitch) ? dwSwitchLength : sizeof(abySwitch);
  ZYRCopyMem(abySwitch, pbySwitchList, dwSwitch);
  LogFlashByInput(*pSettings, abyItems, dwItems, abySwitch, dwSwitch);
  BYTE abyAnswer[FLASH_BY_BIOS_ANSWER_SIZE] = {};
  OVRIX_FRAME sFrame = OvrixFrameFor(0x44);
  // "Not supported" is added to the frame's end answers and is then handled below as a quiet
  // false, apart from the failures that are logged as errors.
  sFrame.abyEndAnswers[sFrame.iEndAnswerCount++] = OVRIX_FUN_NOT_SUPPORTED;
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(sFrame, [&]() {
    return ZYRPassFlashSettings(abyItems, sizeof(abyItems), abySwitch, sizeof(abySwitch), abyAnswer,
                                sizeof(abyAnswer));
  });
  if (sResult.byStatus == OVRIX_FUN_NOT_SUPPORTED) {
    LogLeaveFunction(__func__, " (byBiosReturn == OVRIX_FUN_NOT_SUPPORTED)");
    return false;
  }
  if (!IsOvrixSuccess(sResult.byStatus)) {
    LogPrint(__func__, "\nError: OVRIX 44h failed.\n");
    LogLeaveFunction(__func__, " (byBiosReturn != OVRIX_SUCCESS)");
    return false;
  }
  // The answer is three words with the low byte first, so 01h 00h reads as 1. *pResult is written
  // only from here on; after a false return it still holds what the caller put there.
  const WORD wAllow = static_cast<WORD>(abyAnswer[0] | abyAnswer[1] << 8);
  // Only the exact value 1 allows the flash. Any other word, such as 0101h, is a refusal, although
  // the function still returns true.
  pResult->bAllow = wAllow == FLASH_ALLOWED ? 1 : 0;
  pResult->wReason = static_cast<WORD>(abyAnswer[2] | abyAnswer[3] << 8);
  pResult->wAction = static_cast<WORD>(abyAnswer[4] | abyAnswer[5] << 8);
  LogPrint(__func__, "Return from BIOS: 0x%04X 0x%04X 0x%04X\n", wAllow, pResult->wReason, pResult->wAction);
  LogLeaveFunction(__func__, "");
  return true;
}

bool FlashByBiosCheck(const char* pcPath, FLASH_BY_BIOS_RESULT* pResult, BYTE, BYTE, const char* pcVersion,
                      const char* pcModelName, const char* pcSwitchString) {
  LogEnterFunction(__func__, "");
  FLASH_BY_BIOS_SETTINGS sSettings = {};
  char acNewModel[MODEL_TEXT_SIZE] = {};
  char acNewVersion[VERSION_TEXT_SIZE] = {};
  if (!GetBiosFileInfo(pcPath, acNewModel, sizeof(acNewModel), acNewVersion, sizeof(acNewVersion), &g_sBvdtInfo)) {
    LogLeaveFunction(__func__, " (GetBiosFileInfo failed)");
    return false;
  }
  // A failed reading is no refusal of the run: the check is simply not made.
  BYTE bAc = 0, bBattery = 0, byLife = 0;
  // The quiet reading shows no message and sets no return code, so skipping the check leaves no
  // trace beyond the log.
  if (!ReadPowerStatusQuiet(&bAc, &bBattery, &byLife)) {
    LogLeaveFunction(__func__, " (power status not read, the check is not made)");
    return false;
  }
  sSettings.bAcPresent = bAc ? 1 : 0;
  sSettings.bBatteryPresent = bBattery ? 1 : 0;
  // The life byte is also delivered when no battery was found, so it is dropped here in that case.
  sSettings.byBatteryCharge = bBattery ? byLife : 0;
  PlainText(pcVersion, ONBOARD_BIOS_VERSION_SIZE, sSettings.acCurrentVersion, FLASH_BY_BIOS_VERSION_CHARS);
  PlainText(acNewVersion, sizeof(acNewVersion), sSettings.acNewVersion, FLASH_BY_BIOS_VERSION_CHARS);
  PlainText(pcModelName, ONBOARD_MODEL_NAME_SIZE, sSettings.acCurrentModel, FLASH_BY_BIOS_MODEL_CHARS);
  // A multi-product name found in the image takes precedence over the plain model name.
  const char* pcNewModel = g_sBvdtInfo.pcMultiProductName != nullptr ? g_sBvdtInfo.pcMultiProductName : acNewModel;
  PlainText(pcNewModel, static_cast<DWORD>(ZYRStrLen(pcNewModel)) + 1, sSettings.acNewModel, FLASH_BY_BIOS_MODEL_CHARS);
  BYTE abySwitch[FLASH_BY_BIOS_SWITCH_SIZE];
  // The returned length includes the closing FFh and has to be passed on with the area.
  const DWORD dwSwitch = BuildFlashBySwitchList(pcSwitchString, abySwitch);
  const bool bAnswered = SMI_FlashByBiosCheck(&sSettings, abySwitch, dwSwitch, pResult);
  LogLeaveFunction(__func__, bAnswered ? "" : " (not answered)");
  return bAnswered;
}

int CheckBiosVersionByBIOS() {
  LogEnterFunction(__func__, "");
  char acModel[MODEL_TEXT_SIZE] = {};
  char acVersion[VERSION_TEXT_SIZE] = {};
  if (!GetBiosFileInfo(g_sIniValue.sFdFile.acFileName, acModel, sizeof(acModel), acVersion, sizeof(acVersion),
                       &g_sBvdtInfo)) {
    LogPrint(__func__, "Get file version failed. Not pass version to BIOS.\n");
    LogLeaveFunction(__func__, "");
    return 0;
  }
  char acBuild[BUILD_TEXT_SIZE] = {};
  FormatBuildText(g_sBvdtInfo, acBuild, sizeof(acBuild));
  if (CheckFileVersionByBios(acVersion, static_cast<DWORD>(ZYRStrLen(acVersion)))) {
    LogLeaveFunction(__func__, "");
    return 0;
  }
  ShowVersionRefusal(acModel, acVersion, acBuild);
  const char* pcWhy = g_sIniValue.sBiosVersionCheck.acCheckByBiosErrorMessage;
  if (!IsEmptyString(pcWhy)) {
    ShowMessage(MESSAGE_NOT_ALLOW_FLASH, " (%s)", pcWhy);
  } else {
    ShowMessage(MESSAGE_NOT_ALLOW_FLASH, "");
  }
  SetReturnCode(RETURN_CODE_NOT_ALLOW_FLASH);
  FlashComplete_QMT(1, &g_sArgValue, g_bFlashByBiosChecked, &g_sFlashByBiosResult);
  LogLeaveFunction(__func__, "Not allow flash");
  return -1;
}
