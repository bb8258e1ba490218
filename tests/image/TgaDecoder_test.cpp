// The TGA decoder against Pillow's reading of files Pillow writes (24 and 32
// bits, plain and run-length, top and bottom origin), and on hand-made files
// where its own rules differ from the libraries': right origins and 16-bit
// channels multiplied by 8.
#include "image/TgaDecoder.h"

#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "image/ImageFixtures.h"

namespace {

// The format starts at EEh, so the tests can tell whether the decoder wrote it. It is read after
// refusals as well as after successes.
struct DECODED {
  int iStatus = -1;
  BYTES abyPixels;
  DWORD dwWidth = 0, dwHeight = 0;
  BYTE byFormat = 0xEE;
  bool bAlpha = false;
};

// The null pixel pointer makes the decoder allocate the buffer itself, which is then copied and
// released with ZYRFree.
DECODED Decode(const BYTES& abyFile) {
  DECODED out;
  BYTE* pbyPixels = nullptr;
  QWORD qwSize = 0;
  out.iStatus = DecodeTga(abyFile.data(), abyFile.size(), nullptr, &pbyPixels, &qwSize, &out.dwHeight, &out.dwWidth,
                          &out.byFormat, &out.bAlpha);
  if (out.iStatus == IMAGE_STATUS_SUCCESS) {
    EXPECT_EQ(qwSize, QWORD{out.dwWidth} * out.dwHeight * 4);
    out.abyPixels.assign(pbyPixels, pbyPixels + qwSize);
    ZYRFree(pbyPixels);
  } else {
    EXPECT_EQ(pbyPixels, nullptr) << "a failed decode keeps no buffer";
  }
  return out;
}

// Fields not set here stay 0: no ID field and no colour map, so the pixel data start right at byte
// 18. Type 2 is plain true colour, type 10 its run-length form.
BYTES MakeTga(int iType, int iWidth, int iHeight, int iDepth, int iDescriptor, const BYTES& abyData) {
  BYTES aby(18, 0);
  aby[2] = static_cast<BYTE>(iType);
  PutLe16(&aby, 12, static_cast<unsigned>(iWidth));
  PutLe16(&aby, 14, static_cast<unsigned>(iHeight));
  aby[16] = static_cast<BYTE>(iDepth);
  aby[17] = static_cast<BYTE>(iDescriptor);
  Append(&aby, abyData);
  return aby;
}

// 3 x 2 at 24 bits, pixel i stored as (i, 10 + i, 20 + i).
BYTES Stored3x2() {
  BYTES aby;
  // Numbering from 1 keeps every stored pixel different from the zeros of an unwritten buffer.
  for (BYTE i = 1; i <= 6; ++i) Append(&aby, {i, BYTE(10 + i), BYTE(20 + i)});
  return aby;
}
// Builds the expected output from pixel numbers: 4 becomes 4, 14, 24, 0. The three colour bytes
// keep their stored order, blue first, and the fourth is 0 because 24-bit files carry no alpha.
BYTES InOrder(std::initializer_list<int> ai) {
  BYTES aby;
  for (int i : ai) Append(&aby, {BYTE(i), BYTE(10 + i), BYTE(20 + i), 0});
  return aby;
}

}  // namespace

