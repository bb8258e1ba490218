// Marker signatures of firmware images and single packages, and their finders.
//
// A signature is never held whole in the program image: the program searches
// its own file for the package sections, and a plain copy in its code or data
// would be found there as well. Each one is kept masked and unmasked into a
// local buffer at each use. Code that needs a signature of its own keeps it the
// same way:
//     static constexpr auto MY_SIGNATURE = MaskSignature("$MINE");
//     char acText[SIGNATURE_BUFFER_SIZE];
//     DWORD dwLength = UnmaskSignature(MY_SIGNATURE, acText);
#pragma once

#include <cstddef>

#include "KavritTypes.h"

constexpr DWORD SIGNATURE_MAX_LENGTH = 16;
constexpr DWORD SIGNATURE_BUFFER_SIZE = SIGNATURE_MAX_LENGTH + 1;
// Room for the driver name after "I#EFI#DRV_": 15 characters and a NUL.
constexpr DWORD EFI_DRV_NAME_SIZE = 16;

template <DWORD N>
struct MASKED_SIGNATURE {
  BYTE abyMasked[N];
};

constexpr BYTE SIGNATURE_MASK_KEY = 0x5C;
constexpr BYTE SignatureMaskAt(DWORD dwIndex, BYTE byKey) {
  return static_cast<BYTE>(byKey ^ static_cast<BYTE>(dwIndex * 0x1D + 0x33));
}
// The key as the running program reads it: through a volatile, so that the
// compiler cannot fold an unmasked copy back into the image.
BYTE SignatureMaskKey();

// Evaluated by the compiler only: the plain literal never reaches the image.
template <size_t N>
consteval MASKED_SIGNATURE<static_cast<DWORD>(N - 1)> MaskSignature(const char (&acText)[N]) {
  static_assert(N - 1 <= SIGNATURE_MAX_LENGTH, "signature too long");
  MASKED_SIGNATURE<static_cast<DWORD>(N - 1)> sMasked = {};
  for (size_t i = 0; i + 1 < N; ++i) {
    sMasked.abyMasked[i] =
        static_cast<BYTE>(static_cast<BYTE>(acText[i]) ^ SignatureMaskAt(static_cast<DWORD>(i), SIGNATURE_MASK_KEY));
  }
  return sMasked;
}

// Writes the signature and a NUL; returns its length.
template <DWORD N>
DWORD UnmaskSignature(const MASKED_SIGNATURE<N>& sMasked, char (&acOut)[SIGNATURE_BUFFER_SIZE]) {
  BYTE byKey = SignatureMaskKey();
  for (DWORD i = 0; i < N; ++i) acOut[i] = static_cast<char>(sMasked.abyMasked[i] ^ SignatureMaskAt(i, byKey));
  acOut[N] = '\0';
  return N;
}

// The signatures the program looks for.
enum SIGNATURE_ID {
  SIGNATURE_BVDT,           // "$BVDT"
  SIGNATURE_OPLABEL,        // "$OPLABEL="
  SIGNATURE_PRODEX,         // "$PRODEX"
  SIGNATURE_MSC_VER,        // "$_MSC_VER="
  SIGNATURE_VEREX,          // "$VEREX"
  SIGNATURE_CCBVEX,         // "$CCBVEX"
  SIGNATURE_OVRIX,          // "$OVRIX"
  SIGNATURE_PTA,            // "pTA$"
  SIGNATURE_ROM_PACK,       // "$ROM_PACK"
  SIGNATURE_INI_PACK,       // "$INI_PACK"
  SIGNATURE_EXT_PACK,       // "$EXT_PACK"
  SIGNATURE_MSG_PACK,       // "$MSG_PACK"
  SIGNATURE_ROM_P_PREFIX,   // "$ROM_P", followed by two digits and "_"
  SIGNATURE_END_OF_BVDT,    // "$ENDOFBVDT"
  SIGNATURE_RDATE,          // "$RDATE"
  SIGNATURE_EFI_DRV,        // "I#EFI#DRV_"
  SIGNATURE_PFAT_HEADER,    // "$PFATHDR"
  SIGNATURE_PFAT_CERT,      // "$PFATCER"
  SIGNATURE_COUNT
};

// Writes the signature and a NUL; returns its length (0 for an unknown id).
DWORD GetSignatureText(SIGNATURE_ID eId, char (&acOut)[SIGNATURE_BUFFER_SIZE]);
// Searches for a named signature.
bool FindNamedSignature(const BYTE* pbyData, DWORD dwLength, SIGNATURE_ID eId, int* piOffset, bool bBackward);

// The finders. Offsets are -1 when nothing is found; a signature length out
// parameter may be null.
bool FindBvdtSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset);
bool FindOpLabelSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength);
bool FindProdexSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength);
bool FindMscVerSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength);
bool FindVerexSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength);
bool FindCcbvexSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength);
bool FindOvrixSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength);
bool FindPtaSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength);
bool FindRomPackSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset);
bool FindIniPackSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength);
bool FindExtPackSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength);
// Index 0 is "$ROM_PACK" (no length stored); 1 to 99 are "$ROM_Pnn_"; any
// higher index is not found.
bool FindRomPackNSignature(const BYTE* pbyData, DWORD dwLength, BYTE byIndex, int* piOffset,
                           DWORD* pdwSignatureLength);
bool FindEndOfBvdtSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset);
bool FindRdateSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength);
bool FindEfiDrvSignature(const BYTE* pbyData, DWORD dwLength, int* piOffset, DWORD* pdwSignatureLength);

// The text after "I#EFI#DRV_" into pcName (EFI_DRV_NAME_SIZE bytes): at most 15
// characters, ending at its NUL or the end of the data, always terminated.
bool GetEfiDrvName(const BYTE* pbyData, DWORD dwLength, char* pcName);
