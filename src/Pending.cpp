#include "Pending.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "CommFunc.h"
#include "LogFile.h"
#include "ReturnCode.h"
#include "kavrit.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi.h"

namespace {
void LogPassThrough(const char* pcFunction) {
  LogEnterFunction(pcFunction, "");
  LogLeaveFunction(pcFunction, "not built");
}
}  // namespace

int MainFlow1_InitAndFunctionWithoutOVRIX(int iArgc, char** ppcArgv, char*, int* piStatus) {
  LogPassThrough(__func__);
  if (!ResetGlobals()) {
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    *piStatus = -1;
    return 1;
  }
  SetHasArguments(iArgc, ppcArgv);
  *piStatus = 0;
  return 0;
}

int MainFlow2_InitAndFunctionWithOVRIX(char*, int* piStatus) {
  LogPassThrough(__func__);
  *piStatus = 0;
  return 0;
}

int MainFlow3_CheckBeforeFlash(int* piStatus) {
  LogPassThrough(__func__);
  *piStatus = 0;
  return 0;
}

int MainFlow4_FlashRomInit(int* piStatus) {
  LogPassThrough(__func__);
  *piStatus = 0;
  return 0;
}

int MainFlow5_FlashRomRun(int* piStatus) {
  LogPassThrough(__func__);
  *piStatus = 0;
  return 0;
}

void SetFlashStarted(BYTE) { LogPassThrough(__func__); }

void OemHookEndProgram() { LogPassThrough(__func__); }

void FreeExtraDataBuffers() { LogPassThrough(__func__); }