TEST(TgaDecoder, MatchesPillowOnFilesPillowWrites) {
  SKIP_WITHOUT_PILLOW();
  for (const char* pcMode : {"RGB", "RGBA"}) {
    for (const char* pcCompression : {"None", "'tga_rle'"}) {
      // Pillow writes the top row first for 1 and the bottom row first for -1. The reference is
      // read back through Pillow, so it is top row first in both cases.
      for (int iOrientation : {1, -1}) {
        TempDir dir;
        const std::string sWhat =
            std::string(pcMode) + " compression " + pcCompression + " orientation " + std::to_string(iOrientation);
        // Bands of equal pixels make run packets next to literal ones.
        ASSERT_TRUE(RunPython(dir, std::string("r = random.Random(5)\n") +
                                       "im = Image.new('RGBA', (11, 6))\n"
                                       "im.putdata([(r.randrange(256), r.randrange(256), r.randrange(256), "
                                       "r.randrange(256)) if i % 11 < 6 else (9, 8, 7, 6) for i in range(66)])\n"
                                       "im.convert('" + pcMode + "').save('out.tga', compression=" + pcCompression +
                                       ", orientation=" + std::to_string(iOrientation) + ")\n"
                                       "open('ref.rgba','wb').write(Image.open('out.tga').convert('RGBA').tobytes())"));
        const DECODED d = Decode(ReadBytes(dir.File("out.tga")));
        ASSERT_EQ(d.iStatus, 0) << sWhat;
        EXPECT_EQ(d.dwWidth, 11u);
        EXPECT_EQ(d.dwHeight, 6u);
        const bool bAlpha = std::string(pcMode) == "RGBA";
        // Format and alpha flag must follow the depth in the file, whatever the compression or
        // origin.
        EXPECT_EQ(d.byFormat, bAlpha ? TGA_FORMAT_32BIT : TGA_FORMAT_24BIT) << sWhat;
        EXPECT_EQ(d.bAlpha, bAlpha) << sWhat;
        BYTES abyExpected = ReadBytes(dir.File("ref.rgba"));
        // Equal sizes are needed before the loop, which rewrites the reference in steps of four
        // bytes.
        ASSERT_EQ(abyExpected.size(), d.abyPixels.size()) << sWhat;
        for (size_t i = 0; i < abyExpected.size(); i += 4) {
          std::swap(abyExpected[i], abyExpected[i + 2]);   // to blue, green, red
          // Pillow fills in 255 when it converts RGB to RGBA, whereas the decoder leaves 0.
          if (!bAlpha) abyExpected[i + 3] = 0;              // no alpha: fourth byte 0
        }
        EXPECT_EQ(d.abyPixels, abyExpected) << sWhat;
      }
    }
  }
}

TEST(TgaDecoder, EachOriginComesOutTopRowFirstLeftPixelFirst) {
  struct CASE {
    // Bit 20h says that the rows are stored from the top, bit 10h that the pixels of a row are
    // stored from the right; the four cases are their combinations.
    int iDescriptor;
    BYTES abyExpected;
  } asCases[] = {
      {0x20, InOrder({1, 2, 3, 4, 5, 6})},  // top left: as stored
      {0x00, InOrder({4, 5, 6, 1, 2, 3})},  // bottom left: rows reversed
      {0x10, InOrder({6, 5, 4, 3, 2, 1})},  // bottom right: rows and pixels reversed
      {0x30, InOrder({3, 2, 1, 6, 5, 4})},  // top right: each row reversed
  };
  for (const CASE& c : asCases) {
    // With 3 x 2 different pixels, a reversed row and a reversed row order give different results,
    // so mixing up the two bits cannot pass.
    const DECODED d = Decode(MakeTga(2, 3, 2, 24, c.iDescriptor, Stored3x2()));
    ASSERT_EQ(d.iStatus, 0);
    EXPECT_EQ(d.abyPixels, c.abyExpected) << "descriptor " << c.iDescriptor;
  }
}

TEST(TgaDecoder, SixteenBitChannelsAreTimesEightWithTheAttributeBitAs80h) {
  // Run-length: a run of two FFFFh, then literals 7C00h (red), 03E0h (green), 001Fh (blue) and 8421h.
  const DECODED d = Decode(MakeTga(10, 3, 2, 16, 0x20, {0x81, 0xFF, 0xFF, 0x03, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00,
                                                        0x21, 0x84}));
  ASSERT_EQ(d.iStatus, 0);
  EXPECT_EQ(d.byFormat, TGA_FORMAT_16BIT);
  EXPECT_TRUE(d.bAlpha);
  // A full channel is 31 x 8 = 248 (F8h), not 255. In 8421h each channel is 1, giving 8, and the
  // top bit is set, giving 80h; 7C00h has that bit clear, so its fourth byte is 0.
  EXPECT_EQ(d.abyPixels, (BYTES{0xF8, 0xF8, 0xF8, 0x80, 0xF8, 0xF8, 0xF8, 0x80, 0, 0, 0xF8, 0,  // top row
                                0, 0xF8, 0, 0, 0xF8, 0, 0, 0, 8, 8, 8, 0x80}));
  IMAGE_PIXEL pixel;
  const BYTE abySource[2] = {0, 0};
  EXPECT_EQ(TgaPixelToBgra(&pixel, abySource, TGA_FORMAT_OTHER), 239);
  EXPECT_EQ(TgaPixelToBgra(nullptr, abySource, TGA_FORMAT_24BIT), 202);
}

