#include "front/FlashPhases.h"

#include "base/CommFunc.h"
#include "base/Console.h"
#include "engine/flash/FlashComplete.h"
#include "engine/flash/FlashProcedure.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "engine/image/ImageLoad.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "front/OptionFilter.h"
#include "base/PlatformFacts.h"
#include "engine/image/BiosOnlyImage.h"
#include "engine/firmware/PlatformModel.h"
#include "engine/flash/PreserveRegion.h"
#include "engine/flash/SecureCapsule.h"
#include "base/ReturnCode.h"
#include "front/Usage.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "front/iniproc/ProcessIni.h"
#include "front/kavrit.h"
#include "front/SinglePackage.h"
#include "front/StartupPhase.h"
#include "engine/flash/MeUpdate.h"
#include "engine/flash/OemSecureFlash.h"
#include "engine/image/KtsImage.h"
#include "engine/image/SecureIni.h"

namespace {

using namespace MessageNumber;

constexpr int PHASE_STOP = 1;
constexpr int PHASE_GO_ON = 0;
constexpr int STATUS_FAILED = -1;
constexpr int STATUS_DONE = 0;
constexpr DWORD MULTI_FD_NAME_SIZE = 1024;
// Highest index into the table of refusal texts; it has to stay one below
// INI_COMMON_FLASH_ERROR_MAX, which is 14h.
constexpr WORD COMMON_FLASH_REASON_MAX = 0x13;
constexpr const char* PHASE3 = "MainFlow3_CheckBeforeFlash";
constexpr const char* PHASE4 = "MainFlow4_FlashRomInit";
constexpr const char* PHASE5 = "MainFlow5_FlashRomRun";

// Returns PHASE_STOP whatever the status, so "stopped" and "failed" stay separate: a stop with
// STATUS_DONE is a normal end.
int Stop(const char* pcPhase, int* piStatus, int iStatus, const char* pcNote) {
  *piStatus = iStatus;
  LogLeaveFunction(pcPhase, pcNote);
  return PHASE_STOP;
}

// The leading 1 asks for no after-flash action. The flash-by-firmware verdict goes along, still
// zero if that check was not made.
void CompleteWithoutAction() { FlashComplete_QMT(1, &g_sArgValue, g_bFlashByBiosChecked, &g_sFlashByBiosResult); }

int StopAfterCompletion(const char* pcPhase, int* piStatus, const char* pcNote) {
  // After a secure writer's hand-off the firmware holds the after-flash
  // request; a second completion call would cancel it.
  if (!IsSecureFlashCompleted()) CompleteWithoutAction();
  return Stop(pcPhase, piStatus, STATUS_FAILED, pcNote);
}

// --- Phase 3 -----------------------------------------------------------------

// A match names the image: the package's model in package mode, else the file.
bool ChooseMultiImage(char* pcPackageModel, DWORD dwModelSize) {
  // Without the flag, the file name from the settings stays as it is.
  if (!g_sIniValue.sMultiFd.bFlag) return true;
  char acName[MULTI_FD_NAME_SIZE] = {0};
  if (!ParseIniMultiFd(g_sIniValue.sMultiFd.aacFd, acName, sizeof(acName))) {
    ShowMessage(MESSAGE_MULTI_FD, "");
    SetReturnCode(RETURN_CODE_BAD_ARGUMENT);
    return false;
  }
  // In package mode the match is a model name that TakePackageImage looks up later, so the file
  // name must stay untouched.
  if (IsSinglePackageMode()) {
    ZYRStrCpy(pcPackageModel, dwModelSize, acName);
  } else {
    ZYRStrCpy(g_sIniValue.sFdFile.acFileName, sizeof(g_sIniValue.sFdFile.acFileName), acName);
  }
  return true;
}

// The package's image into g_pbyFileImgBuf. False stops the run with pbStatus set.
bool TakePackageImage(const char* pcModel) {
  if (!PrepareSinglePackageImage(g_pcProgramPath, pcModel, &g_dwPackModeImageSize, &g_pbyFileImgBuf,
                                 &g_dwPackModeFdSize, &g_bKtsImage, &g_bKtsImageUnaligned)) {
    ShowMessage(MESSAGE_SINGLE_PACKAGE_EXTRACT, "");
    SetReturnCode(RETURN_CODE_PACKAGE_ERROR);
    return false;
  }
  // The data size is that of the image taken out of the package, not the size of the package
  // itself.
  g_dwFileImgDataSize = g_dwPackModeFdSize;
  return true;
}

// writehdrfile: the package's image with its "$KTS" header beside the package.
void WriteHeaderFile() {
  if (!g_bKtsImage) {
    ShowMessage(MESSAGE_NOT_HDR_BIOS, "");
    SetReturnCode(RETURN_CODE_NOT_HDR_BIOS);
  } else if (SaveHdrFile(g_pcProgramPath, g_pbyNewImgBuf, &g_sRomPackHeader)) {
    if (g_sIniValue.sUi.iSilent != 1) ZYRPrintf("File save success!\n");
  } else {
    ShowMessage(MESSAGE_SINGLE_PACKAGE_SAVE_FILE_FAILED, "");
    SetReturnCode(RETURN_CODE_SAVE_FILE_FAILED);
  }
}

bool ClassifyImage() {
  const char* pcPath = g_sIniValue.sFdFile.acFileName;
  // In package mode the image exists only in memory, so the checks get its buffer; otherwise they
  // get null, a size of 0 and the path.
  const BYTE* pbyPackage = IsSinglePackageMode() ? g_pbyFileImgBuf : nullptr;
  const DWORD dwPackage = IsSinglePackageMode() ? g_dwPackModeFdSize : 0;
  CheckSecureImage(pcPath, &g_bEfiDrvFound, g_acEfiDrvName, &g_bSecureImage, pbyPackage, dwPackage, &g_bMeOnlyImage);
  CheckBiosOnlyImage(pcPath, pbyPackage, dwPackage);
  // The image's own settings count only when no platform.ini exists and no package is in use. They
  // must be prepared before TakeSecureImageSettings reads them.
  if (IsSecureImage() && !IsFileExist(g_pcPlatformIniPath) && !IsSinglePackageMode()) {
    if (!PrepareSecureIniFile(pcPath, g_pbyFileImgBuf, g_dwPackModeFdSize)) {
      ShowMessage(MESSAGE_PREPARE_SECURE_INI, "");
      SetReturnCode(RETURN_CODE_PREPARE_SECURE_INI_FAILED);
      return false;
    }
    if (!TakeSecureImageSettings()) return false;
  }
  // Set after the image's settings were read, so that they cannot switch the BIOS region off
  // again.
  if (IsBiosOnlyImage()) g_sIniValue.sRegion.iBios = 1;
  return true;
}

// 1 stop with status 0, 0 go on.
int CheckSecureRoute() {
  // Bit 0 of the mask stands for the memory route, bit 1 for the ESP route, and 0 sets no
  // condition. A mask of 1 stops a run with bViaEsp set but passes one without it; a mask of 3
  // passes both.
  const int iMask = SecureUpdateConditionCheck();
  if (iMask == 0) return PHASE_GO_ON;
  const BYTE bViaEsp = g_sIniValue.sSecureUpdate.bViaEsp;
  if (bViaEsp && (iMask & 2) == 0) {
    ShowMessage(MESSAGE_SECURE_FLASH_NOT_SUPPORT_VIAESP, "");
  } else if (!bViaEsp && (iMask & 1) == 0) {
    ShowMessage(MESSAGE_SECURE_FLASH_NOT_SUPPORT_VIAMEMORY, "");
  } else {
    return PHASE_GO_ON;
  }
  SetReturnCode(RETURN_CODE_SECURE_FLASH_FAILED);
  return PHASE_STOP;
}

// True when the firmware refused the flash (the message is shown then).
bool FirmwareRefusesFlash() {
  // Without the settings section the firmware is not asked, and g_bFlashByBiosChecked keeps its
  // value.
  if (!g_sIniValue.sCommonFlash.bSectionExists) return false;
  // Emptied first so that no text from an earlier query is left if the names cannot be read; in
  // that case the check is skipped and nothing is refused.
  g_pcOnboardModelName[0] = '\0';
  g_pcOnboardBiosVersion[0] = '\0';
  g_pcOnboardBiosBuild[0] = '\0';
  if (!GetPlatformModelNames(g_pcOnboardModelName, g_pcOnboardBiosVersion, g_pcOnboardBiosBuild)) return false;
  g_bFlashByBiosChecked =
      FlashByBiosCheck(g_sIniValue.sFdFile.acFileName, &g_sFlashByBiosResult, g_bKtsImage, g_bKtsImageUnaligned,
                       g_pcOnboardBiosVersion, g_pcOnboardModelName, g_sIniValue.sCommonFlash.acSwitchString)
          ? 1
          : 0;
  // Only an answered check can refuse: a check that failed lets the run go on.
  if (!g_bFlashByBiosChecked || g_sFlashByBiosResult.bAllow) return false;
  ShowBanner(true);
  const WORD wReason = g_sFlashByBiosResult.wReason;
  // The bound is tested before the reason serves as an index. Reason 05h with a text shows that
  // text; reason 20h lies outside the table and shows as "(0x20)".
  if (wReason <= COMMON_FLASH_REASON_MAX && !IsEmptyString(g_sIniValue.sCommonFlash.aacErrorMsg[wReason])) {
    ShowMessage(MESSAGE_NOT_ALLOW_FLASH, " (%s)", g_sIniValue.sCommonFlash.aacErrorMsg[wReason]);
  } else {
    ShowMessage(MESSAGE_NOT_ALLOW_FLASH, " (0x%02X)", wReason);
  }
  SetReturnCode(RETURN_CODE_NOT_ALLOW_FLASH);
  return true;
}

// --- Phase 4 -----------------------------------------------------------------

bool PreserveSmbios() {
  if (!g_sArgValue.bPreserveAllSmbios) return true;
  // The save must come first, and the restore writes into the new image, so LoadFile must already
  // have filled that buffer.
  return SaveSmbiosStructures() && RestoreSmbiosStructures(g_pbyNewImgBuf);
}

}  // namespace

