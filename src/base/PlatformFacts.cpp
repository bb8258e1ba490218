#include "base/PlatformFacts.h"

#include <vector>

#include "base/CommFunc.h"
#include "base/FileIoBrick.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/PackageMode.h"
#include "base/Signature.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxDpmi.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

WORD g_wVendorId = VENDOR_ID_DEFAULT;
BYTE g_bSecureImage = 0;
BYTE g_bEfiDrvFound = 0;
char g_acEfiDrvName[16] = {0};
BYTE g_bMeOnlyImage = 0;
BYTE g_bSecureFlashSupported = 0;
BYTE g_bEcUpdateRequested = 0;
BYTE g_bBiosOnlyImage = 0;
BYTE g_bAmdPlatform = 0;

namespace {

// "$YRM" and the GUID DDA13833-C342-4EAE-B5C9-C2D7D613DBB8 in firmware byte order.
constexpr BYTE SECURE_IMAGE_SIGNATURE[] = {'$',  'Y',  'R',  'M',  0x33, 0x38, 0xA1, 0xDD, 0x42, 0xC3,
                                           0xAE, 0x4E, 0xB5, 0xC9, 0xC2, 0xD7, 0xD6, 0x13, 0xDB, 0xB8};
constexpr char BIOS_SECTION_SIGNATURE[] = "$_ZUPACK_BIOSIMG";
constexpr char ME_SECTION_SIGNATURE[] = "$_ZUPACK_ME_IMG_";
constexpr DWORD SECTION_SIGNATURE_LENGTH = 16;

constexpr DWORD ACPI_OEM_SEARCH_BASE = 0xF0000;
constexpr DWORD ACPI_OEM_SEARCH_SIZE = 0x10000;
constexpr char RSDP_SIGNATURE[] = "RSD PTR ";
constexpr DWORD RSDP_SIGNATURE_LENGTH = 8;
constexpr DWORD RSDP_OEM_ID_OFFSET = 9;  // after the signature and the checksum byte
constexpr char SPECIAL_OEM_ID[] = "TORVEX";
constexpr DWORD OEM_ID_LENGTH = 6;

constexpr WORD APM_STATUS_PORT = 0xB3;
constexpr BYTE SW_SMI_PROBE = 0x74;

constexpr DWORD MAP_ALIGNMENT = 0x400000;  // 4 MB
constexpr QWORD PHYS_LIMIT = 0x100000000ULL;

const BYTE* AsBytes(const char* pc) { return reinterpret_cast<const BYTE*>(pc); }

// The size field of the section at iOffset, when it lies wholly in the image.
bool ReadSectionSize(const BYTE* pbyImage, DWORD dwLength, int iOffset, DWORD* pdwSize) {
  if (iOffset < 0) return false;
  QWORD qwFieldEnd = QWORD{static_cast<DWORD>(iOffset)} + SECURE_SECTION_SIZE_OFFSET + sizeof(DWORD);
  if (qwFieldEnd > dwLength) return false;
  const BYTE* pb = pbyImage + iOffset + SECURE_SECTION_SIZE_OFFSET;
  *pdwSize = DWORD{pb[0]} | DWORD{pb[1]} << 8 | DWORD{pb[2]} << 16 | DWORD{pb[3]} << 24;
  return true;
}

// The offset of a section whose size field fits the image, else -1.
int FindSection(const BYTE* pbyImage, DWORD dwLength, const char* pcSignature, DWORD* pdwSize) {
  int iOffset = -1;
  if (!FindSignature(pbyImage, dwLength, AsBytes(pcSignature), SECTION_SIGNATURE_LENGTH, &iOffset, false)) return -1;
  return ReadSectionSize(pbyImage, dwLength, iOffset, pdwSize) ? iOffset : -1;
}


// A window over simulated physical memory standing in for a near-pointer mapping.
struct PHYS_WINDOW {
  DWORD dwBase;
  DWORD dwSize;
  BYTE* pbyBytes;
};
std::vector<PHYS_WINDOW> g_asPhysWindows;

bool CopyThroughSelector(bool bRead, WORD wSelector, DWORD dwOffset, BYTE* pbyBuffer, DWORD dwLength) {
  for (DWORD i = 0; i < dwLength; ++i) {
    bool bDone = bRead ? DpmiReadByte(wSelector, dwOffset + i, &pbyBuffer[i])
                       : DpmiWriteByte(wSelector, dwOffset + i, pbyBuffer[i]);
    if (!bDone) return false;
  }
  return true;
}

bool AccessHighMemory(bool bRead, DWORD dwAddress, BYTE* pbyBuffer, DWORD dwLength) {
  DWORD dwLinear = 0;
  if (!DpmiMapPhysical(dwAddress, dwLength, &dwLinear)) {
    ShowMessage(MessageNumber::MESSAGE_ALLOC_PHY_MEM_FAILED, "");
    return false;
  }
  WORD wSelector = 0;
  if (!DpmiAllocDescriptor(&wSelector)) {
    DpmiUnmapPhysical(dwLinear);
    ShowMessage(MessageNumber::MESSAGE_ALLOC_PHY_MEM_FAILED, "");
    return false;
  }
  bool bDone = DpmiSetSegmentBase(wSelector, dwLinear) && DpmiSetSegmentLimit(wSelector, dwLength - 1) &&
               CopyThroughSelector(bRead, wSelector, 0, pbyBuffer, dwLength);
  DpmiUnmapPhysical(dwLinear);
  DpmiFreeDescriptor(wSelector);
  return bDone;
}

}  // namespace

