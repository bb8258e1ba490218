#include "engine/image/SecureIni.h"

#include <cstring>

#include "base/CommFunc.h"
#include "generic/common/ByteFields.h"
#include "base/FileIoBrick.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "base/RunBuffers.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/ArgValue.h"
#include "base/PackageMode.h"

namespace {

using namespace MessageNumber;

// Sixteen characters are compared; the array's terminator is not part of the match.
constexpr char INI_SIGNATURE[] = "$_ZUPACK_INI_IMG";
constexpr DWORD INI_SIGNATURE_SIZE = 16;
constexpr DWORD INI_SIZE_OFFSET = 20;
constexpr DWORD INI_TEXT_OFFSET = 24;

}  // namespace

bool FindIniImage(DWORD dwSize, const BYTE* pbyData, int* piStatus, DWORD* pdwText, char** ppcText) {
  *piStatus = SECURE_INI_NOT_FOUND;
  // A signature starting in the last 16 bytes is not searched for, and data
  // shorter than that holds none.
  if (pbyData == nullptr || dwSize <= INI_SIGNATURE_SIZE) return false;
  // With 100 bytes of data the starts 0 to 83 are tried.
  for (DWORD dwAt = 0; dwAt < dwSize - INI_SIGNATURE_SIZE; ++dwAt) {
    if (std::memcmp(pbyData + dwAt, INI_SIGNATURE, INI_SIGNATURE_SIZE) != 0) continue;
    // The first signature decides: a cut-off header or an oversized text ends the search instead
    // of trying later matches.
    if (QWORD{dwAt} + INI_TEXT_OFFSET > dwSize) return false;
    const DWORD dwText = ReadLe32(pbyData + dwAt + INI_SIZE_OFFSET);
    // A size past the end of the data would copy what is not the settings.
    if (dwText > dwSize - dwAt - INI_TEXT_OFFSET) return false;
    // The zeroed extra byte is the terminator, not counted in the reported size.
    char* pcText = static_cast<char*>(AllocZeroMem(dwText + 1));
    if (pcText == nullptr) {
      *piStatus = SECURE_INI_NO_MEMORY;
      return false;
    }
    ZYRCopyMem(pcText, pbyData + dwAt + INI_TEXT_OFFSET, dwText);
    *ppcText = pcText;
    *pdwText = dwText;
    *piStatus = SECURE_INI_FOUND;
    return true;
  }
  return false;
}

bool PrepareSecureIniFile(const char* pcPath, const BYTE* pbyPackage, DWORD dwPackageSize) {
  LogEnterFunction(__func__, "");
  BYTE* pbyLoaded = nullptr;
  const BYTE* pbyData = pbyPackage;
  DWORD dwSize = dwPackageSize;
  // In single-package mode the path is not used and pbyLoaded stays null.
  if (!IsSinglePackageMode()) {
    if (!ZYRFileExists(pcPath)) {
      SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
      ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcPath);
      LogLeaveFunction(__func__, "File Open Fail");
      return false;
    }
    if (!LoadFileToBufferEx(pcPath, &pbyLoaded, &dwSize, 0)) {
      ShowMessage(MESSAGE_ALLOC_MEM_FAILED, " (%d)", __LINE__);
      SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
      LogLeaveFunction(__func__, "Memory Allocate Fail");
      return false;
    }
    pbyData = pbyLoaded;
  }
  int iStatus = SECURE_INI_NOT_FOUND;
  DWORD dwText = 0;
  char* pcText = nullptr;
  const bool bFound = FindIniImage(dwSize, pbyData, &iStatus, &dwText, &pcText);
  OfferLoadedFile(pbyLoaded);
  if (!bFound) {
    LogLeaveFunction(__func__, iStatus == SECURE_INI_NOT_FOUND  ? "ini signature not found"
                               : iStatus == SECURE_INI_NO_MEMORY ? "memory allocate failed"
                                                                 : "Other undefined error");
    return false;
  }
  // The old text is freed first, then the global takes over ownership of the copy, so pcText must
  // not be freed here.
  FreeMemAndNull(&g_pcPlatformIniBuf);
  g_pcPlatformIniBuf = pcText;
  g_dwPlatformIniSize = dwText;
  LogLeaveFunction(__func__, "");
  return true;
}
