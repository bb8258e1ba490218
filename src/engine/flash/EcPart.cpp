// The EC part: its information (21h), the size check, the read (22h), the
// comparison with an image, the EC file and saving the EC to a file.
#include <cstring>
#include <vector>

#include "engine/flash/EcUpdate.h"
#include "engine/firmware/smi_QMT.h"
#include "engine/image/ImageLoad.h"
#include "base/CommFunc.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"
#include "generic/smi/smi_func_feature.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

using namespace MessageNumber;

namespace {

// Offsets in the information record: an 8-byte tag, the block count as a DWORD at 8, then the
// block sizes as DWORDs from 12 on.
constexpr DWORD PART_INFO_COUNT = 8;
constexpr DWORD PART_INFO_SIZES = 12;
constexpr DWORD READ_SIZE_FIELD = 4;
constexpr DWORD READ_FLAG_FIELD = 8;
constexpr DWORD READ_MORE_FIELD = 9;
constexpr DWORD KB = 1024;
constexpr DWORD EC_FILE_ALIGN = 128;

// Copies instead of casting the pointer, so the field may sit at any alignment.
DWORD GetDword(const BYTE* pby) {
  DWORD dw;
  std::memcpy(&dw, pby, sizeof(dw));
  return dw;
}

void PutDword(BYTE* pby, DWORD dw) { std::memcpy(pby, &dw, sizeof(dw)); }

bool Failed(const char* pcFunction, const char* pcNote) {
  LogLeaveFunction(pcFunction, pcNote);
  return false;
}

// A delivered count the program can use: not 0, and no more than the output
// area holds and the EC has left.
bool UsableCount(DWORD dwDelivered, DWORD dwLeft) {
  // A count of 0 has to fail because the read loops advance by it and would never end. With 0x4000
  // bytes left, a delivery of 0x5000 fails too, since it would run past the end of the EC.
  const DWORD dwRoom = dwLeft < EC_READ_OUTPUT_SIZE ? dwLeft : EC_READ_OUTPUT_SIZE;
  return dwDelivered != 0 && dwDelivered <= dwRoom;
}

}  // namespace

bool SMI_GetEcPartInfo(DWORD* pdwSize, DWORD* pdwBlockCount, DWORD adwBlockSizes[EC_PART_BLOCK_SIZES]) {
  BYTE abyRecord[EC_PART_INFO_SIZE] = {};
  std::memcpy(abyRecord, "$BUFFER_", 8);
  const BYTE byAsked = RomSizeToCode(*pdwSize);
  if (byAsked == ROM_SIZE_CODE_NONE) PutDword(abyRecord + PART_INFO_COUNT, *pdwSize);
  BYTE byCode = byAsked;
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(0x21), [&]() {
    byCode = byAsked;
    return ZYRGetEcPartInfo(&byCode, abyRecord, EC_PART_INFO_SIZE);
  });
  if (!IsOvrixSuccess(sResult.byStatus)) {
    ShowMessage(MESSAGE_EC_DOCK_WARNING, "");
    SetReturnCode(RETURN_CODE_OVRIX_FAILED);
    ShowOvrixReturnCode(sResult.byStatus);
    return false;
  }
  DWORD dwCount = GetDword(abyRecord + PART_INFO_COUNT);
  if (dwCount > EC_PART_BLOCK_SIZES) dwCount = EC_PART_BLOCK_SIZES;
  *pdwBlockCount = dwCount;
  for (DWORD i = 0; i < EC_PART_BLOCK_SIZES; ++i) adwBlockSizes[i] = GetDword(abyRecord + PART_INFO_SIZES + 4 * i);
  QWORD qwSize = RomSizeCodeToBytes(byCode);
  if (qwSize == 0) {
    // A success that names no size tells no more than a failed call.
    if (dwCount == 0) {
      ShowMessage(MESSAGE_EC_DOCK_WARNING, " (no size)");
      SetReturnCode(RETURN_CODE_OVRIX_FAILED);
      return false;
    }
    for (DWORD i = 0; i < dwCount; ++i) qwSize += adwBlockSizes[i];
  }
  *pdwSize = qwSize > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(qwSize);
  LogPrint("SMI_GetEcPartInfo", "EC Index=0x%x, EC size=0x%x\n", byCode, *pdwSize);
  return true;
}

