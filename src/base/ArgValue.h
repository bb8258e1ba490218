// The option record: what the command line (and vendor.opt) asked for.
#pragma once

#include "KavritTypes.h"
#include "generic/common/ByteFields.h"

constexpr int EDT_ARGUMENT_MAX = 9;
constexpr int EDT_VALUE_SIZE = 1024;

// Sizes of the option record's text and list members.
constexpr int ARG_TEXT_SIZE = 128;
constexpr int ARG_SHORT_TEXT_SIZE = 64;
constexpr int ARG_PWD_SIZE = 256;
constexpr int ARG_VARIABLE_SIZE = 8196;
constexpr int ARG_LONG_TEXT_SIZE = 1024;
constexpr int ARG_CHIPSET_REGION_MAX = 10;
constexpr int ARG_EXTRA_DATA_TYPE_MAX = 10;
constexpr int ARG_ROM_MAP_TYPE_COUNT = 255;  // area types 00h to FEh
constexpr int ARG_SMBIOS_TYPE_COUNT = 256;

// The customize-data options; the value copies are owned by the record.
struct EDT_ARGUMENT {
  int iCount;
  BYTE abyType[EDT_ARGUMENT_MAX];
  BYTE abyFormat[EDT_ARGUMENT_MAX];
  char* apcValue[EDT_ARGUMENT_MAX];
};

// Byte flags are 0 or 1 unless their comment says otherwise.
struct ARG_VALUE {
  BYTE bFlashCalpellaMe;
  BYTE bMeSameVersion;
  BYTE bMeNoVersionCheck;
  BYTE bMeSpsCheck;
  BYTE bDisableAcMessage;
  BYTE bNoReboot;
  BYTE bSaveCurrentBios;
  BYTE bClearCmos;
  BYTE bReadCmos;
  BYTE bWriteCmos;
  BYTE bConfirm;
  BYTE bPlatformInfoFlag1;
  BYTE bPlatformInfoFlag0;
  BYTE bPlatformInfoFlag2;
  BYTE bVerifyFile;
  BYTE bQueryProtectMap;
  BYTE bQueryRegionMap;
  BYTE bShowAllRomMap;
  BYTE bDumpBvdtProtectMap;
  BYTE bSkipModelCheck;
  BYTE byFlashPartType;  // 0 not given, 1 SPI part, 2 non-SPI part
  BYTE bShowApHelp;
  BYTE bShowHelp;
  BYTE bHasOption;  // some token was parsed, known or not
  BYTE bLoadFdFromFloppy;
  BYTE bShutdown;
  BYTE bVerify;
  BYTE bFlashAll;
  BYTE bUpdateBlock;
  BYTE bReadVariable;
  BYTE bReadVariableToFile;
  BYTE bWriteVariable;
  BYTE bWriteVariableUnicode;
  BYTE bWriteVariableFromFile;
  BYTE bEraseVariable;
  BYTE bEraseVariableGuid;
  BYTE bDisableIdDisplay;
  BYTE bPlatformInfoFlag5;
  BYTE bCompareUuid;
  BYTE bCompareSerialNumber;
  BYTE bCompareGuid;
  BYTE bDisableCompare;
  BYTE bFlashBiosRegion;
  BYTE bFlashGbeRegion;
  BYTE bFlashMeRegion;
  BYTE bFlashPdrRegion;
  BYTE bFlashDescRegion;
  BYTE abyChipsetRegion[ARG_CHIPSET_REGION_MAX];  // FFh = unused slot
  BYTE bSkipRegionCheck;
  BYTE bCompareEc;
  BYTE bVerifyEc;
  BYTE bFlashEc;
  BYTE bFlashEcFile;
  BYTE bFlashEcWithBios;
  BYTE bFlashAlp;
  BYTE bBeep;
  DWORD dwBeepFrequency;
  BYTE bWriteHdcpKey;
  BYTE bReadHdcpKey;
  BYTE abyForceFlashType[ARG_ROM_MAP_TYPE_COUNT];  // index = area type
  char acSerialNumber[ARG_TEXT_SIZE];
  char acGuidArg[ARG_TEXT_SIZE];
  char acArgFileName[ARG_TEXT_SIZE];
  char acEcArgument[ARG_TEXT_SIZE];
  char acVariableArg[ARG_VARIABLE_SIZE];
  DWORD dwUpdateOffset;
  DWORD dwUpdateSize;
  DWORD dwUpdateAddress;
  BYTE bPlatformModelCheck;
  BYTE bPlatformModelCheckFile;
  char acPlatformModelName[ARG_TEXT_SIZE];  // model name, or the model-list file
  BYTE bEraseVariableFromFile;
  BYTE bRmOption;
  BYTE bShutdownArg;
  BYTE bFlashEcBiosPercentage;
  BYTE bPrivateProtection;
  BYTE bNewOvrixVersion;
  BYTE bAtpFlag;
  DWORD dwOvrixVersion;  // major * 256 + minor
  BYTE bFlashEcPercentage;
  BYTE bEtsOption;
  BYTE bExtraDataType;
  int iExtraDataTypeCount;
  int aiExtraDataType[ARG_EXTRA_DATA_TYPE_MAX];
  BYTE bForceIt;
  BYTE bForceType;
  BYTE bNoPause;
  BYTE bFactory;
  BYTE bNoRebootOem;
  BYTE bRet2Dos;
  BYTE bRebrand;
  BYTE bBoardWqx;
  BYTE bBoardCommercial;
  BYTE bBoardMfg;
  BYTE bBoardServer;
  BYTE bWipeClean;
  BYTE bWriteHdrFile;
  BYTE bShowOvrixVersion;
  BYTE bPrivateRegionMovement;
  char acPwdArg[ARG_PWD_SIZE];
  BYTE bPasswordChecked;
  BYTE bPlatformVersionFromIni;
  BYTE byReservedDefault3;  // the defaults set it to 3; nothing reads it
  BYTE bFlashProtectRegion;
  DWORD dwProtectRegionType;
  BYTE bReadNonShareEc;
  BYTE bRebootAfterFlash;
  BYTE bShutdownAfterFlash;
  BYTE bNoRebootAfterFlash;
  BYTE bUpdateFactoryCopy;
  BYTE bUpdateNvStorage;
  BYTE bSkipSecureBootProtectionCheck;
  BYTE bSkipSecureBootProtectNv;
  BYTE bAlpAllowed;
  BYTE bClearCmosAfterFlash;
  BYTE bShowNewBiosId;
  BYTE bShowCurrentBiosId;
  BYTE bQuiet;
  BYTE bPreserveAllSmbios;
  BYTE abyPreserveSmbiosType[ARG_SMBIOS_TYPE_COUNT];
  BYTE bFlashNvStorage;
  BYTE bFlashOemData;
  BYTE bFlashVariableArea;
  BYTE bFlashRomMapType;
  BYTE abyFlashRomMapType[ARG_ROM_MAP_TYPE_COUNT];
  BYTE bNoConfirm;
  DWORD dwBaseArg;
  DWORD dwSizeArg;
  int iOaMode;
  char acOaArg[ARG_LONG_TEXT_SIZE];
  BYTE bOaDashValid;
  BYTE abyOaDashValue[4];
  BYTE bCheckAc;
  BYTE bCheckBattery;
  char acFileName[ARG_LONG_TEXT_SIZE];  // image file, or the variable name
  EDT_ARGUMENT sEdtArgument;
  BYTE bDirectFlash;
  char acPassArg[ARG_SHORT_TEXT_SIZE];
  BYTE bPreserveVariableRegion;
  BYTE bShowBuildDateTime;
  BYTE bFlatForceFlash;
  BYTE bPauseOnError;
  BYTE bExtractFd;
  BYTE bPauseAfterHelp;
  BYTE bMfgOption;
  BYTE bOemCustom;
  char acOemCustomWord[ARG_SHORT_TEXT_SIZE];
  BYTE bEcBiosOnly;
  BYTE bSecureFlashViaEsp;
  BYTE bSwOption;
  BYTE bDebugOption;
  char acOvrixPassword[ARG_TEXT_SIZE];
};

