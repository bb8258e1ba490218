// The settings text handed to the firmware as the variable "FlashINISettings"
// after a capsule hand-over: comment lines and the sections that only concern
// this program are left out.
#pragma once

#include <string>

#include "KavritTypes.h"

// 1 written or nothing to write, 0 the write failed (the caller only logs it).
bool SetVar_FlashINISettings();
// The text the variable carries, for a settings text of dwSize bytes.
std::string FlashIniSettingsText(const char* pcText, DWORD dwSize);
