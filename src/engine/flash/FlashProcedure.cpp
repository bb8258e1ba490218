#include "engine/firmware/OemHooks.h"
#include "engine/firmware/OemVariables.h"
#include "engine/flash/FlashProcedure.h"

#include <string>

#include "engine/firmware/PasswordCheck.h"
#include "engine/firmware/PasswordPrompt.h"
#include "engine/firmware/SecureBoot.h"
#include "base/Console.h"
#include "engine/flash/FlashComplete.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "engine/image/ImageLoad.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "engine/flash/NormalFlash.h"
#include "engine/flash/PreserveRegion.h"
#include "engine/flash/ProtectArea.h"
#include "base/PlatformFacts.h"
#include "engine/firmware/PlatformModel.h"
#include "engine/image/RegionMap.h"
#include "base/ReturnCode.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/RunBuffers.h"
#include "engine/firmware/BoardOem.h"
#include "engine/image/UpdateBlock.h"

namespace {

using namespace MessageNumber;

// Also keeps the conversion to milliseconds within a DWORD.
constexpr DWORD MAX_DELAY_SECONDS = 3600;
constexpr int INDENT = 24;
constexpr const char* CONFIRM_PROMPT = "\n                        Dangerous! Do you want to flash BIOS? (Y/N)\n";
constexpr const char* EXIT_BY_USER = "\n                        Exit by user.\n";

// Function 12h into the private table, the reserved ranges, the OEM Binary
// and special regions, and the -PBI: range.
int GetPlatformProtectMapForFlash(DWORD* pdwPbiAddress, DWORD* pdwPbiSize) {
  DWORD dwPrivateCount = 0;
  const int iResult = SMI_GetPlatformProtectMap1(pdwPbiAddress, pdwPbiSize, g_asPlatformPrivateProtect,
                                                 &g_sProtectRangeTable, &g_sOemBinaryRegion, &g_bSpecialRegion,
                                                 &g_sArgValue, &g_sSpecialRegion, &dwPrivateCount);
  // Stored even when the call failed. GetFlashPartInfoForFlash passes this count on, so the
  // protect map must be read first.
  g_dwProtectRangeCount = dwPrivateCount;
  return iResult;
}

// Function 13h with the -PBI: range; the BIOS summary of the platform's region
// map receives the part size too.
bool GetFlashPartInfoForFlash(DWORD dwPbiAddress, DWORD dwPbiSize) {
  // The outputs are the layout globals themselves, which the marking and address functions read.
  // The query also sets g_dwNewImgIndex to 0.
  return SMI_GetFlashPartInfo(&g_dwFlashPartSize, dwPbiAddress, dwPbiSize, g_sArgValue.byFlashPartType, &g_sArgValue,
                              &g_dwRomBaseAddr, &g_dwNewImgIndex, &g_dwBlockSize, &g_sProtectRangeTable,
                              g_dwProtectRangeCount, g_sBlockTable,
                              &g_sPlatformExtRomMap.asRegion[EXTERNAL_REGION_TYPE_BIOS].dwTotalSize);
}

// The completion call of a failed preparation: no action.
void CompleteAfterFailure() { FlashComplete_QMT(1, &g_sArgValue, g_bFlashByBiosChecked, &g_sFlashByBiosResult); }

// Common exit of the preparation steps. A negative iMessage shows nothing, and RETURN_CODE_NOT_SET
// leaves the return code as the failing step left it. bComplete decides whether the firmware gets
// the completion call, so a caller of Initialization need not send a second one.
bool FailInitialization(int iMessage, const char* pcDetail, int iCode, bool bComplete, const char* pcNote) {
  // The detail goes through "%s" so that a percent sign in it is printed and not read as a format.
  if (iMessage >= 0) ShowMessage(iMessage, "%s", pcDetail);
  if (iCode != RETURN_CODE_NOT_SET) SetReturnCode(iCode);
  if (bComplete) CompleteAfterFailure();
  LogLeaveFunction("Initialization", pcNote);
  return false;
}

// The firmware's verdict on the conditional data, with the refusal text of
// the first entry of the failing type shown line by line.
bool CheckConditionalData() {
  if (!g_sIniValue.sConditionalData.bEnable) return true;
  BYTE bAllowed = 0;
  BYTE byFailedType = 0;
  // Two failures are kept apart: a check that could not be made has its own message and code,
  // while a check that was made and said no shows the text from the settings.
  if (!CheckConditionalDataByBios(&bAllowed, &byFailedType)) {
    return FailInitialization(MESSAGE_CHECKING_CONDITIONAL_FAILED, "", RETURN_CODE_CONDITION_CHECK_FAILED, true,
                              " (Conditional data check failed)");
  }
  if (bAllowed) return true;
  const INI_CONDITIONAL_DATA& sList = g_sIniValue.sConditionalData;
  // The count comes from the settings and is capped at the array size. In silent mode the loop
  // never starts, so no text is printed.
  const int iCount = sList.byCount < INI_CONDITIONAL_DATA_MAX ? sList.byCount : INI_CONDITIONAL_DATA_MAX;
  for (int i = 0; i < iCount && !IsSilentMode(); ++i) {
    if (sList.asEntry[i].byType != byFailedType) continue;
    PrintRefusalText(reinterpret_cast<const char*>(sList.asEntry[i].abyData), INI_CONDITIONAL_DATA_SIZE);
    break;
  }
  return FailInitialization(-1, "", RETURN_CODE_NOT_SET, true, " (Conditional data refused)");
}

bool ReadPlatformIdentity() {
  // Emptied first, so that a failed call does not leave an earlier run's identity in the globals.
  g_pcOnboardModelName[0] = '\0';
  g_pcOnboardBiosVersion[0] = '\0';
  g_pcOnboardBiosBuild[0] = '\0';
  g_wszOnboardOptionalVersion[0] = 0;
  if (!SMI_GetPlatformInfo(g_pcOnboardModelName, g_pcOnboardBiosVersion, g_pcOnboardBiosBuild)) {
    return FailInitialization(MESSAGE_PLATFORM_VERSION, "", RETURN_CODE_NOT_SET, true, " (11h fail)");
  }
  // The optional version only adds to what the identity shows.
  if (IsVendorId(VENDOR_ID_KELM)) SMI_GetOem1InformationExtending(g_wszOnboardOptionalVersion);
  return true;
}

bool CheckPlatformAllows() {
  // Being asked for -alp is not enough; bAlpAllowed must be set as well.
  if (g_sArgValue.bFlashAlp && !g_sArgValue.bAlpAllowed) {
    return FailInitialization(MESSAGE_INVALID_COMMAND, " (-alp)", RETURN_CODE_INVALID_COMMAND, true, " (-alp)");
  }
  // Stops a secure image on a platform without secure flash. The opposite case, a plain image on a
  // secure platform, is refused later by CheckSecurePlatformRule.
  if (g_sIniValue.sOthers.bDisableSecureCapsuleFlash && IsSecureImage() && !IsSecureFlashSupported()) {
    const int iMessage = IsVendorId(VENDOR_ID_TORVEX) ? MESSAGE_DIFF_TYPE_BIOS_1 : MESSAGE_SECURE_FLASH_DENY;
    return FailInitialization(iMessage, "", RETURN_CODE_SECURE_FLASH_FAILED, false,
                              "Not allow to flash secure BIOS on current platform.\r\n");
  }
  // A secure-boot platform that cannot say where its NV storage lies would
  // have its authenticated variables overwritten.
  BYTE bNvStorageUnknown = 0;
  // Only the output flag counts here; the return value is not used.
  IsSecureBootSupport_QMT(&bNvStorageUnknown);
  if (bNvStorageUnknown && !g_sIniValue.sEngineeringErrorDisable.bSkipSecureBootProtectionCheck) {
    return FailInitialization(MESSAGE_SKIP_SECURE_BOOT_PROTECTION_CHECK, "", RETURN_CODE_OVRIX_NOT_SUPPORTED, false,
                              "1Eh not implement");
  }
  return true;
}

// The direct writer takes the image as the file lays it out; the piece of an
// update block or of one ROM-map area would leave the rows asked for outside
// what it is handed, and the run would end without writing them.
bool CheckDirectFlashCombination() {
  if (!g_sIniValue.sDirectFlash.bEnable) return true;
  const char* pcWith = nullptr;
  if (g_sIniValue.sUpdateBlock.iPatchFv == 1) pcWith = " (-DF cannot be used with -E:)";
  if (g_sArgValue.bFlashProtectRegion != 0) pcWith = " (-DF cannot be used with -PBI:)";
  if (pcWith == nullptr) return true;
  return FailInitialization(MESSAGE_INVALID_COMMAND, pcWith, RETURN_CODE_INVALID_COMMAND, true, pcWith);
}

bool ReadProtectMapAndLayout(DWORD* pdwPbiAddress, DWORD* pdwPbiSize) {
  // The map comes before the layout because the layout query needs its -PBI: range, its reserved
  // ranges and their count.
  const int iMap = GetPlatformProtectMapForFlash(pdwPbiAddress, pdwPbiSize);
  if (iMap < 0) {
    // Only -1 means that the map was not found and gets a message and code here. Another negative
    // result, -2 for instance, is passed on without either.
    const bool bNotFound = iMap == -1;
    return FailInitialization(bNotFound ? MESSAGE_PLATFORM_MAP_NOT_FOUND : -1, "",
                              bNotFound ? RETURN_CODE_REGION_MAP_ERROR : RETURN_CODE_NOT_SET, true, " (12h fail)");
  }
  if (!GetFlashPartInfoForFlash(*pdwPbiAddress, *pdwPbiSize)) {
    return FailInitialization(MESSAGE_CANNOT_GET_FLASH_PART_INFO, "", RETURN_CODE_FLASH_PART_INFO_FAILED, true,
                              " (13h fail)");
  }
  return true;
}

bool CheckPrivateAreasMoved() {
  if (!g_sIniValue.sOthers.bEnablePrivateRegionMovement) return true;
  // Needs the layout from the step before, since the current ROM is read by its size.
  if (!ReadCurrentRomToBuffer()) {
    return FailInitialization(MESSAGE_CANNOT_GET_FLASH_PART_INFO, "", RETURN_CODE_FLASH_PART_INFO_FAILED, true,
                              " (Read current ROM fail)");
  }
  if (!CheckPrivateAreaMovement(g_sIniValue.sFdFile.acFileName)) {
    return FailInitialization(-1, "", RETURN_CODE_NOT_SET, true, " (private areas refused)");
  }
  return true;
}

// [FlatForceFlash] writes every block, also those a region-sized image does
// not cover: they must carry what the flash holds now, not an empty buffer.
bool PrefillNewImageForFlatFlash() {
  if (!g_sIniValue.sFlatForceFlash.bEnable) return true;
  // The size test comes first, so nothing is read when the part would not fit the buffer.
  if (g_dwFlashPartSize > g_dwImageBufferSize || !ReadCurrentRomToBuffer()) {
    return FailInitialization(MESSAGE_CANNOT_GET_FLASH_PART_INFO, "", RETURN_CODE_FLASH_PART_INFO_FAILED, true,
                              " (Read current ROM fail)");
  }
  // Overwrites the start of the new-image buffer, so the new file's data must go in after this
  // step. Regions it does not cover then keep the current content.
  ZYRCopyMem(g_pbyNewImgBuf, g_pbyCurImgBuf, g_dwFlashPartSize);
  return true;
}

// --- FlashROM ------------------------------------------------------------------

struct ROM_SELECTION {
  // Set once byCurrent holds an index reported by the firmware; without it there is nothing to go
  // back to.
  bool bRead;
  BYTE byCurrent;
};

bool ReportRomIndexFailure() {
  ShowMessage(MESSAGE_OVRIX, " (54h)");
  SetReturnCode(RETURN_CODE_OVRIX_FAILED);
  return false;
}

bool SelectConfiguredRom(ROM_SELECTION* pSelection) {
  pSelection->bRead = false;
  if (!g_sIniValue.sSelectFlashRom.bEnable) return true;
  BYTE byCount = 0;
  if (ZYRGetBiosRomIdx(&byCount, &pSelection->byCurrent) != 0) return ReportRomIndexFailure();
  // Set before the switch is tried, so that RestoreSelectedRom also puts the old index back after
  // a switch that failed.
  pSelection->bRead = true;
  const int iWanted = g_sIniValue.sSelectFlashRom.iSelectNumber;
  if (iWanted == pSelection->byCurrent) return true;
  // The range is tested before the cast to BYTE, which would turn 256 into 0 and -1 into 255 and
  // select a different ROM.
  if (iWanted < 0 || iWanted > BIOS_ROM_INDEX_MAX || ZYRSetBiosRomIdx(static_cast<BYTE>(iWanted)) != 0) {
    return ReportRomIndexFailure();
  }
  return true;
}

// Acts only when a switch was attempted: the setting is on, the old index is known and the wanted
// one differs from it.
bool RestoreSelectedRom(const ROM_SELECTION& sSelection) {
  if (!g_sIniValue.sSelectFlashRom.bEnable || !sSelection.bRead) return true;
  if (g_sIniValue.sSelectFlashRom.iSelectNumber == sSelection.byCurrent) return true;
  if (ZYRSetBiosRomIdx(sSelection.byCurrent) != 0) return ReportRomIndexFailure();
  return true;
}

void LogBlockTable() {
  // Leaves early because the table can hold 32768 rows.
  if (!g_bLogFileFlag) return;
  const DWORD dwCount = GetBlockCount();
  for (DWORD i = 0; i < dwCount && i < FLASH_TABLE_SIZE; ++i) {
    LogPrint("FlashROM", "[Table %d]  Table Addr: %X, Size: %X, Rsvd: %d\n", static_cast<int>(i),
             g_sBlockTable[i].dwAddress, g_sBlockTable[i].dwSize, g_sBlockTable[i].bySkip);
  }
}

// Sets the return code by class, marking the failure as one that came before the flash was
// written.
bool Refuse(const char* pcNote) {
  SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
  LogLeaveFunction("FlashROM", pcNote);
  return false;
}

// The firmware is notified before the question and again after a yes. A no returns without setting
// a return code, unlike the checks that go through Refuse.
bool AskConfirmation() {
  if (!g_sArgValue.bConfirm) return true;
  SMI_NotifyHookPointConfirm(true);
  if (!AskYesNo(CONFIRM_PROMPT)) {
    if (!IsSilentMode()) ZYRPrintf("%s", EXIT_BY_USER);
    LogLeaveFunction("FlashROM", "Exit by user");
    return false;
  }
  SMI_NotifyHookPointConfirm(false);
  return true;
}

bool CheckSecurePlatformRule() {
  // Runs that write only secure data, flash directly or update a -PBI: region are exempt from the
  // secure-image rule.
  if (!IsSecureFlashSupported() || g_sIniValue.bFlashSecureDataOnly || g_sIniValue.sDirectFlash.bEnable ||
      g_sArgValue.bFlashProtectRegion) {
    return true;
  }
  if (IsDebugMode()) TRACE_LINE("This is a secure platform\n");
  if (IsSecureImage()) return true;
  ShowMessage(IsVendorId(VENDOR_ID_TORVEX) ? MESSAGE_DIFF_TYPE_BIOS_2 : MESSAGE_IS_NOT_SECUREIMAGE, "");
  SetReturnCode(RETURN_CODE_NOT_SUPPORTED);
  return Refuse("Current platform only support secure BIOS");
}

void WaitBeforeFlash() {
  const int iSeconds = g_sIniValue.sUi.iDelayBeforeFlash;
  if (iSeconds <= 0) return;
  // Without the cap, 5,000,000 seconds would give 5,000,000,000 ms, which wraps in 32 bits to
  // about 705 million. The longest wait is 3,600,000 ms.
  const DWORD dwSeconds = static_cast<DWORD>(iSeconds) < MAX_DELAY_SECONDS ? static_cast<DWORD>(iSeconds) : MAX_DELAY_SECONDS;
  ZYRDelayMs(dwSeconds * 1000);
}

bool CheckPasswords() {
  // The vendor's own check runs whatever bPasswordCheckEnable says; the setting governs only the
  // general one.
  const bool bPassed = IsVendorId(VENDOR_ID_QUENDA)
                           ? OemQuendaCheckPassword() != 0
                           : (!g_sIniValue.sPasswordCheck.bPasswordCheckEnable || CheckPassword());
  return bPassed || Refuse(" (Password check fail)");
}

// Steps 3 to 12: every refusal and the write itself; step 13 follows any result.
bool CheckAndWrite(ARG_VALUE* pArgValue, BYTE* pbRomWritten) {
  RememberChosenRows();
  if (!g_sArgValue.bFlashProtectRegion) MarkReservedBlock();
  LogBlockTable();
  if (g_sIniValue.sSkipModelCheck.bEnable && SMI_SkipModelCheckVerify() < 0) {
    return Refuse("Not allow to skip model check");
  }
  if (!AskConfirmation()) return false;
  if (!IsSilentMode()) ZYRPrintf("\n\n");
  if (!CheckSecurePlatformRule()) return false;
  WaitBeforeFlash();
  if (g_bPrivateMapChanged && !CopyMovedPrivateAreas(g_pCurPrivateProtect, g_pFilePrivateProtect)) {
    return Refuse(" (moved private areas not copied)");
  }
  if (!CheckPasswords()) return false;
  if (!JustBeforeWriteProcess()) return Refuse("Error before wirte process");
  if (g_sIniValue.sFlatForceFlash.bEnable) SetAllBlockSkipFlags(0);
  return RunChosenWriter(pArgValue, pbRomWritten);
}

}  // namespace