bool TakeImageView(const char* pcPath, const BYTE* pbyPackageImage, DWORD dwPackageImageSize, IMAGE_VIEW* psView,
               const char* pcFunction) {
  *psView = {};
  if (IsSinglePackageMode()) {
    psView->pbyData = pbyPackageImage;
    psView->dwSize = pbyPackageImage != nullptr ? dwPackageImageSize : 0;
    return true;
  }
  if (!LoadFileToBuffer(pcPath, &psView->pbyLoaded, &psView->dwSize)) {
    LogLeaveFunction(pcFunction, "Open BIOS fd failed");
    return false;
  }
  psView->pbyData = psView->pbyLoaded;
  return true;
}

// The checks only read the image: its load is offered back, so that the next
// check, and the update after them, take these bytes instead of reading the
// file again.
void ReleaseImageView(IMAGE_VIEW* psView) {
  OfferLoadedFile(psView->pbyLoaded);
  psView->pbyLoaded = nullptr;
}

bool FindBiosSection(const BYTE* pbyImage, DWORD dwLength, DWORD* pdwSize) {
  return FindSection(pbyImage, dwLength, BIOS_SECTION_SIGNATURE, pdwSize) >= 0;
}

bool IsPureDos() { return ZYRGetDosVersion() != DOS_BOX_VERSION; }

void SetVendorId(WORD wVendorId) { g_wVendorId = wVendorId; }
WORD GetVendorId() { return g_wVendorId; }
bool IsVendorId(WORD wVendorId) { return g_wVendorId == wVendorId; }

bool IsSecureImage() { return g_bSecureImage != 0; }
void SetSecureFlashSupported(BYTE bSupported) { g_bSecureFlashSupported = bSupported; }
bool IsSecureFlashSupported() { return g_bSecureFlashSupported != 0; }
bool IsSecureFlashMode() { return g_bSecureImage != 0 && g_bSecureFlashSupported != 0; }
void SetEcUpdateRequested(BYTE bRequested) { g_bEcUpdateRequested = bRequested; }
bool IsEcUpdateRequested() { return g_bEcUpdateRequested != 0; }
bool IsBiosOnlyImage() { return g_bBiosOnlyImage != 0; }

bool IsSecureImageCheck(const BYTE* pbyImage, DWORD dwLength, BYTE* pbMeOnly, int* piPosition) {
  LogEnterFunction(__func__, "");
  int iSignature = -1;
  if (!FindSignature(pbyImage, dwLength, SECURE_IMAGE_SIGNATURE, sizeof(SECURE_IMAGE_SIGNATURE), &iSignature,
                     false)) {
    LogLeaveFunction(__func__, " (Signature not found)");
    return false;
  }
  DWORD dwBiosSize = 0;
  int iPosition = FindSection(pbyImage, dwLength, BIOS_SECTION_SIGNATURE, &dwBiosSize);
  if (iPosition >= 0 && dwBiosSize == 0) {
    DWORD dwMeSize = 0;
    iPosition = FindSection(pbyImage, dwLength, ME_SECTION_SIGNATURE, &dwMeSize);
    if (iPosition >= 0 && dwMeSize != 0 && pbMeOnly != nullptr) *pbMeOnly = 1;
  }
  if (piPosition != nullptr) *piPosition = iPosition;
  LogLeaveFunction(__func__, "");
  return true;
}

bool CheckSecureImage(const char* pcPath, BYTE* pbDrvFound, char* pcDrvName, BYTE* pbSecure,
                      const BYTE* pbyPackageImage, DWORD dwPackageImageSize, BYTE* pbMeOnly) {
  LogEnterFunction(__func__, "");
  *pbSecure = 0;
  IMAGE_VIEW sView;
  if (!TakeImageView(pcPath, pbyPackageImage, dwPackageImageSize, &sView, __func__)) return false;
  *pbSecure = IsSecureImageCheck(sView.pbyData, sView.dwSize, pbMeOnly, nullptr) ? 1 : 0;
  // The name is cut at EFI_DRV_NAME_SIZE, the size of g_acEfiDrvName.
  *pbDrvFound = GetEfiDrvName(sView.pbyData, sView.dwSize, pcDrvName) ? 1 : 0;
  ReleaseImageView(&sView);
  LogLeaveFunction(__func__, "");
  return *pbSecure != 0;
}
static_assert(sizeof(g_acEfiDrvName) == EFI_DRV_NAME_SIZE);

