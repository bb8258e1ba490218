// Images that wrap a flash image read from a file:
//   secure: the 20-byte secure signature ("$YRM" and its GUID) at offset 0, then
//     at offset 0x20 the BIOS section: "$_ZUPACK_BIOSIMG", a u32 (0), the u32
//     image size, the image; --section-size sets the size field as given;
//     --no-section leaves the section out. After the image: with --ini FILE
//     the settings section "$_ZUPACK_INI_IMG", a u32 (0), the u32 text size
//     (--ini-size sets it as given), the text; with --efi-driver NAME the
//     driver tag "I#EFI#DRV_", the name and a NUL.
//   kts: "$KTS", the u32 header-length field (--length-field, default the
//     header length 0x20), zeros up to the header length; with --bis N a "$BIS"
//     block of N bytes there ("$BIS", u16 N); the payload; CRC-A over the
//     bytes from the header length to the payload's end, CRC-B over everything
//     before it (CRC-32 table, start FFFFFFFFh, no final complement);
//     --bad-crc a|b stores that value with its lowest bit flipped.
// --truncate N cuts the result to N bytes, for images shorter than they claim.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image_builder.h"

namespace {

using BYTES = std::vector<uint8_t>;

constexpr uint8_t SECURE_SIGNATURE[20] = {'$',  'Y',  'R',  'M',  0x33, 0x38, 0xA1, 0xDD, 0x42, 0xC3,
                                          0xAE, 0x4E, 0xB5, 0xC9, 0xC2, 0xD7, 0xD6, 0x13, 0xDB, 0xB8};
constexpr uint32_t SECURE_SECTION_AT = 0x20;
constexpr uint32_t KTS_DEFAULT_HEADER = 0x20;

bool Has(const IMAGE_OPTIONS& m, const char* pc) { return m.count(pc) != 0; }

void Put32(BYTES* pab, uint32_t dw) {
  for (int i = 0; i < 4; i++) pab->push_back(static_cast<uint8_t>(dw >> (8 * i)));
}

bool ReadFrom(const IMAGE_OPTIONS& m, BYTES* pab, std::string* psError) {
  if (!Has(m, "from")) {
    *psError = "--from FILE is required";
    return false;
  }
  FILE* pFile = std::fopen(m.at("from").c_str(), "rb");
  if (pFile == nullptr) {
    *psError = "cannot open " + m.at("from");
    return false;
  }
  uint8_t ab[65536];
  size_t n;
  while ((n = std::fread(ab, 1, sizeof(ab), pFile)) > 0) {
    if (pab->size() + n > IMAGE_MAX_BYTES) break;
    pab->insert(pab->end(), ab, ab + n);
  }
  std::fclose(pFile);
  return true;
}

bool Number(const IMAGE_OPTIONS& m, const char* pcName, uint32_t dwDefault, uint32_t* pdw, std::string* psError) {
  *pdw = dwDefault;
  if (!Has(m, pcName)) return true;
  if (m.at(pcName) == "0") {
    *pdw = 0;
    return true;
  }
  return ImageParseSize(m.at(pcName), pdw, psError);
}

bool Truncate(const IMAGE_OPTIONS& m, BYTES* pab, std::string* psError) {
  uint32_t dw = 0;
  if (!Has(m, "truncate")) return true;
  if (!ImageParseSize(m.at("truncate"), &dw, psError)) return false;
  if (dw < pab->size()) pab->resize(dw);
  return true;
}

uint32_t Crc32NoComplement(const BYTES& ab, size_t nFrom, size_t nTo) {
  uint32_t dwCrc = 0xFFFFFFFFu;
  for (size_t i = nFrom; i < nTo; i++) {
    dwCrc ^= ab[i];
    for (int k = 0; k < 8; k++) dwCrc = (dwCrc >> 1) ^ (0xEDB88320u & (0u - (dwCrc & 1u)));
  }
  return dwCrc;
}

bool BuildSecure(const IMAGE_OPTIONS& m, BYTES* pab, std::string* psError) {
  BYTES abyImage;
  if (!ReadFrom(m, &abyImage, psError)) return false;
  pab->assign(SECURE_SIGNATURE, SECURE_SIGNATURE + sizeof(SECURE_SIGNATURE));
  pab->resize(SECURE_SECTION_AT, 0);
  if (!Has(m, "no-section")) {
    const char acSection[] = "$_ZUPACK_BIOSIMG";
    pab->insert(pab->end(), acSection, acSection + 16);
    Put32(pab, 0);
    uint32_t dwSize = 0;
    if (!Number(m, "section-size", static_cast<uint32_t>(abyImage.size()), &dwSize, psError)) return false;
    Put32(pab, dwSize);
  }
  pab->insert(pab->end(), abyImage.begin(), abyImage.end());
  if (Has(m, "ini")) {
    BYTES abyText;
    if (!ImageReadFile(m.at("ini"), &abyText, psError)) return false;
    uint32_t dwSize = 0;
    if (!Number(m, "ini-size", static_cast<uint32_t>(abyText.size()), &dwSize, psError)) return false;
    const char acSection[] = "$_ZUPACK_INI_IMG";
    pab->insert(pab->end(), acSection, acSection + 16);
    Put32(pab, 0);
    Put32(pab, dwSize);
    pab->insert(pab->end(), abyText.begin(), abyText.end());
  }
  if (Has(m, "efi-driver")) {
    const std::string sTag = "I#EFI#DRV_" + m.at("efi-driver");
    pab->insert(pab->end(), sTag.begin(), sTag.end());
    pab->push_back(0);
  }
  return Truncate(m, pab, psError);
}

bool BuildKts(const IMAGE_OPTIONS& m, BYTES* pab, std::string* psError) {
  BYTES abyImage;
  uint32_t dwHeader = 0, dwField = 0, dwBis = 0;
  if (!ReadFrom(m, &abyImage, psError) || !Number(m, "header-length", KTS_DEFAULT_HEADER, &dwHeader, psError) ||
      !Number(m, "length-field", dwHeader, &dwField, psError) || !Number(m, "bis", 0, &dwBis, psError)) {
    return false;
  }
  if (dwHeader < 8 || dwHeader > 0xFF || dwBis > 0xFFFF || (dwBis != 0 && dwBis < 6)) {
    *psError = "--header-length 8-255, --bis 6-65535";
    return false;
  }
  pab->assign({'$', 'K', 'T', 'S'});
  Put32(pab, dwField);
  pab->resize(dwHeader, 0);
  if (dwBis != 0) {
    pab->insert(pab->end(), {'$', 'B', 'I', 'S', static_cast<uint8_t>(dwBis), static_cast<uint8_t>(dwBis >> 8)});
    pab->resize(dwHeader + dwBis, 0);
  }
  pab->insert(pab->end(), abyImage.begin(), abyImage.end());
  const std::string sBad = Has(m, "bad-crc") ? m.at("bad-crc") : "";
  if (!sBad.empty() && sBad != "a" && sBad != "b") {
    *psError = "--bad-crc a|b";
    return false;
  }
  // A wrong CRC-A still has its CRC-B taken over it, so only the one is off.
  Put32(pab, Crc32NoComplement(*pab, dwHeader, pab->size()) ^ (sBad == "a" ? 1u : 0u));
  Put32(pab, Crc32NoComplement(*pab, 0, pab->size()) ^ (sBad == "b" ? 1u : 0u));
  return Truncate(m, pab, psError);
}

}  // namespace

const IMAGE_KIND g_sImageKindSecure = {
    "secure",
    "--from FILE [--ini FILE] [--efi-driver NAME] [--section-size N] [--no-section yes] [--ini-size N]\n"
    "             [--truncate N]; the program takes the image only with --ini, and a capsule platform\n"
    "             only with --efi-driver too",
    {"from", "section-size", "no-section", "ini", "ini-size", "efi-driver", "truncate"}, BuildSecure};

const IMAGE_KIND g_sImageKindKts = {
    "kts", "--from FILE [--header-length N] [--length-field N] [--bis N] [--bad-crc a|b] [--truncate N]",
    {"from", "header-length", "length-field", "bis", "bad-crc", "truncate"}, BuildKts};