extern ARG_VALUE g_sArgValue;

// Sizes of the buffers the parser writes besides the record.
constexpr DWORD ARG_INI_DIR_SIZE = 1024;     // g_pcIniDir
constexpr DWORD ARG_ERASE_FILE_SIZE = 1024;  // g_pcEraseVariableFile
constexpr int EXTRA_DATA_BUFFER_COUNT = 10;

// Globals the parser writes besides the option record (i:, file:, g:/evg:).
extern char g_pcIniDir[ARG_INI_DIR_SIZE];
extern char g_pcEraseVariableFile[ARG_ERASE_FILE_SIZE];
extern GUID g_sVariableGuid;

// The number of abyChipsetRegion slots filled by -FCR:.
extern int g_iChipsetRegionArgCount;

// Token modes of the parser.
constexpr int ARG_MODE_VENDOR_OPT = 1;    // a bare word is skipped
constexpr int ARG_MODE_COMMAND_LINE = 2;  // a bare word is an error

// The parser of one option word. The parser installs itself here, so that the
// firmware identity can hand it the words of vendor.opt, which it reads after
// function 10h, without calling up into the parser's room.
using ARG_WORD_PARSER = bool (*)(const char* pcToken, int iMode, ARG_VALUE* pArgValue, EDT_ARGUMENT* pEdtArgument,
                                 GUID* pVariableGuid, char* pcEraseVariableFile, char* pcIniDir);
void SetArgWordParser(ARG_WORD_PARSER pfnParser);
// Null until the parser is installed.
ARG_WORD_PARSER GetArgWordParser();
