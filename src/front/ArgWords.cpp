/*
 * Turns one command-line word into changes of the option record by looking it up in a static
 * table. RunArgWord takes the word from the context, finds the first table entry that matches,
 * runs the entry's action if it has one, and sets the entry's byte flags only when the action
 * accepts the value. Words the table lacks get two more chances: "r" with a decimal SMBIOS type,
 * then a bare token kept as the OEM custom word. IsArgWordKnown uses the same table and number
 * lookup but changes nothing, so a new table entry is picked up by both.
 */
#include "front/ArgWords.h"

#include "front/ArgActions.h"
#include "front/ArgParse.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

enum ARG_MATCH : BYTE {
  ARG_WHOLE,   // the token is exactly the word
  ARG_PREFIX,  // the token begins with the word
};

// A pointer to a byte member of ARG_VALUE and the value to store there. Slots left out of a table
// entry are value-initialised, which makes the member pointer null, and ApplyFlags relies on that
// to tell unused slots.
struct ARG_FLAG {
  BYTE ARG_VALUE::*pbyMember;
  BYTE byValue;
};

// One option word: how it matches, what it runs (optional), and the byte flags
// it sets once its value has been accepted.
struct ARG_WORD {
  const char* pcWord;
  ARG_MATCH eMatch;
  // Null when the word carries no value and needs nothing but flags. Otherwise the returned
  // outcome decides whether asFlag is applied.
  ARG_ACTION pfnAction;
  // Handed to the action unchanged, so several words can share one function: "fd" and "p" both
  // call ActForceType with 03h, and "oab:" and "oac:" differ only in passing 1 and 2 to ActOaText.
  int iParam;
  // "factory" fills all four slots, so a word that needs a fifth flag needs a larger array here.
  ARG_FLAG asFlag[4];
};

// Must stay below ARG_SMBIOS_TYPE_COUNT, because an accepted type is used directly as an index
// into abyPreserveSmbiosType.
constexpr int SMBIOS_TYPE_MAX = 255;

// Names a flag to set to 1. The macros serve the table alone and are undefined after it.
#define F(member) \
  { &ARG_VALUE::member, 1 }
// Names a flag to clear, which lets a later word undo an earlier one: "acb" followed by "ab"
// leaves bCheckAc at 0 and bCheckBattery at 1.
#define F0(member) \
  { &ARG_VALUE::member, 0 }