TEST(TgaDecoder, RefusesOtherKindsAndHoldsThePixelsToTheFile) {
  const BYTES abyPlain = MakeTga(2, 3, 2, 24, 0x20, Stored3x2());
  BYTES abyWithId = abyPlain;
  // 18 + 200 is past the end of the 36-byte file, so the pixels would start outside it.
  abyWithId[0] = 200;  // an ID field longer than the file
  // The 36 bytes after the header are 18 for the colour map and 18 for the six pixels; without
  // skipping the map correctly the pixels would not be found where they are.
  BYTES abyColourMap = MakeTga(2, 3, 2, 24, 0x20, BYTES(18 + 18, 0));
  abyColourMap[1] = 1;
  PutLe16(&abyColourMap, 5, 6);
  abyColourMap[7] = 24;  // 6 entries of 3 bytes skipped before the pixels
  // Plain files must hold every pixel, while run-length files may end early as long as their sides
  // are within reach of the data. One packet gives at most 128 pixels, so four bytes cannot fill
  // 1024 x 1024. A run of 128 in a 3 x 2 image is cut at the sixth pixel.
  struct CASE {
    const char* pcWhat;
    BYTES abyFile;
    int iStatus;
  } asCases[] = {
      {"header cut at 17 bytes", BYTES(abyPlain.begin(), abyPlain.begin() + 17), 239},
      {"colour-mapped (type 1)", MakeTga(1, 3, 2, 8, 0, BYTES(6, 0)), 239},
      {"greyscale (type 3)", MakeTga(3, 3, 2, 8, 0, BYTES(6, 0)), 239},
      {"colour map type 2", [&] { BYTES a = abyPlain; a[1] = 2; return a; }(), 239},
      {"15 bits per pixel", MakeTga(2, 3, 2, 15, 0, BYTES(12, 0)), 239},
      {"pixels cut short", BYTES(abyPlain.begin(), abyPlain.end() - 1), 179},
      {"ID field past the file", abyWithId, 179},
      {"a colour map before the pixels", abyColourMap, 0},
      {"largest sides, no pixels", MakeTga(2, 0xFFFF, 0xFFFF, 24, 0, {}), 179},
      {"run-length data end early", MakeTga(10, 3, 2, 24, 0x20, {0x85, 1, 2}), 0},
      {"run-length sides past what the data can hold", MakeTga(10, 1024, 1024, 24, 0, {0xFF, 1, 2, 3}), 179},
      {"run past the last pixel", MakeTga(10, 3, 2, 24, 0x20, {0xFF, 1, 2, 3, 0x7F, 4, 5, 6}), 0},
  };
  for (const CASE& c : asCases) EXPECT_EQ(Decode(c.abyFile).iStatus, c.iStatus) << c.pcWhat;
  // The format is reported even though the depth is refused.
  EXPECT_EQ(Decode(MakeTga(2, 3, 2, 15, 0, {})).byFormat, TGA_FORMAT_OTHER);
  // A run-length file that ends early leaves the rest of the image zero.
  EXPECT_EQ(Decode(MakeTga(10, 2, 2, 24, 0x20, {0x00, 1, 2, 3})).abyPixels,
            (BYTES{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A caller may pass its own buffer, with its capacity in qwSize. The image needs 3 x 2 x 4 = 24
  // bytes, so 23 is one too few: the call returns 2 and puts the needed size into qwSize.
  BYTE abyBuffer[23];
  BYTE* pbyPixels = abyBuffer;
  QWORD qwSize = sizeof(abyBuffer);
  DWORD dwHeight = 0, dwWidth = 0;
  BYTE byFormat = 0;
  bool bAlpha = false;
  EXPECT_EQ(DecodeTga(abyPlain.data(), abyPlain.size(), nullptr, &pbyPixels, &qwSize, &dwHeight, &dwWidth, &byFormat,
                      &bAlpha), 2);
  EXPECT_EQ(qwSize, 24u);
  // The format pointer is required, so a null one gives 202.
  EXPECT_EQ(DecodeTga(abyPlain.data(), abyPlain.size(), nullptr, &pbyPixels, &qwSize, &dwHeight, &dwWidth, nullptr,
                      &bAlpha), 202);
}

TEST(TgaDecoder, EveryCutAndChangedByteFailsCleanly) {
  // The two files cover the plain and the run-length path, 24 and 16 bits, and a top-left and a
  // bottom-right origin.
  for (const BYTES& abyGood : {MakeTga(2, 3, 2, 24, 0x20, Stored3x2()),
                               MakeTga(10, 3, 2, 16, 0x10, {0x81, 0xFF, 0xFF, 0x03, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00,
                                                            0x21, 0x84})}) {
    // A damaged file may still decode, since changed colour bytes are valid pixels; the sweep only
    // limits the statuses, and Decode checks the buffer on each call.
    SweepDamage(abyGood, [](const BYTES& aby) { return Decode(aby).iStatus; }, {0, 179, 185, 239});
  }
}
