// The settings record: every platform.ini value, one sub-record per section,
// in the order the sections are documented. Texts hold one settings line.
#pragma once

#include "KavritTypes.h"

constexpr int INI_TEXT_MAX = 1024;

constexpr int INI_CONDITIONAL_DATA_MAX = 20;
constexpr int INI_CONDITIONAL_DATA_SIZE = 2054;
constexpr int INI_PLATFORM_NAME_MAX = 20;
constexpr int INI_PLATFORM_VERSION_MAX = 20;
// ROM-map area types 00h to FEh: the -SP:/-FT: options and the firmware use FEh.
constexpr int INI_FORCE_FLASH_TYPE_MAX = 0xFF;
constexpr int INI_EXTRA_DATA_TYPE_MAX = 10;
constexpr int INI_EXTRA_DATA_ERROR_GROUPS = 11;  // "type1" .. "typeB"
constexpr int INI_EXTRA_DATA_ERROR_CODES = 16;   // "errorcodeA0" .. "errorcodeAF"
constexpr int INI_CHIPSET_REGION_MAX = 10;
constexpr int INI_VARIABLE_KEYS = 15;
constexpr int INI_MULTI_FD_MAX = 100;
constexpr int INI_MULTI_VERSION_MAX = 20;
constexpr int INI_COMMON_FLASH_ERROR_MAX = 0x14;  // refusal reasons 00h to 13h
constexpr int INI_OA_RETURN_CODES = 11;
constexpr int INI_PRESERVE_DMI_TYPES = 20;
constexpr BYTE INI_CHIPSET_REGION_FREE = 0xFF;

// ROM-map area types that [ForceFlash] also names.
constexpr int FORCE_FLASH_TYPE_BB_PEI = 0x00;
constexpr int FORCE_FLASH_TYPE_CPU_MICROCODE = 0x01;
constexpr int FORCE_FLASH_TYPE_VARIABLE = 0x02;
constexpr int FORCE_FLASH_TYPE_DXE = 0x03;
constexpr int FORCE_FLASH_TYPE_EC = 0x04;
constexpr int FORCE_FLASH_TYPE_LOGO = 0x05;
constexpr int FORCE_FLASH_TYPE_PASSWORD = 0x0F;
constexpr int FORCE_FLASH_TYPE_OEM_NVS = 0x10;

struct INI_CONDITIONAL_DATA_ENTRY {
  BYTE byType;
  BYTE byFormat;
  WORD wLength;
  BYTE abyData[INI_CONDITIONAL_DATA_SIZE];
};
static_assert(sizeof(INI_CONDITIONAL_DATA_ENTRY) == 2058);

// No key fills it; the firmware checks it only when something does.
struct INI_CONDITIONAL_DATA {
  BYTE bEnable;
  BYTE byCount;
  INI_CONDITIONAL_DATA_ENTRY asEntry[INI_CONDITIONAL_DATA_MAX];
};

struct INI_VERSION {
  char acVersion[INI_TEXT_MAX];
};

struct INI_FD_FILE {
  char acFileName[INI_TEXT_MAX];
};

struct INI_BACKUP_ROM {
  int iFlag;
  char acFilePath[INI_TEXT_MAX];
  char acFileName[INI_TEXT_MAX];
};

struct INI_UPDATE_BLOCK {
  int iPatchFv;
  char acFileName[INI_TEXT_MAX];
  DWORD dwFileOffset;
  DWORD dwFlashSize;
  DWORD dwPhysicalAddress;
  char acFvId[INI_TEXT_MAX];
  int iIdErrorAction;
};

struct INI_PLATFORM_CHECK {
  int iFlag;
  char aacPlatformName[INI_PLATFORM_NAME_MAX][INI_TEXT_MAX];
};

struct INI_PLATFORM_VERSION {
  int iFlag;
  char aacVersion[INI_PLATFORM_VERSION_MAX][INI_TEXT_MAX];
};

struct INI_AC_ADAPTER {
  int iFlag;
  int iBatteryCheck;
  int iBatteryBound;
  int iBatteryMethod;
};

