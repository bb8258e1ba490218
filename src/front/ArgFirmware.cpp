#include "front/ArgFirmware.h"

#include "base/LogFile.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/smi/smi.h"
#include "generic/smi/smi_func.h"

namespace {

// Statuses of the 54h wrapper as the option sees them: anything but success
// is a failure of the call, never a success.
constexpr BYTE ROM_INDEX_ANSWER_FAILED = 0xEF;

// These options run before the interface is opened: find the port and value
// first, and keep the defaults when the search finds nothing.
void FindSmiPortBeforeInterface() {
  if (ZYRSearchSMI() != 0) LogPrint(__func__, "SMI port not found, defaults kept\n");
}

}  // namespace

BYTE QueryBiosRomIndexEarly(int* piNumOfRoms, int* piCurrentRom) {
  FindSmiPortBeforeInterface();
  BYTE byRomCount = 0;
  BYTE byCurrentRom = 0;
  if (ZYRGetBiosRomIdx(&byRomCount, &byCurrentRom) != 0) return ROM_INDEX_ANSWER_FAILED;
  *piNumOfRoms = byRomCount;
  *piCurrentRom = byCurrentRom;
  return ROM_INDEX_ANSWER_SUCCESS;
}

BYTE SelectBiosRomIndexEarly(int iIndex) {
  FindSmiPortBeforeInterface();
  if (iIndex < 0 || iIndex > 7) return ROM_INDEX_ANSWER_FAILED;
  return ZYRSetBiosRomIdx(static_cast<BYTE>(iIndex)) == 0 ? ROM_INDEX_ANSWER_SUCCESS : ROM_INDEX_ANSWER_FAILED;
}

void ClearSysRqFlagEarly() { SetSysRqFlag(0); }
