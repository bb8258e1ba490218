// The version policies of the platform check: KELM's prompts, QUENDA's
// comparison of the text before "(", and the generic numeric comparison, each
// with the optional format check and barrier version of the settings.
#include <cstring>

#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/Console.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "engine/firmware/OemVariables.h"
#include "engine/image/PlatformCheckState.h"
#include "base/PlatformFacts.h"
#include "engine/image/VersionTable.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

constexpr const char* FUNCTION_NAME = "CheckNewRomFVPlatformInfo";
constexpr DWORD PROMPT_SIZE = 3 * OEM_RESELLER_TEXT_SIZE;

// Returns the result it was given, so a policy can log its exit and return in one statement. The
// log line carries the check's name, not the policy's.
int Leave(int iResult, const char* pcNote) {
  LogLeaveFunction(FUNCTION_NAME, pcNote);
  return iResult;
}

// The screen is cleared by scrolling the old text away; the next line starts fresh.
void ClearScreenText() { ZYRPrintf("\n"); }

// Every declined prompt of the KELM policy ends here. The flag is set after the notice has been
// shown and a key awaited, because it also tells the caller that the user already knows.
int Cancel() {
  WaitAnyKey(GetMessageText(MESSAGE_CANCELL_UPDATE));
  ClearScreenText();
  g_bUserCancelled = 1;
  return Leave(PLATFORM_CHECK_CANCELLED, " cancelled");
}

bool AskReplace(const char* pcHeader, const char* pcCurrent, const char* pcNew) {
  char acPrompt[PROMPT_SIZE];
  BoundedSnprintf(acPrompt, sizeof(acPrompt), "%s\r\nPress 'Y' to replace \"%s\" BIOS with \"%s\" BIOS\r\n", pcHeader,
                  pcCurrent, pcNew);
  return AskYesNo(acPrompt);
}

bool AskContinueAnyway() {
  char acPrompt[PROMPT_SIZE];
  BoundedSnprintf(acPrompt, sizeof(acPrompt), "%s\r\nPress 'C' to continue anyway\n", GetMessageText(MESSAGE_SAME_IMAGE));
  return AskContinue(acPrompt);
}

// Steps 8 and 9 after the replace prompt was answered yes.
int AfterReplaceYes(bool bSameContents) {
  // Different contents need no second question. Equal contents ask once more, and so does a ROM
  // map that could not be read, since IsRomContentSame answers true for it.
  if (!bSameContents) return Leave(PLATFORM_CHECK_PASS, " 11");
  return AskContinueAnyway() ? Leave(PLATFORM_CHECK_PASS, " 11") : Cancel();
}

// The part of a version before its first "(" (the whole text without one).
void TextBeforeParenthesis(const char* pcVersion, char* pcOut, DWORD dwOutSize) {
  BoundedStrCopy(pcOut, pcVersion, dwOutSize);
  // Works on the copy, so the caller's text stays whole. "1.20(A)" becomes "1.20", and a text that
  // starts with "(" becomes empty.
  char* pc = std::strchr(pcOut, '(');
  if (pc != nullptr) *pc = '\0';
}

// The format check with its barrier: -1 refused by the barrier, else the outcome.
int RunFormatPolicy(const PLATFORM_CHECK_STATE& sState) {
  const char* pcFormat = g_sIniValue.sBiosVersionFormat.acVersionFormat;
  const INI_PERMIT_FLASH_VERSION& sPermit = g_sIniValue.sPermitFlashVersion;
  // The barrier refuses an update that would jump across it: the new version must validate against
  // the barrier and the barrier against the current version, both with 1. An image at the barrier
  // version itself is not stopped here unless it validates as 1 against itself.
  if (sPermit.bPfvFunctionEnable != 0 && ValidateBIOSVersion(sState.acNewCopy, sPermit.acSingleVersion, pcFormat) == 1 &&
      ValidateBIOSVersion(sPermit.acSingleVersion, sState.acCurrentCopy, pcFormat) == 1) {
    ShowMessage(MESSAGE_ANY, nullptr, sPermit.acSingleVersionMessage);
    return -1;
  }
  int iOutcome = 0;
  switch (ValidateBIOSVersion(sState.acNewCopy, sState.acCurrentCopy, pcFormat)) {
    case 1:
      return 1;
    case 0:
      // Result 0 passes only with bPlatformInfoFlag2 set. The notice then appears here, except on
      // TORVEX; with the flag clear it comes from the test after the switch, so it is shown once
      // at most.
      iOutcome = g_sArgValue.bPlatformInfoFlag2 != 0 ? 1 : 0;
      if (iOutcome == 1 && !IsVendorId(VENDOR_ID_TORVEX)) ShowMessage(MESSAGE_LATEST_VERSION, nullptr);
      break;
    default:
      // Any other result keeps outcome 0, so the user sees the format message and then the
      // latest-version message.
      ShowMessage(MESSAGE_VERSION_FORMAT, nullptr);
      break;
  }
  if (iOutcome == 0) ShowMessage(MESSAGE_LATEST_VERSION, nullptr);
  return iOutcome;
}

}  // namespace

