#include "base/IniValue.h"

#include "base/ReturnCode.h"

INI_VALUE g_sIniValue;

namespace {

bool KeyPresent(DWORD dwMask, int iIndex) { return (dwMask >> iIndex) & 1u; }

}  // namespace

bool IniReturnCodeForClass(int iErrorClass, int* piValue) {
  const INI_RETURN_ERROR_CODE& sError = g_sIniValue.sReturnErrorCode;
  const INI_RETURN_CODE_DEFINITION& sDefinition = g_sIniValue.sReturnCodeDefinition;
  // Keys in their platform.ini order; the classes do not follow it.
  struct CLASS_KEY {
    int iClass;
    const int* piField;
    DWORD dwMask;
    int iIndex;
  };
  const CLASS_KEY asKeys[] = {
      {ERROR_CLASS_FILE_NOT_FOUND, &sError.iFileNotFound, sError.dwKeysPresent, 0},
      {ERROR_CLASS_ERROR_BEFORE_FLASH, &sError.iErrorBeforeFlash, sError.dwKeysPresent, 1},
      {ERROR_CLASS_BATTERY_NOT_CONNECT, &sError.iBatteryNotConnect, sError.dwKeysPresent, 2},
      {ERROR_CLASS_BATTERY_CAPACITY_NOT_ENOUGH, &sError.iBatteryCapacityNotEnough, sError.dwKeysPresent, 3},
      {ERROR_CLASS_WRITE_ROM_FAIL, &sError.iWriteRomFail, sError.dwKeysPresent, 4},
      {ERROR_CLASS_WRITE_EC_FAIL, &sError.iWriteEcFail, sError.dwKeysPresent, 5},
      {ERROR_CLASS_WRITE_EXTRA_DATA_FAIL, &sError.iWriteExtraDataFail, sError.dwKeysPresent, 6},
      {RETURN_SUCCESSFUL, &sDefinition.iReturnSuccessful, sDefinition.dwKeysPresent, 0},
      {RETURN_MODEL_CHECK_FAIL, &sDefinition.iReturnModelCheckFail, sDefinition.dwKeysPresent, 1},
      {RETURN_AC_NOT_CONNECT, &sDefinition.iReturnAcNotConnect, sDefinition.dwKeysPresent, 2},
      {RETURN_LOAD_DRIVER_FAIL, &sDefinition.iReturnLoadDriverFail, sDefinition.dwKeysPresent, 3},
      {RETURN_NEED_REBOOT, &sDefinition.iReturnNeedReboot, sDefinition.dwKeysPresent, 4},
  };
  for (const CLASS_KEY& sKey : asKeys) {
    if (sKey.iClass != iErrorClass) continue;
    if (!KeyPresent(sKey.dwMask, sKey.iIndex)) return false;
    *piValue = *sKey.piField;
    return true;
  }
  return false;
}
