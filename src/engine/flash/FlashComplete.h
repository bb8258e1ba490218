// The end of every run that reached the firmware: function 16h tells the
// firmware that the update (or the attempt) is over and asks it for the
// after-flash action. The firmware carries the action out; the program never
// resets or powers off the machine itself.
#pragma once

#include "base/ArgValue.h"
#include "KavritTypes.h"
#include "engine/image/VersionTable.h"
#include "engine/firmware/FirmwareChecks.h"
#include "engine/flash/ProtectArea.h"
#include "engine/flash/EcUpdate.h"

constexpr BYTE FLASH_COMPLETE_ACTION_NONE = 0;
constexpr BYTE FLASH_COMPLETE_ACTION_SHUTDOWN = 1;
constexpr BYTE FLASH_COMPLETE_ACTION_REBOOT = 2;

constexpr BYTE COMPLETE_STATUS_NORMAL = 0;
constexpr BYTE COMPLETE_STATUS_WHOLE_BIOS = 1;
constexpr BYTE COMPLETE_STATUS_AREAS_ONLY = 2;

constexpr const char* FLASH_COMPLETE_SIGNATURE = "$FINISHI";
constexpr const char* OEM_COMPLETE_ACTION_NAME = "OemCompleteAction";
constexpr const char* OEM_COMPLETE_ACTION_GUID = "48C220BC-3C17-4e31-8A8C-F4F4F1433AF3";

#pragma pack(push, 1)
struct FLASH_COMPLETE_STATUS {
  char acSignature[8];
  DWORD SturctureSize;
  BYTE CompleteStatus;
};
#pragma pack(pop)
static_assert(sizeof(FLASH_COMPLETE_STATUS) == 13, "wire format");

// bError is 1 on the callers' failure paths (no action then). The
// flash-by-firmware result counts only when bFlashByBiosAnswered is set; it
// may be null.
bool FlashComplete_QMT(BYTE bError, ARG_VALUE* pArgValue, BYTE bFlashByBiosAnswered,
                       const FLASH_BY_BIOS_RESULT* pFlashByBiosResult);
// Builds the record (its status from g_bRomWritten and the options), sends
// hook point 0 and function 16h; true when the firmware accepted the call.
bool SMI_FlashComplete(BYTE byAction, BYTE byClearCmos, ARG_VALUE* pArgValue);
// The completion status the record carries for these options and settings.
BYTE GetFlashCompleteStatus(const ARG_VALUE* pArgValue);
// The same for a given rom-written flag: what an update would end with.
BYTE FlashCompleteStatusFor(BYTE bRomWritten, const ARG_VALUE* pArgValue);
// Function 16h with no action and clear CMOS set ("-C").
bool ClearCmosByFlashComplete(ARG_VALUE* pArgValue);
// Present for OEM builds and never called: the firmware acts on 16h itself.
void SystemCtrlAfterFlashComplete(BYTE byPlatformAction);