// Within a first letter, words are tried in this order.
const ARG_WORD g_asArgWords[] = {
    {"h", ARG_WHOLE, nullptr, 0, {F(bShowHelp)}},
    {"?", ARG_WHOLE, nullptr, 0, {F(bShowHelp)}},
    {"ab", ARG_WHOLE, nullptr, 0, {F(bCheckBattery), F0(bCheckAc)}},
    {"ac", ARG_WHOLE, nullptr, 0, {F0(bCheckAc)}},
    {"acb", ARG_WHOLE, nullptr, 0, {F(bCheckAc), F(bCheckBattery)}},
    {"all", ARG_WHOLE, nullptr, 0, {F(bFlashAll)}},
    {"alp", ARG_WHOLE, nullptr, 0, {F(bFlashAlp)}},
    {"amddual", ARG_WHOLE, ActAmdDualRom, 0, {}},
    {"b", ARG_WHOLE, ActForceType, 0x00, {}},
    {"beep", ARG_WHOLE, nullptr, 0, {F(bBeep)}},
    {"beep:", ARG_PREFIX, ActBeepFrequency, 0, {F(bBeep)}},
    {"bios", ARG_WHOLE, nullptr, 0, {F(bFlashBiosRegion)}},
    {"base:", ARG_PREFIX, ActBaseArg, 0, {}},
    {"c", ARG_WHOLE, nullptr, 0, {F(bClearCmos)}},
    {"cm", ARG_WHOLE, nullptr, 0, {F(bClearCmos), F(bClearCmosAfterFlash)}},
    {"cm:", ARG_PREFIX, ActArgFileName, 0, {F(bFlashCalpellaMe)}},
    {"cms:", ARG_PREFIX, ActArgFileName, 0, {F(bFlashCalpellaMe), F(bMeNoVersionCheck)}},
    {"cr", ARG_WHOLE, nullptr, 0, {F(bReadCmos)}},
    {"cw", ARG_WHOLE, nullptr, 0, {F(bWriteCmos)}},
    {"cs:", ARG_PREFIX, ActSelectRom, 0, {}},
    {"csget", ARG_PREFIX, ActRomIndexGet, 0, {}},
    {"csset:", ARG_PREFIX, ActRomIndexSet, 0, {}},
    {"dam", ARG_WHOLE, nullptr, 0, {F(bDisableAcMessage)}},
    {"db", ARG_WHOLE, ActLogFileOn, 0, {}},
    {"dbp", ARG_WHOLE, ActErrorOutMode, 0, {}},
    {"dc", ARG_WHOLE, nullptr, 0, {F(bDisableCompare)}},
    {"desc", ARG_WHOLE, nullptr, 0, {F(bFlashDescRegion)}},
    {"di", ARG_WHOLE, nullptr, 0, {F(bDisableIdDisplay)}},
    {"df", ARG_WHOLE, nullptr, 0, {F(bDirectFlash)}},
    {"d", ARG_WHOLE, ActDebugOn, 0, {F(bDebugOption)}},
    {"e", ARG_WHOLE, nullptr, 0, {F(bFlashEcWithBios)}},
    {"e:", ARG_PREFIX, ActUpdateBlock, 0, {F(bUpdateBlock)}},
    {"ec", ARG_WHOLE, nullptr, 0, {F(bFlashEc)}},
    {"ec:", ARG_PREFIX, ActEcFile, 0, {F(bFlashEcFile)}},
    {"ecp", ARG_WHOLE, nullptr, 0, {F(bFlashEcPercentage)}},
    {"ecb", ARG_WHOLE, nullptr, 0, {F(bFlashEcWithBios)}},
    {"ecbp", ARG_WHOLE, nullptr, 0, {F(bFlashEcBiosPercentage)}},
    {"ecr", ARG_WHOLE, nullptr, 0, {F(bReadNonShareEc)}},
    {"ep", ARG_WHOLE, nullptr, 0, {F(bPauseOnError)}},
    {"et:", ARG_PREFIX, ActExtraDataTypes, 0, {F(bExtraDataType)}},
    {"ets", ARG_PREFIX, ActExtraDataTypes, 0, {F(bExtraDataType), F(bEtsOption)}},
    {"ecc", ARG_WHOLE, nullptr, 0, {F(bCompareEc)}},
    {"ecv", ARG_WHOLE, nullptr, 0, {F(bVerifyEc)}},
    {"edt", ARG_PREFIX, ActCustomizeData, 0, {}},
    {"ev", ARG_WHOLE, nullptr, 0, {F(bEraseVariable)}},
    {"evg:", ARG_PREFIX, ActEraseVariableGuid, 0, {F(bEraseVariableGuid)}},
    {"eob", ARG_WHOLE, nullptr, 0, {F(bEcBiosOnly)}},
    {"esp", ARG_WHOLE, nullptr, 0, {F(bSecureFlashViaEsp)}},
    {"fcr:", ARG_PREFIX, ActChipsetRegion, 0, {}},
    {"fd", ARG_WHOLE, ActForceType, 0x03, {}},
    {"fe", ARG_WHOLE, ActForceType, 0x04, {}},
    {"ff", ARG_WHOLE, nullptr, 0, {F(bFlatForceFlash), F(bSkipModelCheck)}},
    {"file:", ARG_PREFIX, ActEraseVariableFile, 0, {F(bEraseVariableFromFile)}},
    {"fl", ARG_WHOLE, ActForceType, 0x05, {}},
    {"fm", ARG_WHOLE, ActForceType, 0x01, {}},
    {"fn", ARG_WHOLE, ActForceType, 0x10, {}},
    {"forceit", ARG_WHOLE, nullptr, 0, {F(bForceIt)}},
    {"forcetype", ARG_WHOLE, nullptr, 0, {F(bForceType)}},
    {"fp", ARG_WHOLE, ActForceType, 0x0F, {}},
    {"ft:", ARG_PREFIX, ActForceTypeValue, 0, {}},
    {"fv", ARG_WHOLE, ActForceType, 0x02, {}},
    {"factory", ARG_WHOLE, nullptr, 0, {F(bFactory), F(bNoPause), F(bNoRebootOem), F(bFlashNvStorage)}},
    {"g", ARG_WHOLE, nullptr, 0, {F(bSaveCurrentBios)}},
    {"g:", ARG_PREFIX, ActVariableGuid, 0, {}},
    {"gbe", ARG_WHOLE, nullptr, 0, {F(bFlashGbeRegion)}},
    {"gu:", ARG_PREFIX, ActGuidText, 0, {F(bCompareGuid)}},
    {"iv", ARG_WHOLE, nullptr, 0, {F(bShowOvrixVersion)}},
    {"i:", ARG_PREFIX, ActIniDir, 0, {}},
    {"lf", ARG_WHOLE, nullptr, 0, {F(bLoadFdFromFloppy)}},
    {"lg:", ARG_PREFIX, ActGuidText, 0, {}},
    {"mc", ARG_WHOLE, nullptr, 0, {F(bSkipModelCheck)}},
    {"me", ARG_WHOLE, nullptr, 0, {F(bFlashMeRegion)}},
    {"mfg", ARG_WHOLE, nullptr, 0, {F(bMfgOption)}},
    {"n", ARG_WHOLE, nullptr, 0, {F(bNoReboot), F(bNoRebootAfterFlash)}},
    {"nd", ARG_WHOLE, ActDebugOff, 0, {}},
    {"nopause", ARG_WHOLE, nullptr, 0, {F(bNoPause)}},
    {"nv", ARG_WHOLE, nullptr, 0, {F(bUpdateNvStorage)}},
    {"noreboot", ARG_WHOLE, nullptr, 0, {F(bNoRebootOem), F(bUpdateNvStorage)}},
    {"noconfirm", ARG_PREFIX, nullptr, 0, {F(bNoConfirm)}},
    {"nosysrq", ARG_WHOLE, ActNoSysRq, 0, {}},
    {"o", ARG_WHOLE, nullptr, 0, {F(bSaveCurrentBios)}},
    {"oa:", ARG_PREFIX, ActOaText, 5, {}},
    {"oab:", ARG_PREFIX, ActOaText, 1, {}},
    {"oac:", ARG_PREFIX, ActOaText, 2, {}},
    {"oad:", ARG_PREFIX, ActOaDash, 0, {}},
    {"oar:", ARG_PREFIX, ActOaText, 4, {}},
    {"oaw:", ARG_PREFIX, ActOaText, 5, {}},
    {"oemcus", ARG_WHOLE, nullptr, 0, {F(bOemCustom)}},
    {"opw:", ARG_PREFIX, ActOvrixPassword, 0, {}},
    {"p", ARG_WHOLE, ActForceType, 0x03, {}},
    {"pass:", ARG_PREFIX, ActOemPassword, 0, {}},
    {"pbi:", ARG_PREFIX, ActProtectRegion, 0, {F(bFlashProtectRegion)}},
    {"pdr", ARG_WHOLE, nullptr, 0, {F(bFlashPdrRegion)}},
    {"pi", ARG_WHOLE, nullptr, 0, {F(bDumpBvdtProtectMap)}},
    {"pmca:", ARG_PREFIX, ActModelName, 0, {F(bPlatformModelCheck)}},
    {"pmcaf:", ARG_PREFIX, ActModelListFile, 0, {}},
    {"pn", ARG_WHOLE, nullptr, 0, {{&ARG_VALUE::byFlashPartType, 2}}},
    {"ppriv", ARG_WHOLE, nullptr, 0, {F(bPrivateProtection)}},
    {"priv", ARG_WHOLE, nullptr, 0, {F(bPrivateProtection)}},
    {"pq", ARG_WHOLE, nullptr, 0, {F(bQueryProtectMap)}},
    {"pr", ARG_WHOLE, nullptr, 0, {F(bQueryRegionMap)}},
    {"prm", ARG_WHOLE, nullptr, 0, {F(bPrivateRegionMovement)}},
    {"ps", ARG_WHOLE, nullptr, 0, {{&ARG_VALUE::byFlashPartType, 1}}},
    {"pwd:", ARG_PREFIX, ActFirmwarePassword, 0, {}},
    {"q", ARG_WHOLE, nullptr, 0, {F(bQuiet)}},
    {"r", ARG_WHOLE, nullptr, 0, {F(bRebootAfterFlash)}},
    {"ra", ARG_WHOLE, ActPreserveAllSmbios, 0, {F(bPreserveAllSmbios)}},
    {"rb:", ARG_PREFIX, ActArgFileNameUnquoted, 0, {F(bReadVariableToFile)}},
    {"rh", ARG_WHOLE, nullptr, 0, {F(bReadHdcpKey)}},
    {"rm", ARG_WHOLE, nullptr, 0, {F(bRmOption)}},
    {"rmp", ARG_WHOLE, nullptr, 0, {F(bShowAllRomMap)}},
    {"rt:", ARG_PREFIX, ActRetry, 0, {}},
    {"rv", ARG_WHOLE, nullptr, 0, {F(bReadVariable)}},
    {"rva", ARG_WHOLE, nullptr, 0, {F(bPreserveVariableRegion)}},
    {"ret2dos", ARG_WHOLE, nullptr, 0, {F(bRet2Dos)}},
    {"rebrand", ARG_WHOLE, nullptr, 0, {F(bRebrand)}},
    {"reboot", ARG_WHOLE, nullptr, 0, {F(bRebootAfterFlash)}},
    {"s", ARG_WHOLE, nullptr, 0, {F(bShutdown), F(bShutdownArg), F(bShutdownAfterFlash)}},
    {"sb", ARG_WHOLE, nullptr, 0, {F(bShowNewBiosId)}},
    {"sc", ARG_WHOLE, nullptr, 0, {F(bShowCurrentBiosId)}},
    {"sdt", ARG_WHOLE, nullptr, 0, {F(bShowBuildDateTime)}},
    {"se:", ARG_PREFIX, ActSerialNumber, 0, {F(bCompareSerialNumber)}},
    {"skipsbp", ARG_WHOLE, nullptr, 0, {F(bSkipSecureBootProtectionCheck)}},
    {"spn", ARG_WHOLE, nullptr, 0, {F(bFlashNvStorage)}},
    {"spo", ARG_WHOLE, nullptr, 0, {F(bFlashOemData)}},
    {"spv", ARG_WHOLE, nullptr, 0, {F(bFlashVariableArea)}},
    {"sp:", ARG_PREFIX, ActRomMapType, 0, {F(bFlashRomMapType)}},
    {"src", ARG_WHOLE, nullptr, 0, {F(bSkipRegionCheck)}},
    {"ssb", ARG_WHOLE, nullptr, 0, {F(bSkipSecureBootProtectNv)}},
    {"size:", ARG_PREFIX, ActSizeArg, 0, {}},
    {"sw", ARG_WHOLE, nullptr, 0, {F(bSwOption)}},
    {"u", ARG_WHOLE, nullptr, 0, {F(bConfirm)}},
    {"uu:", ARG_PREFIX, ActVariableText, 0, {F(bCompareUuid)}},
    {"ufc", ARG_WHOLE, nullptr, 0, {F(bUpdateFactoryCopy)}},
    {"unvs", ARG_WHOLE, nullptr, 0, {F(bUpdateNvStorage)}},
    {"v", ARG_WHOLE, nullptr, 0, {F(bVerify), F(bVerifyFile)}},
    {"vrt:", ARG_PREFIX, ActVerifyRetry, 0, {}},
    {"wb:", ARG_PREFIX, ActArgFileNameUnquoted, 0, {F(bWriteVariableFromFile)}},
    {"wh", ARG_WHOLE, nullptr, 0, {F(bWriteHdcpKey)}},
    {"wu:", ARG_PREFIX, ActVariableText, 0, {F(bWriteVariableUnicode)}},
    {"wipeclean", ARG_WHOLE, nullptr, 0, {F(bWipeClean), F(bFlashAll), F(bSkipSecureBootProtectNv)}},
    {"writehdrfile", ARG_WHOLE, ActWriteHdrFile, 0, {F(bWriteHdrFile)}},
    {"wv:", ARG_PREFIX, ActVariableText, 0, {F(bWriteVariable)}},
    {"x", ARG_WHOLE, nullptr, 0, {F(bSkipModelCheck)}},
    {"z", ARG_WHOLE, nullptr, 0, {F(bShowApHelp)}},
};

