#include "base/iniproc/PlatformIni.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/CommFunc.h"
#include "base/LogFile.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/iniproc/IniReader.h"

int g_iSmiErrorRetry = SMI_ERROR_RETRY_DEFAULT;
int g_iSmiErrorRetryDelay = SMI_ERROR_RETRY_DELAY_DEFAULT;
int g_iVerifyErrorRetry = VERIFY_ERROR_RETRY_DEFAULT;

char g_acIniPassingSections[INI_PASSING_DATA_SIZE];
char g_acIniPassingKeys[INI_PASSING_DATA_SIZE];
char g_acIniPassingValues[INI_PASSING_DATA_SIZE];

static_assert(INI_TEXT_MAX == static_cast<int>(INI_VALUE_BUFFER_SIZE), "a settings text holds one value");

namespace {

constexpr bool REC = true;
constexpr bool NOREC = false;
constexpr int NAMED_FORCE_FLASH_TYPES = 8;
// Type#FE has no key: the named types and the options reach it.
constexpr int FORCE_FLASH_TYPE_KEYS = 0xFE;

// Once a passing-data string has refused an entry it takes no more, so that
// what it holds stays a prefix of the recorded sequence.
bool s_abPassingDataFull[3];

struct PASS {
  INI_VALUE* psIni;
  const char* pcText;
  DWORD dwSize;
  bool bFirstPass;
  int aiNamedType[NAMED_FORCE_FLASH_TYPES];  // [ForceFlash] named keys, before they decide their types
};

enum class RULE {
  TEXT,
  INT,
  HEX,
  FLAG_IS_ONE,  // 1 only for exactly 1
  FLAG,         // 1 for anything but 0
  BYTE_LOW,     // low eight bits
  CODE,
  INT_AT_MOST_4,
  TEXT_PAIR,
  DATA_TYPE_LIST,
  SECTION_EXISTS,
  CLEAR_INT,  // no key: the field is cleared
  CUSTOM,     // a rule of its own (pfnCustom)
};

enum class WHEN { ALWAYS, FIRST_PASS };

// One row reads one key, or a run of numbered or listed keys into consecutive fields.
struct INI_KEY {
  const char* pcSection;
  const char* pcKey;  // a format of the key number when the row is numbered
  RULE eRule;
  void* pField;
  bool bRecord;
  int iCount = 1;
  int iFirst = 0;                         // number of the first key
  int iGroup = -1;                        // first number of a two-number format
  const char* const* ppcNames = nullptr;  // listed keys in place of a format
  DWORD dwStride = 0;                     // bytes between the fields of consecutive keys
  void* pSecond = nullptr;                // second output of a pair
  DWORD* pdwPresent = nullptr;            // bit n set when the n-th key is found
  WHEN eWhen = WHEN::ALWAYS;
  const BYTE* pbyGuard = nullptr;  // rows read only while this is 0 at their first row
  void (*pfnCustom)(PASS&) = nullptr;

