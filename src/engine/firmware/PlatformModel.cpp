#include "engine/firmware/PlatformModel.h"

#include <cstring>

#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "engine/firmware/smi_QMT.h"

char g_pcOnboardModelName[ONBOARD_MODEL_NAME_SIZE] = {};
char g_pcOnboardBiosVersion[ONBOARD_BIOS_VERSION_SIZE] = {};
char g_pcOnboardBiosBuild[ONBOARD_BIOS_BUILD_SIZE] = {};

namespace {

using namespace MessageNumber;

constexpr BYTE PLATFORM_INFO_FUNCTION = 0x11;
constexpr char EXT_REQUEST_SIGNATURE[] = "$BUFFER_";
constexpr char EXT_ANSWER_SIGNATURE[] = "$EXTINFO";
constexpr DWORD EXT_SIGNATURE_SIZE = 8;
// 8 signature bytes and a 4-byte number come before the first item. In the request that number is
// the buffer size, in the answer it is the item count.
constexpr DWORD EXT_ITEMS_OFFSET = 12;
constexpr DWORD EXT_ITEM_HEAD_SIZE = 5;  // type byte, u32 length

constexpr BYTE AH_PLATFORM_FLAG0 = 0x01;
constexpr BYTE AH_PLATFORM_FLAG1 = 0x02;
constexpr BYTE AH_PLATFORM_FLAG2 = 0x04;
constexpr BYTE AH_VERIFY_FILE = 0x08;
constexpr BYTE AH_DISABLE_ID_DISPLAY = 0x10;
constexpr BYTE AH_PLATFORM_FLAG5 = 0x20;
constexpr BYTE AH_DISABLE_COMPARE = 0x40;
constexpr BYTE AH_EXTENDED_FLAGS = 0x80;
constexpr DWORD ECX_ALP_ALLOWED = 0x01;
constexpr int PLATFORM_CHECK_FIRMWARE_FLAG0 = 3;

// What one call of function 11h returns.
struct PLATFORM_ANSWER {
  BYTE abyRecord[PLATFORM_INFO_RECORD_SIZE];
  BYTE abyExt[PLATFORM_EXT_BUFFER_SIZE];
  BYTE byAh;
  DWORD dwEcx;
  BYTE byStatus;
};

// Function 11h in the retry frame. The request stays in the buffers across
// tries: the wrapper copies back only a successful answer.
bool CallPlatformInfo(PLATFORM_ANSWER* pAnswer) {
  ZYRSetMem(pAnswer, 0, sizeof(*pAnswer));
  // The signature goes in without its NUL, since the size follows directly at offset 8. The 256 is
  // stored low byte first, as 00 01 00 00.
  ZYRCopyMem(pAnswer->abyExt, EXT_REQUEST_SIGNATURE, EXT_SIGNATURE_SIZE);
  WriteLe32(pAnswer->abyExt + EXT_SIGNATURE_SIZE, PLATFORM_EXT_BUFFER_SIZE);
  OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(PLATFORM_INFO_FUNCTION), [pAnswer] {
    return ZYRGetPlatformInfoQMT(pAnswer->abyRecord, pAnswer->abyExt, PLATFORM_EXT_BUFFER_SIZE, &pAnswer->byAh,
                                 &pAnswer->dwEcx);
  });
  pAnswer->byStatus = sResult.byStatus;
  return sResult.byStatus == OVRIX_SUCCESS;
}

void ReportCallFailure(const PLATFORM_ANSWER& sAnswer, bool bRegisterLine) {
  char acLine[128] = {};
  if (bRegisterLine) {
    BoundedSnprintf(acLine, sizeof(acLine), "PopError11: edi:%p, ah:%X, al:%X\n",
                    static_cast<const void*>(sAnswer.abyRecord), sAnswer.byAh, sAnswer.byStatus);
  }
  ReportOvrixFailure(PLATFORM_INFO_FUNCTION, sAnswer.byStatus, bRegisterLine ? acLine : nullptr);
}

