#include "Pending.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "front/CommFunc.h"
#include "front/Console.h"
#include "front/LogFile.h"
#include "front/PlatformFacts.h"
#include "engine/flash/FlashLayout.h"
#include "front/ReturnCode.h"
#include "front/kavrit.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi.h"
#include "generic/smi/smi_func.h"
#include "generic/smi/dos/SmiPort.h"
#include "front/ArgValue.h"
#include "engine/image/ImageLoad.h"
#include "engine/firmware/smi_QMT.h"

namespace {

// What an operation that is not built does when an option or setting asks
// for it: a refusal before any write.
BYTE s_bRefusedAsNotBuilt = 0;

// Refuses what an option or a setting asked of an operation not built yet.
// The user is told what was refused even in silent mode: a run that stops
// with nothing but a return code would look like a fault of the machine.
bool RefuseNotBuilt(const char* pcFunction, const char* pcAsked) {
  LogEnterFunction(pcFunction, "");
  ZYRPrintf("Not available in this version: %s.\n", pcAsked);
  SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
  s_bRefusedAsNotBuilt = 1;
  LogLeaveFunction(pcFunction, "not built");
  return false;
}
}  // namespace


// --- Temporary stubs for the start-up phase, to be reconciled ----------------


// --- Operations the firmware phase calls, whose parts are not built ----------

DWORD g_dwNewImgIndex = 0;



DWORD g_dwPackModeFdSize = 0;

// --- Operations image loading and the model checks call ----------------------






// --- Operations the flash procedure and the completion call use ----------------




// --- Operations of the check, load and flash phases whose parts are not built ---

void RefuseNotBuiltFor(const char* pcFunction, const char* pcAsked) { RefuseNotBuilt(pcFunction, pcAsked); }
bool WasRefusedAsNotBuilt() { return s_bRefusedAsNotBuilt != 0; }

