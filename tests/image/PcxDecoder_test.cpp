// The PCX decoder against ImageMagick's reading of files that ImageMagick,
// Pillow and netpbm write, and on hand-made files.
#include "image/PcxDecoder.h"

#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "image/ImageFixtures.h"

namespace {

struct DECODED {
  int iStatus = -1;
  BYTES abyPixels;
  DWORD dwWidth = 0, dwHeight = 0;
};

DECODED Decode(const BYTES& abyFile) {
  DECODED out;
  BYTE* pbyPixels = nullptr;
  QWORD qwSize = 0;
  out.iStatus = DecodePcx(abyFile.data(), abyFile.size(), &pbyPixels, &qwSize, &out.dwHeight, &out.dwWidth);
  if (out.iStatus == IMAGE_STATUS_SUCCESS) {
    EXPECT_EQ(qwSize, QWORD{out.dwWidth} * out.dwHeight * 4);
    out.abyPixels.assign(pbyPixels, pbyPixels + qwSize);
    ZYRFree(pbyPixels);
  }
  return out;
}

// Header (window from (0, 0), 1 plane unless told), data, the 0Ch marker and
// a palette whose entry i is (red 255 - i, green i, blue 3 i).
BYTES MakePcx(int iWidth, int iHeight, int iBytesPerLine, const BYTES& abyData) {
  BYTES aby(128, 0);
  aby[0] = 0x0A;
  aby[1] = 5;
  aby[2] = 1;
  aby[3] = 8;
  PutLe16(&aby, 8, static_cast<unsigned>(iWidth - 1));
  PutLe16(&aby, 10, static_cast<unsigned>(iHeight - 1));
  aby[65] = 1;
  PutLe16(&aby, 66, static_cast<unsigned>(iBytesPerLine));
  Append(&aby, abyData);
  aby.push_back(0x0C);
  for (int i = 0; i < 256; ++i) Append(&aby, {BYTE(255 - i), BYTE(i), BYTE(3 * i)});
  return aby;
}
BYTES Entry(int i) { return {BYTE(3 * i), BYTE(i), BYTE(255 - i), 0}; }

}  // namespace

TEST(PcxDecoder, MatchesImageMagickOnFilesTheToolsWrite) {
  SKIP_UNLESS(HaveProgram("/usr/bin/convert"), "imagemagick");
  SKIP_WITHOUT_PILLOW();
  struct CASE {
    const char* pcWhat;
    const char* pcCommand;  // writes out.pcx from src.png (13 x 7, 40 colours)
  } asCases[] = {
      {"ImageMagick (13 bytes a line)", "convert src.png -type Palette PCX:out.pcx"},
      {"Pillow (a padding byte a line)", "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.png').save('out.pcx')\""},
      {"netpbm", "pngtopnm src.png | ppmtopcx -8bit >out.pcx"},
  };
  for (const CASE& c : asCases) {
    if (std::string(c.pcWhat) == "netpbm" && !HaveProgram("/usr/bin/ppmtopcx")) continue;
    TempDir dir;
    // Runs of equal pixels, so that the files hold run bytes too.
    ASSERT_TRUE(RunPython(dir,
                          "r = random.Random(3)\n"
                          "im = Image.new('RGB', (13, 7))\n"
                          "im.putdata([(r.randrange(256), r.randrange(256), r.randrange(256)) for _ in range(91)])\n"
                          "im = im.resize((13, 7), Image.NEAREST).quantize(40)\n"
                          "im.paste(5, (0, 2, 13, 4))\n"
                          "im.save('src.png')"));
    ASSERT_TRUE(RunIn(dir, c.pcCommand)) << c.pcWhat;
    ASSERT_TRUE(RunIn(dir, "convert out.pcx -depth 8 rgb:ref.rgb")) << c.pcWhat;
    const DECODED d = Decode(ReadBytes(dir.File("out.pcx")));
    ASSERT_EQ(d.iStatus, 0) << c.pcWhat;
    EXPECT_EQ(d.dwWidth, 13u);
    EXPECT_EQ(d.dwHeight, 7u);
    EXPECT_EQ(RgbOf(d.abyPixels.data(), 91), ReadBytes(dir.File("ref.rgb"))) << c.pcWhat;
  }
}