int RunKelmPolicy(PLATFORM_CHECK_STATE* pState) {
  char acResellerName[OEM_RESELLER_TEXT_SIZE] = {}, acResellerSysName[OEM_RESELLER_TEXT_SIZE] = {};
  const bool bNames = GetR62ResellerNames(acResellerName, acResellerSysName) != 0;
  // The length is that of g_pcNewImageBiosVersion, so only that many characters count. A positive
  // result means that the current text sorts after the new one.
  const int iComparison = ZYRStrniCmp(pState->acCurrentCopy, pState->acNewCopy,
                                      static_cast<DWORD>(ZYRStrLen(g_pcNewImageBiosVersion)));
  if (pState->bWqx) {
    // These writes change the global arguments and are not undone here, so they outlast the
    // policy. A current version equal or later sets both flags if the model check is skipped by
    // the settings; an earlier one sets bNoPause alone. Otherwise the prompts below stay as the
    // command line asked.
    if (iComparison >= 0 && g_sIniValue.sSkipModelCheck.bEnable != 0) {
      g_sArgValue.bNoPause = 1;
      g_sArgValue.bForceIt = 1;
    } else if (iComparison < 0) {
      g_sArgValue.bNoPause = 1;
    }
  }
  char acHeader[PROMPT_SIZE];
  if (bNames) {
    BoundedSnprintf(acHeader, sizeof(acHeader), "About to replace %s - %s BIOS.", acResellerName, acResellerSysName);
  } else {
    BoundedStrCopy(acHeader, "About to replace Kelm System", sizeof(acHeader));
  }
  // Different versions, in either direction, are settled without reading the flash: bNoPause
  // passes at once, else one prompt decides.
  if (iComparison != 0) {
    if (g_sArgValue.bNoPause != 0) return Leave(PLATFORM_CHECK_PASS, " 11");
    return AskReplace(acHeader, pState->acCurrentCopy, pState->acNewCopy) ? Leave(PLATFORM_CHECK_PASS, " 11")
                                                                           : Cancel();
  }
  const bool bSameContents = IsRomContentSame();
  LogPrint(FUNCTION_NAME, "Compare contents result: %d\n", bSameContents ? 1 : 0);
  // From here the versions are equal. With bForceIt and bNoPause the image passes even if the
  // contents are equal too, with just a message.
  if (g_sArgValue.bForceIt != 0) {
    if (g_sArgValue.bNoPause != 0) {
      ShowMessageWithSeverity(MESSAGE_SAME_IMAGE, nullptr);
      return Leave(PLATFORM_CHECK_PASS, " 11");
    }
    if (!AskReplace(acHeader, pState->acCurrentCopy, pState->acNewCopy)) return Cancel();
    return AfterReplaceYes(bSameContents);
  }
  // Equal versions without bForceIt are not written when no prompt is allowed. The result is the
  // cancelled code, but g_bUserCancelled is left alone because nobody was asked.
  if (g_sArgValue.bNoPause != 0) {
    ClearScreenText();
    ShowMessageWithSeverity(MESSAGE_SAME_IMAGE, nullptr);
    return Leave(PLATFORM_CHECK_CANCELLED, " 12");
  }
  if (!AskReplace(acHeader, pState->acCurrentVersion, pState->acNewVersion)) return Cancel();
  return AfterReplaceYes(bSameContents);
}

int RunQuendaPolicy(PLATFORM_CHECK_STATE* pState) {
  // The format check replaces the comparison below. Without it no barrier applies here, so the
  // outcome is 0 or 1.
  if (g_sIniValue.sBiosVersionFormat.bBiosVfEnable != 0) return RunFormatPolicy(*pState);
  char acCurrent[NEW_IMAGE_TEXT_SIZE], acNew[NEW_IMAGE_TEXT_SIZE];
  TextBeforeParenthesis(pState->acCurrentVersion, acCurrent, sizeof(acCurrent));
  TextBeforeParenthesis(pState->acNewVersion, acNew, sizeof(acNew));
  const int iComparison = ZYRStrniCmp(acCurrent, acNew, static_cast<DWORD>(ZYRStrLen(acNew)));
  int iOutcome = 1;
  // Current "1.20(A)" against new "1.21(B)" compares "1.20" with "1.21" and passes. Against
  // "1.20(B)" the cut texts are equal, and bPlatformInfoFlag2 decides.
  if (iComparison > 0 || (iComparison == 0 && g_sArgValue.bPlatformInfoFlag2 == 0)) iOutcome = 0;
  if (iOutcome == 0) ShowMessage(MESSAGE_LATEST_VERSION, nullptr);
  return iOutcome;
}

int RunGenericPolicy(PLATFORM_CHECK_STATE* pState) {
  if (g_sIniValue.sBiosVersionFormat.bBiosVfEnable != 0) return RunFormatPolicy(*pState);
  const INI_PERMIT_FLASH_VERSION& sPermit = g_sIniValue.sPermitFlashVersion;
  // With current 1.02, barrier 1.05 and new 1.08 both comparisons are below zero and the update is
  // refused. New 1.05 does not pass the barrier, so it goes on to the ordinary comparison.
  if (sPermit.bPfvFunctionEnable != 0 && CompareVersionString(sPermit.acSingleVersion, pState->acNewVersion, ".") < 0 &&
      CompareVersionString(pState->acCurrentVersion, sPermit.acSingleVersion, ".") < 0) {
    ShowMessage(MESSAGE_ANY, nullptr, sPermit.acSingleVersionMessage);
    return -1;
  }
  const int iComparison = CompareVersionString(pState->acCurrentVersion, pState->acNewVersion, ".");
  // The outcome of the earlier steps survives in one case: equal versions with bPlatformInfoFlag2
  // set. Different versions overwrite it with 1 for a newer image and 0 for an older one.
  int iOutcome = pState->iOutcome;
  if (iComparison == 0) {
    if (g_sArgValue.bPlatformInfoFlag2 == 0) iOutcome = 0;
  } else {
    iOutcome = iComparison < 0 ? 1 : 0;
  }
  if (iOutcome == 0) ShowMessage(MESSAGE_LATEST_VERSION, nullptr);
  return iOutcome;
}
