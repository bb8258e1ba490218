#include "front/iniproc/ProcessIni.h"

#include "front/MultiImage.h"

#include "base/CommFunc.h"
#include "base/Console.h"
#include "base/FileIoBrick.h"
#include "base/LogFile.h"
#include "base/ArgValue.h"
#include "base/IniValue.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/iniproc/PlatformIni.h"

char g_pcPlatformIniPath[SETTINGS_PATH_SIZE] = {0};
char g_pcMessageIniPath[SETTINGS_PATH_SIZE] = {0};
char* g_pcMessageIniBuf = nullptr;
DWORD g_dwMessageIniSize = 0;

namespace {

constexpr char MESSAGE_INI_NAME[] = "msg_eng.ini";
constexpr char MULTI_FD_WAIT_TEXT[] = "Please press any key to exit.\n";
constexpr int SMBIOS_TYPE_MAX = 255;

// Secure override actions of the after-flash options.
constexpr int OVERRIDE_ACTION_REBOOT = 1;
constexpr int OVERRIDE_ACTION_POWER_OFF = 2;
constexpr int OVERRIDE_ACTION_NOTHING = 3;
// [FlashComplete] Action.
constexpr int FLASH_COMPLETE_NOTHING = 0;
constexpr int FLASH_COMPLETE_SHUTDOWN = 1;
// Reboot is 2 here but 1 among the override actions, so the two sets of codes cannot be
// interchanged.
constexpr int FLASH_COMPLETE_REBOOT = 2;

constexpr int FORCE_FLASH_TYPE_NV_STORAGE = 0x06;

// Takes over pcNew and frees the old text, so pointers into the old text die here. pcNew must not
// be the buffer that *ppcText already holds.
void ReplaceText(char** ppcText, DWORD* pdwSize, char* pcNew, DWORD dwNewSize) {
  FreeMemAndNull(ppcText);
  *ppcText = pcNew;
  *pdwSize = dwNewSize;
}

// Step 3: a multi-image setup may name this machine's own platform.ini.
bool SwitchToMultiFdPlatformIni(INI_VALUE* psIniValue, char** ppcIniText, DWORD* pdwIniSize) {
  if (!psIniValue->sMultiFd.bFlag) return true;
  char acName[SETTINGS_PATH_SIZE] = {0};
  // Finding no name is not an error: the text already read stays in force.
  if (!ParseIniMultiFdToGetPlatformIni(psIniValue->sMultiFd.aacFd, acName, sizeof(acName))) return true;
  ZYRStrCpy(g_pcPlatformIniPath, sizeof(g_pcPlatformIniPath), acName);
  char* pcNew = nullptr;
  DWORD dwNewSize = 0;
  // Loading into locals keeps the caller's text intact when the file cannot be read.
  if (!LoadFileToBufferEx(g_pcPlatformIniPath, &pcNew, &dwNewSize, LOAD_FILE_ANNOUNCE_SUCCESS)) {
    SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
    ShowMessage(MessageNumber::MESSAGE_OPEN_FILE_FAILED, "(path=\"%s\")", g_pcPlatformIniPath);
    WaitAnyKey(MULTI_FD_WAIT_TEXT);
    return false;
  }
  ReplaceText(ppcIniText, pdwIniSize, pcNew, dwNewSize);
  // This pass lies over the first one, so values found only in the earlier text survive.
  ReadPlatformIniSettings(false, psIniValue, *ppcIniText, *pdwIniSize);
  return true;
}

// Step 5: msg_eng.ini, when present, replaces the message text in use.
void LoadMessageIniFile(char** ppcMessageText, DWORD* pdwMessageSize) {
  // The two parts are joined without a separator, so a non-empty g_pcIniDir must already end in
  // one.
  ZYRSnprintf(g_pcMessageIniPath, sizeof(g_pcMessageIniPath), "%s%s", g_pcIniDir, MESSAGE_INI_NAME);
  char* pcNew = nullptr;
  DWORD dwNewSize = 0;
  if (LoadFileToBufferEx(g_pcMessageIniPath, &pcNew, &dwNewSize, LOAD_FILE_ANNOUNCE_SUCCESS)) {
    ReplaceText(ppcMessageText, pdwMessageSize, pcNew, dwNewSize);
  } else {
    LogPrint("ProcessIni", "Load %s failed. App will use default messages\r\n", g_pcMessageIniPath);
  }
  if (IsDebugMode()) TRACE_LINE("g_pcMessageIniPath=%s", g_pcMessageIniPath);
}

// Options only add forced areas here; an area the file forces stays forced when its option is
// absent.
void ApplyForcedAreaOptions(const ARG_VALUE& a, INI_VALUE& s) {
  if (a.bFlashAll) s.sForceFlash.iAll = 1;
  for (int i = 0; i < ARG_ROM_MAP_TYPE_COUNT && i < INI_FORCE_FLASH_TYPE_MAX; ++i) {
    if (a.abyForceFlashType[i]) s.sForceFlash.aiType[i] = 1;
  }
}

// The after-flash options in the order -N, -R, -S: a later one wins.
void ApplyAfterFlashOptions(const ARG_VALUE& a, INI_VALUE& s) {
  struct AFTER_FLASH {
    BYTE bSet;
    int iAction;
    int iOverrideAction;
  };
  const AFTER_FLASH asOptions[] = {
      {a.bNoReboot, FLASH_COMPLETE_NOTHING, OVERRIDE_ACTION_NOTHING},
      {a.bRebootAfterFlash, FLASH_COMPLETE_REBOOT, OVERRIDE_ACTION_REBOOT},
      {a.bShutdownAfterFlash, FLASH_COMPLETE_SHUTDOWN, OVERRIDE_ACTION_POWER_OFF},
  };
  // Each set option overwrites the one before. With both bRebootAfterFlash and bShutdownAfterFlash
  // set, cAction goes from 2 to 1 and the override action from 1 to 2.
  for (const AFTER_FLASH& sOption : asOptions) {
    if (!sOption.bSet) continue;
    s.sFlashComplete.cAction = sOption.iAction;
    s.sFlashSecureBiosOverride.bEnableFlashSecureBiosOverride = 1;
    s.sFlashSecureBiosOverride.iAction = sOption.iOverrideAction;
  }
}

// The settings' chipset regions join the option's after its last used slot;
// what finds no free slot is dropped.
void AppendChipsetRegions(ARG_VALUE& a, const INI_VALUE& s) {
  // The scan stops at the first free slot and later writes do not test again, so used slots must
  // be packed from index 0. With two regions present, the file's first one lands in slot 2.
  // Duplicates are kept.
  int iFree = 0;
  while (iFree < ARG_CHIPSET_REGION_MAX && a.abyChipsetRegion[iFree] != INI_CHIPSET_REGION_FREE) ++iFree;
  for (int i = 0; i < INI_CHIPSET_REGION_MAX; ++i) {
    BYTE byRegion = s.sRegion.abyChipsetRegion[i];
    if (byRegion == INI_CHIPSET_REGION_FREE) continue;
    if (iFree >= ARG_CHIPSET_REGION_MAX) {
      LogPrint("ApplyCommandLineToSettings", "Chipset region 0x%02X dropped: no free slot\n", byRegion);
      // Going on instead of stopping gets every dropped region logged.
      continue;
    }
    a.abyChipsetRegion[iFree++] = byRegion;
  }
}

void ApplyUiAndRegionOptions(const ARG_VALUE& a, INI_VALUE& s) {
  if (a.bSkipModelCheck) {
    s.sPlatformCheck.iFlag = 0;
    s.sSkipModelCheck.bEnable = 1;
  }
  if (a.bQuiet) s.sUi.iSilent = 1;
  if (a.bConfirm) s.sUi.iConfirm = 1;
  if (a.bDisableCompare) s.sOthers.iDisableCompare = 1;
  if (a.bFlashDescRegion) s.sRegion.iDesc = 1;
  if (a.bFlashBiosRegion) s.sRegion.iBios = 1;
  if (a.bFlashMeRegion) s.sRegion.iMe = 1;
  if (a.bFlashGbeRegion) s.sRegion.iGbe = 1;
  if (a.bFlashPdrRegion) s.sRegion.iPlatformData = 1;
  if (a.bSkipRegionCheck) s.sRegion.bSkipRegionCheck = 1;
}

// The options can switch the AC check off but never on against the file, and
// the battery check on but never off.
void ApplyPowerOptions(const ARG_VALUE& a, INI_VALUE& s) {
  // A nonzero battery setting from the file stands; only 0 takes the option's value.
  if (s.sAcAdapter.iBatteryCheck == 0) s.sAcAdapter.iBatteryCheck = a.bCheckBattery;
  // A file value of 1 with bCheckAc 0 becomes 0, while a file value of 0 stays 0 even with
  // bCheckAc 1.
  if (s.sAcAdapter.iFlag == 1) s.sAcAdapter.iFlag = a.bCheckAc;
  // Unlike the two checks above, this is copied unconditionally, so a clear option also clears the
  // setting.
  s.bDisableAcMessage = a.bDisableAcMessage;
}

void ApplyUpdateBlockOption(const ARG_VALUE& a, INI_VALUE& s) {
  if (!a.bUpdateBlock) return;
  INI_UPDATE_BLOCK& sBlock = s.sUpdateBlock;
  sBlock.iPatchFv = 1;
  // The same name is also copied to sFdFile by ApplyCommandLineToSettings. Here an empty name is
  // copied too.
  ZYRStrCpy(sBlock.acFileName, sizeof(sBlock.acFileName), a.acFileName);
  sBlock.dwFileOffset = a.dwUpdateOffset;
  sBlock.dwFlashSize = a.dwUpdateSize;
  sBlock.dwPhysicalAddress = a.dwUpdateAddress;
  // Clears any id the file gave, so it does not carry over to the block described by the options.
  sBlock.acFvId[0] = '\0';
  sBlock.iIdErrorAction = 1;
}

// Any ROM-map area option limits the flash to the secure data areas.
void ApplyRomMapAreaOptions(const ARG_VALUE& a, INI_VALUE& s) {
  int* aiType = s.sForceFlash.aiType;
  if (a.bFlashOemData) aiType[FORCE_FLASH_TYPE_OEM_NVS] = 1;
  if (a.bFlashNvStorage) {
    aiType[FORCE_FLASH_TYPE_NV_STORAGE] = 1;
    s.sSecurityFlashFactoryUpdate.bUpdateNvStorage = 1;
  }
  if (a.bFlashVariableArea) aiType[FORCE_FLASH_TYPE_VARIABLE] = 1;
  if (a.bFlashRomMapType) {
    for (int i = 0; i < ARG_ROM_MAP_TYPE_COUNT && i < INI_FORCE_FLASH_TYPE_MAX; ++i) {
      if (a.abyFlashRomMapType[i]) aiType[i] = 1;
    }
  }
  // Areas forced through ApplyForcedAreaOptions do not set this limit, though they share the
  // aiType array.
  if (a.bFlashOemData || a.bFlashNvStorage || a.bFlashVariableArea || a.bFlashRomMapType) {
    s.bFlashSecureDataOnly = 1;
  }
}

// The first EC option that is set decides.
void ApplyEcOptions(const ARG_VALUE& a, INI_VALUE& s) {
  INI_UPDATE_EC& sEc = s.sUpdateEc;
  // Clears iEcDialog as well, so a dialog setting from the file does not outlive an EC flash
  // option.
  auto Set = [&sEc](BYTE bProgressBar, int iEcOnly) {
    sEc.iFlag = 1;
    sEc.bProgressBar = bProgressBar;
    sEc.iEcOnly = iEcOnly;
    sEc.iEcDialog = 0;
  };
  // With bFlashEcBiosPercentage and bFlashEc both set, this branch wins: the progress bar is 1,
  // iEcOnly is 0 and acEcPath keeps the file's value.
  if (a.bFlashEcBiosPercentage) {
    Set(1, 0);
  } else if (a.bFlashEcWithBios) {
    Set(0, 0);
  } else if (a.bFlashEcFile) {
    Set(0, 0);
    ZYRStrCpy(sEc.acEcPath, sizeof(sEc.acEcPath), a.acEcArgument);
  } else if (a.bFlashEc) {
    Set(0, 1);
    // The main image name serves as the EC file, so sFdFile must already hold the command-line
    // name when this runs.
    ZYRStrCpy(sEc.acEcPath, sizeof(sEc.acEcPath), s.sFdFile.acFileName);
  } else if (a.bFlashEcPercentage) {
    Set(1, 1);
    ZYRStrCpy(sEc.acEcPath, sizeof(sEc.acEcPath), s.sFdFile.acFileName);
  } else if (a.bEcBiosOnly) {
    sEc.iFlag = 1;
    sEc.iBiosOnly = 1;
  }
}

// [PreserveDmiData] applies only when no -RA/-Rn option chose the types.
void ApplyPreserveDmiSettings(ARG_VALUE& a, const INI_VALUE& s) {
  // Writes its result into ARG_VALUE, not the settings record.
  if (a.bPreserveAllSmbios) return;
  const INI_PRESERVE_DMI_DATA& sDmi = s.sPreserveDmiData;
  if (sDmi.iFlag == 1) {
    a.bPreserveAllSmbios = 1;
    ZYRSetMem(a.abyPreserveSmbiosType, 1, sizeof(a.abyPreserveSmbiosType));
  } else if (sDmi.iFlag == 2) {
    // The flag is set for a partial list too; the type table tells which types were chosen.
    a.bPreserveAllSmbios = 1;
    for (int i = 0; i < INI_PRESERVE_DMI_TYPES; ++i) {
      int iType = sDmi.aiPreserveType[i];
      // Zero marks an unused entry, so type 0 cannot be chosen through this list.
      if (iType == 0) continue;
      // The type becomes an array index below, so it must be in range: 17 marks element 17, while
      // 300 is logged and skipped.
      if (iType < 0 || iType > SMBIOS_TYPE_MAX) {
        LogPrint("ApplyCommandLineToSettings", "PreserveType%d=%d ignored: not an SMBIOS type\n", i, iType);
        continue;
      }
      a.abyPreserveSmbiosType[iType] = 1;
    }
  }
}

}  // namespace