struct INI_BIOS_VERSION_CHECK {
  int iFlag;
  BYTE bCheckByBios;
  char acCheckByBiosErrorMessage[INI_TEXT_MAX];
};

struct INI_FORCE_FLASH {
  int iAll;
  int aiType[INI_FORCE_FLASH_TYPE_MAX];
  BYTE bAlp;
  BYTE bUseBvdtRomMap;
};

struct INI_FLASH_COMPLETE {
  int cAction;  // 0 none, 1 shut down, 2 reboot
  int iDialog;
  int iCounter;
  int iActionOverride;
  BYTE bPause;
};

struct INI_FLASH_SECURE_BIOS_OVERRIDE {
  BYTE bEnableFlashSecureBiosOverride;
  int iAction;
};

struct INI_UI {
  int iConfirm;
  int iSilent;
  int iReserved;  // not read
  int iDisplayId;
  int iBrenoxInfo;
  int iVersionInfo;
  int iGroupInfo;
  int iConfirmInfo;
  int iConfirmInfoRDate;
  int iOnFlashingBeep;
  int iOnFlashingBeepDelayTime;
  int iDisableMouseAndKeyboardInput;
  int iBeforeRunToolDelayTime;
  int iProgramStartToWrongMessageBox;
  int iGetFdFileButton;
  int iDelayBeforeFlash;
  int iDisableAccessRightWarningMessage;
  int iShowCustomizeMessageOnConfirmDialogOnly;
};

struct INI_OTHERS {
  int iClearCmos;
  int iFlashDevice;
  int iDisableCompare;
  int iDisableVerify;
  char acAllowVersion[INI_TEXT_MAX];
  char acForceOvrixVersion[INI_TEXT_MAX];
  BYTE bEnablePrivateRegionMovement;
  BYTE bDisableSecureCapsuleFlash;
  BYTE bShowBuildDateTime;
  int iUpdateVariableDb;
  char acFileNameForUpdateVariableDb[INI_TEXT_MAX];
  BYTE bErrorPause;
  BYTE bReserved;  // no key and no option sets it
};

struct INI_OPTION {
  int iFlag;
};

struct INI_RETURN_ERROR_CODE {
  int iFileNotFound;
  int iErrorBeforeFlash;
  int iBatteryNotConnect;
  int iBatteryCapacityNotEnough;
  int iWriteRomFail;
  int iWriteEcFail;
  int iWriteExtraDataFail;
  DWORD dwKeysPresent;  // bit n: the n-th key above was found in platform.ini
};

struct INI_UPDATE_EC {
  int iFlag;
  int iEcDialog;
  BYTE bProgressBar;
  int iEcOnly;
  char acEcPath[INI_TEXT_MAX];
  BYTE bEcCompare;
  BYTE bEcVerify;
  int iEcVerifyErrorRetry;
  int iBiosOnly;
  int iAction20h;
  int iEcBlockSize;
  int iIgnore21h;
};

struct INI_UPDATE_EXTRA_DATA {
  int iFlag;
  char acDataType[INI_TEXT_MAX];
  int iDataTypeCount;
  int aiDataType[INI_EXTRA_DATA_TYPE_MAX];
  int iSkipSizeCheckEnable;
  char aaacErrorCode[INI_EXTRA_DATA_ERROR_GROUPS][INI_EXTRA_DATA_ERROR_CODES][INI_TEXT_MAX];
};

struct INI_UPDATE_OEM_ME {
  char acMeFileName[INI_TEXT_MAX];
  int iCheckVersion;
  char acCommand[INI_TEXT_MAX];
};

struct INI_REGION {
  int iBios;
  int iGbe;
  int iMe;
  int iDesc;
  int iPlatformData;
  BYTE abyChipsetRegion[INI_CHIPSET_REGION_MAX];  // FFh = free
  BYTE bSkipRegionCheck;
};

