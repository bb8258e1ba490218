// -PBI: one area of the ROM map loaded from a file: the payload goes into the
// new image at the area's place and only the area's blocks are written. On a
// TORVEX platform an OEM Binary area must hold a sound firmware volume and the
// firmware password must be given before it may be written.
#include <cstdio>
#include <cstring>

#include "engine/firmware/PasswordPrompt.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/PreserveRegion.h"
#include "engine/flash/ProtectArea.h"
#include "engine/image/ImageLoad.h"
#include "engine/image/UpdateBlock.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "base/RunBuffers.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "machine/MachineConst.h"

namespace {

using namespace MessageNumber;

constexpr char FUNCTION[] = "LoadOnlyProtectAreaFromFile";
constexpr QWORD ADDRESS_SPACE_END = 0x100000000ull;
constexpr BYTE ERASED_BYTE = 0xFF;
constexpr DWORD PROTECT_MAP2_TYPES = 256;

// The firmware file system GUID 7A9354D9-0468-444A-81CE-0BF617D890DF as it
// lies in a volume header.
constexpr BYTE FILE_SYSTEM_GUID[16] = {0xD9, 0x54, 0x93, 0x7A, 0x68, 0x04, 0x4A, 0x44,
                                       0x81, 0xCE, 0x0B, 0xF6, 0x17, 0xD8, 0x90, 0xDF};
// A volume header reaches at least past its length and checksum fields.
constexpr DWORD FV_HEADER_MIN_LENGTH = FV_CHECKSUM_OFFSET + 2;

bool Leave(const char* pcNote) {
  LogLeaveFunction(FUNCTION, pcNote);
  return false;
}

bool RefuseFile(FILE* pFile, const char* pcFileName, const char* pcNote) {
  if (pFile != nullptr) ZYRFclose(pFile);
  ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcFileName);
  SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
  return Leave(pcNote);
}

// Nothing may be read into the image, nor a block marked, for an area that
// is empty or does not lie wholly in the part: its offset would land outside
// the image buffer.
bool AreaLiesInPart(DWORD dwRomBaseAddr, DWORD dwAreaAddress, DWORD dwAreaSize) {
  const QWORD qwAreaEnd = QWORD{dwAreaAddress} + dwAreaSize;
  const QWORD qwPartEnd = QWORD{dwRomBaseAddr} + GetPartSize();
  return dwAreaSize != 0 && dwAreaAddress >= dwRomBaseAddr && qwPartEnd <= ADDRESS_SPACE_END &&
         qwAreaEnd <= qwPartEnd && GetPartSize() <= g_dwImageBufferSize;
}

bool HoldsFileSystemGuid(const BYTE* pbyPayload, DWORD dwPayloadSize) {
  for (DWORD i = 0; i + sizeof(FILE_SYSTEM_GUID) <= dwPayloadSize; i++) {
    if (std::memcmp(pbyPayload + i, FILE_SYSTEM_GUID, sizeof(FILE_SYSTEM_GUID)) == 0) return true;
  }
  return false;
}

WORD ReadLe16(const BYTE* pby) { return static_cast<WORD>(pby[0] | pby[1] << 8); }

// The volume header's checksum, read only when the whole header lies in the
// payload; a header that claims more than that fails like a wrong sum.
bool HasValidFvChecksum(const BYTE* pbyPayload, DWORD dwPayloadSize) {
  if (dwPayloadSize < FV_HEADER_MIN_LENGTH) return false;
  const DWORD dwHeaderLength = ReadLe16(pbyPayload + FV_HEADER_LENGTH_OFFSET);
  if (dwHeaderLength < FV_HEADER_MIN_LENGTH || dwHeaderLength > dwPayloadSize) {
    LogPrint(FUNCTION, "FV header length 0x%X does not fit the payload of 0x%X bytes\n", dwHeaderLength, dwPayloadSize);
    return false;
  }
  const WORD wStored = ReadLe16(pbyPayload + FV_CHECKSUM_OFFSET);
  const WORD wCalculated = CalculateFvChecksum(pbyPayload);
  LogPrint(FUNCTION, "Old checksum: 0x%X, New checksum: 0x%X\n", wStored, wCalculated);
  return wStored == wCalculated;
}

