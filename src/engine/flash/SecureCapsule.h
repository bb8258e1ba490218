// The secure capsule function (48h): the probe that tells whether the
// platform takes a capsule and by which route, and the writer that hands a
// signed image over by memory pieces, through the firmware's reserved buffer
// or as a file on the EFI system partition.
#pragma once

#include "base/ArgValue.h"
#include "KavritTypes.h"
#include "engine/flash/SecureFlash.h"

constexpr int SECURE_ROUTE_NONE = 0;
constexpr int SECURE_ROUTE_MEMORY = 1;
constexpr int SECURE_ROUTE_ESP = 2;

constexpr DWORD CAPSULE_PIECE_LIST_SIZE = 32776;
constexpr DWORD CAPSULE_EXT_INFO_SIZE = 9;

// The route mask; marks the platform as capsule-capable unless it is 0.
int SecureUpdateConditionCheck();

// The whole capsule run: hand-over, the settings variable, the after-flash
// action. False (message 204, code 46 unless one was recorded) when the
// firmware did not take the capsule.
bool RunSecureCapsuleFlash(const char* pcPath, ARG_VALUE* pArgValue, BYTE* pbRomWritten);
bool SMI_SecureCapsuleFlash(const char* pcPath, BYTE* pbyMode);
bool FuncSecureCapsuleFlash(SECURE_FLASH_BUFFER* pBuffer);
bool FuncSecureCapsuleFlashFor83h(SECURE_FLASH_BUFFER* pBuffer);

// Physical pieces: each stays in place until freed, after 48h returned.
bool CapsuleAllocPiece(const SECURE_FLASH_BUFFER* pBuffer, CAPSULE_PIECE_LIST* pList, DWORD dwOffset,
                       DWORD dwPieceSize, DWORD dwIndex, DWORD* pdwAddress);
bool AllocPhysPiece(const BYTE* pbySource, DWORD dwSize, DWORD* pdwAddress);
bool FreePhysPiece(DWORD dwAddress);
// Empties the registry without freeing: for a reset of the memory host too.
void ForgetPhysPieces();
// Frees the list's pieces 0 .. dwCount - 1, last first.
void FreeCapsulePieces(const CAPSULE_PIECE_LIST* pList, DWORD dwCount);

// The capsule file on the EFI system partition. pcPath is a DOS path
// (CapsuleDir + "\tovcap.bin"); a write that stops short leaves no file.
bool WriteBufferToESP(const BYTE* pbyData, DWORD dwSize, const char* pcPath);
