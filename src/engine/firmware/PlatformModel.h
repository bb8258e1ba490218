// Function 11h names the platform: model name, firmware version and, in an
// extended answer, a build text; its flag byte carries the model-check options
// the firmware imposes on the tool.
#pragma once

#include "KavritTypes.h"
#include "generic/smi/smi_func.h"

// PLATFORM_INFO_RECORD_SIZE (320) comes with the wrapper.
constexpr DWORD PLATFORM_MODEL_NAME_SIZE = 64;
constexpr DWORD PLATFORM_VERSION_OFFSET = 64;
constexpr DWORD PLATFORM_VERSION_SIZE = 256;
constexpr DWORD PLATFORM_BUILD_SIZE = 64;
constexpr DWORD PLATFORM_EXT_BUFFER_SIZE = 256;
constexpr BYTE PLATFORM_EXT_ITEM_BUILD = 2;
constexpr const char* MODEL_FILE_NAME = "MODEL.txt";
constexpr const char* PLATFORM_TEXT_NONE = "N/A";

// Sizes of the current platform's identity texts.
constexpr DWORD ONBOARD_MODEL_NAME_SIZE = 1024;
constexpr DWORD ONBOARD_BIOS_VERSION_SIZE = 256;
constexpr DWORD ONBOARD_BIOS_BUILD_SIZE = 64;

extern char g_pcOnboardModelName[ONBOARD_MODEL_NAME_SIZE];
extern char g_pcOnboardBiosVersion[ONBOARD_BIOS_VERSION_SIZE];
extern char g_pcOnboardBiosBuild[ONBOARD_BIOS_BUILD_SIZE];

// The texts as answered (a UTF-16 name stays UTF-16), and the model-check flags
// of the option record. The outputs hold at least 64, 256 and 64 bytes. False
// when function 11h failed (message, return code; outputs and flags untouched).
bool SMI_GetPlatformInfo(char* pcModelName, char* pcVersion, char* pcBuild);
// The same, but a failed call shows nothing and records no return code: the
// multi-image selection only asks whether a record's model holds.
bool SMI_GetPlatformInfoQuiet(char* pcModelName, char* pcVersion, char* pcBuild);

// The three texts only, each as plain 8-bit text; each output may be null.
// True also when the call is skipped ([FlatForceFlash]).
bool GetPlatformModelNames(char* pcModelName, char* pcVersion, char* pcBuild);

// The build text of a 256-byte extended answer ("$EXTINFO"): the items are
// walked up to the announced count and the walk stops at the first one whose
// head or data does not fit. Each build item (at most 63 bytes, ended) goes to
// pcBuild (64 bytes); with bFirstOnly the first one stays. True when one was copied.
bool GetExtInfoBuildText(const BYTE* pbyExt, bool bFirstOnly, char* pcBuild);