bool TakeSecureImageSettings() {
  if (!ProcessIni(HasArguments(), &g_sArgValue, &g_sIniValue, &g_pcPlatformIniBuf, &g_dwPlatformIniSize,
                  &g_pcMessageIniBuf, &g_dwMessageIniSize, g_sMessageTable, g_szCaptionTable, 0,
                  IsSinglePackageMode())) {
    return false;
  }
  // Settings read after the firmware phase must not undo what the firmware
  // forced there.
  ReapplyOptionFilterToSettings(&g_sIniValue, &g_sArgValue);
  return true;
}

int MainFlow3_CheckBeforeFlash(int* piStatus) {
  LogEnterFunction(PHASE3, "");
  *piStatus = STATUS_DONE;
  // Command-line options and board type are merged into the settings first, since the image choice
  // and the checks below read the merged values.
  UpdateIniSettingBaseOnParameterAndBoardType();
  char acPackageModel[MULTI_FD_NAME_SIZE] = {0};
  if (!ChooseMultiImage(acPackageModel, sizeof(acPackageModel))) {
    return Stop(PHASE3, piStatus, STATUS_FAILED, " (MULTI_FD)");
  }
  if (IsSinglePackageMode()) {
    if (!TakePackageImage(acPackageModel)) return Stop(PHASE3, piStatus, STATUS_FAILED, " (package image)");
    // The run ends here with a normal status whatever happened to the header file; a failure shows
    // only in the return code.
    if (g_sArgValue.bWriteHdrFile) {
      WriteHeaderFile();
      return Stop(PHASE3, piStatus, STATUS_DONE, "Not HDR BIOS");
    }
  } else if (!IsFileExist(g_sIniValue.sFdFile.acFileName)) {
    SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
    ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", g_sIniValue.sFdFile.acFileName);
    return Stop(PHASE3, piStatus, STATUS_FAILED, " (image file not found)");
  }
  if (!ClassifyImage()) return Stop(PHASE3, piStatus, STATUS_FAILED, " (secure settings)");
  // A missing capsule route stops with status 0, so the caller learns of the refusal through the
  // return code.
  if (CheckSecureRoute() == PHASE_STOP) return Stop(PHASE3, piStatus, STATUS_DONE, " (capsule route)");
  // An ME-only image skips the remaining BIOS checks, including the firmware's own verdict, and
  // phase 4 skips it as well.
  if (g_bMeOnlyImage) {
    LogLeaveFunction(PHASE3, "");
    return PHASE_GO_ON;
  }
  if (IsSecureFlashMode() && !g_bEfiDrvFound) {
    ShowMessage(MESSAGE_EFI_DRIVER_VERSION, "");
    SetReturnCode(RETURN_CODE_NOT_SET);
    return Stop(PHASE3, piStatus, STATUS_FAILED,
                "Get EFI driver version failed. BIOS packed by old version security flash.");
  }
  // A failed verification also stops with status 0 rather than an error.
  if (!VerifyBios(g_sIniValue.sFdFile.acFileName, &g_bKtsImage, &g_bKtsImageUnaligned)) {
    return Stop(PHASE3, piStatus, STATUS_DONE, "HDR CRC fail");
  }
  CheckOemSecurePlatform();
  // The status is the firmware's reason here, so reason 5 leaves 5 in *piStatus.
  if (FirmwareRefusesFlash()) return Stop(PHASE3, piStatus, g_sFlashByBiosResult.wReason, " (not allowed)");
  LogLeaveFunction(PHASE3, "");
  return PHASE_GO_ON;
}

