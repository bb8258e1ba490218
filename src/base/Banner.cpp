#include "base/Banner.h"

#include "base/ArgValue.h"
#include "base/Console.h"
#include "base/IniValue.h"
#include "base/Message.h"
#include "base/PlatformFacts.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr int AC_BAND_LINES = 3;

// The long AC warning belongs to one OEM's platforms.
bool UsesLongAcTip() { return IsVendorId(VENDOR_ID_OEM4); }

void ShowAcBand() {
  SetTextAttribute(true, AC_BAND_LINES);
  ZYRPrintf("\n");
  ShowMessage(UsesLongAcTip() ? MessageNumber::MESSAGE_AC_TIP_1 : MessageNumber::MESSAGE_AC_TIP_2, "");
  ZYRPrintf("\n");
  SetTextAttribute(false, 1);
}

}  // namespace

void ShowBanner(bool bForce) {
  if (g_sIniValue.sUi.iSilent == 1) return;
  if (bForce || (g_sIniValue.sAcAdapter.iFlag == 1 && !g_sArgValue.bDisableAcMessage)) ShowAcBand();
  ZYRPrintf("\n\n");
  PrintCentered("%s %s", TOOL_NAME_TEXT, TOOL_VERSION_TEXT);
  PrintCentered("%s", TOOL_RIGHTS_TEXT);
  ZYRPrintf("\n\n\n");
}
