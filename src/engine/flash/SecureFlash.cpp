#include "engine/flash/SecureFlash.h"

#include <cstring>
#include <string>

#include "engine/firmware/FirmwareVariables.h"
#include "engine/flash/FlashComplete.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "base/RunBuffers.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxDpmi.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/ArgValue.h"
#include "base/PackageMode.h"

SECURE_FLASH_BUFFER g_sSecureFlashBuffer = {};

namespace {

using namespace MessageNumber;

constexpr DWORD SECURE_FLASH_INFO_ROOM = 8192;
constexpr DWORD SECURE_FLASH_INFO_MIN = 12;  // the address at bytes 4 to 11
constexpr DWORD SECURE_FLASH_INFO_ADDRESS = 4;
constexpr DWORD SECURE_WINDOW_SIZE = 0x1400000;  // 20 MB from the 4 MB boundary
constexpr DWORD SECURE_WINDOW_ALIGN = 0x400000;
constexpr QWORD PHYS_ADDRESS_END = 0x100000000ull;
constexpr BYTE MODE_POWER_OFF = 2;
// A mode other than these two leads to a reboot, as ActionOfMode shows.
constexpr BYTE MODE_NOTHING = 3;

BYTE g_bOemSecurePlatform = 0;
BYTE g_bSecureFlashCompleted = 0;

// The length of an open file, when it fits 32 bits.
bool OpenFileLength(FILE* pFile, DWORD* pdwLength) {
  // Measures by seeking to the end and back. Success therefore also means that the file stands at
  // its start again, which ReadImageFile relies on.
  if (ZYRFseek(pFile, 0, SEEK_END) != 0) return false;
  const long lLength = ZYRFtell(pFile);
  if (lLength < 0 || static_cast<unsigned long>(lLength) > 0xFFFFFFFFul || ZYRFseek(pFile, 0, SEEK_SET) != 0) {
    return false;
  }
  *pdwLength = static_cast<DWORD>(lLength);
  return true;
}

int TakeImage(const BYTE* pbySource, DWORD dwSize) {
  if (dwSize > SECURE_FLASH_DATA_MAX) return SECURE_LOAD_TOO_LARGE;
  // One byte at least, so that an empty image still has a buffer to name.
  g_sSecureFlashBuffer.pbyData = static_cast<BYTE*>(ZYRMalloc(dwSize != 0 ? dwSize : 1));
  if (g_sSecureFlashBuffer.pbyData == nullptr) return SECURE_LOAD_NO_MEMORY;
  if (dwSize != 0) ZYRCopyMem(g_sSecureFlashBuffer.pbyData, pbySource, dwSize);
  // The size is set only once the data is in place; until then the record still says 0 from the
  // reset.
  g_sSecureFlashBuffer.dwSize = dwSize;
  return SECURE_LOAD_OK;
}

int ReadImageFile(const char* pcPath) {
  FILE* pFile = ZYRFopen(pcPath, "rb");
  if (pFile == nullptr) return SECURE_LOAD_OPEN_FAILED;
  DWORD dwSize = 0;
  if (!OpenFileLength(pFile, &dwSize)) {
    ZYRFclose(pFile);
    return SECURE_LOAD_OPEN_FAILED;
  }
  // Checked before the allocation, so an oversized file never costs a large heap request.
  if (dwSize > SECURE_FLASH_DATA_MAX) {
    ZYRFclose(pFile);
    return SECURE_LOAD_TOO_LARGE;
  }
  // The record owns the buffer from here on. If the read below falls short, the buffer stays there
  // with size 0 until the next ResetSecureFlashBuffer frees it.
  g_sSecureFlashBuffer.pbyData = static_cast<BYTE*>(ZYRMalloc(dwSize != 0 ? dwSize : 1));
  if (g_sSecureFlashBuffer.pbyData == nullptr) {
    ZYRFclose(pFile);
    return SECURE_LOAD_NO_MEMORY;
  }
  const size_t nRead = dwSize != 0 ? ZYRFread(g_sSecureFlashBuffer.pbyData, 1, dwSize, pFile) : 0;
  ZYRFclose(pFile);
  // A file that shrank under us is not the image that was checked.
  if (nRead != dwSize) return SECURE_LOAD_OPEN_FAILED;
  g_sSecureFlashBuffer.dwSize = dwSize;
  return SECURE_LOAD_OK;
}

// Reboot is the fallback, so modes such as 0 and 1 or an unknown value from the firmware or the
// ini restart the machine.
BYTE ActionOfMode(BYTE byMode) {
  if (byMode == MODE_POWER_OFF) {
    LogPrint("SecureFlashShutDown", "Power Off\n");
    return FLASH_COMPLETE_ACTION_SHUTDOWN;
  }
  if (byMode == MODE_NOTHING) {
    LogPrint("SecureFlashShutDown", "Do Nothing\n");
    return FLASH_COMPLETE_ACTION_NONE;
  }
  LogPrint("SecureFlashShutDown", "Reboot\n");
  return FLASH_COMPLETE_ACTION_REBOOT;
}

// The firmware's image buffer: the address at bytes 4 to 11 of "SecureFlashInfo".
bool ReadFirmwareImageAddress(QWORD* pqwAddress) {
  static BYTE s_abyInfo[SECURE_FLASH_INFO_ROOM];
  std::memset(s_abyInfo, 0, sizeof(s_abyInfo));
  DWORD dwSize = sizeof(s_abyInfo);
  // Fewer than 12 bytes would cut into the address, and its tail would then be read as the zeros
  // of the cleared buffer.
  if (!SMI_VariableRead("SecureFlashInfo", s_abyInfo, &dwSize, true) || dwSize < SECURE_FLASH_INFO_MIN) {
    ShowMessage(MESSAGE_READ_VARIABLE_ERROR, "");
    return false;
  }
  std::memcpy(pqwAddress, s_abyInfo + SECURE_FLASH_INFO_ADDRESS, sizeof(*pqwAddress));
  return true;
}

}  // namespace

