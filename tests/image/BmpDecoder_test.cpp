// The BMP decoder against Pillow's reading of bitmaps that Pillow, ImageMagick
// and netpbm write, and on hand-made files for RLE8 and the damaged cases.
#include "image/BmpDecoder.h"

#include <chrono>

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
  out.iStatus = DecodeBmp(abyFile.data(), abyFile.size(), &pbyPixels, &qwSize, &out.dwHeight, &out.dwWidth);
  if (out.iStatus == IMAGE_STATUS_SUCCESS) {
    EXPECT_EQ(qwSize, QWORD{out.dwWidth} * out.dwHeight * 4);
    out.abyPixels.assign(pbyPixels, pbyPixels + qwSize);
    ZYRFree(pbyPixels);
  } else {
    EXPECT_EQ(pbyPixels, nullptr) << "a failed decode keeps no buffer";
  }
  return out;
}

// A bitmap with a 40-byte info header: the palette (4 bytes an entry), then
// the data as given. iColoursUsed goes into the header as it stands.
BYTES MakeBmp(int iWidth, int iHeight, int iBits, int iCompression, const BYTES& abyPalette, const BYTES& abyData,
              unsigned uColoursUsed = 0) {
  BYTES aby(54, 0);
  aby[0] = 'B';
  aby[1] = 'M';
  PutLe32(&aby, 2, static_cast<unsigned>(54 + abyPalette.size() + abyData.size()));
  PutLe32(&aby, 10, static_cast<unsigned>(54 + abyPalette.size()));
  PutLe32(&aby, 14, 40);
  PutLe32(&aby, 18, static_cast<unsigned>(iWidth));
  PutLe32(&aby, 22, static_cast<unsigned>(iHeight));
  PutLe16(&aby, 26, 1);
  PutLe16(&aby, 28, static_cast<unsigned>(iBits));
  PutLe32(&aby, 30, static_cast<unsigned>(iCompression));
  PutLe32(&aby, 46, uColoursUsed);
  Append(&aby, abyPalette);
  Append(&aby, abyData);
  return aby;
}

// Entry i is (blue 10 i, green 20 + i, red 200 - i).
BYTES Palette(int iEntries) {
  BYTES aby;
  for (int i = 0; i < iEntries; ++i) Append(&aby, {BYTE(10 * i), BYTE(20 + i), BYTE(200 - i), 0x77});
  return aby;
}
BYTES Entry(int i) { return {BYTE(10 * i), BYTE(20 + i), BYTE(200 - i), 0}; }

BYTES Pixels(std::initializer_list<BYTES> rows) {
  BYTES aby;
  for (const BYTES& row : rows) Append(&aby, row);
  return aby;
}

}  // namespace

TEST(BmpDecoder, MatchesPillowOnBitmapsTheToolsWrite) {
  SKIP_WITHOUT_PILLOW();
  const bool bMagick = HaveProgram("/usr/bin/convert");
  const bool bNetpbm = HaveProgram("/usr/bin/ppmtobmp");
  struct CASE {
    const char* pcWhat;
    bool bToolPresent;
    const char* pcCommand;  // writes out.bmp from src.png (13 x 7, 16 colours) and rgba.png
  } asCases[] = {
      {"1 bit (Pillow)", true, "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.png').convert('1').save('out.bmp')\""},
      {"4 bits (netpbm)", bNetpbm, "pngtopnm src.png | ppmtobmp -bpp 4 >out.bmp"},
      {"4 bits (ImageMagick)", bMagick, "convert src.png -type Palette -colors 16 BMP3:out.bmp"},
      {"8 bits (Pillow)", true, "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.png').save('out.bmp')\""},
      {"8 bits RLE8 (ImageMagick)", bMagick, "convert src.png -type Palette -compress RLE BMP3:out.bmp"},
      {"24 bits (Pillow)", true, "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.png').convert('RGB').save('out.bmp')\""},
      {"32 bits (Pillow)", true, "/usr/bin/python3 -c \"from PIL import Image; Image.open('rgba.png').save('out.bmp')\""},
  };
  for (const CASE& c : asCases) {
    if (!c.bToolPresent) {
      std::printf("skipped %s: its tool is not installed here\n", c.pcWhat);
      continue;
    }
    TempDir dir;
    ASSERT_TRUE(RunPython(dir,
                          "r = random.Random(7)\n"
                          "im = Image.new('RGB', (13, 7))\n"
                          "im.putdata([(r.randrange(256), r.randrange(256), r.randrange(256)) for _ in range(91)])\n"
                          "im.quantize(16).save('src.png')\n"
                          "a = im.convert('RGBA'); a.putalpha(99); a.save('rgba.png')"));
    ASSERT_TRUE(RunIn(dir, c.pcCommand)) << c.pcWhat;
    const DECODED d = Decode(ReadBytes(dir.File("out.bmp")));
    ASSERT_EQ(d.iStatus, 0) << c.pcWhat;
    EXPECT_EQ(d.dwWidth, 13u) << c.pcWhat;
    EXPECT_EQ(d.dwHeight, 7u) << c.pcWhat;
    EXPECT_EQ(RgbOf(d.abyPixels.data(), 91), PillowRgb(dir, "out.bmp")) << c.pcWhat;
    for (size_t i = 3; i < d.abyPixels.size(); i += 4) ASSERT_EQ(d.abyPixels[i], 0) << c.pcWhat << " fourth byte " << i / 4;
  }
}

