// Function 10h, the handshake of every run: whether the interface is there,
// its version, the platform's vendor id, the AC and battery state, a flags
// word and the firmware's command permission bitmap; then the power policy and
// the extra options of "vendor.opt".
#pragma once

#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "KavritTypes.h"

// The request that opens the function-10h buffer.
constexpr DWORD TOOL_ID_RECORD_SIZE = 19;
// The buffers the two callers of function 10h offer.
constexpr DWORD OVRIX_SUPPORT_BUFFER_SIZE = 512;
constexpr DWORD POWER_STATUS_BUFFER_SIZE = 200;

// Offsets of the answer the firmware writes over the request.
constexpr DWORD OVRIX_ANSWER_AC = 0;
constexpr DWORD OVRIX_ANSWER_BATTERY_LIFE = 1;
constexpr DWORD OVRIX_ANSWER_BATTERY_BOUND = 2;
constexpr DWORD OVRIX_ANSWER_FLAGS = 3;
constexpr DWORD OVRIX_ANSWER_FLAGS2 = 7;
constexpr DWORD OVRIX_ANSWER_VENDOR_ID = 11;
// A battery life above this means the platform has no battery.
constexpr BYTE BATTERY_LIFE_MAX = 100;
// Flags word: the firmware forbids reading "vendor.opt".
constexpr DWORD OVRIX_FLAG_NO_VENDOR_OPT = 1u << 30;
// The command filter block: signature, u32 total length, bitmap.
constexpr DWORD CMD_FILTER_HEAD_SIZE = 12;
// The interface versions that matter: at or below the first the tool cannot be
// used; above the second the firmware has the anti-theft query.
constexpr DWORD OVRIX_VERSION_OLDEST_REFUSED = 0x1503;
constexpr DWORD OVRIX_VERSION_BEFORE_ANTI_THEFT = 0x1804;
// The vendor id that, with the RSDP OEM id "TORVEX", stands for VENDOR_ID_TORVEX.
constexpr WORD VENDOR_ID_TORVEX_REVISION_SOURCE = 0x1656;
// What "vendor.opt" may hold: its text is ended within this buffer.
constexpr DWORD VENDOR_OPT_BUFFER_SIZE = 1024;
constexpr const char* VENDOR_OPT_FILE_NAME = "vendor.opt";

// Results of SMI_IsSupportOvrix.
constexpr int OVRIX_SUPPORT_OK = 1;
constexpr int OVRIX_SUPPORT_VENDOR_OPT_REFUSED = 0;
constexpr int OVRIX_SUPPORT_CALL_FAILED = -2;
constexpr int OVRIX_SUPPORT_NOT_SUPPORTED = -3;
constexpr int OVRIX_SUPPORT_POWER_REFUSED = -4;

// What the main flow keeps of the answer; it hands the filter fields to the
// permission filter and frees the bitmap on every path.
struct OVRIX_SUPPORT_INFO {
  BYTE byAcAdapter;
  BYTE byBatteryLife;
  BYTE byBatteryBound;
  DWORD dwReserved;  // not filled
  DWORD dwFlags;
  DWORD dwFlags2;
  WORD wVendorId;  // not filled: the vendor id goes to SetVendorId
  DWORD dwFilterLength;
  BYTE* pbyFilterTable;  // heap copy of the bitmap, or null
};

struct POWER_STATUS {
  BYTE bAcPresent;
  BYTE bBatteryPresent;
  BYTE byBatteryLife;   // percent
  BYTE byBatteryBound;  // percent
};

extern POWER_STATUS g_sPowerStatus;

// A null destination writes nothing.
void BuildToolIdRecord(BYTE* pbyDestination);

// 1 success; 0 a "vendor.opt" word was refused; -2 the call failed (or its
// filter block is malformed); -3 not supported or version refused; -4 the power
// policy refused the run.
int SMI_IsSupportOvrix(OVRIX_SUPPORT_INFO* pSupportInfo, POWER_STATUS* pPowerStatus, ARG_VALUE* pArgValue,
                       GUID* pVariableGuid, char* pcEraseVariableFile, char* pcIniDir);

// A fresh AC and battery reading; reports a failure (message and return code).
bool GetPowerStatus(BYTE* pbAcPresent, BYTE* pbBatteryPresent, BYTE* pbyBatteryLife);
// The same reading without a report: for a refresh whose failure only means the
// first reading stays.
bool ReadPowerStatusQuiet(BYTE* pbAcPresent, BYTE* pbBatteryPresent, BYTE* pbyBatteryLife);

// The "$CMDFILT" block of a 10h answer. True with length 0 and no copy when the
// answer holds none; true with a heap copy (the caller frees it) when the block
// lies whole inside the answer; false when its length is below the head or it
// runs past the answer.
bool ExtractCommandFilter(const BYTE* pbyAnswer, DWORD dwAnswerSize, DWORD* pdwLength, BYTE** ppbyTable);

// The words "vendor.opt" added in this run, as they were handed to the parser;
// the permission filter checks them as it checks the command line.
int GetVendorOptionCount();
const char* GetVendorOption(int iIndex);
// Forgets them, for a fresh run in the same process.
void ResetVendorOptions();
