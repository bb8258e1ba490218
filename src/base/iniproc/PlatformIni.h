// platform.ini into the settings record: the defaults, the settings passes, and
// the readers of the composite values (codes, pairs, lists).
#pragma once

#include "base/ArgValue.h"
#include "base/IniValue.h"
#include "KavritTypes.h"

// Retry settings of the firmware calls and of block writes.
extern int g_iSmiErrorRetry;       // attempts of each firmware call
extern int g_iSmiErrorRetryDelay;  // milliseconds after each failed attempt
extern int g_iVerifyErrorRetry;    // attempts per block whose write or read-back fails

constexpr int SMI_ERROR_RETRY_DEFAULT = 5;
constexpr int SMI_ERROR_RETRY_DELAY_DEFAULT = 100;
constexpr int VERIFY_ERROR_RETRY_DEFAULT = 3;

// Every recorded value, as "[name]" runs; nothing reads them back.
constexpr DWORD INI_PASSING_DATA_SIZE = 4096;
extern char g_acIniPassingSections[INI_PASSING_DATA_SIZE];
extern char g_acIniPassingKeys[INI_PASSING_DATA_SIZE];
extern char g_acIniPassingValues[INI_PASSING_DATA_SIZE];

// [Log_file] CMOS_OFFSET: a half equal to this leaves its field.
constexpr DWORD INI_CMOS_OFFSET_UNSET = 0x5A5A5A5Au;

void InitDefaultSettings(ARG_VALUE* psArgValue, INI_VALUE* psIniValue);
// One settings pass over a settings text; later passes keep what the text lacks.
void ReadPlatformIniSettings(bool bFirstPass, INI_VALUE* psIniValue, const char* pcText, DWORD dwSize);
// The image name, the forced areas and the regions; bUnused has no effect.
void ReadForceFlashAndRegionSettings(bool bUnused, INI_VALUE* psIniValue, const char* pcText, DWORD dwSize);

void SetPlatformIniPassingData(const char* pcSection, const char* pcKey, const char* pcValue);
void ResetPlatformIniPassingData();

// A decimal code; a trailing comma is dropped, a lone comma gives the default,
// and "n,text" reads n.
int IniGetCode(const char* pcSection, const char* pcKey, int iDefault, const char* pcText, DWORD dwSize, bool bRecord);
// The value into pcOutput (INI_TEXT_MAX bytes); its comma-separated decimal items
// 1 and 4 to 12 are added to the list while it has room (the count is not reset).
bool IniGetDataTypeList(const char* pcSection, const char* pcKey, char* pcOutput, int* piCount, int* aiList,
                        const char* pcText, DWORD dwSize, bool bRecord);
// "first[,second]" in hexadecimal; the second value starts as the default.
DWORD IniGetHexPair(const char* pcSection, const char* pcKey, DWORD dwDefault, DWORD* pdwSecond, const char* pcText,
                    DWORD dwSize, bool bRecord);
// "first,second" into two outputs of INI_TEXT_MAX bytes; no text after a comma
// leaves both.
void IniGetStringPair(const char* pcSection, const char* pcKey, char* pcFirst, char* pcSecond, const char* pcText,
                      DWORD dwSize, bool bRecord);
