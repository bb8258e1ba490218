#include "front/OptionFilter.h"

#include <cstring>

#include "engine/firmware/FirmwareIdentity.h"
#include "front/ArgParse.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "front/Usage.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

// Negative as an int, so it is recognised by its sign. As a bit it means opposite things in the
// two tables: an option word is always permitted, a setting is always forced. As a byte it ends
// the option table.
constexpr int ALWAYS = static_cast<int>(0x80000001u);

struct OPTION_FILTER_ENTRY {
  int iByte;
  int iBit;
  const char* pcOption;
};

// Option words and the bitmap bit that permits each. A word that is not here
// is refused under any non-empty bitmap. "-esp" names bit 8 of its byte: as a
// byte mask that is no bit at all, so the word is never permitted.
constexpr OPTION_FILTER_ENTRY g_sOptionFilterTable[] = {
    {0, 0, "-all"},      {0, 1, "-b"},        {0, 2, "-fm"},       {0, 3, "-fv"},
    {0, 4, "-fd"},       {0, 5, "-fe"},       {0, 6, "-fl"},       {0, 7, "-fp"},
    {1, 0, "-fn"},       {1, 1, "-ft:"},      {1, 2, "-pbi:"},     {1, 3, "-e:"},
    {1, 4, "-edt##:"},   {1, 5, "-unvs"},     {1, 6, "-ufc"},      {1, 7, "-alp"},
    {2, 0, "-bios"},     {2, 1, "-gbe"},      {2, 2, "-me"},       {2, 3, "-desc"},
    {2, 4, "-pdr"},      {2, 7, "-ecr"},      {3, 0, "-ec:"},      {3, 1, "-ec"},
    {3, 2, "-ecp"},      {3, 3, "-ecb"},      {3, 4, "-ecbp"},     {3, 5, "-eob"},
    {3, 6, "-ecc"},      {3, 7, "-ecv"},      {3, 8, "-esp"},      {4, 0, "-ab"},
    {4, 1, "-ac"},       {4, 2, "-acb"},      {4, 3, "-mc"},       {4, 6, "-mfg"},
    {4, 7, "-skipsbp"},  {6, 0, "-h"},        {6, 0, "-?"},        {6, 1, "-z"},
    {6, 2, "-g"},        {6, 3, "-u"},        {6, 4, "-iv"},       {6, 5, "-pq"},
    {6, 6, "-pr"},       {6, 7, "-dc"},       {7, 0, "-n"},        {7, 1, "-r"},
    {7, 2, "-s"},        {0, ALWAYS, "-forceit"},   {0, ALWAYS, "-forcetype"}, {0, ALWAYS, "-nopause"},
    {0, ALWAYS, "-ret2dos"}, {0, ALWAYS, "-rebrand"}, {0, ALWAYS, "-wipeclean"}, {0, ALWAYS, "-writehdrfile"},
    {ALWAYS, 0, nullptr},
};

// EC kinds in byte 3 of the bitmap.
constexpr int EC_BITMAP_BYTE = 3;
// These four masks are bits 1 to 4 of the byte, the same bits that the option table gives to
// "-ec", "-ecp", "-ecb" and "-ecbp". The two places have to change together.
constexpr BYTE EC_ONLY = 0x02;
constexpr BYTE EC_ONLY_PROGRESS = 0x04;
constexpr BYTE EC_WITH_BIOS = 0x08;
constexpr BYTE EC_WITH_BIOS_PROGRESS = 0x10;

// One forced setting: where it lives, how wide it is there, and its value.
struct SETTING_FILTER_ENTRY {
  int iByte;
  int iBit;
  // Points into the caller's INI_VALUE or ARG_VALUE, so an entry must not outlive them.
  void* pSetting;
  size_t nWidth;
  int iForced;
};

// The bitmap of the last check, kept for a later settings pass; empty when
// none was given.
std::vector<BYTE> s_abyKeptFilter;
// Tells a check made with an empty bitmap from no check at all, as the kept bitmap is empty in
// both cases.
bool s_bFilterChecked = false;
bool s_bPowerPolicyChanged = false;

// A byte beyond the end of the bitmap counts as clear, so a short bitmap refuses what it does not
// cover. With five bytes, byte 4 bit 6 is tested with mask 0x40, while anything in byte 6 is
// refused.
bool IsBitSet(const BYTE* pbyFilter, DWORD dwFilterLength, int iByte, int iBit) {
  if (iBit < 0) return true;
  if (iByte < 0 || static_cast<DWORD>(iByte) >= dwFilterLength) return false;
  const BYTE byMask = static_cast<BYTE>(1u << iBit);
  return (pbyFilter[iByte] & byMask) != 0;
}

