// The descriptor-mode image: a flash descriptor at the start of the image that
// divides the part into regions, each with the host's access rights. The
// firmware reads it from the first 4 KB of an image (function 17h) and from the
// part itself; the tool only tells descriptor mode by the signature.
//
// Layout, all numbers little-endian; S is the signature's offset (16, after
// 16 bytes of FFh, or 0):
//   S+0   5Ah A5h F0h 0Fh                    the descriptor signature
//   S+4   map 0: bits 0-7 component base / 16 (03h), bits 16-23 region base / 16 (04h)
//   S+8   map 1: bits 0-7 master base / 16 (08h), bits 8-10 masters - 1 (2)
//   S+12  map 2: 0
//   30h   component: bits 0-3 density (0 512K, 1 1M, ... 7 64M; Fh other sizes)
//   40h   16 region registers, region n at 40h + 4n: bits 0-14 base, bits 16-30
//         limit, both in 4 KB units (limit inclusive); an unused region has
//         base 7FFFh and limit 0
//   80h   host master: read rights of regions 0-11 in bits 8-19, write rights in
//         bits 20-31; regions 12-15 read in bits 0-3, write in bits 4-7
//   84h, 88h  the other two masters: every right
// Every other byte of the first 256 is FFh. Region n is of type n: 0 descriptor,
// 1 BIOS, 2 ME, 3 GbE, 4 platform data, 5-15 chipset regions. The firmware
// reports a region's access byte as 1 when the host may write it, else 0.
#include <cstdlib>
#include <sstream>

#include "image_builder.h"

