#include "engine/commands/OtherFunctions.h"

#include "Pending.h"
#include "engine/flash/FlashComplete.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "engine/flash/ProtectRangeTable.h"
#include "engine/image/RegionMap.h"
#include "engine/image/VersionTable.h"
#include "front/ArgValue.h"
#include "front/IniValue.h"
#include "front/LogFile.h"
#include "front/Message.h"
#include "front/ReturnCode.h"
#include "front/kavrit.h"
#include "front/Console.h"
#include "engine/image/ImageLoad.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

// A command of the dispatcher whose operation is not built: when it is
// asked, and how the user is told which option was refused.
struct NOT_BUILT_COMMAND {
  bool (*pfnAsked)();
  const char* pcAsked;
};

const ARG_VALUE& Args() { return g_sArgValue; }

// In the order the dispatcher tests them; -C and -PI, which are built, stand
// between these groups.
const NOT_BUILT_COMMAND BEFORE_CLEAR_CMOS[] = {
    {[] { return Args().bQueryRegionMap != 0; }, "-PR (show the region map)"},
    {[] { return Args().bSaveCurrentBios != 0; }, "-O, -G (save the current BIOS to a file)"},
};
const NOT_BUILT_COMMAND BEFORE_PROTECT_MAP_DUMP[] = {
    {[] { return Args().bQueryProtectMap != 0 || Args().bPrivateProtection != 0; },
     "-PQ, -PRIV (show the protection map)"},
    {[] { return Args().bShowAllRomMap != 0; }, "-RMP (show the whole ROM map)"},
};
const NOT_BUILT_COMMAND AFTER_PROTECT_MAP_DUMP[] = {
    {[] { return Args().bReadVariable != 0 || Args().bReadVariableToFile != 0; }, "-RV, -RB: (read a variable)"},
    {[] { return Args().bWriteVariable != 0 || Args().bWriteVariableUnicode != 0 || Args().bWriteVariableFromFile != 0; },
     "-WV:, -WU:, -WB: (write a variable)"},
    {[] { return Args().bEraseVariable != 0 || Args().bEraseVariableGuid != 0; }, "-EV, -EVG: (erase a variable)"},
    {[] { return Args().bEraseVariableFromFile != 0; }, "-FILE: (erase the variables a file lists)"},
    {[] { return Args().bWriteHdcpKey != 0; }, "-WH (write the HDCP key)"},
    {[] { return Args().bReadHdcpKey != 0; }, "-RH (read the HDCP key to a file)"},
    {[] { return Args().bCompareUuid != 0 || Args().bCompareSerialNumber != 0 || Args().bCompareGuid != 0; },
     "-UU:, -SE:, -GU: (compare the OEM data)"},
};

int Leave(const char* pcNote, int iResult) {
  LogLeaveFunction("CheckOtherFunctions", pcNote);
  return iResult;
}

template <size_t N>
const char* FirstAsked(const NOT_BUILT_COMMAND (&asCommands)[N]) {
  for (const NOT_BUILT_COMMAND& s : asCommands) {
    if (s.pfnAsked()) return s.pcAsked;
  }
  return nullptr;
}

int RefuseCommand(const char* pcAsked) {
  RefuseNotBuiltFor("CheckOtherFunctions", pcAsked);
  return Leave(" (not built)", OTHER_FUNCTION_FAILED);
}

bool ReadFlashPartInfo() {
  return SMI_GetFlashPartInfo(&g_dwFlashPartSize, 0, 0, g_sArgValue.byFlashPartType, &g_sArgValue, &g_dwRomBaseAddr,
                              &g_dwNewImgIndex, &g_dwBlockSize, &g_sProtectRangeTable, g_dwProtectRangeCount,
                              g_sBlockTable, &g_sPlatformExtRomMap.asRegion[EXTERNAL_REGION_TYPE_BIOS].dwTotalSize);
}

// -PI: the image's protected areas, then the current flash's.
int DumpProtectMaps() {
  if (!ReadFlashPartInfo()) {
    ShowMessage(MESSAGE_CANNOT_GET_FLASH_PART_INFO, "");
    SetReturnCode(RETURN_CODE_FLASH_PART_INFO_FAILED);
    return Leave(" (SMI_GetFlashPartInfo failed)", OTHER_FUNCTION_FAILED);
  }
  // Without the current contents the dump still shows the image's areas and
  // says that the current BIOS has none it could find.
  const bool bCurrent = ReadCurrentRomToBuffer();
  if (!DumpBvdtProtectMap(g_sIniValue.sFdFile.acFileName, bCurrent ? g_pbyCurImgBuf : nullptr,
                          bCurrent ? g_dwFlashPartSize : 0)) {
    ShowMessage(MESSAGE_REGION_MAP_NOT_FOUND, "");
    SetReturnCode(RETURN_CODE_REGION_MAP_ERROR);
    return Leave(" (Dump bvdt protect map failed)", OTHER_FUNCTION_FAILED);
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
  if (!EcReadFeature(g_sIniValue.sFdFile.acFileName)) {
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

}  // namespace

int CheckOtherFunctions(int) {
  LogEnterFunction(__func__, "");
  // The identity call (10h) has answered by the time the dispatcher runs.
  if (g_sArgValue.bShowOvrixVersion) {
    ShowOVRIXVersion(OVRIX_TOOL_VERSION, g_sArgValue.dwOvrixVersion, true);
    return Leave(" (Show OVRIX version success)", OTHER_FUNCTION_DONE);
  }
  if (const char* pcAsked = FirstAsked(BEFORE_CLEAR_CMOS)) return RefuseCommand(pcAsked);
  if (g_sArgValue.bClearCmos && g_sArgValue.bClearCmosAfterFlash != 1) {
    const bool bCleared = ClearCmosByFlashComplete(&g_sArgValue);
    return Leave(bCleared ? "" : " (ClearCmosByFlashComplete failed)",
                 bCleared ? OTHER_FUNCTION_DONE : OTHER_FUNCTION_FAILED);
  }
  if (g_sIniValue.sUpdateEc.iFlag != 0 && g_sIniValue.sUpdateEc.iEcOnly != 0) return UpdateEcOnly();
  if (g_sArgValue.bReadNonShareEc) return ReadEcToFile();
  if (const char* pcAsked = FirstAsked(BEFORE_PROTECT_MAP_DUMP)) return RefuseCommand(pcAsked);
  if (g_sArgValue.bDumpBvdtProtectMap) return DumpProtectMaps();
  if (g_sArgValue.sEdtArgument.iCount > 0) return UpdateCustomizeData();
  if (const char* pcAsked = FirstAsked(AFTER_PROTECT_MAP_DUMP)) return RefuseCommand(pcAsked);
  return Leave("", OTHER_FUNCTION_NONE);
}
