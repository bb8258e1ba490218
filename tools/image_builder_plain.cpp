// The plain image: a size and a fill pattern. Other kinds start from one.
#include <algorithm>
#include <sstream>

#include "image_builder.h"

namespace {

// splitmix64: a fixed sequence for a seed, the same on every host.
uint64_t NextRandom(uint64_t* pqwState) {
  // The state itself only steps by a constant, wrapping modulo 2^64; the mixing below works on a
  // copy, so the caller's state carries nothing but the seed plus the number of steps.
  uint64_t qwZ = (*pqwState += 0x9E3779B97F4A7C15ull);
  qwZ = (qwZ ^ (qwZ >> 30)) * 0xBF58476D1CE4E5B9ull;
  qwZ = (qwZ ^ (qwZ >> 27)) * 0x94D049BB133111EBull;
  return qwZ ^ (qwZ >> 31);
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
  // The size has to be set before the pattern, because ImageFillPattern overwrites the bytes
  // present and does not resize.
  pabyImage->assign(dwSize, 0xFF);
  return ImageFillPattern(itPattern == mOptions.end() ? "ff" : itPattern->second, pabyImage, psError);
}

}  // namespace

std::string ImageOption(const IMAGE_OPTIONS& mOptions, const char* pcName, const std::string& sDefault) {
  auto it = mOptions.find(pcName);
  return it == mOptions.end() ? sDefault : it->second;
}

// Empty items between separators are kept, so "a,,b" gives three; empty text gives no items, and a
// trailing separator adds none.
std::vector<std::string> ImageSplit(const std::string& sText, char cSeparator) {
  std::vector<std::string> as;
  std::stringstream sStream(sText);
  std::string sItem;
  while (std::getline(sStream, sItem, cSeparator)) as.push_back(sItem);
  return as;
}

// Takes plain decimal digits or 0x with hex digits, without sign or spaces. *pqwValue is written
// only on success, so a caller's default survives a failure.
bool ImageParseNumber(const std::string& sText, uint64_t qwMax, uint64_t* pqwValue) {
  const bool bHex = sText.size() > 2 && sText.rfind("0x", 0) == 0;
  const uint64_t qwBase = bHex ? 16 : 10;
  if (sText.size() <= (bHex ? 2u : 0u)) return false;
  uint64_t qwValue = 0;
  for (size_t i = bHex ? 2 : 0; i < sText.size(); i++) {
    const char c = sText[i];
    uint64_t qwDigit;
    if (c >= '0' && c <= '9') {
      qwDigit = static_cast<uint64_t>(c - '0');
    } else if (bHex && c >= 'a' && c <= 'f') {
      qwDigit = static_cast<uint64_t>(c - 'a' + 10);
    } else if (bHex && c >= 'A' && c <= 'F') {
      qwDigit = static_cast<uint64_t>(c - 'A' + 10);
    } else {
      return false;
    }
    // Checks before multiplying, so the value can neither pass qwMax nor wrap. With qwMax 255,
    // "256" fails at its last digit because 25 > (255 - 6) / 10 = 24, while "255" passes with 25
    // against 25. The first test keeps the subtraction from going below zero.
    if (qwDigit > qwMax || qwValue > (qwMax - qwDigit) / qwBase) return false;
    qwValue = qwValue * qwBase + qwDigit;
  }
  *pqwValue = qwValue;
  return true;
}

bool ImageParseSize(const std::string& sText, uint32_t* pdwBytes, std::string* psError) {
  std::string sDigits = sText;
  uint64_t qwUnit = 1;
  if (!sDigits.empty() && (sDigits.back() == 'K' || sDigits.back() == 'k')) qwUnit = 1024;
  if (!sDigits.empty() && (sDigits.back() == 'M' || sDigits.back() == 'm')) qwUnit = 1024 * 1024;
  if (qwUnit != 1) sDigits.pop_back();
  uint64_t qwCount = 0;
  // Dividing the limit by the unit bounds the product below by IMAGE_MAX_BYTES. Zero counts as an
  // error, which is why ParseRegion tests for an offset of "0" before calling here.
  if (!ImageParseNumber(sDigits, IMAGE_MAX_BYTES / qwUnit, &qwCount) || qwCount == 0) {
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
  } else if (sPattern.rfind("random:", 0) == 0 && ImageParseNumber(sPattern.substr(7), UINT64_MAX, &qwSeed)) {
    // Each draw supplies eight bytes, low byte first, so the result does not depend on the host's
    // byte order; the inner bound cuts the last draw short when the size is not a multiple of 8.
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
