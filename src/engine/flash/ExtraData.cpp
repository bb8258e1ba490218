#include "engine/flash/ExtraData.h"

#include <cstdio>
#include <cstring>

#include "engine/firmware/smi_QMT.h"
#include "base/CommFunc.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func.h"
#include "generic/smi/smi_func_feature.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

// A non-null slot must hold a block that ZYRFree can release, since FreeExtraDataBuffers frees it
// and clears the slot.
void* g_apvExtraDataBuffer[EXTRA_DATA_BUFFER_COUNT] = {};

namespace {

using namespace MessageNumber;

constexpr char EDI_SIGNATURE[] = "$EDI";
// Request and answer share these first offsets. In the request they hold its own length (4), the
// type (8), the size code (9) and the size (10), which ends at byte 14; the flags and values exist
// only in the answer.
constexpr DWORD ANSWER_COUNT_OFFSET = 4;
constexpr DWORD ANSWER_BLOCK_CODE_OFFSET = 8;
constexpr DWORD ANSWER_DATA_CODE_OFFSET = 9;
constexpr DWORD ANSWER_PART_SIZE_OFFSET = 10;
constexpr DWORD ANSWER_FLAGS_OFFSET = 14;
constexpr DWORD ANSWER_VALUES_OFFSET = 16;
constexpr DWORD ANSWER_VALUES_MIN_COUNT = 16;  // more than this many bytes carry the values
constexpr WORD FLAG_TYPE_NOT_SUPPORTED = 0x8000;
constexpr WORD FLAG_VALUES_PRESENT = 0x2000;

// The numbers must stay consecutive, because IsKnownFormat tests only the two ends of the range.
enum EDT_FORMAT : BYTE { EDT_FORMAT_FILE = 1, EDT_FORMAT_STRING = 2, EDT_FORMAT_WORD = 3, EDT_FORMAT_DWORD = 4 };

// Put together byte by byte because the part size sits at offset 10, which is not aligned for a
// DWORD. The bytes 00 00 01 00 read as 0x10000.
DWORD Read32(const BYTE* pby) { return DWORD{pby[0]} | DWORD{pby[1]} << 8 | DWORD{pby[2]} << 16 | DWORD{pby[3]} << 24; }

// The raw record, decoded at each access. Value(i) stays inside the 52 bytes for i from 0 to 8, as
// 16 + 4 * 8 + 4 = 52.
struct EDI_ANSWER {
  BYTE abyRecord[EXTRA_DATA_ANSWER_SIZE];
  DWORD Count() const { return Read32(abyRecord + ANSWER_COUNT_OFFSET); }
  BYTE BlockCode() const { return abyRecord[ANSWER_BLOCK_CODE_OFFSET]; }
  BYTE DataCode() const { return abyRecord[ANSWER_DATA_CODE_OFFSET]; }
  DWORD PartSize() const { return Read32(abyRecord + ANSWER_PART_SIZE_OFFSET); }
  WORD Flags() const { return static_cast<WORD>(abyRecord[ANSWER_FLAGS_OFFSET] | abyRecord[ANSWER_FLAGS_OFFSET + 1] << 8); }
  DWORD Value(int i) const { return Read32(abyRecord + ANSWER_VALUES_OFFSET + 4 * i); }
};

// One 41h request with its retries; the status of the last try. The probe
// stops at "not supported": asking again cannot change that answer, and every
// update asks it.
BYTE CallExtraDataRequest(BYTE byType, BYTE bySizeCode, DWORD dwSize, EDI_ANSWER* psAnswer, bool bProbe = false) {
  BYTE abyRequest[EXTRA_DATA_REQUEST_SIZE] = {};
  std::memcpy(abyRequest, EDI_SIGNATURE, 4);
  // Only the low byte of the 4-byte length is written; the array starts zeroed, so the field reads
  // 14.
  abyRequest[ANSWER_COUNT_OFFSET] = static_cast<BYTE>(EXTRA_DATA_REQUEST_SIZE);
  abyRequest[ANSWER_BLOCK_CODE_OFFSET] = byType;
  abyRequest[ANSWER_DATA_CODE_OFFSET] = bySizeCode;
  std::memcpy(abyRequest + ANSWER_PART_SIZE_OFFSET, &dwSize, sizeof(dwSize));
  // Cleared so that an answer the firmware leaves unfilled reads as count 0 and flags 0 rather
  // than as stack contents.
  std::memset(psAnswer, 0, sizeof(*psAnswer));
  OVRIX_FRAME sFrame = OvrixFrameFor(0x41);
  // The extra end answer goes in only while the frame's list has room; otherwise the probe runs
  // with the normal end answers.
  if (bProbe && sFrame.iEndAnswerCount < OVRIX_FRAME_MAX_END_ANSWERS) {
    sFrame.abyEndAnswers[sFrame.iEndAnswerCount++] = OVRIX_FUN_NOT_SUPPORTED;
  }
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(sFrame, [&] {
    return ZYRExtraDataCommunication(abyRequest, sizeof(abyRequest), psAnswer->abyRecord, sizeof(psAnswer->abyRecord));
  });
  return sResult.byStatus;
}

// Returns false so that a caller can report and leave in one statement; the int functions pass it
// on as 0.
bool Refuse(int iMessage, int iReturnCode, const char* pcDetail) {
  ShowMessage(iMessage, "%s", pcDetail);
  SetReturnCode(iReturnCode);
  return false;
}

// The answer's sizes: one of the two codes must say "explicit", and the part
// must hold the data.
bool AnswerTakesSize(const EDI_ANSWER& sAnswer, DWORD dwSize) {
  if (sAnswer.BlockCode() != EXTRA_DATA_SIZE_EXPLICIT && sAnswer.DataCode() != EXTRA_DATA_SIZE_EXPLICIT) {
    ShowMessage(MESSAGE_BLOCK_SIZE_INDEX_ERROR, "", DWORD{sAnswer.BlockCode()}, DWORD{sAnswer.DataCode()});
    SetReturnCode(RETURN_CODE_SIZE_ERROR);
    return false;
  }
  // With data code FFh the part size is given in bytes; otherwise the code is converted, which
  // happens when only the block code says "explicit". A part of 0x20000 takes 0x18000 bytes, while
  // one of 0x10000 is refused.
  const DWORD dwPart =
      sAnswer.DataCode() == EXTRA_DATA_SIZE_EXPLICIT ? sAnswer.PartSize() : RomSizeCodeToBytes(sAnswer.DataCode());
  if (dwPart < dwSize) {
    ShowMessage(MESSAGE_BLOCK_SIZE_NOT_MATCH, "", dwPart, dwSize);
    SetReturnCode(RETURN_CODE_SIZE_ERROR);
    return false;
  }
  return true;
}

DWORD PieceCount(DWORD dwSize) {
  // Rounded up in 64 bits, since adding 0xFFFF to a size near 4 GB would wrap a DWORD to a small
  // count. 0x10000 gives 1, 0x10001 gives 2 and 0 gives 0.
  return static_cast<DWORD>((QWORD{dwSize} + EXTRA_DATA_PIECE_SIZE - 1) / EXTRA_DATA_PIECE_SIZE);
}

// More pieces than an 8-bit index can number would reach the firmware with
// indexes that wrap: refused before anything is announced.
bool FitsPieceIndex(DWORD dwSize) {
  // The limit of 255 pieces is 0xFF0000 bytes; one byte more needs piece 256 and is refused.
  if (PieceCount(dwSize) <= EXTRA_DATA_MAX_PIECES) return true;
  ZYRPrintf("Extra data of 0x%X bytes is larger than %u pieces of 64 KB.\n", dwSize, EXTRA_DATA_MAX_PIECES);
  SetReturnCode(RETURN_CODE_SIZE_ERROR);
  LogPrint("SendCustomizeData", "Too many pieces: 0x%X bytes\n", dwSize);
  return false;
}

BYTE CallExtraDataWrite(BYTE byCommand, const BYTE* pbyData, DWORD dwSize, BYTE byIndex) {
  return RunOvrixFrame(OvrixFrameFor(0x42), [&] { return ZYRExtraDataWrite(byCommand, dwSize, pbyData, byIndex); })
      .byStatus;
}

// A file item whole, at most the size a transfer can number.
bool LoadItemFile(const char* pcPath, BYTE** ppbyData, DWORD* pdwSize) {
  FILE* pFile = ZYRFopen(pcPath, "rb");
  if (pFile == nullptr) {
    LogPrint("UpdateCustomizeDataFromFile", "Cannot open %s\n", pcPath);
    return false;
  }
  // Stays -1 when the seek to the end fails, so the file is refused without a message about its
  // size.
  long lLength = -1;
  if (ZYRFseek(pFile, 0, SEEK_END) == 0) lLength = ZYRFtell(pFile);
  if (lLength < 0 || static_cast<unsigned long>(lLength) > EXTRA_DATA_MAX_SIZE + 1 || ZYRFseek(pFile, 0, SEEK_SET) != 0) {
    ZYRFclose(pFile);
    // The file is already refused here; the call serves for its message and return code, and stays
    // silent when the length fits. The clamp keeps a length above 4 GB from being cut down to a
    // small DWORD.
    if (lLength >= 0) FitsPieceIndex(lLength > 0xFFFFFFFFl ? 0xFFFFFFFFu : static_cast<DWORD>(lLength));
    return false;
  }
  const DWORD dwLength = static_cast<DWORD>(lLength);
  // An empty file still gets one byte, so that a null pointer can only mean a failed allocation.
  // The item is then announced with size 0 and no piece follows.
  BYTE* pbyData = static_cast<BYTE*>(AllocZeroMem(dwLength == 0 ? 1 : dwLength));
  const bool bRead = pbyData != nullptr && ZYRFread(pbyData, 1, dwLength, pFile) == dwLength;
  ZYRFclose(pFile);
  if (!bRead) {
    FreeMemAndNull(&pbyData);
    return false;
  }
  *ppbyData = pbyData;
  *pdwSize = dwLength;
  return true;
}

// The data an item stands for, in a buffer of its own; false ends the list.
bool ItemData(BYTE byFormat, const char* pcValue, BYTE** ppbyData, DWORD* pdwSize) {
  if (byFormat == EDT_FORMAT_FILE) return LoadItemFile(pcValue, ppbyData, pdwSize);
  if (byFormat == EDT_FORMAT_STRING) {
    // Each byte goes into the low byte of its 16-bit unit, whatever its value.
    const size_t nLength = strnlen(pcValue, EDT_VALUE_SIZE);
    BYTE* pby = static_cast<BYTE*>(AllocZeroMem(nLength == 0 ? 1 : 2 * nLength));
    if (pby == nullptr) return false;
    // The buffer is zeroed, so the high bytes need no writing: "AB" becomes 41 00 42 00, four
    // bytes with no terminator.
    for (size_t i = 0; i < nLength; ++i) pby[2 * i] = static_cast<BYTE>(pcValue[i]);
    *ppbyData = pby;
    *pdwSize = static_cast<DWORD>(2 * nLength);
    return true;
  }
  // The text is read as hexadecimal. As a word, "1234" is sent as 34 12; a longer value loses its
  // upper 16 bits.
  const DWORD dwValue = static_cast<DWORD>(HexStringToInt(pcValue));
  const DWORD dwSize = byFormat == EDT_FORMAT_WORD ? 2 : 4;
  BYTE* pby = static_cast<BYTE*>(AllocZeroMem(4));
  if (pby == nullptr) return false;
  std::memcpy(pby, &dwValue, dwSize);  // little-endian, as the firmware reads it
  *ppbyData = pby;
  *pdwSize = dwSize;
  return true;
}

bool IsKnownFormat(BYTE byFormat) { return byFormat >= EDT_FORMAT_FILE && byFormat <= EDT_FORMAT_DWORD; }

}  // namespace

