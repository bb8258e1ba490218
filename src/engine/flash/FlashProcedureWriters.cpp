#include "engine/firmware/OemVariables.h"
#include "engine/flash/FlashProcedure.h"

#include "engine/flash/FlashLayout.h"
#include "engine/flash/DirectFlash.h"
#include "engine/flash/FlashReadWrite.h"
#include "engine/image/ImageLoad.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "engine/flash/NormalFlash.h"
#include "base/PlatformFacts.h"
#include "engine/flash/PreserveRegion.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/RunBuffers.h"
#include "engine/flash/ExtraData.h"
#include "engine/flash/OemSecureFlash.h"
#include "engine/flash/PfatImage.h"
#include "engine/flash/SecureCapsule.h"
#include "engine/flash/SecureFlash.h"

// The writer choice of FlashROM (its step 12): direct, secure capsule, OEM
// secure, then the image path (PFAT or normal).
namespace {

using namespace MessageNumber;

bool ReportPfatResult(DWORD dwResult, QWORD qwDetail) {
  switch (dwResult) {
    case 0: return true;
    case PFAT_FAILED_INTERFACE: ShowMessage(MESSAGE_PFAT_INTERFACE, ""); SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH); break;
    case PFAT_FAILED_WRITE: ShowMessage(MESSAGE_PFAT_WRITE, ""); SetReturnCodeByClass(ERROR_CLASS_WRITE_ROM_FAIL); break;
    case PFAT_FAILED_COMMUNICATION:
      ShowMessage(MESSAGE_EXTRA_DATA_COMMUNCATION, "");
      SetReturnCodeByClass(ERROR_CLASS_WRITE_ROM_FAIL);
      break;
    case PFAT_FAILED_UPDATE:
      ShowMessage(MESSAGE_PFAT_UPDATE, " (0x%X)", static_cast<DWORD>(qwDetail & 0xFFFFFFFFu));
      SetReturnCodeByClass(ERROR_CLASS_WRITE_ROM_FAIL);
      break;
    default: break;
  }
  return false;
}

BYTE PfatLastCommand() {
  if (g_sIniValue.sUpdateEc.iFlag != 0 || g_sArgValue.bNoReboot) return 0;
  return g_sArgValue.bShutdown ? 4 : 3;
}

// The normal writer over the prepared new image, once the selected areas and
// the reserved ranges have shaped it.
bool RunNormalPath() {
  if (!ProcessSecureDataBlock()) {
    LogLeaveFunction("FlashROM", " (ProcessSecureDataBlock fail)");
    return false;
  }
  if (!CheckBlocksPassCallBuffer()) {
    LogLeaveFunction("FlashROM", " (a block does not fit the call buffer)");
    return false;
  }
  // Preserved data merged from a failed read would overwrite what must stay.
  if (!ReProcessBlock(g_pbyNewImgBuf)) {
    LogLeaveFunction("FlashROM", " (ReProcessBlock fail)");
    return false;
  }
  return RunNormalFlash(g_sArgValue.bBeep != 0);
}

// The image path: PFAT when the image is one and the firmware takes it, else
// the normal writer over the prepared new image. A package's payload is never
// copied over the new image here: the writer writes what LoadFile prepared.
bool RunImagePath() {
  // A -PBI: run loaded one area's data, not an image: there is no PFAT image
  // to look for, and looking in the empty file buffer would report a size error.
  if (g_sArgValue.bFlashProtectRegion) return RunNormalPath();
  const BYTE* pbyCandidate = g_pbyFileImgBuf;
  const DWORD dwCandidate = g_pbyFileImgBuf != nullptr ? g_dwFileImgDataSize : 0;
  DWORD dwHeader = 0, dwCertificate = 0;
  BYTE bPfatValid = 0;
  const bool bPfatImage = IsPfatImage(pbyCandidate, dwCandidate, &dwHeader, &dwCertificate, &bPfatValid);
  const bool bPfatEnable = SMI_IsCustomizeDataSupported();
  LogPrint("FlashROM", "bPfatImage=%d, bPfatValid=%d, bPfatEnable=%d\n", bPfatImage ? 1 : 0, bPfatValid,
           bPfatEnable ? 1 : 0);
  if (bPfatImage && bPfatEnable) {
    if (!bPfatValid) {
      ShowMessage(MESSAGE_INVALID_PFAT_IMAGE, "");
      SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
      return false;
    }
    QWORD qwDetail = 0;
    const DWORD dwResult = RunPfatFlash(pbyCandidate, dwCandidate, dwHeader, dwCertificate, PfatLastCommand(), &qwDetail);
    return ReportPfatResult(dwResult, qwDetail);
  }
  if (bPfatImage && g_dwFileImgDataSize > dwHeader) g_dwFileImgDataSize = dwHeader;
  return RunNormalPath();
}

