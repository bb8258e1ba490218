#include "engine/firmware/smi_QMT.h"

#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/iniproc/PlatformIni.h"

namespace {

using namespace MessageNumber;

// The status an operation holds before its first attempt: a run with no
// attempt counts as a failure.
constexpr BYTE FRAME_STATUS_START = 0x01;
// Answers are cut to a byte before they are compared, so this end answer has to be cut the same
// way or it would never match.
constexpr BYTE STATUS_LOCKED_LOW_BYTE = static_cast<BYTE>(STATUS_LOCKED);

struct ANSWER_MESSAGE {
  BYTE byAnswer;
  int iMessage;
};

// Searched from the top, first match wins. An answer without a row here is still reported, but
// only as a bare error code.
constexpr ANSWER_MESSAGE g_asAnswerMessages[] = {
    {OVRIX_ACCESS_PROHIBITED, MESSAGE_DESP_OVRIX_ACCESS_PROHIBITED},
    {OVRIX_OB_LEN_TOO_SMALL, MESSAGE_DESP_OVRIX_OB_LEN_TOO_SMALL},
    {VATS_VAR_NOT_FOUND, MESSAGE_DESP_VATS_VAR_NOT_FOUND},
    {VATS_WRONG_OB_FORMAT, MESSAGE_DESP_VATS_WRONG_OB_FORMAT},
    {VATS_OB_CHECKSUM_FAILED, MESSAGE_DESP_VATS_OB_CHECKSUM_FAILED},
    {VATS_OB_TABLE_REV_UNSUPPORTED, MESSAGE_DESP_VATS_OB_TABLE_REV_UNSUPPORTED},
    {VATS_VAR_PART_ACCESS_ERR, MESSAGE_DESP_VATS_VAR_PART_ACCESS_ERR},
    {FBTS_PERMISSION_DENY, MESSAGE_DESP_FBTS_PERMISSION_DENY},
    {FBTS_UNKNOWN_PLATFORM_ROM_MAP, MESSAGE_DESP_FBTS_UNKNOWN_PLATFORM_ROM_MAP},
    {FBTS_UNKNOWN_FLASH_PART_INFO, MESSAGE_DESP_FBTS_UNKNOWN_FLASH_PART_INFO},
    {FBTS_READ_FAIL, MESSAGE_DESP_FBTS_READ_FAIL},
    {FBTS_WRITE_FAIL, MESSAGE_DESP_FBTS_WRITE_FAIL},
    {FBTS_ERASE_FAIL, MESSAGE_DESP_FBTS_ERASE_FAIL},
    {FBTS_CAN_NOT_SKIP_MODULE_CHECK, MESSAGE_DESP_FBTS_CAN_NOT_SKIP_MODULE_CHECK},
    {OVRIX_FUN_NOT_SUPPORTED, MESSAGE_DESP_OVRIX_FUN_NOT_SUPPORTED},
};

bool IsSilent() { return g_sIniValue.sUi.iSilent == 1; }

// The loop is bounded by the array size as well as by the count, so a frame adjusted by hand with
// too large a count cannot read past the array.
bool EndsAttempts(const OVRIX_FRAME& sFrame, BYTE byStatus) {
  if (byStatus == OVRIX_SUCCESS) return true;
  for (int i = 0; i < sFrame.iEndAnswerCount && i < OVRIX_FRAME_MAX_END_ANSWERS; i++) {
    if (sFrame.abyEndAnswers[i] == byStatus) return true;
  }
  return sFrame.bEndOnCommandValue && byStatus == static_cast<BYTE>(GetSmiValue());
}

// With a retry setting of 3 this gives 1 for ONE, 4 for RETRY_PLUS_ONE and 3 for RETRY.
int AttemptsOf(OVRIX_ATTEMPTS eAttempts) {
  switch (eAttempts) {
    case OVRIX_ATTEMPTS_ONE: return 1;
    case OVRIX_ATTEMPTS_RETRY_PLUS_ONE: return OvrixRetryAttempts() + 1;
    case OVRIX_ATTEMPTS_RETRY: break;
  }
  return OvrixRetryAttempts();
}

void Announce(const OVRIX_FRAME& sFrame) {
  if (sFrame.pcAnnounce != nullptr) {
    DebugMessage(sFrame.pcAnnounce, 0);
    return;
  }
  char acLine[16];
  ZYRSprintf(acLine, sizeof(acLine), "OVRIX %02Xh\n", sFrame.byFunction);
  DebugMessage(acLine, 0);
}

void WaitAfterFailedAttempt() {
  // A negative delay must not reach the cast: -1 would become 4294967295 ms, a wait of about 49
  // days.
  if (g_iSmiErrorRetryDelay > 0) ZYRDelayMs(static_cast<DWORD>(g_iSmiErrorRetryDelay));
}

}  // namespace

