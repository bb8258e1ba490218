#include "engine/firmware/PasswordPrompt.h"

#include "engine/firmware/PasswordCheck.h"
#include "engine/firmware/PasswordInput.h"
#include "base/ArgValue.h"
#include "base/Console.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr BYTE PASSWORD_QUERY_SET = 1;
constexpr BYTE PASSWORD_COMPARE_RIGHT = 0;
constexpr BYTE PASSWORD_COMPARE_RETRY = 1;
constexpr const char* CALL_FAILED_NOTE = "Call SMI_CheckPasswordByBios fail";

// How the prompt loop ended.
enum PROMPT_OUTCOME : BYTE { PROMPT_RIGHT, PROMPT_WRONG, PROMPT_CALL_FAILED };

// The password of one try: the -PWD: text as it stands, else a typed line
// (the prompt unless silent). False when the input has ended.
bool TakePassword(char* pcPassword, DWORD dwSize) {
  if (g_sArgValue.acPwdArg[0] != '\0') {
    ZYRStrCpy(pcPassword, dwSize, g_sArgValue.acPwdArg);
    return true;
  }
  const bool bSilent = IsSilentMode();
  if (!bSilent) ZYRPrintf("\nPassword Confirmation\nPlease enter password: ");
  const PASSWORD_LINE eLine = ReadPasswordLine(pcPassword, dwSize);
  if (!bSilent) ZYRPrintf("\n");  // the Enter that no echo showed
  return eLine == PASSWORD_LINE_READ;
}

PROMPT_OUTCOME RunPasswordTries() {
  char acPassword[PASSWORD_TEXT_SIZE];
  // Starts as wrong, so that an ended input and used-up tries both leave the loop with the right
  // outcome and need no assignment.
  PROMPT_OUTCOME eOutcome = PROMPT_WRONG;
  bool bMayRetry = true;
  while (bMayRetry) {
    WipeSecret(acPassword, sizeof(acPassword));
    // An ended input is a wrong password with no try left: nothing more can come.
    if (!TakePassword(acPassword, sizeof(acPassword))) break;
    bool bMatched = false;
    const bool bCalled = ComparePasswordByBios(acPassword, &bMatched, &bMayRetry);
    // Wiped before the results are looked at, so that the early return for a failed call leaves no
    // password on the stack.
    WipeSecret(acPassword, sizeof(acPassword));
    if (!bCalled) return PROMPT_CALL_FAILED;
    if (bMatched) {
      eOutcome = PROMPT_RIGHT;
      break;
    }
  }
  WipeSecret(acPassword, sizeof(acPassword));
  return eOutcome;
}

bool Leave(const char* pcNote, bool bResult) {
  WipeSecret(g_sArgValue.acPwdArg, sizeof(g_sArgValue.acPwdArg));
  LogLeaveFunction("CheckPassword", pcNote);
  return bResult;
}

}  // namespace

bool IsPasswordSetByBios(bool* pbSet) {
  BYTE byStatus = 0;
  if (SMI_CheckPasswordByBios(PASSWORD_ACTION_QUERY, nullptr, &byStatus) == 0) return false;
  *pbSet = byStatus == PASSWORD_QUERY_SET;
  return true;
}

bool ComparePasswordByBios(const char* pcPassword, bool* pbMatched, bool* pbMayRetry) {
  BYTE byStatus = 0;
  // Status 0 is a match, 1 a mismatch with another try, and 2 or more a mismatch that ends the
  // loop. A failed call writes neither output.
  if (SMI_CheckPasswordByBios(PASSWORD_ACTION_COMPARE, pcPassword, &byStatus) == 0) return false;
  *pbMatched = byStatus == PASSWORD_COMPARE_RIGHT;
  *pbMayRetry = byStatus == PASSWORD_COMPARE_RIGHT || byStatus == PASSWORD_COMPARE_RETRY;
  return true;
}

bool CheckPassword() {
  LogEnterFunction(__func__, "");
  bool bSet = false;
  if (!IsPasswordSetByBios(&bSet)) return Leave(CALL_FAILED_NOTE, false);
  if (!bSet) return Leave("Don't need to check password", true);
  // The first call has wiped the -PWD: text through Leave, so without this flag a second call
  // would prompt for the password again.
  if (g_sArgValue.bPasswordChecked) return Leave("Password was checked and passed", true);
  const PROMPT_OUTCOME eOutcome = RunPasswordTries();
  if (eOutcome == PROMPT_CALL_FAILED) return Leave(CALL_FAILED_NOTE, false);
  if (eOutcome == PROMPT_WRONG) {
    ShowMessage(MessageNumber::MESSAGE_INCORRECT_PASSWORD, "");
    SetReturnCode(RETURN_CODE_INCORRECT_PASSWORD);
    return Leave("Password incorrect", false);
  }
  g_sArgValue.bPasswordChecked = 1;
  if (!IsSilentMode()) ZYRPrintf("\nPassword is correct.\n");
  return Leave("", true);
}
