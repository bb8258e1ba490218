// Paths the run learns at its start: the program's own file (where a single
// package lies) and the command.ini beside it.
#pragma once

#include "KavritTypes.h"

constexpr DWORD SETTINGS_PATH_SIZE = 1024;

extern char g_pcProgramPath[SETTINGS_PATH_SIZE];
extern char g_pcCommandIniPath[SETTINGS_PATH_SIZE];
