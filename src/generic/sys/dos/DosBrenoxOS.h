// Facts about the operating system, and the start-up batch file installer.
#pragma once

#include "KavritTypes.h"

// Always 16: the multi-image selection compares an image's OS condition with it.
int ZYRGetOsBitWidth();
int ZYRAutoRunEnable(const char* pcBatchFile, const char* pcCommand, bool bFlag);
int ZYRAutoRunDisable(const char* pcBatchFile);
// pcOut holds at least dwOutSize bytes.
int GetAutoRunFilePath(bool bBackup, char* pcOut, DWORD dwOutSize);
int WriteAutoRunFile(const char* pcPath, const char* pcCommand);