int MainFlow4_FlashRomInit(int* piStatus) {
  if (g_bMeOnlyImage) return PHASE_GO_ON;
  LogEnterFunction(PHASE4, "");
  *piStatus = STATUS_DONE;
  DWORD dwPbiAddress = 0, dwPbiSize = 0;
  if (!Initialization(&dwPbiAddress, &dwPbiSize)) return StopAfterCompletion(PHASE4, piStatus, "Initial fail");
  if (g_sIniValue.sBiosVersionCheck.bCheckByBios && CheckBiosVersionByBIOS() == -1) {
    EndProgram();
    return Stop(PHASE4, piStatus, STATUS_FAILED, " (version refused by the firmware)");
  }
  if (!LoadFile(g_pbyNewImgBuf, g_dwRomBaseAddr, dwPbiAddress, dwPbiSize, &g_bKtsImage, &g_bKtsImageUnaligned,
                &g_sArgValue, g_bFlashByBiosChecked, g_sFlashByBiosResult.bAllow, g_bRomWritten, &g_dwEcSize,
                g_bSpecialRegion)) {
    CompleteWithoutAction();
    ShowMessage(MESSAGE_READ_FAILED, " (%s)", g_sIniValue.sFdFile.acFileName);
    SetReturnCode(RETURN_CODE_LOAD_FILE_FAILED);
    return Stop(PHASE4, piStatus, STATUS_FAILED, "Load file fail");
  }
  // A failed save or restore would let the new image's SMBIOS records replace
  // the ones that were to be kept.
  if (!PreserveSmbios()) return StopAfterCompletion(PHASE4, piStatus, " (SMBIOS not preserved)");
  if (!GetSecureDataMap()) return StopAfterCompletion(PHASE4, piStatus, " (selected areas refused)");
  LogLeaveFunction(PHASE4, "");
  return PHASE_GO_ON;
}

