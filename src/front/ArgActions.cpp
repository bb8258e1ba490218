// What each option word does with its value; the words themselves and the
// order they are tried in are the table of ArgWords.cpp.
#include "front/ArgActions.h"

#include <vector>

#include "base/ArgAlias.h"
#include "front/ArgFirmware.h"
#include "front/ArgParse.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/iniproc/PlatformIni.h"

namespace {

constexpr char PLATFORM_NAME_FILE_DEFAULT[] = "Platform.DOS";
constexpr int ROM_INDEX_MAX = 7;  // the firmware's index field has three bits
// The highest type accepted, so 0xFF is refused.
constexpr DWORD ROM_MAP_TYPE_MAX = 0xFE;
constexpr int CHIPSET_REGION_MAX_VALUE = 255;
constexpr int RETRY_LIST_CAPACITY = 2;  // Times,Delay
constexpr int TYPE_LIST_CAPACITY = 64;  // pieces of an -ET: list before 2 and 3 are dropped
constexpr DWORD GUID_TEXT_SIZE = 128;

// Lets an action treat a missing value like an empty one. An action that must tell them apart
// tests pcValue itself, as ActExtraDataTypes does.
const char* ValueOrEmpty(const ARG_CONTEXT* pContext) { return pContext->pcValue != nullptr ? pContext->pcValue : ""; }

// The trimming works on copies sized to the value, and the length is checked afterwards, so
// removed quotes do not count against dwSize.
ARG_OUTCOME StoreUnquoted(char* pcDest, DWORD dwSize, const char* pcValue) {
  DWORD dwLength = static_cast<DWORD>(ZYRStrLen(pcValue));
  std::vector<char> acInput(pcValue, pcValue + dwLength + 1);
  std::vector<char> acOutput(dwLength + 1, '\0');
  TrimQuoteStr(acInput.data(), acOutput.data(), dwLength + 1);
  return StoreArgText(pcDest, dwSize, acOutput.data());
}

// -CSGET and -CSSET: end the run at once with the firmware's verdict.
ARG_OUTCOME FinishRomIndexCommand(BYTE byAnswer) {
  if (byAnswer != ROM_INDEX_ANSWER_SUCCESS) {
    SetReturnCode(RETURN_CODE_OVRIX_FAILED);
  } else {
    SetReturnCodeByClass(RETURN_SUCCESSFUL);
  }
  return ARG_EXIT_NOW;
}

// A type value: hexadecimal digits, "0x" before them allowed, nothing else.
// The run-time conversion would read an empty or mistyped value as type 0,
// and type 0 is the boot block.
bool GetHexValue(const ARG_CONTEXT* pContext, DWORD dwMax, DWORD* pdwValue) {
  const char* pc = ValueOrEmpty(pContext);
  if (pc[0] == '0' && (pc[1] == 'x' || pc[1] == 'X')) pc += 2;
  // Tested after the prefix is skipped, so a bare "0x" is refused like an empty value.
  if (*pc == '\0') return false;
  DWORD dwValue = 0;
  for (; *pc != '\0'; ++pc) {
    const char c = *pc;
    int iDigit = -1;
    if (c >= '0' && c <= '9') iDigit = c - '0';
    if (c >= 'a' && c <= 'f') iDigit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') iDigit = c - 'A' + 10;
    // The limit is checked before the digit is added, so the value never passes dwMax and cannot
    // wrap. With dwMax 0xFE, "FE" passes because 15 is not above (254 - 14) / 16 = 15, while "FF"
    // fails because 15 is above (254 - 15) / 16 = 14. dwMax must be at least 15, or the
    // subtraction would wrap.
    if (iDigit < 0 || dwValue > (dwMax - static_cast<DWORD>(iDigit)) / 16) return false;
    dwValue = dwValue * 16 + static_cast<DWORD>(iDigit);
  }
  *pdwValue = dwValue;
  return true;
}

bool GetRomMapType(const ARG_CONTEXT* pContext, DWORD* pdwType) {
  return GetHexValue(pContext, ROM_MAP_TYPE_MAX, pdwType);
}

// Both GUID options convert into the caller's GUID, zeroed first; the text is
// split in place by the conversion, so it works on a copy.
bool ConvertGuidText(const char* pcText, GUID* pGuid, bool* pbTooLong) {
  char acGuid[GUID_TEXT_SIZE] = {0};
  *pbTooLong = StoreArgText(acGuid, sizeof(acGuid), pcText) != ARG_ACCEPTED;
  // The GUID is still untouched here; once past this point a failed conversion no longer leaves
  // the old GUID in place.
  if (*pbTooLong) return false;
  ZYRSetMem(pGuid, 0, sizeof(*pGuid));
  return GuidStringToStructure(acGuid, pGuid) == 1;
}

}  // namespace

