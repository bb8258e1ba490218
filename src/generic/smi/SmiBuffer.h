// Physical buffers for firmware calls: where they come from (the buffer mode,
// chosen once at start-up), taking and releasing them, copying into and out of
// them, and the record of the firmware's reserved buffer.
#pragma once

#include "KavritTypes.h"

typedef int SMI_MEM_TYPE;

// Buffer modes (g_iSmiMemType): where the firmware's physical buffers come from.
constexpr int SMI_MEM_NONE = 0;
constexpr int SMI_MEM_DOS = 2;
constexpr int SMI_MEM_ACPI_TABLE = 3;
constexpr int SMI_MEM_RESERVED = 4;
constexpr int SMI_MEM_CMD_BUF_V2 = 5;

int GetSmiMemType();

// One per call, on the wrapper's stack, zeroed first.
struct SMI_BUFFER {
  int iSelector;      // the DOS block's selector (memory type 2 only)
  DWORD dwPhysAddr;   // what the firmware is given
  DWORD dwSize;       // the size asked for
  SMI_MEM_TYPE MemType;  // 2 DOS memory; 3-5 the reserved buffer, by the mode it was taken under
};

// The firmware's reserved buffer, from function 83h or the "OVRI" table. It
// exists when both address and size are non-zero and it ends at or below 4 GB.
// GetImageBuffer may split it: dwSize then is the command part only.
struct RESERVED_MEM_RECORD {
  DWORD dwAddress;
  DWORD dwSize;
  DWORD dwImageBuffer;
  DWORD dwImageSize;
};

extern SMI_MEM_TYPE g_iSmiMemType;
extern RESERVED_MEM_RECORD g_sReservedMem;

// Chooses mode 4, 3 or 2 when no mode is set yet; always 0.
int InitAcpiCmdBuf();
void SetSmiMemType(SMI_MEM_TYPE iMemType);

// Function 83h into g_sReservedMem (cleared first by InitAcpiCmdBuf).
BYTE LoadReservedMemRecord();
RESERVED_MEM_RECORD* GetReservedMemRecord();
// Function 83h: each output is stored only on 00h and only where its pointer is not NULL.
BYTE ZYRGetReservedMemOVRIX(DWORD* pdwAddress, DWORD* pdwSize, DWORD* pdwImageBuffer, DWORD* pdwImageSize);
// The "OVRI" table's buffer, asked for once per run; the caller's variables
// are written only when both values are non-zero.
void GetAcpiCmdBuffer(DWORD* pdwAddress, DWORD* pdwSize);

// False when the reserved buffer is too small for the request (modes 3-5 never
// fall back to DOS memory) or the host has no DOS memory for it.
bool AllocSmiBuffer(DWORD dwSize, SMI_BUFFER* pSmiBuffer);
void FreeSmiBuffer(SMI_BUFFER* pSmiBuffer);
// Whether a call can have a buffer of dwSize bytes in the current mode: one
// is taken and given back at once, so a walk of many calls can learn its
// limit before the first of them.
bool CanTakeSmiBuffer(DWORD dwSize);
// The size of the reserved buffer that every call shares in modes 3-5; 0 when
// the calls take DOS memory.
DWORD GetSharedSmiBufferSize();
// Copies into and out of a buffer. False, with "Access is out of range." on the
// console, when the range passes the buffer's end; false too for an unknown
// memory type or a refused physical access. A wrapper answers 179 then and
// makes no SMI.
bool SmiBufferWrite(SMI_BUFFER* pSmiBuffer, DWORD dwOffset, const BYTE* pbySrc, DWORD dwSize);
bool SmiBufferRead(SMI_BUFFER* pSmiBuffer, DWORD dwOffset, BYTE* pbyDst, DWORD dwSize);
// Zeroes dwSize bytes from dwOffset (for buffers that held a secret).
bool SmiBufferClear(SMI_BUFFER* pSmiBuffer, DWORD dwOffset, DWORD dwSize);

// One DOS memory block of (dwSize + 15) / 16 paragraphs, at least one; a size
// whose paragraph count does not fit the host's 16 bits is refused.
bool AllocDosMemory(DWORD dwSize, DWORD* pdwPhysAddr, SMI_BUFFER* pSmiBuffer);

// The dword at dwAddress + 4 * dwIndex anywhere in physical memory, through a
// fresh mapping and descriptor; FFFFFFFFh when the host refuses either.
DWORD ReadPhysDwordBySelector(DWORD dwAddress, DWORD dwIndex);
// 1, 2 or 4 bytes at dwAddress + dwOffset; any other width does nothing.
void WritePhysBySelector(DWORD dwAddress, DWORD dwOffset, DWORD dwValue, DWORD dwWidth);
// The same, telling whether the host made every step.
bool ReadPhysDwordChecked(DWORD dwAddress, DWORD* pdwValue);
bool WritePhysChecked(DWORD dwAddress, DWORD dwValue, DWORD dwWidth);

// Back to no mode, no reserved buffer, the "OVRI" table not asked yet.
void ResetSmiBufferState();

// Library status of a wrapper whose buffer copy was refused.
constexpr int STATUS_INVALID_PARAMETER = 179;
constexpr DWORD SMI_DOS_MAX_PARAGRAPHS = 0xFFFF;
