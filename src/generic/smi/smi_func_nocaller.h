// Firmware calls that no flow of the program reaches: the callback-id calls
// (function 52h and the "$WOB" door), the boot-type functions (53h), a single
// block of the secure capsule call (48h), the SMBIOS and GPNV functions behind
// the SMBIOS door (command byte 47h, "$YRM"), and the two system controls
// (a hard reset, an ACPI S5 soft-off). Each follows the wrapper pattern: one
// physical buffer, inputs in, one call, outputs back, the buffer freed.
#pragma once

#include "KavritTypes.h"

// "$YRM" in memory order: '$' in bits 0-7.
constexpr DWORD SMBIOS_SIGNATURE = DWORD{'M'} << 24 | DWORD{'R'} << 16 | DWORD{'Y'} << 8 | DWORD{'$'};
constexpr BYTE SMBIOS_COMMAND = 0x47;

constexpr WORD RESET_CONTROL_PORT = 0xCF9;
constexpr BYTE RESET_CONTROL_FULL_RESET = 0x06;
constexpr BYTE ACPI_S5_DEFAULT_SLP_TYP = 0x07;

// --- Callbacks (52h, "$WOB") ------------------------------------------------------

// The callback list: a 32-bit entry count, then per entry a 16-bit callback id
// and the entry's name with its NUL. Its size is 4 + the sum of name length + 3.
constexpr DWORD CALLBACK_LIST_HEAD_SIZE = 4;
// Statuses of the result area's entries.
constexpr WORD CALLBACK_STATUS_DONE = 0;
constexpr WORD CALLBACK_STATUS_DONE_NO_WRITE = 2;
// What a walk of the result area gives: done, done but the variable is not to
// be written, or failed.
constexpr int CALLBACK_WALK_DONE = 0;
constexpr int CALLBACK_WALK_DONE_NO_WRITE = 2;
constexpr int CALLBACK_WALK_FAILED = -1;

// 0 with the size, -1 for a NULL list.
int GetCallbackListSize(const BYTE* pbyList, DWORD* pdwSize);
// The "$WOB" call with the caller's EAX: the firmware's answer byte; -1 for a
// NULL list (or NULL data of a non-zero size). The data comes back unless an
// entry failed.
int ZYRCallbackID(const BYTE* pbyList, BYTE* pbyData, DWORD dwDataSize, DWORD dwEax);
// Function 52h with a callback record: the walk's result (0, 2 or -1); -1 also
// for a NULL list or record and for any answer but 00h.
int ZYROVRIXCallbackID(const BYTE* pbyList, BYTE* pbyRecord, DWORD dwRecordSize);

#pragma pack(push, 1)
struct ZYR_SMI_CB_HDR {
  BYTE byType;
  DWORD dwResult;
  WORD wTotalSize;  // the header with the data that follows it
};
#pragma pack(pop)
static_assert(sizeof(ZYR_SMI_CB_HDR) == 7, "wire format");

// Function 52h with a header and its data (wTotalSize bytes at pHeader): the
// answer byte; 239 at once for EFh or 03h; 202 NULL, 179 a total size below
// the header's own.
int ZYRSmiCallBack(ZYR_SMI_CB_HDR* pHeader);

// --- Boot type (53h) --------------------------------------------------------------
// The buffer's first 32-bit word is its own size in bytes (at least 4). The
// answer byte; 202 for a NULL buffer, 179 for a size below 4. The getters give
// the buffer back whatever the answer.
int ZYRSetBootTypeOrderInfo(BYTE* pbyBuffer);
int ZYRGetBootTypeOrderInfo(BYTE* pbyBuffer);
int ZYRSetCurrentBootTypeInfo(BYTE* pbyBuffer);
int ZYRGetCurrentBootTypeInfo(BYTE* pbyBuffer);
int ZYRGetBootTypeName(BYTE* pbyBuffer);

// --- Secure capsule block (48h) ---------------------------------------------------

constexpr DWORD CAPSULE_BLOCK_SIZE = 4096;
constexpr DWORD CAPSULE_BLOCK_RECORD_SIZE = 24;  // bytes 0-3 and 8-23 are sent
// Mapped (0, 239, 177); 2 without memory for the block; 202 for NULL.
int ZYRSecureCapsuleBlock(const BYTE* pbyRecord, DWORD dwEcx);

// --- SMBIOS and GPNV (47h, "$YRM") ------------------------------------------------

// Revision (1), number of structures (2), largest structure size (2), table
// address (4), table length (2); zero unless the answer is 00h.
constexpr DWORD DMI_INFO_RESULT_SIZE = 11;
int ZYRSmiDumpDmiInfo(BYTE* pbyResult);
// The structure of the handle, cut to dwStructureSize bytes, whatever the
// answer; the answer byte.
int ZYRSmiDumpDmiRawData(WORD wHandle, BYTE* pbyStructure, DWORD dwStructureSize);
constexpr DWORD DMI_MODIFY_DATA_SIZE = 271;
int ZYRSmiModifyDmi(const BYTE* pbyData);

struct SMBIOS_CONTROL_REQUEST {
  WORD wSubFunction;
  BYTE byControl;
  DWORD dwData;  // sub-function 0: the firmware's data word, on 00h
};
// The answer byte; -1 without heap memory, -2 without a physical buffer, 202 NULL.
int ZYRSmbios_Control(SMBIOS_CONTROL_REQUEST* pRequest);
int ZYRSmbiosControlDefault();

// GPNV size (2), handle (2), minimum read/write size (2), storage base (4);
// zero unless the answer is 00h.
constexpr DWORD GPNV_INFO_RESULT_SIZE = 10;
int ZYRDumpGpnvInfo(BYTE* pbyResult);

constexpr DWORD GPNV_DATA_MAX = 32768;
struct GPNV_REQUEST {
  WORD wHandle;
  WORD wLockWord;
  WORD wDataSize;  // at most GPNV_DATA_MAX
  WORD wSelector0;
  WORD wSelector1;
  BYTE abyData[GPNV_DATA_MAX];
};
// As ZYRSmbios_Control; 179 for a data size above GPNV_DATA_MAX.
int ZYRDumpGpnvRawData(GPNV_REQUEST* pRequest);
int ZYRSetGpnvLog(GPNV_REQUEST* pRequest);

// --- System controls --------------------------------------------------------------

// 06h to the reset-control port: a full system reset.
void HardResetSystem();
// ACPI S5 soft-off: the sleep type of "_S5" (7 when the DSDT has none) into
// the PM1a control register, then SLP_EN.
void ZYRShutdownSystem();
