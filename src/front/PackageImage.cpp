// The package's image for the update (phase 3) and its export with the header.
#include <cstring>
#include <string>

#include "engine/image/ImageLoad.h"
#include "base/CommFunc.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "base/Signature.h"
#include "front/SinglePackage.h"
#include "front/kavrit.h"
#include "front/iniproc/ProcessIni.h"
#include "generic/common/ByteFields.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

constexpr const char* PREPARE = "PrepareSinglePackageImage";
constexpr const char* SAVE_HDR = "SaveHdrFile";
constexpr DWORD KTS_MIN_ENTRY = 8;
constexpr DWORD KTS_TRAILER = 8;
constexpr DWORD KTS_LENGTH_AT = 4;
// Four bytes of "$BIS" and the two length bytes behind them, which must be readable before the
// block's length is used.
constexpr DWORD KTS_BIS_HEAD = 6;
constexpr DWORD IMAGE_SLACK = 100;
// This number and the next appear only in the out-of-memory message, where they tell which
// allocation failed.
constexpr int PREPARE_ALLOC_NUMBER = 685;
constexpr int SAVE_ALLOC_NUMBER = 4839;

// Leaves the file position at the start. *pqwSize is written only on success.
bool FileSize(FILE* pFile, QWORD* pqwSize) {
  if (ZYRFseek(pFile, 0, SEEK_END) != 0) return false;
  const long iSize = ZYRFtell(pFile);
  if (iSize < 0 || ZYRFseek(pFile, 0, SEEK_SET) != 0) return false;
  *pqwSize = static_cast<QWORD>(iSize);
  return true;
}

bool ReadAt(FILE* pFile, QWORD qwPosition, BYTE* pbyOut, DWORD dwSize) {
  // The seek takes a long, which may be 32 bits wide and signed, so positions above 0x7FFFFFFF are
  // refused before the cast.
  if (qwPosition > 0x7FFFFFFFu || ZYRFseek(pFile, static_cast<long>(qwPosition), SEEK_SET) != 0) return false;
  return ZYRFread(pbyOut, 1, dwSize, pFile) == dwSize;
}

// A section header at dwPos, read whole within the file.
bool ReadHeader(FILE* pFile, QWORD qwFileSize, DWORD dwPos, BYTE* pbyHeader, DWORD dwHeaderSize) {
  return QWORD{dwPos} + dwHeaderSize <= qwFileSize && ReadAt(pFile, dwPos, pbyHeader, dwHeaderSize);
}

// The payload a header names, when it lies within the file.
bool EntryOf(const BYTE* pbyHeader, DWORD dwPos, QWORD qwFileSize, PACK_ENTRY* psEntry) {
  const DWORD dwOffset = ReadLe32(pbyHeader + PACK_PAYLOAD_OFFSET_AT);
  const DWORD dwSize = ReadLe32(pbyHeader + PACK_PAYLOAD_SIZE_AT);
  if (!PackPayloadFits(dwPos, dwOffset, dwSize, qwFileSize)) return false;
  // From here on the position is absolute in the file, so a reader of the entry no longer needs
  // the header.
  psEntry->qwPosition = QWORD{dwPos} + dwOffset;
  psEntry->dwSize = dwSize;
  // Tells a filled entry from a zeroed one; SaveHdrFile tests it before it relies on the entry.
  psEntry->bChosen = 1;
  return true;
}

// The comparison is exact, including case. An empty model name matches only an empty field.
bool ModelEquals(const BYTE* pbyField, const char* pcModel) {
  char acName[PACK_MODEL_NAME_SIZE + 1] = {};
  CopyPackText(pbyField, PACK_MODEL_NAME_SIZE, acName, sizeof(acName));
  return std::strcmp(acName, pcModel) == 0;
}

bool ChooseRomPack(const char* pcPath, FILE* pFile, QWORD qwFileSize, PACK_ENTRY* psEntry) {
  DWORD dwPos = 0;
  BYTE abyHeader[ROM_PACK_HEADER_SIZE] = {};
  if (!FindPackSignatureInFile(pcPath, PACK_INDEX_ROM, &dwPos)) return false;
  if (!ReadHeader(pFile, qwFileSize, dwPos, abyHeader, sizeof(abyHeader))) return false;
  return EntryOf(abyHeader, dwPos, qwFileSize, psEntry);
}

