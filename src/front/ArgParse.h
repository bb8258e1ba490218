// The command-line parser: the argument vector (and the vendor.opt words)
// turned into the option record, one token at a time.
#pragma once

#include "base/ArgText.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "KavritTypes.h"


constexpr DWORD ARG_LINE_OUT_SIZE = 512;  // the joined option line handed to the filter

// Clears the extra-data buffer table (EXTRA_DATA_BUFFER_COUNT pointers, may be
// null), the customize-data entries and the whole record; chipset slots FFh.
void InitArgRecord(void** ppExtraDataBuffers, ARG_VALUE* pArgValue);

// Parses the command line (and, in package mode, the package's command line
// first). pcArgvOut (ARG_LINE_OUT_SIZE bytes) receives the joined option line with
// password values masked. False at the first refused token, after its message.
// Password values in ppcArgv are overwritten in place once parsed.
bool ProcessArgv(int iArgc, char** ppcArgv, bool bPackage, const char* pcPackageCmdLine, char* pcArgvOut,
                 ARG_VALUE* pArgValue, GUID* pVariableGuid, char* pcEraseVariableFile, char* pcIniDir);

// One token. pcEraseVariableFile holds ARG_ERASE_FILE_SIZE bytes and pcIniDir
// ARG_INI_DIR_SIZE bytes. A null token is accepted and does nothing.
bool ParseArg(const char* pcToken, int iMode, ARG_VALUE* pArgValue, EDT_ARGUMENT* pEdtArgument, GUID* pVariableGuid,
              char* pcEraseVariableFile, char* pcIniDir);

// True once -CSGET or -CSSET: has run: the run ends now, with the return code
// already recorded (16 when the firmware refused, else the success class).
bool ArgExitRequested();

// The parser's globals and its token list as at program start.
void ResetArgParseState();

// The option tokens of the last ProcessArgv, in order, password values masked;
// the permission filter checks these rather than re-splitting the joined line.
int GetArgTokenCount();
const char* GetArgToken(int iIndex);

