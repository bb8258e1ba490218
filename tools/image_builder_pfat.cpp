// The PFAT image: the flash data read from a file, then the header area and
// its block header records, then the certificate area and its certificate
// records. Numbers little-endian.
//   header area: "$PFATHDR", u32 layout, u32 N, u32 H, then layout 1: u32 block
//     size and 8 zero bytes (32 bytes); layout 2: u32 area size and N u32 sizes.
//   header record i (H bytes): "PFBH", u32 H, u32 the block's offset in the
//     part (--offset plus the sizes before it), u32 its size, u32 i, zeros.
//   certificate area (32 bytes): "$PFATCER", 8 zero bytes, u32 Cs, u32 the
//     checksum (the byte sum of the whole image, this field counted as 0), 8 zeros.
//   certificate record i (Cs bytes): "PFCS", u32 the CRC-32 (zlib's) of header
//     record i and the block's data, zeros.
// The simulated firmware checks and writes each block by these records.
// Broken forms: --layout, --count, --header-size, --header-record-field and
// --cert-record-field put another value in the field; --checksum bad stores
// the sum + 1; --bad-cert I spoils block I's CRC; --no-cert yes leaves the
// certificate area out; --truncate N cuts the result.
#include <cstdio>
#include <cstring>

#include "image_builder.h"