// An OEM Binary area of a TORVEX platform: the firmware must know the area,
// the payload must be a firmware volume with a sound header, and the firmware
// password must pass.
bool CheckOemBinaryArea(const BYTE* pbyPayload, DWORD dwPayloadSize) {
  BYTE abyTypes[PROTECT_MAP2_TYPES] = {};
  if (!SMI_GetPlatformProtectMap2(abyTypes) || abyTypes[REGION_TYPE_OEM_BINARY] == 0) {
    ShowMessage(MESSAGE_NONSUPPORT_QWMZ, "");
    return Leave(" (Onboard type AREA_OEM_BINARY not found)");
  }
  if (!HoldsFileSystemGuid(pbyPayload, dwPayloadSize)) {
    ShowMessage(MESSAGE_NONSUPPORT_BRENOXZYR, "");
    return Leave(" (Brenox FV GUID not match)");
  }
  if (!HasValidFvChecksum(pbyPayload, dwPayloadSize)) {
    ShowMessage(MESSAGE_CHECKSUM_ERROR, "");
    return Leave(" (FV checksum error)");
  }
  if (!CheckPassword()) return Leave(" (Password check fail)");
  return true;
}

}  // namespace

bool LoadOnlyProtectAreaFromFile(const char* pcFileName, BYTE* pbyNewImgBuf, DWORD dwRomBaseAddr, DWORD dwAreaType,
                                 DWORD dwAreaAddress, DWORD dwAreaSize, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned) {
  LogEnterFunction(FUNCTION, "");
  if (pbyNewImgBuf == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return Leave(" (No image buffer)");
  }
  const char* pcName = pcFileName != nullptr ? pcFileName : "";
  LogPrint(FUNCTION, "FileName: %s\n", pcName);
  FILE* pFile = pcFileName != nullptr ? ZYRFopen(pcFileName, "rb") : nullptr;
  if (pFile == nullptr) return RefuseFile(nullptr, pcName, " (open failed)");
  // The data size leaves the file at the payload of a "$KTS" file.
  const DWORD dwPayloadSize = GetImageFileDataSize(pFile, pbKtsImage, pbKtsImageUnaligned);
  LogPrint(FUNCTION, "File Name: %s, File Size: 0x%X, Address: 0x%X, Size: 0x%X\n", pcName, dwPayloadSize,
           dwAreaAddress, dwAreaSize);
  if (!AreaLiesInPart(dwRomBaseAddr, dwAreaAddress, dwAreaSize)) {
    ZYRFclose(pFile);
    ShowMessage(MESSAGE_AREA_CANNOT_UPDATE, " (0x%X)", dwAreaType);
    SetReturnCode(RETURN_CODE_UPDATE_AREA_ERROR);
    return Leave(" (Area outside the flash part)");
  }
  if (dwPayloadSize > dwAreaSize) {
    ZYRFclose(pFile);
    ShowMessage(MESSAGE_LARGER_PROFILE_BIN_FILE, "");
    return Leave(" (File larger than the area)");
  }
  // An empty payload would leave nothing but erased bytes in the area.
  if (dwPayloadSize == 0) return RefuseFile(pFile, pcName, " (no data in the file)");

  // What the payload does not fill is erased, not whatever the buffer held.
  BYTE* pbyArea = pbyNewImgBuf + (dwAreaAddress - dwRomBaseAddr);
  ZYRSetMem(pbyArea, ERASED_BYTE, dwAreaSize);
  const size_t uRead = ZYRFread(pbyArea, 1, dwPayloadSize, pFile);
  ZYRFclose(pFile);
  if (uRead != dwPayloadSize) return RefuseFile(nullptr, pcName, " (short read)");

  SetAllBlockSkipFlags(1);
  MarkBlocksInRange(dwAreaAddress, dwAreaAddress + (dwAreaSize - 1), 0);

  if (IsVendorId(VENDOR_ID_TORVEX) && dwAreaType == REGION_TYPE_OEM_BINARY &&
      !CheckOemBinaryArea(pbyArea, dwPayloadSize)) {
    return false;
  }
  LogLeaveFunction(FUNCTION, "");
  return true;
}
