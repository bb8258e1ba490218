// The module's routines over image bytes: the version block's texts, the
// signature searches, the PE check and the checksums. Every read is bounded
// by the buffer it is given.
#include <cstring>

#include "generic/common/ByteFields.h"
#include "generic/common/CommonFunc.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr char BVDT_TAG[] = "$BVDT$";
constexpr DWORD BVDT_TAG_LENGTH = 6;
// The tag is looked for only at multiples of 16 from the start of the buffer, so the buffer must
// begin on the same alignment as the image.
constexpr DWORD BVDT_STEP = 16;
// This and the next two offsets count from the first byte of the "$BVDT$" tag.
constexpr DWORD BVDT_VERSION_AT = 14;
constexpr DWORD BVDT_PRODUCT_AT = 39;
constexpr DWORD BVDT_RDATE_SEARCH_AT = 347;
constexpr char END_OF_BVDT[] = "$ENDOFBVDT";  // compared with its NUL
constexpr char RDATE_TAG[] = "$RDATE";
// The RDATE offsets count from the "$" of "$RDATE": 3 text bytes at 6, a 4-byte value at 14 and 16
// data bytes at 18, which makes a record of 34 bytes.
constexpr DWORD RDATE_TEXT_AT = 6;
constexpr DWORD RDATE_VALUE_AT = 14;
constexpr DWORD RDATE_DATA_AT = 18;
constexpr DWORD RDATE_DATA_SIZE = 16;
constexpr DWORD PE_OFFSET_FIELD = 60;
constexpr DWORD PE_HEADER_ROOM = 248;

// A heap copy of the text at pbyText, ended by a NUL or by the buffer's end.
char* CopyBoundedText(const BYTE* pbyText, const BYTE* pbyEnd) {
  if (pbyText >= pbyEnd) return nullptr;
  const DWORD dwRoom = static_cast<DWORD>(pbyEnd - pbyText);
  const void* pNul = std::memchr(pbyText, 0, dwRoom);
  // Text without a NUL is taken up to the buffer's end, and the copy gets its own NUL, so the
  // result is terminated either way. The caller owns it.
  const DWORD dwLength = pNul ? static_cast<DWORD>(static_cast<const BYTE*>(pNul) - pbyText) : dwRoom;
  char* pcCopy = static_cast<char*>(ZYRMalloc(dwLength + 1));
  if (pcCopy == nullptr) return nullptr;
  std::memcpy(pcCopy, pbyText, dwLength);
  pcCopy[dwLength] = '\0';
  return pcCopy;
}

char* TextAfterTag(const BYTE* pbyImage, DWORD dwSize, bool bBackward, DWORD dwTextAt) {
  const BYTE* pbyFound = nullptr;
  if (!SearchSignatureInBuffer(pbyImage, dwSize, reinterpret_cast<const BYTE*>(BVDT_TAG), BVDT_TAG_LENGTH,
                               BVDT_STEP, bBackward, &pbyFound)) {
    return nullptr;
  }
  const DWORD dwAt = static_cast<DWORD>(pbyFound - pbyImage);
  // At least one byte must remain at the text's offset. The sum is widened so that a tag near the
  // 32-bit limit cannot wrap past the test.
  if (QWORD{dwAt} + dwTextAt >= dwSize) return nullptr;
  return CopyBoundedText(pbyFound + dwTextAt, pbyImage + dwSize);
}

bool MatchesAt(const BYTE* pbyData, DWORD dwSize, DWORD dwAt, const char* pcText, DWORD dwLength) {
  return QWORD{dwAt} + dwLength <= dwSize && std::memcmp(pbyData + dwAt, pcText, dwLength) == 0;
}

}  // namespace

