// What the rooms below the single-package reader need to know of a package
// run: whether the image comes from the program's own file, which entry the
// image choice took and how large its data is.
#pragma once

#include "KavritTypes.h"

void SetSinglePackageMode(bool bFlag);
bool IsSinglePackageMode();

// The chosen image's data (no "$KTS" header) in g_pbyFileImgBuf: its size.
extern DWORD g_dwPackModeFdSize;
// Where the chosen image's payload lies in the package file.
struct PACK_ENTRY {
  QWORD qwPosition;  // file offset of the payload
  DWORD dwSize;
  BYTE bChosen;
};
extern PACK_ENTRY g_sPackChosenEntry;
