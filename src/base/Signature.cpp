#include "base/Signature.h"

#include "base/CommFunc.h"

namespace {

volatile BYTE s_byMaskKey = SIGNATURE_MASK_KEY;

constexpr BYTE ROM_PACK_INDEX_LAST = 99;

constexpr auto MASKED_BVDT = MaskSignature("$BVDT");
constexpr auto MASKED_OPLABEL = MaskSignature("$OPLABEL=");
constexpr auto MASKED_PRODEX = MaskSignature("$PRODEX");
constexpr auto MASKED_MSC_VER = MaskSignature("$_MSC_VER=");
constexpr auto MASKED_VEREX = MaskSignature("$VEREX");
constexpr auto MASKED_CCBVEX = MaskSignature("$CCBVEX");
constexpr auto MASKED_OVRIX = MaskSignature("$OVRIX");
constexpr auto MASKED_PTA = MaskSignature("pTA$");
constexpr auto MASKED_ROM_PACK = MaskSignature("$ROM_PACK");
constexpr auto MASKED_INI_PACK = MaskSignature("$INI_PACK");
constexpr auto MASKED_EXT_PACK = MaskSignature("$EXT_PACK");
constexpr auto MASKED_MSG_PACK = MaskSignature("$MSG_PACK");
constexpr auto MASKED_ROM_P_PREFIX = MaskSignature("$ROM_P");
constexpr auto MASKED_END_OF_BVDT = MaskSignature("$ENDOFBVDT");
constexpr auto MASKED_RDATE = MaskSignature("$RDATE");
constexpr auto MASKED_EFI_DRV = MaskSignature("I#EFI#DRV_");
constexpr auto MASKED_PFAT_HEADER = MaskSignature("$PFATHDR");
constexpr auto MASKED_PFAT_CERT = MaskSignature("$PFATCER");

bool FindWithLength(const BYTE* pbyData, DWORD dwLength, SIGNATURE_ID eId, int* piOffset,
                    DWORD* pdwSignatureLength, bool bBackward = false) {
  char acSignature[SIGNATURE_BUFFER_SIZE];
  DWORD dwSignatureLength = GetSignatureText(eId, acSignature);
  if (pdwSignatureLength != nullptr) *pdwSignatureLength = dwSignatureLength;
  return FindSignature(pbyData, dwLength, reinterpret_cast<const BYTE*>(acSignature), dwSignatureLength, piOffset,
                       bBackward);
}

}  // namespace

BYTE SignatureMaskKey() { return s_byMaskKey; }

DWORD GetSignatureText(SIGNATURE_ID eId, char (&acOut)[SIGNATURE_BUFFER_SIZE]) {
  switch (eId) {
    case SIGNATURE_BVDT: return UnmaskSignature(MASKED_BVDT, acOut);
    case SIGNATURE_OPLABEL: return UnmaskSignature(MASKED_OPLABEL, acOut);
    case SIGNATURE_PRODEX: return UnmaskSignature(MASKED_PRODEX, acOut);
    case SIGNATURE_MSC_VER: return UnmaskSignature(MASKED_MSC_VER, acOut);
    case SIGNATURE_VEREX: return UnmaskSignature(MASKED_VEREX, acOut);
    case SIGNATURE_CCBVEX: return UnmaskSignature(MASKED_CCBVEX, acOut);
    case SIGNATURE_OVRIX: return UnmaskSignature(MASKED_OVRIX, acOut);
    case SIGNATURE_PTA: return UnmaskSignature(MASKED_PTA, acOut);
    case SIGNATURE_ROM_PACK: return UnmaskSignature(MASKED_ROM_PACK, acOut);
    case SIGNATURE_INI_PACK: return UnmaskSignature(MASKED_INI_PACK, acOut);
    case SIGNATURE_EXT_PACK: return UnmaskSignature(MASKED_EXT_PACK, acOut);
    case SIGNATURE_MSG_PACK: return UnmaskSignature(MASKED_MSG_PACK, acOut);
    case SIGNATURE_ROM_P_PREFIX: return UnmaskSignature(MASKED_ROM_P_PREFIX, acOut);
    case SIGNATURE_END_OF_BVDT: return UnmaskSignature(MASKED_END_OF_BVDT, acOut);
    case SIGNATURE_RDATE: return UnmaskSignature(MASKED_RDATE, acOut);
    case SIGNATURE_EFI_DRV: return UnmaskSignature(MASKED_EFI_DRV, acOut);
    case SIGNATURE_PFAT_HEADER: return UnmaskSignature(MASKED_PFAT_HEADER, acOut);
    case SIGNATURE_PFAT_CERT: return UnmaskSignature(MASKED_PFAT_CERT, acOut);
    case SIGNATURE_COUNT: break;
  }
  acOut[0] = '\0';
  return 0;
}