// The first row with the same word decides. Different words may share a bit, as "-h" and "-?" do,
// and are then permitted or refused together.
bool IsTokenPermitted(const BYTE* pbyFilter, DWORD dwFilterLength, const std::string& sNormalised) {
  for (const OPTION_FILTER_ENTRY& sEntry : g_sOptionFilterTable) {
    // The closing row has no text, so the loop must leave before the comparison.
    if (sEntry.iByte < 0 || sEntry.pcOption == nullptr) break;
    if (ZYRStriCmp(sEntry.pcOption, sNormalised.c_str()) != 0) continue;
    if (sEntry.iBit < 0) return true;
    return IsBitSet(pbyFilter, dwFilterLength, sEntry.iByte, sEntry.iBit);
  }
  return false;
}

// Takes address and width from the same member, so the width that StoreForced relies on cannot
// drift from the member's type.
#define SETTING(byte, bit, member, value) {byte, bit, &(member), sizeof(member), value}

// Built anew for each pass because it holds addresses inside the two structures. Rows are applied
// in order and may name a setting twice: bUpdateNvStorage is left alone by its first row when byte
// 1 bit 5 is set, but the ALWAYS row near the end still sets it to 0. Rows may also share a bit,
// as the two for byte 5 bit 2 do.
std::vector<SETTING_FILTER_ENTRY> SettingsTable(INI_VALUE* p, ARG_VALUE* a) {
  int* piType = p->sForceFlash.aiType;
  return {
      SETTING(0, 0, p->sForceFlash.iAll, 0),
      SETTING(0, 1, piType[FORCE_FLASH_TYPE_BB_PEI], 0),
      SETTING(0, 2, piType[FORCE_FLASH_TYPE_CPU_MICROCODE], 0),
      SETTING(0, 3, piType[FORCE_FLASH_TYPE_VARIABLE], 0),
      SETTING(0, 4, piType[FORCE_FLASH_TYPE_DXE], 0),
      SETTING(0, 5, piType[FORCE_FLASH_TYPE_EC], 0),
      SETTING(0, 6, piType[FORCE_FLASH_TYPE_LOGO], 0),
      SETTING(0, 7, piType[FORCE_FLASH_TYPE_PASSWORD], 0),
      SETTING(1, 0, piType[FORCE_FLASH_TYPE_OEM_NVS], 0),
      SETTING(1, 5, p->sSecurityFlashFactoryUpdate.bUpdateNvStorage, 0),
      SETTING(1, 6, p->sSecurityFlashFactoryUpdate.bUpdateFactoryCopy, 0),
      SETTING(1, 7, p->sForceFlash.bAlp, 0),
      SETTING(2, 0, p->sRegion.iBios, 0),
      SETTING(2, 1, p->sRegion.iGbe, 0),
      SETTING(2, 2, p->sRegion.iMe, 0),
      SETTING(2, 3, p->sRegion.iDesc, 0),
      SETTING(2, 4, p->sRegion.iPlatformData, 0),
      SETTING(2, 5, p->sRegion.bSkipRegionCheck, 0),
      SETTING(3, 6, p->sUpdateEc.bEcCompare, 0),
      SETTING(3, 7, p->sUpdateEc.bEcVerify, 0),
      SETTING(5, 0, p->sAcAdapter.iBatteryCheck, 0),
      SETTING(5, 1, p->sAcAdapter.iFlag, 1),
      SETTING(5, 2, a->byReservedDefault3, 3),
      SETTING(5, 2, a->bPlatformVersionFromIni, 0),
      SETTING(5, 3, p->sBiosVersionCheck.iFlag, 2),
      SETTING(5, 3, p->sBiosVersionFormat.bBiosVfEnable, 0),
      SETTING(5, 4, p->sPermitFlashVersion.bPfvFunctionEnable, 0),
      SETTING(7, 3, p->sFlashComplete.cAction, 2),
      SETTING(7, 4, p->sFlashSecureBiosOverride.bEnableFlashSecureBiosOverride, 0),
      SETTING(0, ALWAYS, p->sSecurityFlashFactoryUpdate.bUpdateNvStorage, 0),
      SETTING(0, ALWAYS, p->sSecurityFlashFactoryUpdate.bUpdateFactoryCopy, 0),
      SETTING(0, ALWAYS, p->sEngineeringErrorDisable.bSkipSecureBootProtectionCheck, 0),
  };
}

