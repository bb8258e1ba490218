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


DWORD GetPfatTotalSize(const BYTE*, DWORD) { return 0; }

// --- Operations the firmware phase calls, whose parts are not built ----------

DWORD g_dwNewImgIndex = 0;

int DoFuncCMOS(BYTE bReadCmos, BYTE bWriteCmos, const char*) {
  if (bReadCmos) return RefuseNotBuilt(__func__, "-CR (save CMOS to a file)") ? 0 : -1;
  if (bWriteCmos) return RefuseNotBuilt(__func__, "-CW (write CMOS from a file)") ? 0 : -1;
  LogPassThrough(__func__);
  return 1;
}

// Called only when [Others] UpdateVariableDB asks for it.
int UpdateDbFromFile() {
  constexpr int UPDATE_DB_FAILED = 2;
  RefuseNotBuilt(__func__, "the certificate database update ([Others] UpdateVariableDB)");
  return UPDATE_DB_FAILED;
}

void OemHookMainFlow2() { LogPassThrough(__func__); }



DWORD g_dwPackModeFdSize = 0;
BYTE g_bKtsImage = 0;
BYTE g_bKtsImageUnaligned = 0;


// --- Operations image loading and the model checks call ----------------------

WORD g_wszOnboardOptionalVersion[ONBOARD_OPTIONAL_VERSION_CHARS] = {};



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



namespace {

struct KNOWN_VARIABLE {
  const char* pcName;
  const char* pcGuid;
};

// The variables whose GUID the program knows by name.
constexpr KNOWN_VARIABLE KNOWN_VARIABLES[] = {
    {"SystemManufacturer", "E656EF12-1AE1-41B6-8402-839BA59C58E1"},
    {"BoardManufacturer", "E656EF12-1AE1-41B6-8402-839BA59C58E1"},
    {"SystemProductName", "E656EF12-1AE1-41B6-8402-839BA59C58E1"},
    {"SystemSerialNumber", "E656EF12-1AE1-41B6-8402-839BA59C58E1"},
    {"Uuid", "E656EF12-1AE1-41B6-8402-839BA59C58E1"},
    {"POSTInfo", "2E419023-259B-4440-BC3D-BD9EA1E1BFDA"},
    {"Version", "2E419023-259B-4440-BC3D-BD9EA1E1BFDA"},
    {"SLP", "2E419023-259B-4440-BC3D-BD9EA1E1BFDA"},
    {"Setup", "A04A27F4-DF00-4D42-B552-39511302113D"},
    {"BootPriority", "66AC5F98-1253-4464-A20D-552288DA02F5"},
    {"LastBootRecord", "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"},
    {"AcpiGlobalVariable", "AF9FFD67-EC10-488A-9DFC-6CBF5EE22C2E"},
    {"SLP2M", "E342CAA6-AFFA-4E5C-996A-28EC3BA5D75D"},
    {"SLP2P", "E342CAA6-AFFA-4E5C-996A-28EC3BA5D75D"},
    {"SecureFlashInfo", "382AF2BB-FFFF-ABCD-AAEE-CCE099338877"},
    {"KelmCommandData", "382AF2BB-FFFF-ABCD-AAEE-CCE099338877"},
    {"SetupMode", "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"},
    {"EfiR62ResellerSysName", "D710A718-C02A-4658-A0CE-69820A7E8D24"},
};
constexpr const char* DEFAULT_VARIABLE_GUID = "E656EF12-1AE1-41B6-8402-839BA59C58E1";
constexpr const char* RESELLER_GUID = "D710A718-C02A-4658-A0CE-69820A7E8D24";
constexpr const char* CUSTOMIZE_FLASH_GUID = "9e48dd59-d005-4dc1-8aae-87ff21897147";
constexpr DWORD CUSTOMIZE_FLASH_SIZE = 17;

bool VariableGuid(const char* pcName, GUID* pGuid) {
  char acText[ARG_TEXT_SIZE] = {};
  const char* pcGuid = DEFAULT_VARIABLE_GUID;
  if (g_sArgValue.acGuidArg[0] != '\0') {
    pcGuid = g_sArgValue.acGuidArg;
  } else {
    for (const KNOWN_VARIABLE& s : KNOWN_VARIABLES) {
      if (std::strcmp(s.pcName, pcName) == 0) pcGuid = s.pcGuid;
    }
  }
  BoundedStrCopy(acText, pcGuid, sizeof(acText));
  return GuidStringToStructure(acText, pGuid) == 1;
}

// Reads with the GUID text put in the option record's place, then puts it back.
bool ReadVariableWithGuid(const char* pcName, const char* pcGuid, BYTE* pbyData, DWORD* pdwSize, bool bReport) {
  char acSaved[ARG_TEXT_SIZE];
  ZYRCopyMem(acSaved, g_sArgValue.acGuidArg, sizeof(acSaved));
  BoundedStrCopy(g_sArgValue.acGuidArg, pcGuid, sizeof(g_sArgValue.acGuidArg));
  bool bRead = SMI_VariableRead(pcName, pbyData, pdwSize, bReport);
  ZYRCopyMem(g_sArgValue.acGuidArg, acSaved, sizeof(acSaved));
  return bRead;
}

// One reseller variable into the output: UTF-16 text by its low bytes, else as it stands.
bool ReadResellerText(const char* pcName, char* pcOut) {
  BYTE abyData[OEM_RESELLER_TEXT_SIZE + 2] = {};  // two zero bytes after whatever the firmware stored
  DWORD dwSize = OEM_RESELLER_TEXT_SIZE;
  if (!ReadVariableWithGuid(pcName, RESELLER_GUID, abyData, &dwSize, false)) return false;
  ZYRSetMem(pcOut, 0, OEM_RESELLER_TEXT_SIZE);
  const bool bWide = dwSize > 1 && ZYRStrLen(reinterpret_cast<const char*>(abyData)) == 1;
  DWORD dwOut = 0;
  for (DWORD i = 0; i < dwSize && dwOut + 1 < OEM_RESELLER_TEXT_SIZE; i += bWide ? 2 : 1) {
    pcOut[dwOut++] = static_cast<char>(abyData[i]);
  }
  return true;
}

}  // namespace