bool FindNamedSignature(const BYTE* pbyData, DWORD dwLength, SIGNATURE_ID eId, int* piOffset, bool bBackward) {
  return FindWithLength(pbyData, dwLength, eId, piOffset, nullptr, bBackward);
}

bool FindBvdtSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset) {
  return FindWithLength(pbyData, dwLength, SIGNATURE_BVDT, piOffset, nullptr);
}

// The last label of an image is the one that counts.
bool FindOpLabelSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength) {
  return FindWithLength(pbyData, dwLength, SIGNATURE_OPLABEL, piOffset, pdwSignatureLength, true);
}

bool FindProdexSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength) {
  return FindWithLength(pbyData, dwLength, SIGNATURE_PRODEX, piOffset, pdwSignatureLength);
}

bool FindMscVerSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength) {
  return FindWithLength(pbyData, dwLength, SIGNATURE_MSC_VER, piOffset, pdwSignatureLength);
}

bool FindVerexSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength) {
  return FindWithLength(pbyData, dwLength, SIGNATURE_VEREX, piOffset, pdwSignatureLength);
}

bool FindCcbvexSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength) {
  return FindWithLength(pbyData, dwLength, SIGNATURE_CCBVEX, piOffset, pdwSignatureLength);
}

bool FindOvrixSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength) {
  return FindWithLength(pbyData, dwLength, SIGNATURE_OVRIX, piOffset, pdwSignatureLength);
}

bool FindPtaSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength) {
  return FindWithLength(pbyData, dwLength, SIGNATURE_PTA, piOffset, pdwSignatureLength);
}

bool FindRomPackSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset) {
  return FindWithLength(pbyData, dwLength, SIGNATURE_ROM_PACK, piOffset, nullptr);
}

bool FindIniPackSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength) {
  return FindWithLength(pbyData, dwLength, SIGNATURE_INI_PACK, piOffset, pdwSignatureLength);
}

bool FindExtPackSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength) {
  return FindWithLength(pbyData, dwLength, SIGNATURE_EXT_PACK, piOffset, pdwSignatureLength);
}

bool FindRomPackNSignature(const BYTE* pbyData, DWORD dwLength, BYTE byIndex, int* piOffset,
                           DWORD* pdwSignatureLength) {
  if (byIndex == 0) return FindRomPackSignature(pbyData, dwLength, piOffset);
  // Only two digits fit the 9-byte signature.
  if (byIndex > ROM_PACK_INDEX_LAST) {
    if (piOffset != nullptr) *piOffset = -1;
    return false;
  }
  char acSignature[SIGNATURE_BUFFER_SIZE];
  DWORD dwPrefix = GetSignatureText(SIGNATURE_ROM_P_PREFIX, acSignature);
  acSignature[dwPrefix] = static_cast<char>('0' + byIndex / 10);
  acSignature[dwPrefix + 1] = static_cast<char>('0' + byIndex % 10);
  acSignature[dwPrefix + 2] = '_';
  DWORD dwSignatureLength = dwPrefix + 3;
  if (pdwSignatureLength != nullptr) *pdwSignatureLength = dwSignatureLength;
  return FindSignature(pbyData, dwLength, reinterpret_cast<const BYTE*>(acSignature), dwSignatureLength, piOffset,
                       false);
}

bool FindEndOfBvdtSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset) {
  return FindWithLength(pbyData, dwLength, SIGNATURE_END_OF_BVDT, piOffset, nullptr);
}

bool FindRdateSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength) {
  return FindWithLength(pbyData, dwLength, SIGNATURE_RDATE, piOffset, pdwSignatureLength);
}

bool FindEfiDrvSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength) {
  return FindWithLength(pbyData, dwLength, SIGNATURE_EFI_DRV, piOffset, pdwSignatureLength);
}

bool GetEfiDrvName(const BYTE* pbyData, DWORD dwLength, char* pcName) {
  if (pcName == nullptr) return false;
  int iOffset = -1;
  DWORD dwSignatureLength = 0;
  if (!FindEfiDrvSignature(pbyData, dwLength, &iOffset, &dwSignatureLength)) return false;
  DWORD dwPos = static_cast<DWORD>(iOffset) + dwSignatureLength;
  DWORD dwCopied = 0;
  while (dwCopied < EFI_DRV_NAME_SIZE - 1 && dwPos < dwLength && pbyData[dwPos] != 0) {
    pcName[dwCopied++] = static_cast<char>(pbyData[dwPos++]);
  }
  pcName[dwCopied] = '\0';
  return true;
}