char* GetBiosVersionString(const BYTE* pbyImage, DWORD dwSize) {
  BYTE* pbyRead = nullptr;
  if (pbyImage == nullptr || dwSize == 0) {
    // Without an image the BIOS ROM is read instead, and dwSize is replaced by the size of what
    // was read.
    if (ReadBiosRom(&pbyRead, &dwSize) != 0) return nullptr;
    pbyImage = pbyRead;
  }
  // The search runs backward, so the last tag in the image decides the version, while
  // GetProductNameString takes the first one. The text is a separate heap copy, which is why the
  // ROM buffer can be freed before returning.
  char* pcVersion = TextAfterTag(pbyImage, dwSize, true, BVDT_VERSION_AT);
  if (pbyRead != nullptr) ZYRFree(pbyRead);
  return pcVersion;
}

char* GetProductNameString(const BYTE* pbyImage, DWORD dwSize) {
  if (pbyImage == nullptr || dwSize == 0) return nullptr;
  return TextAfterTag(pbyImage, dwSize, false, BVDT_PRODUCT_AT);
}

int GetBvdtRdateRecord(const IMAGE_BUFFER_INFO* pImageInfo, char* pcText3, DWORD* pdwValue, BYTE* pbyData16) {
  // Each output is optional, but at least one has to be asked for.
  if (pImageInfo == nullptr || (pcText3 == nullptr && pdwValue == nullptr && pbyData16 == nullptr)) {
    return COMMON_STATUS_INVALID_PARAMETER;
  }
  const BYTE* pbyData = pImageInfo->pbyData;
  const DWORD dwSize = pImageInfo->dwSize;
  const BYTE* pbyFound = nullptr;
  if (!SearchSignatureInBuffer(pbyData, dwSize, reinterpret_cast<const BYTE*>(BVDT_TAG), BVDT_TAG_LENGTH, BVDT_STEP,
                               false, &pbyFound)) {
    return STATUS_NOT_FOUND;
  }
  // The scan goes byte by byte, as the record has no fixed alignment. It starts 347 bytes behind
  // the tag and gives up at the end marker, so an "$RDATE" beyond the block is not taken.
  for (QWORD qwAt = static_cast<QWORD>(pbyFound - pbyData) + BVDT_RDATE_SEARCH_AT; qwAt < dwSize; qwAt++) {
    const DWORD dwAt = static_cast<DWORD>(qwAt);
    if (MatchesAt(pbyData, dwSize, dwAt, END_OF_BVDT, sizeof(END_OF_BVDT))) break;
    if (!MatchesAt(pbyData, dwSize, dwAt, RDATE_TAG, sizeof(RDATE_TAG) - 1)) continue;
    // The whole record must lie in the buffer before any part of it is taken.
    if (QWORD{dwAt} + RDATE_DATA_AT + RDATE_DATA_SIZE > dwSize) return STATUS_NOT_FOUND;
    // Exactly 3 bytes are written and no NUL, so a caller that prints them has to add one.
    if (pcText3 != nullptr) std::memcpy(pcText3, pbyData + dwAt + RDATE_TEXT_AT, 3);
    if (pdwValue != nullptr) *pdwValue = ReadLe32(pbyData + dwAt + RDATE_VALUE_AT);
    if (pbyData16 != nullptr) std::memcpy(pbyData16, pbyData + dwAt + RDATE_DATA_AT, RDATE_DATA_SIZE);
    return 0;
  }
  return STATUS_NOT_FOUND;
}