  INI_KEY Numbered(int iKeys, int iFirstNumber, DWORD dwFieldStride) const {
    INI_KEY s = *this;
    s.iCount = iKeys;
    s.iFirst = iFirstNumber;
    s.dwStride = dwFieldStride;
    return s;
  }
  INI_KEY InGroup(int iGroupNumber) const {
    INI_KEY s = *this;
    s.iGroup = iGroupNumber;
    return s;
  }
  template <size_t N>
  INI_KEY Listed(const char* const (&apcNames)[N], DWORD dwFieldStride) const {
    INI_KEY s = *this;
    s.ppcNames = apcNames;
    s.iCount = static_cast<int>(N);
    s.dwStride = dwFieldStride;
    return s;
  }
  INI_KEY Second(void* pSecondField) const {
    INI_KEY s = *this;
    s.pSecond = pSecondField;
    return s;
  }
  INI_KEY Present(DWORD* pdwMask) const {
    INI_KEY s = *this;
    s.pdwPresent = pdwMask;
    return s;
  }
  INI_KEY FirstPassOnly() const {
    INI_KEY s = *this;
    s.eWhen = WHEN::FIRST_PASS;
    return s;
  }
  INI_KEY WhileZero(const BYTE* pbyEnable) const {
    INI_KEY s = *this;
    s.pbyGuard = pbyEnable;
    return s;
  }
};

INI_KEY Key(const char* pcSection, const char* pcKey, RULE eRule, void* pField, bool bRecord) {
  INI_KEY s{};
  s.pcSection = pcSection;
  s.pcKey = pcKey;
  s.eRule = eRule;
  s.pField = pField;
  s.bRecord = bRecord;
  return s;
}

INI_KEY Custom(const char* pcSection, void (*pfnCustom)(PASS&)) {
  INI_KEY s = Key(pcSection, "", RULE::CUSTOM, nullptr, NOREC);
  s.pfnCustom = pfnCustom;
  return s;
}

// Decimal as the run-time library reads it, saturated to the int range.
int DecimalTextToInt(const char* pcText) {
  long long llValue = strtoll(pcText, nullptr, 10);
  if (llValue > INT_MAX) return INT_MAX;
  if (llValue < INT_MIN) return INT_MIN;
  return static_cast<int>(llValue);
}

int ReadCode(const char* pcSection, const char* pcKey, int iDefault, const char* pcText, DWORD dwSize, bool bRecord,
             bool* pbFound) {
  char acValue[INI_TEXT_MAX] = {0};
  *pbFound = false;
  if (!IniGetStringN(pcSection, pcKey, acValue, sizeof(acValue), pcText, dwSize, bRecord)) return iDefault;
  char* pcComma = ZYRStrChr(acValue, ',');
  if (pcComma != nullptr) {
    if (pcComma == acValue && pcComma[1] == '\0') return iDefault;
    *pcComma = '\0';
  }
  *pbFound = true;
  return DecimalTextToInt(acValue);
}

BYTE* BytePtr(void* pField, DWORD dwOffset) { return static_cast<BYTE*>(pField) + dwOffset; }
int* IntPtr(void* pField, DWORD dwOffset) { return reinterpret_cast<int*>(BytePtr(pField, dwOffset)); }

void KeyName(const INI_KEY& sRow, int iIndex, char* pcName, DWORD dwSize) {
  if (sRow.ppcNames != nullptr) {
    ZYRStrCpy(pcName, dwSize, sRow.ppcNames[iIndex]);
  } else if (sRow.iGroup >= 0) {
    ZYRSnprintf(pcName, dwSize, sRow.pcKey, sRow.iGroup, sRow.iFirst + iIndex);
  } else if (sRow.iCount > 1) {
    ZYRSnprintf(pcName, dwSize, sRow.pcKey, sRow.iFirst + iIndex);
  } else {
    ZYRStrCpy(pcName, dwSize, sRow.pcKey);
  }
}

void ReadOneKey(const INI_KEY& sRow, int iIndex, const char* pcKey, PASS& sPass) {
  const DWORD dwOffset = sRow.dwStride * static_cast<DWORD>(iIndex);
  const char* pcSection = sRow.pcSection;
  const char* pcText = sPass.pcText;
  const DWORD dwSize = sPass.dwSize;
  BYTE* pbyField = BytePtr(sRow.pField, dwOffset);
  int* piField = IntPtr(sRow.pField, dwOffset);
  switch (sRow.eRule) {
    case RULE::TEXT:
      IniGetStringN(pcSection, pcKey, reinterpret_cast<char*>(pbyField), INI_TEXT_MAX, pcText, dwSize, sRow.bRecord);
      break;
    case RULE::INT:
      *piField = IniGetInt(pcSection, pcKey, *piField, pcText, dwSize, sRow.bRecord);
      break;
    case RULE::HEX: {
      DWORD* pdwField = reinterpret_cast<DWORD*>(pbyField);
      *pdwField = IniGetHex(pcSection, pcKey, *pdwField, pcText, dwSize, sRow.bRecord);
      break;
    }
    case RULE::FLAG_IS_ONE:
      *pbyField = IniGetInt(pcSection, pcKey, *pbyField, pcText, dwSize, sRow.bRecord) == 1 ? 1 : 0;
      break;
    case RULE::FLAG:
      *pbyField = IniGetInt(pcSection, pcKey, *pbyField, pcText, dwSize, sRow.bRecord) != 0 ? 1 : 0;
      break;
    case RULE::BYTE_LOW:
      *pbyField = static_cast<BYTE>(IniGetInt(pcSection, pcKey, *pbyField, pcText, dwSize, sRow.bRecord) & 0xFF);
      break;
    case RULE::CODE: {
      bool bFound = false;
      *piField = ReadCode(pcSection, pcKey, *piField, pcText, dwSize, sRow.bRecord, &bFound);
      if (bFound && sRow.pdwPresent != nullptr) *sRow.pdwPresent |= 1u << iIndex;
      break;
    }
    case RULE::INT_AT_MOST_4: {
      int iValue = IniGetInt(pcSection, pcKey, *piField, pcText, dwSize, sRow.bRecord);
      *piField = iValue > 4 ? 4 : iValue;
      break;
    }
    case RULE::TEXT_PAIR:
      IniGetStringPair(pcSection, pcKey, reinterpret_cast<char*>(pbyField),
                       reinterpret_cast<char*>(BytePtr(sRow.pSecond, dwOffset)), pcText, dwSize, sRow.bRecord);
      break;
    case RULE::DATA_TYPE_LIST: {
      INI_UPDATE_EXTRA_DATA* psExtra = static_cast<INI_UPDATE_EXTRA_DATA*>(sRow.pField);
      IniGetDataTypeList(pcSection, pcKey, psExtra->acDataType, &psExtra->iDataTypeCount, psExtra->aiDataType, pcText,
                         dwSize, sRow.bRecord);
      break;
    }
    case RULE::SECTION_EXISTS:
      *pbyField = IniSectionExists(pcSection, pcText, dwSize) ? 1 : 0;
      break;
    case RULE::CLEAR_INT:
      *piField = 0;
      break;
    case RULE::CUSTOM:
      sRow.pfnCustom(sPass);
      break;
  }
}

void ReadKeys(const std::vector<INI_KEY>& asRows, PASS& sPass) {
  const BYTE* pbyGuard = nullptr;
  bool bGuardOpen = true;
  for (const INI_KEY& sRow : asRows) {
    // A guarded section is decided once, before its own Enable key is read.
    if (sRow.pbyGuard != pbyGuard) {
      pbyGuard = sRow.pbyGuard;
      bGuardOpen = pbyGuard == nullptr || *pbyGuard == 0;
    }
    if (!bGuardOpen) continue;
    if (sRow.eWhen == WHEN::FIRST_PASS && !sPass.bFirstPass) continue;
    for (int i = 0; i < sRow.iCount; ++i) {
      char acKey[64];
      KeyName(sRow, i, acKey, sizeof(acKey));
      ReadOneKey(sRow, i, acKey, sPass);
    }
  }
}

// A verify count below 1 would never write a block.
void SetVerifyRetry(int iCount) { g_iVerifyErrorRetry = iCount < 1 ? 1 : iCount; }

// A negative delay would wait for weeks; such a value is not taken.
void SetRetryDelay(int iDelay) {
  if (iDelay < 0) {
    LogPrint(__func__, "Retry delay %d ignored, keeping %d\n", iDelay, g_iSmiErrorRetryDelay);
    return;
  }
  g_iSmiErrorRetryDelay = iDelay;
}

// The first pass starts from fixed defaults, so it always replaces the verify
// count and the delay that the options gave; later passes keep what they find.
void ReadRetrySettings(PASS& sPass) {
  const char* pcText = sPass.pcText;
  const DWORD dwSize = sPass.dwSize;
  if (sPass.bFirstPass) {
    int iErrorRetry = IniGetInt("Others", "ErrorRetry", 1, pcText, dwSize, REC);
    int iVerifyRetry = IniGetInt("Others", "VerifyErrorRetry", VERIFY_ERROR_RETRY_DEFAULT, pcText, dwSize, REC);
    SetVerifyRetry(iErrorRetry != 1 ? iErrorRetry : iVerifyRetry);
    int iErrorDelay = IniGetInt("Others", "ErrorRetryDelay", SMI_ERROR_RETRY_DELAY_DEFAULT, pcText, dwSize, REC);
    int iSmiDelay = IniGetInt("Others", "SMIErrorRetryDelay", SMI_ERROR_RETRY_DELAY_DEFAULT, pcText, dwSize, REC);
    SetRetryDelay(iErrorDelay != SMI_ERROR_RETRY_DELAY_DEFAULT ? iErrorDelay : iSmiDelay);
  } else {
    SetVerifyRetry(IniGetInt("Others", "VerifyErrorRetry", g_iVerifyErrorRetry, pcText, dwSize, REC));
    SetRetryDelay(IniGetInt("Others", "SMIErrorRetryDelay", g_iSmiErrorRetryDelay, pcText, dwSize, REC));
  }
  g_iSmiErrorRetry = IniGetInt("Others", "SMIErrorRetry", g_iSmiErrorRetry, pcText, dwSize, REC);
}

void SetLogSwitch(PASS& sPass) { g_bLogFileFlag = sPass.psIni->sLogFile.iFlag != 0 ? 1 : 0; }

void ReadCmosOffset(PASS& sPass) {
  DWORD dwSecond = 0;
  DWORD dwFirst =
      IniGetHexPair("Log_file", "CMOS_OFFSET", INI_CMOS_OFFSET_UNSET, &dwSecond, sPass.pcText, sPass.dwSize, REC);
  DWORD* adwOffset = sPass.psIni->sLogFile.adwCmosOffset;
  if (dwFirst != INI_CMOS_OFFSET_UNSET) adwOffset[0] = dwFirst;
  if (dwSecond != INI_CMOS_OFFSET_UNSET) adwOffset[1] = dwSecond;
}

// The ROM-map types that [ForceFlash] names, in the order their keys are read.
constexpr const char* NAMED_FORCE_FLASH_KEYS[NAMED_FORCE_FLASH_TYPES] = {"BB_PEI", "CPU_Microcode", "Variable", "DXE",
                                                                         "EC",     "Password",      "OEM_NVS",  "Logo"};
constexpr int NAMED_FORCE_FLASH_TYPE[NAMED_FORCE_FLASH_TYPES] = {
    FORCE_FLASH_TYPE_BB_PEI, FORCE_FLASH_TYPE_CPU_MICROCODE, FORCE_FLASH_TYPE_VARIABLE, FORCE_FLASH_TYPE_DXE,
    FORCE_FLASH_TYPE_EC,     FORCE_FLASH_TYPE_PASSWORD,      FORCE_FLASH_TYPE_OEM_NVS,  FORCE_FLASH_TYPE_LOGO};

// The named keys decide their types: a Type#nn of the same type has no effect.
void ApplyNamedForceFlashTypes(PASS& sPass) {
  for (int i = 0; i < NAMED_FORCE_FLASH_TYPES; ++i) {
    sPass.psIni->sForceFlash.aiType[NAMED_FORCE_FLASH_TYPE[i]] = sPass.aiNamedType[i];
  }
}

constexpr const char* UI_KEYS_BEFORE_GAP[] = {"Confirm", "Silent"};
constexpr const char* UI_KEYS[] = {"DisplayID",
                                   "BrenoxInfo",
                                   "VersionInfo",
                                   "GroupInfo",
                                   "ConfirmInfo",
                                   "ConfirmInfoRDate",
                                   "OnFlashingBeep",
                                   "OnFlashingBeepDelayTime",
                                   "DisableMouseAndKeyboardInput",
                                   "BeforeRunToolDelayTime",
                                   "ProgramStartToWrongMessageBox",
                                   "GetFDFileButton",
                                   "DelayBeforeFlash",
                                   "DisableAccessRightWarningMessage",
                                   "ShowCustomizeMessageOnConfirmDialogOnly"};
constexpr const char* OTHERS_INT_KEYS[] = {"ClearCMOS", "FlashDevice", "DisableCompare", "DisableVerify"};
constexpr const char* AC_ADAPTER_KEYS[] = {"Flag", "BatteryCheck", "BatteryBound", "BatteryMethod"};
constexpr const char* FLASH_COMPLETE_INT_KEYS[] = {"Dialog", "Counter", "ActionOverride"};
// Bit n of dwKeysPresent follows this order.
constexpr const char* RETURN_ERROR_CODE_KEYS[] = {
    "FileNotFound", "ErrorBeforeFlash", "BatteryNotConnect", "BatteryCapacityNotEnough",
    "WriteROMFail", "WriteECFail",      "WriteExtraDataFail"};
constexpr const char* RETURN_CODE_DEFINITION_KEYS[] = {"RETURN_SUCCESSFUL", "RETURN_MODEL_CHECK_FAIL",
                                                       "RETURN_AC_NOT_CONNECT", "RETURN_LOAD_DRIVER_FAIL",
                                                       "RETURN_NEED_REBOOT"};
constexpr const char* VARIABLE_KEYS[] = {"Flag",
                                         "SystemManufacturer",
                                         "BoardManufacturer",
                                         "SystemProductName",
                                         "SystemSerialNumber",
                                         "Uuid",
                                         "POSTInfo",
                                         "Version",
                                         "SLP",
                                         "Setup",
                                         "BootPriority",
                                         "LastBootRecord",
                                         "AcpiGlobalVariable",
                                         "SLP2M",
                                         "SLP2P"};
constexpr const char* PASSWORD_CHECK_TEXT_KEYS[] = {"MsgCaption", "MsgPreface", "MsgSuccess", "MsgFailure"};
constexpr const char* OA_RETURN_CODE_KEYS[] = {
    "Success",           "InvalidParameter",   "WriteError",         "BiosInterfaceError",
    "InputFileNotFound", "InputFileSizeError", "CompareFileNotSame", "CannotCreateFile",
    "DeleteError",       "UnlockError",        "OtherError"};
constexpr const char* UPDATE_EC_TAIL_KEYS[] = {"BIOS_Only", "Action_20h", "EC_BlockSize", "Ignore_21h"};
constexpr const char* REGION_KEYS[] = {"BIOS", "GbE", "ME", "DESC", "Platform_Data"};

constexpr DWORD INT_STRIDE = sizeof(int);
constexpr DWORD TEXT_STRIDE = INI_TEXT_MAX;

static_assert(offsetof(INI_UI, iShowCustomizeMessageOnConfirmDialogOnly) - offsetof(INI_UI, iDisplayId) ==
              (KAVRIT_ARRAY_COUNT(UI_KEYS) - 1) * sizeof(int));
static_assert(offsetof(INI_OTHERS, iDisableVerify) - offsetof(INI_OTHERS, iClearCmos) ==
              (KAVRIT_ARRAY_COUNT(OTHERS_INT_KEYS) - 1) * sizeof(int));
static_assert(sizeof(INI_AC_ADAPTER) == KAVRIT_ARRAY_COUNT(AC_ADAPTER_KEYS) * sizeof(int));
static_assert(offsetof(INI_RETURN_ERROR_CODE, dwKeysPresent) ==
              KAVRIT_ARRAY_COUNT(RETURN_ERROR_CODE_KEYS) * sizeof(int));
static_assert(offsetof(INI_RETURN_CODE_DEFINITION, dwKeysPresent) ==
              KAVRIT_ARRAY_COUNT(RETURN_CODE_DEFINITION_KEYS) * sizeof(int));
static_assert(offsetof(INI_UPDATE_EC, iIgnore21h) - offsetof(INI_UPDATE_EC, iBiosOnly) ==
              (KAVRIT_ARRAY_COUNT(UPDATE_EC_TAIL_KEYS) - 1) * sizeof(int));
static_assert(offsetof(INI_REGION, iPlatformData) == (KAVRIT_ARRAY_COUNT(REGION_KEYS) - 1) * sizeof(int));
static_assert(offsetof(INI_FLASH_COMPLETE, iActionOverride) - offsetof(INI_FLASH_COMPLETE, iDialog) ==
              (KAVRIT_ARRAY_COUNT(FLASH_COMPLETE_INT_KEYS) - 1) * sizeof(int));
static_assert(sizeof(INI_VARIABLE) == KAVRIT_ARRAY_COUNT(VARIABLE_KEYS) * sizeof(int));
static_assert(sizeof(INI_OA_RETURN_CODE) == KAVRIT_ARRAY_COUNT(OA_RETURN_CODE_KEYS) * sizeof(int));
static_assert(offsetof(INI_PASSWORD_CHECK, acMsgFailure) - offsetof(INI_PASSWORD_CHECK, acMsgCaption) ==
              (KAVRIT_ARRAY_COUNT(PASSWORD_CHECK_TEXT_KEYS) - 1) * INI_TEXT_MAX);

// The keys of a settings pass, in the order they are read and recorded.
std::vector<INI_KEY> SettingsPassKeys(INI_VALUE& s) {
  using R = RULE;
  std::vector<INI_KEY> a = {
      Key("Version", "Version", R::TEXT, s.sVersion.acVersion, REC),
      Key("BackupROM", "Flag", R::INT, &s.sBackupRom.iFlag, REC),
      Key("BackupROM", "FilePath", R::TEXT, s.sBackupRom.acFilePath, REC),
      Key("BackupROM", "FileName", R::TEXT, s.sBackupRom.acFileName, REC),
      Key("UpdateBlock", "PatchFv", R::INT, &s.sUpdateBlock.iPatchFv, REC),
      Key("UpdateBlock", "FileName", R::TEXT, s.sUpdateBlock.acFileName, REC),
      Key("UpdateBlock", "FileOffset", R::HEX, &s.sUpdateBlock.dwFileOffset, REC),
      Key("UpdateBlock", "FlashSize", R::HEX, &s.sUpdateBlock.dwFlashSize, REC),
      Key("UpdateBlock", "PhysicalAddress", R::HEX, &s.sUpdateBlock.dwPhysicalAddress, REC),
      Key("UpdateBlock", "FvID", R::TEXT, s.sUpdateBlock.acFvId, REC),
      Key("UpdateBlock", "IDErrorAction", R::INT, &s.sUpdateBlock.iIdErrorAction, REC),
      Key("Platform_Check", "Flag", R::INT, &s.sPlatformCheck.iFlag, REC),
      Key("Platform_Check", "PlatformName%d", R::TEXT, s.sPlatformCheck.aacPlatformName, REC)
          .Numbered(INI_PLATFORM_NAME_MAX, 1, TEXT_STRIDE),
      Key("PlatformVersion", "Flag", R::INT, &s.sPlatformVersion.iFlag, REC),
      Key("PlatformVersion", "Version%d", R::TEXT, s.sPlatformVersion.aacVersion, REC)
          .Numbered(INI_PLATFORM_VERSION_MAX, 1, TEXT_STRIDE),
      Key("AC_Adapter", "", R::INT, &s.sAcAdapter, REC).Listed(AC_ADAPTER_KEYS, INT_STRIDE),
      Key("Bios_Version_Check", "Flag", R::INT, &s.sBiosVersionCheck.iFlag, REC),
      Key("Bios_Version_Check", "CheckByBios", R::FLAG_IS_ONE, &s.sBiosVersionCheck.bCheckByBios, REC),
      Key("Bios_Version_Check", "CheckByBiosErrorMessage", R::TEXT, s.sBiosVersionCheck.acCheckByBiosErrorMessage, REC),
      Key("FlashComplete", "Action", R::CODE, &s.sFlashComplete.cAction, REC),
      Key("FlashComplete", "", R::INT, &s.sFlashComplete.iDialog, REC).Listed(FLASH_COMPLETE_INT_KEYS, INT_STRIDE),
      Key("FlashComplete", "Pause", R::FLAG_IS_ONE, &s.sFlashComplete.bPause, NOREC),
      Key("FlashSecureBiosOverride", "EnableFlashSecureBiosOverride", R::FLAG_IS_ONE,
          &s.sFlashSecureBiosOverride.bEnableFlashSecureBiosOverride, NOREC),
      Key("FlashSecureBiosOverride", "Action", R::INT, &s.sFlashSecureBiosOverride.iAction, REC),
      Key("UI", "", R::INT, &s.sUi.iConfirm, REC).Listed(UI_KEYS_BEFORE_GAP, INT_STRIDE),
      Key("UI", "", R::INT, &s.sUi.iDisplayId, REC).Listed(UI_KEYS, INT_STRIDE),
      Key("Others", "", R::INT, &s.sOthers.iClearCmos, REC).Listed(OTHERS_INT_KEYS, INT_STRIDE),
      Key("Others", "AllowVersion", R::TEXT, s.sOthers.acAllowVersion, REC),
      Key("Others", "ForceOVRIXVersion", R::TEXT, s.sOthers.acForceOvrixVersion, REC),
      Key("Others", "EnablePrivateRegionMovement", R::FLAG_IS_ONE, &s.sOthers.bEnablePrivateRegionMovement, REC),
      Key("Others", "DisableSecureCapsuleFlash", R::FLAG_IS_ONE, &s.sOthers.bDisableSecureCapsuleFlash, REC),
      Key("Others", "ShowBuildDateTime", R::FLAG, &s.sOthers.bShowBuildDateTime, NOREC),
      Key("Others", "UpdateVariableDB", R::INT, &s.sOthers.iUpdateVariableDb, REC),
      Key("Others", "FileNameForUpdateVariableDB", R::TEXT, s.sOthers.acFileNameForUpdateVariableDb, REC),
      Key("Others", "ErrorPause", R::FLAG, &s.sOthers.bErrorPause, NOREC),
      Custom("Others", ReadRetrySettings),
      Key("Option", "Flag", R::INT, &s.sOption.iFlag, REC),
      Key("ReturnErrorCode", "", R::CODE, &s.sReturnErrorCode, REC)
          .Listed(RETURN_ERROR_CODE_KEYS, INT_STRIDE)
          .Present(&s.sReturnErrorCode.dwKeysPresent),
      Key("UpdateExtraData", "Flag", R::INT, &s.sUpdateExtraData.iFlag, REC),
      Key("UpdateExtraData", "DataType", R::DATA_TYPE_LIST, &s.sUpdateExtraData, REC),
      Key("UpdateExtraData", "SkipSizeCheckEnable", R::INT, &s.sUpdateExtraData.iSkipSizeCheckEnable, REC),
  };
  for (int iGroup = 0; iGroup < INI_EXTRA_DATA_ERROR_GROUPS; ++iGroup) {
    a.push_back(Key("UpdateExtraData", "type%Xerrorcode%02X", R::TEXT, s.sUpdateExtraData.aaacErrorCode[iGroup], NOREC)
                    .Numbered(INI_EXTRA_DATA_ERROR_CODES, 0xA0, TEXT_STRIDE)
                    .InGroup(iGroup + 1));
  }
  const std::vector<INI_KEY> aRest = {
      Key("UpdateOEMME", "MEFileName", R::TEXT, s.sUpdateOemMe.acMeFileName, REC),
      Key("UpdateOEMME", "CheckVersion", R::INT, &s.sUpdateOemMe.iCheckVersion, REC),
      Key("UpdateOEMME", "Command", R::TEXT, s.sUpdateOemMe.acCommand, REC),
      Key("Log_file", "Flag", R::INT, &s.sLogFile.iFlag, REC),
      Key("Log_file", "FileName", R::TEXT, s.sLogFile.acFileName, REC),
      Key("Log_file", "Level", R::INT_AT_MOST_4, &s.sLogFile.iLevel, REC),
      Key("Log_file", "Debug", R::FLAG_IS_ONE, &s.sLogFile.bDebug, REC),
      Key("Log_file", "CMOS_Flag", R::FLAG_IS_ONE, &s.sLogFile.bCmosFlag, REC),
      Key("Log_file", "CMOS_INDEX_PORT", R::HEX, &s.sLogFile.dwCmosIndexPort, REC),
      Key("Log_file", "CMOS_DATA_PORT", R::HEX, &s.sLogFile.dwCmosDataPort, REC),
      Custom("Log_file", SetLogSwitch),
      Custom("Log_file", ReadCmosOffset),
      Key("ReturnCodeDefinition", "", R::CODE, &s.sReturnCodeDefinition, REC)
          .Listed(RETURN_CODE_DEFINITION_KEYS, INT_STRIDE)
          .Present(&s.sReturnCodeDefinition.dwKeysPresent),
      Key("VARIABLE", "", R::INT, &s.sVariable, REC).Listed(VARIABLE_KEYS, INT_STRIDE),
      Key("MULTI_FD", "Flag", R::FLAG_IS_ONE, &s.sMultiFd.bFlag, REC).FirstPassOnly(),
      Key("MULTI_FD", "FD#%02d", R::TEXT, s.sMultiFd.aacFd, REC)
          .Numbered(INI_MULTI_FD_MAX, 0, TEXT_STRIDE)
          .FirstPassOnly(),
      Key("BIOSVersionFormat", "BIOSVFEnable", R::FLAG_IS_ONE, &s.sBiosVersionFormat.bBiosVfEnable, REC),
      Key("BIOSVersionFormat", "VersionFormat", R::TEXT, s.sBiosVersionFormat.acVersionFormat, REC),
      Key("PermitFlashVersion", "PFVFunctionEnable", R::FLAG_IS_ONE, &s.sPermitFlashVersion.bPfvFunctionEnable, REC),
      Key("PermitFlashVersion", "SingleVersion", R::TEXT_PAIR, s.sPermitFlashVersion.acSingleVersion, REC)
          .Second(s.sPermitFlashVersion.acSingleVersionMessage),
      Key("PermitFlashVersion", "MultiVersion%d", R::TEXT_PAIR, s.sPermitFlashVersion.aacMultiVersion, REC)
          .Numbered(INI_MULTI_VERSION_MAX, 1, TEXT_STRIDE)
          .Second(s.sPermitFlashVersion.aacMultiVersionMessage),
      Key("SecurityFlashFactoryUpdate", "UpdateNvStorage", R::FLAG_IS_ONE,
          &s.sSecurityFlashFactoryUpdate.bUpdateNvStorage, NOREC),
      Key("SecurityFlashFactoryUpdate", "UpdateFactoryCopy", R::FLAG_IS_ONE,
          &s.sSecurityFlashFactoryUpdate.bUpdateFactoryCopy, NOREC),
      Key("EngineeringErrorDisable", "SkipSecureBootProtectionCheck", R::FLAG_IS_ONE,
          &s.sEngineeringErrorDisable.bSkipSecureBootProtectionCheck, NOREC),
      Key("PasswordCheck", "PasswordCheckEnable", R::FLAG_IS_ONE, &s.sPasswordCheck.bPasswordCheckEnable, REC),
      Key("PasswordCheck", "", R::TEXT, s.sPasswordCheck.acMsgCaption, REC)
          .Listed(PASSWORD_CHECK_TEXT_KEYS, TEXT_STRIDE),
      Key("CommonFlash", "", R::SECTION_EXISTS, &s.sCommonFlash.bSectionExists, NOREC),
      Key("CommonFlash", "SwitchString", R::TEXT, s.sCommonFlash.acSwitchString, NOREC),
      Key("CommonFlash", "ErrorMsg%02X", R::TEXT, s.sCommonFlash.aacErrorMsg, NOREC)
          .Numbered(INI_COMMON_FLASH_ERROR_MAX, 0, TEXT_STRIDE),
      Key("OAReturnCode", "", R::INT, &s.sOaReturnCode, NOREC).Listed(OA_RETURN_CODE_KEYS, INT_STRIDE),
      Key("SecureUpdate", "viaESP", R::FLAG_IS_ONE, &s.sSecureUpdate.bViaEsp, NOREC),
      Key("SecureUpdate", "CapsuleDir", R::TEXT, s.sSecureUpdate.acCapsuleDir, NOREC),
      Key("SecureUpdate", "PhysicalMemoryAllocateFailRetryTimes", R::INT,
          &s.sSecureUpdate.iPhysicalMemoryAllocateFailRetryTimes, NOREC),
      Key("SecureUpdate", "PhysicalMemoryAllocateFailRetryDelay", R::INT,
          &s.sSecureUpdate.iPhysicalMemoryAllocateFailRetryDelay, NOREC),
      Key("ForceFlash", "UseBvdtRomMap", R::FLAG_IS_ONE, &s.sForceFlash.bUseBvdtRomMap, REC),
      Key("AutoWakeup", "Flag", R::FLAG_IS_ONE, &s.sAutoWakeup.bFlag, NOREC),
      Key("AutoWakeup", "Interval", R::INT, &s.sAutoWakeup.iInterval, NOREC),
      Key("HoldGuiBeforeFlash", "Interval", R::INT, &s.sHoldGuiBeforeFlash.iInterval, NOREC),
      Key("OemCompleteAction", "Enable", R::FLAG, &s.sOemCompleteAction.bEnable, NOREC),
      Key("OemCompleteAction", "Action0", R::HEX, &s.sOemCompleteAction.dwAction0, NOREC),
      Key("OemCompleteAction", "Action1", R::HEX, &s.sOemCompleteAction.dwAction1, NOREC),
      Key("UpdateEC", "Flag", R::INT, &s.sUpdateEc.iFlag, REC),
      Key("UpdateEC", "EC_Dialog", R::INT, &s.sUpdateEc.iEcDialog, REC),
      Key("UpdateEC", "Progress_Bar", R::FLAG_IS_ONE, &s.sUpdateEc.bProgressBar, REC),
      Key("UpdateEC", "EC_Only", R::INT, &s.sUpdateEc.iEcOnly, REC),
      Key("UpdateEC", "EC_Path", R::TEXT, s.sUpdateEc.acEcPath, REC),
      Key("UpdateEC", "EC_Compare", R::FLAG_IS_ONE, &s.sUpdateEc.bEcCompare, REC),
      Key("UpdateEC", "EC_Verify", R::FLAG_IS_ONE, &s.sUpdateEc.bEcVerify, REC),
      Key("UpdateEC", "EC_VerifyErrorRetry", R::INT, &s.sUpdateEc.iEcVerifyErrorRetry, REC),
      Key("UpdateEC", "", R::INT, &s.sUpdateEc.iBiosOnly, REC).Listed(UPDATE_EC_TAIL_KEYS, INT_STRIDE),
      Key("PreserveDmiData", "Flag", R::INT, &s.sPreserveDmiData.iFlag, REC),
      Key("PreserveDmiData", "PreserveType%d", R::INT, s.sPreserveDmiData.aiPreserveType, REC)
          .Numbered(INI_PRESERVE_DMI_TYPES, 0, INT_STRIDE),
      // The option may have chosen the flash part already.
      Key("SelectFlashRom", "Enable", R::FLAG, &s.sSelectFlashRom.bEnable, NOREC).WhileZero(&s.sSelectFlashRom.bEnable),
      Key("SelectFlashRom", "SelectNumber", R::INT, &s.sSelectFlashRom.iSelectNumber, NOREC)
          .WhileZero(&s.sSelectFlashRom.bEnable),
      Key("SelectFlashRom", "AmdDualROM", R::FLAG, &s.sSelectFlashRom.bAmdDualRom, NOREC)
          .WhileZero(&s.sSelectFlashRom.bEnable),
      Key("NmiWatchDog", "Enable", R::FLAG, &s.sNmiWatchDog.bEnable, NOREC).WhileZero(&s.sNmiWatchDog.bEnable),
      Key("NmiWatchDog", "Value", R::INT, &s.sNmiWatchDog.iValue, REC).WhileZero(&s.sNmiWatchDog.bEnable),
      Key("NmiWatchDog", "", R::CLEAR_INT, &s.sNmiWatchDog.iReserved, NOREC).WhileZero(&s.sNmiWatchDog.bEnable),
      Key("Delay", "Enable", R::BYTE_LOW, &s.sDelay.bEnable, NOREC).WhileZero(&s.sDelay.bEnable),
      Key("Delay", "Second", R::INT, &s.sDelay.iSecond, NOREC).WhileZero(&s.sDelay.bEnable),
  };
  a.insert(a.end(), aRest.begin(), aRest.end());
  return a;
}

std::vector<INI_KEY> ForceFlashAndRegionKeys(INI_VALUE& s, PASS& sPass) {
  using R = RULE;
  return {
      Key("FDFile", "FileName", R::TEXT, s.sFdFile.acFileName, REC),
      Key("ForceFlash", "ALL", R::INT, &s.sForceFlash.iAll, REC),
      Key("ForceFlash", "", R::INT, sPass.aiNamedType, REC).Listed(NAMED_FORCE_FLASH_KEYS, INT_STRIDE),
      Key("ForceFlash", "Type#%02X", R::INT, s.sForceFlash.aiType, REC).Numbered(FORCE_FLASH_TYPE_KEYS, 0, INT_STRIDE),
      Custom("ForceFlash", ApplyNamedForceFlashTypes),
      Key("ForceFlash", "ALP", R::FLAG_IS_ONE, &s.sForceFlash.bAlp, REC),
      Key("Region", "", R::INT, &s.sRegion.iBios, REC).Listed(REGION_KEYS, INT_STRIDE),
      Key("Region", "SkipRegionCheck", R::FLAG, &s.sRegion.bSkipRegionCheck, REC),
      Key("Region", "ChipsetRegion#%02d", R::BYTE_LOW, s.sRegion.abyChipsetRegion, NOREC)
          .Numbered(INI_CHIPSET_REGION_MAX, 0, 1),
      Key("DirectFlash", "Enable", R::FLAG, &s.sDirectFlash.bEnable, REC),
      Key("SkipModelCheck", "Enable", R::FLAG, &s.sSkipModelCheck.bEnable, REC),
      Key("SkipSecureBootProtectNV", "Enable", R::FLAG, &s.sSkipSecureBootProtectNv.bEnable, REC),
      Key("FlatForceFlash", "Enable", R::FLAG, &s.sFlatForceFlash.bEnable, NOREC),
  };
}

void AppendPassingName(char* pcData, bool* pbFull, const char* pcName) {
  if (*pbFull) return;
  size_t nUsed = strnlen(pcData, INI_PASSING_DATA_SIZE);
  size_t nName = pcName != nullptr ? strlen(pcName) : 0;
  if (nUsed + nName + 2 >= INI_PASSING_DATA_SIZE) {
    *pbFull = true;
    return;
  }
  pcData[nUsed] = '[';
  if (nName > 0) memcpy(pcData + nUsed + 1, pcName, nName);
  pcData[nUsed + 1 + nName] = ']';
  pcData[nUsed + 2 + nName] = '\0';
}

const char* OrEmpty(const char* pcText) { return pcText != nullptr ? pcText : ""; }

}  // namespace