bool ProcessIni(bool, ARG_VALUE* psArgValue, INI_VALUE* psIniValue, char** ppcIniText, DWORD* pdwIniSize,
                char** ppcMessageText, DWORD* pdwMessageSize, const MESSAGE_ENTRY* psBuiltInRows,
                const char (*pacBuiltInCaptions)[CAPTION_TEXT_SIZE], int, bool) {
  LogEnterFunction(__func__, "");
  ReadPlatformIniSettings(true, psIniValue, *ppcIniText, *pdwIniSize);
  // A log that cannot be opened is reported, but the run goes on.
  if (!OpenLogFile(g_bLogFileFlag != 0, g_bErrorOutMode != 0, &g_pLogFile)) {
    ShowMessage(MessageNumber::MESSAGE_ERROR_OUT, "");
  }
  if (!SwitchToMultiFdPlatformIni(psIniValue, ppcIniText, pdwIniSize)) {
    LogLeaveFunction(__func__, "multi-image platform.ini not loaded");
    return false;
  }
  // Reads after the possible switch, so forced areas and regions come from the text finally in
  // use.
  ReadForceFlashAndRegionSettings(false, psIniValue, *ppcIniText, *pdwIniSize);
  LoadMessageIniFile(ppcMessageText, pdwMessageSize);
  LoadMessageIni(*ppcMessageText, *pdwMessageSize, psIniValue->asMessage, psBuiltInRows, psIniValue->acCaption,
                 pacBuiltInCaptions);
  g_bMessageIniLoaded = 1;
  // Must follow the settings passes, or they could overwrite what the options set.
  ApplyCommandLineToSettings(psArgValue, psIniValue);
  LogLeaveFunction(__func__, "");
  return true;
}