#undef F
#undef F0

// The cast keeps a character above 7Fh from reaching the lower-case function as a negative number.
// An empty word gives 0, which no table word starts with.
int GroupOf(const char* pcWord) { return ZYRToLower(static_cast<unsigned char>(pcWord[0])); }

// Compares without regard to case. For a whole word the count takes in the terminator: "ec"
// against the entry "e" compares two characters and fails at the second, while "e:100" against the
// prefix "e:" compares only two and passes.
bool WordMatches(const char* pcWord, const ARG_WORD& sWord) {
  // Only the typed letter is lowered, so a table word must begin with a lower-case letter or it
  // can never match.
  if (GroupOf(pcWord) != static_cast<unsigned char>(sWord.pcWord[0])) return false;
  DWORD dwLength = static_cast<DWORD>(ZYRStrLen(sWord.pcWord));
  return IsStringMatch(pcWord, sWord.pcWord, sWord.eMatch == ARG_WHOLE ? dwLength + 1 : dwLength);
}

// The first match wins, so a prefix entry hides any later entry that begins with the same text; a
// new word starting with "edt" would have to stand before "edt". The result points into the static
// table and stays valid for the whole run.
const ARG_WORD* FindArgWord(const char* pcWord) {
  for (const ARG_WORD& sWord : g_asArgWords) {
    if (WordMatches(pcWord, sWord)) return &sWord;
  }
  return nullptr;
}