// The build text of one item: at most 63 bytes, ended.
void CopyBuildItem(const BYTE* pbyData, DWORD dwLength, char* pcBuild) {
  ZYRSetMem(pcBuild, 0, PLATFORM_BUILD_SIZE);
  // One byte is held back for the NUL that the zeroing above has put there: a length of 100 copies
  // 63 bytes, a length of 10 copies 10.
  DWORD dwCopy = dwLength < PLATFORM_BUILD_SIZE - 1 ? dwLength : PLATFORM_BUILD_SIZE - 1;
  ZYRCopyMem(pcBuild, pbyData, dwCopy);
}

// A text field of the record into an output of at least dwSize bytes, ended
// within dwSize bytes even when the firmware filled the field.
void CopyRecordText(const BYTE* pbyField, DWORD dwSize, char* pcOut) {
  // Copies by size and does not stop at a NUL, because in a UTF-16 text every second byte may be
  // zero. For the 64-byte name, bytes 0 to 62 are copied and byte 63 becomes the NUL.
  ZYRCopyMem(pcOut, pbyField, dwSize - 1);
  pcOut[dwSize - 1] = '\0';
}

void ReplaceEmpty(char* pcText, DWORD dwSize) {
  // Only the first byte decides whether a text counts as empty; a null output is passed over.
  if (pcText != nullptr && pcText[0] == '\0') BoundedStrCopy(pcText, PLATFORM_TEXT_NONE, dwSize);
}

void LogAndSaveRecord(const PLATFORM_ANSWER& sAnswer) {
  if (!g_bLogFileFlag) return;
  const BYTE* pbyName = sAnswer.abyRecord;
  const BYTE* pbyVersion = sAnswer.abyRecord + PLATFORM_VERSION_OFFSET;
  LogPrint("SMI_GetPlatformInfo", "OVRIX 11h OK\n");
  LogPrint("SMI_GetPlatformInfo", "Model Name  %X%X%X%X%X%X%X%X%X\n\n", pbyName[0], pbyName[1], pbyName[2], pbyName[3],
           pbyName[4], pbyName[5], pbyName[6], pbyName[7], pbyName[8]);
  LogPrint("SMI_GetPlatformInfo", "Model Version %X%X%X%X%X%X%X\n\n", pbyVersion[0], pbyVersion[1], pbyVersion[2],
           pbyVersion[3], pbyVersion[4], pbyVersion[5], pbyVersion[6]);
  LogPrint("SMI_GetPlatformInfo", "Model Check %X\n", sAnswer.byAh);
  FILE* pFile = ZYRFopen(MODEL_FILE_NAME, "wb");
  if (pFile == nullptr) {
    LogPrint("SMI_GetPlatformInfo", "Cannot create %s\n", MODEL_FILE_NAME);
    return;
  }
  // The file gets all 320 bytes of the record as they came, whatever their coding. Failing to
  // create it is only logged and does not fail the call.
  ZYRFwrite(sAnswer.abyRecord, 1, PLATFORM_INFO_RECORD_SIZE, pFile);
  ZYRFclose(pFile);
}

void SetIfBit(BYTE byAh, BYTE byBit, BYTE* pbFlag) {
  if ((byAh & byBit) != 0) *pbFlag = 1;
}

