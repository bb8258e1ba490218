#include "Pending.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "CommFunc.h"
#include "LogFile.h"
#include "PlatformFacts.h"
#include "FlashLayout.h"
#include "ReturnCode.h"
#include "kavrit.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi.h"
#include "generic/smi/smi_func.h"
#include "generic/smi/dos/SmiPort.h"
#include "smi_QMT.h"

namespace {
void LogPassThrough(const char* pcFunction) {
  LogEnterFunction(pcFunction, "");
  LogLeaveFunction(pcFunction, "not built");
}

// What an operation that is not built does when an option or setting asks
// for it: a refusal before any write.
BYTE s_bRefusedAsNotBuilt = 0;

void RefuseNotBuilt(const char* pcFunction) {
  LogEnterFunction(pcFunction, "");
  SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
  s_bRefusedAsNotBuilt = 1;
  LogLeaveFunction(pcFunction, "not built");
}

bool NotifyHookPoint(DWORD dwHookId) {
  const OVRIX_FRAME_RESULT sResult =
      RunOvrixFrame(OvrixFrameFor(0x1F), [&]() { return ZYRNotifyHookPoint(dwHookId); });
  return IsOvrixSuccess(sResult.byStatus);
}
}  // namespace


void OemHookEndProgram() { LogPassThrough(__func__); }

void FreeExtraDataBuffers() { LogPassThrough(__func__); }

// --- Temporary stubs for the start-up phase, to be reconciled ----------------

void* g_apvExtraDataBuffer[EXTRA_DATA_BUFFER_COUNT] = {};
SPECIAL_REGION g_sSpecialRegion = {};
BYTE g_bSpecialRegion = 0;
BVDT_PROTECT_ENTRY g_asCurPrivateProtect[PRIVATE_PROTECT_ROWS] = {};
BVDT_PROTECT_ENTRY g_asPlatformPrivateProtect[PRIVATE_PROTECT_ROWS] = {};
BVDT_PROTECT_ENTRY g_asFilePrivateProtect[PRIVATE_PROTECT_ROWS] = {};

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

// --- Operations the flash procedure and the completion call use ----------------

BYTE g_bFlashByBiosChecked = 0;
FLASH_BY_BIOS_RESULT g_sFlashByBiosResult = {};

bool SMI_NotifyHookPoint0() { return NotifyHookPoint(0); }

bool SMI_NotifyHookPointConfirm(bool bBefore) { return NotifyHookPoint(bBefore ? 7 : 8); }

bool SMI_OemOdmCustom2(BYTE byCl, BYTE byCh) {
  LogEnterFunction(__func__, "");
  const OVRIX_FRAME_RESULT sResult =
      RunOvrixFrame(OvrixFrameFor(0x1A), [&]() { return ZYRFlashOemOdmCustom2(byCl, byCh); });
  if (!sResult.bEnded) {
    LogPrint(__func__, "PopError1A:al:%X\n", sResult.byStatus);
    LogLeaveFunction(__func__, " (CallDriver OemOdmCustom2 fail)");
    return false;
  }
  LogLeaveFunction(__func__, "");
  return true;
}

int SMI_SkipModelCheckVerify() {
  if (!g_sIniValue.sSkipModelCheck.bEnable) return 0;
  RefuseNotBuilt(__func__);
  return -1;
}

bool IsOemSecurePlatform() { return false; }

bool SMI_VariableWrite(const char*, const char*, const BYTE*, DWORD) {
  LogPassThrough(__func__);
  return false;
}

// --- Until the platform checks land (imgload) ----------------------------------
bool IsWqxFlashTypePresent() { return false; }

// --- Operations of the flash procedure whose parts are not built --------------

WORD g_wszOnboardOptionalVersion[16] = {};

