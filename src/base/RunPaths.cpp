#include "base/RunPaths.h"

char g_pcProgramPath[SETTINGS_PATH_SIZE] = {0};
char g_pcCommandIniPath[SETTINGS_PATH_SIZE] = {0};
