// The firmware variables of the update that are not commands: the settings
// handed to the firmware before a capsule flash, the OEM command variable, the
// reseller names and the customization GUID of the model check.
#pragma once

#include "KavritTypes.h"

// Each reseller output holds OEM_RESELLER_TEXT_SIZE bytes and ends in NUL.
constexpr DWORD OEM_RESELLER_TEXT_SIZE = 1024;

// The settings text, without comment lines and without the sections that
// only this program reads, as "FlashINISettings". 1 written or nothing to
// write, 0 failure (the caller only logs it).
int SetVar_FlashINISettings();
// The text without the lines that begin with ";", each kept line with its line
// end; a heap copy (text size + 1 bytes, NUL-ended) that the caller frees. 1 / 0.
int StripIniComments(const char* pcText, DWORD dwSize, char** ppcOut);
// 1 when the text begins with one of the sections "FlashINISettings" leaves out.
int IsExcludedIniSection(const char* pcText);

// The OEM command bytes as "KelmCommandData"; a failure is only logged.
void WriteKelmCommandToVariable();

// The reseller names, UTF-16 text narrowed to its low bytes; 1 when one was read.
int GetR62ResellerNames(char* pcResellerName, char* pcResellerSysName);
// The optional BIOS version of function 46h (KELM platforms): 16 UTF-16
// characters and a terminator; empty when the call failed.
constexpr DWORD ONBOARD_OPTIONAL_VERSION_CHARS = 17;
extern WORD g_wszOnboardOptionalVersion[ONBOARD_OPTIONAL_VERSION_CHARS];
// Function 46h: with a "$BBO" answer, its version into pwVersion (17 units,
// the last always 0). False, without a message, when the call failed.
bool SMI_GetOem1InformationExtending(WORD* pwVersion);

// "CustomizeFlash" against the command line's variable GUID on an OEM5
// platform: 1 pass, 0 refuse.
int CheckCustomizeFlashGuid();