bool CheckConditionalDataByBios(BYTE* pbAllowed, BYTE*) {
  *pbAllowed = 0;
  RefuseNotBuilt(__func__);
  return false;
}
bool SMI_GetOem1InformationExtending(WORD*) {
  LogPassThrough(__func__);
  return false;
}
bool IsSecureBootSupport_QMT(BYTE* pbNvStorageNamed) {
  *pbNvStorageNamed = 0;
  return false;
}
bool CheckPassword() {
  RefuseNotBuilt(__func__);
  return false;
}
bool OemQuendaCheckPassword() {
  RefuseNotBuilt(__func__);
  return false;
}
bool EnableMouseKeyboard(bool bEnable) {
  // Switching input back on after a refused lock has nothing to undo.
  if (bEnable) return true;
  RefuseNotBuilt(__func__);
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
  RefuseNotBuilt(__func__);
  return 0xFFFFFFFFu;
}
bool DirectFlash() {
  RefuseNotBuilt(__func__);
  return false;
}
void WriteKelmCommandToVariable() { LogPassThrough(__func__); }
bool RunSecureCapsuleFlash(const char*, ARG_VALUE*, BYTE*) {
  RefuseNotBuilt(__func__);
  return false;
}
bool RunOemSecureFlash(const char*, BYTE* pbContinue, ARG_VALUE*, BYTE*) {
  *pbContinue = 0;
  RefuseNotBuilt(__func__);
  return false;
}
bool UpdateBlockCheckNewFile(const char*, BYTE*, BYTE*) {
  RefuseNotBuilt(__func__);
  return false;
}

// --- Until the protected areas land (protect) -----------------------------------
BVDT_PROTECT_ENTRY* g_pCurPrivateProtect = g_asPlatformPrivateProtect;
BVDT_PROTECT_ENTRY* g_pFilePrivateProtect = g_asPlatformPrivateProtect;
BYTE g_bPrivateMapChanged = 0;
int GetPlatformProtectMapForFlash(DWORD*, DWORD*) { return 0; }
bool ParseProtectTableFromBuffer(BVDT_PROTECT_ENTRY*) { return false; }
bool ParseProtectTableFromFile(const char*, BVDT_PROTECT_ENTRY*) { return false; }
int CompareProtectTables(const BVDT_PROTECT_ENTRY*, const BVDT_PROTECT_ENTRY*) { return 0; }
void CopyMovedPrivateAreas(const BVDT_PROTECT_ENTRY*, const BVDT_PROTECT_ENTRY*) {}
void ProcessSecureDataBlock() {}
bool ReProcessBlock(BYTE*) { return true; }
// --- Until imgload lands ---------------------------------------------------------
DWORD g_dwFileImgDataSize = 0;

// --- Operations of the check, load and flash phases whose parts are not built ---

void RefuseNotBuiltFor(const char* pcFunction) { RefuseNotBuilt(pcFunction); }
bool WasRefusedAsNotBuilt() { return s_bRefusedAsNotBuilt != 0; }
bool ParseIniMultiFd(const char (*)[INI_TEXT_MAX], char*, DWORD) {
  RefuseNotBuilt(__func__);
  return false;
}
bool PrepareSecureIniFile() {
  RefuseNotBuilt(__func__);
  return false;
}
int SecureUpdateConditionCheck() { return 0; }
// A secure or "$KTS" image is not written until its verification is built.
bool VerifyBios(const char*, BYTE* pbKtsImage, BYTE*) {
  if (!IsSecureImage() && !*pbKtsImage) return true;
  RefuseNotBuilt(__func__);
  return false;
}
void CheckOemSecurePlatform() {}
bool FlashByBiosCheck(const char*, FLASH_BY_BIOS_RESULT*, BYTE, BYTE, const char*, const char*, const char*) {
  RefuseNotBuilt(__func__);
  return false;
}
int CheckBiosVersionByBIOS() {
  RefuseNotBuilt(__func__);
  return -1;
}
bool FlashCalpellaME() {
  RefuseNotBuilt(__func__);
  return false;
}
bool EcForceFlashWithPercentage(ARG_VALUE*, BYTE*, DWORD, BYTE, const FLASH_BY_BIOS_RESULT*) {
  RefuseNotBuilt(__func__);
  return false;
}
bool EcForceFlash(ARG_VALUE*, BYTE*, DWORD) {
  RefuseNotBuilt(__func__);
  return false;
}

// --- Until imgload lands ---------------------------------------------------------
DWORD g_dwEcSize = 0;
BYTE* g_pbyEcImgBuf = nullptr;
bool LoadFile(BYTE*, DWORD, DWORD, DWORD, BYTE*, BYTE*, ARG_VALUE*, BYTE, BYTE, BYTE, DWORD*, BYTE) { return false; }
// --- Until protect lands ---------------------------------------------------------
bool SaveSmbiosStructures() { return true; }
bool RestoreSmbiosStructures(BYTE*) { return true; }
void GetSecureDataMap() {}