// Prints text in which a backslash followed by the letter n stands for a line break, so the stored
// text can stay on one line. It ends at a null byte or at dwSize, whichever comes first, so a full
// field needs no terminator. An empty text prints nothing.
void PrintRefusalText(const char* pcText, DWORD dwSize) {
  std::string sLine;
  for (DWORD i = 0; i < dwSize && pcText[i] != '\0'; ++i) {
    // The bound keeps a backslash in the last byte from reading past the field; it is printed as
    // it is.
    if (pcText[i] == '\\' && i + 1 < dwSize && pcText[i + 1] == 'n') {
      ZYRPrintf("%s\n", sLine.c_str());
      sLine.clear();
      ++i;
      continue;
    }
    sLine += pcText[i];
  }
  if (!sLine.empty()) ZYRPrintf("%s\n", sLine.c_str());
}

bool Initialization(DWORD* pdwPbiAddress, DWORD* pdwPbiSize) {
  LogEnterFunction(__func__, "");
  *pdwPbiAddress = 0;
  *pdwPbiSize = 0;
  PrintIndented(INDENT, "Initializing");
  if (!CheckDirectFlashCombination() || !CheckConditionalData() || !ReadPlatformIdentity() || !CheckPlatformAllows() ||
      !ReadProtectMapAndLayout(pdwPbiAddress, pdwPbiSize) || !CheckPrivateAreasMoved() ||
      !PrefillNewImageForFlatFlash()) {
    return false;
  }
  LogLeaveFunction(__func__, "");
  return true;
}

