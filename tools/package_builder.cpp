// kavrit-pkgbuild OUT --program FILE [options]: a single package, the program
// file with the update sections appended to it.
//   --images A,B,...   image files, the first one the package's first image
//   --models X,Y,...   their model names (\xHH writes any byte)
//   --count N          the image count of the model list (default: the images)
//   --no-ext yes       leave the model list out
//   --ini FILE, --msg FILE   the settings and message texts (stored rotated)
//   --cmdline TEXT     the built-in command line (at most 48 characters)
//   --allowed TEXT     the arguments a user may add (at most 255 characters)
//   --offset SECTION=N, --size SECTION=N   a header field set as given, for
//                      broken packages; SECTION is rom, 1-99, ini or msg
// The output is made executable. Signatures are written out here in full: the
// tool is no package itself and never searches its own file.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using BYTES = std::vector<uint8_t>;

struct SECTION_FIELDS {
  std::map<std::string, uint32_t> mOffset, mSize;
};

int Fail(const std::string& sWhy) {
  std::fprintf(stderr, "kavrit-pkgbuild: %s\n", sWhy.c_str());
  return 2;
}

bool ReadFile(const std::string& sPath, BYTES* pab) {
  FILE* pFile = std::fopen(sPath.c_str(), "rb");
  if (pFile == nullptr) return false;
  uint8_t ab[65536];
  size_t n;
  while ((n = std::fread(ab, 1, sizeof(ab), pFile)) > 0) pab->insert(pab->end(), ab, ab + n);
  std::fclose(pFile);
  return true;
}

std::vector<std::string> Split(const std::string& sText) {
  std::vector<std::string> as;
  if (sText.empty()) return as;
  size_t nStart = 0;
  for (;;) {
    size_t nAt = sText.find(',', nStart);
    as.push_back(sText.substr(nStart, nAt == std::string::npos ? std::string::npos : nAt - nStart));
    if (nAt == std::string::npos) return as;
    nStart = nAt + 1;
  }
}

std::string Unescape(const std::string& s) {
  std::string sOut;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] == 'x') {
      sOut += static_cast<char>(std::strtoul(s.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      sOut += s[i];
    }
  }
  return sOut;
}

void Put32(BYTES* pab, size_t nAt, uint32_t dw) {
  for (int i = 0; i < 4; ++i) (*pab)[nAt + i] = static_cast<uint8_t>(dw >> (8 * i));
}

void PutText(BYTES* pab, size_t nAt, const std::string& s, size_t nField) {
  for (size_t i = 0; i < s.size() && i < nField; ++i) (*pab)[nAt + i] = static_cast<uint8_t>(s[i]);
}

// A section: its header (signature, offset and size of the payload behind it,
// the text fields the caller fills) and its payload.
size_t AppendSection(BYTES* pab, const std::string& sSignature, size_t nHeaderSize, const BYTES& abyPayload,
                     const std::string& sKey, const SECTION_FIELDS& sFields) {
  const size_t nAt = pab->size();
  pab->resize(nAt + nHeaderSize, 0);
  PutText(pab, nAt, sSignature, 9);
  const auto itOffset = sFields.mOffset.find(sKey);
  const auto itSize = sFields.mSize.find(sKey);
  Put32(pab, nAt + 9, itOffset != sFields.mOffset.end() ? itOffset->second : static_cast<uint32_t>(nHeaderSize));
  Put32(pab, nAt + 13, itSize != sFields.mSize.end() ? itSize->second : static_cast<uint32_t>(abyPayload.size()));
  pab->insert(pab->end(), abyPayload.begin(), abyPayload.end());
  return nAt;
}

BYTES RotatedLeft(const BYTES& ab) {
  BYTES abOut(ab);
  for (uint8_t& by : abOut) by = static_cast<uint8_t>((by << 1) | (by >> 7));
  return abOut;
}

bool TakeField(const std::string& sValue, std::map<std::string, uint32_t>* pm) {
  const size_t nAt = sValue.find('=');
  if (nAt == std::string::npos) return false;
  (*pm)[sValue.substr(0, nAt)] = static_cast<uint32_t>(std::strtoul(sValue.substr(nAt + 1).c_str(), nullptr, 0));
  return true;
}

