// The settings record: every platform.ini value, one sub-record per section.
#pragma once

#include "KavritTypes.h"

constexpr int INI_TEXT_MAX = 1024;

struct INI_UI {
  int iConfirm;
  int iSilent;
};

struct INI_OTHERS {
  BYTE bErrorPause;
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

struct INI_RETURN_CODE_DEFINITION {
  int iReturnSuccessful;
  int iReturnModelCheckFail;
  int iReturnAcNotConnect;
  int iReturnLoadDriverFail;
  int iReturnNeedReboot;
  DWORD dwKeysPresent;  // bit n: the n-th key above was found in platform.ini
};

struct INI_LOG_FILE {
  int iFlag;
  char acFileName[INI_TEXT_MAX];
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
  INI_UI sUi;
  INI_OTHERS sOthers;
  INI_RETURN_ERROR_CODE sReturnErrorCode;
  INI_RETURN_CODE_DEFINITION sReturnCodeDefinition;
  INI_LOG_FILE sLogFile;
  MESSAGE_INI_ENTRY asMessage[MESSAGE_INI_ROW_COUNT];
  char acCaption[CAPTION_COUNT][INI_TEXT_MAX];
};

extern INI_VALUE g_sIniValue;

// The value platform.ini configures for an error class; false when its key is absent.
bool IniReturnCodeForClass(int iErrorClass, int* piValue);