// The numbered image whose model name is pcModel. The index 100 is the
// "$EXT_PACK" slot of the cache, so the count stops at 99 images.
bool ChooseNumbered(const char* pcPath, FILE* pFile, QWORD qwFileSize, BYTE byCount, const char* pcModel,
                    PACK_ENTRY* psEntry) {
  // Number 0 is missing because the count includes the "$ROM_PACK" image, which ChooseEntry deals
  // with. A count of 4 searches the numbers 1 to 3.
  for (DWORD n = 1; n < byCount && n <= PACK_INDEX_LAST_NUMBERED; ++n) {
    DWORD dwPos = 0;
    BYTE abyHeader[ROM_PN_PACK_HEADER_SIZE] = {};
    // A missing number is passed over and the search goes on, whereas a header that cannot be read
    // whole ends it.
    if (!FindPackSignatureInFile(pcPath, static_cast<BYTE>(n), &dwPos)) continue;
    if (!ReadHeader(pFile, qwFileSize, dwPos, abyHeader, sizeof(abyHeader))) return false;
    // The first match decides. When its payload does not fit the file, the choice fails and no
    // later image is tried.
    if (ModelEquals(abyHeader + ROM_PN_MODEL_AT, pcModel)) return EntryOf(abyHeader, dwPos, qwFileSize, psEntry);
  }
  return false;
}

// Without an "$EXT_PACK" header the package has no list of models, and its "$ROM_PACK" image is
// taken whatever pcModel says.
bool ChooseEntry(const char* pcPath, FILE* pFile, QWORD qwFileSize, const char* pcModel, PACK_ENTRY* psEntry) {
  DWORD dwExtPos = 0;
  if (!FindPackSignatureInFile(pcPath, PACK_INDEX_EXT, &dwExtPos)) {
    return ChooseRomPack(pcPath, pFile, qwFileSize, psEntry);
  }
  BYTE abyExt[EXT_PACK_HEADER_SIZE] = {};
  if (!ReadHeader(pFile, qwFileSize, dwExtPos, abyExt, sizeof(abyExt))) return false;
  const BYTE byCount = abyExt[EXT_PACK_COUNT_AT];
  // The model in the "$EXT_PACK" header belongs to the "$ROM_PACK" image. A count of 1 leaves
  // nothing to choose, so that image is then taken for any model.
  if (ModelEquals(abyExt + EXT_PACK_MODEL_AT, pcModel) || byCount == 1) {
    return ChooseRomPack(pcPath, pFile, qwFileSize, psEntry);
  }
  return ChooseNumbered(pcPath, pFile, qwFileSize, byCount, pcModel, psEntry);
}

// Closes the file and writes the log. Return code and screen message are left to the caller, which
// sets them where it has some.
bool Fail(FILE* pFile, const char* pcNote) {
  if (pFile != nullptr) ZYRFclose(pFile);
  LogLeaveFunction(PREPARE, pcNote);
  return false;
}

// The header length of a "$KTS" entry as its fields give it (with a "$BIS"
// block when one stands behind the first part), read only within the entry.
bool KtsHeaderFits(const BYTE* pbyImage, DWORD dwImageSize) {
  if (dwImageSize < KTS_MIN_ENTRY) return false;
  const DWORD dwFirst = pbyImage[KTS_LENGTH_AT];
  // With a first part of 0x20 bytes and "$BIS" length bytes 34 01, the header is 0x20 + 0x134 =
  // 0x154 bytes. With the trailer of 8 the image must hold at least 0x15C.
  QWORD qwHeader = dwFirst;
  // The range test stands first so that the compare and the two length bytes stay within the
  // image.
  if (QWORD{dwFirst} + KTS_BIS_HEAD <= dwImageSize && std::memcmp(pbyImage + dwFirst, "$BIS", 4) == 0) {
    qwHeader += DWORD{pbyImage[dwFirst + 4]} | DWORD{pbyImage[dwFirst + 5]} << 8;
  }
  return qwHeader + KTS_TRAILER <= dwImageSize;
}