OVRIX_FRAME OvrixFrameFor(BYTE byFunction) {
  OVRIX_FRAME sFrame = {byFunction, OVRIX_ATTEMPTS_RETRY, {}, 0, false, nullptr};
  switch (byFunction) {
    case 0x10:
    case 0x19:
    case 0x1F:
    case 0x43: sFrame.eAttempts = OVRIX_ATTEMPTS_ONE; break;
    case 0x14: sFrame.abyEndAnswers[sFrame.iEndAnswerCount++] = STATUS_LOCKED_LOW_BYTE; break;
    case 0x15:
      sFrame.abyEndAnswers[sFrame.iEndAnswerCount++] = FBTS_SKIP_BLOCK;
      sFrame.abyEndAnswers[sFrame.iEndAnswerCount++] = FBTS_ME_LOCKED;
      break;
    case 0x17: sFrame.eAttempts = OVRIX_ATTEMPTS_RETRY_PLUS_ONE; break;
    case 0x1A: sFrame.bEndOnCommandValue = true; break;
    case 0x1B:
      sFrame.abyEndAnswers[sFrame.iEndAnswerCount++] = FBTS_NEXT_BLOCK;
      sFrame.abyEndAnswers[sFrame.iEndAnswerCount++] = OVRIX_FUN_NOT_SUPPORTED;
      break;
    case 0x1C: sFrame.abyEndAnswers[sFrame.iEndAnswerCount++] = OVRIX_FUN_NOT_SUPPORTED; break;
    case 0x4D:
      sFrame.abyEndAnswers[sFrame.iEndAnswerCount++] = FBTS_PERMISSION_DENY;
      sFrame.abyEndAnswers[sFrame.iEndAnswerCount++] = FBTS_NEXT_BLOCK;
      sFrame.abyEndAnswers[sFrame.iEndAnswerCount++] = OVRIX_FUN_NOT_SUPPORTED;
      sFrame.bEndOnCommandValue = true;
      break;
    default: break;
  }
  return sFrame;
}

// [Others] SMIErrorRetry of 0 or less would make no attempt at all and report
// a failure the firmware never gave; -RT: already keeps its count at 1 or more.
int OvrixRetryAttempts() { return g_iSmiErrorRetry < 1 ? 1 : g_iSmiErrorRetry; }

// With 3 attempts and the answers 20h, 20h, 00h, and 20h not an end answer, the result is status
// 00h, bEnded true and 3 attempts. If the third answer were 20h too, bEnded would stay false. An
// end answer other than 00h also sets bEnded, so callers judge success by byStatus.
OVRIX_FRAME_RESULT RunOvrixFrame(const OVRIX_FRAME& sFrame, const std::function<int()>& fnCall) {
  OVRIX_FRAME_RESULT sResult = {FRAME_STATUS_START, false, 0};
  const int iAttempts = AttemptsOf(sFrame.eAttempts);
  while (sResult.iAttempts < iAttempts) {
    Announce(sFrame);
    sResult.byStatus = static_cast<BYTE>(fnCall());
    sResult.iAttempts++;
    if (EndsAttempts(sFrame, sResult.byStatus)) {
      sResult.bEnded = true;
      break;
    }
    WaitAfterFailedAttempt();
  }
  return sResult;
}

void ReportOvrixFailureWith(int iMessage, int iReturnCode, BYTE byFunction, BYTE byStatus,
                            const char* pcRegisterLine) {
  ShowMessage(iMessage, " (%02Xh)", byFunction);
  SetReturnCode(iReturnCode);
  if (pcRegisterLine != nullptr) LogPrint(__func__, "%s", pcRegisterLine);
  ShowOvrixReturnCode(byStatus);
}

void ReportOvrixFailure(BYTE byFunction, BYTE byStatus, const char* pcRegisterLine) {
  ReportOvrixFailureWith(MESSAGE_OVRIX, RETURN_CODE_OVRIX_FAILED, byFunction, byStatus, pcRegisterLine);
}

int OvrixAnswerMessage(BYTE byAnswer) {
  for (const ANSWER_MESSAGE& sEntry : g_asAnswerMessages) {
    if (sEntry.byAnswer == byAnswer) return sEntry.iMessage;
  }
  return -1;
}

// Silent mode drops the plain prints here, while the catalogue message still goes through
// ShowMessage.
void ShowOvrixReturnCode(int iStatus) {
  const BYTE byStatus = static_cast<BYTE>(iStatus);
  if (!IsSilent()) ZYRPrintf("Internal Error %X\n", byStatus);
  const int iMessage = OvrixAnswerMessage(byStatus);
  if (iMessage >= 0) {
    ShowMessage(iMessage, "");
  } else if (!IsSilent()) {
    ZYRPrintf("Error code: %X\n", byStatus);
  }
}

// Success returns before anything is shown and leaves the return code as it was. Unlike
// ReportOvrixFailure, this does not call ShowOvrixReturnCode; a caller that wants the status
// explained calls that as well.
void ReportOvrixStatus(int iStatus, const char* pcDetail) {
  const BYTE byStatus = static_cast<BYTE>(iStatus);
  const char* pcText = pcDetail != nullptr ? pcDetail : "";
  if (byStatus == OVRIX_SUCCESS) return;
  if (byStatus == OVRIX_ACCESS_PROHIBITED) {
    ShowMessage(MESSAGE_OVRIX_ACCESS_PROHIBITED, "%s", pcText);
    SetReturnCode(RETURN_CODE_OVRIX_ACCESS_PROHIBITED);
  } else if (byStatus == OVRIX_FUN_NOT_SUPPORTED) {
    ShowMessage(MESSAGE_OVRIX_NOT_SUPPORTED, "%s", pcText);
    SetReturnCode(RETURN_CODE_OVRIX_NOT_SUPPORTED);
  } else {
    ShowMessage(MESSAGE_OVRIX, "%s", pcText);
    SetReturnCode(RETURN_CODE_OVRIX_FAILED);
  }
}

bool IsOvrixSuccess(int iStatus) { return static_cast<BYTE>(iStatus) == OVRIX_SUCCESS; }

// A skipped block (29h) counts as success here, so a caller that must know whether data was really
// written has to test for 29h itself.
bool IsOvrixSuccessOrSkip(int iStatus) {
  const BYTE byStatus = static_cast<BYTE>(iStatus);
  return byStatus == OVRIX_SUCCESS || byStatus == FBTS_SKIP_BLOCK;
}

BYTE GetOvrixLastStatus() { return 0; }