struct INI_LOG_FILE {
  int iFlag;
  char acFileName[INI_TEXT_MAX];
  int iLevel;
  BYTE bDebug;
  BYTE bCmosFlag;
  DWORD dwCmosIndexPort;
  DWORD dwCmosDataPort;
  DWORD adwCmosOffset[2];
};

struct INI_RETURN_CODE_DEFINITION {
  int iReturnSuccessful;
  int iReturnModelCheckFail;
  int iReturnAcNotConnect;
  int iReturnLoadDriverFail;
  int iReturnNeedReboot;
  DWORD dwKeysPresent;  // bit n: the n-th key above was found in platform.ini
};

struct INI_VARIABLE {
  int iFlag;
  int iSystemManufacturer;
  int iBoardManufacturer;
  int iSystemProductName;
  int iSystemSerialNumber;
  int iUuid;
  int iPostInfo;
  int iVersion;
  int iSlp;
  int iSetup;
  int iBootPriority;
  int iLastBootRecord;
  int iAcpiGlobalVariable;
  int iSlp2m;
  int iSlp2p;
};
static_assert(sizeof(INI_VARIABLE) == INI_VARIABLE_KEYS * sizeof(int));

struct INI_MULTI_FD {
  BYTE bFlag;
  char aacFd[INI_MULTI_FD_MAX][INI_TEXT_MAX];
};

struct INI_BIOS_VERSION_FORMAT {
  BYTE bBiosVfEnable;
  char acVersionFormat[INI_TEXT_MAX];
};

struct INI_AUTO_WAKEUP {
  BYTE bFlag;
  int iInterval;
};

struct INI_PERMIT_FLASH_VERSION {
  BYTE bPfvFunctionEnable;
  // The barrier version, then the text shown when the barrier refuses.
  char acSingleVersion[INI_TEXT_MAX];
  char acSingleVersionMessage[INI_TEXT_MAX];
  char aacMultiVersion[INI_MULTI_VERSION_MAX][INI_TEXT_MAX];
  char aacMultiVersionMessage[INI_MULTI_VERSION_MAX][INI_TEXT_MAX];
};

struct INI_PASSWORD_CHECK {
  BYTE bPasswordCheckEnable;
  char acMsgCaption[INI_TEXT_MAX];
  char acMsgPreface[INI_TEXT_MAX];
  char acMsgSuccess[INI_TEXT_MAX];
  char acMsgFailure[INI_TEXT_MAX];
};

struct INI_SECURITY_FLASH_FACTORY_UPDATE {
  BYTE bUpdateNvStorage;
  BYTE bUpdateFactoryCopy;
};

struct INI_SECURE_UPDATE {
  BYTE bViaEsp;
  char acCapsuleDir[INI_TEXT_MAX];
  int iPhysicalMemoryAllocateFailRetryTimes;
  int iPhysicalMemoryAllocateFailRetryDelay;
  BYTE abyReserved[1032];  // not read
};

struct INI_ENGINEERING_ERROR_DISABLE {
  BYTE bSkipSecureBootProtectionCheck;
};

struct INI_COMMON_FLASH {
  BYTE bSectionExists;  // the flash-by-firmware check is made
  char acSwitchString[INI_TEXT_MAX];
  char aacErrorMsg[INI_COMMON_FLASH_ERROR_MAX][INI_TEXT_MAX];
};

struct INI_OA_RETURN_CODE {
  int iSuccess;
  int iInvalidParameter;
  int iWriteError;
  int iBiosInterfaceError;
  int iInputFileNotFound;
  int iInputFileSizeError;
  int iCompareFileNotSame;
  int iCannotCreateFile;
  int iDeleteError;
  int iUnlockError;
  int iOtherError;
};
static_assert(sizeof(INI_OA_RETURN_CODE) == INI_OA_RETURN_CODES * sizeof(int));

struct INI_ENABLE {
  BYTE bEnable;
};

struct INI_HOLD_GUI_BEFORE_FLASH {
  int iInterval;
};

struct INI_OEM_COMPLETE_ACTION {
  BYTE bEnable;
  DWORD dwAction0;
  DWORD dwAction1;
};

