// The firmware's say over the run: its permission bitmap ("$CMDFILT" of
// function 10h) refuses option words and forces settings it does not permit.
#pragma once

#include <string>
#include <vector>

#include "base/ArgValue.h"
#include "base/IniValue.h"
#include "KavritTypes.h"

// Checks the option words of the run (the parser's tokens and the vendor.opt
// words, password values masked) and forces the settings the bitmap does not
// permit. A refused word: banner, message 8 " (word)", return code 20, false,
// and no setting is touched. An empty bitmap permits all and forces nothing.
// pcArgumentLine is the joined option line; it is only logged. The bitmap is
// not kept by reference: a copy stays for ReapplyOptionFilterToSettings.
bool CheckOptionFilter(const BYTE* pbyFilter, DWORD dwFilterLength, const char* pcArgumentLine,
                       INI_VALUE* pIniValue, ARG_VALUE* pArgValue);

// Runs the settings override again with the bitmap of the last
// CheckOptionFilter, for settings read once more later in the run (a secure
// image's own settings). Nothing happens when no bitmap was checked.
void ReapplyOptionFilterToSettings(INI_VALUE* pIniValue, ARG_VALUE* pArgValue);

// True when the last settings override changed [AC_Adapter] Flag or
// BatteryCheck: the power policy has to be judged again.
bool OptionFilterChangedPowerPolicy();

// Forgets the kept bitmap, for a fresh run in the same process.
void ResetOptionFilter();

// The option word as the table names it: first "/" to "-", cut after the
// first ":", any "-edt..." as "-edt##:".
std::string NormaliseFilterToken(const std::string& sToken);

// True when every token is permitted; else the first refused token, as given,
// in *psRefused.
bool ChkFilterTblArgv(const BYTE* pbyFilter, DWORD dwFilterLength, const std::vector<std::string>& asTokens,
                      std::string* psRefused);

// Forces what the bitmap does not permit, and switches an EC update off when
// its kind is not permitted. Always true.
bool ChkFilterTblIni(const BYTE* pbyFilter, DWORD dwFilterLength, INI_VALUE* pIniValue, ARG_VALUE* pArgValue);
