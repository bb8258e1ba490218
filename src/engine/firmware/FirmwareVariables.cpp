#include "engine/firmware/FirmwareVariables.h"

#include <cstring>

#include "engine/firmware/FirmwareGuids.h"
#include "engine/firmware/smi_QMT.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/Console.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "variable/VariableByName.h"

namespace {

constexpr GUID SYSTEM_GUID = {0xE656EF12, 0x1AE1, 0x41B6, {0x84, 0x02, 0x83, 0x9B, 0xA5, 0x9C, 0x58, 0xE1}};
constexpr GUID POST_GUID = {0x2E419023, 0x259B, 0x4440, {0xBC, 0x3D, 0xBD, 0x9E, 0xA1, 0xE1, 0xBF, 0xDA}};
constexpr GUID SETUP_GUID = {0xA04A27F4, 0xDF00, 0x4D42, {0xB5, 0x52, 0x39, 0x51, 0x13, 0x02, 0x11, 0x3D}};
constexpr GUID BOOT_PRIORITY_GUID = {0x66AC5F98, 0x1253, 0x4464, {0xA2, 0x0D, 0x55, 0x22, 0x88, 0xDA, 0x02, 0xF5}};
constexpr GUID ACPI_GUID = {0xAF9FFD67, 0xEC10, 0x488A, {0x9D, 0xFC, 0x6C, 0xBF, 0x5E, 0xE2, 0x2C, 0x2E}};
constexpr GUID SLP2_GUID = {0xE342CAA6, 0xAFFA, 0x4E5C, {0x99, 0x6A, 0x28, 0xEC, 0x3B, 0xA5, 0xD7, 0x5D}};
constexpr DWORD LIMIT_FFH = 0xFF;

constexpr DWORD GUID_TEXT_MAX = 127;
// These numbers select the frame and also go to ReportOvrixFailure, so a failure is reported under
// the function that ran.
constexpr BYTE FN_READ_VARIABLE = 0x00;
constexpr BYTE FN_WRITE_VARIABLE = 0x01;

}  // namespace

const VARIABLE_TABLE_ENTRY g_sVariableTable[VARIABLE_TABLE_NAMED_ROWS + 1] = {
    {"SystemManufacturer", SYSTEM_GUID, LIMIT_FFH},
    {"BoardManufacturer", SYSTEM_GUID, LIMIT_FFH},
    {"SystemProductName", SYSTEM_GUID, LIMIT_FFH},
    {"SystemSerialNumber", SYSTEM_GUID, LIMIT_FFH},
    {"Uuid", SYSTEM_GUID, LIMIT_FFH},
    {"POSTInfo", POST_GUID, LIMIT_FFH},
    {"Version", POST_GUID, 0x40},
    {"SLP", POST_GUID, LIMIT_FFH},
    {"Setup", SETUP_GUID, 0x200},
    {"BootPriority", BOOT_PRIORITY_GUID, 0x200},
    {"LastBootRecord", GLOBAL_VARIABLE_GUID, 0x200},
    {"AcpiGlobalVariable", ACPI_GUID, LIMIT_FFH},
    {"SLP2M", SLP2_GUID, LIMIT_FFH},
    {"SLP2P", SLP2_GUID, LIMIT_FFH},
    {"SecureFlashInfo", FLASH_INFO_GUID, LIMIT_FFH},
    {"KelmCommandData", FLASH_INFO_GUID, LIMIT_FFH},
    {"SetupMode", GLOBAL_VARIABLE_GUID, LIMIT_FFH},
    {"EfiR62ResellerSysName", RESELLER_GUID, LIMIT_FFH},
    {"XXX", {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, LIMIT_FFH},
};

// On a refused size *pGuid has already been filled, so the result has to be checked before the
// GUID is used.
bool GetVariableGuidByName(const char* pcName, GUID* pGuid, DWORD dwDataSize, bool bSilent) {
  // The command line's GUID wins before the table is searched, which also means that no size limit
  // applies to it.
  if (g_sArgValue.bEraseVariableGuid) {
    *pGuid = g_sVariableGuid;
    return true;
  }
  // Starting at the closing row makes "not found" the default: without a match pRow still points
  // there, and the size check below has a limit to use.
  const VARIABLE_TABLE_ENTRY* pRow = &g_sVariableTable[VARIABLE_TABLE_NAMED_ROWS];
  for (int i = 0; i < VARIABLE_TABLE_NAMED_ROWS; i++) {
    if (ZYRStrCmp(g_sVariableTable[i].pcName, pcName) == 0) {
      pRow = &g_sVariableTable[i];
      break;
    }
  }
  if (pRow == &g_sVariableTable[VARIABLE_TABLE_NAMED_ROWS]) {
    // Silence mutes this warning alone; the size refusal below is shown whatever bSilent says.
    if (!bSilent && !IsSilentMode()) {
      ZYRPrintf("Warning: %s GUID not found. Use default %s\n", pcName, DEFAULT_VARIABLE_GUID_TEXT);
    }
    *pGuid = g_sVariableTable[0].sGuid;
  } else {
    *pGuid = pRow->sGuid;
  }
  // The limit itself is still allowed: "Version" with 0x40 accepts 64 bytes and refuses 65, and an
  // unknown name accepts up to 255. A dwDataSize of 0 skips the check, as a read needs.
  if (dwDataSize != 0 && pRow->dwMaxSize < dwDataSize) {
    ShowMessage(MessageNumber::MESSAGE_VAR_DATA_LENGTH, nullptr, pRow->dwMaxSize);
    SetReturnCode(RETURN_CODE_DATA_TOO_LARGE);
    return false;
  }
  return true;
}

int GuidTextToGuid(const char* pcText, GUID* pGuid) {
  if (pcText == nullptr) return 0;
  // The parser splits its text in place; the option record keeps its own.
  char acCopy[GUID_TEXT_MAX + 1];
  if (std::strlen(pcText) >= sizeof(acCopy)) {
    ShowMessage(MessageNumber::MESSAGE_GUID_ARG_FORMAT_INCORRECT, "");
    SetReturnCode(RETURN_CODE_BAD_ID_FORMAT);
    return -1;
  }
  ZYRStrCpy(acCopy, sizeof(acCopy), pcText);
  const int iStatus = GuidStringToStructure(acCopy, pGuid);
  return iStatus == 1 ? 1 : (iStatus < 0 ? iStatus : -1);
}

bool ParseVariableGuidText(const char* pcText, GUID* pGuid) {
  if (pcText == nullptr || ZYRStrLen(pcText) > GUID_TEXT_MAX) {
    ShowMessage(MessageNumber::MESSAGE_GUID_ARG_FORMAT_INCORRECT, " (%d)", 0);
    SetReturnCode(RETURN_CODE_BAD_ID_FORMAT);
    return false;
  }
  return GuidTextToGuid(pcText, pGuid) == 1;
}

// The firmware's data arrives in a heap buffer first and reaches pbyData only after its size has
// been checked. On failure both pbyData and *pdwSize stay as the caller left them, so *pdwSize
// then still holds the room, not the size that was needed.
bool SMI_VariableReadWithGuid(const char* pcName, const GUID* pGuid, BYTE* pbyData, DWORD* pdwSize, bool bReport) {
  if (pcName == nullptr || pGuid == nullptr || pbyData == nullptr || pdwSize == nullptr) return false;
  const DWORD dwRoom = *pdwSize;
  DWORD dwSize = 0;
  BYTE* pbyRead = nullptr;
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(FN_READ_VARIABLE), [&] {
    return ReadVariableByAsciiName(pcName, pGuid, nullptr, &dwSize, &pbyRead);
  });
  BYTE byStatus = sResult.byStatus;
  // The call can succeed and still bring too much: 300 bytes for a room of 255 become a short-room
  // failure here, with nothing copied.
  if (byStatus == OVRIX_SUCCESS && dwSize > dwRoom) byStatus = OVRIX_OB_LEN_TOO_SMALL;
  if (byStatus == OVRIX_SUCCESS) {
    ZYRCopyMem(pbyData, pbyRead, dwSize);
    *pdwSize = dwSize;
  }
  // Freed on success and failure alike, since the buffer belongs to this function.
  ZYRFree(pbyRead);
  if (byStatus == OVRIX_SUCCESS) return true;
  if (bReport) {
    char acLine[96];
    BoundedSnprintf(acLine, sizeof(acLine), "PopError00:edi:%p, al:%X\n", static_cast<void*>(pbyData), byStatus);
    ReportOvrixFailure(FN_READ_VARIABLE, byStatus, acLine);
  }
  return false;
}