struct INI_PRESERVE_DMI_DATA {
  int iFlag;
  int aiPreserveType[INI_PRESERVE_DMI_TYPES];
};

struct INI_SELECT_FLASH_ROM {
  BYTE bEnable;
  int iSelectNumber;
  BYTE bAmdDualRom;
};

struct INI_NMI_WATCH_DOG {
  BYTE bEnable;
  int iValue;
  int iReserved;  // cleared whenever the section is read
};

struct INI_DELAY {
  BYTE bEnable;
  int iSecond;
};

// The message catalogue's working copy: one row per message number, one text
// per caption number, filled from the built-in catalogue and msg_eng.ini.
constexpr int MESSAGE_INI_ROW_COUNT = 256;
constexpr int CAPTION_COUNT = 256;

struct MESSAGE_INI_ENTRY {
  int iType;
  char acText[INI_TEXT_MAX];
  int iCaption;
};

struct INI_VALUE {
  INI_CONDITIONAL_DATA sConditionalData;
  INI_VERSION sVersion;
  INI_FD_FILE sFdFile;
  INI_BACKUP_ROM sBackupRom;
  INI_UPDATE_BLOCK sUpdateBlock;
  INI_PLATFORM_CHECK sPlatformCheck;
  INI_PLATFORM_VERSION sPlatformVersion;
  INI_AC_ADAPTER sAcAdapter;
  INI_BIOS_VERSION_CHECK sBiosVersionCheck;
  INI_FORCE_FLASH sForceFlash;
  INI_FLASH_COMPLETE sFlashComplete;
  INI_FLASH_SECURE_BIOS_OVERRIDE sFlashSecureBiosOverride;
  INI_UI sUi;
  INI_OTHERS sOthers;
  INI_OPTION sOption;
  INI_RETURN_ERROR_CODE sReturnErrorCode;
  INI_UPDATE_EC sUpdateEc;
  INI_UPDATE_EXTRA_DATA sUpdateExtraData;
  INI_UPDATE_OEM_ME sUpdateOemMe;
  INI_REGION sRegion;
  INI_LOG_FILE sLogFile;
  INI_RETURN_CODE_DEFINITION sReturnCodeDefinition;
  INI_VARIABLE sVariable;
  INI_MULTI_FD sMultiFd;
  INI_BIOS_VERSION_FORMAT sBiosVersionFormat;
  INI_AUTO_WAKEUP sAutoWakeup;
  INI_PERMIT_FLASH_VERSION sPermitFlashVersion;
  INI_PASSWORD_CHECK sPasswordCheck;
  INI_SECURITY_FLASH_FACTORY_UPDATE sSecurityFlashFactoryUpdate;
  INI_SECURE_UPDATE sSecureUpdate;
  INI_ENGINEERING_ERROR_DISABLE sEngineeringErrorDisable;
  INI_COMMON_FLASH sCommonFlash;
  INI_OA_RETURN_CODE sOaReturnCode;
  // The message catalogue's working copy.
  MESSAGE_INI_ENTRY asMessage[MESSAGE_INI_ROW_COUNT];
  char acCaption[CAPTION_COUNT][INI_TEXT_MAX];
  BYTE bFlashSecureDataOnly;
  BYTE bDisableAcMessage;  // copied from the option; not read
  INI_ENABLE sDirectFlash;
  INI_ENABLE sSkipModelCheck;
  INI_ENABLE sSkipSecureBootProtectNv;
  INI_ENABLE sFlatForceFlash;
  INI_HOLD_GUI_BEFORE_FLASH sHoldGuiBeforeFlash;
  INI_OEM_COMPLETE_ACTION sOemCompleteAction;
  INI_PRESERVE_DMI_DATA sPreserveDmiData;
  INI_SELECT_FLASH_ROM sSelectFlashRom;
  INI_NMI_WATCH_DOG sNmiWatchDog;
  INI_DELAY sDelay;
};

extern INI_VALUE g_sIniValue;

// The value platform.ini configures for an error class; false when its key is absent.
bool IniReturnCodeForClass(int iErrorClass, int* piValue);
