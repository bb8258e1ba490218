// The frame every tool-side firmware operation puts round its one wrapper
// call: how often the call is tried, what is logged before each try, and how
// a failure becomes a message, a return code and a log line.
#pragma once

#include <functional>

#include "KavritTypes.h"

// How many times a function is tried.
enum OVRIX_ATTEMPTS : BYTE {
  OVRIX_ATTEMPTS_RETRY,           // g_iSmiErrorRetry (at least 1)
  OVRIX_ATTEMPTS_ONE,             // 10h, 19h, 1Fh
  OVRIX_ATTEMPTS_RETRY_PLUS_ONE,  // 17h's region map
};

constexpr int OVRIX_FRAME_MAX_END_ANSWERS = 3;

// One function's frame: what it announces and which answers, besides 00h,
// end the attempts. Build it with OvrixFrameFor and adjust what differs.
struct OVRIX_FRAME {
  BYTE byFunction;
  OVRIX_ATTEMPTS eAttempts;
  BYTE abyEndAnswers[OVRIX_FRAME_MAX_END_ANSWERS];
  int iEndAnswerCount;
  bool bEndOnCommandValue;  // an answer equal to the SMI command value (the call went unhandled)
  const char* pcAnnounce;   // NULL: "OVRIX NNh"
};

struct OVRIX_FRAME_RESULT {
  BYTE byStatus;   // the low byte of the last wrapper status; 1 before any attempt
  bool bEnded;     // 00h or an end answer stopped the attempts
  int iAttempts;   // attempts made
};

// The frame of a function as the operations of the update engine use it:
// 10h, 19h, 1Fh and 43h one attempt; 14h ends on the locked-block status
// (194), 15h on 29h (skipped block) and 2Ah (locked block), 1Ah on the command value, 1Bh on 28h and
// EFh, 1Ch on EFh, 4Dh on 20h, 28h, EFh and the command value; 17h tries once
// more than the retry count.
OVRIX_FRAME OvrixFrameFor(BYTE byFunction);

// The attempt count a retry setting gives: counts below 1 make one attempt.
int OvrixRetryAttempts();

// Steps 1 and 2 of the frame: announce, call, wait after every failed try
// (the last one too), stop on 00h or an end answer.
OVRIX_FRAME_RESULT RunOvrixFrame(const OVRIX_FRAME& sFrame, const std::function<int()>& fnCall);

// The failure report: message 2 with " (NNh)", return code 16, the register
// line (already formatted by the operation, logged as text) and
// ShowOvrixReturnCode of the status.
void ReportOvrixFailure(BYTE byFunction, BYTE byStatus, const char* pcRegisterLine);
// The same with another message and code (16h answered EFh: 29 and 41).
void ReportOvrixFailureWith(int iMessage, int iReturnCode, BYTE byFunction, BYTE byStatus,
                            const char* pcRegisterLine);

// What a failed status means, on the screen: "Internal Error %X", then the
// answer's message, or "Error code: %X" for a status without one.
void ShowOvrixReturnCode(int iStatus);
// A final status with the caller's detail: 01h message 186 and code 17, EFh
// message 10 and code 18, any other failure message 2 and code 16.
void ReportOvrixStatus(int iStatus, const char* pcDetail);

bool IsOvrixSuccess(int iStatus);
bool IsOvrixSuccessOrSkip(int iStatus);
// Never written: always 0.
BYTE GetOvrixLastStatus();

// The catalogue message of an answer byte, or -1 for one without a message.
int OvrixAnswerMessage(BYTE byAnswer);