// Asks with the EC's own size and accepts a part at least that large: 0x20000 bytes against a part
// of 0x10000 fail. pdwPartSize may be null; otherwise it is filled even when the size is refused.
bool CheckEcSize(DWORD dwEcSize, DWORD* pdwPartSize) {
  LogPrint("CheckEcSize", "EC Size: 0x%08X\n", dwEcSize);
  DWORD dwPartSize = dwEcSize, dwCount = 0, adwSizes[EC_PART_BLOCK_SIZES] = {};
  if (!SMI_GetEcPartInfo(&dwPartSize, &dwCount, adwSizes)) return false;
  if (pdwPartSize != nullptr) *pdwPartSize = dwPartSize;
  if (dwPartSize >= dwEcSize) return true;
  ShowMessage(MESSAGE_EC_FILE_LARGER, "");
  SetReturnCode(RETURN_CODE_SIZE_ERROR);
  LogPrint("CheckEcSize", " (EC file larger then EC ROM)\n");
  return false;
}

bool SMI_EcIsSupport(DWORD dwEcSize) {
  LogEnterFunction(__func__, "");
  if (!CheckEcSize(dwEcSize, nullptr)) return Failed(__func__, " (Check EC size fail)");
  LogLeaveFunction(__func__, "");
  return true;
}

// Works in two modes. A query returns the size of the EC and needs no buffer; a read fills
// pbyOutput and returns how much was delivered. The request carries no offset, so a caller walking
// the EC relies on successive reads delivering successive parts.
bool SMI_EcRead(bool bQuery, DWORD* pdwSize, BYTE* pbyOutput) {
  BYTE abyRequest[EC_READ_REQUEST_SIZE] = {'$', 'E', 'C', 'I'};
  PutDword(abyRequest + READ_SIZE_FIELD, EC_READ_REQUEST_SIZE);
  abyRequest[READ_FLAG_FIELD] = bQuery ? 0 : 1;
  // *pdwSize is an input here as well: a read that comes in with more than 0xFFFF sets this byte.
  // It is overwritten with the delivered count later.
  abyRequest[READ_MORE_FIELD] = (!bQuery && *pdwSize > 0xFFFF) ? 1 : 0;
  std::vector<BYTE> abyScratch;
  if (bQuery) {
    // A query still passes an output area to the firmware call, so a scratch buffer stands in and
    // the caller's pointer is ignored.
    abyScratch.assign(EC_READ_OUTPUT_SIZE, 0);
    pbyOutput = abyScratch.data();
  } else if (pbyOutput == nullptr) {
    return Failed(__func__, " (Didn't prepare buffer for read EC data)");
  } else {
    // The whole output area is cleared, so the caller's buffer must hold EC_READ_OUTPUT_SIZE bytes
    // however little is delivered.
    ZYRSetMem(pbyOutput, 0, EC_READ_OUTPUT_SIZE);
  }
  DWORD dwEcx = 0;
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(OvrixFrameFor(0x22), [&]() {
    return ZYREcRead(abyRequest, EC_READ_REQUEST_SIZE, pbyOutput, EC_READ_OUTPUT_SIZE, &dwEcx);
  });
  if (!IsOvrixSuccess(sResult.byStatus)) {
    LogPrint(__func__, "PopError22:al:%X\n", sResult.byStatus);
    ReportOvrixFailure(0x22, sResult.byStatus, nullptr);
    return Failed(__func__, " (byResult != OVRIX_SUCCESS)");
  }
  // ECX counts in KB. A query uses its low 16 bits, so 0x80 means 0x20000 bytes; a read uses only
  // the low 8 bits, so 0x40 means 0x10000 bytes.
  if (bQuery) {
    *pdwSize = (dwEcx & 0xFFFFu) * KB;
    LogPrint(__func__, "EC Actual Size: 0x%X\n", *pdwSize);
  } else {
    *pdwSize = (dwEcx & 0xFFu) * KB;
  }
  return true;
}

