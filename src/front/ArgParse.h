// The command-line parser: the argument vector (and the vendor.opt words)
// turned into the option record, one token at a time.
#pragma once

#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "KavritTypes.h"

// Token modes of ParseArg.
constexpr int ARG_MODE_VENDOR_OPT = 1;    // a bare word is skipped
constexpr int ARG_MODE_COMMAND_LINE = 2;  // a bare word is an error

// Sizes of the buffers the parser writes besides the record.
constexpr DWORD ARG_INI_DIR_SIZE = 1024;     // g_pcIniDir
constexpr DWORD ARG_ERASE_FILE_SIZE = 1024;  // g_pcEraseVariableFile

// Globals the parser writes besides the option record (i:, file:, g:/evg:).
extern char g_pcIniDir[ARG_INI_DIR_SIZE];
extern char g_pcEraseVariableFile[ARG_ERASE_FILE_SIZE];
extern GUID g_sVariableGuid;
constexpr DWORD ARG_LINE_OUT_SIZE = 512;     // the joined option line handed to the filter
constexpr int EXTRA_DATA_BUFFER_COUNT = 10;

// The number of abyChipsetRegion slots filled by -FCR:.
extern int g_iChipsetRegionArgCount;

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

// The option tokens of the last ProcessArgv, in order, password values masked;
// the permission filter checks these rather than re-splitting the joined line.
int GetArgTokenCount();
const char* GetArgToken(int iIndex);

// Password options (-OPW:, -PWD:, -PASS:, either introducer, any case).
bool IsPasswordToken(const char* pcToken);
// The token as it may be logged or shown: a password value becomes "***"
// ("-opw:***"); any other token is copied as it is (cut at dwOutSize).
void MaskArgToken(const char* pcToken, char* pcOut, DWORD dwOutSize);

// Value readers (exposed for the vendor.opt reader and for tests).
bool IsStringMatch(const char* pcText, const char* pcWord, DWORD dwCount);
void GetArgStr(const char* pcToken, char* pcOut, DWORD dwOutSize);
// The decimal number after the first ":" (0 when there is none); false when it
// does not fit an int.
bool GetArgNum(const char* pcToken, int* piValue);
// Splits at ",", CR, LF and tab in place; each piece through HexStringToInt.
// The number of pieces, or -1 when there are more than iCapacity.
int GetArgMultiNumber(char* pcText, int* aiValues, int iCapacity);
void GetArgInCSV(const char* pcText, DWORD adwValues[3]);
bool ParseDashNumbers(const char* pcText, BYTE abyOut[4]);
bool ParseAccessSpec(const char* pcToken, BYTE* pbyType, BYTE* pbyFormat);
