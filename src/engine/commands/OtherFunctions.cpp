#include "engine/commands/OtherFunctions.h"

#include "engine/flash/ExtraData.h"
#include "engine/firmware/FirmwareChecks.h"
#include "engine/flash/EcUpdate.h"
#include "engine/commands/HdcpCommands.h"
#include "engine/commands/OemDataArea.h"
#include "engine/commands/SaveRom.h"
#include "engine/commands/VariableCommands.h"
#include "engine/flash/FlashComplete.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "engine/flash/ProtectArea.h"
#include "engine/flash/ProtectRangeTable.h"
#include "engine/image/RegionMap.h"
#include "engine/image/VersionTable.h"
#include "base/ArgValue.h"
#include "base/Console.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "base/RunBuffers.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

const ARG_VALUE& Args() { return g_sArgValue; }

int Leave(const char* pcNote, int iResult) {
  LogLeaveFunction("CheckOtherFunctions", pcNote);
  return iResult;
}

int Fail(int iMessage, int iReturnCode, const char* pcNote) {
  ShowMessage(iMessage, "");
  SetReturnCode(iReturnCode);
  return Leave(pcNote, OTHER_FUNCTION_FAILED);
}

const char* FileArgument() { return g_sIniValue.sFdFile.acFileName; }

// Asked before every command but -IV, and most never use the layout: a
// failure is reported only by the command that needs it, in its own words.
bool ReadFlashPartInfo() {
  const bool bRead = SMI_GetFlashPartInfoUnreported(
      &g_dwFlashPartSize, 0, 0, g_sArgValue.byFlashPartType, &g_sArgValue, &g_dwRomBaseAddr, &g_dwNewImgIndex,
      &g_dwBlockSize, &g_sProtectRangeTable, g_dwProtectRangeCount, g_sBlockTable,
      &g_sPlatformExtRomMap.asRegion[EXTERNAL_REGION_TYPE_BIOS].dwTotalSize);
  LogPrint("CheckOtherFunctions", "g_dwFlashPartSize=0x%x\n", g_dwFlashPartSize);
  return bRead;
}

void CompleteWithError() { FlashComplete_QMT(1, &g_sArgValue, g_bFlashByBiosChecked, &g_sFlashByBiosResult); }

// -O, -G.
int SaveCurrentBios(bool bPartInfo) {
  if (!bPartInfo) {
    ShowMessage(MESSAGE_CANNOT_GET_FLASH_PART_INFO, "");
    SetReturnCode(RETURN_CODE_FLASH_PART_INFO_FAILED);
    CompleteWithError();
    return Leave(" (SMI_GetFlashPartInfo failed)", OTHER_FUNCTION_FAILED);
  }
  if (g_sIniValue.sRegion.iBios == 1) {
    if (!SaveBiosRegionToFile(FileArgument())) {
      return Fail(MESSAGE_READ_ROM_FAILED, RETURN_CODE_READ_ROM_FAILED, " (Save bios rom to file failed)");
    }
  } else if (!SaveToFile(FileArgument())) {
    CompleteWithError();
    return Leave(" (Save rom to file failed)", OTHER_FUNCTION_FAILED);
  }
  return Leave(" (Save rom)", OTHER_FUNCTION_DONE);
}

int ShowProtectMap() {
  DWORD dwUpdateStart = 0, dwUpdateSize = 0, dwPrivateCount = 0;
  const int iResult = SMI_GetPlatformProtectMap1(&dwUpdateStart, &dwUpdateSize, g_asPlatformPrivateProtect,
                                                 &g_sProtectRangeTable, &g_sOemBinaryRegion, &g_bSpecialRegion,
                                                 &g_sArgValue, &g_sSpecialRegion, &dwPrivateCount);
  g_dwProtectRangeCount = dwPrivateCount;
  if (iResult < 0) {
    return Fail(MESSAGE_PLATFORM_MAP_NOT_FOUND, RETURN_CODE_REGION_MAP_ERROR, " (SMI_GetPlatformProtectMap1 failed)");
  }
  return Leave("", OTHER_FUNCTION_DONE);
}

