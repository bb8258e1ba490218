#include "engine/firmware/FirmwareVariables.h"
#include "engine/firmware/SecureBoot.h"

#include "engine/firmware/FirmwareGuids.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/ProtectArea.h"
#include "base/LogFile.h"

namespace {

constexpr DWORD SETUP_MODE_BUFFER_SIZE = 256;
// "SetupMode" is always looked for under the global variable GUID: a -LG: GUID
// given for the variable commands must not make a secure-boot platform look
// plain and so have its authenticated variables overwritten.
constexpr DWORD WHOLE_MAP_RECORDS = 256;

// The end is the last address inside the region: start 0x1000 with size 0x2000 gives 0x2FFF.
void TakeRange(const WHOLE_ROM_MAP_ENTRY& s, DWORD* pdwStart, DWORD* pdwEnd) {
  *pdwStart = s.dwStart;
  *pdwEnd = s.dwStart + s.dwSize - 1;
}

}  // namespace

bool GetProtectRegionInfoForSecureBootFeature(DWORD* pdwNvStart, DWORD* pdwNvEnd, DWORD* pdwFactoryStart,
                                              DWORD* pdwFactoryEnd) {
  LogEnterFunction(__func__, "");
  static WHOLE_ROM_MAP_ENTRY s_asMap[WHOLE_MAP_RECORDS];
  if (!SMI_GetWholeRomMap(s_asMap, WHOLE_MAP_RECORDS)) {
    LogLeaveFunction(__func__, "Get whole ROM map from OVRIX failed");
    return false;
  }
  for (const WHOLE_ROM_MAP_ENTRY& s : s_asMap) {
    if (s.byType == REGION_TYPE_END || (s.dwStart == 0 && s.dwSize == 0)) break;
    // An empty region has no last address; its end would fall one below its start.
    if (s.dwSize == 0) continue;
    if (s.byType == REGION_TYPE_NV_STORAGE) TakeRange(s, pdwNvStart, pdwNvEnd);
    if (s.byType == REGION_TYPE_FACTORY_COPY) TakeRange(s, pdwFactoryStart, pdwFactoryEnd);
  }
  LogLeaveFunction(__func__, "");
  // True means that the map was read. A region type without a record leaves its two outputs as
  // they were.
  return true;
}

bool IsSecureBootSupport_QMT(BYTE* pbNvStorageUnknown) {
  LogEnterFunction(__func__, "");
  *pbNvStorageUnknown = 0;
  BYTE abySetupMode[SETUP_MODE_BUFFER_SIZE] = {};
  DWORD dwSize = sizeof(abySetupMode);
  if (!SMI_VariableReadWithGuid("SetupMode", &GLOBAL_VARIABLE_GUID, abySetupMode, &dwSize, false)) {
    // False has two meanings, told apart by this flag and *pbNvStorageUnknown: both 0 without
    // support, both 1 when the map could not be read.
    g_bSecureBootSupported = 0;
    LogLeaveFunction(__func__, "Not support");
    return false;
  }
  g_bSecureBootSupported = 1;
  if (!GetProtectRegionInfoForSecureBootFeature(&g_dwNvStorageStart, &g_dwNvStorageEnd, &g_dwFactoryCopyStart,
                                                &g_dwFactoryCopyEnd)) {
    *pbNvStorageUnknown = 1;
    LogLeaveFunction(__func__, "Support, call 1E fail");
    return false;
  }
  LogLeaveFunction(__func__, "Support");
  return true;
}
