// Small probes of the platform checks: a firmware variable, the flash contents
// against the new image, the CPU vendor, and the sections of a secure image.
#include <cstring>

#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "engine/firmware/FirmwareVariables.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/FlashReadWrite.h"
#include "engine/image/ImageLoad.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "engine/flash/EcUpdate.h"
#include "engine/image/PlatformCheck.h"
#include "base/PlatformFacts.h"
#include "engine/flash/ProtectArea.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/smi/dos/HwDoors.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/RunBuffers.h"

namespace {

using namespace MessageNumber;

constexpr const char* WQX_GUID_TEXT = "A04A27f4-DF00-4D42-B552-39511302113D";
constexpr DWORD VARIABLE_PROBE_SIZE = 1024;
constexpr DWORD CONTENT_PIECE_SIZE = 0x10000;
constexpr DWORD CPUID_ECX = 2;
constexpr DWORD AMD_VENDOR_ECX = 0x444D4163;  // "cAMD", the last four characters of the vendor text
constexpr char BIOS_SECTION_SIGNATURE[] = "$_ZUPACK_BIOSIMG";
constexpr char EC_SECTION_SIGNATURE[] = "$_ZUPACK_EC_IMG_";
constexpr DWORD SECTION_SIGNATURE_LENGTH = 16;
constexpr int NULL_IMAGE_NUMBER = 263;
constexpr int ALLOC_FAILURE_NUMBER = 292;

// A section whose header and data lie wholly in the image: its data offset and size.
bool FindSection(const BYTE* pbyImage, DWORD dwLength, const char* pcSignature, DWORD* pdwData, DWORD* pdwSize) {
  int iOffset = -1;
  // The header end is summed in 64 bits, so an offset near 4 GiB cannot wrap and pass the test.
  if (!FindSignature(pbyImage, dwLength, reinterpret_cast<const BYTE*>(pcSignature), SECTION_SIGNATURE_LENGTH,
                     &iOffset, false) ||
      iOffset < 0 || QWORD{static_cast<DWORD>(iOffset)} + SECURE_BIOS_SECTION_HEADER_SIZE > dwLength) {
    return false;
  }
  *pdwData = static_cast<DWORD>(iOffset) + SECURE_BIOS_SECTION_HEADER_SIZE;
  *pdwSize = ReadLe32(pbyImage + iOffset + SECURE_SECTION_SIZE_OFFSET);
  // The subtraction cannot go below zero, as the header was shown to end inside the image. With
  // 0x1000 bytes and data at 0x200, a stated size of up to 0xE00 is accepted.
  return *pdwSize <= dwLength - *pdwData;
}

// One ROM-map area that lies in the part, compared piece by piece.
bool AreaMatches(const WHOLE_ROM_MAP_ENTRY& sArea, BYTE* pbyPiece) {
  if (QWORD{sArea.dwOffset} + sArea.dwSize > g_dwFlashPartSize ||
      QWORD{sArea.dwOffset} + sArea.dwSize > g_dwImageBufferSize) {
    return true;  // not in the part: nothing of the new image to compare with
  }
  // The last piece may be short: an area of 0x18000 bytes is compared as 0x10000 and then 0x8000.
  for (DWORD dwDone = 0; dwDone < sArea.dwSize; dwDone += CONTENT_PIECE_SIZE) {
    const DWORD dwPiece = sArea.dwSize - dwDone < CONTENT_PIECE_SIZE ? sArea.dwSize - dwDone : CONTENT_PIECE_SIZE;
    // Cleared before each read, so a read that delivers nothing is compared as zeros and not as
    // the piece before it.
    ZYRSetMem(pbyPiece, 0, CONTENT_PIECE_SIZE);
    // The flash is addressed by dwStart, the new image by dwOffset; both advance by the same
    // dwDone.
    SMI_ReadRom(sArea.dwStart + dwDone, dwPiece, pbyPiece, nullptr);
    if (std::memcmp(pbyPiece, g_pbyNewImgBuf + sArea.dwOffset + dwDone, dwPiece) != 0) return false;
  }
  return true;
}

}  // namespace

bool IsWqxFlashTypePresent() {
  char acSaved[ARG_TEXT_SIZE];
  // The GUID for the read is passed through the global command-line argument. It is saved first
  // and put back whether or not the read succeeds, so that the user's own argument survives the
  // probe.
  ZYRCopyMem(acSaved, g_sArgValue.acGuidArg, sizeof(acSaved));
  BoundedStrCopy(g_sArgValue.acGuidArg, WQX_GUID_TEXT, sizeof(g_sArgValue.acGuidArg));
  BYTE abyData[VARIABLE_PROBE_SIZE] = {};
  DWORD dwSize = sizeof(abyData);
  // The data is dropped; only the success of the read counts.
  const bool bRead = SMI_VariableRead("WqxFlashType", abyData, &dwSize, false);
  ZYRCopyMem(g_sArgValue.acGuidArg, acSaved, sizeof(acSaved));
  return bRead;
}