int MainFlow5_FlashRomRun(int* piStatus) {
  const BYTE bNoAction =
      (IsVendorId(VENDOR_ID_KELM) && g_sArgValue.bBoardServer && g_sArgValue.bRet2Dos) ? 1 : 0;
  LogEnterFunction(PHASE5, "");
  NotifyFlashStart("Start to flash ROM....");
  if (!FlashROM(&g_bKtsImage, &g_bKtsImageUnaligned, &g_sArgValue, &g_bRomWritten)) {
    return StopAfterCompletion(PHASE5, piStatus, "flash rom fail");
  }
  // The firmware updates the part (and its EC) from what it was handed, and
  // has been told what to do after: nothing is left for this run to do.
  if (IsSecureFlashCompleted()) {
    LogLeaveFunction(PHASE5, " (secure hand-off done)");
    return PHASE_GO_ON;
  }
  if (!FunctionsAfterFlash(&g_sArgValue, g_pbyEcImgBuf, &g_dwEcSize, g_bFlashByBiosChecked, &g_sFlashByBiosResult)) {
    return StopAfterCompletion(PHASE5, piStatus, "FunctionsAfterFlash fail");
  }
  if (g_sIniValue.sFlashComplete.bPause) WaitAnyKey(GetMessageText(MESSAGE_PAUSE_WARNING));
  FlashComplete_QMT(bNoAction, &g_sArgValue, g_bFlashByBiosChecked, &g_sFlashByBiosResult);
  LogLeaveFunction(PHASE5, "");
  return PHASE_GO_ON;
}

