#include "engine/firmware/PasswordCheck.h"

#include <cstring>

#include "engine/firmware/PasswordInput.h"
#include "engine/firmware/smi_QMT.h"
#include "base/ArgValue.h"
#include "base/LogFile.h"
#include "base/PlatformFacts.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func.h"
#include "generic/smi/smi_func_feature.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

// Record layout: signature in bytes 0 to 7, size in 8 to 11, action in 12, text from 13; 13 + 256
// gives the 269 bytes of PASSWORD_RECORD_SIZE.
constexpr char PASSWORD_SIGNATURE[] = "$PASSWDI";
constexpr DWORD PASSWORD_SIGNATURE_SIZE = 8;
constexpr DWORD PASSWORD_SIZE_OFFSET = 8;
constexpr DWORD PASSWORD_ACTION_OFFSET = 12;

// The record must arrive zeroed: the text's NUL is not written here, and a query leaves the text
// area alone.
void BuildPasswordRecord(BYTE byAction, const char* pcPassword, BYTE* pbyRecord) {
  ZYRCopyMem(pbyRecord, PASSWORD_SIGNATURE, PASSWORD_SIGNATURE_SIZE);
  // Lowest byte first: 269 is 10Dh, stored as 0D 01 00 00.
  for (DWORD i = 0; i < 4; ++i) pbyRecord[PASSWORD_SIZE_OFFSET + i] = static_cast<BYTE>(PASSWORD_RECORD_SIZE >> (8 * i));
  pbyRecord[PASSWORD_ACTION_OFFSET] = byAction;
  if (byAction != PASSWORD_ACTION_COMPARE || pcPassword == nullptr) return;
  // 255 characters at most: the text and its NUL end at the record's last byte.
  const DWORD dwLength = static_cast<DWORD>(strnlen(pcPassword, PASSWORD_TEXT_SIZE - 1));
  ZYRCopyMem(pbyRecord + PASSWORD_TEXT_OFFSET, pcPassword, dwLength);
}

}  // namespace

int SMI_CheckPasswordByBios(BYTE byAction, const char* pcPassword, BYTE* pbyStatus) {
  LogEnterFunction(__func__, "");
  BYTE abyRecord[PASSWORD_RECORD_SIZE] = {};
  BuildPasswordRecord(byAction, pcPassword, abyRecord);
  const OVRIX_FRAME_RESULT sResult =
      RunOvrixFrame(OvrixFrameFor(0x43), [&]() { return ZYRCheckPasswordByBios(abyRecord, sizeof(abyRecord)); });
  if (!IsOvrixSuccess(sResult.byStatus)) {
    // The record may still hold the typed password, so it is wiped before the report as well as on
    // the normal path.
    WipeSecret(abyRecord, sizeof(abyRecord));
    ReportOvrixFailure(0x43, sResult.byStatus, nullptr);
    LogLeaveFunction(__func__, " (al != OVRIX_SUCCESS)");
    return 0;
  }
  // The answer overwrites part of the request: a query's lands on the action byte, a compare's on
  // the first text byte. It has to be picked up before the wipe below.
  const BYTE byStatus = abyRecord[byAction == PASSWORD_ACTION_QUERY ? PASSWORD_ACTION_OFFSET : PASSWORD_TEXT_OFFSET];
  WipeSecret(abyRecord, sizeof(abyRecord));
  if (byAction == PASSWORD_ACTION_QUERY) {
    TRACE_LINE("Query password status (0x%x)", byStatus);
  } else {
    TRACE_LINE("Check password comparing status (0x%x)", byStatus);
  }
  if (pbyStatus != nullptr) *pbyStatus = byStatus;
  LogLeaveFunction(__func__, "");
  return 1;
}

bool OemQ07CheckKvw() { return ZYROemSmiQ07CheckKVW() == STATUS_SUCCESS; }

// dwEcx starts at 0, so a call that succeeds without setting it counts as no password needed.
bool OemQ07CheckFlashMvq() {
  DWORD dwEcx = 0;
  return ZYROemSmiQ07CheckFlashMVQ(&dwEcx) == STATUS_SUCCESS && dwEcx != 0;
}

// *pbLocked is raised but not lowered here, so the caller must start it at false.
bool OemQ07CheckPasswd(const char* pcPassword, bool* pbLocked) {
  const int iStatus = ZYROemSmiQ07CheckPasswd(pcPassword);
  if (iStatus == STATUS_LOCKED && pbLocked != nullptr) *pbLocked = true;
  return iStatus == STATUS_SUCCESS;
}

namespace {

// The password of one try: "pass:" on the first when given (and then
// cleared), else a typed line. False when the input has ended.
bool TakeOemPassword(int iTry, char* pcPassword, DWORD dwSize) {
  char* pcGiven = g_sArgValue.acPassArg;
  if (iTry == 0 && pcGiven[0] != '\0') {
    ZYRStrCpy(pcPassword, dwSize, pcGiven);
    // Wipes the whole field, not just the text's length, and leaves it empty.
    WipeSecret(pcGiven, sizeof(g_sArgValue.acPassArg));
    return true;
  }
  ZYRPrintf("Please input password: ");
  const PASSWORD_LINE eLine = ReadPasswordLine(pcPassword, dwSize);
  ZYRPrintf("\n");  // the Enter that no echo showed
  return eLine == PASSWORD_LINE_READ;
}

// A password from the command line uses up the first of the three tries, leaving two to be typed.
int RunOemPasswordTries() {
  char acPassword[OEM_PASSWORD_BUFFER_SIZE];
  for (int iTry = 0; iTry < OEM_PASSWORD_TRIES; ++iTry) {
    WipeSecret(acPassword, sizeof(acPassword));
    if (!TakeOemPassword(iTry, acPassword, sizeof(acPassword))) break;
    bool bLocked = false;
    const bool bRight = OemQ07CheckPasswd(acPassword, &bLocked);
    // Wiped before the result is looked at, so every exit below leaves a clean buffer.
    WipeSecret(acPassword, sizeof(acPassword));
    if (bRight) return 1;
    // With three tries, iTry 0 and 1 go on to another prompt unless the service is locked; at iTry
    // 2 the sum reaches 3 and the run is refused.
    if (bLocked || iTry + 1 == OEM_PASSWORD_TRIES) {
      ZYRPrintf("Input password %d times fail.\n", OEM_PASSWORD_TRIES);
      return 0;
    }
    ZYRPrintf("Password fail! ");
  }
  // The input ended: nothing more is sent, so no attempt of the service is spent on it.
  WipeSecret(acPassword, sizeof(acPassword));
  ZYRPrintf("No password given: the input has ended.\n");
  return 0;
}

}  // namespace

namespace {

// The platform test comes first, so that the Q07 service is called on QUENDA machines alone.
int CheckOemPassword() {
  if (!IsVendorId(VENDOR_ID_QUENDA)) {
    TRACE_LINE("Not Quenda platform");
    return 1;
  }
  if (!OemQ07CheckKvw()) {
    TRACE_LINE("Quenda platform KVW not installed");
    return 1;
  }
  if (!OemQ07CheckFlashMvq()) {
    TRACE_LINE("Quenda platform doesn't require admin password");
    return 1;
  }
  return RunOemPasswordTries();
}

}  // namespace

// "pass:" serves this check alone: whatever the check decided, it is gone after it.
int OemQuendaCheckPassword() {
  const int iResult = CheckOemPassword();
  // Needed for the paths that return before any try, where TakeOemPassword had no chance to clear
  // the field.
  WipeSecret(g_sArgValue.acPassArg, sizeof(g_sArgValue.acPassArg));
  return iResult;
}
