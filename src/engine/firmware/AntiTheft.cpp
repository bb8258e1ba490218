/*
 * Asks the firmware for one state byte through function 1Ch and turns it into a verdict on
 * flashing. The status of the call is judged before the byte: an unsupported function counts as an
 * inactive state, another failure gives 0. Only an active, enrolled state is weighed by
 * RefusalMessage, and an active state that is not refused sets bAtpFlag in the option record.
 */
#include "engine/firmware/AntiTheft.h"

#include "engine/firmware/smi_QMT.h"
#include "front/ArgValue.h"
#include "front/LogFile.h"
#include "front/Message.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func.h"

namespace {

using namespace MessageNumber;

constexpr BYTE FN_ANTI_THEFT = 0x1C;
constexpr BYTE ATP_ACTIVE = 0x80;
constexpr BYTE ATP_ENROLLED = 0x01;
constexpr BYTE ATP_NOT_STOLEN = 0x02;
constexpr BYTE ATP_TIMER_ENOUGH = 0x04;
constexpr BYTE ATP_UPDATE_ALLOWED = 0x40;

// The message of an enrolled platform's state, or -1 when the state allows the update.
int RefusalMessage(BYTE byState) {
  // The first missing bit picks the message: 81h lacks all three but reports only the stolen mode,
  // C3h lacks just the timer bit.
  if ((byState & ATP_NOT_STOLEN) == 0) return MESSAGE_STOLEN_MODE;
  if ((byState & ATP_UPDATE_ALLOWED) == 0) return MESSAGE_ANTI_THEFT;
  if ((byState & ATP_TIMER_ENOUGH) == 0) return MESSAGE_TIMER_NOT_ENOUGH;
  return -1;
}

}  // namespace

int SMI_IsATpSupport() {
  LogEnterFunction(__func__, "");
  BYTE byState = 0;
  const OVRIX_FRAME_RESULT sResult =
      RunOvrixFrame(OvrixFrameFor(FN_ANTI_THEFT), [&byState] { return ZYRGetATpInfo(&byState); });
  if (sResult.byStatus == OVRIX_FUN_NOT_SUPPORTED) {
    // Cleared again in case the call wrote to it, so the active test below returns 1.
    byState = 0;
  } else if (sResult.byStatus != OVRIX_SUCCESS) {
    ReportOvrixFailure(FN_ANTI_THEFT, sResult.byStatus, nullptr);
    LogLeaveFunction(__func__, " (Function not support or BIOS return not success)");
    return 0;
  }
  if ((byState & ATP_ACTIVE) == 0) {
    LogLeaveFunction(__func__, "");
    return 1;
  }
  if ((byState & ATP_ENROLLED) != 0) {
    const int iMessage = RefusalMessage(byState);
    if (iMessage >= 0) {
      ShowMessage(iMessage, "");
      LogLeaveFunction(__func__, " (AT is enrolled, not allow flash.)");
      return byState;
    }
  }
  g_sArgValue.bAtpFlag = 1;
  LogLeaveFunction(__func__, "");
  return 1;
}