// "-R" and a decimal SMBIOS type: the digits up to the first other character.
bool GetSmbiosTypeWord(const char* pcWord, int* piType) {
  // The digit test right after the letter sends words such as "rx" away before any number is read.
  if (GroupOf(pcWord) != 'r' || !ZYRIsDigit(static_cast<unsigned char>(pcWord[1]))) return false;
  long iType = 0;
  for (const char* pc = pcWord + 1; ZYRIsDigit(static_cast<unsigned char>(*pc)); ++pc) {
    iType = iType * 10 + (*pc - '0');
    // Checked after each digit, so a long run of digits cannot overflow: "r256" reaches 25, then
    // 256, and is refused. *piType is written only on success.
    if (iType > SMBIOS_TYPE_MAX) return false;
  }
  *piType = static_cast<int>(iType);
  return true;
}

// True for a token typed without "-" or "/" in front. An empty token also counts as bare, since
// its first character is the terminator.
bool IsBareToken(const char* pcToken) { return pcToken[0] != '-' && pcToken[0] != '/'; }

// All four slots are visited, so a gap between used slots does no harm.
void ApplyFlags(ARG_VALUE* pArgValue, const ARG_WORD& sWord) {
  for (const ARG_FLAG& sFlag : sWord.asFlag) {
    if (sFlag.pbyMember != nullptr) pArgValue->*sFlag.pbyMember = sFlag.byValue;
  }
}

}  // namespace