namespace {

using BYTES = std::vector<uint8_t>;

constexpr uint32_t DEFAULT_BLOCK = 0x4000;
constexpr uint32_t DEFAULT_HEADER_RECORD = 32;
constexpr uint32_t DEFAULT_CERT_RECORD = 16;
constexpr uint32_t RECORD_MIN = 20;
constexpr uint32_t CERT_MIN = 8;

bool Has(const IMAGE_OPTIONS& m, const char* pc) { return m.count(pc) != 0; }

void Put32At(BYTES* pab, size_t nAt, uint32_t dw) {
  for (int i = 0; i < 4; i++) (*pab)[nAt + i] = static_cast<uint8_t>(dw >> (8 * i));
}

void Put32(BYTES* pab, uint32_t dw) {
  pab->resize(pab->size() + 4);
  Put32At(pab, pab->size() - 4, dw);
}

void PutText(BYTES* pab, const char* pc) { pab->insert(pab->end(), pc, pc + std::strlen(pc)); }

bool Value(const IMAGE_OPTIONS& m, const char* pcName, uint32_t dwDefault, uint32_t* pdw, std::string* psError) {
  *pdw = dwDefault;
  if (!Has(m, pcName)) return true;
  uint64_t qw = 0;
  if (ImageParseNumber(m.at(pcName), 0xFFFFFFFFu, &qw)) {
    *pdw = static_cast<uint32_t>(qw);
    return true;
  }
  return ImageParseSize(m.at(pcName), pdw, psError);
}

uint32_t Crc32(const uint8_t* pby, size_t n, uint32_t dwCrc = 0) {
  dwCrc = ~dwCrc;
  for (size_t i = 0; i < n; i++) {
    dwCrc ^= pby[i];
    for (int k = 0; k < 8; k++) dwCrc = (dwCrc >> 1) ^ (0xEDB88320u & (0u - (dwCrc & 1u)));
  }
  return ~dwCrc;
}

bool BlockSizes(const IMAGE_OPTIONS& m, size_t nData, std::vector<uint32_t>* padw, std::string* psError) {
  if (Has(m, "block-sizes")) {
    uint64_t qwSum = 0;
    for (const std::string& s : ImageSplit(m.at("block-sizes"), ',')) {
      uint32_t dw = 0;
      if (!ImageParseSize(s, &dw, psError)) return false;
      padw->push_back(dw);
      qwSum += dw;
    }
    if (qwSum != nData) *psError = "--block-sizes must add up to the data's size";
    return qwSum == nData;
  }
  uint32_t dwBlock = 0;
  if (!Value(m, "block-size", DEFAULT_BLOCK, &dwBlock, psError)) return false;
  if (dwBlock == 0 || nData % dwBlock != 0) {
    *psError = "--block-size must divide the data's size";
    return false;
  }
  padw->assign(nData / dwBlock, dwBlock);
  return true;
}

void AddHeaderArea(const IMAGE_OPTIONS& m, const std::vector<uint32_t>& adw, uint32_t dwH, BYTES* pab,
                   std::string* psError, bool* pbGood) {
  const bool bOwnSizes = Has(m, "block-sizes");
  uint32_t dwLayout = 0, dwCount = 0, dwHField = 0, dwAreaSize = 0;
  const uint32_t dwN = static_cast<uint32_t>(adw.size());
  *pbGood = Value(m, "layout", bOwnSizes ? 2 : 1, &dwLayout, psError) && Value(m, "count", dwN, &dwCount, psError) &&
            Value(m, "header-record-field", dwH, &dwHField, psError) &&
            Value(m, "header-size", 24 + 4 * dwN, &dwAreaSize, psError);
  PutText(pab, "$PFATHDR");
  Put32(pab, dwLayout);
  Put32(pab, dwCount);
  Put32(pab, dwHField);
  if (!bOwnSizes) {
    Put32(pab, adw.empty() ? 0 : adw[0]);
    pab->resize(pab->size() + 8, 0);
    return;
  }
  Put32(pab, dwAreaSize);
  for (uint32_t dw : adw) Put32(pab, dw);
}

bool BuildPfat(const IMAGE_OPTIONS& m, BYTES* pab, std::string* psError) {
  BYTES abyData;
  if (!Has(m, "from")) {
    *psError = "--from FILE is required";
    return false;
  }
  if (!ImageReadFile(m.at("from"), &abyData, psError)) return false;
  std::vector<uint32_t> adwSizes;
  uint32_t dwH = 0, dwCs = 0, dwOffset = 0, dwCertField = 0, dwBadCert = 0xFFFFFFFFu;
  bool bGood = BlockSizes(m, abyData.size(), &adwSizes, psError) &&
               Value(m, "header-record", DEFAULT_HEADER_RECORD, &dwH, psError) &&
               Value(m, "cert-record", DEFAULT_CERT_RECORD, &dwCs, psError) && Value(m, "offset", 0, &dwOffset, psError) &&
               Value(m, "bad-cert", 0xFFFFFFFFu, &dwBadCert, psError);
  if (!bGood) return false;
  if (!Value(m, "cert-record-field", dwCs, &dwCertField, psError)) return false;
  if (dwH < RECORD_MIN || dwCs < CERT_MIN) {
    *psError = "--header-record at least 20, --cert-record at least 8";
    return false;
  }
  *pab = abyData;
  AddHeaderArea(m, adwSizes, dwH, pab, psError, &bGood);
  if (!bGood) return false;
  std::vector<BYTES> aabyHeaders;
  uint32_t dwAt = 0;
  for (uint32_t i = 0; i < adwSizes.size(); ++i) {
    BYTES abyRecord;
    PutText(&abyRecord, "PFBH");
    Put32(&abyRecord, dwH);
    Put32(&abyRecord, dwOffset + dwAt);
    Put32(&abyRecord, adwSizes[i]);
    Put32(&abyRecord, i);
    abyRecord.resize(dwH, 0);
    pab->insert(pab->end(), abyRecord.begin(), abyRecord.end());
    aabyHeaders.push_back(abyRecord);
    dwAt += adwSizes[i];
  }
  if (Has(m, "no-cert")) return true;
  const size_t nCertArea = pab->size();
  PutText(pab, "$PFATCER");
  pab->resize(pab->size() + 8, 0);
  Put32(pab, dwCertField);
  Put32(pab, 0);
  pab->resize(pab->size() + 8, 0);
  dwAt = 0;
  for (uint32_t i = 0; i < adwSizes.size(); ++i) {
    BYTES abyRecord;
    PutText(&abyRecord, "PFCS");
    uint32_t dwCrc = Crc32(aabyHeaders[i].data(), aabyHeaders[i].size());
    dwCrc = Crc32(abyData.data() + dwAt, adwSizes[i], dwCrc);
    Put32(&abyRecord, i == dwBadCert ? dwCrc ^ 1u : dwCrc);
    abyRecord.resize(dwCs, 0);
    pab->insert(pab->end(), abyRecord.begin(), abyRecord.end());
    dwAt += adwSizes[i];
  }
  uint32_t dwSum = 0;
  for (uint8_t by : *pab) dwSum += by;
  if (Has(m, "checksum") && m.at("checksum") == "bad") dwSum += 1;
  Put32At(pab, nCertArea + 20, dwSum);
  if (Has(m, "truncate")) {
    uint32_t dw = 0;
    if (!ImageParseSize(m.at("truncate"), &dw, psError)) return false;
    if (dw < pab->size()) pab->resize(dw);
  }
  return true;
}

}  // namespace

const IMAGE_KIND g_sImageKindPfat = {
    "pfat",
    "--from FILE [--block-size N | --block-sizes A,B,..] [--header-record H] [--cert-record CS] [--offset N] "
    "[--layout N] [--count N] [--header-size N] [--header-record-field N] [--cert-record-field N] "
    "[--checksum bad] [--bad-cert I] [--no-cert yes] [--truncate N]",
    {"from", "block-size", "block-sizes", "header-record", "cert-record", "offset", "layout", "count", "header-size",
     "header-record-field", "cert-record-field", "checksum", "bad-cert", "no-cert", "truncate"},
    BuildPfat};
