#include "engine/firmware/FirmwareIdentity.h"

#include <string>
#include <vector>

#include "base/ArgText.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "engine/flash/FlashLayout.h"
#include "base/PlatformFacts.h"
#include "engine/firmware/PowerPolicy.h"
#include "base/ReturnCode.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "engine/firmware/smi_QMT.h"

POWER_STATUS g_sPowerStatus = {};

namespace {

using namespace MessageNumber;

constexpr BYTE OVRIX_SUPPORTED = 1;
constexpr char CMD_FILTER_SIGNATURE[] = "$CMDFILT";
// Counts the eight characters without the string's zero byte, which is not part of the searched
// pattern.
constexpr DWORD CMD_FILTER_SIGNATURE_SIZE = 8;

// Masked copies of the "vendor.opt" words of this run.
std::vector<std::string> s_asVendorOptions;

// Joins two bytes with the low one first: 34h 12h gives 1234h.
WORD ReadWord(const BYTE* pby) { return static_cast<WORD>(pby[0] | pby[1] << 8); }

void LogDump(const char* pcHeading, const BYTE* pbyData, DWORD dwLength) {
  LogPrint("SMI_IsSupportOvrix", "%s", pcHeading);
  DumpHex(pbyData, dwLength);
  LogPrint("SMI_IsSupportOvrix", "%s\n", pcHeading);
}

WORD PlatformVendorId(const BYTE* pbyAnswer) {
  WORD wVendorId = ReadWord(pbyAnswer + OVRIX_ANSWER_VENDOR_ID);
  // One vendor ID is replaced by another, but only when the ACPI OEM ID is a special one as well;
  // other IDs pass unchanged.
  if (wVendorId == VENDOR_ID_TORVEX_REVISION_SOURCE && IsSpecialAcpiOemId()) {
    LogPrint("SMI_IsSupportOvrix", "Vendor ID revised from %04X to %04X\n", wVendorId, VENDOR_ID_TORVEX);
    wVendorId = VENDOR_ID_TORVEX;
  }
  return wVendorId;
}

// The vendor ID shown comes from GetVendorId and not from the buffer, so SetVendorId has to run
// before this.
void LogAnswer(const BYTE* pbyAnswer, BYTE byAl, BYTE bySupport, BYTE byMajor, BYTE byMinor) {
  LogDump("===== OVRIX 10h Output =====\n", pbyAnswer, OVRIX_SUPPORT_BUFFER_SIZE);
  LogPrint("SMI_IsSupportOvrix", "Output Structure :\n\tOVRIX 10h return: 0x%02X\n\tSupport: %d\n\tVersion: %X %X\n",
           byAl, bySupport, byMajor, byMinor);
  LogPrint("SMI_IsSupportOvrix",
           "\tAC power: %d\n\tBattery Life: %d%%\n\tBattery Life Bound: %d%%\n\tVendor ID: %04X\n",
           pbyAnswer[OVRIX_ANSWER_AC], pbyAnswer[OVRIX_ANSWER_BATTERY_LIFE], pbyAnswer[OVRIX_ANSWER_BATTERY_BOUND],
           GetVendorId());
}

// Recorded as soon as the firmware answered: the version display and the
// anti-theft query need it whether or not a power policy is configured.
void RecordOvrixVersion(ARG_VALUE* pArgValue, BYTE byMajor, BYTE byMinor) {
  // The major number goes into the high byte, so versions compare as plain numbers: major 2, minor
  // 5 is 0205h and lies below 0300h.
  pArgValue->dwOvrixVersion = DWORD{byMajor} << 8 | byMinor;
  LogPrint("SMI_IsSupportOvrix", "OVRIX version: %04X, Vendor ID: %04X\n", pArgValue->dwOvrixVersion, GetVendorId());
  // The flag is only ever set here; an older version leaves it as it was.
  if (pArgValue->dwOvrixVersion > OVRIX_VERSION_BEFORE_ANTI_THEFT) pArgValue->bNewOvrixVersion = 1;
}

int Leave(const char* pcNote, int iResult) {
  LogLeaveFunction("SMI_IsSupportOvrix", pcNote);
  return iResult;
}

// Takes the full status for the display, although success is judged by its low byte alone.
// Returning through Leave keeps the log's enter and leave entries paired.
int FailCall(int iStatus, const char* pcNote) {
  ShowMessage(MESSAGE_OVRIX, " (10h)");
  SetReturnCode(RETURN_CODE_OVRIX_FAILED);
  ShowOvrixReturnCode(iStatus);
  return Leave(pcNote, OVRIX_SUPPORT_CALL_FAILED);
}

// The permission bitmap into the support info; false when the block is malformed.
bool TakeCommandFilter(const BYTE* pbyAnswer, OVRIX_SUPPORT_INFO* pSupportInfo) {
  // Cleared first, so that a failure leaves no stale table behind. On success a non-null table is
  // allocated memory that pSupportInfo holds from then on; a null table with a true result means
  // there is no filter.
  pSupportInfo->dwFilterLength = 0;
  pSupportInfo->pbyFilterTable = nullptr;
  if (!ExtractCommandFilter(pbyAnswer, OVRIX_SUPPORT_BUFFER_SIZE, &pSupportInfo->dwFilterLength,
                            &pSupportInfo->pbyFilterTable)) {
    return false;
  }
  if (pSupportInfo->pbyFilterTable != nullptr) {
    LogPrint("SMI_IsSupportOvrix", "===== Filter Table ===== \n");
    DumpHex(pSupportInfo->pbyFilterTable, pSupportInfo->dwFilterLength);
    LogPrint("SMI_IsSupportOvrix", "===== Filter Table ===== \n");
  }
  return true;
}

// At most VENDOR_OPT_BUFFER_SIZE - 1 bytes, ended; false when there is no file.
bool ReadVendorOptText(char* pcText) {
  FILE* pFile = ZYRFopen(VENDOR_OPT_FILE_NAME, "rb");
  if (pFile == nullptr) return false;
  // One byte is kept back for the closing zero, so a longer file is cut. An empty file gives an
  // empty text and still counts as present.
  size_t nRead = ZYRFread(pcText, 1, VENDOR_OPT_BUFFER_SIZE - 1, pFile);
  ZYRFclose(pFile);
  pcText[nRead] = '\0';
  return true;
}

// Each piece between blanks is one option word; only the blank separates, so
// a line end stays inside its piece.
bool ParseVendorOptText(char* pcText, ARG_VALUE* pArgValue, GUID* pVariableGuid, char* pcEraseVariableFile,
                        char* pcIniDir) {
  char* pcPiece = pcText;
  while (*pcPiece != '\0') {
    char* pcEnd = pcPiece;
    while (*pcEnd != '\0' && *pcEnd != ' ') ++pcEnd;
    bool bLast = *pcEnd == '\0';
    *pcEnd = '\0';
    if (*pcPiece != '\0') {
      char acMasked[VENDOR_OPT_BUFFER_SIZE + 8] = {};
      MaskArgToken(pcPiece, acMasked, sizeof(acMasked));
      s_asVendorOptions.emplace_back(acMasked);
      ARG_WORD_PARSER pfnParse = GetArgWordParser();
      if (pfnParse == nullptr || !pfnParse(pcPiece, ARG_MODE_VENDOR_OPT, pArgValue, &pArgValue->sEdtArgument,
                                           pVariableGuid, pcEraseVariableFile, pcIniDir)) {
        return false;
      }
    }
    if (bLast) break;
    pcPiece = pcEnd + 1;
  }
  return true;
}

// False only when the parser refused a word.
bool ApplyVendorOptions(DWORD dwFlags, ARG_VALUE* pArgValue, GUID* pVariableGuid, char* pcEraseVariableFile,
                        char* pcIniDir) {
  // The file is not even opened when the firmware forbids it by flag or when bHasOption is 1. Both
  // cases count as success, as does a missing file.
  if ((dwFlags & OVRIX_FLAG_NO_VENDOR_OPT) != 0 || pArgValue->bHasOption == 1) return true;
  char acText[VENDOR_OPT_BUFFER_SIZE] = {};
  if (!ReadVendorOptText(acText)) return true;
  LogPrint("SMI_IsSupportOvrix", "Options from %s\n", VENDOR_OPT_FILE_NAME);
  // The result is kept in a variable so that the wipe below also happens after a refused word.
  bool bParsed = ParseVendorOptText(acText, pArgValue, pVariableGuid, pcEraseVariableFile, pcIniDir);
  // The file may carry a password; no copy of it outlives the parse.
  ZYRSetMem(acText, 0, sizeof(acText));
  return bParsed;
}

void FillSupportInfo(const BYTE* pbyAnswer, OVRIX_SUPPORT_INFO* pSupportInfo) {
  pSupportInfo->byAcAdapter = pbyAnswer[OVRIX_ANSWER_AC];
  pSupportInfo->byBatteryLife = pbyAnswer[OVRIX_ANSWER_BATTERY_LIFE];
  pSupportInfo->byBatteryBound = pbyAnswer[OVRIX_ANSWER_BATTERY_BOUND];
}

// One call of function 10h over a fresh request in a buffer of dwSize bytes.
// After a failed call the buffer is zeroed: it still holds the request, whose
// bytes mean nothing as an answer.
int CallIsSupportOvrix(BYTE* pbyBuffer, DWORD dwSize, BYTE* pbySupport, BYTE* pbyMajor, BYTE* pbyMinor) {
  // The buffer serves as request and answer in one, so it is built anew for each call. dwSize has
  // to cover at least the tool ID record.
  ZYRSetMem(pbyBuffer, 0, dwSize);
  BuildToolIdRecord(pbyBuffer);
  DebugMessage("OVRIX 10h\n", 0);
  int iStatus = ZYRIsSupportOvrix(pbyBuffer, dwSize, pbySupport, pbyMajor, pbyMinor);
  // Only the low byte of the status carries the answer code; the caller gets the whole value.
  if ((iStatus & 0xFF) != OVRIX_SUCCESS) ZYRSetMem(pbyBuffer, 0, dwSize);
  return iStatus;
}

// bReport decides whether a failure shows a message and sets a return code or stays quiet; the
// result is the same either way. The three outputs are written only when true is returned.
bool ReadPowerStatus(bool bReport, BYTE* pbAcPresent, BYTE* pbBatteryPresent, BYTE* pbyBatteryLife) {
  LogPrint("GetPowerStatus", "Read power status from OVRIX\n");
  BYTE* pbyBuffer = static_cast<BYTE*>(AllocZeroMem(POWER_STATUS_BUFFER_SIZE));
  if (pbyBuffer == nullptr) {
    if (bReport) ShowMessage(MESSAGE_ALLOC_MEM_FAILED, "");
    return false;
  }
  BYTE bySupport = 0, byMajor = 0, byMinor = 0;
  int iStatus = CallIsSupportOvrix(pbyBuffer, POWER_STATUS_BUFFER_SIZE, &bySupport, &byMajor, &byMinor);
  bool bRead = false;
  if ((iStatus & 0xFF) != OVRIX_SUCCESS) {
    if (bReport) {
      ShowMessage(MESSAGE_OVRIX, " (10h)");
      SetReturnCode(RETURN_CODE_OVRIX_FAILED);
    }
  } else if (bySupport == OVRIX_SUPPORTED) {
    *pbAcPresent = pbyBuffer[OVRIX_ANSWER_AC] == 1 ? 1 : 0;
    *pbyBatteryLife = pbyBuffer[OVRIX_ANSWER_BATTERY_LIFE];
    *pbBatteryPresent = *pbyBatteryLife <= BATTERY_LIFE_MAX ? 1 : 0;
    // AC counts as present only for the byte value 1. A life value above BATTERY_LIFE_MAX means
    // there is no battery, but it is still handed out unchanged, so callers should look at the
    // battery flag first.
    bRead = true;
  } else if (bReport) {
    ShowMessage(MESSAGE_OVRIX_NOT_SUPPORTED, " (10h)");
    SetReturnCode(RETURN_CODE_OVRIX_NOT_SUPPORTED);
  }
  // Reached after success and failure alike, so the buffer is released on both ways.
  FreeMemAndNull(&pbyBuffer);
  return bRead;
}

}  // namespace

