#include "engine/firmware/FirmwareVariables.h"
#include "engine/flash/FlashComplete.h"

#include <cstring>

#include "base/CommFunc.h"
#include "base/Console.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "base/IniValue.h"
#include "engine/image/PlatformCheck.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "generic/smi/smi.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "engine/firmware/smi_QMT.h"
#include "engine/firmware/BoardOem.h"
#include "engine/flash/SecureFlash.h"

namespace {

using namespace MessageNumber;

constexpr BYTE FUNCTION_FLASH_COMPLETE = 0x16;
constexpr DWORD LOG_CLOSE_WAIT_US = 3000;
constexpr DWORD PLATFORM_ACTION_WAIT_MS = 200;
constexpr DWORD PLATFORM_ACTION_AFTER_MS = 100;
constexpr const char* RESTART_PROMPT = "\r\nRestart System (Yes/No)?";
constexpr const char* CLEAR_CMOS_DONE = "\n                        Clear CMOS done.\n";

// The flash-by-firmware check's after-flash action, where it names one.
BYTE ActionOfFlashByBios(WORD wAction, BYTE byAction) {
  // 1 means no action, 2 and 3 both mean shutdown; another value leaves the ini file's action in
  // force.
  if (wAction == 1) return FLASH_COMPLETE_ACTION_NONE;
  if (wAction == 2 || wAction == 3) return FLASH_COMPLETE_ACTION_SHUTDOWN;
  return byAction;
}

bool IsSecureBiosOverride() {
  return IsSecureFlashMode() && g_sIniValue.sFlashSecureBiosOverride.bEnableFlashSecureBiosOverride == 1;
}

// The first option that matches decides, so bFactory beats bNoPause, and the user is asked only
// when none of the first three is set. With bNoPause and a Wqx flash type present, the action
// passed in stays.
BYTE ActionOfKelmOptions(const ARG_VALUE* pArgValue, BYTE byAction) {
  if (pArgValue->bFactory) {
    byAction = FLASH_COMPLETE_ACTION_NONE;
  } else if (pArgValue->bNoPause) {
    if (!IsWqxFlashTypePresent()) byAction = FLASH_COMPLETE_ACTION_REBOOT;
  } else if (pArgValue->bNoRebootOem) {
    byAction = FLASH_COMPLETE_ACTION_NONE;
  } else if (pArgValue->bForceIt || pArgValue->bForceType) {
    byAction = AskYesNo(RESTART_PROMPT) ? FLASH_COMPLETE_ACTION_REBOOT : FLASH_COMPLETE_ACTION_NONE;
  }
  // Tested last and on its own, so it cancels even a reboot the user has just confirmed.
  if (IsOemSecurePlatform() && pArgValue->bRet2Dos) byAction = FLASH_COMPLETE_ACTION_NONE;
  return byAction;
}

BYTE DecideAction(BYTE bError, const ARG_VALUE* pArgValue, BYTE bFlashByBiosAnswered,
                  const FLASH_BY_BIOS_RESULT* pFlashByBiosResult) {
  BYTE byAction = static_cast<BYTE>(g_sIniValue.sFlashComplete.cAction & 0xFF);
  // A failed run asks for no action, whatever the settings say, and returns before the user could
  // be prompted.
  if (bError) return FLASH_COMPLETE_ACTION_NONE;
  // The firmware's answer replaces the ini action only when it came, allows the flash, and the
  // secure override is not in force.
  if (!IsSecureBiosOverride() && bFlashByBiosAnswered && pFlashByBiosResult != nullptr &&
      pFlashByBiosResult->bAllow != 0) {
    byAction = ActionOfFlashByBios(pFlashByBiosResult->wAction, byAction);
  }
  // Applied last, so these options overrule both the ini file and the firmware's answer.
  if (IsVendorId(VENDOR_ID_KELM)) byAction = ActionOfKelmOptions(pArgValue, byAction);
  return byAction;
}

bool AnyRomMapAreaOption(const ARG_VALUE* pArgValue) {
  return pArgValue->bFlashVariableArea || pArgValue->bFlashNvStorage || pArgValue->bFlashOemData ||
         pArgValue->bFlashRomMapType;
}

void WriteOemCompleteAction() {
  BYTE abyData[8];
  const DWORD adwAction[2] = {g_sIniValue.sOemCompleteAction.dwAction0, g_sIniValue.sOemCompleteAction.dwAction1};
  std::memcpy(abyData, adwAction, sizeof(abyData));
  // Only the variable writer reports a failure: the completion goes on.
  SMI_VariableWrite(OEM_COMPLETE_ACTION_NAME, OEM_COMPLETE_ACTION_GUID, abyData, sizeof(abyData));
}

void ReportCompleteFailure(BYTE byAction, BYTE byClearCmos, BYTE byStatus) {
  char acLine[64];
  ZYRSprintf(acLine, sizeof(acLine), "PopError16:cl:%X, ch:%X, al:%X\n", byAction, byClearCmos, byStatus);
  // An unsupported function gets its own message and return code, so that it is not taken for a
  // completion that was tried and failed.
  if (byStatus == OVRIX_FUN_NOT_SUPPORTED) {
    ReportOvrixFailureWith(MESSAGE_REBOOT_NOT_SUPPORT, RETURN_CODE_NOT_SUPPORTED, FUNCTION_FLASH_COMPLETE, byStatus,
                           acLine);
  } else {
    ReportOvrixFailure(FUNCTION_FLASH_COMPLETE, byStatus, acLine);
  }
}

}  // namespace