// The data behind a "$KTS" header moved to the start of the buffer. An entry
// too short for its header and trailer is refused: its data size would wrap.
bool CutKtsHeader(BYTE* pbyImage, DWORD dwImageSize, DWORD* pdwDataSize, BYTE* pbKts, BYTE* pbUnaligned) {
  const bool bKts = dwImageSize >= 4 && std::memcmp(pbyImage, "$KTS", 4) == 0;
  if (bKts && !KtsHeaderFits(pbyImage, dwImageSize)) return false;
  // The starting values describe an image without a header: nothing to skip, and all of it data.
  DWORD dwHeader = 0, dwData = dwImageSize;
  ParseKtsHeader(pbyImage, dwImageSize, dwImageSize, &dwHeader, &dwData, pbKts, pbUnaligned);
  if (dwData == 0 || QWORD{dwHeader} + dwData > dwImageSize) return false;
  // Source and target overlap whenever the data is longer than the header, which memcpy does not
  // allow.
  std::memmove(pbyImage, pbyImage + dwHeader, dwData);
  // Clears what the move left behind. For a 1000-byte image with a 100-byte header and 892 bytes
  // of data, bytes 892 to 999 become zero.
  std::memset(pbyImage + dwData, 0, dwImageSize - dwData);
  *pdwDataSize = dwData;
  return true;
}

// The payload pointer comes by value, so the caller's copy is not cleared. Callers return at once
// with this result and do not touch the buffer again.
bool HdrFail(FILE* pFile, BYTE* pbyPayload, const char* pcNote) {
  if (pFile != nullptr) ZYRFclose(pFile);
  FreeMemAndNull(&pbyPayload);
  LogLeaveFunction(SAVE_HDR, pcNote);
  return false;
}

// For a package that is itself wrong: unlike a plain HdrFail, this also shows the message and sets
// the return code.
bool RefuseHdrPackage(FILE* pFile, const char* pcNote) {
  ShowMessage(MESSAGE_INVALID_PACKAGE, "");
  SetReturnCode(RETURN_CODE_PACKAGE_ERROR);
  return HdrFail(pFile, nullptr, pcNote);
}

// The "$ROM_PACK" header into psHeader, found as the image choice finds it: a
// program file larger than the work buffer still has its package behind it.
bool ReadRomPackHeader(const char* pcPath, FILE* pFile, ROM_PACK_HEADER* psHeader, QWORD qwFileSize,
                       DWORD* pdwPos) {
  if (!FindPackSignatureInFile(pcPath, PACK_INDEX_ROM, pdwPos)) return false;
  return ReadHeader(pFile, qwFileSize, *pdwPos, psHeader->abyRaw, ROM_PACK_HEADER_SIZE);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Loads the image chosen for the model and leaves it in *ppbyImage without its "$KTS" header.
// *pdwImageSize is the stored size, *pdwDataSize the size after the cut. The buffer belongs to the
// caller, even when a step after the allocation fails.
bool PrepareSinglePackageImage(const char* pcPackagePath, const char* pcModelName, DWORD* pdwImageSize,
                               BYTE** ppbyImage, DWORD* pdwDataSize, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned) {
  LogEnterFunction(PREPARE, "");
  FILE* pFile = ZYRFopen(pcPackagePath, "rb");
  if (pFile == nullptr) {
    SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
    ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcPackagePath);
    return Fail(nullptr, "File open fail");
  }
  QWORD qwFileSize = 0;
  PACK_ENTRY sEntry = {};
  if (!FileSize(pFile, &qwFileSize)) return Fail(pFile, "File size unknown");
  // A null model name is searched as an empty one, since the comparison needs a string.
  if (!ChooseEntry(pcPackagePath, pFile, qwFileSize, pcModelName != nullptr ? pcModelName : "", &sEntry)) {
    return Fail(pFile, "No image of this model");
  }
  if (sEntry.dwSize == 0) return Fail(pFile, "Empty image");
  // The old buffer is released here, so *ppbyImage must be null or a buffer of this allocator on
  // entry. Failures before this point leave it as it was.
  FreeMemAndNull(ppbyImage);
  *ppbyImage = static_cast<BYTE*>(AllocZeroMem(sEntry.dwSize + IMAGE_SLACK));
  if (*ppbyImage == nullptr) {
    ShowMessage(MESSAGE_ALLOC_MEM_FAILED, " (%d)", PREPARE_ALLOC_NUMBER);
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return Fail(pFile, "Allocate memory failed");
  }
  *pdwImageSize = sEntry.dwSize;
  if (!ReadAt(pFile, sEntry.qwPosition, *ppbyImage, sEntry.dwSize)) return Fail(pFile, "Read image failed");
  if (!CutKtsHeader(*ppbyImage, sEntry.dwSize, pdwDataSize, pbKtsImage, pbKtsImageUnaligned)) {
    return Fail(pFile, "KTS header does not fit the image");
  }
  ZYRFclose(pFile);
  // Published only after every step has succeeded, so SaveHdrFile exports the image that was
  // really loaded. After a failure the previous entry stays.
  g_sPackChosenEntry = sEntry;
  LogLeaveFunction(PREPARE, "");
  return true;
}