void WriteFileCheckInfo(FILE* pFile, const BYTE* pbySkuId, const BYTE* pbyImage, DWORD dwImageSize, BYTE byConfigId,
                        const char* pcConfigName) {
  if (pFile == nullptr) return;
  if (pbySkuId != nullptr) {
    ZYRFprintf(pFile, " - Sku ID: [%x](In hex)\n", *pbySkuId);
  } else {
    ZYRFprintf(pFile, " - Sku ID: [](In hex)\n");
  }
  ZYRFprintf(pFile, " - Config Name ID: [%s] \n", pcConfigName != nullptr ? pcConfigName : "");
  // 0xFF stands for no config ID and is written as empty brackets.
  if (byConfigId != 0xFF) {
    ZYRFprintf(pFile, " - Config ID: [%x](In hex)\n", byConfigId);
  } else {
    ZYRFprintf(pFile, " - Config ID: [](In hex)\n");
  }
  // A null pbyImage or a zero size makes this read the ROM. The messages below appear for each
  // kind of failure, including a readable image without the tag, and the report line is still
  // written with an empty version.
  char* pcVersion = GetBiosVersionString(pbyImage, dwImageSize);
  if (pcVersion == nullptr) {
    ZYRPrintf("Read Memory data failed!\n");
    ZYRPrintf("Can't write BIOS Version fo File!\n");
    AppendMsgLog("Read Memory data failed!\n");
    AppendMsgLog("Can't write BIOS Version fo File!\n");
  }
  ZYRFprintf(pFile, " - BIOS Version(From BVDT): \"%s\"\n\n", pcVersion != nullptr ? pcVersion : "");
  if (pcVersion != nullptr) ZYRFree(pcVersion);
}

bool SearchSignatureInBuffer(const BYTE* pbyBuffer, DWORD dwLength, const BYTE* pbySignature,
                             DWORD dwSignatureLength, DWORD dwStep, bool bBackward, const BYTE** ppbyFound) {
  // A step as long as the buffer or longer is refused too, even though offset 0 could still be
  // tested.
  if (pbyBuffer == nullptr || pbySignature == nullptr || ppbyFound == nullptr || dwLength == 0 ||
      dwSignatureLength == 0 || dwStep == 0 || dwStep >= dwLength || dwSignatureLength > dwLength) {
    return false;
  }
  auto bMatch = [&](DWORD dwAt) {
    if (QWORD{dwAt} + dwSignatureLength > dwLength || std::memcmp(pbyBuffer + dwAt, pbySignature, dwSignatureLength))
      return false;
    *ppbyFound = pbyBuffer + dwAt;
    TRACE_LINE("Leaving\n");
    return true;
  };
  if (!bBackward) {
    // The 64-bit offset keeps the addition of dwStep from wrapping in a buffer close to 4 GB.
    for (QWORD qwAt = 0; qwAt + dwSignatureLength <= dwLength; qwAt += dwStep) {
      if (bMatch(static_cast<DWORD>(qwAt))) return true;
    }
    return false;
  }
  // A signature that ends on the buffer's last byte is found only forward.
  QWORD qwAt = (dwLength - 1) / dwStep * dwStep;
  // Starting from the last multiple of the step, this moves down until the signature ends before
  // the last byte. With 50 bytes, a step of 16 and 6 signature bytes, offset 48 is passed over and
  // the search starts at 32.
  while (qwAt + dwSignatureLength >= dwLength) {
    if (qwAt < dwStep) return false;
    qwAt -= dwStep;
  }
  for (;; qwAt -= dwStep) {
    if (bMatch(static_cast<DWORD>(qwAt))) return true;
    // Offset 0 has been tested by now. Leaving before the subtraction matters because qwAt is
    // unsigned and would wrap.
    if (qwAt < dwStep) return false;
  }
}

int SearchSignatureInPhyMem(DWORD dwAddress, DWORD dwSize, const BYTE* pbySignature, DWORD dwSignatureLength,
                            DWORD dwStep, bool bBackward, DWORD* pdwOffset) {
  if (pdwOffset == nullptr) return STATUS_NULL_PARAMETER;
  *pdwOffset = 0;
  void* pCopy = nullptr;
  if (ZYRMapPhyMem(dwAddress, &pCopy, dwSize) != 0) return STATUS_NOT_FOUND;
  const BYTE* pbyCopy = static_cast<const BYTE*>(pCopy);
  const BYTE* pbyFound = nullptr;
  if (SearchSignatureInBuffer(pbyCopy, dwSize, pbySignature, dwSignatureLength, dwStep, bBackward, &pbyFound)) {
    *pdwOffset = static_cast<DWORD>(pbyFound - pbyCopy);
  }
  // The mapping ends here, so the caller gets an offset from dwAddress and not a pointer.
  ZYRUnmapPhyMem(pCopy);
  return *pdwOffset == 0 ? STATUS_NOT_FOUND : 0;
}

