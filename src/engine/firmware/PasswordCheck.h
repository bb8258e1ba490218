// The firmware's password checks of a flash: function 43h with the
// "$PASSWDI" record (asked whether a password must be given, then handed the
// typed one to compare), and the OEM password service of QUENDA platforms
// (the Q07 calls) with its own prompt. A password is never logged, shown or
// traced, and every buffer that held one is wiped.
#pragma once

#include "KavritTypes.h"

constexpr DWORD PASSWORD_RECORD_SIZE = 269;
constexpr DWORD PASSWORD_TEXT_OFFSET = 13;
constexpr DWORD PASSWORD_TEXT_SIZE = 256;  // at most 255 characters and a NUL
constexpr BYTE PASSWORD_ACTION_QUERY = 0;
constexpr BYTE PASSWORD_ACTION_COMPARE = 1;
constexpr int OEM_PASSWORD_TRIES = 3;

// One 43h call (no retry). Query: *pbyStatus 1 when a password must be
// checked; compare: 0 right, 1 wrong with another try allowed, any other
// value wrong with none. pcPassword (compare only; NULL sends an empty text)
// is cut at 255 characters. 1 when the call succeeded; 0 after message 2 and
// return code 16.
int SMI_CheckPasswordByBios(BYTE byAction, const char* pcPassword, BYTE* pbyStatus);

// 1 when flashing may go on: not a QUENDA platform, no KVW password, no MVQ
// password needed for flashing, or the right password within three tries
// (the first may come from "pass:"). 0 refused; it records no code itself.
int OemQuendaCheckPassword();
bool OemQ07CheckKvw();
bool OemQ07CheckFlashMvq();
// *pbLocked is set when the service has no attempts left.
bool OemQ07CheckPasswd(const char* pcPassword, bool* pbLocked);