bool SMI_VariableRead(const char* pcName, BYTE* pbyData, DWORD* pdwSize, bool bReport) {
  if (pcName == nullptr || pbyData == nullptr || pdwSize == nullptr) return false;
  GUID sGuid = {};
  CHAR16 awName[256] = {};
  if (!VariableGuid(pcName, &sGuid) || AsciiToUcs2Write(pcName, awName, 256) == nullptr) return false;
  const DWORD dwRoom = *pdwSize;
  DWORD dwSize = dwRoom;
  auto fnRead = [&] { return ZYRReadVariable(awName, &sGuid, nullptr, &dwSize, pbyData); };
  OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(0x00), fnRead);
  // The firmware gives the data only when the size offered is the variable's.
  if ((sResult.byStatus == OVRIX_SUCCESS || sResult.byStatus == OVRIX_OB_LEN_TOO_SMALL) && dwSize < dwRoom) {
    sResult = RunOvrixFrame(OvrixFrameFor(0x00), fnRead);
  }
  if (sResult.byStatus != OVRIX_SUCCESS || dwSize > dwRoom) {
    if (bReport) ReportOvrixFailure(0x00, sResult.byStatus, nullptr);
    return false;
  }
  *pdwSize = dwSize;
  return true;
}

int GetR62ResellerNames(char* pcResellerName, char* pcResellerSysName) {
  bool bName = ReadResellerText("R62ResellerName", pcResellerName);
  bool bSysName = ReadResellerText("EfiR62ResellerSysName", pcResellerSysName);
  return bName || bSysName ? 1 : 0;
}

int CheckCustomizeFlashGuid() {
  if (!IsVendorId(VENDOR_ID_OEM5)) return 1;
  BYTE abyData[CUSTOMIZE_FLASH_SIZE] = {};
  DWORD dwSize = sizeof(abyData);
  if (!ReadVariableWithGuid("CustomizeFlash", CUSTOMIZE_FLASH_GUID, abyData, &dwSize, true) || abyData[0] == 0) {
    return 0;
  }
  if (std::memcmp(abyData + 1, &g_sVariableGuid, sizeof(GUID)) == 0) return 1;
  if (!IsSilentMode()) ZYRPrintf("GUID compare fail!\n");
  return 0;
}

// --- Operations the flash procedure and the completion call use ----------------



bool SMI_VariableWrite(const char*, const char*, const BYTE*, DWORD) {
  return RefuseNotBuilt(__func__, "a firmware variable write ([OemCompleteAction] Enable)");
}


// --- Operations of the flash procedure whose parts are not built --------------


bool SMI_GetOem1InformationExtending(WORD*) {
  LogPassThrough(__func__);
  return false;
}
bool CheckPassword() {
  RefuseNotBuilt(__func__, "the password check ([PasswordCheck] PasswordCheckEnable)");
  return false;
}
bool OemQuendaCheckPassword() {
  RefuseNotBuilt(__func__, "the OEM password check of this platform");
  return false;
}
// The input lock is an OEM hook that does nothing here.
bool EnableMouseKeyboard(bool) { return true; }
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
void WriteKelmCommandToVariable() { LogPassThrough(__func__); }

// --- Operations of the check, load and flash phases whose parts are not built ---

void RefuseNotBuiltFor(const char* pcFunction, const char* pcAsked) { RefuseNotBuilt(pcFunction, pcAsked); }
bool WasRefusedAsNotBuilt() { return s_bRefusedAsNotBuilt != 0; }
bool ParseIniMultiFd(const char (*)[INI_TEXT_MAX], char*, DWORD) {
  RefuseNotBuilt(__func__, "the multi-image selection ([MULTI_FD] Flag)");
  return false;
}
// A "$KTS" image is not written until its verification is built; a secure
// image has nothing for it to check (the firmware checks its signature).
bool VerifyBios(const char*, BYTE* pbKtsImage, BYTE*) {
  if (!*pbKtsImage) return true;
  RefuseNotBuilt(__func__, "the verification of a KTS image");
  return false;
}

