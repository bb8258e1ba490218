// Function 45h: one typed datum judged by the firmware, alone (the version
// check) or as the stored list of conditions.
#include <vector>

#include "engine/firmware/FirmwareChecks.h"
#include "engine/firmware/smi_QMT.h"
#include "base/ArgValue.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func_feature.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

constexpr char CONDITION_REQUEST_SIGNATURE[] = "$CHKCNDI";
constexpr char CONDITION_ANSWER_SIGNATURE[] = "$CHKCNDO";
// The signatures are compared and copied without their NUL.
constexpr DWORD CONDITION_SIGNATURE_SIZE = 8;
constexpr DWORD CONDITION_HEAD_SIZE = 16;
constexpr DWORD CONDITION_ANSWER_MIN = 12;  // an answer must be larger
// The result follows the 8 signature bytes and the 4 size bytes, which is why an answer of 12
// bytes or fewer cannot hold one.
constexpr DWORD CONDITION_RESULT_OFFSET = 12;
constexpr BYTE CONDITION_FORMAT_MAX = 3;
constexpr BYTE CONDITION_TYPE_VERSION = 4;
constexpr BYTE CONDITION_FORMAT_TEXT = 1;
constexpr BYTE CONDITION_TYPE_SERVER_SKIPPED = 3;
constexpr BYTE CONDITION_RESULT_ACCESS_DENIED = 0xFF;
constexpr DWORD VERSION_TEXT_SIZE = 256;
// Where the data of each format starts in a stored entry's abyData, indexed by the format; the
// table must grow with CONDITION_FORMAT_MAX.
constexpr DWORD CONDITION_DATA_OFFSETS[CONDITION_FORMAT_MAX + 1] = {0, 0, 1024, 1026};
// One slot for each value a BYTE can take, so a type indexes the results without a range check.
constexpr int CONDITION_TYPES = 256;

// Low byte first, whatever the alignment: 10 00 00 00 reads as 16. Each byte is widened before its
// shift, so the top one cannot run into a sign bit.
DWORD ReadU32(const BYTE* pby) {
  return DWORD{pby[0]} | DWORD{pby[1]} << 8 | DWORD{pby[2]} << 16 | DWORD{pby[3]} << 24;
}

// Signature at 0, total size at 8, type at 12, format at 13, data length at 14 and the data from
// 16, numbers low byte first. Five bytes of data give a total of 21.
std::vector<BYTE> BuildConditionRequest(BYTE byType, BYTE byFormat, WORD wLength, const BYTE* pbyData) {
  std::vector<BYTE> aby(CONDITION_HEAD_SIZE + wLength, 0);
  ZYRCopyMem(aby.data(), CONDITION_REQUEST_SIGNATURE, CONDITION_SIGNATURE_SIZE);
  const DWORD dwTotal = static_cast<DWORD>(aby.size());
  for (int i = 0; i < 4; ++i) aby[8 + i] = static_cast<BYTE>(dwTotal >> (8 * i));
  aby[12] = byType;
  aby[13] = byFormat;
  aby[14] = static_cast<BYTE>(wLength);
  aby[15] = static_cast<BYTE>(wLength >> 8);
  // With length 0 the data pointer may be null and is not touched.
  if (wLength != 0) ZYRCopyMem(aby.data() + CONDITION_HEAD_SIZE, pbyData, wLength);
  return aby;
}

// How a 45h exchange ended.
enum CONDITION_OUTCOME { CONDITION_VALID, CONDITION_CALL_FAILED, CONDITION_BAD_SIGNATURE, CONDITION_BAD_SIZE };

// byResult means something only with CONDITION_VALID. byStatus is kept so that a caller can tell
// one failed call from another.
struct CONDITION_ANSWER {
  CONDITION_OUTCOME eOutcome;
  BYTE byStatus;
  BYTE byResult;
};

