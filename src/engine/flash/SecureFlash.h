// What the two writers that hand a signed image to the firmware share: the
// secure flash buffer, the piece list, the firmware's own image buffer named
// by "SecureFlashInfo", and the after-flash action that ends such a run.
#pragma once

#include "base/ArgValue.h"
#include "KavritTypes.h"

constexpr DWORD SECURE_FLASH_DATA_MAX = 0x8000000;  // 128 MB: 2048 pieces of 64 KB
constexpr DWORD CAPSULE_PIECE_BYTES = 0x10000;
constexpr DWORD CAPSULE_PIECE_MAX = 2048;

#pragma pack(push, 1)
struct CAPSULE_PIECE {
  QWORD qwSize;
  QWORD qwPhysicalAddress;
};
struct CAPSULE_PIECE_LIST {
  DWORD dwCount;
  DWORD dwReserved;
  CAPSULE_PIECE asPiece[CAPSULE_PIECE_MAX];
};
#pragma pack(pop)
static_assert(sizeof(CAPSULE_PIECE_LIST) == 32776, "wire format");

// The image and the last call's answer. The image lies on the heap at its own
// size rather than in a fixed 128 MB area: only what was loaded is touched.
struct SECURE_FLASH_BUFFER {
  DWORD dwSize;
  BYTE byReturn;         // AL of the last capsule or OEM secure call
  BYTE byOut;            // CL of that call: the after-flash mode asked for
  BYTE* pbyData;         // dwSize bytes
  BYTE abyFeature[3];    // 4Ch's AH bits 0, 1 and 2, each 0 or 1
  BYTE bPermissionDeny;  // 4Ch answered 20h
};

extern SECURE_FLASH_BUFFER g_sSecureFlashBuffer;

// Frees the image and zeroes the record.
void ResetSecureFlashBuffer();
// The image to hand over: the package's image data in single-package mode,
// else the file. A file that cannot be opened gives 1, one above 128 MB gives
// 2, no memory 3 (nothing reported yet); 0 loaded.
constexpr int SECURE_LOAD_OK = 0;
constexpr int SECURE_LOAD_OPEN_FAILED = 1;
constexpr int SECURE_LOAD_TOO_LARGE = 2;
constexpr int SECURE_LOAD_NO_MEMORY = 3;
int LoadSecureFlashImage(const char* pcPath);

// Copies the image into the firmware's buffer that "SecureFlashInfo" names
// and builds the one-entry list naming it. False with message 178 (variable
// unreadable or too short), 179 (address 0, above 4 GB, or not mappable) or
// 184 (the image does not fit the 20 MB window after the address).
bool SecureImageMemorySetup(DWORD dwSize, const BYTE* pbyImage, CAPSULE_PIECE_LIST* pList);

// Turns the mode byte into the after-flash action, closes the log and sends
// the completion call. Marks the run as completed by the secure writer.
void SecureFlashShutDown(BYTE byMode, ARG_VALUE* pArgValue, BYTE* pbRomWritten);
// True once SecureFlashShutDown sent the completion call: the run ends then.
bool IsSecureFlashCompleted();
// The buffer freed and both flags clear, as at program start.
void ResetSecureFlashState();

// The OEM secure platform flag of the check phase.
// How a secure writer's hand-off call ends, logged as pcFunction leaves:
// true only when the driver call (named by pcDriverCall) was made and the
// firmware answered success.
bool LeaveSecureHandOff(const char* pcFunction, const char* pcDriverCall, bool bCalled, BYTE byReturn);

void SetOemSecurePlatform(BYTE bValue);
bool IsOemSecurePlatform();
