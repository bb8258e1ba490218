/*
 * Carries out one option word of the command line. RunArgWord looks the word up in a table, runs
 * the row's action if it has one, and sets the row's byte flags once the action has accepted the
 * value. Actions take their value from the context and write to the option record, to buffers of
 * the caller or to global settings. Words outside the table get two more chances, as an SMBIOS
 * type number and as the OEM custom word. The outcome returned tells the caller whether the token
 * was accepted, unknown, failed or ends the run.
 */
#include "ArgWords.h"

#include <vector>

#include "ArgAlias.h"
#include "ArgFirmware.h"
#include "ArgParse.h"
#include "IniValue.h"
#include "LogFile.h"
#include "Message.h"
#include "ReturnCode.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "iniproc/PlatformIni.h"

namespace {

enum ARG_MATCH : BYTE {
  ARG_WHOLE,   // the token is exactly the word
  ARG_PREFIX,  // the token begins with the word
};

// Declared ahead because the action type takes a pointer to a row, and a row holds an action.
struct ARG_WORD;
typedef ARG_OUTCOME (*ARG_ACTION)(ARG_CONTEXT* pContext, const ARG_WORD* pWord);

// A null pbyMember marks an unused slot. Rows that list fewer than four flags get such slots from
// the initializer.
struct ARG_FLAG {
  BYTE ARG_VALUE::*pbyMember;
  BYTE byValue;
};

// One option word: how it matches, what it runs (optional), and the byte flags
// it sets once its value has been accepted.
struct ARG_WORD {
  const char* pcWord;
  ARG_MATCH eMatch;
  ARG_ACTION pfnAction;
  // Its meaning belongs to the action: a ROM map type for ActForceType, the mode number for
  // ActOaText. The other actions do not read it.
  int iParam;
  // "factory" fills all four slots, so a word that needs a fifth flag needs a larger array here.
  ARG_FLAG asFlag[4];
};

constexpr char PLATFORM_NAME_FILE_DEFAULT[] = "Platform.DOS";
constexpr int ROM_INDEX_MAX = 7;  // the firmware's index field has three bits
// Used as an array index, so both ROM map type arrays in the option record need at least 255
// entries.
constexpr DWORD ROM_MAP_TYPE_MAX = 0xFE;
// Also an index: abyPreserveSmbiosType needs an entry for each type from 0 to 255.
constexpr int SMBIOS_TYPE_MAX = 255;
constexpr int CHIPSET_REGION_MAX_VALUE = 255;
constexpr int RETRY_LIST_CAPACITY = 2;   // Times,Delay
constexpr int TYPE_LIST_CAPACITY = 64;   // pieces of an -ET: list before 2 and 3 are dropped
constexpr DWORD GUID_TEXT_SIZE = 128;

// Lets actions treat a missing value as an empty one. An action that must tell the two apart tests
// pcValue itself.
const char* ValueOrEmpty(const ARG_CONTEXT* pContext) {
  return pContext->pcValue != nullptr ? pContext->pcValue : "";
}

// A value is never cut to fit: one that does not fit its member refuses the token.
ARG_OUTCOME StoreText(char* pcDest, DWORD dwSize, const char* pcValue) {
  // dwSize counts the closing NUL, so a buffer of 128 takes 127 characters. A refusal leaves the
  // destination as it was, while an empty value is accepted and empties it.
  if (ZYRStrLen(pcValue) >= dwSize) return ARG_UNKNOWN;
  ZYRStrCpy(pcDest, dwSize, pcValue);
  return ARG_ACCEPTED;
}

// TrimQuoteStr needs text it may write to, so it works on a copy as long as the value itself. The
// size limit is then applied to its result, not to the raw value.
ARG_OUTCOME StoreUnquoted(char* pcDest, DWORD dwSize, const char* pcValue) {
  DWORD dwLength = static_cast<DWORD>(ZYRStrLen(pcValue));
  // The + 1 brings the closing NUL into the copy.
  std::vector<char> acInput(pcValue, pcValue + dwLength + 1);
  std::vector<char> acOutput(dwLength + 1, '\0');
  TrimQuoteStr(acInput.data(), acOutput.data(), dwLength + 1);
  return StoreText(pcDest, dwSize, acOutput.data());
}

// -CSGET and -CSSET: end the run at once with the firmware's verdict.
ARG_OUTCOME FinishRomIndexCommand(BYTE byAnswer) {
  // Any answer other than success ends in the failure code, including the one given when the
  // firmware function cannot be reached.
  if (byAnswer != ROM_INDEX_ANSWER_SUCCESS) {
    SetReturnCode(RETURN_CODE_OVRIX_FAILED);
  } else {
    SetReturnCodeByClass(RETURN_SUCCESSFUL);
  }
  // This is not ARG_ACCEPTED, so RunArgWord would skip any flags put in these rows.
  return ARG_EXIT_NOW;
}

// --- Actions -----------------------------------------------------------------

ARG_OUTCOME ActForceType(ARG_CONTEXT* pContext, const ARG_WORD* pWord) {
  // The index comes from the table and not from the user, so it has no range test; a new row must
  // keep it within the array. Marks add up: "-fd -fe" sets entries 3 and 4.
  pContext->pArgValue->abyForceFlashType[pWord->iParam] = 1;
  return ARG_ACCEPTED;
}

bool GetRomMapType(const ARG_CONTEXT* pContext, DWORD* pdwType) {
  *pdwType = static_cast<DWORD>(HexStringToInt(ValueOrEmpty(pContext)));
  // The comparison is unsigned, so a negative result of the conversion turns into a large number
  // and is refused by the same test. FE passes and FF does not.
  return *pdwType <= ROM_MAP_TYPE_MAX;
}

// Marks the same array as ActForceType, with the type given in hex by the user: 1F marks entry 31.
ARG_OUTCOME ActForceTypeValue(ARG_CONTEXT* pContext, const ARG_WORD*) {
  DWORD dwType = 0;
  if (!GetRomMapType(pContext, &dwType)) return ARG_UNKNOWN;
  pContext->pArgValue->abyForceFlashType[dwType] = 1;
  return ARG_ACCEPTED;
}

// Parses like ActForceTypeValue but marks the map type array, which is separate from the forced
// types.
ARG_OUTCOME ActRomMapType(ARG_CONTEXT* pContext, const ARG_WORD*) {
  DWORD dwType = 0;
  if (!GetRomMapType(pContext, &dwType)) return ARG_UNKNOWN;
  pContext->pArgValue->abyFlashRomMapType[dwType] = 1;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActProtectRegion(ARG_CONTEXT* pContext, const ARG_WORD*) {
  // Any number is taken here, with no range test; the row's flag then asks for the region to be
  // flashed.
  pContext->pArgValue->dwProtectRegionType = static_cast<DWORD>(HexStringToInt(ValueOrEmpty(pContext)));
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActBeepFrequency(ARG_CONTEXT* pContext, const ARG_WORD*) {
  int iFrequency = 0;
  // GetArgNum is given the whole token, not pcValue, and finds the number in it. On a refusal the
  // row's bBeep stays unset too.
  if (!GetArgNum(pContext->pcToken, &iFrequency)) return ARG_UNKNOWN;
  pContext->pArgValue->dwBeepFrequency = static_cast<DWORD>(iFrequency);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActAmdDualRom(ARG_CONTEXT*, const ARG_WORD*) {
  // This goes to the INI settings and not to the option record, so whatever fills g_sIniValue
  // afterwards would replace it.
  g_sIniValue.sSelectFlashRom.bAmdDualRom = 1;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActBaseArg(ARG_CONTEXT* pContext, const ARG_WORD*) {
  pContext->pArgValue->dwBaseArg = 0;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActSizeArg(ARG_CONTEXT* pContext, const ARG_WORD*) {
  pContext->pArgValue->dwSizeArg = 0;
  return ARG_ACCEPTED;
}

// "cm:", "cms:", "rb:" and "wb:" share this one member, so the last of them on the command line
// decides the name.
ARG_OUTCOME ActArgFileName(ARG_CONTEXT* pContext, const ARG_WORD*) {
  return StoreText(pContext->pArgValue->acArgFileName, ARG_TEXT_SIZE, ValueOrEmpty(pContext));
}

// Used by "rb:" and "wb:". The "cm:" words go through ActArgFileName, which keeps quotes as part
// of the name.
ARG_OUTCOME ActArgFileNameUnquoted(ARG_CONTEXT* pContext, const ARG_WORD*) {
  return StoreUnquoted(pContext->pArgValue->acArgFileName, ARG_TEXT_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActEcFile(ARG_CONTEXT* pContext, const ARG_WORD*) {
  return StoreText(pContext->pArgValue->acEcArgument, ARG_TEXT_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActEraseVariableFile(ARG_CONTEXT* pContext, const ARG_WORD*) {
  // The buffer belongs to the caller and must hold ARG_ERASE_FILE_SIZE bytes.
  return StoreText(pContext->pcEraseVariableFile, ARG_ERASE_FILE_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActSelectRom(ARG_CONTEXT* pContext, const ARG_WORD*) {
  int iNumber = 0;
  // The number is parsed before anything is stored, so a refused token does not leave the
  // selection enabled without a number.
  if (!GetArgNum(pContext->pcToken, &iNumber)) return ARG_UNKNOWN;
  g_sIniValue.sSelectFlashRom.bEnable = 1;
  g_sIniValue.sSelectFlashRom.iSelectNumber = iNumber;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActRomIndexGet(ARG_CONTEXT*, const ARG_WORD*) {
  // Both start at 255, and that is what gets printed when the query leaves them unset, as it does
  // when the firmware function is not reachable.
  int iNumOfRoms = 255;
  int iCurrentRom = 255;
  BYTE byAnswer = QueryBiosRomIndexEarly(&iNumOfRoms, &iCurrentRom);
  ZYRPrintf("iNumOfROMs = %d, iCurrROM = %d\n", iNumOfRoms, iCurrentRom);
  return FinishRomIndexCommand(byAnswer);
}

ARG_OUTCOME ActRomIndexSet(ARG_CONTEXT* pContext, const ARG_WORD*) {
  int iIndex = 0;
  if (!GetArgNum(pContext->pcToken, &iIndex)) return ARG_UNKNOWN;
  // A larger index would spill into the neighbouring bits and select another ROM.
  if (iIndex < 0 || iIndex > ROM_INDEX_MAX) return ARG_UNKNOWN;
  ZYRPrintf("cs = %d\n", iIndex);
  // The firmware is called during parsing, so options later on the command line have no effect on
  // it.
  return FinishRomIndexCommand(SelectBiosRomIndexEarly(iIndex));
}

ARG_OUTCOME ActLogFileOn(ARG_CONTEXT*, const ARG_WORD*) {
  g_bLogFileFlag = 1;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActErrorOutMode(ARG_CONTEXT*, const ARG_WORD*) {
  g_bErrorOutMode = 1;
  // An error file left by an earlier run is removed at once, so it cannot be taken for the result
  // of this one.
  ZYRRemove(ERROR_OUT_FILE_NAME);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActDebugOn(ARG_CONTEXT*, const ARG_WORD*) {
  SetDebugMode(1);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActDebugOff(ARG_CONTEXT*, const ARG_WORD*) {
  // The last of "-d" and "-nd" sets the debug mode. This row has no flags, so bDebugOption keeps
  // what an earlier "-d" gave it.
  SetDebugMode(0);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActNoSysRq(ARG_CONTEXT*, const ARG_WORD*) {
  // Takes effect while the command line is still being parsed; no flag is kept for later.
  ClearSysRqFlagEarly();
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActUpdateBlock(ARG_CONTEXT* pContext, const ARG_WORD*) {
  // The order is offset, size, address. The zeros stand for any piece that GetArgInCSV does not
  // fill in.
  DWORD adwValues[3] = {0, 0, 0};
  GetArgInCSV(ValueOrEmpty(pContext), adwValues);
  pContext->pArgValue->dwUpdateOffset = adwValues[0];
  pContext->pArgValue->dwUpdateSize = adwValues[1];
  pContext->pArgValue->dwUpdateAddress = adwValues[2];
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActExtraDataTypes(ARG_CONTEXT* pContext, const ARG_WORD*) {
  if (pContext->pcValue == nullptr) return ARG_UNKNOWN;  // "-ets" without a list
  const char* pcValue = pContext->pcValue;
  // GetArgMultiNumber takes text it may write to, so it gets a copy and the context's value stays
  // whole.
  std::vector<char> acList(pcValue, pcValue + ZYRStrLen(pcValue) + 1);
  int aiPieces[TYPE_LIST_CAPACITY] = {0};
  int iPieces = GetArgMultiNumber(acList.data(), aiPieces, TYPE_LIST_CAPACITY);
  if (iPieces < 0) return ARG_UNKNOWN;
  // The list is built here first, so a refused one leaves the record's earlier list and count
  // alone.
  int aiKept[ARG_EXTRA_DATA_TYPE_MAX] = {0};
  int iKept = 0;
  for (int i = 0; i < iPieces; ++i) {
    // Types 2 and 3 are dropped before the limit is tested and take up no room: "1,2,3,5" keeps 1
    // and 5, with a count of 2.
    if (aiPieces[i] == 2 || aiPieces[i] == 3) continue;
    // A list that fills the array exactly is accepted; one more kept piece refuses the whole
    // token.
    if (iKept == ARG_EXTRA_DATA_TYPE_MAX) return ARG_UNKNOWN;
    aiKept[iKept++] = aiPieces[i];
  }
  ARG_VALUE* pArg = pContext->pArgValue;
  // The whole array is copied, zeros included, so a second list replaces the first instead of
  // adding to it.
  ZYRCopyMem(pArg->aiExtraDataType, aiKept, sizeof(aiKept));
  pArg->iExtraDataTypeCount = iKept;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActCustomizeData(ARG_CONTEXT* pContext, const ARG_WORD*) {
  EDT_ARGUMENT* pEdt = pContext->pEdt;
  // The count is the next free slot. With nine slots, entries 0 to 8 fit and a tenth option is
  // refused.
  if (pEdt->iCount < 0 || pEdt->iCount >= EDT_ARGUMENT_MAX) return ARG_UNKNOWN;
  int iEntry = pEdt->iCount;
  // Type and format go straight into the free slot. If the value is refused below, iCount has not
  // moved and the next option writes over them.
  if (!ParseAccessSpec(pContext->pcToken, &pEdt->abyType[iEntry], &pEdt->abyFormat[iEntry])) return ARG_UNKNOWN;
  const char* pcValue = ValueOrEmpty(pContext);
  if (ZYRStrLen(pcValue) >= EDT_VALUE_SIZE) return ARG_UNKNOWN;
  char acRaw[EDT_VALUE_SIZE] = {0};
  char acUnquoted[EDT_VALUE_SIZE] = {0};
  ZYRStrCpy(acRaw, sizeof(acRaw), pcValue);
  TrimQuoteStr(acRaw, acUnquoted, sizeof(acUnquoted));
  // Each copy takes the full EDT_VALUE_SIZE, however short the value, and belongs to the record
  // from here on.
  char* pcCopy = static_cast<char*>(AllocZeroMem(EDT_VALUE_SIZE));
  if (pcCopy != nullptr) ZYRCopyMem(pcCopy, acUnquoted, EDT_VALUE_SIZE);
  // When the allocation fails the entry is still counted, with a null value, so code that reads
  // apcValue has to test for it.
  pEdt->apcValue[iEntry] = pcCopy;
  // Raised last, once type, format and value are all in place.
  pEdt->iCount = iEntry + 1;
  return ARG_ACCEPTED;
}

// Both GUID options convert into the caller's GUID, zeroed first; the text is
// split in place by the conversion, so it works on a copy.
bool ConvertGuidText(const char* pcText, GUID* pGuid, bool* pbTooLong) {
  char acGuid[GUID_TEXT_SIZE] = {0};
  *pbTooLong = StoreText(acGuid, sizeof(acGuid), pcText) != ARG_ACCEPTED;
  // Returning before the zeroing keeps the caller's GUID when the text is too long. Text that fits
  // but does not parse has already cleared it.
  if (*pbTooLong) return false;
  ZYRSetMem(pGuid, 0, sizeof(*pGuid));
  return GuidStringToStructure(acGuid, pGuid) == 1;
}

ARG_OUTCOME ActEraseVariableGuid(ARG_CONTEXT* pContext, const ARG_WORD*) {
  char acUnquoted[GUID_TEXT_SIZE] = {0};
  // Text that is too long is turned away here, and the buffer has the same size as the one in
  // ConvertGuidText. A failure further down is therefore one of format.
  if (StoreUnquoted(acUnquoted, sizeof(acUnquoted), ValueOrEmpty(pContext)) != ARG_ACCEPTED) return ARG_UNKNOWN;
  bool bTooLong = false;
  if (ConvertGuidText(acUnquoted, pContext->pVariableGuid, &bTooLong)) return ARG_ACCEPTED;
  ShowMessage(MessageNumber::MESSAGE_VARIABLE_GUID, "");
  SetReturnCode(RETURN_CODE_INVALID_COMMAND);
  return ARG_FAILED;
}

ARG_OUTCOME ActVariableGuid(ARG_CONTEXT* pContext, const ARG_WORD*) {
  bool bTooLong = false;
  // Shares the caller's GUID with "evg:", so the later option wins. Quotes are not removed here.
  if (ConvertGuidText(ValueOrEmpty(pContext), pContext->pVariableGuid, &bTooLong)) return ARG_ACCEPTED;
  // Too long counts as an unknown token, while bad format fails with its own message. This action
  // sets no return code for either.
  if (bTooLong) return ARG_UNKNOWN;
  ZYRPrintf("GUID format is incorrect!\n");
  return ARG_FAILED;
}

ARG_OUTCOME ActChipsetRegion(ARG_CONTEXT* pContext, const ARG_WORD*) {
  // "fcr:" with nothing after it is refused before GetArgNum gets to see it.
  if (ValueOrEmpty(pContext)[0] == '\0') return ARG_UNKNOWN;
  int iRegion = 0;
  if (!GetArgNum(pContext->pcToken, &iRegion)) return ARG_UNKNOWN;
  if (iRegion < 0 || iRegion > CHIPSET_REGION_MAX_VALUE) return ARG_UNKNOWN;
  // Tested after the value, so a bad value takes no slot. The count is global, not part of the
  // option record, and the two must be reset together.
  if (g_iChipsetRegionArgCount < 0 || g_iChipsetRegionArgCount >= ARG_CHIPSET_REGION_MAX) return ARG_UNKNOWN;
  // Each use of the option appends one region in command line order. A region given twice is
  // stored twice.
  pContext->pArgValue->abyChipsetRegion[g_iChipsetRegionArgCount++] = static_cast<BYTE>(iRegion);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActGuidText(ARG_CONTEXT* pContext, const ARG_WORD*) {
  // "gu:" and "lg:" both store here, but only the row of "gu:" asks for the comparison.
  return StoreText(pContext->pArgValue->acGuidArg, ARG_TEXT_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActSerialNumber(ARG_CONTEXT* pContext, const ARG_WORD*) {
  return StoreText(pContext->pArgValue->acSerialNumber, ARG_TEXT_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActOvrixPassword(ARG_CONTEXT* pContext, const ARG_WORD*) {
  const char* pcValue = ValueOrEmpty(pContext);
  DWORD dwLength = static_cast<DWORD>(ZYRStrLen(pcValue));
  // Outside 1 to 127 characters the value is ignored, the token still accepted.
  if (dwLength == 0 || dwLength >= ARG_TEXT_SIZE) return ARG_ACCEPTED;
  // This cannot refuse, because the length was tested above. An ignored value leaves an earlier
  // password in place.
  return StoreText(pContext->pArgValue->acOvrixPassword, ARG_TEXT_SIZE, pcValue);
}

ARG_OUTCOME ActFirmwarePassword(ARG_CONTEXT* pContext, const ARG_WORD*) {
  return StoreText(pContext->pArgValue->acPwdArg, ARG_PWD_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActOemPassword(ARG_CONTEXT* pContext, const ARG_WORD*) {
  return StoreText(pContext->pArgValue->acPassArg, ARG_SHORT_TEXT_SIZE, ValueOrEmpty(pContext));
}

// Linux paths: the folder ends in "/"; an empty one is the current directory.
ARG_OUTCOME ActIniDir(ARG_CONTEXT* pContext, const ARG_WORD*) {
  const char* pcValue = ValueOrEmpty(pContext);
  DWORD dwLength = static_cast<DWORD>(ZYRStrLen(pcValue));
  if (dwLength == 0) {
    pContext->pcIniDir[0] = '\0';
    return ARG_ACCEPTED;
  }
  // Reading the last character needs at least one, which the empty case above has made sure of.
  bool bAddSeparator = pcValue[dwLength - 1] != '/';
  // The added slash is counted before anything is written: "/opt/fw" has 7 characters and needs 9
  // bytes, for "/opt/fw/" and its NUL.
  if (dwLength + (bAddSeparator ? 1 : 0) >= ARG_INI_DIR_SIZE) return ARG_UNKNOWN;
  ZYRStrCpy(pContext->pcIniDir, ARG_INI_DIR_SIZE, pcValue);
  if (bAddSeparator) ZYRStrCat(pContext->pcIniDir, ARG_INI_DIR_SIZE, "/");
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActOaText(ARG_CONTEXT* pContext, const ARG_WORD* pWord) {
  ARG_OUTCOME eOutcome = StoreText(pContext->pArgValue->acOaArg, ARG_LONG_TEXT_SIZE, ValueOrEmpty(pContext));
  // The mode follows the text: 1 for "oab:", 2 for "oac:", 4 for "oar:" and 5 for "oa:" and
  // "oaw:". When the text is refused, an earlier text and its mode stay together.
  if (eOutcome == ARG_ACCEPTED) pContext->pArgValue->iOaMode = pWord->iParam;
  return eOutcome;
}

ARG_OUTCOME ActOaDash(ARG_CONTEXT* pContext, const ARG_WORD*) {
  BYTE abyValues[4] = {0, 0, 0, 0};
  // A value that does not parse is ignored and the token still accepted. Values are collected
  // locally, so the record keeps what it had.
  if (!ParseDashNumbers(ValueOrEmpty(pContext), abyValues)) return ARG_ACCEPTED;
  ARG_VALUE* pArg = pContext->pArgValue;
  ZYRCopyMem(pArg->abyOaDashValue, abyValues, sizeof(abyValues));
  // Mode 3 has no row of its own in the table with ActOaText; it is set here because its values
  // are four bytes and not text.
  pArg->iOaMode = 3;
  pArg->bOaDashValid = 1;
  return ARG_ACCEPTED;
}

// A model name, not a path: "/" becomes "\\" as the model check expects.
ARG_OUTCOME ActModelName(ARG_CONTEXT* pContext, const ARG_WORD*) {
  char* pcName = pContext->pArgValue->acPlatformModelName;
  ARG_OUTCOME eOutcome = StoreText(pcName, ARG_TEXT_SIZE, ValueOrEmpty(pContext));
  if (eOutcome != ARG_ACCEPTED) return eOutcome;
  // One character replaces another, so the length tested by StoreText still holds: "A/B" becomes
  // "A\B".
  for (char* pc = pcName; *pc != '\0'; ++pc) {
    if (*pc == '/') *pc = '\\';
  }
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActModelListFile(ARG_CONTEXT* pContext, const ARG_WORD*) {
  const char* pcValue = ValueOrEmpty(pContext);
  // "pmcaf:" with no name falls back to the default list file.
  if (pcValue[0] == '\0') pcValue = PLATFORM_NAME_FILE_DEFAULT;
  ARG_VALUE* pArg = pContext->pArgValue;
  // Shares its member with "pmca:", where it holds a model name. Here it is a path, so its slashes
  // are kept.
  ARG_OUTCOME eOutcome = StoreText(pArg->acPlatformModelName, ARG_TEXT_SIZE, pcValue);
  if (eOutcome != ARG_ACCEPTED) return eOutcome;
  // Set before the list is read, so it stays set when the list cannot be read.
  pArg->bPlatformModelCheckFile = 1;
  // A missing list is reported there; parsing goes on either way.
  ReadPlatformNameListFrom(pArg->acPlatformModelName);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActPreserveAllSmbios(ARG_CONTEXT* pContext, const ARG_WORD*) {
  // Marks every type at once, where "-R17" marks one. The row then sets the same flag as that form
  // does.
  ZYRSetMem(pContext->pArgValue->abyPreserveSmbiosType, 1, ARG_SMBIOS_TYPE_COUNT);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActRetry(ARG_CONTEXT* pContext, const ARG_WORD*) {
  const char* pcValue = ValueOrEmpty(pContext);
  std::vector<char> acList(pcValue, pcValue + ZYRStrLen(pcValue) + 1);
  int aiValues[RETRY_LIST_CAPACITY] = {0, 0};
  int iPieces = GetArgMultiNumber(acList.data(), aiValues, RETRY_LIST_CAPACITY);
  if (iPieces < 0) return ARG_UNKNOWN;
  int iTimes = iPieces >= 1 ? aiValues[0] : 0;
  // At least one try is kept: "3,50" gives 3 tries and a delay of 50, while "0" gives 1 try and no
  // delay.
  g_iSmiErrorRetry = iTimes > 0 ? iTimes : 1;
  g_iSmiErrorRetryDelay = iPieces >= 2 ? aiValues[1] : 0;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActVerifyRetry(ARG_CONTEXT* pContext, const ARG_WORD*) {
  int iTimes = 0;
  if (!GetArgNum(pContext->pcToken, &iTimes)) return ARG_UNKNOWN;
  // Stored as given: unlike in ActRetry, 0 stays 0.
  g_iVerifyErrorRetry = iTimes;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActVariableText(ARG_CONTEXT* pContext, const ARG_WORD*) {
  // One buffer serves "uu:", "wu:" and "wv:", so the last value given is the one that all three
  // flags refer to.
  return StoreUnquoted(pContext->pArgValue->acVariableArg, ARG_VARIABLE_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActWriteHdrFile(ARG_CONTEXT* pContext, const ARG_WORD*) {
  // The option is valid only in a package. Elsewhere the failure also keeps RunArgWord from
  // setting bWriteHdrFile.
  if (pContext->bPackage) return ARG_ACCEPTED;
  ShowMessage(MessageNumber::MESSAGE_WRITEHDRFILE_ONLY, "");
  SetReturnCode(RETURN_CODE_BAD_ARGUMENT);
  return ARG_FAILED;
}

// --- The table ---------------------------------------------------------------

#define F(member) {&ARG_VALUE::member, 1}
// A row can also clear a flag: "-acb -ab" ends with the battery check on and the AC check off,
// because the later word overrides the earlier.
#define F0(member) {&ARG_VALUE::member, 0}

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

// The cast keeps a character above 127 from reaching ZYRToLower as a negative number.
int GroupOf(const char* pcWord) { return ZYRToLower(static_cast<unsigned char>(pcWord[0])); }

bool WordMatches(const char* pcWord, const ARG_WORD& sWord) {
  // Only the typed word is lowered, so each table word must begin with a lower case letter or a
  // sign such as "?".
  if (GroupOf(pcWord) != static_cast<unsigned char>(sWord.pcWord[0])) return false;
  DWORD dwLength = static_cast<DWORD>(ZYRStrLen(sWord.pcWord));
  // The extra character is the closing NUL, which makes the match exact: "c" does not match "cm".
  // A prefix word compares its own length alone, so "cm:" matches "cm:me.bin".
  return IsStringMatch(pcWord, sWord.pcWord, sWord.eMatch == ARG_WHOLE ? dwLength + 1 : dwLength);
}

// The first match wins. A new prefix word placed above a longer word that begins with it would
// hide the longer one.
const ARG_WORD* FindArgWord(const char* pcWord) {
  for (const ARG_WORD& sWord : g_asArgWords) {
    if (WordMatches(pcWord, sWord)) return &sWord;
  }
  return nullptr;
}

// "-R" and a decimal SMBIOS type: the digits up to the first other character.
bool GetSmbiosTypeWord(const char* pcWord, int* piType) {
  // The digit must follow the letter directly, so "r" alone or "rx" is not a type.
  if (GroupOf(pcWord) != 'r' || !ZYRIsDigit(static_cast<unsigned char>(pcWord[1]))) return false;
  long iType = 0;
  for (const char* pc = pcWord + 1; ZYRIsDigit(static_cast<unsigned char>(*pc)); ++pc) {
    iType = iType * 10 + (*pc - '0');
    // Tested at each digit, so a long row of digits stops here before it can overflow: 255 passes,
    // 256 is refused at its last digit. "R17x" gives 17.
    if (iType > SMBIOS_TYPE_MAX) return false;
  }
  *piType = static_cast<int>(iType);
  return true;
}

// An empty token counts as bare too, since its first character is the NUL.
bool IsBareToken(const char* pcToken) { return pcToken[0] != '-' && pcToken[0] != '/'; }

void ApplyFlags(ARG_VALUE* pArgValue, const ARG_WORD& sWord) {
  for (const ARG_FLAG& sFlag : sWord.asFlag) {
    // Unused slots are skipped. A flag not named in the row keeps the value that earlier options
    // gave it.
    if (sFlag.pbyMember != nullptr) pArgValue->*sFlag.pbyMember = sFlag.byValue;
  }
}

}  // namespace

// The context must carry the word for the lookup as well as the token and value for the actions.
// Its pointers to the caller's buffers are written without a null test.
ARG_OUTCOME RunArgWord(ARG_CONTEXT* pContext) {
  const ARG_WORD* pWord = FindArgWord(pContext->pcWord);
  if (pWord != nullptr) {
    ARG_OUTCOME eOutcome = ARG_ACCEPTED;
    // The row is passed along so that one action can serve several words through iParam.
    if (pWord->pfnAction != nullptr) eOutcome = pWord->pfnAction(pContext, pWord);
    // A refused value must not leave its option switched on, so the flags wait for the outcome.
    if (eOutcome == ARG_ACCEPTED) ApplyFlags(pContext->pArgValue, *pWord);
    return eOutcome;
  }
  int iType = 0;
  // Tried after the table, so a table word takes precedence over a type number.
  if (GetSmbiosTypeWord(pContext->pcWord, &iType)) {
    pContext->pArgValue->abyPreserveSmbiosType[iType] = 1;
    // The flag is shared with "-ra"; the array tells which types are meant.
    pContext->pArgValue->bPreserveAllSmbios = 1;
    return ARG_ACCEPTED;
  }
  if (GroupOf(pContext->pcWord) == 'r') return ARG_UNKNOWN;
  // The OEM custom word ("cus...") reaches the words of "u" and none of them.
  if (IsBareToken(pContext->pcToken) && GroupOf(pContext->pcWord) == 'u') {
    // The text kept is the token, not the word used for the lookup. One that is too long is
    // refused as unknown.
    return StoreText(pContext->pArgValue->acOemCustomWord, ARG_SHORT_TEXT_SIZE, pContext->pcToken);
  }
  return ARG_UNKNOWN;
}

// Uses the same two lookups as RunArgWord but runs no action and changes nothing. The OEM custom
// word is not covered, so it counts as unknown here although RunArgWord may accept it.
bool IsArgWordKnown(const char* pcWord) {
  int iType = 0;
  return FindArgWord(pcWord) != nullptr || GetSmbiosTypeWord(pcWord, &iType);
}