// Returns the action's own outcome when there is one, so failures and commands that end the run
// pass straight to the caller. The context must carry a valid pcWord, pcToken and pArgValue.
ARG_OUTCOME RunArgWord(ARG_CONTEXT* pContext) {
  // The table goes first, so "ra", "rmp" and "ret2dos" are settled before the number form of "r"
  // is tried.
  const ARG_WORD* pWord = FindArgWord(pContext->pcWord);
  if (pWord != nullptr) {
    ARG_OUTCOME eOutcome = ARG_ACCEPTED;
    if (pWord->pfnAction != nullptr) eOutcome = pWord->pfnAction(pContext, pWord->iParam);
    // Flags wait for the action's verdict, so a word whose value was refused does not switch its
    // feature on through the table.
    if (eOutcome == ARG_ACCEPTED) ApplyFlags(pContext->pArgValue, *pWord);
    return eOutcome;
  }
  int iType = 0;
  // "r17" marks entry 17 and raises the general flag with it. Repeated words add up: "r1" and
  // "r17" leave both entries set.
  if (GetSmbiosTypeWord(pContext->pcWord, &iType)) {
    pContext->pArgValue->abyPreserveSmbiosType[iType] = 1;
    pContext->pArgValue->bPreserveAllSmbios = 1;
    return ARG_ACCEPTED;
  }
  if (GroupOf(pContext->pcWord) == 'r') return ARG_UNKNOWN;
  // The OEM custom word ("cus...") reaches the words of "u" and none of them.
  if (IsBareToken(pContext->pcToken) && GroupOf(pContext->pcWord) == 'u') {
    // Stores pcToken and not pcWord, so the first character is kept. The table has already been
    // searched at this point, so a bare token whose word is "ufc" has been taken as that option.
    return StoreArgText(pContext->pArgValue->acOemCustomWord, ARG_SHORT_TEXT_SIZE, pContext->pcToken);
  }
  return ARG_UNKNOWN;
}

// Checks the name only: no action runs and no flag changes, so "beep:" without a number still
// counts as known. A bare custom word is not recognised here, although RunArgWord may store it.
bool IsArgWordKnown(const char* pcWord) {
  int iType = 0;
  return FindArgWord(pcWord) != nullptr || GetSmbiosTypeWord(pcWord, &iType);
}