// Pillow writes a colour picture as three 8-bit planes (red, green, blue
// lines in turn): not palette indices, so not a file this decoder takes.
TEST(PcxDecoder, RefusesThreePlaneColourFilesPillowWrites) {
  SKIP_WITHOUT_PILLOW();
  TempDir dir;
  ASSERT_TRUE(RunPython(dir,
                        "r = random.Random(5)\n"
                        "im = Image.new('RGB', (13, 7))\n"
                        "im.putdata([(r.randrange(256), r.randrange(256), r.randrange(256)) for _ in range(91)])\n"
                        "im.save('rgb.pcx')\n"
                        "big = im.resize((40, 30))\n"
                        "big.save('big.pcx')"));
  for (const char* pcFile : {"rgb.pcx", "big.pcx"}) {
    const BYTES abyFile = ReadBytes(dir.File(pcFile));
    ASSERT_GT(abyFile.size(), 128u) << pcFile;
    ASSERT_EQ(abyFile[65], 3) << pcFile << ": Pillow wrote no three-plane file";
    EXPECT_EQ(Decode(abyFile).iStatus, 239) << pcFile;
  }
}

TEST(PcxDecoder, RunsStopAtTheScanLineAndThePaddingIsSkipped) {
  // 3 x 2 with 4 bytes a line: C3h 05h writes three pixels of entry 5 and its
  // padding comes as a literal; the second row's run of 9 is cut at the end of
  // its line, so the data after it are never read as pixels.
  const DECODED d = Decode(MakePcx(3, 2, 4, {0xC3, 5, 0x63, 0xC9, 7, 1, 2}));
  ASSERT_EQ(d.iStatus, 0);
  BYTES abyExpected;
  for (int i : {5, 5, 5, 7, 7, 7}) Append(&abyExpected, Entry(i));
  EXPECT_EQ(d.abyPixels, abyExpected);
}

TEST(PcxDecoder, RefusesOtherVariantsAndDamagedHeaders) {
  const BYTES abyGood = MakePcx(2, 2, 2, {1, 2, 3, 4});
  auto Patched = [&](size_t at, std::initializer_list<BYTE> aby) {
    BYTES abyCopy = abyGood;
    size_t i = at;
    for (BYTE b : aby) abyCopy[i++] = b;
    return abyCopy;
  };
  struct CASE {
    const char* pcWhat;
    BYTES abyFile;
    int iStatus;
  } asCases[] = {
      {"three bytes", {0x0A, 5, 1}, 239},
      {"version 3", Patched(1, {3}), 239},
      {"not run-length encoded", Patched(2, {0}), 239},
      {"4 bits per pixel", Patched(3, {4}), 239},
      {"palette would overlap the header", BYTES(abyGood.begin(), abyGood.begin() + 895), 179},
      {"Xmax below Xmin", Patched(4, {5}), 179},
      {"bytes per line below the width", Patched(66, {1}), 179},
      {"no planes", Patched(65, {0}), 179},
      {"data end before the last pixel", MakePcx(2, 2, 2, {0xC3}), 0},
      {"sides past what the data can hold", MakePcx(2000, 2000, 2000, {0xFF, 1}), 179},
  };
  for (const CASE& c : asCases) EXPECT_EQ(Decode(c.abyFile).iStatus, c.iStatus) << c.pcWhat;
  BYTES abyHuge = Patched(8, {0xFF, 0xFF, 0xFF, 0xFF});  // 65536 x 65536: 16 GB of pixels
  abyHuge[65] = 2;
  PutLe16(&abyHuge, 66, 0xFFFF);
  EXPECT_EQ(Decode(abyHuge).iStatus, 239);
  BYTE* pbyPixels = nullptr;
  QWORD qwSize = 0;
  EXPECT_EQ(DecodePcx(abyGood.data(), abyGood.size(), &pbyPixels, &qwSize, nullptr, nullptr), 202);
}

TEST(PcxDecoder, EveryCutAndChangedByteFailsCleanly) {
  // The palette's bytes take any value; the sweep covers the header and data.
  const BYTES abyGood = MakePcx(3, 2, 4, {0xC3, 5, 0x63, 0xC9, 7, 1, 2});
  SweepDamage(BYTES(abyGood.begin(), abyGood.begin() + 136),
              [](const BYTES& aby) {
                BYTES abyFile = aby;
                abyFile.resize(aby.size() + 769, 0x0C);
                return Decode(abyFile).iStatus;
              },
              {0, 179, 185, 239});
}