void BuildToolIdRecord(BYTE* pbyDestination) {
  if (pbyDestination == nullptr) return;
  // The record is raw bytes with a zero in the middle and FFh at the end, so it is copied by its
  // length; a string copy would stop at the sixth byte.
  static const BYTE abyRecord[TOOL_ID_RECORD_SIZE] = {'$', 'V', 'E', 'R', 0x01, 0x00, '1', '6', 'a', '$',
                                                      'O', 'V', 'R', 'I', 'X',  '2',  '0', '4', 0xFF};
  ZYRCopyMem(pbyDestination, abyRecord, TOOL_ID_RECORD_SIZE);
}

bool ExtractCommandFilter(const BYTE* pbyAnswer, DWORD dwAnswerSize, DWORD* pdwLength, BYTE** ppbyTable) {
  *pdwLength = 0;
  *ppbyTable = nullptr;
  int iOffset = -1;
  // A missing signature is a normal answer, giving true with no table. False is kept for a block
  // that is damaged or cannot be stored.
  if (!SearchPattern(pbyAnswer, dwAnswerSize, reinterpret_cast<const BYTE*>(CMD_FILTER_SIGNATURE),
                     CMD_FILTER_SIGNATURE_SIZE, &iOffset) ||
      iOffset < 0) {
    return true;
  }
  DWORD dwOffset = static_cast<DWORD>(iOffset);
  // The signature was found inside the answer, so this difference cannot wrap below zero.
  if (dwAnswerSize - dwOffset < CMD_FILTER_HEAD_SIZE) return false;
  DWORD dwTotal = ReadLe32(pbyAnswer + dwOffset + CMD_FILTER_SIGNATURE_SIZE);
  // The stored total includes the head, so it may not be smaller than that. Comparing it with the
  // bytes left avoids adding it to the offset, where a total such as FFFFFFFFh would wrap round
  // and pass.
  if (dwTotal < CMD_FILTER_HEAD_SIZE || dwTotal > dwAnswerSize - dwOffset) return false;
  DWORD dwLength = dwTotal - CMD_FILTER_HEAD_SIZE;
  // A block of nothing but its head is valid and means no filter.
  if (dwLength == 0) return true;
  BYTE* pbyTable = static_cast<BYTE*>(AllocZeroMem(dwLength));
  if (pbyTable == nullptr) return false;
  ZYRCopyMem(pbyTable, pbyAnswer + dwOffset + CMD_FILTER_HEAD_SIZE, dwLength);
  *pdwLength = dwLength;
  *ppbyTable = pbyTable;
  return true;
}