void ResetSecureFlashBuffer() {
  // The pointer is lost when the record is cleared on the next line, so the free has to come
  // first.
  if (g_sSecureFlashBuffer.pbyData != nullptr) ZYRFree(g_sSecureFlashBuffer.pbyData);
  g_sSecureFlashBuffer = SECURE_FLASH_BUFFER{};
}

int LoadSecureFlashImage(const char* pcPath) {
  ResetSecureFlashBuffer();
  // A package's chosen image section, not whatever section the package starts with.
  if (IsSinglePackageMode()) {
    if (g_pbyFileImgBuf == nullptr) return SECURE_LOAD_NO_MEMORY;
    return TakeImage(g_pbyFileImgBuf, g_dwPackModeFdSize);
  }
  return ReadImageFile(pcPath);
}

// Checks the address, the fit and the reachability of the window before the first byte is written.
// The list is filled only after the copy succeeded, so on failure it is left as it was.
bool SecureImageMemorySetup(DWORD dwSize, const BYTE* pbyImage, CAPSULE_PIECE_LIST* pList) {
  QWORD qwAddress = 0;
  if (!ReadFirmwareImageAddress(&qwAddress)) return false;
  // Address 0 or one above 4 GB would put the image over low or wrong memory.
  if (qwAddress == 0 || qwAddress > 0xFFFFFFFFull) {
    ShowMessage(MESSAGE_MAPPING_ERROR, "");
    return false;
  }
  const DWORD dwAddress = static_cast<DWORD>(qwAddress);
  const DWORD dwOffset = dwAddress % SECURE_WINDOW_ALIGN;
  LogPrint(__func__, "dwDataSize : 0x%X, 0x%X\n", dwSize, dwAddress);
  // The window starts at the 4 MB boundary below the address, so the offset uses up part of it.
  // Address 0x7F500000 has base 0x7F400000 and offset 0x100000, which leaves 0x1300000 bytes (19
  // MB). The 64-bit sum keeps a huge size from wrapping round to a small one.
  if (QWORD{dwOffset} + dwSize > SECURE_WINDOW_SIZE) {
    ShowMessage(MESSAGE_SECURE_BUFFER_TOO_SMALL, "");
    return false;
  }
  // The window the firmware keeps must be reachable whole; only the image's
  // own bytes are then written into it.
  const DWORD dwBase = dwAddress - dwOffset;
  DWORD dwLinear = 0;
  if (QWORD{dwBase} + SECURE_WINDOW_SIZE > PHYS_ADDRESS_END || !DpmiMapPhysical(dwBase, SECURE_WINDOW_SIZE, &dwLinear)) {
    ShowMessage(MESSAGE_MAPPING_ERROR, "");
    return false;
  }
  // The mapping was only a test of reach; the write below takes the physical address itself.
  DpmiUnmapPhysical(dwLinear);
  if (dwSize != 0 && !ZYRWritePhyMem(dwAddress, 0, pbyImage, dwSize)) {
    ShowMessage(MESSAGE_MAPPING_ERROR, "");
    return false;
  }
  std::memset(pList, 0, sizeof(*pList));
  pList->dwCount = 1;
  pList->asPiece[0].qwSize = dwSize;
  pList->asPiece[0].qwPhysicalAddress = dwAddress;
  LogPrint(__func__, "dwCount : 0x%X, qwAddress : 0x%X, dwDataSize : 0x%X\n", pList->dwCount, dwAddress, dwSize);
  return true;
}

