// The direct writer: the whole image goes to the firmware first (function
// 50h, in 64 KB pieces); then, block by block over the flash block table, the
// firmware is asked to write its part of that image (function 51h). Blocks
// marked to be skipped, or that already hold the new data, are left alone;
// every written block is read back.
#pragma once

#include "KavritTypes.h"

constexpr DWORD DIRECT_FLASH_PIECE_SIZE = 0x10000;

bool DirectFlash();
// The 50h hand-off: the piece count, then the pieces.
bool WriteImageInPieces(const BYTE* pbyData, DWORD dwSize);
// The block walk; dwBiosOffset is where the handed-over image starts in the
// part, dwHandedSize how much of the part it covers.
bool DirectFlash_InformBiosWriteImage(bool bBeep, DWORD dwBiosOffset, DWORD dwHandedSize);
// One row: 1 the walk reached the part's end, 0 done (go on), -1 no memory,
// -2 a read failed, -3 function 51h failed, -6 the read-back differs.
int DirectFlash_InformBiosWriteBlock(DWORD* pdwOffset, const BYTE* pbyData, DWORD dwRow, DWORD dwBiosOffset,
                                     DWORD dwHandedSize);

bool SMI_ToolMasterPassBegin(DWORD dwPieces);
bool SMI_ToolMasterPassBlock(const BYTE* pbyPiece, DWORD dwSize);
bool CheckToolMasterResult(int iStatus, DWORD dwOutput);
// Function 51h; *pbBusy is cleared before the call and set from CL bit 0 on
// 00h or 29h. Returns the status.
int SMI_InformBiosWriteImage(DWORD dwImageOffset, DWORD dwSize, DWORD dwAddress, BYTE* pbBusy);