int SMI_IsSupportOvrix(OVRIX_SUPPORT_INFO* pSupportInfo, POWER_STATUS* pPowerStatus, ARG_VALUE* pArgValue,
                       GUID* pVariableGuid, char* pcEraseVariableFile, char* pcIniDir) {
  LogEnterFunction(__func__, "");
  BYTE abyAnswer[OVRIX_SUPPORT_BUFFER_SIZE] = {};
  // Built here just for the input log below; CallIsSupportOvrix clears the buffer and builds the
  // same record again.
  BuildToolIdRecord(abyAnswer);
  LogDump("===== OVRIX 10h Input =====\n", abyAnswer, OVRIX_SUPPORT_BUFFER_SIZE);
  BYTE bySupport = 0, byMajor = 0, byMinor = 0;
  int iStatus = CallIsSupportOvrix(abyAnswer, OVRIX_SUPPORT_BUFFER_SIZE, &bySupport, &byMajor, &byMinor);
  BYTE byAl = static_cast<BYTE>(iStatus & 0xFF);
  // Comes before the logging and the version record, since both print the stored vendor ID. After
  // a failed call the fields are read from a zeroed buffer.
  SetVendorId(PlatformVendorId(abyAnswer));
  LogAnswer(abyAnswer, byAl, bySupport, byMajor, byMinor);
  RecordOvrixVersion(pArgValue, byMajor, byMinor);
  FillSupportInfo(abyAnswer, pSupportInfo);

  // A version display run carries on past a failed call, an unsupported interface and a refused
  // version. A malformed filter block, the power policy and a refused vendor option still end it.
  bool bVersionInfo = g_sIniValue.sUi.iVersionInfo != 0;
  if (byAl != OVRIX_SUCCESS && !bVersionInfo) return FailCall(iStatus, " (OVRIX 10h failed)");
  if (bySupport != OVRIX_SUPPORTED && !bVersionInfo) {
    ShowMessage(MESSAGE_CANNOT_SUPPORT_THIS_VERSION, "");
    SetReturnCode(RETURN_CODE_NOT_SUPPORTED);
    return Leave(" (interface not supported)", OVRIX_SUPPORT_NOT_SUPPORTED);
  }
  if (!TakeCommandFilter(abyAnswer, pSupportInfo)) {
    ShowMessage(MESSAGE_OVRIX, " (10h)");
    SetReturnCode(RETURN_CODE_OVRIX_FAILED);
    return Leave(" (malformed $CMDFILT block)", OVRIX_SUPPORT_CALL_FAILED);
  }
  // The power policy is judged before the interface version, so when both would refuse, the power
  // refusal is the one returned. The filter table taken above stays with pSupportInfo on this and
  // the later returns.
  if (CheckAcDcPower(pSupportInfo, pPowerStatus, pArgValue, abyAnswer) != POWER_POLICY_PASS) {
    return Leave(" (power policy refused)", OVRIX_SUPPORT_POWER_REFUSED);
  }
  if (pArgValue->dwOvrixVersion <= OVRIX_VERSION_OLDEST_REFUSED && !bVersionInfo) {
    ShowMessage(MESSAGE_KAVRIT_VERSION, "");
    SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
    return Leave(" (interface version refused)", OVRIX_SUPPORT_NOT_SUPPORTED);
  }
  // The flags are filled in only after the checks above; an earlier return leaves them as the
  // caller passed them. They have to be read before the vendor options, which depend on dwFlags.
  pSupportInfo->dwFlags = ReadLe32(abyAnswer + OVRIX_ANSWER_FLAGS);
  pSupportInfo->dwFlags2 = ReadLe32(abyAnswer + OVRIX_ANSWER_FLAGS2);
  if (!ApplyVendorOptions(pSupportInfo->dwFlags, pArgValue, pVariableGuid, pcEraseVariableFile, pcIniDir)) {
    return Leave(" (vendor.opt option refused)", OVRIX_SUPPORT_VENDOR_OPT_REFUSED);
  }
  if (g_sIniValue.sUpdateBlock.iPatchFv == 1) g_dwNewImgIndex = 0;
  return Leave("", OVRIX_SUPPORT_OK);
}

bool GetPowerStatus(BYTE* pbAcPresent, BYTE* pbBatteryPresent, BYTE* pbyBatteryLife) {
  return ReadPowerStatus(true, pbAcPresent, pbBatteryPresent, pbyBatteryLife);
}

bool ReadPowerStatusQuiet(BYTE* pbAcPresent, BYTE* pbBatteryPresent, BYTE* pbyBatteryLife) {
  return ReadPowerStatus(false, pbAcPresent, pbBatteryPresent, pbyBatteryLife);
}

int GetVendorOptionCount() { return static_cast<int>(s_asVendorOptions.size()); }

// An index outside the list gives null. The pointer refers to the stored string, so it may become
// invalid once more options are parsed or the list is reset.
const char* GetVendorOption(int iIndex) {
  if (iIndex < 0 || iIndex >= GetVendorOptionCount()) return nullptr;
  return s_asVendorOptions[static_cast<size_t>(iIndex)].c_str();
}

// Parsing only appends, so without this a second pass in the same process would add its words
// behind the earlier ones.
void ResetVendorOptions() { s_asVendorOptions.clear(); }