TEST(BmpDecoder, StoredRowsBottomUpWithPaddingAndNoPalette) {
  // 3 x 2 at 24 bits: 9 bytes and 3 of padding a row; the first stored row is the bottom one.
  const BYTES abyFile = MakeBmp(3, 2, 24, 0, {},
                                Pixels({{1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE},
                                        {11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE}}));
  const DECODED d = Decode(abyFile);
  ASSERT_EQ(d.iStatus, 0);
  EXPECT_EQ(d.abyPixels, (BYTES{11, 12, 13, 0, 14, 15, 16, 0, 17, 18, 19, 0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}));
}

TEST(BmpDecoder, CallersBufferTooSmallGetsTheNeededSizeAndIsNotWritten) {
  const BYTES abyFile = MakeBmp(1, 1, 24, 0, {}, {9, 8, 7, 0});
  BYTE abyBuffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  BYTE* pbyPixels = abyBuffer;
  QWORD qwSize = 3;
  DWORD dwHeight = 0, dwWidth = 0;
  EXPECT_EQ(DecodeBmp(abyFile.data(), abyFile.size(), &pbyPixels, &qwSize, &dwHeight, &dwWidth), 2);
  EXPECT_EQ(qwSize, 4u);
  EXPECT_EQ(abyBuffer[0], 0xAA);
  EXPECT_EQ(DecodeBmp(abyFile.data(), abyFile.size(), &pbyPixels, &qwSize, &dwHeight, &dwWidth), 0);
  EXPECT_EQ(pbyPixels, abyBuffer);
  EXPECT_EQ(BYTES(abyBuffer, abyBuffer + 4), (BYTES{9, 8, 7, 0}));
}

TEST(BmpDecoder, Rle8RunsLiteralsDeltasAndEndsStayInsideTheImage) {
  // 4 x 3, 8 colours; rows from the bottom. The run of 6 is cut at the row's
  // end, the delta moves 1 right and 1 up, the odd literal run has a pad byte,
  // and (0, 1) ends the image with the rest left zero.
  const BYTES abyData = {6, 1,                 // bottom row: entry 1 x 4 (2 cut)
                         0, 0,                 // end of row
                         1, 2, 0, 2, 1, 1,     // middle row: entry 2 at x 0; delta to x 2 of the top row
                         0, 3, 3, 4, 5, 0,     // literal 3, 4, 5 (x 2, 3, then cut), pad
                         0, 1,                 // end of image
                         5, 7};                // never read
  const DECODED d = Decode(MakeBmp(4, 3, 8, 1, Palette(8), abyData, 8));
  ASSERT_EQ(d.iStatus, 0);
  BYTES abyZero(4, 0), abyExpected;
  for (const BYTES& px : {abyZero, abyZero, Entry(3), Entry(4),      // top row
                          Entry(2), abyZero, abyZero, abyZero,       // middle row
                          Entry(1), Entry(1), Entry(1), Entry(1)}) {  // bottom row
    Append(&abyExpected, px);
  }
  EXPECT_EQ(d.abyPixels, abyExpected);
}

