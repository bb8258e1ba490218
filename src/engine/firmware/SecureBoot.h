// Whether the platform boots securely, and where its authenticated variables
// (the NV storage) and their factory copy lie, so that an update keeps them.
#pragma once

#include "KavritTypes.h"

// True when the platform supports secure boot and named its regions. On a
// secure-boot platform whose whole ROM map (1Eh) cannot be read,
// *pbNvStorageUnknown is set: the caller must not write blind.
bool IsSecureBootSupport_QMT(BYTE* pbNvStorageUnknown);

// The NV storage and factory-copy ranges from the whole ROM map (first and
// last address; a later record of a type replaces an earlier one).
bool GetProtectRegionInfoForSecureBootFeature(DWORD* pdwNvStart, DWORD* pdwNvEnd, DWORD* pdwFactoryStart,
                                              DWORD* pdwFactoryEnd);
