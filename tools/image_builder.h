// kavrit-imgbuild: test images from a short description. Each kind of image
// (plain, version table, descriptor regions, ...) is one IMAGE_KIND in a file
// tools/image_builder_KIND.cpp, listed in the kind table of image_builder.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// "--name value" pairs from the command line, the leading dashes dropped.
using IMAGE_OPTIONS = std::map<std::string, std::string>;

struct IMAGE_KIND {
  const char* pcName;
  const char* pcUsage;                        // its options, for the usage text
  std::vector<std::string> asOptionNames;     // accepted options (without dashes)
  bool (*pfnBuild)(const IMAGE_OPTIONS& mOptions, std::vector<uint8_t>* pabyImage, std::string* psError);
};

constexpr uint64_t IMAGE_MAX_BYTES = 256ull * 1024 * 1024;

// Shared by the kinds: numbers in decimal or hex with 0x (at most qwMax), sizes
// such as 4M, 64K or 0x1000 (at most IMAGE_MAX_BYTES), and the fill patterns ff, 00, inc (byte i is i mod 256) and random:SEED.
// The option's value, or sDefault when it was not given.
std::string ImageOption(const IMAGE_OPTIONS& mOptions, const char* pcName, const std::string& sDefault);
// "a,b,,c" into its items (empty ones kept, none after a trailing separator).
std::vector<std::string> ImageSplit(const std::string& sText, char cSeparator);
bool ImageParseNumber(const std::string& sText, uint64_t qwMax, uint64_t* pqwValue);
bool ImageParseSize(const std::string& sText, uint32_t* pdwBytes, std::string* psError);
// An existing image file whole (1 byte to IMAGE_MAX_BYTES).
bool ImageReadFile(const std::string& sPath, std::vector<uint8_t>* pabyImage, std::string* psError);
bool ImageFillPattern(const std::string& sPattern, std::vector<uint8_t>* pabyImage, std::string* psError);

extern const IMAGE_KIND g_sImageKindPlain;
extern const IMAGE_KIND g_sImageKindBvdt;
extern const IMAGE_KIND g_sImageKindDescriptor;
extern const IMAGE_KIND g_sImageKindSecure;
extern const IMAGE_KIND g_sImageKindKts;
extern const IMAGE_KIND g_sImageKindDmi;
extern const IMAGE_KIND g_sImageKindPfat;
