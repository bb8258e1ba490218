// Whether the new image is the BIOS region alone: its BIOS part as large as the
// platform's BIOS region, which the firmware's region map tells.
#pragma once

#include "KavritTypes.h"

// Sets g_bBiosOnlyImage. The package image is used in single-package mode.
bool CheckBiosOnlyImage(const char* pcPath, const BYTE* pbyPackageImage, DWORD dwPackageImageSize);