bool SMI_IsCustomizeDataSupported() {
  EDI_ANSWER sAnswer;
  return CallExtraDataRequest(EXTRA_DATA_TYPE_PFAT_BLOCK, EXTRA_DATA_SIZE_EXPLICIT, 0, &sAnswer, true) !=
         OVRIX_FUN_NOT_SUPPORTED;
}

int SMI_CustomizeDataQuery(BYTE byType, BYTE bySizeCode, DWORD dwSize, DWORD* pdwValue0, DWORD* pdwValue1) {
  EDI_ANSWER sAnswer;
  const BYTE byStatus = CallExtraDataRequest(byType, bySizeCode, dwSize, &sAnswer);
  if (byStatus != OVRIX_SUCCESS) {
    ReportOvrixFailure(0x41, byStatus, nullptr);
    return 0;
  }
  // Sizes are judged before the flags, so an answer that fails both is reported as a size error.
  if (!AnswerTakesSize(sAnswer, dwSize)) return 0;
  WORD wFlags = sAnswer.Flags();
  // The values flag is cleared once it has been used, so that whatever remains means a refusal:
  // 0x2000 becomes 0 and succeeds, 0xA000 becomes 0x8000 and is an unsupported type. With a count
  // of 16 or less the flag stays set and ends as incorrect data.
  if ((wFlags & FLAG_VALUES_PRESENT) != 0 && sAnswer.Count() > ANSWER_VALUES_MIN_COUNT) {
    if (pdwValue0 != nullptr) *pdwValue0 = sAnswer.Value(0);
    if (pdwValue1 != nullptr) *pdwValue1 = sAnswer.Value(1);
    wFlags = static_cast<WORD>(wFlags & ~FLAG_VALUES_PRESENT);
  }
  if (wFlags == 0) return 1;
  if ((wFlags & FLAG_TYPE_NOT_SUPPORTED) != 0) return Refuse(MESSAGE_TYPE_NOT_SUPPORT, RETURN_CODE_NOT_SUPPORTED, " (41h)");
  return Refuse(MESSAGE_INCORRECT_DATA_OVRIX, RETURN_CODE_OVRIX_FAILED, " (41h)");
}