// The firmware only ever adds model-check options; bit 0 counts only when
// platform.ini leaves that choice to the firmware.
void ApplyModelCheckFlags(BYTE byAh, DWORD dwEcx) {
  ARG_VALUE& sArg = g_sArgValue;
  // ECX is read only when this bit announces it. The ALP choice is then set either way, and
  // without the bit it keeps its earlier value.
  if ((byAh & AH_EXTENDED_FLAGS) != 0) {
    sArg.bAlpAllowed = (dwEcx & ECX_ALP_ALLOWED) != 0 ? 1 : 0;
    LogPrint("SMI_GetPlatformInfo", "Model Check Flag: %X, Extend Flag: %X, Allow ALP: %d\n", byAh, dwEcx,
             sArg.bAlpAllowed);
  }
  // An example: 0x48 is 0x40 + 0x08, so it turns on bDisableCompare and bVerifyFile. The flags set
  // through SetIfBit are never cleared here, so an option the user gave survives a clear bit.
  if (byAh != 0) {
    if (g_sIniValue.sPlatformCheck.iFlag == PLATFORM_CHECK_FIRMWARE_FLAG0) {
      sArg.bPlatformInfoFlag0 = (byAh & AH_PLATFORM_FLAG0) != 0 ? 1 : 0;
    }
    SetIfBit(byAh, AH_PLATFORM_FLAG1, &sArg.bPlatformInfoFlag1);
    SetIfBit(byAh, AH_PLATFORM_FLAG2, &sArg.bPlatformInfoFlag2);
    SetIfBit(byAh, AH_VERIFY_FILE, &sArg.bVerifyFile);
    SetIfBit(byAh, AH_DISABLE_ID_DISPLAY, &sArg.bDisableIdDisplay);
    SetIfBit(byAh, AH_PLATFORM_FLAG5, &sArg.bPlatformInfoFlag5);
    SetIfBit(byAh, AH_DISABLE_COMPARE, &sArg.bDisableCompare);
  }
  // Must stay last: for this vendor the forced type alone decides flag 0, over whatever the
  // firmware's bit 0 has just set.
  if (IsVendorId(VENDOR_ID_KELM)) sArg.bPlatformInfoFlag0 = sArg.bForceType ? 0 : 1;
}

void ApplyFlatForceFlash() {
  ARG_VALUE& sArg = g_sArgValue;
  // A fixed set that stands in for the firmware's flags: flag 2 is on and the others written here
  // are off, even if an option had turned them on before.
  sArg.bPlatformInfoFlag0 = 0;
  sArg.bPlatformInfoFlag1 = 0;
  sArg.bPlatformInfoFlag2 = 1;
  sArg.bVerifyFile = 0;
  sArg.bDisableIdDisplay = 0;
  sArg.bPlatformInfoFlag5 = 0;
  sArg.bDisableCompare = 0;
}

void CopyPlainText(const BYTE* pbyField, DWORD dwSize, char* pcOut) {
  if (pcOut == nullptr) return;
  CopyRecordText(pbyField, dwSize, pcOut);
  UnicodeToAsciiInPlace(reinterpret_cast<BYTE*>(pcOut), dwSize);
}

}  // namespace

// Type and length come from the firmware, so both bounds are tested before the data is touched. An
// item of type 2 and length 10 at offset 12 has its data at 17 to 26, and the next head is read at
// 27. With a null pcBuild the walk copies nothing and returns false.
bool GetExtInfoBuildText(const BYTE* pbyExt, bool bFirstOnly, char* pcBuild) {
  if (memcmp(pbyExt, EXT_ANSWER_SIGNATURE, EXT_SIGNATURE_SIZE) != 0) return false;
  DWORD dwCount = ReadLe32(pbyExt + EXT_SIGNATURE_SIZE);
  DWORD dwPos = EXT_ITEMS_OFFSET;
  bool bCopied = false;
  for (DWORD i = 0; i < dwCount; ++i) {
    if (PLATFORM_EXT_BUFFER_SIZE - dwPos < EXT_ITEM_HEAD_SIZE) break;
    BYTE byType = pbyExt[dwPos];
    DWORD dwLength = ReadLe32(pbyExt + dwPos + 1);
    dwPos += EXT_ITEM_HEAD_SIZE;
    // Compared with the room left instead of adding to dwPos, since a length near 0xFFFFFFFF would
    // wrap the sum and pass. dwPos never exceeds 256, so the subtraction cannot wrap either.
    if (dwLength > PLATFORM_EXT_BUFFER_SIZE - dwPos) break;
    if (byType == PLATFORM_EXT_ITEM_BUILD && pcBuild != nullptr) {
      CopyBuildItem(pbyExt + dwPos, dwLength, pcBuild);
      bCopied = true;
      if (bFirstOnly) break;
    }
    // Each turn moves on by at least the 5 head bytes, so even a huge announced count ends at the
    // buffer's end.
    dwPos += dwLength;
  }
  return bCopied;
}