bool AccessPhysicalMemory(bool bRead, DWORD dwAddress, BYTE* pbyBuffer, DWORD dwLength) {
  if (dwLength == 0) return true;
  if (pbyBuffer == nullptr || QWORD{dwAddress} + dwLength > PHYS_LIMIT) {
    ShowMessage(MessageNumber::MESSAGE_ALLOC_PHY_MEM_FAILED, "");
    return false;
  }
  DWORD dwLowLength = 0;
  if (dwAddress < PHYS_LOW_MEMORY_END) {
    dwLowLength = PHYS_LOW_MEMORY_END - dwAddress < dwLength ? PHYS_LOW_MEMORY_END - dwAddress : dwLength;
  }
  if (!CopyThroughSelector(bRead, DPMI_CONVENTIONAL_SELECTOR, dwAddress, pbyBuffer, dwLowLength)) return false;
  if (dwLowLength == dwLength) return true;
  return AccessHighMemory(bRead, dwAddress + dwLowLength, pbyBuffer + dwLowLength, dwLength - dwLowLength);
}

BYTE* MapPhysicalAddress(DWORD dwAddress, DWORD dwSize) {
  DWORD dwBase = dwAddress - dwAddress % MAP_ALIGNMENT;
  DWORD dwOffset = dwAddress - dwBase;
  if (dwSize <= dwOffset || QWORD{dwBase} + dwSize > PHYS_LIMIT) return nullptr;
  DWORD dwLinear = 0;
  if (!DpmiMapPhysical(dwBase, dwSize, &dwLinear)) return nullptr;
  DpmiUnmapPhysical(dwLinear);
  BYTE* pbyBytes = static_cast<BYTE*>(ZYRMalloc(dwSize));
  if (pbyBytes == nullptr) return nullptr;
  if (!ZYRReadPhyMem(dwBase, 0, pbyBytes, dwSize)) {
    ZYRFree(pbyBytes);
    return nullptr;
  }
  g_asPhysWindows.push_back({dwBase, dwSize, pbyBytes});
  return pbyBytes + dwOffset;
}

bool FlushPhysicalAddressMap(const BYTE* pbyMapped) {
  for (const PHYS_WINDOW& sWindow : g_asPhysWindows) {
    const BYTE* pbyStart = sWindow.pbyBytes;
    if (pbyMapped >= pbyStart && pbyMapped < pbyStart + sWindow.dwSize) {
      return ZYRWritePhyMem(sWindow.dwBase, 0, pbyStart, sWindow.dwSize);
    }
  }
  return false;
}

bool IsSpecialAcpiOemId() {
  void* pCopy = nullptr;
  if (ZYRMapPhyMem(ACPI_OEM_SEARCH_BASE, &pCopy, ACPI_OEM_SEARCH_SIZE) != STATUS_SUCCESS || pCopy == nullptr) {
    return false;
  }
  const BYTE* pbyArea = static_cast<const BYTE*>(pCopy);
  bool bMatch = false;
  for (DWORD dwPos = 0; dwPos + RSDP_OEM_ID_OFFSET + OEM_ID_LENGTH <= ACPI_OEM_SEARCH_SIZE; ++dwPos) {
    if (ZYRCompareMem(pbyArea + dwPos, RSDP_SIGNATURE, RSDP_SIGNATURE_LENGTH) != 0) continue;
    bMatch = ZYRCompareMem(pbyArea + dwPos + RSDP_OEM_ID_OFFSET, SPECIAL_OEM_ID, OEM_ID_LENGTH) == 0;
    break;
  }
  ZYRUnmapPhyMem(pCopy);
  return bMatch;
}

bool ProbeSwSmi74() {
  ZYRIoWrite8(APM_STATUS_PORT, 0xFF);
  ZYRIoWrite8(static_cast<WORD>(GetSmiPort() & 0xFF), SW_SMI_PROBE);
  return ZYRIoRead8(APM_STATUS_PORT) != 0;
}

int FindSMICommadPort() { return ZYRSearchSMI(); }

void ResetPlatformFacts() {
  g_wVendorId = VENDOR_ID_DEFAULT;
  g_bSecureImage = 0;
  g_bEfiDrvFound = 0;
  ZYRSetMem(g_acEfiDrvName, 0, sizeof(g_acEfiDrvName));
  g_bMeOnlyImage = 0;
  g_bSecureFlashSupported = 0;
  g_bEcUpdateRequested = 0;
  g_bBiosOnlyImage = 0;
  DropOfferedFile();
  for (PHYS_WINDOW& sWindow : g_asPhysWindows) ZYRFree(sWindow.pbyBytes);
  g_asPhysWindows.clear();
}
