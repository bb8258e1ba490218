// Interface start-up, the command buffer session and its security levels.
//
// In buffer mode 5 every interface call is made under a lock that the firmware
// grants with a session token (81h), a sensitive function first raises the
// session's level (84h), with the interface password when the firmware offers
// the password level, and the call ends with the unlock (82h).
#pragma once

#include "KavritTypes.h"
#include "generic/smi/SmiBuffer.h"


// Security levels: bits of the status of 80h, values of ECX for 84h.
constexpr DWORD OVRIX_AUTH_NONE = 0x00;
constexpr DWORD OVRIX_AUTH_LEVEL_04H = 0x04;
constexpr DWORD OVRIX_AUTH_LEVEL_08H = 0x08;
constexpr DWORD OVRIX_AUTH_LEVEL_10H = 0x10;
constexpr DWORD OVRIX_AUTH_PASSWORD = 0x20;
constexpr DWORD OVRIX_AUTH_LEVEL_40H = 0x40;

constexpr int STATUS_SESSION_OPENED = 183;
// A password longer than this is refused before anything is sent.
constexpr DWORD OVRIX_PASSWORD_MAX_LENGTH = 256;

// The password as the firmware takes it for 84h: the byte length of the text
// with its 16-bit NUL, then the text widened byte by byte. A heap block of
// 4 + dwLength bytes; the text follows the length field.
struct PASSWORD_BLOB {
  DWORD dwLength;
};

// --- Start and end ---------------------------------------------------------------

// Finds the SMI port and value, opens the session or lets the buffer choice
// fall back; always 0.
int OvrixInit();
// Unlocks and forgets the password (in every buffer mode); a second call only
// ends the driver. Always 0.
int OvrixRelease();
// 0 session open (mode 5), EFh no session support, 183 another session is open.
int InitOvrixCmdBufV2();
BYTE RelOvrixCmdBufV2();
int OvrixDriverInit();
void OvrixDriverRelease();

// --- Session functions (register records, never wrapped) -------------------------

BYTE ZYRGetAuthStatus(DWORD dwToken, DWORD* pdwStatus);
BYTE ZYRGetAuthStatusNoOut(DWORD dwToken);
// Functions 81h and 82h; each returns the firmware's AL.
BYTE ZYRAuthLock(DWORD* pdwToken);
BYTE ZYRAuthUnlock(DWORD* pdwToken);
// Function 84h; the blob, when given and not empty, crosses a physical buffer
// whose earlier contents are put back afterwards. 185 when no buffer (or no
// heap for the saved contents) can be had; 179 when the buffer copy is refused.
int ZYRChangeAuth(DWORD* pdwToken, DWORD dwLevel, const PASSWORD_BLOB* pPasswordBlob);

// Function 80h for the current token: 1 means the interface is locked by
// another program.
int ZYRIsSessionOpened(DWORD* pdwAuthStatus);
DWORD GetSessionToken();
DWORD* GetSessionTokenPtr();

// --- Security levels and the password --------------------------------------------

bool IsSensitiveFunction(BYTE byFunction);
// Raises the session's security level before a sensitive function.
int ZYRAuthSecurityRaise(BYTE byFunction);
int ZYRAuthCheckPassword();
// 0 accepted (or not in session mode, or cleared), EFh no level change (the
// password is kept), 16 no level offered, 185 no memory, else the refusal.
int ZYRAuthSetPassword(const char* pcPassword);
// The kept password narrowed back ('?' for characters of 128 and above), cut
// to dwOutSize; false when none is kept.
bool ZYRAuthGetPassword(char* pcOut, DWORD dwOutSize);
bool IsPasswordLevelAvailable();
int SavePasswordHook();

// --- The reserved buffer's image window ------------------------------------------

bool GetImageBuffer(DWORD dwOffset, DWORD* pdwAddress, DWORD* pdwSize);

// --- Small state of the module ---------------------------------------------------

void SetSysRqFlag(BYTE byValue);
BYTE GetSysRqFlag();
WORD GetDmiMaxStructSize();
void UpdateDmiMaxStructSize(WORD wSize);
int OvrixMapCallbackResult(DWORD dwIndex);

// Back to the start-up state (no mode, no session, no password), for a fresh
// run in the same process.
void ResetOvrixState();
