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

struct INI_VALUE {
  INI_UI sUi;
  INI_OTHERS sOthers;
  INI_RETURN_ERROR_CODE sReturnErrorCode;
  INI_RETURN_CODE_DEFINITION sReturnCodeDefinition;
  INI_LOG_FILE sLogFile;
};

extern INI_VALUE g_sIniValue;

// The value platform.ini configures for an error class; false when its key is absent.
bool IniReturnCodeForClass(int iErrorClass, int* piValue);
