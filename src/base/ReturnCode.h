// The run's one return code: the first value recorded wins.
#pragma once

// Error classes: recording one records the value configured for it.
constexpr int ERROR_CLASS_FILE_NOT_FOUND = 3;
constexpr int ERROR_CLASS_ERROR_BEFORE_FLASH = 4;
constexpr int ERROR_CLASS_WRITE_ROM_FAIL = 5;
constexpr int ERROR_CLASS_WRITE_EC_FAIL = 6;
constexpr int ERROR_CLASS_WRITE_EXTRA_DATA_FAIL = 7;
constexpr int ERROR_CLASS_BATTERY_NOT_CONNECT = 8;
constexpr int ERROR_CLASS_BATTERY_CAPACITY_NOT_ENOUGH = 9;
constexpr int RETURN_SUCCESSFUL = 64;
constexpr int RETURN_MODEL_CHECK_FAIL = 65;
constexpr int RETURN_AC_NOT_CONNECT = 66;
constexpr int RETURN_LOAD_DRIVER_FAIL = 67;
constexpr int RETURN_NEED_REBOOT = 68;

// Raw return codes.
constexpr int RETURN_CODE_NOT_SET = 1;
constexpr int RETURN_CODE_NO_RESERVED_MEMORY = 4;
constexpr int RETURN_CODE_BAD_ID_FORMAT = 10;
constexpr int RETURN_CODE_READ_ROM_FAILED = 11;
constexpr int RETURN_CODE_READ_EC_FAILED = 12;
constexpr int RETURN_CODE_OEM_AREA_NOT_FOUND = 13;
constexpr int RETURN_CODE_OVRIX_FAILED = 16;
constexpr int RETURN_CODE_OVRIX_ACCESS_PROHIBITED = 17;
constexpr int RETURN_CODE_OVRIX_NOT_SUPPORTED = 18;
constexpr int RETURN_CODE_INVALID_COMMAND = 19;
constexpr int RETURN_CODE_BAD_ARGUMENT = 20;
constexpr int RETURN_CODE_INVALID_IMAGE = 21;
constexpr int RETURN_CODE_BAD_VARIABLE_DATA = 22;
constexpr int RETURN_CODE_BAD_VARIABLE_NAME = 23;
constexpr int RETURN_CODE_PACKAGE_ERROR = 24;
constexpr int RETURN_CODE_LOAD_FILE_FAILED = 25;
constexpr int RETURN_CODE_SAVE_FILE_FAILED = 26;
constexpr int RETURN_CODE_PLATFORM_INFO_FAILED = 27;
constexpr int RETURN_CODE_FLASH_PART_INFO_FAILED = 28;
constexpr int RETURN_CODE_HDCP_READ_FAILED = 29;
constexpr int RETURN_CODE_HDCP_WRITE_FAILED = 30;
constexpr int RETURN_CODE_HDCP_VERIFY_FAILED = 31;
constexpr int RETURN_CODE_SIGNATURE_NOT_FOUND = 32;
constexpr int RETURN_CODE_REGION_MAP_ERROR = 33;
constexpr int RETURN_CODE_VERIFY_FAILED = 34;
constexpr int RETURN_CODE_CHECKSUM_ERROR = 35;
constexpr int RETURN_CODE_SIZE_ERROR = 36;
constexpr int RETURN_CODE_NOT_HDR_BIOS = 38;
constexpr int RETURN_CODE_UPDATE_AREA_ERROR = 39;
constexpr int RETURN_CODE_NOT_ALLOW_FLASH = 40;
constexpr int RETURN_CODE_NOT_SUPPORTED = 41;
constexpr int RETURN_CODE_CONDITION_CHECK_FAILED = 42;
constexpr int RETURN_CODE_OUT_OF_MEMORY = 43;
constexpr int RETURN_CODE_INCORRECT_PASSWORD = 44;
constexpr int RETURN_CODE_DATA_TOO_LARGE = 45;
constexpr int RETURN_CODE_SECURE_FLASH_FAILED = 46;
constexpr int RETURN_CODE_PREPARE_SECURE_INI_FAILED = 47;

void SetReturnCode(int iCode);
void SetReturnCodeByClass(int iErrorClass);
int GetConfiguredReturnCode(int iErrorClass);
int GetReturnCode();
// Puts the holder back to "nothing recorded"; for a fresh run in the same process.
void ResetReturnCode();