int SMI_CustomizeDataCommunication(BYTE byType, DWORD dwSize) {
  EDI_ANSWER sAnswer;
  const BYTE byStatus = CallExtraDataRequest(byType, EXTRA_DATA_SIZE_EXPLICIT, dwSize, &sAnswer);
  if (byStatus != OVRIX_SUCCESS) {
    ReportOvrixFailure(0x41, byStatus, nullptr);
    return 0;
  }
  // The flags start at offset 14, just past the request's length, so they are looked at only when
  // the answer is longer than that. A shorter answer counts as accepted, and the part size is not
  // compared here, unlike in SMI_CustomizeDataQuery.
  if (sAnswer.Count() > EXTRA_DATA_REQUEST_SIZE && (sAnswer.Flags() & FLAG_TYPE_NOT_SUPPORTED) != 0) {
    Refuse(MESSAGE_TYPE_NOT_SUPPORT, RETURN_CODE_NOT_SUPPORTED, " (41h)");
    LogLeaveFunction(__func__, " (Not support this data type)");
    return 0;
  }
  return 1;
}

int SMI_CustomizeDataWrite(DWORD dwSize, const BYTE* pbyData) {
  if (pbyData == nullptr) {
    ShowMessage(MESSAGE_NULL_ARGUMENT, " (%d)", __LINE__);
    SetReturnCode(RETURN_CODE_BAD_ARGUMENT);
    LogLeaveFunction(__func__, " (Input buffer is NULL)");
    return 0;
  }
  // Checked again because this function can be called without SendCustomizeData.
  if (!FitsPieceIndex(dwSize)) return 0;
  const DWORD dwCount = PieceCount(dwSize);
  for (DWORD i = 0; i < dwCount; ++i) {
    const bool bLast = i + 1 == dwCount;
    const DWORD dwTail = dwSize % EXTRA_DATA_PIECE_SIZE;
    // A size of 0x28000 goes out as 0x10000, 0x10000 and 0x8000 with commands EFh, EFh and 00h. An
    // exact multiple leaves a tail of 0, and then the last piece is a full one.
    const DWORD dwPiece = bLast && dwTail != 0 ? dwTail : EXTRA_DATA_PIECE_SIZE;
    const BYTE byCommand = bLast ? EXTRA_DATA_COMMAND_LAST : EXTRA_DATA_COMMAND_MORE;
    const BYTE byStatus =
        CallExtraDataWrite(byCommand, pbyData + QWORD{i} * EXTRA_DATA_PIECE_SIZE, dwPiece, static_cast<BYTE>(i));
    if (byStatus != OVRIX_SUCCESS) {
      ReportOvrixFailure(0x42, byStatus, nullptr);
      LogLeaveFunction(__func__, "SMI_CustomizeDataWrite (BIOS return not success)");
      return 0;
    }
  }
  return 1;
}

