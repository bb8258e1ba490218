// The firmware's part in the update besides the flash itself: the board type
// it names (19h), the OEM notification around the write (1Ah), the model check
// it makes in place of the tool (1Bh), its anti-theft state (1Ch) and the hook
// points it is told of (1Fh).
#pragma once

#include "base/ArgValue.h"
#include "KavritTypes.h"

constexpr DWORD OEM_CUSTOM_BUFFER_SIZE = 100;
constexpr int OEM_CUSTOM_INPUT_MAX = 3;
constexpr int OEM_CUSTOM_OUTPUT_MAX = 4;
constexpr BYTE OEM_CUSTOM_END = 0xFF;

// Function 19h: the request words (-mfg, the custom word, an EC update), one
// call, the board flags the answer names. A failed call changes nothing and
// says nothing.
void DetectSpecialBoardType(ARG_VALUE* pArgValue);

// The answer word at *pdwPosition (of dwLength bytes): true with its index
// among the output words and the position past it; false at the end byte, an
// empty or unknown word, or a word that runs past the buffer.
bool OemCustomOutputPopCmd(const BYTE* pbyAnswer, DWORD dwLength, DWORD* pdwPosition, int* piWord);
// How many bytes of a word still fit, keeping room for the end byte.
DWORD OemCustomCopyLength(DWORD dwUsed, DWORD dwLength, DWORD dwWordLength);
// Appends input word iCmd (and its zero byte) or the end byte.
void OemCustomInputPushCmd(BYTE* pbyBuffer, int iLength, int* piUsed, int iCmd);
void OemCustomInputEnd(BYTE* pbyBuffer, int iLength, int* piUsed);

// Function 1Ah with CL and CH: true when the firmware took the call or left
// it unhandled (AL still the command value); false without message or code.
bool SMI_OemOdmCustom2(BYTE byCl, BYTE byCh);

// Function 1Bh: the EC image and then the new image, 4 KB a piece. 0 when
// the firmware accepted the image or cannot check it; -1 (message 2
// " (1Bh)", code 16) when no piece got its acceptance.
int SMI_SkipModelCheckVerify();

// Function 1Ch: 1 when flashing may go on (bAtpFlag set when the state was
// valid); the state byte of an enrolled platform that may not be flashed
// (its message shown); -1 when the query failed (message 2 " (1Ch)").
int SMI_IsATpSupport();

// Hook points (1Fh): one attempt each, no report; true on 00h.
bool SMI_NotifyHookPoint0();  // flash complete
bool SMI_NotifyHookPoint1();  // the interface is initialised
bool SMI_NotifyHookPoint2();  // before a read or write of the flash part
bool SMI_NotifyHookPoint3();  // never sent
bool SMI_NotifyHookPoint4();  // before EC reads and writes
bool SMI_NotifyHookPointConfirm(bool bBefore);  // 7 before the confirmation, 8 after
