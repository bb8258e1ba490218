#include "engine/firmware/PowerPolicy.h"

#include "base/Console.h"
#include "base/Message.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DebugSwitch.h"

namespace {

// What one vendor shows for each refusal.
struct POWER_BOXES {
  void (*pfnNoAc)();
  void (*pfnNoBattery)();
  void (*pfnLowBattery)(BYTE byBound, BYTE byLife);
};

// The two adapters drop the numbers, so that boxes without parameters fit the common pointer type.
void ShowKelmLowBattery(BYTE, BYTE) { ShowBatteryLowBox(); }
void ShowOem4LowBattery(BYTE, BYTE) { ShowAcCordBoxLowBattery(); }

void ShowPlainNoAc() {
  if (g_sIniValue.sAcAdapter.iBatteryCheck == 0) {
    ShowAcNotConnectMessage();
  } else {
    ShowAcAndDcNotConnectMessage();
  }
}

constexpr POWER_BOXES KELM_BOXES = {ShowAcAdapterBox, ShowBatteryMissingBox, ShowKelmLowBattery};
constexpr POWER_BOXES OEM4_BOXES = {ShowAcCordBoxNoAc, ShowAcCordBoxNoBattery, ShowOem4LowBattery};
constexpr POWER_BOXES PLAIN_BOXES = {ShowPlainNoAc, ShowDcNotConnectMessage, ShowDcNotEnoughMessage};

const POWER_BOXES& BoxesForVendor(const ARG_VALUE* pArgValue) {
  if (IsVendorId(VENDOR_ID_KELM)) {
    // This vendor always checks both, unless the user forces the flash.
    int iForced = pArgValue->bForceIt ? 0 : 1;
    g_sIniValue.sAcAdapter.iFlag = iForced;
    g_sIniValue.sAcAdapter.iBatteryCheck = iForced;
    return KELM_BOXES;
  }
  if (IsVendorId(VENDOR_ID_OEM4)) return OEM4_BOXES;
  return PLAIN_BOXES;
}

void ReadPowerFromAnswer(POWER_STATUS* pPowerStatus, const BYTE* pbyAnswer) {
  pPowerStatus->bAcPresent = pbyAnswer[OVRIX_ANSWER_AC] == 1 ? 1 : 0;
  pPowerStatus->byBatteryLife = pbyAnswer[OVRIX_ANSWER_BATTERY_LIFE];
  // Only the low byte of the setting is kept: 30 stays 30, while 0x12C would become 0x2C.
  pPowerStatus->byBatteryBound = static_cast<BYTE>(g_sIniValue.sAcAdapter.iBatteryBound & 0xFF);
  pPowerStatus->bBatteryPresent = pPowerStatus->byBatteryLife <= BATTERY_LIFE_MAX ? 1 : 0;
}

// A failed refresh keeps the first reading; it is no error of the run.
void RefreshPowerStatus(POWER_STATUS* pPowerStatus) {
  // The reader works on copies, so whatever it writes before failing cannot reach the first
  // reading.
  BYTE bAc = pPowerStatus->bAcPresent;
  BYTE bBattery = pPowerStatus->bBatteryPresent;
  BYTE byLife = pPowerStatus->byBatteryLife;
  if (ReadPowerStatusQuiet(&bAc, &bBattery, &byLife)) {
    pPowerStatus->bAcPresent = bAc;
    pPowerStatus->bBatteryPresent = bBattery;
    pPowerStatus->byBatteryLife = byLife;
  } else {
    LogPrint("CheckAcDcPower", "Power status refresh failed, the first reading stays\n");
  }
  // Presence follows from the charge value in both cases, so the flag just read does not decide
  // it.
  pPowerStatus->bBatteryPresent = pPowerStatus->byBatteryLife <= BATTERY_LIFE_MAX ? 1 : 0;
}

int Refuse(void (*pfnShow)(), int iErrorClass) {
  pfnShow();
  SetReturnCodeByClass(iErrorClass);
  return POWER_POLICY_REFUSED;
}

int ApplyPolicy(const POWER_BOXES& sBoxes, const POWER_STATUS* pPowerStatus) {
  const INI_AC_ADAPTER& sAc = g_sIniValue.sAcAdapter;
  if (sAc.iFlag == 1 && !pPowerStatus->bAcPresent) return Refuse(sBoxes.pfnNoAc, RETURN_AC_NOT_CONNECT);
  if (sAc.iBatteryCheck != 1) return POWER_POLICY_PASS;
  // Tested before the charge, because an absent battery reads above BATTERY_LIFE_MAX and would
  // pass the comparison below for any bound up to that maximum.
  if (!pPowerStatus->bBatteryPresent) return Refuse(sBoxes.pfnNoBattery, ERROR_CLASS_BATTERY_NOT_CONNECT);
  // A charge equal to the bound passes: with a bound of 30, 29 is refused and 30 goes on.
  if (pPowerStatus->byBatteryLife < pPowerStatus->byBatteryBound) {
    sBoxes.pfnLowBattery(pPowerStatus->byBatteryBound, pPowerStatus->byBatteryLife);
    SetReturnCodeByClass(ERROR_CLASS_BATTERY_CAPACITY_NOT_ENOUGH);
    return POWER_POLICY_REFUSED;
  }
  return POWER_POLICY_PASS;
}

}  // namespace

int CheckAcDcPower(OVRIX_SUPPORT_INFO*, POWER_STATUS* pPowerStatus, ARG_VALUE* pArgValue, const BYTE* pbyAnswer) {
  if (IsDebugMode()) TRACE_NAMED("g_sIniValue.sAcAdapter.iFlag=0x%x\n", g_sIniValue.sAcAdapter.iFlag);
  if (g_sIniValue.sAcAdapter.iFlag == 0 && g_sIniValue.sAcAdapter.iBatteryCheck == 0) return POWER_POLICY_PASS;
  LogPrint(__func__, "Get AC adapter information\n");
  ReadPowerFromAnswer(pPowerStatus, pbyAnswer);
  RefreshPowerStatus(pPowerStatus);
  // A help run gets its status filled but is never refused, and it leaves before the vendor step
  // can change the settings.
  if (pArgValue->bShowHelp || pArgValue->bShowApHelp) return POWER_POLICY_PASS;
  const POWER_BOXES& sBoxes = BoxesForVendor(pArgValue);
  return ApplyPolicy(sBoxes, pPowerStatus);
}
