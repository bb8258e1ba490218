// The plain image: a size and a fill pattern. Other kinds start from one.
#include <algorithm>
#include <cstdlib>

#include "image_builder.h"

namespace {

// splitmix64: a fixed sequence for a seed, the same on every host.
uint64_t NextRandom(uint64_t* pqwState) {
  uint64_t qwZ = (*pqwState += 0x9E3779B97F4A7C15ull);
  qwZ = (qwZ ^ (qwZ >> 30)) * 0xBF58476D1CE4E5B9ull;
  qwZ = (qwZ ^ (qwZ >> 27)) * 0x94D049BB133111EBull;
  return qwZ ^ (qwZ >> 31);
}

bool ParseUnsigned(const std::string& sText, uint64_t* pqwValue) {
  if (sText.empty() || sText.size() > 20 || sText.find_first_not_of("0123456789") != std::string::npos) return false;
  *pqwValue = std::strtoull(sText.c_str(), nullptr, 10);
  return true;
}

// Decimal, or hex with 0x.
bool ParseCount(const std::string& sText, uint64_t* pqwValue) {
  if (sText.size() > 2 && sText.size() <= 10 && sText.rfind("0x", 0) == 0 &&
      sText.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos) {
    *pqwValue = std::strtoull(sText.c_str() + 2, nullptr, 16);
    return true;
  }
  return ParseUnsigned(sText, pqwValue);
}

bool BuildPlain(const IMAGE_OPTIONS& mOptions, std::vector<uint8_t>* pabyImage, std::string* psError) {
  auto itSize = mOptions.find("size");
  if (itSize == mOptions.end()) {
    *psError = "--size is required";
    return false;
  }
  uint32_t dwSize;
  if (!ImageParseSize(itSize->second, &dwSize, psError)) return false;
  auto itPattern = mOptions.find("pattern");
  pabyImage->assign(dwSize, 0xFF);
  return ImageFillPattern(itPattern == mOptions.end() ? "ff" : itPattern->second, pabyImage, psError);
}

}  // namespace

bool ImageParseSize(const std::string& sText, uint32_t* pdwBytes, std::string* psError) {
  std::string sDigits = sText;
  uint64_t qwUnit = 1;
  if (!sDigits.empty() && (sDigits.back() == 'K' || sDigits.back() == 'k')) qwUnit = 1024;
  if (!sDigits.empty() && (sDigits.back() == 'M' || sDigits.back() == 'm')) qwUnit = 1024 * 1024;
  if (qwUnit != 1) sDigits.pop_back();
  uint64_t qwCount = 0;
  if (!ParseCount(sDigits, &qwCount) || qwCount == 0 || qwCount > IMAGE_MAX_BYTES / qwUnit) {
    *psError = "size \"" + sText + "\": expected N, NK, NM or 0xN from 1 byte to 256M";
    return false;
  }
  *pdwBytes = static_cast<uint32_t>(qwCount * qwUnit);
  return true;
}

bool ImageFillPattern(const std::string& sPattern, std::vector<uint8_t>* pabyImage, std::string* psError) {
  std::vector<uint8_t>& abyImage = *pabyImage;
  uint64_t qwSeed = 0;
  if (sPattern == "ff" || sPattern == "00") {
    std::fill(abyImage.begin(), abyImage.end(), sPattern == "ff" ? 0xFF : 0x00);
  } else if (sPattern == "inc") {
    for (size_t i = 0; i < abyImage.size(); i++) abyImage[i] = static_cast<uint8_t>(i);
  } else if (sPattern.rfind("random:", 0) == 0 && ParseUnsigned(sPattern.substr(7), &qwSeed)) {
    for (size_t i = 0; i < abyImage.size(); i += 8) {
      uint64_t qwValue = NextRandom(&qwSeed);
      for (size_t j = 0; j < 8 && i + j < abyImage.size(); j++) abyImage[i + j] = static_cast<uint8_t>(qwValue >> (8 * j));
    }
  } else {
    *psError = "pattern \"" + sPattern + "\": expected ff, 00, inc or random:SEED";
    return false;
  }
  return true;
}

const IMAGE_KIND g_sImageKindPlain = {"plain", "--size N[K|M] [--pattern ff|00|inc|random:SEED]", {"size", "pattern"},
                                      BuildPlain};