bool CompareEc(const BYTE* pbyImage, DWORD dwSize) {
  std::vector<BYTE> abyBlock(EC_READ_OUTPUT_SIZE);
  DWORD dwActual = 0;
  if (!SMI_EcRead(true, &dwActual, nullptr)) return Failed(__func__, " (call SMI_EcRead fail)");
  // An EC larger than the image would make the loop read past the image. A larger image is
  // allowed, and its tail is not compared.
  if (dwActual > dwSize) return Failed(__func__, " (dwActualEcSize > dwEcFileSize)");
  for (DWORD dwOffset = 0; dwOffset < dwActual;) {
    // Set again in each round, because SMI_EcRead replaces it with the delivered count.
    DWORD dwDelivered = dwActual;
    if (!SMI_EcRead(false, &dwDelivered, abyBlock.data())) return Failed(__func__, " (call SMI_EcRead fail 2)");
    if (!UsableCount(dwDelivered, dwActual - dwOffset)) return Failed(__func__, " (EC read delivered no usable count)");
    if (ZYRCompareMem(abyBlock.data(), pbyImage + dwOffset, dwDelivered) != 0) {
      return Failed(__func__, " (EC mismatch)");
    }
    dwOffset += dwDelivered;
  }
  return true;
}

// The caller's buffer must hold EC_IMAGE_BUFFER_SIZE bytes. *pdwSize is written only on success,
// but the buffer may already be changed when the read fails.
bool LoadEcFile(DWORD* pdwSize, const char* pcPath, BYTE* pbyBuffer) {
  FILE* pFile = ZYRFopen(pcPath, "rb");
  if (pFile == nullptr) {
    SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
    ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcPath);
    return false;
  }
  // Stays -1 when the seek fails, so a file whose length cannot be found is refused along with one
  // that is too long.
  long iLength = -1;
  if (ZYRFseek(pFile, 0, SEEK_END) == 0) iLength = ZYRFtell(pFile);
  ZYRRewind(pFile);
  const DWORD dwLength = iLength < 0 ? 0 : static_cast<DWORD>(iLength);
  const QWORD qwPadded = QWORD{dwLength} + dwLength % EC_FILE_ALIGN;
  // The buffer holds 8 MB: a longer file (or its padding) would run past it.
  if (iLength < 0 || qwPadded > EC_IMAGE_BUFFER_SIZE) {
    ZYRFclose(pFile);
    ShowMessage(MESSAGE_EC_FILE_LARGER, " (path=\"%s\")", pcPath);
    SetReturnCode(RETURN_CODE_SIZE_ERROR);
    return false;
  }
  ZYRSetMem(pbyBuffer, 0xFF, 4);
  const size_t nRead = ZYRFread(pbyBuffer, 1, dwLength, pFile);
  ZYRFclose(pFile);
  if (nRead != dwLength) {
    ShowMessage(MESSAGE_READ_FAILED, " (path=\"%s\")", pcPath);
    SetReturnCode(RETURN_CODE_LOAD_FILE_FAILED);
    return false;
  }
  ZYRSetMem(pbyBuffer + dwLength, 0xFF, static_cast<DWORD>(qwPadded - dwLength));
  *pdwSize = static_cast<DWORD>(qwPadded);
  return true;
}

bool EcReadFeature(const char* pcPath) {
  std::vector<BYTE> abyBlock(EC_READ_OUTPUT_SIZE);
  DWORD dwSize = 0;
  // The size is asked before the file is opened, because opening for writing would empty an
  // existing file even if the EC cannot be read.
  if (!SMI_EcRead(true, &dwSize, nullptr)) return false;
  LogPrint(__func__, "\r\ndwEcSize : 0x%08X\r\n", dwSize);
  FILE* pFile = ZYRFopen(pcPath, "wb");
  if (pFile == nullptr) {
    ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcPath);
    return false;
  }
  bool bDone = true;
  for (DWORD dwOffset = 0; dwOffset < dwSize && bDone;) {
    DWORD dwDelivered = 0;
    // The order of the tests counts: the delivered count is checked before it is used as the
    // length to write.
    bDone = SMI_EcRead(false, &dwDelivered, abyBlock.data()) && UsableCount(dwDelivered, dwSize - dwOffset) &&
            ZYRFwrite(abyBlock.data(), 1, dwDelivered, pFile) == dwDelivered;
    if (bDone) {
      LogPrint(__func__, "dwOffset : 0x%08X\n", dwOffset);
      dwOffset += dwDelivered;
    }
  }
  // Buffered data may only reach the disk at the close, so a failing close counts as a failed
  // save.
  if (ZYRFclose(pFile) != 0) bDone = false;
  // A part of the EC in the file would pass for the whole of it.
  if (!bDone) ZYRRemove(pcPath);
  return bDone;
}
