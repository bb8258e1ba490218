// The wrappers of the feature functions: EC (20h-22h), ME (30h, 31h), extra
// data (41h, 42h, 47h), the firmware's checks and OEM data (43h-46h), OEM
// secure flash (4Ch), the image-specific check (4Dh), reserved memory (4Eh),
// the tool-master hand-off (50h, 51h), and the two doors that do not use the
// interface's command value: the HDCP key and the OEM password calls.
//
// Each takes one physical buffer, copies its inputs in, makes one SMI, copies
// the outputs back and frees the buffer. The status is the answer byte AL as
// it came, or 185 (no physical buffer), 202 (a NULL argument) or 179 (an
// argument out of range, or a buffer copy refused) without an SMI; the OEM
// password calls map their own results.
#pragma once

#include "KavritTypes.h"

// The fixed sizes of the records these functions carry.
constexpr DWORD EC_PART_INFO_SIZE = 52;
constexpr DWORD EC_READ_REQUEST_SIZE = 10;
constexpr DWORD EC_READ_OUTPUT_SIZE = 0x10000;
constexpr DWORD ME_PART_REQUEST_SIZE = 4096;
constexpr DWORD IMAGE_CHECK_BLOCK_MAX = 0x10000;
constexpr DWORD OEM_PASSWORD_BUFFER_SIZE = 64;

// --- EC and ME -----------------------------------------------------------------

int ZYREcWrite(const BYTE* pbyBlock, DWORD dwSize, BYTE byMode, BYTE byIndex);
// *pbyCode: the size code in (CH), the firmware's code out (CL, after any SMI);
// the record comes back on 00h.
int ZYRGetEcPartInfo(BYTE* pbyCode, BYTE* pbyRecord, DWORD dwSize);
// The output area is loaded from pbyOutput before the call and comes back on
// 00h; *pdwEcx after any SMI.
int ZYREcRead(const BYTE* pbyRequest, DWORD dwRequestSize, BYTE* pbyOutput, DWORD dwOutputSize, DWORD* pdwEcx);
int ZYRGetMePartInfo(BYTE byCh, BYTE* pbyBuffer, DWORD dwSize, BYTE* pbyCl);
int ZYRMeWrite(const BYTE* pbyBlock, DWORD dwSize, BYTE byMode, BYTE byIndex);

// --- Extra data, checks and OEM data ----------------------------------------------

// One buffer of request + answer size; the answer is read from its start.
int ZYRExtraDataCommunication(const BYTE* pbyRequest, DWORD dwRequestSize, BYTE* pbyAnswer, DWORD dwAnswerSize);
int ZYRExtraDataWrite(BYTE byCommand, DWORD dwSize, const BYTE* pbyData, BYTE byIndex);
// The size goes in the 4-byte value area; output and value come back on 00h.
int ZYRExtraDataRead(BYTE* pbyOutput, DWORD dwSize, DWORD* pdwValue);
// The record holds a password: it is wiped from physical memory after the call.
int ZYRCheckPasswordByBios(BYTE* pbyRecord, DWORD dwSize);
// The output is read from the start of the second input's area, on 00h.
int ZYRPassFlashSettings(const BYTE* pbyFirst, DWORD dwFirstSize, const BYTE* pbySecond, DWORD dwSecondSize,
                         BYTE* pbyOutput, DWORD dwOutputSize);
int ZYRCheckConditionalData(const BYTE* pbyRequest, DWORD dwRequestSize, BYTE* pbyAnswer, DWORD dwAnswerSize);
int ZYRGetOem1InfoExt(DWORD* pdwEcx, BYTE* pbyFirst, DWORD dwFirstSize, BYTE* pbySecond, DWORD dwSecondSize);

// --- Secure, image and hand-off functions -------------------------------------------

// The list alone crosses the physical buffer; ECX carries the image's size
// (the image lies where the list names it). *pdwEcx after any SMI: CL in the
// low byte.
int ZYROemSecureFlash(const BYTE* pbyList, DWORD dwListSize, DWORD dwEcx, DWORD dwEdi, DWORD* pdwEcx, BYTE* pbyAh);
// *pdwSize in: the block's size (at most 64 KB); out: the firmware's ECX.
int ZYRPassingImageSpecificCheck(DWORD* pdwSize, const BYTE* pbyBlock, DWORD* pdwEdi, DWORD* pdwEsi);
int ZYRGetReserveMemory(DWORD* pdwAddress, DWORD* pdwSize);
// A NULL data pointer sends EDI 0 and takes no buffer.
int ZYRToolMasterPassImage(const BYTE* pbyData, DWORD dwSize, DWORD* pdwEcx);
int ZYRInformBiosWriteImage(DWORD dwEsi, DWORD dwEcx, DWORD dwEdi, BYTE* pbyCl);

// --- Doors ---------------------------------------------------------------------

int ZYRReadHdcpKey(BYTE* pbyBuffer, DWORD dwSize);
int ZYRWriteHdcpKey(const BYTE* pbyKey, DWORD dwSize);
// 0 installed (ECX non-zero), 16 none, 177 refused, 239 not supported.
int ZYROemSmiQ07CheckKVW();
// 0 with the firmware's ECX, 16 (bit 3), 177, 239.
int ZYROemSmiQ07CheckFlashMVQ(DWORD* pdwEcx);
// 0 accepted, 179/194/200 by the answer's bits 2, 1, 0, 177, 239; 185 no
// buffer. The text (at most 63 characters) is wiped from physical memory.
int ZYROemSmiQ07CheckPasswd(const char* pcPassword);