constexpr const char* PLATFORM_INFO_NAME = "SMI_GetPlatformInfo";

// A quiet call (the multi-image ID check) shows and records no failure.
static bool TakePlatformInfo(char* pcModelName, char* pcVersion, char* pcBuild, bool bReportFailure) {
  LogEnterFunction(PLATFORM_INFO_NAME, "");
  if (g_sIniValue.sFlatForceFlash.bEnable) {
    ApplyFlatForceFlash();
    LogLeaveFunction(PLATFORM_INFO_NAME, " ([FlatForceFlash])");
    return true;
  }
  PLATFORM_ANSWER sAnswer;
  if (!CallPlatformInfo(&sAnswer)) {
    if (bReportFailure) ReportCallFailure(sAnswer, true);
    LogLeaveFunction(PLATFORM_INFO_NAME, " (OVRIX 11h failed)");
    return false;
  }
  GetExtInfoBuildText(sAnswer.abyExt, true, pcBuild);
  // The name and version outputs must not be null here, while pcBuild may be. Nothing is written
  // before this point on a failed call, which keeps the outputs and flags as they were.
  CopyRecordText(sAnswer.abyRecord, PLATFORM_MODEL_NAME_SIZE, pcModelName);
  CopyRecordText(sAnswer.abyRecord + PLATFORM_VERSION_OFFSET, PLATFORM_VERSION_SIZE, pcVersion);
  LogAndSaveRecord(sAnswer);
  ReplaceEmpty(pcVersion, PLATFORM_VERSION_SIZE);
  ReplaceEmpty(pcModelName, PLATFORM_MODEL_NAME_SIZE);
  ReplaceEmpty(pcBuild, PLATFORM_BUILD_SIZE);
  ApplyModelCheckFlags(sAnswer.byAh, sAnswer.dwEcx);
  LogLeaveFunction(PLATFORM_INFO_NAME, "");
  return true;
}

bool SMI_GetPlatformInfo(char* pcModelName, char* pcVersion, char* pcBuild) {
  return TakePlatformInfo(pcModelName, pcVersion, pcBuild, true);
}

bool SMI_GetPlatformInfoQuiet(char* pcModelName, char* pcVersion, char* pcBuild) {
  return TakePlatformInfo(pcModelName, pcVersion, pcBuild, false);
}

bool GetPlatformModelNames(char* pcModelName, char* pcVersion, char* pcBuild) {
  LogEnterFunction(__func__, "");
  if (g_sIniValue.sFlatForceFlash.bEnable) return true;
  PLATFORM_ANSWER sAnswer;
  if (!CallPlatformInfo(&sAnswer)) {
    ReportCallFailure(sAnswer, false);
    return false;
  }
  ReplaceEmpty(pcModelName, PLATFORM_MODEL_NAME_SIZE);
  ReplaceEmpty(pcVersion, PLATFORM_VERSION_SIZE);
  ReplaceEmpty(pcBuild, PLATFORM_BUILD_SIZE);
  // Without bFirstOnly a later build item overwrites an earlier one, so the last one stays. Only a
  // freshly copied text is converted; otherwise pcBuild keeps what it held, or the placeholder if
  // it was empty.
  if (GetExtInfoBuildText(sAnswer.abyExt, false, pcBuild)) {
    UnicodeToAsciiInPlace(reinterpret_cast<BYTE*>(pcBuild), PLATFORM_BUILD_SIZE);
  }
  CopyPlainText(sAnswer.abyRecord, PLATFORM_MODEL_NAME_SIZE, pcModelName);
  CopyPlainText(sAnswer.abyRecord + PLATFORM_VERSION_OFFSET, PLATFORM_VERSION_SIZE, pcVersion);
  return true;
}