bool IsRomContentSame() {
  WHOLE_ROM_MAP_ENTRY* psMap =
      static_cast<WHOLE_ROM_MAP_ENTRY*>(AllocZeroMem(WHOLE_ROM_MAP_CAPACITY * sizeof(WHOLE_ROM_MAP_ENTRY)));
  // Running out of memory counts as different contents, while a ROM map that cannot be read counts
  // as the same. Callers that ask again for equal contents therefore do so in the second case.
  if (psMap == nullptr) return false;
  if (!SMI_GetWholeRomMap(psMap, WHOLE_ROM_MAP_CAPACITY)) {
    FreeMemAndNull(&psMap);
    return true;
  }
  BYTE* pbyPiece = static_cast<BYTE*>(AllocZeroMem(CONTENT_PIECE_SIZE));
  // Without a work buffer or a prepared new image the loop is not entered and the answer is false.
  bool bSame = pbyPiece != nullptr && g_pbyNewImgBuf != nullptr;
  for (DWORD i = 0; bSame && i < WHOLE_ROM_MAP_CAPACITY; i++) {
    const WHOLE_ROM_MAP_ENTRY& s = psMap[i];
    // Spare entries that the allocation left at zero have bit 0 clear and are passed over as well.
    if ((s.dwAttribute & 1) == 0) continue;
    if (s.dwStart == 0 && s.dwSize == 0) break;
    bSame = AreaMatches(s, pbyPiece);
  }
  FreeMemAndNull(&pbyPiece);
  FreeMemAndNull(&psMap);
  return bSame;
}

bool CheckAMDPlatform() {
  DWORD adwRegs[4] = {};
  ZYRCpuId(0, 0, 0, adwRegs);
  // CPUID returns the text low byte first: 0x63, 0x41, 0x4D, 0x44 read "cAMD". Any other vendor is
  // traced as Intel.
  const bool bAmd = adwRegs[CPUID_ECX] == AMD_VENDOR_ECX;
  TRACE_LINE("%s\n", bAmd ? "AMD Platform" : "Intel Platform");
  return bAmd;
}

bool GetBiosImageFromSecureImage(const BYTE* pbySecureImage, DWORD dwLength, DWORD* pdwImageLength,
                                 BYTE** ppbyImage) {
  const char* pcFunction = __func__;
  if (pbySecureImage == nullptr || ppbyImage == nullptr) {
    ShowMessage(MESSAGE_NULL_ARGUMENT, " (%d)", NULL_IMAGE_NUMBER);
    LogLeaveFunction(pcFunction, " (Input image buffer is NULL)");
    return false;
  }
  DWORD dwData = 0, dwSize = 0;
  if (!FindSection(pbySecureImage, dwLength, BIOS_SECTION_SIGNATURE, &dwData, &dwSize)) {
    ShowMessage(MESSAGE_SIG_NOT_FOUND, " (%s)", BIOS_SECTION_SIGNATURE);
    LogLeaveFunction(pcFunction, " (Secure BIOS signature not found)");
    return false;
  }
  if (dwSize == 0) {
    LogLeaveFunction(pcFunction, "Secure size is ZERO");
    return false;
  }
  // The caller's old block is freed only once a section with data is found, so the failures above
  // leave it untouched. pbySecureImage must not lie in that block, because it is read again below.
  FreeMemAndNull(ppbyImage);
  *ppbyImage = static_cast<BYTE*>(AllocZeroMem(dwSize));
  if (*ppbyImage == nullptr) {
    ShowMessage(MESSAGE_ALLOC_MEM_FAILED, " (%d)", ALLOC_FAILURE_NUMBER);
    LogLeaveFunction(pcFunction, " (Buffer allocate fail)");
    return false;
  }
  ZYRCopyMem(*ppbyImage, pbySecureImage + dwData, dwSize);
  if (pdwImageLength != nullptr) *pdwImageLength = dwSize;
  DWORD dwEcData = 0, dwEcSize = 0;
  // The EC section is optional. If it is absent or empty, the EC state stays as it was and the
  // BIOS section alone makes a success.
  if (FindSection(pbySecureImage, dwLength, EC_SECTION_SIGNATURE, &dwEcData, &dwEcSize) && dwEcSize != 0) {
    // A refused EC size returns false although the BIOS block and its length are already handed
    // over, so the caller has a block to free on this path too.
    if (dwEcSize > EC_IMAGE_BUFFER_SIZE || !SMI_EcIsSupport(dwEcSize)) {
      LogLeaveFunction(pcFunction, " (EC size check failed)");
      return false;
    }
    // The EC request, size and buffer change only after the size has passed, so a refused section
    // leaves no partial EC state.
    SetEcUpdateRequested(1);
    g_dwEcSize = dwEcSize;
    // Filling the whole buffer first leaves 0xFF behind an EC image shorter than the buffer.
    ZYRSetMem(g_pbyEcImgBuf, 0xFF, EC_IMAGE_BUFFER_SIZE);
    ZYRCopyMem(g_pbyEcImgBuf, pbySecureImage + dwEcData, dwEcSize);
  }
  return true;
}
