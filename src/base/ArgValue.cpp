#include "base/ArgValue.h"

ARG_VALUE g_sArgValue;

char g_pcIniDir[ARG_INI_DIR_SIZE] = {0};
char g_pcEraseVariableFile[ARG_ERASE_FILE_SIZE] = {0};
GUID g_sVariableGuid = {};

int g_iChipsetRegionArgCount = 0;

namespace {

ARG_WORD_PARSER s_pfnArgWordParser = nullptr;

}  // namespace

void SetArgWordParser(ARG_WORD_PARSER pfnParser) { s_pfnArgWordParser = pfnParser; }

ARG_WORD_PARSER GetArgWordParser() { return s_pfnArgWordParser; }