namespace {

using BYTES = std::vector<uint8_t>;

constexpr uint32_t REGION_UNIT = 4096;
constexpr uint32_t REGION_COUNT = 16;
constexpr uint32_t REGION_UNIT_MAX = 0x7FFF;
constexpr uint32_t HEADER_SIZE = 0x100;
constexpr uint32_t COMPONENT_OFFSET = 0x30;
constexpr uint32_t REGION_OFFSET = 0x40;
constexpr uint32_t MASTER_OFFSET = 0x80;

const char* const g_apcRegionNames[] = {"desc", "bios", "me", "gbe", "pdr"};

struct REGION {
  bool bUsed;
  uint32_t dwOffset;
  uint32_t dwSize;
  bool bRead;
  bool bWrite;
};

std::vector<std::string> SplitOn(const std::string& sText, char cSeparator) {
  std::vector<std::string> as;
  std::stringstream sStream(sText);
  std::string sItem;
  while (std::getline(sStream, sItem, cSeparator)) {
    if (!sItem.empty()) as.push_back(sItem);
  }
  return as;
}

// A name of g_apcRegionNames or a number 0-15.
bool ParseRegionIndex(const std::string& sName, uint32_t* pdwIndex) {
  for (uint32_t i = 0; i < std::size(g_apcRegionNames); ++i) {
    if (sName == g_apcRegionNames[i]) {
      *pdwIndex = i;
      return true;
    }
  }
  if (sName.empty() || sName.size() > 2 || sName.find_first_not_of("0123456789") != std::string::npos) return false;
  *pdwIndex = static_cast<uint32_t>(std::strtoul(sName.c_str(), nullptr, 10));
  return *pdwIndex < REGION_COUNT;
}

// NAME=OFFSET+SIZE: offset and size in 4 KB steps, inside the layout (the
// image, unless the descriptor is to describe a larger part).
bool ParseRegion(const std::string& sItem, uint32_t dwImageSize, std::vector<REGION>* pas, std::string* psError) {
  size_t nEqual = sItem.find('=');
  size_t nPlus = sItem.find('+');
  uint32_t dwIndex = 0;
  uint32_t dwOffset = 0;
  uint32_t dwSize = 0;
  std::string sIgnored;
  bool bGood = nEqual != std::string::npos && nPlus != std::string::npos && nPlus > nEqual &&
               ParseRegionIndex(sItem.substr(0, nEqual), &dwIndex) &&
               (sItem.substr(nEqual + 1, nPlus - nEqual - 1) == "0" ||
                ImageParseSize(sItem.substr(nEqual + 1, nPlus - nEqual - 1), &dwOffset, &sIgnored)) &&
               ImageParseSize(sItem.substr(nPlus + 1), &dwSize, &sIgnored);
  if (!bGood) {
    *psError = "--regions item \"" + sItem + "\": expected NAME=OFFSET+SIZE, NAME one of desc bios me gbe pdr 0-15";
    return false;
  }
  if (dwOffset % REGION_UNIT != 0 || dwSize % REGION_UNIT != 0 || dwSize > dwImageSize ||
      dwOffset > dwImageSize - dwSize || (dwOffset + dwSize) / REGION_UNIT - 1 > REGION_UNIT_MAX) {
    *psError = "--regions item \"" + sItem + "\": offset and size must be 4K steps inside the image (at most 128M)";
    return false;
  }
  if ((*pas)[dwIndex].bUsed) {
    *psError = "--regions: region " + std::to_string(dwIndex) + " given twice";
    return false;
  }
  (*pas)[dwIndex] = {true, dwOffset, dwSize, true, true};
  return true;
}

std::string DefaultRegions(uint32_t dwImageSize) {
  const uint32_t dwHalf = dwImageSize / 2 / REGION_UNIT * REGION_UNIT;
  return "desc=0+4K,me=4K+" + std::to_string(dwHalf - REGION_UNIT) + ",bios=" + std::to_string(dwHalf) + "+" +
         std::to_string(dwImageSize - dwHalf);
}

// NAME=r|w|rw|none for regions already given.
bool ParseAccess(const std::string& sList, std::vector<REGION>* pas, std::string* psError) {
  for (const std::string& sItem : SplitOn(sList, ',')) {
    size_t nEqual = sItem.find('=');
    uint32_t dwIndex = 0;
    std::string sRights = nEqual == std::string::npos ? "" : sItem.substr(nEqual + 1);
    if (nEqual == std::string::npos || !ParseRegionIndex(sItem.substr(0, nEqual), &dwIndex) ||
        !(sRights == "r" || sRights == "w" || sRights == "rw" || sRights == "none") || !(*pas)[dwIndex].bUsed) {
      *psError = "--access item \"" + sItem + "\": expected NAME=r|w|rw|none for a region of --regions";
      return false;
    }
    (*pas)[dwIndex].bRead = sRights.find('r') != std::string::npos;
    (*pas)[dwIndex].bWrite = sRights.find('w') != std::string::npos;
  }
  return true;
}

void PutU32(BYTES* pab, uint32_t dwAt, uint32_t dwValue) {
  for (uint32_t i = 0; i < 4; ++i) (*pab)[dwAt + i] = static_cast<uint8_t>(dwValue >> (8 * i));
}

uint32_t DensityCode(uint32_t dwImageSize) {
  for (uint32_t dwCode = 0; dwCode <= 7; ++dwCode) {
    if (dwImageSize == (512u * 1024) << dwCode) return dwCode;
  }
  return 0xF;
}

uint32_t HostMaster(const std::vector<REGION>& as) {
  uint32_t dwValue = 0;
  for (uint32_t i = 0; i < REGION_COUNT; ++i) {
    if (!as[i].bUsed) continue;
    const uint32_t dwReadBit = i < 12 ? 8 + i : i - 12;
    const uint32_t dwWriteBit = i < 12 ? 20 + i : 4 + (i - 12);
    if (as[i].bRead) dwValue |= 1u << dwReadBit;
    if (as[i].bWrite) dwValue |= 1u << dwWriteBit;
  }
  return dwValue;
}

void WriteDescriptor(const std::vector<REGION>& as, uint32_t dwSignatureAt, BYTES* pab) {
  std::fill(pab->begin(), pab->begin() + HEADER_SIZE, 0xFF);
  const uint8_t abySignature[] = {0x5A, 0xA5, 0xF0, 0x0F};
  std::copy(std::begin(abySignature), std::end(abySignature), pab->begin() + dwSignatureAt);
  PutU32(pab, dwSignatureAt + 4, (COMPONENT_OFFSET >> 4) | (REGION_OFFSET >> 4) << 16);
  PutU32(pab, dwSignatureAt + 8, (MASTER_OFFSET >> 4) | 2u << 8);
  PutU32(pab, dwSignatureAt + 12, 0);
  PutU32(pab, COMPONENT_OFFSET, DensityCode(static_cast<uint32_t>(pab->size())));
  for (uint32_t i = 0; i < REGION_COUNT; ++i) {
    uint32_t dwRegister = REGION_UNIT_MAX;
    if (as[i].bUsed) {
      dwRegister = as[i].dwOffset / REGION_UNIT | ((as[i].dwOffset + as[i].dwSize) / REGION_UNIT - 1) << 16;
    }
    PutU32(pab, REGION_OFFSET + 4 * i, dwRegister);
  }
  PutU32(pab, MASTER_OFFSET, HostMaster(as));
  PutU32(pab, MASTER_OFFSET + 4, 0xFFFFFFFF);
  PutU32(pab, MASTER_OFFSET + 8, 0xFFFFFFFF);
}

// --region-fill type: every region but the descriptor holds the byte A0h + its
// type, as far as it lies in the image.
void FillRegions(const std::vector<REGION>& as, BYTES* pab) {
  const uint64_t qwImage = pab->size();
  for (uint32_t i = 1; i < REGION_COUNT; ++i) {
    if (!as[i].bUsed || as[i].dwOffset >= qwImage) continue;
    const uint64_t qwEnd = std::min<uint64_t>(uint64_t{as[i].dwOffset} + as[i].dwSize, qwImage);
    std::fill(pab->begin() + as[i].dwOffset, pab->begin() + static_cast<long>(qwEnd), static_cast<uint8_t>(0xA0 + i));
  }
}

// --layout-size: the part the regions may cover; at least the image.
bool LayoutSize(const IMAGE_OPTIONS& mOptions, uint32_t dwImageSize, uint32_t* pdwLayout, std::string* psError) {
  *pdwLayout = dwImageSize;
  if (!mOptions.count("layout-size")) return true;
  if (!ImageParseSize(mOptions.at("layout-size"), pdwLayout, psError)) return false;
  if (*pdwLayout < dwImageSize || *pdwLayout % REGION_UNIT != 0) {
    *psError = "--layout-size: a multiple of 4K, at least the image size";
    return false;
  }
  return true;
}

bool BuildDescriptor(const IMAGE_OPTIONS& mOptions, std::vector<uint8_t>* pabImage, std::string* psError) {
  uint32_t dwSize = 0;
  if (!mOptions.count("size")) {
    *psError = "--size is required";
    return false;
  }
  if (!ImageParseSize(mOptions.at("size"), &dwSize, psError)) return false;
  if (dwSize < 2 * REGION_UNIT || dwSize % REGION_UNIT != 0) {
    *psError = "--size: a descriptor image is a multiple of 4K, at least 8K";
    return false;
  }
  pabImage->assign(dwSize, 0xFF);
  if (!ImageFillPattern(ImageOption(mOptions, "pattern", "ff"), pabImage, psError)) return false;
  uint32_t dwLayout = 0;
  if (!LayoutSize(mOptions, dwSize, &dwLayout, psError)) return false;
  std::vector<REGION> asRegions(REGION_COUNT, REGION{});
  for (const std::string& sItem : SplitOn(ImageOption(mOptions, "regions", DefaultRegions(dwSize)), ',')) {
    if (!ParseRegion(sItem, dwLayout, &asRegions, psError)) return false;
  }
  if (!ParseAccess(ImageOption(mOptions, "access", ""), &asRegions, psError)) return false;
  const std::string sFill = ImageOption(mOptions, "region-fill", "no");
  if (sFill != "no" && sFill != "type") {
    *psError = "--region-fill: expected type or no";
    return false;
  }
  if (sFill == "type") FillRegions(asRegions, pabImage);
  const std::string sAt = ImageOption(mOptions, "signature-at", "16");
  if (sAt == "none") return true;
  if (sAt != "16" && sAt != "0") {
    *psError = "--signature-at: expected 16, 0 or none";
    return false;
  }
  WriteDescriptor(asRegions, sAt == "16" ? 16 : 0, pabImage);
  return true;
}

}  // namespace

const IMAGE_KIND g_sImageKindDescriptor = {
    "descriptor",
    "a flash descriptor with regions at the image's start\n"
    "             --size N[K|M] [--pattern P] [--regions NAME=OFFSET+SIZE,...] [--access NAME=r|w|rw|none,...]\n"
    "             [--signature-at 16|0|none] [--region-fill type|no] [--layout-size N[K|M]]\n"
    "             NAME: desc bios me gbe pdr or 0-15 (the region's type); OFFSET and SIZE in 4K steps;\n"
    "             default regions desc=0+4K, ME up to half the image, BIOS the upper half; every right\n"
    "             given unless --access says otherwise; --signature-at none leaves the descriptor out;\n"
    "             --region-fill type fills region n (n > 0) with A0h + n; --layout-size lets the regions\n"
    "             describe a part of that size, past the image's end. Add a version table with\n"
    "             --kind bvdt --from THIS_IMAGE.",
    {"size", "pattern", "regions", "access", "signature-at", "region-fill", "layout-size"},
    BuildDescriptor};
