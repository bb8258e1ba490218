// Image kinds and heads: which kind the loaded data is and where its flash
// image lies (secure and PFAT heads, "$KTS" header), the PFAT structure, the
// settings section of a secure image, and every signature finder over the same
// bytes. What a finder reports lies within the data; a PFAT structure taken as
// valid keeps its data before its areas.
#include "FuzzMachine.h"
#include "engine/flash/PfatImage.h"
#include "engine/image/ImageLoad.h"
#include "engine/image/SecureIni.h"
#include "base/CommFunc.h"
#include "base/Signature.h"

namespace {

using FINDER = bool (*)(const BYTE*, DWORD, int*, DWORD*);

// The offset is compared first, so the subtraction cannot wrap. With 10 bytes, a signature of 3 at
// offset 8 fails, as only 2 are left; one of length 0 at offset 10 passes. A finder that reports
// nothing is not checked.
void CheckFound(bool bFound, int iOffset, DWORD dwSignature, DWORD dwLength) {
  if (!bFound) return;
  FUZZ_CHECK(iOffset >= 0);
  FUZZ_CHECK(static_cast<DWORD>(iOffset) <= dwLength && dwSignature <= dwLength - static_cast<DWORD>(iOffset));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  const std::vector<uint8_t> aby(pbyData, pbyData + nSize);
  const BYTE* pby = aby.data();
  const DWORD dwLength = static_cast<DWORD>(aby.size());

  IMAGE_KIND eKind = IMAGE_KIND_PLAIN;
  DWORD dwOffset = 0, dwSize = 0;
  if (FindFlashImage(pby, dwLength, &eKind, &dwOffset, &dwSize)) {
    // Written as a subtraction because the sum could wrap: 0xFFFFFFF0 + 0x20 gives 0x10, which
    // would pass for a small file.
    FUZZ_CHECK(dwOffset <= dwLength && dwSize <= dwLength - dwOffset);
    FUZZ_CHECK(ImageKindName(eKind) != nullptr);
  }

  int iPfat = -1, iCert = -1;
  // The order matters: the offsets become unsigned only once both finders have succeeded, as a
  // leftover -1 would turn into 0xFFFFFFFF.
  if (FindNamedSignature(pby, dwLength, SIGNATURE_PFAT_HEADER, &iPfat, false) &&
      FindNamedSignature(pby, dwLength, SIGNATURE_PFAT_CERT, &iCert, false) &&
      IsPfatStructureValid(pby, dwLength, static_cast<DWORD>(iPfat), static_cast<DWORD>(iCert))) {
    const DWORD dwTotal = GetPfatTotalSize(pby + iPfat, dwLength - static_cast<DWORD>(iPfat));
    FUZZ_CHECK(dwTotal > 0 && dwTotal <= static_cast<DWORD>(iPfat) && dwTotal <= static_cast<DWORD>(iCert));
    FUZZ_CHECK(GetPfatHeaderSize(pby + iPfat, dwLength - static_cast<DWORD>(iPfat)) <= dwLength);
  }

  // The header as the loader reads it: the first bytes of a larger file, and the whole.
  DWORD dwHeader = 0, dwPayload = 0;
  BYTE bKts = 0, bUnaligned = 0;
  const DWORD dwAvailable = dwLength < 512 ? dwLength : 512;
  // The first call gets at most 512 bytes but the full length beside them, so for a 4096-byte
  // input the header's sizes are still held against 4096. Up to 512 bytes, both calls are the
  // same.
  ParseKtsHeader(pby, dwAvailable, dwLength, &dwHeader, &dwPayload, &bKts, &bUnaligned);
  if (bKts != 0 && dwPayload != 0) FUZZ_CHECK(dwHeader <= dwLength && dwPayload <= dwLength - dwHeader);
  ParseKtsHeader(pby, dwLength, dwLength, &dwHeader, &dwPayload, &bKts, &bUnaligned);
  if (bKts != 0 && dwPayload != 0) FUZZ_CHECK(dwHeader <= dwLength && dwPayload <= dwLength - dwHeader);

  // Only the finders that share this parameter list fit the table; those without a length, or with
  // an index, are called one by one below.
  static const FINDER s_apfnFinders[] = {
      FindOpLabelSignature, FindProdexSignature, FindMscVerSignature,  FindVerexSignature,
      FindCcbvexSignature,  FindOvrixSignature,  FindPtaSignature,     FindIniPackSignature,
      FindExtPackSignature, FindRdateSignature,  FindEfiDrvSignature,
  };
  for (FINDER pfnFind : s_apfnFinders) {
    int iOffset = -1;
    DWORD dwSignature = 0;
    CheckFound(pfnFind(pby, dwLength, &iOffset, &dwSignature), iOffset, dwSignature, dwLength);
    // iOffset still holds the first call's result here. If that was 40 and this call without a
    // length fails, it must have put -1 back, not left the 40.
    FUZZ_CHECK(pfnFind(pby, dwLength, &iOffset, nullptr) || iOffset == -1);
  }
  int iOffset = -1;
  // These three report no length, so 0 is passed and only the start is checked.
  CheckFound(FindBvdtSignature(pby, dwLength, &iOffset), iOffset, 0, dwLength);
  CheckFound(FindRomPackSignature(pby, dwLength, &iOffset), iOffset, 0, dwLength);
  CheckFound(FindEndOfBvdtSignature(pby, dwLength, &iOffset), iOffset, 0, dwLength);
  for (BYTE byIndex : {BYTE{0}, BYTE{1}, BYTE{42}, BYTE{99}, BYTE{100}}) {
    DWORD dwSignature = 0;
    CheckFound(FindRomPackNSignature(pby, dwLength, byIndex, &iOffset, &dwSignature), iOffset, dwSignature, dwLength);
  }
  for (int iId = 0; iId < SIGNATURE_COUNT; iId++) {
    char acText[SIGNATURE_BUFFER_SIZE];
    // An id without a text has nothing to search for. For the others the text's length stands in
    // for the signature size, which this finder does not report.
    if (GetSignatureText(static_cast<SIGNATURE_ID>(iId), acText) == 0) continue;
    for (bool bBackward : {false, true}) {
      CheckFound(FindNamedSignature(pby, dwLength, static_cast<SIGNATURE_ID>(iId), &iOffset, bBackward), iOffset,
                 static_cast<DWORD>(std::strlen(acText)), dwLength);
    }
  }
  int iStatus = -1;
  DWORD dwText = 0;
  char* pcText = nullptr;
  if (FindIniImage(dwLength, pby, &iStatus, &dwText, &pcText)) {
    // The text is a separate buffer of at least dwText + 1 bytes, as its NUL comes after the
    // counted length, and the caller frees it.
    FUZZ_CHECK(iStatus == 0 && dwText <= dwLength && pcText[dwText] == '\0');
    FreeMemAndNull(&pcText);
  }
  char acName[EFI_DRV_NAME_SIZE];
  if (GetEfiDrvName(pby, dwLength, acName)) FUZZ_CHECK(std::memchr(acName, '\0', sizeof(acName)) != nullptr);
  return 0;
}
