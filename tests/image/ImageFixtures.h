// Fixtures for the decoder tests: images written at test time by independent
// tools (Pillow, ImageMagick, netpbm, libjpeg-turbo's programs, giflib's
// tools), their pixels as those tools read them, and small byte builders for
// hand-made files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "image/ImagePixels.h"
#include "support/TempDir.h"

using BYTES = std::vector<BYTE>;

inline bool HaveProgram(const char* pcPath) { return access(pcPath, X_OK) == 0; }

inline bool HavePillow() {
  static const bool bHave = std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
  return bHave;
}

#define SKIP_UNLESS(bPresent, pcWhat) \
  if (!(bPresent)) GTEST_SKIP() << pcWhat << " is not installed here (tools/setup.sh installs it)"
#define SKIP_WITHOUT_PILLOW() SKIP_UNLESS(HavePillow(), "python3-pil")

inline BYTES ReadBytes(const std::string& sPath) {
  const std::string s = ReadWholeFile(sPath);
  return BYTES(s.begin(), s.end());
}

inline void WriteBytes(const std::string& sPath, const BYTES& aby) {
  WriteWholeFile(sPath, std::string(aby.begin(), aby.end()));
}

// Runs a shell command in the directory; its output goes to run.log there.
inline bool RunIn(const TempDir& dir, const std::string& sCommand) {
  const std::string sLine = "cd '" + dir.Path() + "' && (" + sCommand + ") >>run.log 2>&1";
  const bool bOk = std::system(sLine.c_str()) == 0;
  if (!bOk) ADD_FAILURE() << sCommand << "\n" << ReadWholeFile(dir.File("run.log"));
  return bOk;
}

// Runs a Python script (Pillow imported as Image) in the directory.
inline bool RunPython(const TempDir& dir, const std::string& sScript) {
  WriteWholeFile(dir.File("script.py"), "from PIL import Image\nimport random\n" + sScript + "\n");
  return RunIn(dir, "/usr/bin/python3 script.py");
}

// The red, green and blue bytes that Pillow reads from a file, row by row.
inline BYTES PillowRgb(const TempDir& dir, const std::string& sFile) {
  if (!RunPython(dir, "open('ref.rgb','wb').write(Image.open('" + sFile + "').convert('RGB').tobytes())")) {
    return {};
  }
  return ReadBytes(dir.File("ref.rgb"));
}

// Our pixels (blue, green, red, fourth) as red, green, blue bytes.
inline BYTES RgbOf(const BYTE* pbyPixels, QWORD qwPixels) {
  BYTES aby;
  for (QWORD i = 0; i < qwPixels; ++i) {
    aby.push_back(pbyPixels[4 * i + 2]);
    aby.push_back(pbyPixels[4 * i + 1]);
    aby.push_back(pbyPixels[4 * i]);
  }
  return aby;
}

// The largest difference between two byte strings of the same length, or 256
// when the lengths differ.
inline int MaxDifference(const BYTES& a, const BYTES& b) {
  if (a.size() != b.size()) return 256;
  int iMax = 0;
  for (size_t i = 0; i < a.size(); ++i) iMax = std::max(iMax, std::abs(int{a[i]} - int{b[i]}));
  return iMax;
}

// Little-endian and big-endian fields for hand-made files.
inline void PutLe16(BYTES* p, size_t at, unsigned v) {
  (*p)[at] = static_cast<BYTE>(v);
  (*p)[at + 1] = static_cast<BYTE>(v >> 8);
}
inline void PutLe32(BYTES* p, size_t at, unsigned v) {
  PutLe16(p, at, v & 0xFFFF);
  PutLe16(p, at + 2, v >> 16);
}
// Byte by byte: GCC 12's Release build warns falsely on a range insert here.
inline void Append(BYTES* p, const BYTES& aby) {
  p->reserve(p->size() + aby.size());
  for (BYTE by : aby) p->push_back(by);
}

// Decodes every prefix of a good file and the file with each byte changed in
// turn (to 00h, FFh and its complement): every answer is one of the allowed
// statuses, and the sanitizer build sees no read or write outside the data.
inline void SweepDamage(const BYTES& abyGood, const std::function<int(const BYTES&)>& decode,
                        const std::set<int>& aiAllowed) {
  for (size_t n = 1; n < abyGood.size(); ++n) {
    const int iStatus = decode(BYTES(abyGood.begin(), abyGood.begin() + n));
    ASSERT_TRUE(aiAllowed.count(iStatus)) << "cut to " << n << " bytes: " << iStatus;
  }
  for (size_t i = 0; i < abyGood.size(); ++i) {
    for (BYTE byNew : {BYTE(0x00), BYTE(0xFF), BYTE(~abyGood[i])}) {
      BYTES aby = abyGood;
      aby[i] = byNew;
      const int iStatus = decode(aby);
      ASSERT_TRUE(aiAllowed.count(iStatus)) << "byte " << i << " set to " << int{byNew} << ": " << iStatus;
    }
  }
}
