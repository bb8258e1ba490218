// The settings of a run put together: the settings text into the settings
// record (or the platform.ini a multi-image setup picks), the log opened, the
// message overrides loaded, and the command-line options merged over the file.
#pragma once

#include "base/ArgValue.h"
#include "base/IniValue.h"
#include "KavritTypes.h"
#include "base/Message.h"
#include "base/RunPaths.h"

// The platform.ini in use: "%splatform.ini" under g_pcIniDir, or the file a
// multi-image record names.
extern char g_pcPlatformIniPath[SETTINGS_PATH_SIZE];
// "%smsg_eng.ini" under g_pcIniDir.
extern char g_pcMessageIniPath[SETTINGS_PATH_SIZE];
// The message text: a single package's, or msg_eng.ini once that file loads.
extern char* g_pcMessageIniBuf;
extern DWORD g_dwMessageIniSize;

// False only when the platform.ini a multi-image record names cannot be
// loaded. bHasArguments, iUnused and bPackageMode have no effect. A second
// call (a secure image's own settings) keeps the log that is already open.
bool ProcessIni(bool bHasArguments, ARG_VALUE* psArgValue, INI_VALUE* psIniValue, char** ppcIniText,
                DWORD* pdwIniSize, char** ppcMessageText, DWORD* pdwMessageSize, const MESSAGE_ENTRY* psBuiltInRows,
                const char (*pacBuiltInCaptions)[CAPTION_TEXT_SIZE], int iUnused, bool bPackageMode);

// An option given on the command line overrides the file, except where the
// merge says otherwise (power checks, retry settings, the log switch).
void ApplyCommandLineToSettings(ARG_VALUE* psArgValue, INI_VALUE* psIniValue);

// Run once the board type is known (start of the check phase).
void UpdateIniSettingBaseOnParameterAndBoardType();