bool FlashROM(BYTE*, BYTE*, ARG_VALUE* pArgValue, BYTE* pbRomWritten) {
  LogEnterFunction(__func__, "");
  // Tested before a ROM is selected or a hook is called, so this exit has nothing to undo.
  if (g_pbyPackImgBuf == nullptr || g_pbyNewImgBuf == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    LogLeaveFunction(__func__, " (No image buffer)");
    return false;
  }
  ROM_SELECTION sSelection = {false, 0};
  // A failed selection skips CheckAndWrite entirely, so nothing is written to a ROM that was not
  // asked for.
  bool bResult = SelectConfiguredRom(&sSelection) && CheckAndWrite(pArgValue, pbRomWritten);
  // Runs after a refusal too, with false, and while the configured ROM is still selected; the old
  // one comes back afterwards.
  JustAfterWriteProcess(bResult);
  // A good write still counts as a failed run when the old ROM cannot be selected again.
  if (!RestoreSelectedRom(sSelection)) bResult = false;
  if (bResult) LogLeaveFunction(__func__, "");
  return bResult;
}

bool JustBeforeWriteProcess() {
  if (!SMI_OemOdmCustom2(1, 0)) {
    ShowMessage(MESSAGE_SMI_OEMODMCUSTOM2_1, "");
    SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
    LogLeaveFunction(__func__, "SMI_OemOdmCustom2 fail");
    return false;
  }
  if (g_sIniValue.sUi.iDisableMouseAndKeyboardInput == 1) {
    LogPrint(__func__, "Disable mouse & keyboard\n");
    // Returning false here makes CheckAndWrite refuse, so no write starts with input still enabled
    // when the setting asks for it to be off.
    if (!EnableMouseKeyboard(false)) return false;
  }
  return true;
}

