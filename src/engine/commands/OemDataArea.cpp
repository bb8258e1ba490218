#include "engine/commands/OemDataArea.h"

#include <cstring>

#include "engine/firmware/BoardOem.h"
#include "engine/flash/FlashReadWrite.h"
#include "engine/flash/ProtectArea.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/common/Strings.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

constexpr int ALLOCATION_SITE = 1094;

// A digit that is not hexadecimal is refused like a wrong length: a byte made
// of it would be compared as if the user had typed something else.
bool ParseHexBytes(const char* pcText, BYTE* pbyOut, DWORD dwBytes, int iMessage) {
  const DWORD dwLength = pcText != nullptr ? static_cast<DWORD>(std::strlen(pcText)) : 0;
  if (HexTextToBytes(pcText, dwLength, pbyOut, dwBytes)) return true;
  ShowMessage(iMessage, "");
  SetReturnCode(RETURN_CODE_BAD_ID_FORMAT);
  return false;
}

// Ties an option's flag to the place of its field. BytesNeeded walks this table but CompareFields
// names the fields itself, so a new field has to be added to both.
struct OEM_FIELD {
  BYTE ARG_VALUE::*pbAsked;
  DWORD dwOffset;
  DWORD dwSize;
};
constexpr OEM_FIELD OEM_FIELDS[] = {
    {&ARG_VALUE::bCompareGuid, OEM_GUID_OFFSET, OEM_GUID_SIZE},
    {&ARG_VALUE::bCompareSerialNumber, OEM_SERIAL_OFFSET, OEM_SERIAL_SIZE},
    {&ARG_VALUE::bCompareUuid, OEM_UUID_OFFSET, OEM_UUID_SIZE},
};

// The end of the last field asked for: a region shorter than that does not
// hold it, and what lies past it is not the platform's data.
DWORD BytesNeeded() {
  DWORD dwNeeded = 0;
  for (const OEM_FIELD& s : OEM_FIELDS) {
    // Keeps the furthest end, not a sum: serial number and GUID together need 152 + 8 = 160 bytes,
    // the UUID alone 160 + 16 = 176.
    if (g_sArgValue.*s.pbAsked && s.dwOffset + s.dwSize > dwNeeded) dwNeeded = s.dwOffset + s.dwSize;
  }
  return dwNeeded;
}

int AreaNotFound() {
  ShowMessage(MESSAGE_OEM_AREA_NOT_FOUND, "");
  SetReturnCode(RETURN_CODE_OEM_AREA_NOT_FOUND);
  return OEM_COMPARE_NO_AREA;
}

// A mismatch is only shown, all eight bytes typed and then all eight read; no return code is set,
// and the comparisons that follow still run.
void ShowGuidComparison(const BYTE* pbyIn, const BYTE* pbyCur) {
  if (std::memcmp(pbyIn, pbyCur, OEM_GUID_SIZE) == 0) {
    ShowMessage(MESSAGE_SAME_GUID, "");
    return;
  }
  ShowMessage(MESSAGE_COMPARE_GUID_FAILED, "", pbyIn[0], pbyIn[1], pbyIn[2], pbyIn[3], pbyIn[4], pbyIn[5], pbyIn[6],
              pbyIn[7], pbyCur[0], pbyCur[1], pbyCur[2], pbyCur[3], pbyCur[4], pbyCur[5], pbyCur[6], pbyCur[7]);
}

void ShowSerialComparison(const BYTE* pbyIn, const BYTE* pbyCur) {
  if (std::memcmp(pbyIn, pbyCur, OEM_SERIAL_SIZE) == 0) {
    ShowMessage(MESSAGE_SAME_SN, "");
    return;
  }
  ShowMessage(MESSAGE_COMPARE_SN_FAILED, "", pbyIn[0], pbyIn[1], pbyIn[2], pbyIn[3], pbyIn[4], pbyIn[5], pbyIn[6],
              pbyIn[7], pbyIn[8], pbyIn[9], pbyCur[0], pbyCur[1], pbyCur[2], pbyCur[3], pbyCur[4], pbyCur[5],
              pbyCur[6], pbyCur[7], pbyCur[8], pbyCur[9]);
}

void ShowUuidComparison(const BYTE* pbyIn, const BYTE* pbyCur) {
  if (std::memcmp(pbyIn, pbyCur, OEM_UUID_SIZE) == 0) {
    ShowMessage(MESSAGE_SAME_UUID, "");
    return;
  }
  ShowMessage(MESSAGE_COMPARE_UUID_FAILED, "", pbyIn[0], pbyIn[1], pbyIn[2], pbyIn[3], pbyIn[4], pbyIn[5],
              pbyIn[6], pbyIn[7], pbyIn[8], pbyIn[9], pbyIn[10], pbyIn[11], pbyIn[12], pbyIn[13], pbyIn[14],
              pbyIn[15], pbyCur[0], pbyCur[1], pbyCur[2], pbyCur[3], pbyCur[4], pbyCur[5], pbyCur[6], pbyCur[7],
              pbyCur[8], pbyCur[9], pbyCur[10], pbyCur[11], pbyCur[12], pbyCur[13], pbyCur[14], pbyCur[15]);
}

