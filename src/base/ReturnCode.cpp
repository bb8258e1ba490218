#include "base/ReturnCode.h"

#include "base/IniValue.h"

int g_iReturnCode = RETURN_CODE_NOT_SET;

namespace {

// What a class records when platform.ini does not configure it. A failure must
// never read as success, so the failure classes fall back to their own number;
// success and need-reboot keep 0.
int UnconfiguredClassValue(int iErrorClass) {
  if (iErrorClass >= ERROR_CLASS_FILE_NOT_FOUND && iErrorClass <= ERROR_CLASS_BATTERY_CAPACITY_NOT_ENOUGH) {
    return iErrorClass;
  }
  if (iErrorClass == RETURN_MODEL_CHECK_FAIL || iErrorClass == RETURN_AC_NOT_CONNECT ||
      iErrorClass == RETURN_LOAD_DRIVER_FAIL) {
    return iErrorClass;
  }
  return 0;
}

bool IsErrorClass(int iErrorClass) {
  return (iErrorClass >= ERROR_CLASS_FILE_NOT_FOUND && iErrorClass <= ERROR_CLASS_BATTERY_CAPACITY_NOT_ENOUGH) ||
         (iErrorClass >= RETURN_SUCCESSFUL && iErrorClass <= RETURN_NEED_REBOOT);
}

}  // namespace

void SetReturnCode(int iCode) {
  if (g_iReturnCode == RETURN_CODE_NOT_SET) g_iReturnCode = iCode;
}

void SetReturnCodeByClass(int iErrorClass) {
  if (g_iReturnCode == RETURN_CODE_NOT_SET) g_iReturnCode = GetConfiguredReturnCode(iErrorClass);
}

int GetConfiguredReturnCode(int iErrorClass) {
  if (!IsErrorClass(iErrorClass)) return RETURN_CODE_NOT_SET;
  int iValue = 0;
  if (IniReturnCodeForClass(iErrorClass, &iValue)) return iValue;
  return UnconfiguredClassValue(iErrorClass);
}

int GetReturnCode() { return g_iReturnCode; }

void ResetReturnCode() { g_iReturnCode = RETURN_CODE_NOT_SET; }