void InitDefaultSettings(ARG_VALUE* psArgValue, INI_VALUE* psIniValue) {
  psArgValue->bCheckAc = 1;
  psArgValue->bCheckBattery = 0;
  psArgValue->bPlatformVersionFromIni = 0;
  psArgValue->byReservedDefault3 = 3;

  psIniValue->sPlatformCheck.iFlag = 3;
  psIniValue->sAcAdapter.iFlag = 1;
  psIniValue->sAcAdapter.iBatteryBound = 20;
  psIniValue->sBiosVersionCheck.iFlag = 2;
  psIniValue->sFlashComplete.cAction = 2;
  psIniValue->sUpdateEc.iEcVerifyErrorRetry = 3;
  memset(psIniValue->sRegion.abyChipsetRegion, INI_CHIPSET_REGION_FREE, sizeof(psIniValue->sRegion.abyChipsetRegion));
  psIniValue->sAutoWakeup.iInterval = 120;
  ZYRStrCpy(psIniValue->sSecureUpdate.acCapsuleDir, sizeof(psIniValue->sSecureUpdate.acCapsuleDir), "EFI\\Brenox");
  psIniValue->sSecureUpdate.iPhysicalMemoryAllocateFailRetryTimes = 3;
  psIniValue->sSecureUpdate.iPhysicalMemoryAllocateFailRetryDelay = 500;
}

