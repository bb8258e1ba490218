// The OEM secure writer (4Ch): the firmware validates, then writes, a signed
// image that the program copied into the buffer "SecureFlashInfo" names.
#pragma once

#include "base/ArgValue.h"
#include "KavritTypes.h"
#include "engine/flash/SecureFlash.h"

constexpr BYTE OEM_SECURE_STEP_WRITE = 0;
constexpr BYTE OEM_SECURE_STEP_VALIDATE = 1;

// The check phase's probe: 1 when 4Ch answers 01h (the flag is set then).
bool CheckOemSecurePlatform();
bool FuncOemSecureFlashNoErrorOutput(SECURE_FLASH_BUFFER* pBuffer);
// pbyOut: the mode byte, the three feature bytes, the deny flag.
bool SMI_OemSecureFlash(const char* pcPath, BYTE byStep, BYTE* pbyOut);
bool FuncOemSecureFlash(SECURE_FLASH_BUFFER* pBuffer, BYTE byStep);
// *pbContinue is 1 when the validation failed but the ordinary writers may go on.
bool RunOemSecureFlash(const char* pcPath, BYTE* pbContinue, ARG_VALUE* pArgValue, BYTE* pbRomWritten);