int FindBytesHorspool(const BYTE* pbyText, int iTextLength, const BYTE* pbyPattern, int iPatternLength,
                      DWORD* pdwOffset) {
  if (pbyText == nullptr || pbyPattern == nullptr || pdwOffset == nullptr || iPatternLength <= 0 ||
      iTextLength < iPatternLength) {
    return STATUS_NOT_FOUND;
  }
  int aiShift[256];
  for (int& iShift : aiShift) iShift = iPatternLength;
  // The shift is the distance from a byte's last occurrence to the pattern's end. For "ABCD" it is
  // 3 for A, 2 for B, 1 for C and 4 for other bytes. The final byte is left out, as it would give
  // a shift of 0 and the loop would stand still.
  for (int i = 0; i < iPatternLength - 1; i++) aiShift[pbyPattern[i]] = iPatternLength - 1 - i;
  for (int iAt = 0; iAt <= iTextLength - iPatternLength;) {
    int i = iPatternLength - 1;
    while (i >= 0 && pbyText[iAt + i] == pbyPattern[i]) i--;
    if (i < 0) {
      *pdwOffset = static_cast<DWORD>(iAt);
      return 0;
    }
    // The shift depends on the text byte under the pattern's last position, wherever the mismatch
    // was.
    iAt += aiShift[pbyText[iAt + iPatternLength - 1]];
  }
  return STATUS_NOT_FOUND;
}

// Returns 0 for a valid image and a status code otherwise, so the result must not be tested as a
// boolean.
int IsValidPeFormat(const BYTE* pbyImage, int iSize) {
  if (pbyImage == nullptr) return STATUS_NULL_PARAMETER;
  if (iSize <= 0) return COMMON_STATUS_INVALID_PARAMETER;
  if (iSize < 2 || pbyImage[0] != 'M' || pbyImage[1] != 'Z') return STATUS_GENERAL_FAILURE;
  if (static_cast<DWORD>(iSize) < PE_OFFSET_FIELD + 4) return COMMON_STATUS_OUT_OF_RANGE;
  const DWORD dwPe = ReadLe32(pbyImage + PE_OFFSET_FIELD);
  // The offset comes from the image itself and may hold anything, so it is checked before use. A
  // header at 128 needs an image of at least 376 bytes.
  if (QWORD{dwPe} + PE_HEADER_ROOM > static_cast<QWORD>(iSize)) return COMMON_STATUS_OUT_OF_RANGE;
  return std::memcmp(pbyImage + dwPe, "PE\0\0", 4) == 0 ? 0 : STATUS_GENERAL_FAILURE;
}

BYTE CalcChecksum8(const BYTE* pbyData, DWORD dwLength) {
  BYTE bySum = 0;
  for (DWORD i = 0; pbyData != nullptr && i < dwLength; i++) bySum = static_cast<BYTE>(bySum + pbyData[i]);
  // The negated sum makes data and checksum add up to 0 modulo 256: bytes 1, 2 and 3 give 0xFA.
  // Null data gives 0.
  return static_cast<BYTE>(0 - bySum);
}

// dwCount counts words, not bytes. The words 0x1234 and 0x0001 add up to 0x1235 and give 0xEDCB.
WORD CalcChecksum16(const WORD* pwData, DWORD dwCount) {
  WORD wSum = 0;
  for (DWORD i = 0; pwData != nullptr && i < dwCount; i++) wSum = static_cast<WORD>(wSum + pwData[i]);
  return static_cast<WORD>(0 - wSum);
}
