#include "Pending.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "CommFunc.h"
#include "LogFile.h"
#include "ReturnCode.h"
#include "kavrit.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi.h"
#include "generic/smi/smi_func.h"
#include "smi_QMT.h"

namespace {
void LogPassThrough(const char* pcFunction) {
  LogEnterFunction(pcFunction, "");
  LogLeaveFunction(pcFunction, "not built");
}
}  // namespace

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

void OemHookEndProgram() { LogPassThrough(__func__); }

void FreeExtraDataBuffers() { LogPassThrough(__func__); }

// --- Temporary stubs for the start-up phase, to be reconciled ----------------

void* g_apvExtraDataBuffer[EXTRA_DATA_BUFFER_COUNT] = {};

bool SinglePackageCheckAndGetIni(int, char**, const char*, char**, DWORD*, char**, DWORD*, char**) {
  LogPassThrough(__func__);
  return true;
}

bool IsSinglePackageMode() { return false; }

int CheckAndSetCommand_extrfd(int, char**, ARG_VALUE*) { return 0; }

void FuncCommand_extrfd() { LogPassThrough(__func__); }

bool ParseIniMultiFdToGetPlatformIni(const char (*)[INI_TEXT_MAX], char*, DWORD) {
  LogPassThrough(__func__);
  return false;
}

bool LoadRomRegion(BYTE**, EXTERNAL_ROM_MAP*, EXTERNAL_ROM_MAP*, ROM_IMAGE_INFO*) {
  LogPassThrough(__func__);
  return false;
}

DWORD GetPfatTotalSize(const BYTE*, DWORD) { return 0; }

// --- Operations the firmware phase calls, whose parts are not built ----------

DWORD g_dwNewImgIndex = 0;

int DoFuncCMOS(BYTE, BYTE, const char*) {
  LogPassThrough(__func__);
  return 1;
}

bool CheckAMDPlatform() {
  LogPassThrough(__func__);
  DWORD adwRegs[4] = {};
  ZYRCpuId(0, 0, 0, adwRegs);
  // ECX holds the last four characters of the vendor text, "cAMD".
  return adwRegs[2] == 0x444D4163;
}

void DetectSpecialBoardType(ARG_VALUE*) { LogPassThrough(__func__); }

bool SMI_NotifyHookPoint2() {
  constexpr BYTE FN_HOOK_POINT = 0x1F;
  constexpr DWORD HOOK_POINT_FLASH_ACCESS = 2;
  OVRIX_FRAME_RESULT sResult =
      RunOvrixFrame(OvrixFrameFor(FN_HOOK_POINT), [] { return ZYRNotifyHookPoint(HOOK_POINT_FLASH_ACCESS); });
  return sResult.bEnded;
}

bool SMI_NotifyHookPoint1() {
  LogPassThrough(__func__);
  return true;
}

int SMI_IsATpSupport() {
  LogPassThrough(__func__);
  return 1;
}

int UpdateDbFromFile() {
  LogPassThrough(__func__);
  return 0;
}

void OemHookMainFlow2() { LogPassThrough(__func__); }

bool CheckOptionFilter(const BYTE*, DWORD, const char*, INI_VALUE*, ARG_VALUE*) {
  LogPassThrough(__func__);
  return true;
}

int CheckOtherFunctions(int) {
  LogPassThrough(__func__);
  return 1;
}

bool FlashComplete_QMT(BYTE, ARG_VALUE*, BYTE, BYTE) {
  LogPassThrough(__func__);
  return true;
}

DWORD g_dwPackModeFdSize = 0;
BYTE g_bKtsImage = 0;
BYTE g_bKtsImageUnaligned = 0;

DWORD GetImageFileDataSize(FILE* pFile, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned) {
  if (pbKtsImage != nullptr) *pbKtsImage = 0;
  if (pbKtsImageUnaligned != nullptr) *pbKtsImageUnaligned = 0;
  if (pFile == nullptr || ZYRFseek(pFile, 0, SEEK_END) != 0) return 0;
  long iSize = ZYRFtell(pFile);
  ZYRRewind(pFile);
  return iSize > 0 && static_cast<unsigned long>(iSize) <= UINT32_MAX ? static_cast<DWORD>(iSize) : 0;
}