bool FunctionsAfterFlash(ARG_VALUE* pArgValue, BYTE* pbyEcImgBuf, DWORD* pdwEcSize, BYTE bFlashByBiosAnswered,
                         const FLASH_BY_BIOS_RESULT* pFlashByBiosResult) {
  LogEnterFunction(__func__, "");
  if (pArgValue->bFlashCalpellaMe && !pArgValue->bMeSameVersion) FlashCalpellaME();
  // The EC is due in two ways: the settings ask for it and are not BIOS-only, or an option
  // requests it where secure flash is not supported. With iFlag 1 and iBiosOnly 1, only the second
  // way is left.
  const bool bEc = (g_sIniValue.sUpdateEc.iFlag != 0 && g_sIniValue.sUpdateEc.iBiosOnly == 0) ||
                   (IsEcUpdateRequested() && !IsSecureFlashSupported());
  if (!bEc) {
    LogLeaveFunction(__func__, "");
    return true;
  }
  // Answering no counts as success, so the run still reaches its completion call.
  if (g_sIniValue.sUpdateEc.iEcDialog != 0 && !AskYesNo("Are you sure you want to flash EC? (Y/N) \r\n")) {
    LogLeaveFunction(__func__, "");
    return true;
  }
  NotifyFlashStart("Start to flash EC....");
  // Only the variant with a progress display receives the firmware's verdict.
  const bool bProgress = g_sIniValue.sUpdateEc.bProgressBar != 0;
  const bool bDone = bProgress ? EcForceFlashWithPercentage(pArgValue, pbyEcImgBuf, pdwEcSize, bFlashByBiosAnswered,
                                                            pFlashByBiosResult)
                               : EcForceFlash(pArgValue, pbyEcImgBuf, pdwEcSize);
  if (!bDone) {
    LogLeaveFunction(__func__, bProgress ? "EcForceFlashWithPercentage fail" : "EcForceFlash fail");
    // Sets the code here, while phase 5 adds the completion call and the error status.
    SetReturnCodeByClass(ERROR_CLASS_WRITE_EC_FAIL);
    return false;
  }
  LogLeaveFunction(__func__, bProgress ? "EcForceFlashWithPercentage success" : "EcForceFlash success");
  return true;
}