TEST(BmpDecoder, RefusesWhatItDoesNotTakeAndDamagedFiles) {
  BYTES abyPlain = MakeBmp(2, 2, 8, 0, Palette(4), {0, 1, 0, 0, 2, 3, 0, 0}, 4);
  auto Patched = [&](size_t at, std::initializer_list<BYTE> aby) {
    BYTES abyCopy = abyPlain;
    size_t i = at;
    for (BYTE b : aby) abyCopy[i++] = b;
    return abyCopy;
  };
  struct CASE {
    const char* pcWhat;
    BYTES abyFile;
    int iStatus;
  } asCases[] = {
      {"header cut at 53 bytes", BYTES(abyPlain.begin(), abyPlain.begin() + 53), 179},
      {"not BM", Patched(0, {'B', 'A'}), 239},
      {"a short file of another format", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, 239},
      {"core header (12 bytes)", Patched(14, {12}), 239},
      {"bit fields", Patched(30, {3}), 239},
      {"RLE4", Patched(30, {2}), 239},
      {"16 bits per pixel", MakeBmp(2, 2, 16, 0, {}, BYTES(8, 0)), 239},
      {"8 bits with data at 54: no colours", MakeBmp(1, 1, 8, 0, {}, {0, 0, 0, 0}), 179},
      {"data offset below 54", Patched(10, {53}), 179},
      {"offset does not follow the palette", Patched(46, {5}), 179},
      {"palette index past the colours", Patched(54 + 16, {4}), 179},
      {"top-down (negative height)", Patched(22, {0xFE, 0xFF, 0xFF, 0xFF}), 179},
      {"rows past the file", BYTES(abyPlain.begin(), abyPlain.end() - 1), 179},
      {"palette past the file", MakeBmp(2, 2, 8, 1, Palette(4), {}, 256), 179},
      {"row size x height past 32 bits", MakeBmp(0x10000, 0x10000, 8, 1, Palette(2), {}, 2), 179},
      {"RLE8 index past the colours", MakeBmp(2, 2, 8, 1, Palette(2), {1, 2, 0, 1}, 2), 179},
      {"RLE8 data cut mid-delta", MakeBmp(2, 2, 8, 1, Palette(2), {0, 2, 1}, 2), 0},
      {"RLE8 literal run past the data", MakeBmp(2, 2, 8, 1, Palette(2), {0, 9, 1, 1}, 2), 0},
      {"RLE8 delta far outside", MakeBmp(2, 2, 8, 1, Palette(2), {0, 2, 200, 0, 3, 1, 0, 2, 0, 200, 9, 1}, 2), 0},
      // End of bitmap at once stands for any amount of background.
      {"RLE8 picture past the largest buffer", MakeBmp(8193, 8192, 8, 1, Palette(2), {0, 1}, 2), 185},
  };
  for (const CASE& c : asCases) EXPECT_EQ(Decode(c.abyFile).iStatus, c.iStatus) << c.pcWhat;
  BYTE* pbyPixels = nullptr;
  DWORD dw = 0;
  EXPECT_EQ(DecodeBmp(abyPlain.data(), abyPlain.size(), &pbyPixels, nullptr, &dw, &dw), 202);
}

TEST(BmpDecoder, RowsOfNoPixelsEndAtOnce) {
  // A 62-byte file with width 0 and two thousand million rows.
  const auto start = std::chrono::steady_clock::now();
  const DECODED d = Decode(MakeBmp(0, 0x7FFFFFFF, 1, 0, Palette(2), {}, 2));
  EXPECT_EQ(d.iStatus, 0);
  EXPECT_TRUE(d.abyPixels.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(BmpDecoder, EveryCutAndChangedByteFailsCleanly) {
  SweepDamage(MakeBmp(3, 2, 4, 0, Palette(16), {0x12, 0x30, 0, 0, 0xFE, 0xD0, 0, 0}, 16),
              [](const BYTES& aby) { return Decode(aby).iStatus; }, {0, 179, 185, 239});
  SweepDamage(MakeBmp(4, 3, 8, 1, Palette(8), {3, 1, 0, 0, 0, 2, 1, 1, 0, 3, 2, 4, 5, 0, 0, 1}, 8),
              [](const BYTES& aby) { return Decode(aby).iStatus; }, {0, 179, 185, 239});
}