// Steps 3 to 5 over the area read: GUID, serial number, UUID, each only when
// asked, each parsed right before its comparison.
int CompareFields(const BYTE* pbyArea) {
  // A bad input ends the run at that field. Results of earlier fields are already on the screen by
  // then, for example the GUID's when the serial number is malformed.
  if (g_sArgValue.bCompareGuid) {
    BYTE abyGuid[OEM_GUID_SIZE];
    if (!ParseGuidHexString(g_sArgValue.acGuidArg, abyGuid)) return OEM_COMPARE_BAD_INPUT;
    ShowGuidComparison(abyGuid, pbyArea + OEM_GUID_OFFSET);
  }
  if (g_sArgValue.bCompareSerialNumber) {
    BYTE abySerial[OEM_SERIAL_SIZE];
    if (!ParseSerialHexString(g_sArgValue.acSerialNumber, abySerial)) return OEM_COMPARE_BAD_INPUT;
    ShowSerialComparison(abySerial, pbyArea + OEM_SERIAL_OFFSET);
  }
  if (g_sArgValue.bCompareUuid) {
    BYTE abyUuid[OEM_UUID_SIZE];
    if (!ParseUuidHexString(abyUuid)) return OEM_COMPARE_BAD_INPUT;
    ShowUuidComparison(abyUuid, pbyArea + OEM_UUID_OFFSET);
  }
  return OEM_COMPARE_DONE;
}

}  // namespace

int CompareOemDataArea() {
  LogEnterFunction(__func__, "");
  const OEM_BINARY_REGION sRegion = g_sOemBinaryRegion;
  // The last test is what lets CompareFields add the field offsets to the buffer without checks of
  // its own.
  if (sRegion.dwAddress == 0 || sRegion.dwSize == 0 || sRegion.dwSize < BytesNeeded()) {
    LogPrint(__func__, "OEM Binary region 0x%X, size 0x%X, needed 0x%X\n", sRegion.dwAddress, sRegion.dwSize,
             BytesNeeded());
    LogLeaveFunction(__func__, " (no OEM data area)");
    return AreaNotFound();
  }
  BYTE* pbyArea = static_cast<BYTE*>(ZYRMalloc(sRegion.dwSize));
  if (pbyArea == nullptr) {
    ShowMessage(MESSAGE_ALLOC_MEM_FAILED, " (%d)", ALLOCATION_SITE);
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    LogLeaveFunction(__func__, " (no memory)");
    return OEM_COMPARE_NO_AREA;
  }
  std::memset(pbyArea, 0, sRegion.dwSize);
  SMI_NotifyHookPoint2();
  BYTE byLocked = 0;
  // Holds for both branches that do not reach the comparison; only CompareFields replaces it.
  int iResult = OEM_COMPARE_NO_AREA;
  if (!SMI_ReadRom(sRegion.dwAddress, sRegion.dwSize, pbyArea, &byLocked)) {
    LogPrint(__func__, "OEM data area not read\n");
  } else if (byLocked) {
    // A locked area reads as nothing at all: said so, rather than a bare failure.
    ShowMessage(MESSAGE_READ_ROM_FAILED, "");
    SetReturnCode(RETURN_CODE_READ_ROM_FAILED);
  } else {
    iResult = CompareFields(pbyArea);
  }
  // All outcomes of the read meet here, so the buffer is released once whatever happened.
  ZYRFree(pbyArea);
  LogLeaveFunction(__func__, iResult == OEM_COMPARE_DONE ? "" : " (not compared)");
  return iResult;
}

// The text comes from acVariableArg, the same option field that holds the data of a variable
// write, while the other two parsers are given theirs.
bool ParseUuidHexString(BYTE* pbyUuid) {
  return ParseHexBytes(g_sArgValue.acVariableArg, pbyUuid, OEM_UUID_SIZE, MESSAGE_UUID_DATA_LENGTH_32);
}

bool ParseGuidHexString(const char* pcText, BYTE* pbyGuid) {
  return ParseHexBytes(pcText, pbyGuid, OEM_GUID_SIZE, MESSAGE_GUID_DATA_LENGTH_8);
}

bool ParseSerialHexString(const char* pcText, BYTE* pbySerial) {
  return ParseHexBytes(pcText, pbySerial, OEM_SERIAL_SIZE, MESSAGE_SN_DATA_LENGTH_10);
}

