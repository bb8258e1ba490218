// The built-in catalogue. The texts are kept exactly as users and settings
// files know them, misspellings included: msg_eng.ini sections name rows by
// these keys, and scripts match these texts.
#include "base/Message.h"

namespace {

// ROW(key, type, text, caption); SHARED(type, text, caption) for the rows whose
// key is the bare "MESSAGE_".
#define KAVRIT_MESSAGE_ROWS(ROW, SHARED) \
  ROW(MESSAGE_OPEN_FILE_FAILED, MESSAGE_TYPE_ERROR, "Open file failed.", 1) \
  ROW(MESSAGE_INVALID_COMMAND, MESSAGE_TYPE_ERROR, "Invalid command.", 1) \
  ROW(MESSAGE_OVRIX, MESSAGE_TYPE_ERROR, "OVRIX failed.", 1) \
  ROW(MESSAGE_SEEK_FAILED, MESSAGE_TYPE_ERROR, "Seek file failed.", 1) \
  ROW(MESSAGE_READ_FAILED, MESSAGE_TYPE_ERROR, "Read file failed.", 1) \
  ROW(MESSAGE_ALLOC_PHY_MEM_FAILED, MESSAGE_TYPE_ERROR, "Allocate Physical Memory failed.", 1) \
  ROW(MESSAGE_WRITE_PHY_MEM_FAILED, MESSAGE_TYPE_ERROR, "Write Physical Meory failed", 1) \
  ROW(MESSAGE_READ_PHY_MEM_FAILED, MESSAGE_TYPE_ERROR, "Read Physical Meory failed", 1) \
  ROW(MESSAGE_NOT_SUPPORTED_ARGUMENT, MESSAGE_TYPE_ERROR, "Not supported argument on current platform.", 1) \
  ROW(MESSAGE_ALLOC_MEM_FAILED, MESSAGE_TYPE_ERROR, "Allocate Memory failed.", 1) \
  ROW(MESSAGE_OVRIX_NOT_SUPPORTED, MESSAGE_TYPE_ERROR, "OVRIX function is not supported.", 1) \
  ROW(MESSAGE_CHECKSUM_ERROR, MESSAGE_TYPE_ERROR, "Checksum error.", 1) \
  ROW(MESSAGE_INCORRECT_PASSWORD, MESSAGE_TYPE_ERROR, "Incorrect password.", 1) \
  ROW(MESSAGE_NULL_ARGUMENT, MESSAGE_TYPE_ERROR, "Can't accept NULL argument.", 1) \
  ROW(MESSAGE_ANY, MESSAGE_TYPE_ERROR, "%s", 1) \
  SHARED(MESSAGE_TYPE_ERROR, "", 1) /* 15 */ \
  ROW(MESSAGE_PURE_DOS, MESSAGE_TYPE_ERROR, "Please run 'ZYRQMT-D.exe' in pure DOS environment!", 1) \
  ROW(MESSAGE_SHOW_HELP, MESSAGE_TYPE_ERROR, "Please use -h to show help.", 1) \
  ROW(MESSAGE_FIRST_ARGUMENT, MESSAGE_TYPE_ERROR, "File name or variable name must put as first argument.", 1) \
  ROW(MESSAGE_VARIABLE_GUID, MESSAGE_TYPE_ERROR, "Variable GUID format is incorrect.", 1) \
  ROW(MESSAGE_WRITEHDRFILE_ONLY, MESSAGE_TYPE_ERROR, "-writehdrfile only supported in one package mode.", 1) \
  ROW(MESSAGE_ERROR_OUT, MESSAGE_TYPE_ERROR, "error.out cannot create.", 1) \
  ROW(MESSAGE_INIT_RESERVE_MEMORY, MESSAGE_TYPE_ERROR, "Init reserve memory.", 1) \
  ROW(MESSAGE_DEVICE_FILE, MESSAGE_TYPE_ERROR, "Cannot open device file.", 1) \
  ROW(MESSAGE_RSD_PTR, MESSAGE_TYPE_ERROR, "RSD PTR not found.", 1) \
  ROW(MESSAGE_FACP, MESSAGE_TYPE_ERROR, "FACP not found.", 1) \
  ROW(MESSAGE_SMI_CMD, MESSAGE_TYPE_ERROR, "SMI Cmd not found.", 1) \
  ROW(MESSAGE_CANNOT_SUPPORT_THIS_VERSION, MESSAGE_TYPE_ERROR, "Update failed! Current system cannot support this version of flash utility.", 1) \
  ROW(MESSAGE_KAVRIT_VERSION, MESSAGE_TYPE_ERROR, "ZYRQMT version cannot be used on this platfrom.", 1) \
  ROW(MESSAGE_REBOOT_NOT_SUPPORT, MESSAGE_TYPE_ERROR, "ShutDown/Reboot not support.", 1) \
  ROW(MESSAGE_MULTI_FD, MESSAGE_TYPE_ERROR, "No match file in Multi-FD.", 1) \
  ROW(MESSAGE_SINGLE_PACKAGE_EXTRACT, MESSAGE_TYPE_ERROR, "Extracting the image in single package failed.", 1) \
  ROW(MESSAGE_INVALID_PACKAGE, MESSAGE_TYPE_ERROR, "Invalid Package.", 1) \
  ROW(MESSAGE_PREPARE_SECURE_INI, MESSAGE_TYPE_ERROR, "Prepare secure ini fail.", 1) \
  ROW(MESSAGE_SINGLE_PACKAGE_SAVE_FILE_FAILED, MESSAGE_TYPE_ERROR, "Save file failed (single package).", 1) \
  ROW(MESSAGE_SINGLE_PACKAGE_HDR_FAILED, MESSAGE_TYPE_ERROR, "The BIOS in package is not a HDR BIOS.", 1) \
  SHARED(MESSAGE_TYPE_ERROR, "KTS image checksum fail.", 1) /* 36 */ \
  ROW(MESSAGE_KTS_BIOS_CHECKSUM, MESSAGE_TYPE_ERROR, "KTS BIOS checksum fail.", 1) \
  ROW(MESSAGE_SIG_NOT_FOUND, MESSAGE_TYPE_ERROR, "Signature not found.", 1) \
  SHARED(MESSAGE_TYPE_ERROR, "OVRIX 10H is not supported.", 1) /* 39 */ \
  ROW(MESSAGE_NOT_ALLOW_FLASH, MESSAGE_TYPE_ERROR, "Not allow flash.", 1) \
  ROW(MESSAGE_EFI_DRIVER_VERSION, MESSAGE_TYPE_ERROR, "The secure BIOS is signed by older version of security flashD.", 1) \
  ROW(MESSAGE_INVALID_OVRIX_OUTPUT, MESSAGE_TYPE_ERROR, "Invalid OVRIX output data.", 1) \
  ROW(MESSAGE_CHECKING_CONDITIONAL_FAILED, MESSAGE_TYPE_ERROR, "Error occur when BIOS checking conditional data.", 1) \
  ROW(MESSAGE_DIFF_TYPE_BIOS_1, MESSAGE_TYPE_ERROR, "Please update to the same type of BIOS (v1.x).", 1) \
  ROW(MESSAGE_SECURE_FLASH_DENY, MESSAGE_TYPE_ERROR, "Not allow to flash secure BIOS on current platform.", 1) \
  ROW(MESSAGE_DIFF_TYPE_BIOS_2, MESSAGE_TYPE_ERROR, "Please update to the same type of BIOS (v2.x)", 1) \
  ROW(MESSAGE_VAR_LEN_ERROR, MESSAGE_TYPE_ERROR, "Variable length error.", 1) \
  ROW(MESSAGE_UNSPPORTED_QWMZ_BIOS, MESSAGE_TYPE_ERROR, "System BIOS did not support QWMZ BIOS structure and Profile region cannot be updated.", 1) \
  ROW(MESSAGE_PROTECTED_REGION_NOT_FOUND, MESSAGE_TYPE_ERROR, "Input protected region type not found.", 1) \
  ROW(MESSAGE_PLATFORM_MAP_NOT_FOUND, MESSAGE_TYPE_ERROR, "Platform MAP not found.", 1) \
  ROW(MESSAGE_AREA_CANNOT_UPDATE, MESSAGE_TYPE_ERROR, "This area cannot update.", 1) \
  ROW(MESSAGE_UPDATE_BIOS_ADDR_ERR, MESSAGE_TYPE_ERROR, "UpdateAddress = %X, RomBase Address = %X\n       Physical address must equal or higher than BIOS base address.", 1) \
  ROW(MESSAGE_FLASH_TABLE_SIZE, MESSAGE_TYPE_ERROR, "FLASH_TABLE_SIZE out of bound.", 1) \
  ROW(MESSAGE_CANNOT_GET_FLASH_PART_INFO, MESSAGE_TYPE_ERROR, "Cannot get flash part information.", 1) \
  ROW(MESSAGE_SIZE_DOES_NOT_MATCH, MESSAGE_TYPE_ERROR, "Size does not match.", 1) \
  ROW(MESSAGE_NONSUPPORT_QWMZ, MESSAGE_TYPE_ERROR, "System BIOS did not support QWMZ BIOS structure and Profile region cannot be updated.", 1) \
  ROW(MESSAGE_NONSUPPORT_BRENOXZYR, MESSAGE_TYPE_ERROR, "System BIOS is not BrenoxZYR and Profile region cannot be updated.", 1) \
  ROW(MESSAGE_NOT_DESCRIBED_DESCRIPTOR_TABLE, MESSAGE_TYPE_WARNING, "The region is not described in descriptor Table.", 0) \
  ROW(MESSAGE_CURRENT_REGION, MESSAGE_TYPE_ERROR, "Current region not found.", 1) \
  ROW(MESSAGE_NEW_REGION, MESSAGE_TYPE_ERROR, "New region not found.", 1) \
  ROW(MESSAGE_CURRENT_REGION_ACCESS_DISABLE, MESSAGE_TYPE_WARNING, "Current BIOS region does not have full access rights.", 0) \
  ROW(MESSAGE_NEW_REGION_ACCESS_DISABLE, MESSAGE_TYPE_WARNING, "New BIOS region does not have full access rights.", 0) \
  ROW(MESSAGE_CURRENT_ME_REGION, MESSAGE_TYPE_ERROR, "Current ME region not found.", 1) \
  ROW(MESSAGE_NEW_ME_REGION, MESSAGE_TYPE_ERROR, "New ME region not found.", 1) \
  ROW(MESSAGE_FILE_DISMATCH_PLATFORM, MESSAGE_TYPE_ERROR, "The ROM file does not match this platform.", 1) \
  ROW(MESSAGE_SAME_ID, MESSAGE_TYPE_ERROR, "Same ID.", 1) \
  ROW(MESSAGE_NEW_PLATFORM_ID, MESSAGE_TYPE_WARNING, "New platform ID not found.", 0) \
  ROW(MESSAGE_NEW_BIOS_VERSION, MESSAGE_TYPE_ERROR, "New BIOS version not found.", 1) \
  ROW(MESSAGE_MODEL_INFO, MESSAGE_TYPE_ERROR, "New image file did not have model information.", 1) \
  ROW(MESSAGE_UNICODE_VERSION, MESSAGE_TYPE_ERROR, "New ROM BIOS version not Unicode.", 1) \
  ROW(MESSAGE_CURRENT_ROM_BIOS_VERSION_INVALID, MESSAGE_TYPE_ERROR, "Current ROM BIOS version invalid.", 1) \
  ROW(MESSAGE_GUID_ARG_FORMAT_INCORRECT, MESSAGE_TYPE_ERROR, "GUID argument format incorrect.", 1) \
  ROW(MESSAGE_READ_ROM_FAILED, MESSAGE_TYPE_ERROR, "Read ROM failed.", 1) \
  ROW(MESSAGE_VAR_DATA_LENGTH, MESSAGE_TYPE_ERROR, "Input variable data length must smaller than %X.", 1) \
  ROW(MESSAGE_EC_SIZE_IS_LARGER, MESSAGE_TYPE_ERROR, "EC size is larger than buffer size.", 1) \
  ROW(MESSAGE_ROM_SIZE_INCORRECT, MESSAGE_TYPE_ERROR, "This ROM file size is incorrect.\n     File size: %X     Current BIOS size: %x.", 1) \
  ROW(MESSAGE_IGNITION_SKU_ME, MESSAGE_TYPE_ERROR, "Please make sure your file is Ignition SKU ME and the size matches.", 1) \
  ROW(MESSAGE_CANT_CHECK_BIOS_VERSION, MESSAGE_TYPE_ERROR, "Cannot check BIOS version.", 1) \
  ROW(MESSAGE_ROM_NOT_UNICODE, MESSAGE_TYPE_ERROR, "New ROM BIOS version not Unicode.", 1) \
  ROW(MESSAGE_GET_REGION_MAP_FAILED, MESSAGE_TYPE_ERROR, "Get region map failed.", 1) \
  ROW(MESSAGE_REGION_R_W_RIGHTS, MESSAGE_TYPE_ERROR, "The region does not have R/W rights.", 1) \
  ROW(MESSAGE_REGION_MAP_NOT_MATCH, MESSAGE_TYPE_ERROR, "Region map does not match.", 1) \
  ROW(MESSAGE_USE_DESCRIPTOR_COMMAND, MESSAGE_TYPE_ERROR, "Please use descriptor command to update each region.\nFor example: ZYRQMT <filename> /Desc /GBE /ME /BIOS /All.", 1) \
  ROW(MESSAGE_IMAGE_NOT_SUPPORT_UTILITY, MESSAGE_TYPE_ERROR, "The new image file does not support flash utility.", 1) \
  ROW(MESSAGE_INTEGRITY_CHECK_FAILED, MESSAGE_TYPE_ERROR, "Integrity check failed - The image file is corrupted.", 1) \
  ROW(MESSAGE_LARGER_PROFILE_BIN_FILE, MESSAGE_TYPE_ERROR, "Size of Profile binary file is larger than Profile region size.", 1) \
  ROW(MESSAGE_NOT_HDR_BIOS, MESSAGE_TYPE_ERROR, "The BIOS in package is not a HDR BIOS.", 1) \
  ROW(MESSAGE_SKIP_SECURE_BOOT_PROTECTION_CHECK, MESSAGE_TYPE_ERROR, "Flash process will be terminated!\nCurrent platform supports secure boot feature,\nit must provide NV storage location by OVRIX interface.\nPlease contact OEM BIOS engineer to add the feature.\nWithout this OVRIX interface,\nthe authenticate variables will be modified or cleared by flash process.\nIf you understand the risk and still want to flash.\nYou can use following command or platform.ini settings to ignore this error.\nCommand:\n\t-skipsbp\nplatform.ini:\n\t[EngineeringErrorDisable]\n\tSkipSecureBootProtectionCheck=1\n", 1) \
  ROW(MESSAGE_EC_FILE_SIZE_ERROR, MESSAGE_TYPE_ERROR, "Ec file size input error.", 1) \
  ROW(MESSAGE_EC_FILE_LARGER, MESSAGE_TYPE_ERROR, "This EC file is larger than EC ROM part.", 1) \
  ROW(MESSAGE_SECURE_FLASH_INTERFACE, MESSAGE_TYPE_ERROR, "Some error occur during calling secure flash interface.", 1) \
  ROW(MESSAGE_DIGITAL_SIGNATURE_FAILED, MESSAGE_TYPE_ERROR, "ROM file digital signature failed authentication.", 1) \
  ROW(MESSAGE_SECURE_UPDATE, MESSAGE_TYPE_ERROR, "Secure update failed.", 1) \
  ROW(MESSAGE_EC_UPDATE_FAIL, MESSAGE_TYPE_ERROR, "EC Update Fail.", 1) \
  ROW(MESSAGE_FILE_NAME, MESSAGE_TYPE_ERROR, "Please enter the file name.", 1) \
  ROW(MESSAGE_READ_EC_FAIL, MESSAGE_TYPE_ERROR, "Read EC fail.", 1) \
  ROW(MESSAGE_REGION_MAP_NOT_FOUND, MESSAGE_TYPE_ERROR, "Region MAP not found", 1) \
  ROW(MESSAGE_UPDATE_DATA_FAILED, MESSAGE_TYPE_ERROR, "Update data failed", 1) \
  ROW(MESSAGE_PLATFORM_VERSION, MESSAGE_TYPE_ERROR, "Platform version not found", 1) \
  ROW(MESSAGE_REGION_MOVE_FAILED, MESSAGE_TYPE_ERROR, "Region move failed", 1) \
  ROW(MESSAGE_LOCK_MOUSE_KEYBOARD, MESSAGE_TYPE_ERROR, "Lock mouse and keyboard error", 1) \
  ROW(MESSAGE_IS_NOT_SECUREIMAGE, MESSAGE_TYPE_ERROR, "It only supports to flash secure BIOS on current platform.\nThe image to be updated is not a secure BIOS.\n", 1) \
  ROW(MESSAGE_SMI_OEMODMCUSTOM2_1, MESSAGE_TYPE_ERROR, "Call SMI_OemOdmCustom2 before write process fail", 1) \
  ROW(MESSAGE_INVALID_PFAT_IMAGE, MESSAGE_TYPE_ERROR, "PFAT image NOT valid", 1) \
  ROW(MESSAGE_PFAT_INTERFACE, MESSAGE_TYPE_ERROR, "PFAT interface error", 1) \
  ROW(MESSAGE_PFAT_WRITE, MESSAGE_TYPE_ERROR, "PFAT write error", 1) \
  ROW(MESSAGE_EXTRA_DATA_COMMUNCATION, MESSAGE_TYPE_ERROR, "Extra Data communcation error in SMI", 1) \
  ROW(MESSAGE_PFAT_UPDATE, MESSAGE_TYPE_ERROR, "PFAT update failed", 1) \
  ROW(MESSAGE_SMI_OEMODMCUSTOM2_2, MESSAGE_TYPE_ERROR, "Call SMI_Customization2 after write function fail", 1) \
  ROW(MESSAGE_BAD_VAR_NAME, MESSAGE_TYPE_ERROR, "Bad variable name", 1) \
  ROW(MESSAGE_BAD_VAR_DATA, MESSAGE_TYPE_ERROR, "Bad variable data", 1) \
  ROW(MESSAGE_AC_TIP_1, MESSAGE_TYPE_INFORMATION, "Do Not Remove the AC Power and Turn Off Computer During BIOS Flashing", 2) \
  ROW(MESSAGE_AC_TIP_2, MESSAGE_TYPE_INFORMATION, "Please do not remove the AC power", 2) \
  ROW(MESSAGE_HDCP_FILE_NAME, MESSAGE_TYPE_ERROR, "Bad HDCP file name", 1) \
  ROW(MESSAGE_ERASE_FAILED, MESSAGE_TYPE_ERROR, "Erase failed", 1) \
  ROW(MESSAGE_ZERO_FILE_SIZE, MESSAGE_TYPE_ERROR, "File size is 0", 1) \
  ROW(MESSAGE_NOT_SUPPORT_SECURE_FLASH, MESSAGE_TYPE_ERROR, "Current BIOS does not support Secure Flash", 1) \
  ROW(MESSAGE_UPDATE_ADDRESS_ZERO, MESSAGE_TYPE_ERROR, "Update Address is 0", 1) \
  ROW(MESSAGE_UPDATE_ADDRESS_MUST_HIGHER, MESSAGE_TYPE_ERROR, "Update Address must higher than 0xFFF00000", 1) \
  ROW(MESSAGE_BLOCK_SIZE_ALIGNMENT_FILE, MESSAGE_TYPE_ERROR, "File size must be block size alignment", 1) \
  ROW(MESSAGE_FILE_OFFSET_IS_BIGGER, MESSAGE_TYPE_ERROR, "File offest is bigger than file size", 1) \
  ROW(MESSAGE_FILE_OFFSET_SIZE_IS_BIGGER, MESSAGE_TYPE_ERROR, "File offest + size is bigger than file size", 1) \
  ROW(MESSAGE_SECTOR_SIZE_ALIGNMENT_FILE, MESSAGE_TYPE_ERROR, "File size must be sector size alignment", 1) \
  ROW(MESSAGE_MAY_NOT_HAVE_EC, MESSAGE_TYPE_ERROR, "File may not have EC rom", 1) \
  SHARED(MESSAGE_TYPE_INFORMATION, "About to replace %s - %s BIOS", 2) /* 125 */ \
  SHARED(MESSAGE_TYPE_INFORMATION, "About to replace Kelm System", 2) /* 126 */ \
  ROW(MESSAGE_VERSION_FORMAT, MESSAGE_TYPE_ERROR, "Check version format failed.", 1) \
  ROW(MESSAGE_CANCELL_UPDATE, MESSAGE_TYPE_ERROR, "BIOS update cancelled by user\nPress any key to exit", 1) \
  ROW(MESSAGE_SAME_IMAGE, MESSAGE_TYPE_ERROR, "Flash contents already the same\r\nUpgrade will have no effect.", 1) \
  ROW(MESSAGE_SOMETHING_ERROR, MESSAGE_TYPE_ERROR, "Something error", 1) \
  ROW(MESSAGE_LATEST_VERSION, MESSAGE_TYPE_ERROR, "Your BIOS is already the latest", 1) \
  ROW(MESSAGE_VARIABLE_BUFFER_SIZE, MESSAGE_TYPE_ERROR, "Data size must be less than 0x%X bytes. This file is 0x%X", 1) \
  ROW(MESSAGE_TYPE_0_SHOW_MESSAGE_1, MESSAGE_TYPE_ERROR, "Two bios addresses are not same", 1) \
  ROW(MESSAGE_TYPE_0_SHOW_MESSAGE_2, MESSAGE_TYPE_ERROR, "New bios size is smaller then current bios size", 1) \
  ROW(MESSAGE_TYPE_0_SHOW_MESSAGE_3, MESSAGE_TYPE_ERROR, "New bios size is bigger then current bios size", 1) \
  ROW(MESSAGE_DESP_OVRIX_ACCESS_PROHIBITED, MESSAGE_TYPE_ERROR, "Access prohibited. (Need provide secure mechanism to work for it, EBX='$ZYR')'", 1) \
  ROW(MESSAGE_DESP_OVRIX_FUN_NOT_SUPPORTED, MESSAGE_TYPE_ERROR, "Function not supported.", 1) \
  ROW(MESSAGE_DESP_OVRIX_OB_LEN_TOO_SMALL, MESSAGE_TYPE_ERROR, "Output buffer length too small.", 1) \
  ROW(MESSAGE_DESP_VATS_VAR_NOT_FOUND, MESSAGE_TYPE_ERROR, "VATS: Variable not found.", 1) \
  ROW(MESSAGE_DESP_VATS_WRONG_OB_FORMAT, MESSAGE_TYPE_ERROR, "VATS: Incorrect Output Buffer format.", 1) \
  ROW(MESSAGE_DESP_VATS_OB_CHECKSUM_FAILED, MESSAGE_TYPE_ERROR, "VATS: Output buffer checksum failed.", 1) \
  ROW(MESSAGE_DESP_VATS_OB_TABLE_REV_UNSUPPORTED, MESSAGE_TYPE_ERROR, "VATS: Table revision not supported.", 1) \
  ROW(MESSAGE_DESP_VATS_VAR_PART_ACCESS_ERR, MESSAGE_TYPE_ERROR, "VATS: Error during variable part access.", 1) \
  ROW(MESSAGE_DESP_FBTS_PERMISSION_DENY, MESSAGE_TYPE_ERROR, "FBTS: Permission is denied by user.", 1) \
  ROW(MESSAGE_DESP_FBTS_UNKNOWN_PLATFORM_ROM_MAP, MESSAGE_TYPE_ERROR, "FBTS: Unknown platform rom map.", 1) \
  ROW(MESSAGE_DESP_FBTS_UNKNOWN_FLASH_PART_INFO, MESSAGE_TYPE_ERROR, "FBTS: Unknown flash part information.", 1) \
  ROW(MESSAGE_DESP_FBTS_READ_FAIL, MESSAGE_TYPE_ERROR, "FBTS: Read bios failed.", 0) \
  ROW(MESSAGE_DESP_FBTS_WRITE_FAIL, MESSAGE_TYPE_ERROR, "FBTS: Write bios failed.", 1) \
  ROW(MESSAGE_DESP_FBTS_ERASE_FAIL, MESSAGE_TYPE_ERROR, "FBTS: Erase bios failed.", 1) \
  ROW(MESSAGE_DESP_FBTS_CAN_NOT_SKIP_MODULE_CHECK, MESSAGE_TYPE_ERROR, "FBTS: Cannot skip module check.", 1) \
  ROW(MESSAGE_ME_IS_LOCKED, MESSAGE_TYPE_WARNING, "ME is locked. The ME region of the saved file is invalid.", 0) \
  ROW(MESSAGE_UUID_DATA_LENGTH_32, MESSAGE_TYPE_ERROR, "Uuid data length must be 32", 1) \
  ROW(MESSAGE_GUID_DATA_LENGTH_8, MESSAGE_TYPE_ERROR, "GUID data length must be 8", 1) \
  ROW(MESSAGE_SN_DATA_LENGTH_10, MESSAGE_TYPE_ERROR, "Serial number data length must be 10", 1) \
  ROW(MESSAGE_OEM_AREA_NOT_FOUND, MESSAGE_TYPE_ERROR, "OEM data area not found in current BIOS", 1) \
  ROW(MESSAGE_SAME_GUID, MESSAGE_TYPE_INFORMATION, "                        Compare GUID O.K", 2) \
  ROW(MESSAGE_COMPARE_GUID_FAILED, MESSAGE_TYPE_ERROR, "                        Compare GUID failed.\n                        Input  : %02X%02X%02X%02X%02X%02X%02X%02X\n                        Current: %02X%02X%02X%02X%02X%02X%02X%02X\n", 1) \
  ROW(MESSAGE_SAME_SN, MESSAGE_TYPE_INFORMATION, "                        Compare serial number O.K", 2) \
  ROW(MESSAGE_COMPARE_SN_FAILED, MESSAGE_TYPE_ERROR, "                        Compare serial number failed.\n                        Input  : %02X%02X%02X%02X%02X%02X%02X%02X%02X%02X\n                        Current: %02X%02X%02X%02X%02X%02X%02X%02X%02X%02X\n", 1) \
  ROW(MESSAGE_SAME_UUID, MESSAGE_TYPE_INFORMATION, "                        Compare UUID O.K", 2) \
  ROW(MESSAGE_COMPARE_UUID_FAILED, MESSAGE_TYPE_ERROR, "                        Compare UUID failed.\n                        Input  : %02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X\n                        Current: %02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X\n", 1) \
  ROW(MESSAGE_VERIFY_HDCP_KEY_FAIL, MESSAGE_TYPE_ERROR, "Verify HDCP key fail", 1) \
  ROW(MESSAGE_WRITE_HDCP_KEY_SUCCESS, MESSAGE_TYPE_INFORMATION, "Write HDCP key success", 2) \
  ROW(MESSAGE_UUID_WV, MESSAGE_TYPE_ERROR, "Uuid must use with /WV", 1) \
  ROW(MESSAGE_READ_FAIL_BEFORE_WRITE, MESSAGE_TYPE_ERROR, "Read fail before write. Address: %X", 1) \
  ROW(MESSAGE_14H_COMPARE_FAIL, MESSAGE_TYPE_ERROR, "OVRIX 14h read compare fail after write. Address: %X", 1) \
  ROW(MESSAGE_FLASH_BLOCK_SIZE, MESSAGE_TYPE_ERROR, "Flash size error while write in 15h", 1) \
  ROW(MESSAGE_CANNOT_CHECK_MODEL_NAME_EC, MESSAGE_TYPE_ERROR, "Cannot check model name in only EC file", 1) \
  ROW(MESSAGE_STOLEN_MODE, MESSAGE_TYPE_ERROR, "The system is in stolen mode. BIOS update is aborted.", 1) \
  ROW(MESSAGE_TIMER_NOT_ENOUGH, MESSAGE_TYPE_ERROR, "The timer is not enough to program image!\nClient must rendezvous server then update image later.", 1) \
  ROW(MESSAGE_ANTI_THEFT, MESSAGE_TYPE_ERROR, "The system is currently under  Intel Anti-Theft Technology 4.0 protection.  \nPlease un-enroll the client (Intel AT Service, Computrace LoJack, or PC Theft \nDefense Service) before perform BIOS update.", 1) \
  ROW(MESSAGE_ME_FILE_SIZE_ERROR, MESSAGE_TYPE_ERROR, "ME file size input error", 1) \
  ROW(MESSAGE_SPECIAL_FILE_IS_LARGER, MESSAGE_TYPE_ERROR, "This special file is larger than Rom part", 1) \
  ROW(MESSAGE_BLOCK_SIZE_INDEX_ERROR, MESSAGE_TYPE_ERROR, "Bios report block size = 0x%X, data size index = 0x%X", 1) \
  ROW(MESSAGE_BLOCK_SIZE_NOT_MATCH, MESSAGE_TYPE_ERROR, "Bios report physical size = 0x%X, data size for write request = 0x%X", 1) \
  ROW(MESSAGE_TYPE_NOT_SUPPORT, MESSAGE_TYPE_ERROR, "Type not support", 1) \
  ROW(MESSAGE_INCORRECT_DATA_OVRIX, MESSAGE_TYPE_ERROR, "Incorrect data OVRIX return", 1) \
  ROW(MESSAGE_READ_VARIABLE_ERROR, MESSAGE_TYPE_ERROR, "Read variable error", 1) \
  ROW(MESSAGE_MAPPING_ERROR, MESSAGE_TYPE_ERROR, "Mapping error", 1) \
  ROW(MESSAGE_NO_IMAGE_FILENAME_ERROR, MESSAGE_TYPE_ERROR, "Please input image filename with argument", 1) \
  ROW(MESSAGE_TOOL_MASTER_PASS_IMAGE, MESSAGE_TYPE_ERROR, "Fail to send image to bios (tool master)", 1) \
  ROW(MESSAGE_INFORM_BIOS_WRITE, MESSAGE_TYPE_ERROR, "Fail to inform BIOS to write ROM", 1) \
  ROW(MESSAGE_QUERY_IMAGE_BUFFER, MESSAGE_TYPE_ERROR, "Fail to query image buffer", 1) \
  ROW(MESSAGE_SECURE_BUFFER_TOO_SMALL, MESSAGE_TYPE_ERROR, "The BIOS secure buffer's size is too small for the one required by input image.", 1) \
  ROW(MESSAGE_ZERO_FLASH_SIZE, MESSAGE_TYPE_ERROR, "The flash size is zero", 1) \
  ROW(MESSAGE_OVRIX_ACCESS_PROHIBITED, MESSAGE_TYPE_ERROR, "OVRIX function is access-prohibited.", 1) \
  ROW(MESSAGE_READ_FILE_SUCCESSFULLY, MESSAGE_TYPE_PLAIN, "Read file successfully.", 2) \
  ROW(MESSAGE_CANNOT_GET_AC_PLUG_INFO, MESSAGE_TYPE_WARNING, "Cannot get AC-Plug info.", 0) \
  ROW(MESSAGE_CANNOT_GET_DC_PLUG_INFO, MESSAGE_TYPE_WARNING, "Cannot get DC-Plug info.", 0) \
  ROW(MESSAGE_CANNOT_GET_DC_PERCENTAGE_INFO, MESSAGE_TYPE_WARNING, "Cannot get DC-Percentage info.", 0) \
  ROW(MESSAGE_PAUSE_WARNING, MESSAGE_TYPE_WARNING, "Please press any key to continue.", 0) \
  ROW(MESSAGE_SECURITY_AC_TIP, MESSAGE_TYPE_INFORMATION, "Please do not remove the AC power. (Test Security AC Warning string)", 2) \
  ROW(MESSAGE_AC_NOT_CONNECT, MESSAGE_TYPE_WARNING, "System requires AC power to avoid an accidental power-off during an update.\n", 0) \
  ROW(MESSAGE_AC_AND_DC_NOT_CONNECT, MESSAGE_TYPE_WARNING, "System requires AC power and a charged battery to avoid an accidental power-off\nduring an update.\n", 0) \
  ROW(MESSAGE_DC_NOT_CONNECT, MESSAGE_TYPE_WARNING, "System requires a charged battery to avoid an accidental power-off during.\n", 0) \
  ROW(MESSAGE_DC_NOT_ENOUGH, MESSAGE_TYPE_WARNING, "System battery life percentage %ActualBatteryLife%%% < battery bound %BatteryBound%%%", 0) \
  ROW(MESSAGE_SECURE_FLASH_NOT_SUPPORT_VIAESP, MESSAGE_TYPE_ERROR, "Platform secure flash not support passing capsule via ESP.", 1) \
  ROW(MESSAGE_SECURE_FLASH_NOT_SUPPORT_VIAMEMORY, MESSAGE_TYPE_ERROR, "Platform secure flash not support passing capsule via Memory.", 1) \
  ROW(MESSAGE_WRITE_BUFFER_TO_ESP_FAILED, MESSAGE_TYPE_ERROR, "Write Buffer to ESP failed.", 1) \
  ROW(MESSAGE_CONFIRM_DIALOG_CUSTOMIZE_MESSAGE, MESSAGE_TYPE_WARNING, "", 0) \
  ROW(MESSAGE_EC_DOCK_WARNING, MESSAGE_TYPE_ERROR, "Get EC part information failed.", 1) \
  ROW(MESSAGE_BIOS_IMAGE_SIZE_TOO_SMALL, MESSAGE_TYPE_ERROR, "BIOS image size is too small.", 1) \
  ROW(MESSAGE_UPDATE_VARIABLE_DB_FAILED, MESSAGE_TYPE_ERROR, "Update Variable \"db\" failed.", 1) \
  ROW(MESSAGE_FAILED_TO_RUN_SECURE_FLASH, MESSAGE_TYPE_ERROR, "Failed to run Secure Flash.", 1) \
  ROW(MESSAGE_DATA_IS_TOO_LARGE_TO_WRITE, MESSAGE_TYPE_ERROR, "Data is too large to write.", 1) \
  ROW(MESSAGE_SECURE_FLASH_SIZE_ZERO, MESSAGE_TYPE_ERROR, "Secure signature found, but get ZERO size to flash.", 1) \
  ROW(MESSAGE_REGION_MAP_HAS_DUPLICATE_TYPE, MESSAGE_TYPE_WARNING, "The region map shouldn't have duplicate region type within.", 0) \
  ROW(MESSAGE_REGION_MAP_HAS_NO_END_TYPE, MESSAGE_TYPE_ERROR, "The region map has no end type (0xFF).", 1) \
  ROW(MESSAGE_SMI_NOT_FOUND, MESSAGE_TYPE_ERROR, "SMI command port not found", 1)

#define AS_ENTRY(key, type, text, caption) {#key, type, text, caption},
#define AS_SHARED_ENTRY(type, text, caption) {"MESSAGE_", type, text, caption},
#define AS_ID(key, type, text, caption) MessageNumber::key,
#define AS_SHARED_ID(type, text, caption) -1,

// The enum of message numbers and the table order must agree row by row.
constexpr int kRowIds[] = {KAVRIT_MESSAGE_ROWS(AS_ID, AS_SHARED_ID)};

consteval bool RowIdsAreRowNumbers() {
  for (int i = 0; i < static_cast<int>(KAVRIT_ARRAY_COUNT(kRowIds)); ++i) {
    if (kRowIds[i] != -1 && kRowIds[i] != i) return false;
  }
  return true;
}
static_assert(RowIdsAreRowNumbers(), "message enum out of step with the table");
static_assert(KAVRIT_ARRAY_COUNT(kRowIds) == 210, "the catalogue has 210 rows");

}  // namespace

const MESSAGE_ENTRY g_sMessageTable[] = {KAVRIT_MESSAGE_ROWS(AS_ENTRY, AS_SHARED_ENTRY)};
const DWORD g_dwMessageCount = KAVRIT_ARRAY_COUNT(g_sMessageTable);

const char g_szCaptionTable[CAPTION_COUNT][CAPTION_TEXT_SIZE] = {
    "Warning",
    "Error",
    "Information",
    "Warning (No AC Connected)",
    "Warning (No Battery Connected)",
    "Warning (Battery Too Low)",
};
