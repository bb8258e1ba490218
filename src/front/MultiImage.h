// Multi-image selection: [MULTI_FD] records FD#01-FD#99, each a hardware
// condition and the names of the image and of the board's own platform.ini
// that serve a board on which it holds. The first record that holds decides.
#pragma once

#include <string>

#include "KavritTypes.h"
#include "base/IniValue.h"

// Image and platform.ini names: at most 32 characters, kept whole.
constexpr size_t MULTI_FD_NAME_MAX = 32;
constexpr size_t MULTI_FD_FIELD_MAX = 1024;
constexpr int MULTI_FD_RECORD_FIRST = 1;
constexpr int MULTI_FD_RECORD_LAST = 99;

// Phase 3: the image name of the first matching record into pcName
// (dwNameSize bytes); false, pcName untouched, when none matches.
bool ParseIniMultiFd(const char (*paacRecords)[INI_TEXT_MAX], char* pcName, DWORD dwNameSize);
// Phase 1: the same for the platform.ini name.
bool ParseIniMultiFdToGetPlatformIni(const char (*paacRecords)[INI_TEXT_MAX], char* pcName, DWORD dwNameSize);

// One record (already trimmed): 1 / 0 for a match with the name stored, -1 otherwise.
int EvaluateMultiFdRecord(const std::string& sRecord, std::string* psName);
int EvaluateMultiFdIniRecord(const std::string& sRecord, std::string* psName);

// Field readers; the record is consumed from the left. Only the delimiter's
// first character counts. A field longer than nMax characters fails.
bool GetRecordField(std::string* psRecord, const char* pcDelimiter, std::string* psField, size_t nMax);
// 1 done, -1 no text, -2 longer than iMost characters (iMost <= 0: no limit).
int ParseHexField(const std::string& sText, int iMost, DWORD* pdwOut);
int ParseHexByteField(const std::string& sText, int iMost, BYTE* pbyOut);

bool CheckIoCondition(std::string* psRecord, const char* pcDelimiter);
bool CheckPciCondition(std::string* psRecord, const char* pcDelimiter);
bool CheckMemoryCondition(std::string* psRecord, const char* pcDelimiter);
bool CheckIdCondition(std::string* psRecord, const char* pcDelimiter);
bool CheckOsCondition(std::string* psRecord, const char* pcDelimiter);
bool CheckMultiItem(const std::string& sItem);

bool ReadIoValue(WORD wPort, BYTE byWidth, DWORD* pdwValue);
bool ReadPciValue(BYTE byBus, BYTE byDevice, BYTE byFunction, BYTE byRegister, DWORD* pdwValue);
bool ReadPhysDword(DWORD dwAddress, DWORD* pdwValue);