void ReadPlatformIniSettings(bool bFirstPass, INI_VALUE* psIniValue, const char* pcText, DWORD dwSize) {
  PASS sPass = {psIniValue, pcText, dwSize, bFirstPass, {}};
  ReadKeys(SettingsPassKeys(*psIniValue), sPass);
}

void ReadForceFlashAndRegionSettings(bool, INI_VALUE* psIniValue, const char* pcText, DWORD dwSize) {
  PASS sPass = {psIniValue, pcText, dwSize, true, {}};
  for (int i = 0; i < NAMED_FORCE_FLASH_TYPES; ++i) {
    sPass.aiNamedType[i] = psIniValue->sForceFlash.aiType[NAMED_FORCE_FLASH_TYPE[i]];
  }
  ReadKeys(ForceFlashAndRegionKeys(*psIniValue, sPass), sPass);
}

void SetPlatformIniPassingData(const char* pcSection, const char* pcKey, const char* pcValue) {
  AppendPassingName(g_acIniPassingSections, &s_abPassingDataFull[0], pcSection);
  AppendPassingName(g_acIniPassingKeys, &s_abPassingDataFull[1], pcKey);
  AppendPassingName(g_acIniPassingValues, &s_abPassingDataFull[2], pcValue);
  LogPrint(__func__, "Section: %s, Key: %s, Value: %s\n", OrEmpty(pcSection), OrEmpty(pcKey), OrEmpty(pcValue));
}