// The answer buffer is as large as the request, at least 16 bytes even without data, so the size
// and result fields can be read.
CONDITION_ANSWER ExchangeCondition(BYTE byType, BYTE byFormat, WORD wLength, const BYTE* pbyData) {
  const std::vector<BYTE> abyRequest = BuildConditionRequest(byType, byFormat, wLength, pbyData);
  std::vector<BYTE> abyAnswer(abyRequest.size(), 0);
  const DWORD dwSize = static_cast<DWORD>(abyRequest.size());
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(0x45), [&]() {
    return ZYRCheckConditionalData(abyRequest.data(), dwSize, abyAnswer.data(), dwSize);
  });
  // Status, signature and size are tested in that order, and the result byte is taken only when
  // all three hold.
  CONDITION_ANSWER s = {CONDITION_VALID, sResult.byStatus, 0};
  if (!IsOvrixSuccess(sResult.byStatus)) {
    s.eOutcome = CONDITION_CALL_FAILED;
  } else if (ZYRCompareMem(abyAnswer.data(), CONDITION_ANSWER_SIGNATURE, CONDITION_SIGNATURE_SIZE) != 0) {
    s.eOutcome = CONDITION_BAD_SIGNATURE;
  } else if (ReadU32(abyAnswer.data() + 8) <= CONDITION_ANSWER_MIN) {
    s.eOutcome = CONDITION_BAD_SIZE;
  } else {
    s.byResult = abyAnswer[CONDITION_RESULT_OFFSET];
  }
  return s;
}

// Where a stored entry's data starts; false when its length runs past it.
bool ConditionEntryData(const INI_CONDITIONAL_DATA_ENTRY& sEntry, const BYTE** ppbyData) {
  // This test also guards the index into the offset table.
  if (sEntry.byFormat > CONDITION_FORMAT_MAX) return false;
  const DWORD dwOffset = CONDITION_DATA_OFFSETS[sEntry.byFormat];
  // In format 2 a length of 2 ends at 1026, just where the data of format 3 starts.
  if (dwOffset + sEntry.wLength > sizeof(sEntry.abyData)) return false;
  *ppbyData = sEntry.abyData + dwOffset;
  return true;
}

}  // namespace

// Failures go to the log alone, with no message or return code, so a caller can pass over them.
// *pbyResult is written only when true is returned.
bool SMI_CheckConditionalData(BYTE byType, BYTE byFormat, WORD wLength, const BYTE* pbyData, BYTE* pbyResult) {
  LogEnterFunction(__func__, "");
  if (byFormat > CONDITION_FORMAT_MAX || (pbyData == nullptr && wLength != 0)) {
    LogLeaveFunction(__func__, " (unsupport data format)");
    return false;
  }
  const CONDITION_ANSWER s = ExchangeCondition(byType, byFormat, wLength, pbyData);
  switch (s.eOutcome) {
    case CONDITION_CALL_FAILED:
      LogPrint(__func__, "\nError: OVRIX 45h failed.\n");
      LogLeaveFunction(__func__, " (al != OVRIX_SUCCESS)");
      return false;
    case CONDITION_BAD_SIGNATURE:
      LogPrint(__func__, "\nError: OVRIX 45h output signature not match.\n");
      LogLeaveFunction(__func__, " (Signature not match)");
      return false;
    case CONDITION_BAD_SIZE:
      LogPrint(__func__, "\nError: OVRIX 45h output structure size error.\n");
      LogLeaveFunction(__func__, " (Structure size error)");
      return false;
    case CONDITION_VALID: break;
  }
  *pbyResult = s.byResult;
  LogLeaveFunction(__func__, "");
  return true;
}

bool CheckFileVersionByBios(const char* pcVersion, DWORD dwLength) {
  BYTE byResult = 0;
  // Cut to 255 characters before the cast, so the length fits a WORD: 300 becomes 255.
  const WORD wLength = static_cast<WORD>(dwLength < VERSION_TEXT_SIZE ? dwLength : VERSION_TEXT_SIZE - 1);
  if (!SMI_CheckConditionalData(CONDITION_TYPE_VERSION, CONDITION_FORMAT_TEXT, wLength,
                                reinterpret_cast<const BYTE*>(pcVersion), &byResult)) {
    // The firmware that cannot judge the version does not stop the update.
    return true;
  }
  // The firmware's zero is the only answer that refuses the version.
  return byResult != 0;
}

