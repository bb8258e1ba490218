#include "base/PackageMode.h"

DWORD g_dwPackModeFdSize = 0;
PACK_ENTRY g_sPackChosenEntry = {};

namespace {

BYTE s_bSinglePackageMode = 0;

}  // namespace

void SetSinglePackageMode(bool bFlag) { s_bSinglePackageMode = bFlag ? 1 : 0; }

bool IsSinglePackageMode() { return s_bSinglePackageMode != 0; }