void ApplyCommandLineToSettings(ARG_VALUE* psArgValue, INI_VALUE* psIniValue) {
  ARG_VALUE& a = *psArgValue;
  INI_VALUE& s = *psIniValue;
  if (a.bSkipSecureBootProtectionCheck) s.sEngineeringErrorDisable.bSkipSecureBootProtectionCheck = 1;
  if (a.bUpdateFactoryCopy) s.sSecurityFlashFactoryUpdate.bUpdateFactoryCopy = 1;
  if (a.bUpdateNvStorage) s.sSecurityFlashFactoryUpdate.bUpdateNvStorage = 1;
  ApplyForcedAreaOptions(a, s);
  if (a.bPrivateRegionMovement) s.sOthers.bEnablePrivateRegionMovement = 1;
  if (a.bPauseOnError) s.sOthers.bErrorPause = 1;
  ApplyAfterFlashOptions(a, s);
  AppendChipsetRegions(a, s);
  ApplyUiAndRegionOptions(a, s);
  ApplyPowerOptions(a, s);
  ApplyUpdateBlockOption(a, s);
  ApplyRomMapAreaOptions(a, s);
  // An empty name leaves the file's image name. This has to come before ApplyEcOptions, which may
  // copy the name to acEcPath.
  if (a.acFileName[0] != '\0') ZYRStrCpy(s.sFdFile.acFileName, sizeof(s.sFdFile.acFileName), a.acFileName);
  // Coming after ApplyAfterFlashOptions, this has the last word on cAction; the secure override
  // fields keep what was set there. bShutdown takes precedence over bNoReboot.
  if (a.bShutdown) {
    s.sFlashComplete.cAction = FLASH_COMPLETE_SHUTDOWN;
  } else if (a.bNoReboot) {
    s.sFlashComplete.cAction = FLASH_COMPLETE_NOTHING;
  }
  if (a.bSkipSecureBootProtectNv) s.sSkipSecureBootProtectNv.bEnable = 1;
  if (a.bShowBuildDateTime) s.sOthers.bShowBuildDateTime = 1;
  if (a.bDirectFlash) s.sDirectFlash.bEnable = 1;
  ApplyEcOptions(a, s);
  if (a.bCompareEc) s.sUpdateEc.bEcCompare = 1;
  if (a.bFlatForceFlash) s.sFlatForceFlash.bEnable = 1;
  if (a.bSecureFlashViaEsp) s.sSecureUpdate.bViaEsp = 1;
  ApplyPreserveDmiSettings(a, s);
}

// Works on g_sArgValue and g_sIniValue directly, so settings merged into another record are not
// touched.
void UpdateIniSettingBaseOnParameterAndBoardType() {
  LogEnterFunction(__func__, "");
  const ARG_VALUE& a = g_sArgValue;
  INI_VALUE& s = g_sIniValue;
  // Running after the merge lets bNoConfirm beat both bConfirm and the file.
  if (a.bNoConfirm) s.sUi.iConfirm = 0;
  if (IsVendorId(VENDOR_ID_KELM)) {
    if (a.bBoardMfg) {
      if (a.bNoPause) s.sUi.iConfirm = 0;
      if (a.bForceIt) {
        // Switches both power checks off whatever the file or ApplyPowerOptions decided, but only
        // with bBoardMfg set on this vendor's boards.
        s.sAcAdapter.iFlag = 0;
        s.sAcAdapter.iBatteryCheck = 0;
      }
    }
    if (a.bBoardServer && a.bForceType) {
      LogPrint(__func__, "KELM server force flash enabled.\n[PermitFlashConditionalData] will disable.\n");
      s.sConditionalData.bEnable = 0;
    }
  }
  LogLeaveFunction(__func__, "");
}