void SecureFlashShutDown(BYTE byMode, ARG_VALUE* pArgValue, BYTE* pbRomWritten) {
  LogEnterFunction(__func__, "");
  (void)pbRomWritten;  // the completion record reads g_bRomWritten itself
  const bool bOverride = g_sIniValue.sFlashSecureBiosOverride.bEnableFlashSecureBiosOverride != 0;
  if (bOverride) byMode = static_cast<BYTE>(g_sIniValue.sFlashSecureBiosOverride.iAction);
  // Comes after the ini override and so wins over it: on an OEM secure platform a requested return
  // to DOS turns any mode into doing nothing.
  if (IsOemSecurePlatform() && pArgValue->bRet2Dos) byMode = MODE_NOTHING;
  const BYTE byAction = ActionOfMode(byMode);
  // Under the override the final action, including a change made by the line above, also replaces
  // the ini's completion setting.
  if (bOverride) g_sIniValue.sFlashComplete.cAction = byAction;
  LogLeaveFunction(__func__, "");
  CloseLogFile();
  // Set before the completion call, so code that runs within that call already sees the run as
  // completed.
  g_bSecureFlashCompleted = 1;
  SMI_FlashComplete(byAction, 0, pArgValue);
}

bool IsSecureFlashCompleted() { return g_bSecureFlashCompleted != 0; }

void ResetSecureFlashState() {
  ResetSecureFlashBuffer();
  g_bOemSecurePlatform = 0;
  g_bSecureFlashCompleted = 0;
}

void SetOemSecurePlatform(BYTE bValue) { g_bOemSecurePlatform = bValue; }

bool IsOemSecurePlatform() { return g_bOemSecurePlatform != 0; }

bool LeaveSecureHandOff(const char* pcFunction, const char* pcDriverCall, bool bCalled, BYTE byReturn) {
  if (!bCalled) {
    const std::string sNote = std::string(" (CallDriver ") + pcDriverCall + " fail)";
    LogLeaveFunction(pcFunction, sNote.c_str());
    return false;
  }
  if (byReturn != OVRIX_SUCCESS) {
    LogLeaveFunction(pcFunction, " (byBiosReturn != OVRIX_SUCCESS)");
    return false;
  }
  LogLeaveFunction(pcFunction, "");
  return true;
}
