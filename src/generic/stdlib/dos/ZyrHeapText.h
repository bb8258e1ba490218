// Run-time wrappers that hand out heap copies: taken with ZYRMalloc, so that
// the caller gives them back with ZYRFree.
#pragma once

#include "KavritTypes.h"

char* ZYRStrDup(const char* pcText);
char* ZYRStriStr(const char* pcText, const char* pcPattern);
char* ZYRStrDupUpper(const char* pcText);
char* ZYRMemToStr(const BYTE* pbyData, DWORD dwLength);
// The working directory into pcBuffer, or (pcBuffer null) into a new block of iSize bytes.
char* ZYRGetCwd(char* pcBuffer, int iSize);
