// The simulated firmware's command buffer session (functions 80h-82h, 84h) and
// its reserved buffer (function 83h), as tests look at and steer them.
#pragma once

#include <cstdint>
#include <vector>

struct SIM_SESSION_STATE {
  bool bLocked;                // a program holds the lock (81h)
  uint32_t dwToken;            // the token of the holder; "$ZYR" when none
  uint8_t byLevel;             // the security level raised in this lock (84h)
  uint32_t dwLastBlobAddress;  // ESI of the last 84h that carried a password
  uint32_t dwReservedAddress;  // function 83h's buffer (0: none)
  uint32_t dwReservedSize;
};

SIM_SESSION_STATE SimSessionState();

// An interface call made with the session token in EBX, handed on to the
// firmware part that takes "$ZYR" calls, with the level it ran at.
struct SIM_SESSION_CALL {
  uint8_t byFunction;
  uint8_t byLevel;
};
const std::vector<SIM_SESSION_CALL>& SimSessionCalls();

// True when the firmware refuses the interface function in the call now
// being handled: with [Session] Password set, the sensitive functions run only
// inside the session after the password level was raised, so a call outside
// it, or at a level reached without the password, is turned away.
bool SimSessionRefuses(uint8_t byFunction);

// True when no password is set, or a level raise in this run carried it. What
// changes the machine without a level raised for it (the HDCP key write, which
// comes without the session's token; the capsule and OEM secure hand-overs,
// which the program raises no level for) answers "access prohibited" otherwise.
bool SimSessionPasswordProven();

// Another program takes (true) or leaves (false) the session from now on.
void SimSessionSetOtherHolder(bool bHolds);
// The function answers byStatus without doing anything, iTimes times (-1: always).
void SimSessionFail(uint8_t byFunction, uint8_t byStatus, int iTimes);

// The token another program holds; never "$ZYR".
constexpr uint32_t SIM_OTHER_HOLDER_TOKEN = 0x0DD70001;
// Answers of 84h: the level is not offered, the password does not match.
constexpr uint8_t SIM_SESSION_LEVEL_NOT_OFFERED = 0x02;
constexpr uint8_t SIM_SESSION_ACCESS_DENIED = 0x01;