// -RMP shows what it found either way and counts as done; a firmware that
// could not give the map is still a failed run, not a successful one.
int ShowWholeRomMap() {
  static WHOLE_ROM_MAP_ENTRY s_asMap[WHOLE_ROM_MAP_CAPACITY];
  if (SMI_GetWholeRomMap(s_asMap, WHOLE_ROM_MAP_CAPACITY)) return Leave("", OTHER_FUNCTION_DONE);
  SetReturnCode(RETURN_CODE_OVRIX_FAILED);
  return Leave(" (Get whole ROM map from OVRIX failed)", OTHER_FUNCTION_DONE);
}

// -PI: the image's protected areas, then the current flash's.
int DumpProtectMaps(bool bPartInfo) {
  if (!bPartInfo) {
    ShowMessage(MESSAGE_CANNOT_GET_FLASH_PART_INFO, "");
    SetReturnCode(RETURN_CODE_FLASH_PART_INFO_FAILED);
    return Leave(" (SMI_GetFlashPartInfo failed)", OTHER_FUNCTION_FAILED);
  }
  // Without the current contents the dump still shows the image's areas and
  // says that the current BIOS has none it could find.
  const bool bCurrent = ReadCurrentRomToBuffer();
  if (!DumpBvdtProtectMap(FileArgument(), bCurrent ? g_pbyCurImgBuf : nullptr, bCurrent ? g_dwFlashPartSize : 0)) {
    return Fail(MESSAGE_REGION_MAP_NOT_FOUND, RETURN_CODE_REGION_MAP_ERROR, " (Dump bvdt protect map failed)");
  }
  return Leave("", OTHER_FUNCTION_DONE);
}

// The EC alone, from the file [UpdateEC] EC_Path names (the image file with -EC).
int UpdateEcOnly() {
  const bool bProgress = g_sIniValue.sUpdateEc.bProgressBar != 0;
  const bool bDone = bProgress ? EcForceFlashWithPercentage(&g_sArgValue, g_pbyEcImgBuf, &g_dwEcSize, 0, nullptr)
                               : EcForceFlash(&g_sArgValue, g_pbyEcImgBuf, &g_dwEcSize);
  if (bDone) return Leave("", OTHER_FUNCTION_DONE);
  if (GetReturnCode() == RETURN_CODE_NOT_SET) SetReturnCodeByClass(ERROR_CLASS_WRITE_EC_FAIL);
  return Leave(bProgress ? " (EcForceFlashWithPercentage failed)" : " (EcForceFlash_new failed)",
               OTHER_FUNCTION_FAILED);
}

// -ECR: the EC contents into the file named on the command line.
int ReadEcToFile() {
  if (!EcReadFeature(FileArgument())) {
    ShowMessage(MESSAGE_READ_EC_FAIL, "");
    SetReturnCode(RETURN_CODE_READ_EC_FAILED);
    return Leave(" (EcReadFeature failed)", OTHER_FUNCTION_FAILED);
  }
  if (!IsSilentMode()) ZYRPrintf("Read EC success!\n");
  return Leave("", OTHER_FUNCTION_DONE);
}

// -EDT: every item to the firmware; a failure leaves the items before it sent.
int UpdateCustomizeData() {
  if (!UpdateCustomizeDataFromFile(&g_sArgValue.sEdtArgument)) {
    ShowMessage(MESSAGE_UPDATE_DATA_FAILED, "");
    SetReturnCode(RETURN_CODE_UPDATE_AREA_ERROR);
    return Leave(" (UpdateCustomizeDataFromFile failed)", OTHER_FUNCTION_FAILED);
  }
  if (!IsSilentMode()) ZYRPrintf("\n                        Update complete!\n");
  return Leave("", OTHER_FUNCTION_DONE);
}

// -WH, -RH.
int RunHdcpCommand() {
  if (Args().bWriteHdcpKey) {
    return WriteHdcpKeyCommand(FileArgument()) < 0 ? Leave(" (WriteHdcpKey failed)", OTHER_FUNCTION_FAILED)
                                                   : Leave("", OTHER_FUNCTION_DONE);
  }
  if (Args().bReadHdcpKey) {
    return ReadHdcpKeyCommand(FileArgument()) ? Leave("", OTHER_FUNCTION_DONE)
                                              : Leave(" (ReadHdcpKeyToFile failed)", OTHER_FUNCTION_FAILED);
  }
  return OTHER_FUNCTION_NONE;
}