bool JustAfterWriteProcess(bool bResult) {
  // The second argument carries the outcome: 1 for success, 2 for failure. By now the write is
  // over, so a failing hook only shows a message and does not change the result.
  if (!SMI_OemOdmCustom2(2, bResult ? 1 : 2)) ShowMessage(MESSAGE_SMI_OEMODMCUSTOM2_2, "");
  if (g_sIniValue.sUi.iDisableMouseAndKeyboardInput == 1) {
    LogPrint(__func__, "Enable mouse & keyboard\n");
    EnableMouseKeyboard(true);
  }
  return true;
}

bool RunUpdateBlockFlash(BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned, ARG_VALUE* pArgValue,
                         BYTE bFlashByBiosAnswered, const FLASH_BY_BIOS_RESULT* pFlashByBiosResult,
                         BYTE* pbRomWritten) {
  DWORD dwPbiAddress = 0, dwPbiSize = 0;
  // Returns without a completion call, since Initialization has already dealt with that for its
  // own failures.
  if (!Initialization(&dwPbiAddress, &dwPbiSize)) return false;
  if (UpdateBlockCheckNewFile(g_sIniValue.sFdFile.acFileName, pbKtsImage, pbKtsImageUnaligned) &&
      FlashROM(pbKtsImage, pbKtsImageUnaligned, pArgValue, pbRomWritten)) {
    return true;
  }
  // Covers a rejected file as well as a refusal or failed write inside FlashROM, including a no
  // from the user. On success no completion call is made here.
  FlashComplete_QMT(1, pArgValue, bFlashByBiosAnswered, pFlashByBiosResult);
  return false;
}
