// The version table of a firmware image, the "$BVDT" block: build date and time,
// BIOS version, product name, CCB version and the tagged items (protected-area
// list, compiler version, multi-model lists, release date, optional version);
// the model name and version an image stands for; version comparison under a
// format mask; the interface version and protected-area displays.
#pragma once

#include "KavritTypes.h"

constexpr DWORD BVDT_PRODUCT_NAME_SIZE = 25;
constexpr DWORD BVDT_BIOS_VERSION_SIZE = 26;
constexpr DWORD BVDT_CCB_VERSION_SIZE = 26;
constexpr DWORD BVDT_PROTECT_MAX = 20;
constexpr DWORD BVDT_COMPILER_VERSION_SIZE = 32;
constexpr DWORD BVDT_OPTIONAL_VERSION_SIZE = 32;

// Offsets in the block, counted from the '$' of "$BVDT".
constexpr DWORD BVDT_DATE_MARKER = 5;
constexpr DWORD BVDT_TIME_MARKER = 9;
constexpr DWORD BVDT_VERSION_MARKER = 13;
constexpr DWORD BVDT_PRODUCT_MARKER = 38;
constexpr DWORD BVDT_CCB_MARKER = 64;

constexpr BYTE BVDT_PROTECT_END = 0xFF;
constexpr BYTE BVDT_PROTECT_PRIVATE = 0xFE;

#pragma pack(push, 1)
// One entry of the "$OVRIX" list, as it stands in the image.
struct BVDT_PROTECT_ENTRY {
  BYTE byType;
  DWORD dwAddress;
  DWORD dwSize;
  BYTE byAction;
};
#pragma pack(pop)
static_assert(sizeof(BVDT_PROTECT_ENTRY) == 10);

// Start a record zeroed ({}): a parse into it first releases the texts it owns.
struct BVDT_INFO {
  BYTE bValid;
  BYTE byBuildYear;
  BYTE byBuildMonth;
  BYTE byBuildDay;
  BYTE byBuildHour;
  BYTE byBuildMinute;
  BYTE byBuildSecond;
  BYTE byReleaseYear;
  BYTE byReleaseMonth;
  BYTE byReleaseDay;
  char acProductName[BVDT_PRODUCT_NAME_SIZE];
  char acBiosVersion[BVDT_BIOS_VERSION_SIZE];
  char acCcbVersion[BVDT_CCB_VERSION_SIZE];
  BYTE bHasProtectList;
  DWORD dwProtectCount;
  BVDT_PROTECT_ENTRY asProtect[BVDT_PROTECT_MAX];
  char acCompilerVersion[BVDT_COMPILER_VERSION_SIZE];
  char acOptionalVersion[BVDT_OPTIONAL_VERSION_SIZE];
  char* pcMultiProductName;  // owned
  char* pcMultiBiosVersion;  // owned
  char* pcMultiCcbVersion;   // owned
};

// The new image's table, shared by the flow once parsed.
extern BVDT_INFO g_sBvdtInfo;
// The current flash contents' table: kept apart so that a parse of the flash
// never stands in for the new image.
extern BVDT_INFO g_sCurrentBvdtInfo;

constexpr const char* OVRIX_TOOL_VERSION = "2.0.9";

// Parses the first "$BVDT" block of the buffer into the record. Every field is
// read within the block (up to "$ENDOFBVDT") and within the buffer.
bool GetBvdtInfoFromBuffer(const BYTE* pbyBuffer, DWORD dwLength, BVDT_INFO* pInfo);
// Releases the owned texts and zeroes the record.
void FreeBvdtInfo(BVDT_INFO* pInfo);

// The model name and BIOS version the image stands for (either destination may
// be null; each is cut to its size). The buffer is parsed only when the record
// is not yet valid. For a "$PRODEX" image the platform's model name comes from
// function 11h (GetPlatformModelNames).
bool GetBiosFileInfoByBuffer(const BYTE* pbyBuffer, DWORD dwLength, char* pcModelName, DWORD dwModelNameSize,
                             char* pcVersion, DWORD dwVersionSize, BVDT_INFO* pInfo);
// The same for an image file (or the single package's flash data), loaded into
// g_pbyFileImgBuf unless the record is already valid.
bool GetBiosFileInfo(const char* pcPath, char* pcModelName, DWORD dwModelNameSize, char* pcVersion,
                     DWORD dwVersionSize, BVDT_INFO* pInfo);
// The entries of a parsed "$PRODEX" record that belong to the platform's model:
// the first name equal to it (case-sensitive), else entry 0; the version at that
// index of "$VEREX" when the list is that long, else entry 0.
bool GetBvdtModelAndVersion(const BVDT_INFO& sInfo, const char* pcPlatformModel, char* pcModelName,
                            DWORD dwModelNameSize, char* pcVersion, DWORD dwVersionSize);

// The current flash contents' table (the part's bytes, as read from the flash)
// into g_sCurrentBvdtInfo, parsed afresh every time.
bool GetCurrentBvdtInfoFromBuffer(const BYTE* pbyFlash, DWORD dwLength);

// 1 when a is ahead of b at the first differing compared position, 0 when all
// compared positions agree, -1 when a is behind, nothing was compared, or the
// arguments do not fit the format.
int ValidateBIOSVersion(const char* pcVersionA, const char* pcVersionB, const char* pcFormat);

// -IV: the tool's and the firmware's interface versions.
void ShowOVRIXVersion(const char* pcToolVersion, DWORD dwOvrixVersion, bool bFirmwareAnswered);
// The firmware's interface version as shown: bits 12-15, 8-11 and 0-3.
void FormatOvrixVersion(DWORD dwOvrixVersion, char* pcText, DWORD dwSize);

// -PI: the protected areas of the image file and of the current flash contents
// (the part's bytes as read from the flash, or null when they could not be read).
bool DumpBvdtProtectMap(const char* pcPath, const BYTE* pbyCurrentFlash, DWORD dwCurrentLength);
