// The settings text a secure image carries ("$_ZUPACK_INI_IMG", a 4-byte
// field not read, the u32 size, the text), taken out to stand in for
// platform.ini.
#pragma once

#include "KavritTypes.h"

constexpr int SECURE_INI_FOUND = 0;
constexpr int SECURE_INI_NOT_FOUND = 1;
constexpr int SECURE_INI_NO_MEMORY = 2;

// 1 when the text was found and copied into *ppcText (dwText bytes and a
// terminator; the caller frees it). *piStatus: 0, 1 not found (or its size
// runs past the data), 2 no memory.
bool FindIniImage(DWORD dwSize, const BYTE* pbyData, int* piStatus, DWORD* pdwText, char** ppcText);
// Replaces g_pcPlatformIniBuf with the text of the image (the package's data
// in single-package mode). False with the file's messages given; the caller
// shows message 33.
bool PrepareSecureIniFile(const char* pcPath, const BYTE* pbyPackage, DWORD dwPackageSize);
