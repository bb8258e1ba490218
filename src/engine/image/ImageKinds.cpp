// Recognising an image's kind and where its flash image lies. Every length
// read from the data is checked against the data before it is used: a header,
// a section or an announced size that runs past the loaded bytes makes the
// image invalid rather than reading or copying past them.
#include <cstring>

#include "base/CommFunc.h"
#include "engine/image/ImageLoad.h"
#include "base/LogFile.h"
#include "base/ArgValue.h"
#include "engine/flash/PfatImage.h"
#include "base/PlatformFacts.h"
#include "base/Signature.h"
#include "generic/stdlib/dos/DebugSwitch.h"

namespace {

constexpr char KTS_SIGNATURE[] = "$KTS";
constexpr char BIS_SIGNATURE[] = "$BIS";
constexpr DWORD SHORT_SIGNATURE_LENGTH = 4;
constexpr DWORD BIS_LENGTH_OFFSET = 4;  // the 16-bit length after "$BIS"
constexpr char BIOS_SECTION_SIGNATURE[] = "$_ZUPACK_BIOSIMG";
constexpr DWORD SECTION_SIGNATURE_LENGTH = 16;

bool StartsWith(const BYTE* pbyData, DWORD dwLength, DWORD dwAt, const char* pcSignature, DWORD dwSignatureLength) {
  return QWORD{dwAt} + dwSignatureLength <= dwLength && std::memcmp(pbyData + dwAt, pcSignature, dwSignatureLength) == 0;
}

// The secure image's BIOS section: the image follows its 24-byte header; a
// size of 0 means the whole data from offset 0. Without a BIOS section the
// image's position is unknown, so it is refused.
bool FindSecureImage(const BYTE* pbyData, DWORD dwLength, DWORD* pdwOffset, DWORD* pdwSize) {
  int iSection = -1;
  if (!FindSignature(pbyData, dwLength, reinterpret_cast<const BYTE*>(BIOS_SECTION_SIGNATURE),
                     SECTION_SIGNATURE_LENGTH, &iSection, false) ||
      iSection < 0 || QWORD{static_cast<DWORD>(iSection)} + SECURE_BIOS_SECTION_HEADER_SIZE > dwLength) {
    return false;
  }
  const DWORD dwSection = static_cast<DWORD>(iSection);
  const DWORD dwSize = ReadLe32(pbyData + dwSection + SECURE_SECTION_SIZE_OFFSET);
  if (dwSize == 0) {
    TRACE_LINE("Got ZERO size from Secure Flash signature\n");
    LogPrint("LoadRomRegion", "Got ZERO size from Secure Flash signature\n");
    *pdwOffset = 0;
    *pdwSize = dwLength;
    return true;
  }
  *pdwOffset = dwSection + SECURE_BIOS_SECTION_HEADER_SIZE;
  if (dwSize > dwLength - *pdwOffset) return false;
  *pdwSize = dwSize;
  return true;
}

bool FindPfatImage(const BYTE* pbyData, DWORD dwLength, int iHeader, DWORD* pdwOffset, DWORD* pdwSize) {
  const DWORD dwHeader = static_cast<DWORD>(iHeader);
  const DWORD dwSize = GetPfatTotalSize(pbyData + dwHeader, dwLength - dwHeader);
  *pdwOffset = 0;
  if (dwSize > dwLength) return false;
  *pdwSize = dwSize;
  return true;
}

// The header length is the low byte of its 32-bit field; a "$BIS" block there
// adds its own 16-bit length. The fields are read within the dwAvailable bytes
// at hand; the header and trailer must fit the file's dwTotal bytes.
bool KtsHeaderLength(const BYTE* pbyData, DWORD dwAvailable, DWORD dwTotal, DWORD* pdwHeader) {
  if (dwAvailable <= KTS_HEADER_LENGTH_OFFSET) return false;
  DWORD dwHeader = pbyData[KTS_HEADER_LENGTH_OFFSET];
  if (StartsWith(pbyData, dwAvailable, dwHeader, BIS_SIGNATURE, SHORT_SIGNATURE_LENGTH)) {
    if (QWORD{dwHeader} + BIS_LENGTH_OFFSET + 2 > dwAvailable) return false;
    const BYTE* pbyBis = pbyData + dwHeader + BIS_LENGTH_OFFSET;
    dwHeader += DWORD{pbyBis[0]} | DWORD{pbyBis[1]} << 8;
  }
  if (QWORD{dwHeader} + KTS_TRAILER_SIZE > dwTotal) return false;
  *pdwHeader = dwHeader;
  return true;
}

}  // namespace