namespace {
// Every value read with bRecord set reaches the passing data, whichever
// reader read it.
const bool s_bRecordHookInstalled = (IniSetRecordHook(SetPlatformIniPassingData), true);
}  // namespace

void ResetPlatformIniPassingData() {
  memset(g_acIniPassingSections, 0, sizeof(g_acIniPassingSections));
  memset(g_acIniPassingKeys, 0, sizeof(g_acIniPassingKeys));
  memset(g_acIniPassingValues, 0, sizeof(g_acIniPassingValues));
  for (bool& bFull : s_abPassingDataFull) bFull = false;
}

int IniGetCode(const char* pcSection, const char* pcKey, int iDefault, const char* pcText, DWORD dwSize, bool bRecord) {
  bool bFound = false;
  return ReadCode(pcSection, pcKey, iDefault, pcText, dwSize, bRecord, &bFound);
}

bool IniGetDataTypeList(const char* pcSection, const char* pcKey, char* pcOutput, int* piCount, int* aiList,
                        const char* pcText, DWORD dwSize, bool bRecord) {
  char acValue[INI_TEXT_MAX] = {0};
  if (!IniGetStringN(pcSection, pcKey, acValue, sizeof(acValue), pcText, dwSize, bRecord)) return false;
  ZYRStrCpy(pcOutput, INI_TEXT_MAX, acValue);
  for (char* pcItem = acValue; pcItem != nullptr;) {
    char* pcComma = ZYRStrChr(pcItem, ',');
    if (pcComma != nullptr) *pcComma = '\0';
    int iType = DecimalTextToInt(pcItem);
    bool bKnownType = iType == 1 || (iType >= 4 && iType <= 12);
    // The list keeps the first types it is given; it is never cleared.
    if (bKnownType && *piCount >= 0 && *piCount < INI_EXTRA_DATA_TYPE_MAX) aiList[(*piCount)++] = iType;
    pcItem = pcComma != nullptr ? pcComma + 1 : nullptr;
  }
  return true;
}