bool IsCompareAsked() {
  return Args().bCompareUuid != 0 || Args().bCompareSerialNumber != 0 || Args().bCompareGuid != 0;
}

int CompareOemData() {
  DWORD dwUpdateStart = 0, dwUpdateSize = 0, dwPrivateCount = 0;
  const int iMap = SMI_GetPlatformProtectMap1(&dwUpdateStart, &dwUpdateSize, g_asPlatformPrivateProtect,
                                              &g_sProtectRangeTable, &g_sOemBinaryRegion, &g_bSpecialRegion,
                                              &g_sArgValue, &g_sSpecialRegion, &dwPrivateCount);
  g_dwProtectRangeCount = dwPrivateCount;
  if (iMap < 0) {
    return Fail(MESSAGE_PLATFORM_MAP_NOT_FOUND, RETURN_CODE_REGION_MAP_ERROR, " (SMI_GetPlatformProtectMap1 failed)");
  }
  return CompareOemDataArea() >= 0 ? Leave("", OTHER_FUNCTION_DONE)
                                   : Leave(" (CompareOemDataArea failed)", OTHER_FUNCTION_FAILED);
}

// Step 6 of the order, from the EC commands on.
int RunLaterCommands(bool bPartInfo) {
  if (g_sIniValue.sUpdateEc.iFlag != 0 && g_sIniValue.sUpdateEc.iEcOnly != 0) return UpdateEcOnly();
  if (Args().bReadNonShareEc) return ReadEcToFile();
  if (Args().bQueryProtectMap || Args().bPrivateProtection) return ShowProtectMap();
  if (Args().bShowAllRomMap) return ShowWholeRomMap();
  if (Args().bDumpBvdtProtectMap) return DumpProtectMaps(bPartInfo);
  if (Args().sEdtArgument.iCount > 0) return UpdateCustomizeData();
  const int iVariable = RunVariableCommand();
  if (iVariable != OTHER_FUNCTION_NONE) return Leave("", iVariable);
  // The listed erases come before the update, which goes on whatever they
  // did; the HDCP commands then do not run.
  if (Args().bEraseVariableFromFile) {
    EraseVariablesFromFile(g_pcEraseVariableFile);
  } else if (const int iHdcp = RunHdcpCommand(); iHdcp != OTHER_FUNCTION_NONE) {
    return iHdcp;
  }
  if (!IsCompareAsked()) return Leave("", OTHER_FUNCTION_NONE);
  return CompareOemData();
}

}  // namespace

int CheckOtherFunctions(int) {
  LogEnterFunction(__func__, "");
  // The identity call (10h) has answered by the time the dispatcher runs.
  if (g_sArgValue.bShowOvrixVersion) {
    ShowOVRIXVersion(OVRIX_TOOL_VERSION, g_sArgValue.dwOvrixVersion, true);
    return Leave(" (Show OVRIX version success)", OTHER_FUNCTION_DONE);
  }
  const bool bPartInfo = ReadFlashPartInfo();
  if (g_sArgValue.bQueryRegionMap) {
    if (!DumpExternalRomMap()) {
      return Fail(MESSAGE_REGION_MAP_NOT_FOUND, RETURN_CODE_REGION_MAP_ERROR, "(DumpExternalRomMap failed)");
    }
    return Leave("", OTHER_FUNCTION_DONE);
  }
  if (g_sArgValue.bSaveCurrentBios) return SaveCurrentBios(bPartInfo);
  if (g_sArgValue.bClearCmos && g_sArgValue.bClearCmosAfterFlash != 1) {
    const bool bCleared = ClearCmosByFlashComplete(&g_sArgValue);
    return Leave(bCleared ? "" : " (ClearCmosByFlashComplete failed)",
                 bCleared ? OTHER_FUNCTION_DONE : OTHER_FUNCTION_FAILED);
  }
  return RunLaterCommands(bPartInfo);
}
