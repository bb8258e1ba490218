// Small facts about the machine and the image that many operations consult:
// plain DOS or not, the platform vendor id, the kind of image (secure, ME only,
// BIOS only), whether the firmware offers secure capsule flash, and two ways of
// reaching physical memory.
#pragma once

#include "KavritTypes.h"
#include "MachineConst.h"

// The vendor id until the firmware's identity call answers.
constexpr WORD VENDOR_ID_DEFAULT = 0x1656;
static_assert(VENDOR_ID_KELM != VENDOR_ID_DEFAULT && VENDOR_ID_QUENDA != VENDOR_ID_DEFAULT &&
                  VENDOR_ID_TORVEX != VENDOR_ID_DEFAULT && VENDOR_ID_OEM4 != VENDOR_ID_DEFAULT &&
                  VENDOR_ID_OEM5 != VENDOR_ID_DEFAULT,
              "an OEM vendor id must differ from the default, or the TORVEX revision means nothing");

// The true DOS version of the DOS box of a 32-bit operating system.
constexpr WORD DOS_BOX_VERSION = 0x0532;  // 5.50

// Where a secure image's section stores the size of the image it carries.
constexpr DWORD SECURE_SECTION_SIZE_OFFSET = 20;

extern WORD g_wVendorId;
extern BYTE g_bSecureImage;
extern BYTE g_bEfiDrvFound;
extern char g_acEfiDrvName[16];
extern BYTE g_bMeOnlyImage;
extern BYTE g_bSecureFlashSupported;
extern BYTE g_bEcUpdateRequested;
extern BYTE g_bBiosOnlyImage;
// An AMD processor: no descriptor regions exist on these platforms.
extern BYTE g_bAmdPlatform;

bool IsPureDos();

void SetVendorId(WORD wVendorId);
WORD GetVendorId();
bool IsVendorId(WORD wVendorId);

bool IsSecureImage();
void SetSecureFlashSupported(BYTE bSupported);
bool IsSecureFlashSupported();
// The update goes through the firmware's secure capsule path.
bool IsSecureFlashMode();
void SetEcUpdateRequested(BYTE bRequested);
bool IsEcUpdateRequested();
bool IsBiosOnlyImage();

// True when the image carries the secure-image signature. *piPosition is the
// BIOS section's offset (or the ME section's when the BIOS one is empty), -1
// when absent; a section whose size field would end past the image is absent.
// Nothing is written when the signature is missing.
bool IsSecureImageCheck(const BYTE* pbyImage, DWORD dwLength, BYTE* pbMeOnly, int* piPosition);
// pcDrvName holds 16 bytes. The package image is used in single-package mode.
bool CheckSecureImage(const char* pcPath, BYTE* pbDrvFound, char* pcDrvName, BYTE* pbSecure,
                      const BYTE* pbyPackageImage, DWORD dwPackageImageSize, BYTE* pbMeOnly);

// The image a check examines: the package's in single-package mode, else the
// file, loaded (and offered back on release, so that the next check and the
// update after them take these bytes instead of reading the file again).
struct IMAGE_VIEW {
  const BYTE* pbyData;
  DWORD dwSize;
  BYTE* pbyLoaded;  // freed by ReleaseImageView
};
bool TakeImageView(const char* pcPath, const BYTE* pbyPackageImage, DWORD dwPackageImageSize, IMAGE_VIEW* psView,
                   const char* pcFunction);
void ReleaseImageView(IMAGE_VIEW* psView);
// The size that the image's "$_ZUPACK_BIOSIMG" section names; false without one.
bool FindBiosSection(const BYTE* pbyImage, DWORD dwLength, DWORD* pdwSize);

// Byte by byte: the part below 1 MB through the first-megabyte selector, the
// rest through a mapping and a descriptor of its own. A range that would run
// past 4 GB is refused (message 5).
bool AccessPhysicalMemory(bool bRead, DWORD dwAddress, BYTE* pbyBuffer, DWORD dwLength);

// A pointer through which dwSize - (dwAddress mod 4 MB) bytes from dwAddress
// can be used; the mapping starts at the 4 MB boundary below dwAddress. Null
// when the host refuses or the mapping would run past 4 GB. Here the mapping is
// a window over simulated memory: what is written through the pointer reaches
// physical memory at FlushPhysicalAddressMap. Nothing releases a mapping.
BYTE* MapPhysicalAddress(DWORD dwAddress, DWORD dwSize);
bool FlushPhysicalAddressMap(const BYTE* pbyMapped);

// The OEM id of the ACPI root pointer in F0000h-FFFFFh is "TORVEX".
bool IsSpecialAcpiOemId();
// Sends software SMI 74h; true when port B3h then reads non-zero.
bool ProbeSwSmi74();
// The SMI command port search; present for OEM builds, no flow calls it.
int FindSMICommadPort();

// Back to the start-up values, for a fresh run in the same process.
void ResetPlatformFacts();
