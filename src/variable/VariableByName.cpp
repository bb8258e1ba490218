/*
 * Puts two conveniences on top of the wrapper's variable read and write: a heap buffer sized by
 * the firmware's own answer, and names given in ASCII. An ASCII call widens the name into a
 * temporary copy, hands it to the UCS-2 routine and frees it whatever the status. The allocating
 * read asks the firmware at most twice and accepts the second answer only when the size has not
 * moved in between. Nothing is remembered from one call to the next.
 */
#include "variable/VariableByName.h"

#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

// What a read ends with when the data cannot be handed out.
int GiveNothing(BYTE* pbyBuffer, DWORD* pdwSize, int iStatus) {
  ZYRFree(pbyBuffer);
  *pdwSize = 0;
  return iStatus;
}

// A zeroed UCS-2 copy of an ASCII name, freed by the caller; NULL without memory.
CHAR16* WidenName(const char* pcName) {
  const DWORD dwLength = static_cast<DWORD>(ZYRStrLen(pcName));
  // Keeps the byte count within a DWORD: length 7FFFFFFEh gives FFFFFFFEh bytes, one more would
  // wrap to 0.
  if (dwLength >= 0x7FFFFFFFu) return nullptr;
  const DWORD dwBytes = 2 * (dwLength + 1);
  CHAR16* pwName = static_cast<CHAR16*>(ZYRMalloc(dwBytes));
  if (pwName == nullptr) return nullptr;
  // The conversion is told of the characters only, so the zeroed last unit ends the name: 4
  // characters take 10 bytes.
  ZYRSetMem(pwName, 0, dwBytes);
  AsciiToUcs2N(pcName, dwLength, pwName);
  return pwName;
}

}  // namespace

int ReadVariableAlloc(const CHAR16* pwName, const GUID* pGuid, DWORD* pdwAttributes, DWORD* pdwSize,
                      BYTE** ppbyData) {
  if (pwName == nullptr || pGuid == nullptr || pdwSize == nullptr || ppbyData == nullptr) {
    return STATUS_NULL_PARAMETER;
  }
  *ppbyData = nullptr;
  *pdwSize = 1;
  BYTE* pbyBuffer = static_cast<BYTE*>(ZYRMalloc(1));
  if (pbyBuffer == nullptr) {
    // No firmware call has run yet to set the attributes.
    if (pdwAttributes != nullptr) *pdwAttributes = 0;
    return GiveNothing(nullptr, pdwSize, STATUS_OUT_OF_RESOURCES);
  }
  int iStatus = ZYRReadVariable(pwName, pGuid, pdwAttributes, pdwSize, pbyBuffer);
  // Too small is no failure here, since that answer carries the size wanted.
  if (iStatus != OVRIX_SUCCESS && iStatus != OVRIX_OB_LEN_TOO_SMALL) return GiveNothing(pbyBuffer, pdwSize, iStatus);
  // A one-byte variable is complete after the first read. One of 300 bytes comes back as too small
  // with *pdwSize at 300 and is read again into 300 bytes.
  if (iStatus == OVRIX_OB_LEN_TOO_SMALL || *pdwSize != 1) {
    ZYRFree(pbyBuffer);
    // Kept aside because the second read overwrites *pdwSize.
    const DWORD dwWanted = *pdwSize;
    if (dwWanted == 0) return GiveNothing(nullptr, pdwSize, STATUS_GENERAL_FAILURE);
    pbyBuffer = static_cast<BYTE*>(ZYRMalloc(dwWanted));
    if (pbyBuffer == nullptr) return GiveNothing(nullptr, pdwSize, STATUS_OUT_OF_RESOURCES);
    iStatus = ZYRReadVariable(pwName, pGuid, pdwAttributes, pdwSize, pbyBuffer);
    if (iStatus != OVRIX_SUCCESS) return GiveNothing(pbyBuffer, pdwSize, iStatus);
    // A variable that changed size between the reads came back without its
    // data: the buffer holds nothing of it.
    if (*pdwSize != dwWanted) return GiveNothing(pbyBuffer, pdwSize, STATUS_GENERAL_FAILURE);
  }
  *ppbyData = pbyBuffer;
  return 0;
}

int ReadVariableByAsciiName(const char* pcName, const GUID* pGuid, DWORD* pdwAttributes, DWORD* pdwSize,
                            BYTE** ppbyData) {
  // Checked before WidenName, which measures the string.
  if (pcName == nullptr) return STATUS_NULL_PARAMETER;
  CHAR16* pwName = WidenName(pcName);
  // A name too long to widen ends here too.
  if (pwName == nullptr) return STATUS_OUT_OF_RESOURCES;
  const int iStatus = ReadVariableAlloc(pwName, pGuid, pdwAttributes, pdwSize, ppbyData);
  ZYRFree(pwName);
  return iStatus;
}

int ReadVariableUcs2(const CHAR16* pwName, const GUID* pGuid, DWORD* pdwAttributes, DWORD* pdwSize, BYTE* pbyData) {
  return ZYRReadVariable(pwName, pGuid, pdwAttributes, pdwSize, pbyData);
}

int WriteVariableUcs2(const CHAR16* pwName, const GUID* pGuid, DWORD dwAttributes, DWORD dwSize,
                      const BYTE* pbyData) {
  return ZYRWriteVariable(pwName, pGuid, dwAttributes, dwSize, pbyData);
}

int WriteVariableByAsciiName(const char* pcName, const GUID* pGuid, DWORD dwAttributes, DWORD dwSize,
                             const BYTE* pbyData) {
  if (pcName == nullptr) return STATUS_NULL_PARAMETER;
  CHAR16* pwName = WidenName(pcName);
  if (pwName == nullptr) return STATUS_OUT_OF_RESOURCES;
  const int iStatus = WriteVariableUcs2(pwName, pGuid, dwAttributes, dwSize, pbyData);
  ZYRFree(pwName);
  return iStatus;
}