// Replaces the extension by ".hdr" or adds it when there is none: "a.v2/tool.exe" gives
// "a.v2/tool.hdr", and ".profile" gives ".profile.hdr".
void MakeHdrFileName(const char* pcPackagePath, char* pcOut, DWORD dwOutSize) {
  const size_t nLength = ZYRStrLen(pcPackagePath);
  size_t nNameStart = 0;
  for (size_t i = 0; i < nLength; ++i) {
    if (IsSeparator(pcPackagePath[i])) nNameStart = i + 1;
  }
  size_t nCut = nLength;
  // Searches backwards for the last dot and stops at the start of the name, so that the dot in
  // "a.v2/tool" does not cut the folder.
  for (size_t i = nLength; i > nNameStart; --i) {
    if (pcPackagePath[i - 1] == '.') {
      nCut = i - 1;
      break;
    }
  }
  // A leading "." (".profile") names a file, it is no extension.
  if (nCut == nNameStart) nCut = nLength;
  std::string sName(pcPackagePath, nCut);
  sName += ".hdr";
  BoundedStrCopy(pcOut, sName.c_str(), dwOutSize);
}

bool SaveHdrFile(const char* pcPackagePath, BYTE* pbyWork, ROM_PACK_HEADER* psHeader) {
  LogEnterFunction(SAVE_HDR, "");
  if (pbyWork == nullptr) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return HdrFail(nullptr, nullptr, "Allocate memory failed");
  }
  if (pcPackagePath == nullptr) return HdrFail(nullptr, nullptr, "Input package filename is NULL");
  FILE* pFile = ZYRFopen(pcPackagePath, "rb");
  if (pFile == nullptr) {
    SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
    ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcPackagePath);
    return HdrFail(nullptr, nullptr, "File open failed");
  }
  QWORD qwFileSize = 0;
  DWORD dwRomPos = 0;
  // psHeader receives the "$ROM_PACK" header even when the exported payload is that of a numbered
  // image.
  if (!FileSize(pFile, &qwFileSize) || !ReadRomPackHeader(pcPackagePath, pFile, psHeader, qwFileSize, &dwRomPos)) {
    return RefuseHdrPackage(pFile, "ROM signature not found");
  }
  // The image chosen by PrepareSinglePackageImage has precedence. Only without one is the payload
  // taken from the "$ROM_PACK" header just read.
  PACK_ENTRY sEntry = g_sPackChosenEntry;
  if (!sEntry.bChosen && !EntryOf(psHeader->abyRaw, dwRomPos, qwFileSize, &sEntry)) {
    return RefuseHdrPackage(pFile, "ROM data outside the file");
  }
  // The extra byte keeps the request above zero for an empty payload.
  BYTE* pbyPayload = static_cast<BYTE*>(AllocZeroMem(sEntry.dwSize + 1));
  if (pbyPayload == nullptr) {
    ShowMessage(MESSAGE_ALLOC_MEM_FAILED, " (%d)", SAVE_ALLOC_NUMBER);
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    return HdrFail(pFile, nullptr, "Memory allocate failed");
  }
  if (!ReadAt(pFile, sEntry.qwPosition, pbyPayload, sEntry.dwSize)) return HdrFail(pFile, pbyPayload, "Read failed");
  ZYRFclose(pFile);
  char acOut[SETTINGS_PATH_SIZE + 8] = {};
  MakeHdrFileName(pcPackagePath, acOut, sizeof(acOut));
  FILE* pOut = ZYRFopen(acOut, "wb");
  if (pOut == nullptr) {
    SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
    ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", acOut);
    return HdrFail(nullptr, pbyPayload, "File save failed");
  }
  // The payload goes out as stored. CutKtsHeader is not applied, so a "$KTS" header stays in front
  // of the data.
  const bool bWritten = ZYRFwrite(pbyPayload, 1, sEntry.dwSize, pOut) == sEntry.dwSize;
  // Closed before either result is judged, so that a short write does not leave the file open.
  const bool bClosed = ZYRFclose(pOut) == 0;
  if (!bWritten || !bClosed) return HdrFail(nullptr, pbyPayload, "File save failed");
  FreeMemAndNull(&pbyPayload);
  LogLeaveFunction(SAVE_HDR, "");
  return true;
}