bool CheckConditionalData(int iEntry, BYTE* pbyResult) {
  LogEnterFunction(__func__, "");
  const INI_CONDITIONAL_DATA& sList = g_sIniValue.sConditionalData;
  const BYTE* pbyData = nullptr;
  // The index is tested before the entry is touched; the order of these conditions matters.
  if (iEntry < 0 || iEntry >= INI_CONDITIONAL_DATA_MAX || !ConditionEntryData(sList.asEntry[iEntry], &pbyData)) {
    LogLeaveFunction(__func__, " (unsupport data format)");
    return false;
  }
  const INI_CONDITIONAL_DATA_ENTRY& sEntry = sList.asEntry[iEntry];
  const CONDITION_ANSWER s = ExchangeCondition(sEntry.byType, sEntry.byFormat, sEntry.wLength, pbyData);
  // Answered as a finished exchange with result FFh, without message or return code, so the list
  // goes on to its next entry.
  if (s.eOutcome == CONDITION_CALL_FAILED && s.byStatus == OVRIX_ACCESS_PROHIBITED) {
    *pbyResult = CONDITION_RESULT_ACCESS_DENIED;
    LogLeaveFunction(__func__, "");
    return true;
  }
  switch (s.eOutcome) {
    case CONDITION_CALL_FAILED:
      ShowMessage(MESSAGE_OVRIX, " (45h)");
      SetReturnCode(RETURN_CODE_OVRIX_FAILED);
      LogPrint(__func__, "\nError: OVRIX 45h failed.\n");
      LogLeaveFunction(__func__, " (al != OVRIX_SUCCESS)");
      return false;
    case CONDITION_BAD_SIGNATURE:
      ShowMessage(MESSAGE_SIG_NOT_FOUND, " ($CHKCNDO/45h)");
      SetReturnCode(RETURN_CODE_SIGNATURE_NOT_FOUND);
      LogLeaveFunction(__func__, " (Signature not match)");
      return false;
    case CONDITION_BAD_SIZE:
      ShowMessage(MESSAGE_INVALID_OVRIX_OUTPUT, " (45h)");
      SetReturnCode(RETURN_CODE_OVRIX_FAILED);
      LogLeaveFunction(__func__, " (Structure size error)");
      return false;
    case CONDITION_VALID: break;
  }
  *pbyResult = s.byResult;
  LogLeaveFunction(__func__, "");
  return true;
}

// Entries of one type are alternatives, while different types must all pass. For types 1, 1, 2
// with results 0, 1, 0, type 1 passes by its second entry and type 2 is reported as failed.
bool CheckConditionalDataByBios(BYTE* pbPassed, BYTE* pbyFailedType) {
  LogEnterFunction(__func__, "");
  const INI_CONDITIONAL_DATA& sList = g_sIniValue.sConditionalData;
  // The stored count is held to the size of the entry array.
  const int iCount = sList.byCount < INI_CONDITIONAL_DATA_MAX ? sList.byCount : INI_CONDITIONAL_DATA_MAX;
  const bool bSkipServerType = IsVendorId(VENDOR_ID_KELM) && g_sArgValue.bBoardServer;
  std::vector<BYTE> abyTypes;  // in order of first appearance
  BYTE abyResult[CONDITION_TYPES] = {};
  for (int i = 0; i < iCount; ++i) {
    const BYTE byType = sList.asEntry[i].byType;
    // A skipped entry does not reach abyTypes, so its type cannot be reported as failed.
    if (bSkipServerType && byType == CONDITION_TYPE_SERVER_SKIPPED) continue;
    BYTE byResult = 0;
    // One failed exchange gives up the whole list, and neither output is written.
    if (!CheckConditionalData(i, &byResult)) {
      LogLeaveFunction(__func__, " (CheckConditionalData fail)");
      return false;
    }
    bool bSeen = false;
    for (BYTE bySeen : abyTypes) bSeen = bSeen || bySeen == byType;
    // The type is listed whatever its result, or a type with nothing but zeros would go unnoticed
    // below.
    if (!bSeen) abyTypes.push_back(byType);
    // The first nonzero result stays; a later zero of the same type does not undo it.
    if (abyResult[byType] == 0) abyResult[byType] = byResult;
  }
  *pbPassed = abyTypes.empty() ? 1 : abyResult[abyTypes.front()];
  *pbyFailedType = 0;
  // Finds the first type without a pass, in list order. When there is none, *pbPassed keeps the
  // first type's own result, which may be above 1, so it is to be tested against 0.
  for (BYTE byType : abyTypes) {
    if (abyResult[byType] != 0) continue;
    *pbPassed = 0;
    *pbyFailedType = byType;
    LogLeaveFunction(__func__, " (Some condition not pass)");
    // True means that a judgement was reached, not that it was favourable; *pbPassed carries that.
    return true;
  }
  LogLeaveFunction(__func__, "");
  return true;
}