#undef SETTING

// Each setting keeps its own width: a byte member is never written as 32 bits
// (which would run over its neighbours).
void StoreForced(const SETTING_FILTER_ENTRY& sEntry) {
  // Handles members as wide as a byte or an int. A setting of another width would need its own
  // branch here before it could be added to the table.
  if (sEntry.nWidth == sizeof(BYTE)) {
    *static_cast<BYTE*>(sEntry.pSetting) = static_cast<BYTE>(sEntry.iForced);
  } else if (sEntry.nWidth == sizeof(int)) {
    *static_cast<int*>(sEntry.pSetting) = sEntry.iForced;
  }
}

bool IsSettingPermitted(const BYTE* pbyFilter, DWORD dwFilterLength, const SETTING_FILTER_ENTRY& sEntry) {
  // Must come before IsBitSet, which reports a negative bit as set and would leave the ALWAYS
  // settings unforced.
  if (sEntry.iBit < 0) return false;
  return IsBitSet(pbyFilter, dwFilterLength, sEntry.iByte, sEntry.iBit);
}

// The bit needed depends on two settings at once: with the progress bar on and iEcOnly 0 it is
// 0x10, with the bar off and iEcOnly 1 it is 0x02. Another value of iEcOnly is refused, and so is
// every kind when the bitmap has three bytes or fewer.
bool IsEcUpdatePermitted(const BYTE* pbyFilter, DWORD dwFilterLength, const INI_UPDATE_EC& sEc) {
  const BYTE byEc = dwFilterLength > EC_BITMAP_BYTE ? pbyFilter[EC_BITMAP_BYTE] : 0;
  if (sEc.bProgressBar) {
    return (sEc.iEcOnly == 1 && (byEc & EC_ONLY_PROGRESS) != 0) ||
           (sEc.iEcOnly == 0 && (byEc & EC_WITH_BIOS_PROGRESS) != 0);
  }
  return (sEc.iEcOnly == 1 && (byEc & EC_ONLY) != 0) || (sEc.iEcOnly == 0 && (byEc & EC_WITH_BIOS) != 0);
}

// The parser's tokens, then the vendor.opt words: both may ask for what the
// firmware forbids.
std::vector<std::string> RunTokens() {
  std::vector<std::string> asTokens;
  // The order decides which word gets reported, since the check stops at the first refusal.
  for (int i = 0; i < GetArgTokenCount(); ++i) asTokens.emplace_back(GetArgToken(i));
  for (int i = 0; i < GetVendorOptionCount(); ++i) asTokens.emplace_back(GetVendorOption(i));
  return asTokens;
}

}  // namespace

// Brings a word to the spelling used in the option table by dropping what follows the colon:
// "/ft:abc" becomes "-ft:" and "/edt12:file" becomes "-edt##:". The slash is replaced first
// because the "-edt" comparison expects a dash.
std::string NormaliseFilterToken(const std::string& sToken) {
  std::string sText = sToken;
  const size_t nSlash = sText.find('/');
  if (nSlash != std::string::npos) sText[nSlash] = '-';
  const size_t nColon = sText.find(':');
  if (nColon != std::string::npos) sText.resize(nColon + 1);
  if (sText.size() >= 4 && ZYRStrniCmp(sText.c_str(), "-edt", 4) == 0) sText = "-edt##:";
  return sText;
}

bool ChkFilterTblArgv(const BYTE* pbyFilter, DWORD dwFilterLength, const std::vector<std::string>& asTokens,
                      std::string* psRefused) {
  if (dwFilterLength == 0 || pbyFilter == nullptr) return true;
  for (const std::string& sGiven : asTokens) {
    // A password value never reaches the log or the screen.
    std::vector<char> acMasked(sGiven.size() + 8, '\0');
    MaskArgToken(sGiven.c_str(), acMasked.data(), static_cast<DWORD>(acMasked.size()));
    const std::string sToken = acMasked.data();
    // The lookup works on the masked text, so masking has to leave the option word itself
    // readable.
    const std::string sNormalised = NormaliseFilterToken(sToken);
    LogPrint(__func__, "pcToken - %s, pcTokenBuf - %s\n", sToken.c_str(), sNormalised.c_str());
    if (!IsTokenPermitted(pbyFilter, dwFilterLength, sNormalised)) {
      *psRefused = sToken;
      return false;
    }
  }
  return true;
}