DWORD IniGetHexPair(const char* pcSection, const char* pcKey, DWORD dwDefault, DWORD* pdwSecond, const char* pcText,
                    DWORD dwSize, bool bRecord) {
  *pdwSecond = dwDefault;
  char acValue[INI_TEXT_MAX] = {0};
  if (!IniGetStringN(pcSection, pcKey, acValue, sizeof(acValue), pcText, dwSize, bRecord)) return dwDefault;
  char* pcComma = ZYRStrChr(acValue, ',');
  if (pcComma != nullptr) {
    *pcComma = '\0';
    if (pcComma[1] != '\0') *pdwSecond = static_cast<DWORD>(HexStringToInt(pcComma + 1));
  }
  return static_cast<DWORD>(HexStringToInt(acValue));
}

void IniGetStringPair(const char* pcSection, const char* pcKey, char* pcFirst, char* pcSecond, const char* pcText,
                      DWORD dwSize, bool bRecord) {
  char acValue[INI_TEXT_MAX] = {0};
  if (!IniGetStringN(pcSection, pcKey, acValue, sizeof(acValue), pcText, dwSize, bRecord)) return;
  char* pcComma = ZYRStrChr(acValue, ',');
  if (pcComma == nullptr || pcComma[1] == '\0') return;
  *pcComma = '\0';
  ZYRStrCpy(pcFirst, INI_TEXT_MAX, acValue);
  ZYRStrCpy(pcSecond, INI_TEXT_MAX, pcComma + 1);
}