bool GetKtsHeaderLength(const BYTE* pbyData, DWORD dwAvailable, DWORD dwSize, DWORD* pdwHeaderLength) {
  if (pbyData == nullptr || pdwHeaderLength == nullptr) return false;
  return KtsHeaderLength(pbyData, dwAvailable < dwSize ? dwAvailable : dwSize, dwSize, pdwHeaderLength);
}

const char* ImageKindName(IMAGE_KIND eKind) {
  switch (eKind) {
    case IMAGE_KIND_SECURE:
      return "Secure";
    case IMAGE_KIND_PFAT:
      return "PFAT";
    case IMAGE_KIND_KTS:
      return "KTS";
    case IMAGE_KIND_PLAIN:
      break;
  }
  return "Plain";
}

bool FindFlashImage(const BYTE* pbyData, DWORD dwLength, IMAGE_KIND* peKind, DWORD* pdwOffset, DWORD* pdwSize) {
  *pdwOffset = 0;
  *pdwSize = 0;
  BYTE bMeOnly = 0;
  int iPosition = -1;
  int iPfat = -1;
  if (IsSecureImageCheck(pbyData, dwLength, &bMeOnly, &iPosition)) {
    TRACE_LINE("Found secure signature\n");
    *peKind = IMAGE_KIND_SECURE;
    return FindSecureImage(pbyData, dwLength, pdwOffset, pdwSize);
  }
  if (FindNamedSignature(pbyData, dwLength, SIGNATURE_PFAT_HEADER, &iPfat, false) && iPfat >= 0) {
    TRACE_LINE("Found PFAT signature\n");
    *peKind = IMAGE_KIND_PFAT;
    return FindPfatImage(pbyData, dwLength, iPfat, pdwOffset, pdwSize);
  }
  if (StartsWith(pbyData, dwLength, 0, KTS_SIGNATURE, SHORT_SIGNATURE_LENGTH)) {
    TRACE_LINE("Found KTS signature\n");
    *peKind = IMAGE_KIND_KTS;
    DWORD dwHeader = 0;
    if (!KtsHeaderLength(pbyData, dwLength, dwLength, &dwHeader)) return false;
    *pdwOffset = dwHeader;
    *pdwSize = dwLength - dwHeader - KTS_TRAILER_SIZE;
    return true;
  }
  TRACE_LINE("Normal procedure\n");
  *peKind = IMAGE_KIND_PLAIN;
  *pdwSize = dwLength;
  return true;
}

bool ParseKtsHeader(const BYTE* pbyData, DWORD dwAvailable, DWORD dwSize, DWORD* pdwHeaderLength,
                    DWORD* pdwPayloadSize, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned) {
  DWORD dwHeader = 0, dwPayload = dwSize;
  if (dwAvailable > dwSize) dwAvailable = dwSize;
  const bool bKts = pbyData != nullptr && StartsWith(pbyData, dwAvailable, 0, KTS_SIGNATURE, SHORT_SIGNATURE_LENGTH);
  if (bKts) {
    dwPayload = 0;
    if (KtsHeaderLength(pbyData, dwAvailable, dwSize, &dwHeader)) dwPayload = dwSize - dwHeader - KTS_TRAILER_SIZE;
    if (dwPayload % KTS_PAYLOAD_UNIT != 0) {
      dwPayload -= dwPayload % KTS_PAYLOAD_UNIT;
      if (pbKtsImageUnaligned != nullptr) *pbKtsImageUnaligned = 1;
    }
  }
  if (pbKtsImage != nullptr) *pbKtsImage = bKts ? 1 : 0;
  if (pdwHeaderLength != nullptr) *pdwHeaderLength = dwHeader;
  if (pdwPayloadSize != nullptr) *pdwPayloadSize = dwPayload;
  return bKts;
}