std::string TwoDigits(size_t n) {
  char ac[4];
  std::snprintf(ac, sizeof(ac), "%02u", static_cast<unsigned>(n % 100));
  return ac;
}

}  // namespace

int main(int iArgc, char** ppcArgv) {
  if (iArgc < 2 || ppcArgv[1][0] == '-') {
    return Fail("usage: kavrit-pkgbuild OUT --program FILE [--images A,B] [--models X,Y] [--count N] [--no-ext yes] "
                "[--ini FILE] [--msg FILE] [--cmdline TEXT] [--allowed TEXT] [--offset SECTION=N] [--size SECTION=N]");
  }
  std::map<std::string, std::string> mOptions;
  SECTION_FIELDS sFields;
  for (int i = 2; i + 1 < iArgc; i += 2) {
    const std::string sName = ppcArgv[i], sValue = ppcArgv[i + 1];
    if (sName == "--offset" || sName == "--size") {
      if (!TakeField(sValue, sName == "--offset" ? &sFields.mOffset : &sFields.mSize)) return Fail(sName + " SECTION=N");
    } else if (sName.rfind("--", 0) == 0) {
      mOptions[sName.substr(2)] = sValue;
    } else {
      return Fail("\"" + sName + "\": expected --option value");
    }
  }
  if ((iArgc - 2) % 2 != 0) return Fail("an option without its value");
  BYTES abyOut;
  if (!ReadFile(mOptions["program"], &abyOut) || abyOut.empty()) return Fail("--program FILE is required");
  const std::vector<std::string> asImages = Split(mOptions["images"]);
  std::vector<std::string> asModels = Split(mOptions["models"]);
  asModels.resize(asImages.size());
  std::vector<BYTES> aabyImages(asImages.size());
  for (size_t i = 0; i < asImages.size(); ++i) {
    if (!ReadFile(asImages[i], &aabyImages[i])) return Fail("cannot read " + asImages[i]);
  }
  if (mOptions.count("no-ext") == 0) {
    const size_t nAt = AppendSection(&abyOut, "$EXT_PACK", 46, {}, "ext", sFields);
    Put32(&abyOut, nAt + 9, 0);
    const uint32_t dwCount = mOptions.count("count") ? static_cast<uint32_t>(std::strtoul(mOptions["count"].c_str(), nullptr, 0))
                                                     : static_cast<uint32_t>(asImages.size());
    abyOut[nAt + 13] = static_cast<uint8_t>(dwCount);
    if (!asModels.empty()) PutText(&abyOut, nAt + 14, Unescape(asModels[0]), 31);
  }
  for (size_t i = 0; i < aabyImages.size(); ++i) {
    if (i == 0) {
      const size_t nAt = AppendSection(&abyOut, "$ROM_PACK", 322, aabyImages[0], "rom", sFields);
      PutText(&abyOut, nAt + 17, mOptions["cmdline"], 48);
      PutText(&abyOut, nAt + 66, mOptions["allowed"], 255);
    } else {
      const size_t nAt =
          AppendSection(&abyOut, "$ROM_P" + TwoDigits(i) + "_", 49, aabyImages[i], std::to_string(i), sFields);
      PutText(&abyOut, nAt + 17, Unescape(asModels[i]), 31);
    }
  }
  for (const char* pcKind : {"ini", "msg"}) {
    if (mOptions.count(pcKind) == 0) continue;
    BYTES abyText;
    if (!ReadFile(mOptions[pcKind], &abyText)) return Fail("cannot read " + mOptions[pcKind]);
    AppendSection(&abyOut, std::string(pcKind) == "ini" ? "$INI_PACK" : "$MSG_PACK", 17, RotatedLeft(abyText),
                  pcKind, sFields);
  }
  FILE* pFile = std::fopen(ppcArgv[1], "wb");
  if (pFile == nullptr) return Fail(std::string("cannot create ") + ppcArgv[1]);
  const bool bWritten = std::fwrite(abyOut.data(), 1, abyOut.size(), pFile) == abyOut.size();
  if (std::fclose(pFile) != 0 || !bWritten) return Fail(std::string("cannot write ") + ppcArgv[1]);
  chmod(ppcArgv[1], 0755);
  return 0;
}