// Takes the text whole or not at all: a destination of 128 bytes accepts 127 characters, and a
// longer value leaves it unchanged. pcValue must not be null, which is why callers pass it through
// ValueOrEmpty.
ARG_OUTCOME StoreArgText(char* pcDest, DWORD dwSize, const char* pcValue) {
  if (ZYRStrLen(pcValue) >= dwSize) return ARG_UNKNOWN;
  ZYRStrCpy(pcDest, dwSize, pcValue);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActForceType(ARG_CONTEXT* pContext, int iParam) {
  // iParam is used as the index without a check, so whoever passes it must keep it inside the
  // array.
  pContext->pArgValue->abyForceFlashType[iParam] = 1;
  return ARG_ACCEPTED;
}

// Here the type comes from the option's value, so GetRomMapType bounds it before it becomes an
// index. Repeated options add up, as each sets one more flag.
ARG_OUTCOME ActForceTypeValue(ARG_CONTEXT* pContext, int) {
  DWORD dwType = 0;
  if (!GetRomMapType(pContext, &dwType)) return ARG_UNKNOWN;
  pContext->pArgValue->abyForceFlashType[dwType] = 1;
  return ARG_ACCEPTED;
}

// Parsed like ActForceTypeValue, but marks the type in the ROM map's own table.
ARG_OUTCOME ActRomMapType(ARG_CONTEXT* pContext, int) {
  DWORD dwType = 0;
  if (!GetRomMapType(pContext, &dwType)) return ARG_UNKNOWN;
  pContext->pArgValue->abyFlashRomMapType[dwType] = 1;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActProtectRegion(ARG_CONTEXT* pContext, int) {
  DWORD dwType = 0;
  // The type is stored as a number and not used as an index here, so the full 32-bit range is let
  // through.
  if (!GetHexValue(pContext, 0xFFFFFFFFu, &dwType)) return ARG_UNKNOWN;
  pContext->pArgValue->dwProtectRegionType = dwType;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActBeepFrequency(ARG_CONTEXT* pContext, int) {
  int iFrequency = 0;
  // GetArgNum gets the whole token, not the value cut from it; the other number options do the
  // same.
  if (!GetArgNum(pContext->pcToken, &iFrequency)) return ARG_UNKNOWN;
  pContext->pArgValue->dwBeepFrequency = static_cast<DWORD>(iFrequency);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActAmdDualRom(ARG_CONTEXT*, int) {
  // Goes straight into the shared settings instead of the argument record, so it holds as soon as
  // the word is parsed.
  g_sIniValue.sSelectFlashRom.bAmdDualRom = 1;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActBaseArg(ARG_CONTEXT* pContext, int) {
  pContext->pArgValue->dwBaseArg = 0;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActSizeArg(ARG_CONTEXT* pContext, int) {
  pContext->pArgValue->dwSizeArg = 0;
  return ARG_ACCEPTED;
}

// The value is stored as it stands, quotes included; ActArgFileNameUnquoted fills the same field
// without them.
ARG_OUTCOME ActArgFileName(ARG_CONTEXT* pContext, int) {
  return StoreArgText(pContext->pArgValue->acArgFileName, ARG_TEXT_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActArgFileNameUnquoted(ARG_CONTEXT* pContext, int) {
  return StoreUnquoted(pContext->pArgValue->acArgFileName, ARG_TEXT_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActEcFile(ARG_CONTEXT* pContext, int) {
  return StoreArgText(pContext->pArgValue->acEcArgument, ARG_TEXT_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActEraseVariableFile(ARG_CONTEXT* pContext, int) {
  // The destination belongs to the context, not to ARG_VALUE, and must have room for
  // ARG_ERASE_FILE_SIZE bytes.
  return StoreArgText(pContext->pcEraseVariableFile, ARG_ERASE_FILE_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActSelectRom(ARG_CONTEXT* pContext, int) {
  int iNumber = 0;
  // Read before the settings are touched, so a bad number does not leave the selection enabled.
  if (!GetArgNum(pContext->pcToken, &iNumber)) return ARG_UNKNOWN;
  g_sIniValue.sSelectFlashRom.bEnable = 1;
  g_sIniValue.sSelectFlashRom.iSelectNumber = iNumber;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActRomIndexGet(ARG_CONTEXT*, int) {
  // 255 is what gets printed when the query leaves these two as they are.
  int iNumOfRoms = 255;
  int iCurrentRom = 255;
  BYTE byAnswer = QueryBiosRomIndexEarly(&iNumOfRoms, &iCurrentRom);
  // Printed before the verdict is looked at, so the line appears for a failed query as well.
  ZYRPrintf("iNumOfROMs = %d, iCurrROM = %d\n", iNumOfRoms, iCurrentRom);
  return FinishRomIndexCommand(byAnswer);
}

ARG_OUTCOME ActRomIndexSet(ARG_CONTEXT* pContext, int) {
  int iIndex = 0;
  if (!GetArgNum(pContext->pcToken, &iIndex)) return ARG_UNKNOWN;
  // A larger index would spill into the neighbouring bits and select another ROM.
  if (iIndex < 0 || iIndex > ROM_INDEX_MAX) return ARG_UNKNOWN;
  ZYRPrintf("cs = %d\n", iIndex);
  // The firmware is called while the options are still being parsed; the words after this one are
  // not acted on, as the outcome ends the run.
  return FinishRomIndexCommand(SelectBiosRomIndexEarly(iIndex));
}

ARG_OUTCOME ActLogFileOn(ARG_CONTEXT*, int) {
  g_bLogFileFlag = 1;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActErrorOutMode(ARG_CONTEXT*, int) {
  g_bErrorOutMode = 1;
  // Removes what an earlier run left, so that old errors are not taken for this run's. The result
  // is ignored, since there may be no such file.
  ZYRRemove(ERROR_OUT_FILE_NAME);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActDebugOn(ARG_CONTEXT*, int) {
  SetDebugMode(1);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActDebugOff(ARG_CONTEXT*, int) {
  SetDebugMode(0);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActNoSysRq(ARG_CONTEXT*, int) {
  ClearSysRqFlagEarly();
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActUpdateBlock(ARG_CONTEXT* pContext, int) {
  DWORD adwValues[3] = {0, 0, 0};
  if (!GetArgInCSV(ValueOrEmpty(pContext), adwValues)) return ARG_UNKNOWN;
  pContext->pArgValue->dwUpdateOffset = adwValues[0];
  pContext->pArgValue->dwUpdateSize = adwValues[1];
  pContext->pArgValue->dwUpdateAddress = adwValues[2];
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActExtraDataTypes(ARG_CONTEXT* pContext, int) {
  if (pContext->pcValue == nullptr) return ARG_UNKNOWN;  // "-ets" without a list
  const char* pcValue = pContext->pcValue;
  // The list parser takes writable text, so it gets a copy and the value itself stays whole.
  std::vector<char> acList(pcValue, pcValue + ZYRStrLen(pcValue) + 1);
  int aiPieces[TYPE_LIST_CAPACITY] = {0};
  int iPieces = GetArgMultiNumber(acList.data(), aiPieces, TYPE_LIST_CAPACITY);
  if (iPieces < 0) return ARG_UNKNOWN;
  int aiKept[ARG_EXTRA_DATA_TYPE_MAX] = {0};
  int iKept = 0;
  // "1,2,3,4" keeps 1 and 4, in their order; duplicates are kept too. The limit is tested after 2
  // and 3 are skipped, so they use up no room.
  for (int i = 0; i < iPieces; ++i) {
    if (aiPieces[i] == 2 || aiPieces[i] == 3) continue;
    if (iKept == ARG_EXTRA_DATA_TYPE_MAX) return ARG_UNKNOWN;
    aiKept[iKept++] = aiPieces[i];
  }
  ARG_VALUE* pArg = pContext->pArgValue;
  // The whole array is copied, zeros behind the last type included, so a repeated option replaces
  // the earlier list completely. Nothing is stored until the full list has passed.
  ZYRCopyMem(pArg->aiExtraDataType, aiKept, sizeof(aiKept));
  pArg->iExtraDataTypeCount = iKept;
  return ARG_ACCEPTED;
}

// Each use of the option appends one entry, made of type, format and value at the same index of
// three arrays.
ARG_OUTCOME ActCustomizeData(ARG_CONTEXT* pContext, int) {
  EDT_ARGUMENT* pEdt = pContext->pEdt;
  if (pEdt->iCount < 0 || pEdt->iCount >= EDT_ARGUMENT_MAX) return ARG_UNKNOWN;
  int iEntry = pEdt->iCount;
  // Writes into the entry before it is counted. If this or a later step refuses the token, iCount
  // stays the same and the next option uses the slot again.
  if (!ParseAccessSpec(pContext->pcToken, &pEdt->abyType[iEntry], &pEdt->abyFormat[iEntry])) return ARG_UNKNOWN;
  const char* pcValue = ValueOrEmpty(pContext);
  // Measured with the quotes still on, so they count against EDT_VALUE_SIZE here.
  if (ZYRStrLen(pcValue) >= EDT_VALUE_SIZE) return ARG_UNKNOWN;
  char acRaw[EDT_VALUE_SIZE] = {0};
  char acUnquoted[EDT_VALUE_SIZE] = {0};
  ZYRStrCpy(acRaw, sizeof(acRaw), pcValue);
  TrimQuoteStr(acRaw, acUnquoted, sizeof(acUnquoted));
  // The copy passes to pEdt and has a fixed size of EDT_VALUE_SIZE, zero-filled behind the text.
  // When it cannot be allocated the entry is still counted, with a null value.
  char* pcCopy = static_cast<char*>(AllocZeroMem(EDT_VALUE_SIZE));
  if (pcCopy != nullptr) ZYRCopyMem(pcCopy, acUnquoted, EDT_VALUE_SIZE);
  pEdt->apcValue[iEntry] = pcCopy;
  pEdt->iCount = iEntry + 1;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActEraseVariableGuid(ARG_CONTEXT* pContext, int) {
  char acUnquoted[GUID_TEXT_SIZE] = {0};
  // The unquoted text already fits GUID_TEXT_SIZE, so the conversion below can fail only on the
  // format and bTooLong needs no look.
  if (StoreUnquoted(acUnquoted, sizeof(acUnquoted), ValueOrEmpty(pContext)) != ARG_ACCEPTED) return ARG_UNKNOWN;
  bool bTooLong = false;
  if (ConvertGuidText(acUnquoted, pContext->pVariableGuid, &bTooLong)) return ARG_ACCEPTED;
  ShowMessage(MessageNumber::MESSAGE_VARIABLE_GUID, "");
  SetReturnCode(RETURN_CODE_INVALID_COMMAND);
  // ARG_FAILED rather than ARG_UNKNOWN: the option was recognised, and its own message has been
  // shown.
  return ARG_FAILED;
}

// Takes the value without removing quotes. Too long a text makes the token unknown, while a
// malformed GUID gets its own message and fails.
ARG_OUTCOME ActVariableGuid(ARG_CONTEXT* pContext, int) {
  bool bTooLong = false;
  if (ConvertGuidText(ValueOrEmpty(pContext), pContext->pVariableGuid, &bTooLong)) return ARG_ACCEPTED;
  if (bTooLong) return ARG_UNKNOWN;
  ZYRPrintf("GUID format is incorrect!\n");
  return ARG_FAILED;
}

ARG_OUTCOME ActChipsetRegion(ARG_CONTEXT* pContext, int) {
  // An empty value is refused before the number is read, so it cannot pass for region 0.
  if (ValueOrEmpty(pContext)[0] == '\0') return ARG_UNKNOWN;
  int iRegion = 0;
  if (!GetArgNum(pContext->pcToken, &iRegion)) return ARG_UNKNOWN;
  if (iRegion < 0 || iRegion > CHIPSET_REGION_MAX_VALUE) return ARG_UNKNOWN;
  // The count is global and grows with each use of the option, so the slot is checked before it is
  // written. Repeated regions are kept as separate entries.
  if (g_iChipsetRegionArgCount < 0 || g_iChipsetRegionArgCount >= ARG_CHIPSET_REGION_MAX) return ARG_UNKNOWN;
  pContext->pArgValue->abyChipsetRegion[g_iChipsetRegionArgCount++] = static_cast<BYTE>(iRegion);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActGuidText(ARG_CONTEXT* pContext, int) {
  return StoreArgText(pContext->pArgValue->acGuidArg, ARG_TEXT_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActSerialNumber(ARG_CONTEXT* pContext, int) {
  return StoreArgText(pContext->pArgValue->acSerialNumber, ARG_TEXT_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActOvrixPassword(ARG_CONTEXT* pContext, int) {
  const char* pcValue = ValueOrEmpty(pContext);
  DWORD dwLength = static_cast<DWORD>(ZYRStrLen(pcValue));
  // Outside 1 to 127 characters the value is ignored, the token still accepted.
  if (dwLength == 0 || dwLength >= ARG_TEXT_SIZE) return ARG_ACCEPTED;
  return StoreArgText(pContext->pArgValue->acOvrixPassword, ARG_TEXT_SIZE, pcValue);
}

ARG_OUTCOME ActFirmwarePassword(ARG_CONTEXT* pContext, int) {
  return StoreArgText(pContext->pArgValue->acPwdArg, ARG_PWD_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActOemPassword(ARG_CONTEXT* pContext, int) {
  return StoreArgText(pContext->pArgValue->acPassArg, ARG_SHORT_TEXT_SIZE, ValueOrEmpty(pContext));
}

// Linux paths: the folder ends in "/"; an empty one is the current directory.
ARG_OUTCOME ActIniDir(ARG_CONTEXT* pContext, int) {
  const char* pcValue = ValueOrEmpty(pContext);
  DWORD dwLength = static_cast<DWORD>(ZYRStrLen(pcValue));
  if (dwLength == 0) {
    pContext->pcIniDir[0] = '\0';
    return ARG_ACCEPTED;
  }
  // The empty value has returned above, so dwLength - 1 is a valid index.
  bool bAddSeparator = pcValue[dwLength - 1] != '/';
  // Counts the "/" still to be added: "/tmp/ini" has 8 characters, becomes 9 with the separator
  // and needs 10 bytes with its NUL. Without this the append below could run out of room.
  if (dwLength + (bAddSeparator ? 1 : 0) >= ARG_INI_DIR_SIZE) return ARG_UNKNOWN;
  ZYRStrCpy(pContext->pcIniDir, ARG_INI_DIR_SIZE, pcValue);
  if (bAddSeparator) ZYRStrCat(pContext->pcIniDir, ARG_INI_DIR_SIZE, "/");
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActOaText(ARG_CONTEXT* pContext, int iParam) {
  ARG_OUTCOME eOutcome = StoreArgText(pContext->pArgValue->acOaArg, ARG_LONG_TEXT_SIZE, ValueOrEmpty(pContext));
  // The mode changes only together with the text, so a refused value leaves the earlier pair
  // intact.
  if (eOutcome == ARG_ACCEPTED) pContext->pArgValue->iOaMode = iParam;
  return eOutcome;
}

ARG_OUTCOME ActOaDash(ARG_CONTEXT* pContext, int) {
  BYTE abyValues[4] = {0, 0, 0, 0};
  // A value that does not parse is ignored and the token still accepted; mode and flag then keep
  // what they had.
  if (!ParseDashNumbers(ValueOrEmpty(pContext), abyValues)) return ARG_ACCEPTED;
  ARG_VALUE* pArg = pContext->pArgValue;
  ZYRCopyMem(pArg->abyOaDashValue, abyValues, sizeof(abyValues));
  // ActOaText sets the same field from its parameter, so the last of these options decides the
  // mode.
  pArg->iOaMode = 3;
  pArg->bOaDashValid = 1;
  return ARG_ACCEPTED;
}

// A model name, not a path: "/" becomes "\\" as the model check expects.
ARG_OUTCOME ActModelName(ARG_CONTEXT* pContext, int) {
  char* pcName = pContext->pArgValue->acPlatformModelName;
  ARG_OUTCOME eOutcome = StoreArgText(pcName, ARG_TEXT_SIZE, ValueOrEmpty(pContext));
  if (eOutcome != ARG_ACCEPTED) return eOutcome;
  // Done in place on the stored copy; one character replaces one, so the length stays the same.
  for (char* pc = pcName; *pc != '\0'; ++pc) {
    if (*pc == '/') *pc = '\\';
  }
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActModelListFile(ARG_CONTEXT* pContext, int) {
  const char* pcValue = ValueOrEmpty(pContext);
  // The option may stand without a value, in which case the default list name is used.
  if (pcValue[0] == '\0') pcValue = PLATFORM_NAME_FILE_DEFAULT;
  ARG_VALUE* pArg = pContext->pArgValue;
  ARG_OUTCOME eOutcome = StoreArgText(pArg->acPlatformModelName, ARG_TEXT_SIZE, pcValue);
  if (eOutcome != ARG_ACCEPTED) return eOutcome;
  // acPlatformModelName now holds a file name, where ActModelName puts a model name; this flag
  // tells the two apart.
  pArg->bPlatformModelCheckFile = 1;
  // A missing list is reported there; parsing goes on either way.
  ReadPlatformNameListFrom(pArg->acPlatformModelName);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActPreserveAllSmbios(ARG_CONTEXT* pContext, int) {
  // One byte per SMBIOS type, and each is set to 1.
  ZYRSetMem(pContext->pArgValue->abyPreserveSmbiosType, 1, ARG_SMBIOS_TYPE_COUNT);
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActRetry(ARG_CONTEXT* pContext, int) {
  const char* pcValue = ValueOrEmpty(pContext);
  std::vector<char> acList(pcValue, pcValue + ZYRStrLen(pcValue) + 1);
  int aiValues[RETRY_LIST_CAPACITY] = {0, 0};
  int iPieces = GetArgMultiNumber(acList.data(), aiValues, RETRY_LIST_CAPACITY);
  if (iPieces < 0) return ARG_UNKNOWN;
  // "5,200" gives 5 tries and a delay of 200. A missing count, or one below 1, becomes 1, and a
  // missing delay becomes 0.
  int iTimes = iPieces >= 1 ? aiValues[0] : 0;
  g_iSmiErrorRetry = iTimes > 0 ? iTimes : 1;
  g_iSmiErrorRetryDelay = iPieces >= 2 ? aiValues[1] : 0;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActVerifyRetry(ARG_CONTEXT* pContext, int) {
  int iTimes = 0;
  if (!GetArgNum(pContext->pcToken, &iTimes)) return ARG_UNKNOWN;
  // Stored as given, without the lower limit of 1 that ActRetry applies.
  g_iVerifyErrorRetry = iTimes;
  return ARG_ACCEPTED;
}

ARG_OUTCOME ActVariableText(ARG_CONTEXT* pContext, int) {
  return StoreUnquoted(pContext->pArgValue->acVariableArg, ARG_VARIABLE_SIZE, ValueOrEmpty(pContext));
}

ARG_OUTCOME ActWriteHdrFile(ARG_CONTEXT* pContext, int) {
  // Only a package run may use this option; elsewhere it stops with a message and a bad-argument
  // code. The value itself is not stored here.
  if (pContext->bPackage) return ARG_ACCEPTED;
  ShowMessage(MessageNumber::MESSAGE_WRITEHDRFILE_ONLY, "");
  SetReturnCode(RETURN_CODE_BAD_ARGUMENT);
  return ARG_FAILED;
}
