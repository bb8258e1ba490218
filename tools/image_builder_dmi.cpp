// The SMBIOS area: "$DMI" at an offset that is a multiple of 4, then records
// {u8 type, u8 any, u8 flag (FFh: may be kept), u16 length with the header,
// filler} and an end byte FFh, placed in a plain image or one read from a
// file (a version-table image, say).
#include <cstdio>

#include "image_builder.h"

namespace {

using BYTES = std::vector<uint8_t>;

bool BuildBase(const IMAGE_OPTIONS& mOptions, BYTES* pab, std::string* psError) {
  auto itFrom = mOptions.find("from");
  auto itSize = mOptions.find("size");
  if ((itFrom == mOptions.end()) == (itSize == mOptions.end())) {
    *psError = "give one of --size and --from";
    return false;
  }
  if (itFrom != mOptions.end()) return ImageReadFile(itFrom->second, pab, psError);
  uint32_t dwSize = 0;
  if (!ImageParseSize(itSize->second, &dwSize, psError)) return false;
  pab->assign(dwSize, 0xFF);
  auto itPattern = mOptions.find("pattern");
  return ImageFillPattern(itPattern == mOptions.end() ? "ff" : itPattern->second, pab, psError);
}

// "TYPE:FLAG:LENGTH[:FILL]": LENGTH counts the 5 header bytes; 0 to 4 make
// the short records that end a walk.
bool BuildRecords(const IMAGE_OPTIONS& mOptions, BYTES* pab, std::string* psError) {
  auto it = mOptions.find("records");
  if (it == mOptions.end()) return true;
  for (const std::string& sRecord : ImageSplit(it->second, ',')) {
    std::vector<std::string> as = ImageSplit(sRecord, ':');
    uint64_t aqw[4] = {0, 0, 0, 0xA5};
    bool bGood = (as.size() == 3 || as.size() == 4) && ImageParseNumber(as[0], 0xFF, &aqw[0]) &&
                 ImageParseNumber(as[1], 0xFF, &aqw[1]) && ImageParseNumber(as[2], 0xFFFF, &aqw[2]) &&
                 (as.size() == 3 || ImageParseNumber(as[3], 0xFF, &aqw[3]));
    if (!bGood) {
      *psError = "--records entry \"" + sRecord + "\": expected TYPE:FLAG:LENGTH[:FILL]";
      return false;
    }
    const uint8_t abyHeader[5] = {static_cast<uint8_t>(aqw[0]), 0, static_cast<uint8_t>(aqw[1]),
                                  static_cast<uint8_t>(aqw[2]), static_cast<uint8_t>(aqw[2] >> 8)};
    pab->insert(pab->end(), abyHeader, abyHeader + 5);
    if (aqw[2] > 5) pab->insert(pab->end(), aqw[2] - 5, static_cast<uint8_t>(aqw[3]));
  }
  return true;
}

bool BuildDmi(const IMAGE_OPTIONS& mOptions, std::vector<uint8_t>* pabyImage, std::string* psError) {
  if (!BuildBase(mOptions, pabyImage, psError)) return false;
  BYTES abArea = {'$', 'D', 'M', 'I'};
  if (!BuildRecords(mOptions, &abArea, psError)) return false;
  auto itEnd = mOptions.find("end");
  if (itEnd == mOptions.end() || itEnd->second != "no") abArea.push_back(0xFF);
  uint64_t qwAt = 0;
  auto itAt = mOptions.find("at");
  if (itAt == mOptions.end() || !ImageParseNumber(itAt->second, UINT32_MAX, &qwAt) || qwAt % 4 != 0 ||
      qwAt + abArea.size() > pabyImage->size()) {
    *psError = "--at: expected an offset, a multiple of 4, that leaves room for the area";
    return false;
  }
  std::copy(abArea.begin(), abArea.end(), pabyImage->begin() + static_cast<long>(qwAt));
  return true;
}

}  // namespace

const IMAGE_KIND g_sImageKindDmi = {
    "dmi",
    "a \"$DMI\" SMBIOS area in an image\n"
    "             (--size N[K|M] [--pattern P] | --from FILE)  --at OFFSET (a multiple of 4)\n"
    "             --records TYPE:FLAG:LENGTH[:FILL],...  (LENGTH with the 5 header bytes; FLAG FFh: keepable)\n"
    "             --end no: leave out the end byte FFh",
    {"size", "pattern", "from", "at", "records", "end"},
    BuildDmi};
