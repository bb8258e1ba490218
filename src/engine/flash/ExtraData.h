// Extra data (customize data): typed blocks the firmware keeps for the
// platform outside the BIOS image. Function 41h announces a type and its size
// in an "$EDI" record and answers what the firmware can take; function 42h
// carries the data in 64 KB pieces, the last one marked. The -EDT command, the
// PFAT writer and its support probe all go through here.
#pragma once

#include "base/ArgValue.h"
#include "KavritTypes.h"

constexpr BYTE EXTRA_DATA_TYPE_PFAT_BLOCK = 0x58;
constexpr BYTE EXTRA_DATA_TYPE_PFAT_STATUS = 0x5A;
constexpr BYTE EXTRA_DATA_SIZE_EXPLICIT = 0xFF;
constexpr BYTE EXTRA_DATA_COMMAND_MORE = 0xEF;
constexpr BYTE EXTRA_DATA_COMMAND_LAST = 0x00;
constexpr DWORD EXTRA_DATA_PIECE_SIZE = 0x10000;
// The piece index travels in 8 bits.
constexpr DWORD EXTRA_DATA_MAX_PIECES = 255;
constexpr QWORD EXTRA_DATA_MAX_SIZE = QWORD{EXTRA_DATA_MAX_PIECES} * EXTRA_DATA_PIECE_SIZE;

// The "$EDI" record: 14 bytes of request, 52 of answer over the same place.
constexpr DWORD EXTRA_DATA_REQUEST_SIZE = 14;
constexpr DWORD EXTRA_DATA_ANSWER_SIZE = 52;

// False only when function 41h answers "not supported" (EFh).
bool SMI_IsCustomizeDataSupported();
// 1 when the firmware takes dwSize bytes of the type; 0 refused, with the
// message and code given. The answer's two values go to the outputs (either may be null).
int SMI_CustomizeDataQuery(BYTE byType, BYTE bySizeCode, DWORD dwSize, DWORD* pdwValue0, DWORD* pdwValue1);
int SMI_CustomizeDataCommunication(BYTE byType, DWORD dwSize);
// Every piece through 42h; 1 when all were taken.
int SMI_CustomizeDataWrite(DWORD dwSize, const BYTE* pbyData);
// One 42h transfer with the caller's command byte and index (error class 7 on failure).
int SMI_CustomizeDataWriteBlock(BYTE byCommand, const BYTE* pbyData, DWORD dwSize, BYTE byIndex);
int SendCustomizeData(BYTE byType, const BYTE* pbyData, DWORD dwSize);
// Every -EDT item in order; 0 at the first that fails (those before it stay sent).
int UpdateCustomizeDataFromFile(const EDT_ARGUMENT* psItems);

// The extra-data buffer table, released at the end of every run.
extern void* g_apvExtraDataBuffer[EXTRA_DATA_BUFFER_COUNT];
void FreeExtraDataBuffers();
