// Whether an image belongs on this machine and whether its version may replace
// the running one: the model names of the image, the platform, the settings and
// the command line, the version policies (KELM, QUENDA and the generic one), and
// the small probes they use.
#pragma once

#include "KavritTypes.h"

constexpr DWORD NEW_IMAGE_TEXT_SIZE = 256;
constexpr DWORD NEW_IMAGE_SHORT_TEXT_SIZE = 64;
constexpr DWORD CHECK_TEXT_SIZE = 101;  // the working texts: 100 characters and the NUL
constexpr DWORD CURRENT_MODEL_MAX = 64;
constexpr DWORD CURRENT_MODEL_WIDE_MAX = 128;
constexpr DWORD OVRIX_VERSION_ATP_CHECK = 0x1805;

// Results of the check.
constexpr int PLATFORM_CHECK_PASS = 1;
constexpr int PLATFORM_CHECK_REFUSED = -1;
constexpr int PLATFORM_CHECK_CANCELLED = -2;
constexpr int PLATFORM_CHECK_NO_MODEL = -3;

extern char g_pcNewImageBiosVersion[NEW_IMAGE_TEXT_SIZE];
extern char g_pcNewImageModelName[NEW_IMAGE_TEXT_SIZE];
extern char g_pcNewImageBiosBuild[NEW_IMAGE_SHORT_TEXT_SIZE];
extern char g_pcNewImageBiosOptionalVersion[NEW_IMAGE_SHORT_TEXT_SIZE];
// Set when the user declined a prompt and was told so.
extern BYTE g_bUserCancelled;

// The platform and model checks over the loaded image (g_pbyFileImgBuf,
// dwFileImgDataSize bytes) against the current model (g_pcOnboardModelName as
// function 11h gave it: UTF-16 when its 8-bit length is 1, else 8-bit text).
// 1 may be written; -1, -2, -3 refused (see the PLATFORM_CHECK_ constants).
int CheckNewRomFVPlatformInfo(const char* pcFileName, DWORD dwFileImgDataSize, const char* pcCurrentModel,
                              BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned);
// The model check alone, without display and version policy; no flow calls it.
int CheckNewRomFVPlatformInfoWithoutDisplayInfo(const char* pcFileName, DWORD dwFileImgDataSize,
                                                const char* pcCurrentModel, BYTE* pbKtsImage,
                                                BYTE* pbKtsImageUnaligned);

// The firmware variable "WqxFlashType" can be read.
bool IsWqxFlashTypePresent();
// The flash contents of the ROM-map areas marked by attribute bit 0 equal the
// prepared new image (g_pbyNewImgBuf); true also when function 1Eh fails.
bool IsRomContentSame();
// CPUID leaf 0 names an AMD processor.
bool CheckAMDPlatform();
// The BIOS (and EC) section of a secure image; no flow calls it. The image
// buffer is replaced by a new heap block the caller frees.
bool GetBiosImageFromSecureImage(const BYTE* pbySecureImage, DWORD dwLength, DWORD* pdwImageLength,
                                 BYTE** ppbyImage);

// A text from the firmware as 8-bit text: UTF-16 (8-bit length 1) by the low
// bytes of its characters up to the 16-bit NUL, else as it stands; at most
// dwMaxChars characters of the dwFieldSize bytes are looked at. pdwCount, when
// given, receives the number of characters (16-bit ones for UTF-16).
void FirmwareTextTo8Bit(const char* pcText, DWORD dwFieldSize, DWORD dwMaxChars, char* pcOut, DWORD dwOutSize,
                        DWORD* pdwCount);
