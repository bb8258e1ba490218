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
void LogPassThrough(const char* pcFunction) {
  LogEnterFunction(pcFunction, "");
  LogLeaveFunction(pcFunction, "not built");
}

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

void FreeExtraDataBuffers() { LogPassThrough(__func__); }

// --- Temporary stubs for the start-up phase, to be reconciled ----------------

void* g_apvExtraDataBuffer[EXTRA_DATA_BUFFER_COUNT] = {};

DWORD GetPfatTotalSize(const BYTE*, DWORD) { return 0; }

// --- Operations the firmware phase calls, whose parts are not built ----------

DWORD g_dwNewImgIndex = 0;



DWORD g_dwPackModeFdSize = 0;
BYTE g_bKtsImage = 0;
BYTE g_bKtsImageUnaligned = 0;

// --- Operations image loading and the model checks call ----------------------


bool LoadOnlyProtectAreaFromFile(const char*, BYTE*, DWORD, DWORD, DWORD, DWORD, BYTE*, BYTE*) {
  return RefuseNotBuilt(__func__, "-PBI: (one protected area from the file)");
}

bool UpdateBlockCheckNewFile(const char*, BYTE*, BYTE*) {
  return RefuseNotBuilt(__func__, "the update-block mode ([UpdateBlock] PatchFv, -E:)");
}

bool CheckBootGuardVersion() {
  LogPassThrough(__func__);
  return true;
}



// --- Operations the flash procedure and the completion call use ----------------



bool IsOemSecurePlatform() { return false; }

// --- Operations of the flash procedure whose parts are not built --------------

bool CheckPassword() {
  RefuseNotBuilt(__func__, "the password check ([PasswordCheck] PasswordCheckEnable)");
  return false;
}
bool OemQuendaCheckPassword() {
  RefuseNotBuilt(__func__, "the OEM password check of this platform");
  return false;
}
bool IsPfatImage(const BYTE*, DWORD, DWORD* pdwHeader, DWORD* pdwCertificate, BYTE* pbValid) {
  *pdwHeader = 0;
  *pdwCertificate = 0;
  *pbValid = 0;
  return false;
}
bool SMI_IsCustomizeDataSupported() { return false; }
DWORD RunPfatFlash(const BYTE*, DWORD, DWORD, DWORD, BYTE, QWORD*) {
  RefuseNotBuilt(__func__, "the PFAT writer");
  return 0xFFFFFFFFu;
}
bool DirectFlash() {
  RefuseNotBuilt(__func__, "the direct writer ([DirectFlash] Enable, -DF)");
  return false;
}
bool RunSecureCapsuleFlash(const char*, ARG_VALUE*, BYTE*) {
  RefuseNotBuilt(__func__, "the secure capsule writer");
  return false;
}
bool RunOemSecureFlash(const char*, BYTE* pbContinue, ARG_VALUE*, BYTE*) {
  *pbContinue = 0;
  RefuseNotBuilt(__func__, "the OEM secure writer");
  return false;
}

// --- Operations of the check, load and flash phases whose parts are not built ---

void RefuseNotBuiltFor(const char* pcFunction, const char* pcAsked) { RefuseNotBuilt(pcFunction, pcAsked); }
bool WasRefusedAsNotBuilt() { return s_bRefusedAsNotBuilt != 0; }
bool PrepareSecureIniFile() {
  RefuseNotBuilt(__func__, "the settings inside a secure image");
  return false;
}
// A secure or "$KTS" image is not written until its verification is built.
bool VerifyBios(const char*, BYTE* pbKtsImage, BYTE*) {
  if (!IsSecureImage() && !*pbKtsImage) return true;
  RefuseNotBuilt(__func__, "the verification of a secure or KTS image");
  return false;
}
void CheckOemSecurePlatform() {}

