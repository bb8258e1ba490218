// The firmware's own judgement of an image before it is written: the
// flash-by-firmware check (44h), the conditional data check (45h) and the
// version check made through it.
#pragma once

#include "KavritTypes.h"

#pragma pack(push, 1)
struct FLASH_BY_BIOS_RESULT {
  BYTE bAllow;  // word 1 of the answer was 1
  WORD wReason;
  WORD wAction;
};
#pragma pack(pop)
// The firmware answered the last 44h; its verdict then stands in the result.
extern BYTE g_bFlashByBiosChecked;
extern FLASH_BY_BIOS_RESULT g_sFlashByBiosResult;

// Sizes of the 44h areas: the tagged settings, the switch list.
constexpr DWORD FLASH_BY_BIOS_SETTINGS_SIZE = 803;
constexpr DWORD FLASH_BY_BIOS_SWITCH_SIZE = 256;
constexpr DWORD FLASH_BY_BIOS_ANSWER_SIZE = 6;
// Item texts are cut so that all seven tagged items fit the settings area.
constexpr DWORD FLASH_BY_BIOS_VERSION_CHARS = 99;
constexpr DWORD FLASH_BY_BIOS_MODEL_CHARS = 294;

// What the firmware is told about the update (the record behind the items).
struct FLASH_BY_BIOS_SETTINGS {
  BYTE bAcPresent;
  BYTE bBatteryPresent;
  BYTE byBatteryCharge;  // 0 without a battery
  char acCurrentVersion[FLASH_BY_BIOS_VERSION_CHARS + 1];
  char acNewVersion[FLASH_BY_BIOS_VERSION_CHARS + 1];
  char acCurrentModel[FLASH_BY_BIOS_MODEL_CHARS + 1];
  char acNewModel[FLASH_BY_BIOS_MODEL_CHARS + 1];
};

// The tagged items {tag, content, FFh} of the record into the settings area
// (FLASH_BY_BIOS_SETTINGS_SIZE bytes, the rest zero); the bytes used.
DWORD BuildFlashBySettingsItems(const FLASH_BY_BIOS_SETTINGS& sSettings, BYTE* pbyArea);
// The words of a switch text (split at blanks and tabs), each with a zero
// byte, then FFh, into the switch area (FLASH_BY_BIOS_SWITCH_SIZE bytes):
// whole words only, the end byte always inside; the bytes used. Dropped
// words are logged.
DWORD BuildFlashBySwitchList(const char* pcSwitchText, BYTE* pbyArea);

// Asks the firmware whether the image at pcPath may be flashed. True when it
// answered (the verdict in *pResult); false when it could not be asked, does
// not offer the check, or failed (logged only).
bool FlashByBiosCheck(const char* pcPath, FLASH_BY_BIOS_RESULT* pResult, BYTE bKtsImage, BYTE bKtsImageUnaligned,
                      const char* pcVersion, const char* pcModelName, const char* pcSwitchString);
// Function 44h with the record and a built switch list.
bool SMI_FlashByBiosCheck(const FLASH_BY_BIOS_SETTINGS* pSettings, const BYTE* pbySwitchList, DWORD dwSwitchLength,
                          FLASH_BY_BIOS_RESULT* pResult);

// 0 when the firmware accepts the new image's version (or it could not be
// asked); -1 after a refusal: message 40, code 40, completion with the error
// flag, the program ended.
int CheckBiosVersionByBIOS();
// True when the firmware passes the version, and also when the call fails.
bool CheckFileVersionByBios(const char* pcVersion, DWORD dwLength);

// Function 45h with one typed datum (format 0 to 3): true with the result
// byte on a valid answer; false, with no message, otherwise.
bool SMI_CheckConditionalData(BYTE byType, BYTE byFormat, WORD wLength, const BYTE* pbyData, BYTE* pbyResult);
// One entry of the stored list, with messages on failure (an answer of 01h
// counts as a valid answer with result FFh).
bool CheckConditionalData(int iEntry, BYTE* pbyResult);
// Every stored entry; types pass when any of their entries passes. True when
// the check could be made: *pbPassed 0 and *pbyFailedType the first type
// with no passing entry, or *pbPassed the first type's result.
bool CheckConditionalDataByBios(BYTE* pbPassed, BYTE* pbyFailedType);
