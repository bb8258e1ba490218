// The firmware password of a flash ([PasswordCheck] PasswordCheckEnable): the
// firmware says whether one is set; if so the user gives it with -PWD: or at
// a prompt, and the firmware compares it, allowing further tries as long as it
// says so. A run checks it once.
#pragma once

#include "KavritTypes.h"

// True when no password is needed or the right one was given. Wrong ones:
// message 12 and return code 44 once the firmware allows no more tries, or
// when the input ends at the prompt. -PWD: is wiped once the check is over.
bool CheckPassword();
// Action 0 of 43h; false when the call failed.
bool IsPasswordSetByBios(bool* pbSet);
// Action 1 of 43h: matched on status 0, another try allowed on 0 or 1.
bool ComparePasswordByBios(const char* pcPassword, bool* pbMatched, bool* pbMayRetry);