// The caller does the splitting here and must mark its own last piece; index and size go through
// unchecked.
int SMI_CustomizeDataWriteBlock(BYTE byCommand, const BYTE* pbyData, DWORD dwSize, BYTE byIndex) {
  const BYTE byStatus = CallExtraDataWrite(byCommand, pbyData, dwSize, byIndex);
  if (byStatus == OVRIX_SUCCESS) return 1;
  ShowMessage(MESSAGE_OVRIX, " (42h)");
  ShowOvrixReturnCode(byStatus);
  SetReturnCodeByClass(ERROR_CLASS_WRITE_EXTRA_DATA_FAIL);
  return 0;
}

int SendCustomizeData(BYTE byType, const BYTE* pbyData, DWORD dwSize) {
  if (!FitsPieceIndex(dwSize)) return 0;
  if (!SMI_CustomizeDataCommunication(byType, dwSize)) return 0;
  return SMI_CustomizeDataWrite(dwSize, pbyData);
}

int UpdateCustomizeDataFromFile(const EDT_ARGUMENT* psItems) {
  LogEnterFunction(__func__, "");
  const int iCount = psItems->iCount < EDT_ARGUMENT_MAX ? psItems->iCount : EDT_ARGUMENT_MAX;
  for (int i = 0; i < iCount; ++i) {
    const BYTE byFormat = psItems->abyFormat[i];
    // An unknown format is passed over and the list goes on, while a known item that cannot be
    // read or sent ends it.
    if (!IsKnownFormat(byFormat)) continue;
    const char* pcValue = psItems->apcValue[i];
    BYTE* pbyData = nullptr;
    DWORD dwSize = 0;
    if (pcValue == nullptr || !ItemData(byFormat, pcValue, &pbyData, &dwSize)) {
      LogLeaveFunction(__func__, " (item not read)");
      return 0;
    }
    const int iSent = SendCustomizeData(psItems->abyType[i], pbyData, dwSize);
    // Freed before the result is looked at, so that both outcomes release the buffer.
    FreeMemAndNull(&pbyData);
    if (!iSent) {
      LogLeaveFunction(__func__, " (item not sent)");
      return 0;
    }
  }
  LogLeaveFunction(__func__, "");
  return 1;
}

void FreeExtraDataBuffers() {
  // Taken by reference so that the slot itself is cleared; a second call then finds nothing to
  // free.
  for (void*& pv : g_apvExtraDataBuffer) {
    if (pv != nullptr) ZYRFree(pv);
    pv = nullptr;
  }
}
