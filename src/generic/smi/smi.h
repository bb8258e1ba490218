// The interface's session and buffer mode as the SMI call layer sees them: the
// call paths wrap every SMI in the command buffer session when the buffer mode
// says so.
#pragma once

#include "KavritTypes.h"

// Buffer modes (g_iSmiMemType): where the firmware's physical buffers come from.
constexpr int SMI_MEM_NONE = 0;
constexpr int SMI_MEM_DOS = 2;
constexpr int SMI_MEM_ACPI_TABLE = 3;
constexpr int SMI_MEM_RESERVED = 4;
constexpr int SMI_MEM_CMD_BUF_V2 = 5;

int GetSmiMemType();

// Function 80h for the current token: 1 means the interface is locked by
// another program.
int ZYRIsSessionOpened(DWORD* pdwAuthStatus);
// Functions 81h and 82h; each returns the firmware's AL.
BYTE ZYRAuthLock(DWORD* pdwToken);
BYTE ZYRAuthUnlock(DWORD* pdwToken);
// Raises the session's security level before a sensitive function.
int ZYRAuthSecurityRaise(BYTE byFunction);
DWORD GetSessionToken();
DWORD* GetSessionTokenPtr();