// Blocks of the BIOS region (or any block a piece, region or area option asked
// for) that a lock kept unwritten leave the old contents in part: the update
// did not happen, whatever the writer says.
bool CheckNoBiosBlockLocked() {
  const DWORD dwAsked = GetLockedAskedBlockCount();
  if (dwAsked != 0) {
    ZYRPrintf("\n%u block(s) asked for are locked and were not written: the update is not complete.\n", dwAsked);
    LogPrint("FlashROM", "%u asked block(s) locked, not written\n", dwAsked);
    SetReturnCodeByClass(ERROR_CLASS_WRITE_ROM_FAIL);
    LogLeaveFunction("FlashROM", " (asked blocks locked)");
    return false;
  }
  const DWORD dwLocked = GetLockedBiosBlockCount();
  if (dwLocked == 0) return true;
  ZYRPrintf("\n%u block(s) of the BIOS region are locked and were not written: the BIOS is not updated.\n", dwLocked);
  LogPrint("FlashROM", "%u BIOS region block(s) locked, not written\n", dwLocked);
  SetReturnCodeByClass(ERROR_CLASS_WRITE_ROM_FAIL);
  LogLeaveFunction("FlashROM", " (BIOS region blocks locked)");
  return false;
}

bool RunFirstWriterThatApplies(ARG_VALUE* pArgValue, BYTE* pbRomWritten) {
  const bool bCapsule = IsSecureImage() && IsSecureFlashMode() && !g_sIniValue.bFlashSecureDataOnly;
  const bool bOemSecure = IsOemSecurePlatform() && !g_sIniValue.bFlashSecureDataOnly;
  if (g_bMeOnlyImage && (g_sIniValue.sDirectFlash.bEnable || (!bCapsule && !bOemSecure))) {
    // Phase 4 prepared nothing for an ME-only image: no table, no part size.
    ShowMessage(MESSAGE_SECURE_FLASH_DENY, "");
    SetReturnCode(RETURN_CODE_SECURE_FLASH_FAILED);
    LogLeaveFunction("FlashROM", " (ME-only image needs the secure writer)");
    return false;
  }
  if (g_sIniValue.sDirectFlash.bEnable) {
    if (!ProcessSecureDataBlock() || !ReProcessBlock(g_pbyNewImgBuf)) return false;
    return DirectFlash();
  }
  if (bCapsule) {
    WriteKelmCommandToVariable();
    return RunSecureCapsuleFlash(g_sIniValue.sFdFile.acFileName, pArgValue, pbRomWritten);
  }
  if (bOemSecure) {
    LogPrint("FlashROM", "OEM secure flash mode.\n");
    WriteKelmCommandToVariable();
    BYTE bContinue = 0;
    if (RunOemSecureFlash(g_sIniValue.sFdFile.acFileName, &bContinue, pArgValue, pbRomWritten)) {
      LogLeaveFunction("FlashROM", "OEM secure flash OK");
      return true;
    }
    if (!bContinue) {
      LogLeaveFunction("FlashROM", "Validation fail, not continue to flash.");
      return false;
    }
    LogPrint("FlashROM", "Validation fail, continue to flash.\n");
  }
  return RunImagePath();
}

}  // namespace

bool RunChosenWriter(ARG_VALUE* pArgValue, BYTE* pbRomWritten) {
  ResetLockedBiosBlockCount();
  return RunFirstWriterThatApplies(pArgValue, pbRomWritten) && CheckNoBiosBlockLocked();
}