// Returns true in every case, as forcing a setting is not a refusal. Callers learn about a changed
// power policy from OptionFilterChangedPowerPolicy instead.
bool ChkFilterTblIni(const BYTE* pbyFilter, DWORD dwFilterLength, INI_VALUE* pIniValue, ARG_VALUE* pArgValue) {
  // Cleared before the early return, so a pass without a bitmap does not leave the answer of an
  // earlier one standing.
  s_bPowerPolicyChanged = false;
  if (dwFilterLength == 0 || pbyFilter == nullptr) return true;
  // A copy, not a reference, because the loop below overwrites the original and the comparison at
  // the end needs the old values.
  const INI_AC_ADAPTER sAcBefore = pIniValue->sAcAdapter;
  for (const SETTING_FILTER_ENTRY& sEntry : SettingsTable(pIniValue, pArgValue)) {
    if (!IsSettingPermitted(pbyFilter, dwFilterLength, sEntry)) StoreForced(sEntry);
  }
  INI_UPDATE_EC& sEc = pIniValue->sUpdateEc;
  // Handled outside the table because no single bit decides it. Only a requested update is
  // examined, and refusing it clears the request while the run goes on.
  if (sEc.iFlag == 1 && !IsEcUpdatePermitted(pbyFilter, dwFilterLength, sEc)) {
    LogPrint(__func__, "EC update not permitted by the firmware\n");
    sEc.iFlag = 0;
  }
  // Describes the latest pass only. An iFlag of 0 forced to 1 counts as a change, but a second
  // pass finds 1 already there and reports none.
  s_bPowerPolicyChanged = sAcBefore.iFlag != pIniValue->sAcAdapter.iFlag ||
                          sAcBefore.iBatteryCheck != pIniValue->sAcAdapter.iBatteryCheck;
  return true;
}

bool CheckOptionFilter(const BYTE* pbyFilter, DWORD dwFilterLength, const char* pcArgumentLine,
                       INI_VALUE* pIniValue, ARG_VALUE* pArgValue) {
  LogEnterFunction(__func__, "");
  // A null pointer with a non-zero length would otherwise reach the assign below as an invalid
  // range.
  if (pbyFilter == nullptr) dwFilterLength = 0;
  LogPrint(__func__, "Option line - (%s), bitmap length %u\n", pcArgumentLine != nullptr ? pcArgumentLine : "",
           dwFilterLength);
  std::string sRefused;
  if (!ChkFilterTblArgv(pbyFilter, dwFilterLength, RunTokens(), &sRefused)) {
    ShowBanner(false);
    ShowMessage(MESSAGE_NOT_SUPPORTED_ARGUMENT, " (%s)", sRefused.c_str());
    SetReturnCode(RETURN_CODE_BAD_ARGUMENT);
    LogLeaveFunction(__func__, " (option not permitted)");
    return false;
  }
  // Reached only when all words were accepted, so a refusal leaves the previously kept bitmap in
  // place. The bytes are copied, and the caller's buffer is not needed afterwards.
  s_abyKeptFilter.assign(pbyFilter, pbyFilter + dwFilterLength);
  s_bFilterChecked = true;
  ChkFilterTblIni(pbyFilter, dwFilterLength, pIniValue, pArgValue);
  LogLeaveFunction(__func__, "");
  return true;
}

// For settings that were loaded or altered after the check. The option words are not examined
// again.
void ReapplyOptionFilterToSettings(INI_VALUE* pIniValue, ARG_VALUE* pArgValue) {
  if (!s_bFilterChecked) return;
  LogEnterFunction(__func__, "");
  ChkFilterTblIni(s_abyKeptFilter.data(), static_cast<DWORD>(s_abyKeptFilter.size()), pIniValue, pArgValue);
  LogLeaveFunction(__func__, "");
}

bool OptionFilterChangedPowerPolicy() { return s_bPowerPolicyChanged; }

// Returns to the state before the first check: reapplying does nothing until CheckOptionFilter
// succeeds again.
void ResetOptionFilter() {
  s_abyKeptFilter.clear();
  s_bFilterChecked = false;
  s_bPowerPolicyChanged = false;
}