// The name is tested here because the table lookup compares it before the read function can do its
// own null check. A GUID text that does not parse ends the read; it does not fall back to the
// table.
bool SMI_VariableRead(const char* pcName, BYTE* pbyData, DWORD* pdwSize, bool bReport) {
  if (pcName == nullptr) return false;
  GUID sGuid = {};
  const bool bGuid = g_sArgValue.acGuidArg[0] != '\0' ? ParseVariableGuidText(g_sArgValue.acGuidArg, &sGuid)
                                                       : GetVariableGuidByName(pcName, &sGuid, 0, false);
  return bGuid && SMI_VariableReadWithGuid(pcName, &sGuid, pbyData, pdwSize, bReport);
}

// The table's size limit is not applied here; a caller that wants it asks GetVariableGuidByName
// with the data size first. *pbyStatus is set on success as well as on failure.
bool SMI_VariableWriteWithGuid(const char* pcName, const GUID* pGuid, DWORD dwAttributes, const BYTE* pbyData,
                               DWORD dwSize, bool bReport, BYTE* pbyStatus) {
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(FN_WRITE_VARIABLE), [&] {
    return WriteVariableByAsciiName(pcName, pGuid, dwAttributes, dwSize, pbyData);
  });
  if (pbyStatus != nullptr) *pbyStatus = sResult.byStatus;
  if (sResult.byStatus == OVRIX_SUCCESS) return true;
  if (bReport) {
    char acLine[96];
    BoundedSnprintf(acLine, sizeof(acLine), "PopError01:esi:%p, edi:%p, al:%X\n", static_cast<const void*>(pcName),
                    static_cast<const void*>(pbyData), sResult.byStatus);
    ReportOvrixFailure(FN_WRITE_VARIABLE, sResult.byStatus, acLine);
  }
  return false;
}

// Unlike the read, this takes no GUID from the table or the option record: the caller must supply
// the text. Each return logs its own leave line, to pair with the enter line above.
bool SMI_VariableWrite(const char* pcName, const char* pcGuid, const BYTE* pbyData, DWORD dwSize) {
  LogEnterFunction(__func__, "");
  if (pcName == nullptr || pcGuid == nullptr) {
    LogLeaveFunction(__func__, " (Input name or GUID is NULL)");
    return false;
  }
  GUID sGuid = {};
  if (!ParseVariableGuidText(pcGuid, &sGuid)) {
    LogLeaveFunction(__func__, " (GUID format incorrect)");
    return false;
  }
  if (!SMI_VariableWriteWithGuid(pcName, &sGuid, VARIABLE_ATTRIBUTES_DEFAULT, pbyData, dwSize, true)) {
    LogLeaveFunction(__func__, " (BIOS return not success)");
    return false;
  }
  LogLeaveFunction(__func__, "");
  return true;
}