BYTE GetFlashCompleteStatus(const ARG_VALUE* pArgValue) { return FlashCompleteStatusFor(g_bRomWritten, pArgValue); }

BYTE FlashCompleteStatusFor(BYTE bRomWritten, const ARG_VALUE* pArgValue) {
  // Each later test overrides the ones before it. A whole-BIOS write combined with an area option
  // ends as areas only, the KELM rule discards both results, and preserving the variable region
  // forces the normal status in the end.
  BYTE byStatus = COMPLETE_STATUS_NORMAL;
  if (bRomWritten && (g_sIniValue.sForceFlash.iAll == 1 || g_sIniValue.sRegion.iBios == 1)) {
    byStatus = COMPLETE_STATUS_WHOLE_BIOS;
  }
  if (AnyRomMapAreaOption(pArgValue)) byStatus = COMPLETE_STATUS_AREAS_ONLY;
  if (IsVendorId(VENDOR_ID_KELM)) byStatus = pArgValue->bWipeClean ? COMPLETE_STATUS_WHOLE_BIOS : COMPLETE_STATUS_NORMAL;
  if (pArgValue->bPreserveVariableRegion) byStatus = COMPLETE_STATUS_NORMAL;
  return byStatus;
}

bool SMI_FlashComplete(BYTE byAction, BYTE byClearCmos, ARG_VALUE* pArgValue) {
  LogEnterFunction(__func__, "");
  FLASH_COMPLETE_STATUS sRecord = {};
  std::memcpy(sRecord.acSignature, FLASH_COMPLETE_SIGNATURE, sizeof(sRecord.acSignature));
  sRecord.SturctureSize = sizeof(FLASH_COMPLETE_STATUS);
  sRecord.CompleteStatus = GetFlashCompleteStatus(pArgValue);
  // Needs the status computed just above, and must come before 16h, after which the firmware may
  // already be restarting the machine.
  if (sRecord.CompleteStatus == COMPLETE_STATUS_WHOLE_BIOS && g_sIniValue.sOemCompleteAction.bEnable) {
    WriteOemCompleteAction();
  }
  SMI_NotifyHookPoint0();
  if (IsDebugMode()) {
    TRACE_NAMED("FlashCompleteStatus SturctureSize=0x%x, CompleteStatus=0x%x\n", sRecord.SturctureSize,
                sRecord.CompleteStatus);
  }
  LogPrint(__func__, "Action:%X, ClearCMOS:%X, CompleteStatus:%X\n", byAction, byClearCmos, sRecord.CompleteStatus);
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(FUNCTION_FLASH_COMPLETE), [&]() {
    return ZYRFlashComplete(byClearCmos, byAction, &sRecord);
  });
  if (!IsOvrixSuccess(sResult.byStatus)) {
    ReportCompleteFailure(byAction, byClearCmos, sResult.byStatus);
    LogLeaveFunction(__func__, " (Call 16h fail)");
    return false;
  }
  if (IsDebugMode()) TRACE_NAMED("\n");
  LogLeaveFunction(__func__, "");
  return true;
}

bool FlashComplete_QMT(BYTE bError, ARG_VALUE* pArgValue, BYTE bFlashByBiosAnswered,
                       const FLASH_BY_BIOS_RESULT* pFlashByBiosResult) {
  LogEnterFunction(__func__, "");
  const BYTE byAction = DecideAction(bError, pArgValue, bFlashByBiosAnswered, pFlashByBiosResult);
  // Either source is enough: the command-line option or the ini value.
  const BYTE byClearCmos = (pArgValue->bClearCmos || g_sIniValue.sOthers.iClearCmos == 1) ? 1 : 0;
  if (byAction != FLASH_COMPLETE_ACTION_NONE) {
    // The firmware may act the moment it answers: the log must be whole first.
    CloseLogFile();
    ZYRDelayUs(LOG_CLOSE_WAIT_US);
  } else if (HasFlashStarted()) {
    // No action will follow although flashing has begun, so the return code tells the caller that
    // a reboot is still needed.
    SetReturnCodeByClass(RETURN_NEED_REBOOT);
  }
  const bool bResult = SMI_FlashComplete(byAction, byClearCmos, pArgValue);
  // The chosen action is recorded even when 16h failed; only the return value shows the failure.
  SetFlashCompleteAction(byAction);
  LogLeaveFunction(__func__, "");
  return bResult;
}

bool ClearCmosByFlashComplete(ARG_VALUE* pArgValue) {
  // Skips the choice of action and the closing of the log, since action none is passed. The status
  // is still worked out, so the OEM action can be written on this path too.
  const bool bResult = SMI_FlashComplete(FLASH_COMPLETE_ACTION_NONE, 1, pArgValue);
  if (bResult && !IsSilentMode()) ZYRPrintf("%s", CLEAR_CMOS_DONE);
  return bResult;
}

void SystemCtrlAfterFlashComplete(BYTE byPlatformAction) {
  if (IsDebugMode()) TRACE_LINE("byPlatformAction=%d\n", byPlatformAction);
  ZYRDelayMs(PLATFORM_ACTION_WAIT_MS);
  // OvrixRelease is called only when the machine is about to shut down or reboot; with another
  // action just the two waits run, 300 ms together.
  if (byPlatformAction == FLASH_COMPLETE_ACTION_SHUTDOWN || byPlatformAction == FLASH_COMPLETE_ACTION_REBOOT) {
    OvrixRelease();
  }
  // The OEM platform action does nothing, and this program has no reset or
  // soft-off of its own: the firmware acts on function 16h.
  ZYRDelayMs(PLATFORM_ACTION_AFTER_MS);
}
