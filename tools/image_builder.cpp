// kavrit-imgbuild OUT [--kind KIND] [--option value ...]: writes one image.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image_builder.h"

namespace {

// One line per kind; the first is the default.
const IMAGE_KIND* const g_apKinds[] = {
    &g_sImageKindPlain,
    &g_sImageKindBvdt,
    &g_sImageKindDescriptor,
    &g_sImageKindSecure,
    &g_sImageKindKts,
    &g_sImageKindDmi,
    &g_sImageKindPfat,
};

// The text comes from the kind table, so a kind added there shows up here as well. The result is
// the exit status for main to return.
int Usage() {
  std::fprintf(stderr, "usage: kavrit-imgbuild OUT [--kind KIND] OPTIONS\nkinds:\n");
  for (const IMAGE_KIND* pKind : g_apKinds) std::fprintf(stderr, "  %-10s %s\n", pKind->pcName, pKind->pcUsage);
  return 2;
}

int Fail(const std::string& sWhy) {
  std::fprintf(stderr, "kavrit-imgbuild: %s\n", sWhy.c_str());
  return 2;
}

// Returns null for an unknown name, which main turns into an error.
const IMAGE_KIND* FindKind(const std::string& sName) {
  for (const IMAGE_KIND* pKind : g_apKinds) {
    if (sName == pKind->pcName) return pKind;
  }
  return nullptr;
}

// Starts at 2 because argument 1 is OUT, and steps by name and value. A value is taken as it
// stands, even when it begins with dashes.
bool ParseOptions(int iArgc, char** ppcArgv, IMAGE_OPTIONS* pmOptions, std::string* psError) {
  for (int i = 2; i < iArgc; i += 2) {
    std::string sName = ppcArgv[i];
    // The length test refuses a bare "--", and the last test a name with no value after it.
    if (sName.size() < 3 || sName.rfind("--", 0) != 0 || i + 1 >= iArgc) {
      *psError = "\"" + sName + "\": expected --option value";
      return false;
    }
    // emplace leaves an existing entry alone and reports false, which is how a repeated option is
    // noticed.
    if (!pmOptions->emplace(sName.substr(2), ppcArgv[i + 1]).second) {
      *psError = sName + " given twice";
      return false;
    }
  }
  return true;
}

bool CheckOptionsKnown(const IMAGE_KIND& sKind, const IMAGE_OPTIONS& mOptions, std::string* psError) {
  for (const auto& sOption : mOptions) {
    // main handles "kind" itself, so the kinds do not list it.
    if (sOption.first == "kind") continue;
    if (std::find(sKind.asOptionNames.begin(), sKind.asOptionNames.end(), sOption.first) == sKind.asOptionNames.end()) {
      *psError = "--" + sOption.first + " is not an option of kind " + sKind.pcName;
      return false;
    }
  }
  return true;
}

bool WriteImage(const std::string& sPath, const std::vector<uint8_t>& abyImage, std::string* psError) {
  FILE* pFile = std::fopen(sPath.c_str(), "wb");
  if (!pFile) {
    *psError = "cannot create " + sPath + ": " + std::strerror(errno);
    return false;
  }
  bool bWritten = std::fwrite(abyImage.data(), 1, abyImage.size(), pFile) == abyImage.size();
  // fclose stands first so that it runs even after a short write. Buffered bytes may only reach
  // the disk here, so its result counts too.
  bWritten = std::fclose(pFile) == 0 && bWritten;
  if (!bWritten) *psError = "cannot write " + sPath + ": " + std::strerror(errno);
  return bWritten;
}

}  // namespace

int main(int iArgc, char** ppcArgv) {
  // A leading dash means OUT was left out; otherwise an option name would become the output file.
  if (iArgc < 2 || ppcArgv[1][0] == '-') return Usage();
  IMAGE_OPTIONS mOptions;
  std::string sError;
  if (!ParseOptions(iArgc, ppcArgv, &mOptions, &sError)) return Fail(sError);
  auto itKind = mOptions.find("kind");
  const IMAGE_KIND* pKind = itKind == mOptions.end() ? g_apKinds[0] : FindKind(itKind->second);
  if (!pKind) return Fail("no image kind \"" + itKind->second + "\"");
  std::vector<uint8_t> abyImage;
  // The image is complete in memory before OUT is opened, so a refused description leaves an
  // existing file untouched.
  if (!CheckOptionsKnown(*pKind, mOptions, &sError) || !pKind->pfnBuild(mOptions, &abyImage, &sError) ||
      !WriteImage(ppcArgv[1], abyImage, &sError)) {
    return Fail(sError);
  }
  return 0;
}

// Appends to the vector, so the caller passes an empty one.
bool ImageReadFile(const std::string& sPath, std::vector<uint8_t>* pab, std::string* psError) {
  FILE* pFile = std::fopen(sPath.c_str(), "rb");
  if (!pFile) {
    *psError = "cannot open " + sPath;
    return false;
  }
  uint8_t abyChunk[65536];
  size_t n = 0;
  // Stops once the limit is passed, so an oversized file costs at most one chunk beyond it.
  while ((n = std::fread(abyChunk, 1, sizeof(abyChunk), pFile)) > 0 && pab->size() <= IMAGE_MAX_BYTES) {
    pab->insert(pab->end(), abyChunk, abyChunk + n);
  }
  std::fclose(pFile);
  if (pab->empty() || pab->size() > IMAGE_MAX_BYTES) {
    *psError = sPath + ": expected 1 byte to 256M";
    return false;
  }
  return true;
}
