// The picture-format probe: hand-made files of every format, files Pillow
// writes (their sides as Pillow reads them), and data no decoder takes or
// that one takes and then finds damaged.
#include "image/ImageFormat.h"

#include "Sim.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "image/ImageFixtures.h"
#include "sim/SimTestMachine.h"

namespace {

// 0xEEEE marks a field nobody wrote. Cases that expect sides of 0 after a failure thus show that
// the probe stores zeros itself.
struct PROBED {
  int iStatus = -1;
  WORD wFormat = 0xEEEE;
  DWORD dwWidth = 0xEEEE, dwHeight = 0xEEEE;
};

// Asks both entries about the same data, so each case that goes through here also checks that
// GetImageFormat agrees with GetImageInfo in status and format.
PROBED Probe(const BYTES& aby) {
  PROBED p;
  p.iStatus = GetImageInfo(aby.data(), static_cast<DWORD>(aby.size()), &p.wFormat, &p.dwWidth, &p.dwHeight);
  WORD wFormat = 0xEEEE;
  EXPECT_EQ(GetImageFormat(aby.data(), static_cast<DWORD>(aby.size()), &wFormat), p.iStatus);
  EXPECT_EQ(wFormat, p.wFormat) << "both entries tell the same format";
  return p;
}

BYTES Bmp24(int iWidth, int iHeight) {
  // Rows are padded to a multiple of 4 bytes: 3 pixels are 9 bytes and take 12, so a 3 x 2 file
  // has 54 + 24 = 78 bytes.
  const int iRow = (3 * iWidth + 3) / 4 * 4;
  BYTES aby(54 + static_cast<size_t>(iRow) * iHeight, 0x40);
  // Only the 54 header bytes are cleared; the rows and their padding keep 0x40.
  std::fill(aby.begin(), aby.begin() + 54, 0);
  aby[0] = 'B', aby[1] = 'M';
  PutLe32(&aby, 10, 54);
  PutLe32(&aby, 14, 40);
  PutLe32(&aby, 18, static_cast<unsigned>(iWidth));
  PutLe32(&aby, 22, static_cast<unsigned>(iHeight));
  PutLe16(&aby, 26, 1);
  PutLe16(&aby, 28, 24);
  return aby;
}

// An uncompressed true-colour file: 18 header bytes, then rows without padding, so 4 x 3 pixels
// make 18 + 36 = 54 bytes. The format has no signature at its start.
BYTES Tga24(int iWidth, int iHeight) {
  BYTES aby(18 + 3 * static_cast<size_t>(iWidth) * iHeight, 0x20);
  std::fill(aby.begin(), aby.begin() + 18, 0);
  aby[2] = 2;
  PutLe16(&aby, 12, static_cast<unsigned>(iWidth));
  PutLe16(&aby, 14, static_cast<unsigned>(iHeight));
  aby[16] = 24;
  return aby;
}

// 16 x 8 greyscale, two flat blocks, every quantizer 1.
BYTES Jpeg16x8() {
  // Each segment's length counts its own two bytes: 67 is 2, the table number and 64 quantizers.
  BYTES aby = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  Append(&aby, BYTES(64, 1));
  Append(&aby, {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 16, 1, 1, 0x11, 0});
  Append(&aby, {0xFF, 0xC4, 0, 20, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
  Append(&aby, {0xFF, 0xC4, 0, 21, 0x10, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF1});
  // The single byte 0x00 is the whole scan. Each block takes one bit for a DC difference of 0 and
  // two for end of block, so both blocks need 6 bits.
  Append(&aby, {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0, 0x00, 0xFF, 0xD9});
  return aby;
}

BYTES Pcx(int iWidth, int iHeight) {
  BYTES aby(128, 0);
  aby[0] = 0x0A, aby[1] = 5, aby[2] = 1, aby[3] = 8;
  // The header holds the last column and row, not the sides, hence the - 1.
  PutLe16(&aby, 8, static_cast<unsigned>(iWidth - 1));
  PutLe16(&aby, 10, static_cast<unsigned>(iHeight - 1));
  aby[65] = 1;
  PutLe16(&aby, 66, static_cast<unsigned>(iWidth));
  // Pixel value 3 is below 0xC0, where run counts begin, so each byte stands for itself and no run
  // coding is needed.
  Append(&aby, BYTES(static_cast<size_t>(iWidth) * iHeight, 3));
  // 0x0C announces the 256-colour palette in the last 768 bytes.
  Append(&aby, {0x0C});
  Append(&aby, BYTES(768, 0x55));
  return aby;
}

// A 5 x 4 screen holding one 1 x 1 frame.
BYTES Gif5x4() {
  // 0x80 gives a global map of two entries. The image data 0x44, 0x01 hold the 3-bit codes 4
  // (clear), 0 and 5 (end), which is one pixel.
  return {'G', 'I', 'F', '8', '9', 'a', 5, 0, 4, 0, 0x80, 0, 0, 1, 2, 3, 4, 5, 6,
          0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
}

}  // namespace

TEST(ImageFormat, EachFormatItsCodeAndSidesInProbeOrder) {
  const BYTES abyBmp = Bmp24(3, 2);
  const BYTES abyJpeg = Jpeg16x8();
  const BYTES abyGif = Gif5x4();
  struct CASE {
    const char* pcWhat;
    BYTES abyData;
    int iStatus;
    WORD wFormat;
    DWORD dwWidth, dwHeight;
  } asCases[] = {
      {"BMP", abyBmp, 0, IMAGE_FORMAT_BMP, 3, 2},
      {"TGA", Tga24(4, 3), 0, IMAGE_FORMAT_TGA, 4, 3},
      {"JPEG", abyJpeg, 0, IMAGE_FORMAT_JPEG, 16, 8},
      {"PCX", Pcx(2, 3), 0, IMAGE_FORMAT_PCX, 2, 3},
      {"GIF of 35 bytes: the logical screen's sides", abyGif, 0, IMAGE_FORMAT_GIF, 5, 4},
      {"a JPEG scan cut short still decodes", BYTES(abyJpeg.begin(), abyJpeg.end() - 2), 0, IMAGE_FORMAT_JPEG, 16, 8},
      {"text", {'h', 'e', 'l', 'l', 'o', ',', ' ', 'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '!', '!'}, 239,
       IMAGE_FORMAT_NONE, 0, 0},
      {"a PNG signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1},
       239, IMAGE_FORMAT_NONE, 0, 0},
      {"a GIF cut in its screen descriptor", BYTES(abyGif.begin(), abyGif.begin() + 9), 239, IMAGE_FORMAT_NONE,
       0, 0},
      // The BMP decoder takes the file as its own and finds the rows missing:
      // the probe ends there rather than asking the others.
      {"a BMP cut in its rows", BYTES(abyBmp.begin(), abyBmp.end() - 1), 179, IMAGE_FORMAT_NONE, 0, 0},
      {"one byte", {'B'}, 239, IMAGE_FORMAT_NONE, 0, 0},
  };
  // Failed cases check the format and sides too: the probe must report no format and 0 x 0, even
  // for the cut BMP, whose header was readable.
  for (const CASE& c : asCases) {
    const PROBED p = Probe(c.abyData);
    EXPECT_EQ(p.iStatus, c.iStatus) << c.pcWhat;
    EXPECT_EQ(p.wFormat, c.wFormat) << c.pcWhat;
    EXPECT_EQ(p.dwWidth, c.dwWidth) << c.pcWhat;
    EXPECT_EQ(p.dwHeight, c.dwHeight) << c.pcWhat;
  }
  WORD wFormat = 0;
  DWORD dw = 0;
  // No data behind a good pointer counts as damage, 179. A null pointer, for the data or for a
  // result, gives 202.
  EXPECT_EQ(GetImageFormat(abyBmp.data(), 0, &wFormat), 179);
  EXPECT_EQ(GetImageFormat(nullptr, 10, &wFormat), 202);
  EXPECT_EQ(GetImageFormat(abyBmp.data(), 10, nullptr), 202);
  EXPECT_EQ(GetImageInfo(abyBmp.data(), static_cast<DWORD>(abyBmp.size()), &wFormat, nullptr, &dw), 202);
}

TEST(ImageFormat, FilesPillowWritesWithPillowsSides) {
  SKIP_WITHOUT_PILLOW();
  TempDir dir;
  // 11 x 6 has unequal sides, so swapped ones would show, and an odd width that makes the BMP pad
  // its rows. b.tga covers run-length TGA and g.jpg a JPEG with one component.
  ASSERT_TRUE(RunPython(dir, "p = Image.new('RGB', (11, 6), (40, 90, 200))\n"
                             "p.save('a.bmp'); p.save('a.tga'); p.save('b.tga', compression='tga_rle')\n"
                             "p.save('a.jpg', quality=80); p.convert('P').save('a.pcx')\n"
                             "p.convert('P').save('a.gif'); p.convert('L').save('g.jpg')"));
  const struct {
    const char* pcFile;
    WORD wFormat;
  } asCases[] = {{"a.bmp", IMAGE_FORMAT_BMP}, {"a.tga", IMAGE_FORMAT_TGA}, {"b.tga", IMAGE_FORMAT_TGA},
                 {"a.jpg", IMAGE_FORMAT_JPEG}, {"g.jpg", IMAGE_FORMAT_JPEG}, {"a.pcx", IMAGE_FORMAT_PCX},
                 {"a.gif", IMAGE_FORMAT_GIF}};
  for (const auto& c : asCases) {
    const PROBED p = Probe(ReadBytes(dir.File(c.pcFile)));
    EXPECT_EQ(p.iStatus, 0) << c.pcFile;
    EXPECT_EQ(p.wFormat, c.wFormat) << c.pcFile;
    EXPECT_EQ(p.dwWidth, 11u) << c.pcFile;
    EXPECT_EQ(p.dwHeight, 6u) << c.pcFile;
  }
}

// Gives the simulated machine to the one test that reads the screen; the others run without it.
class ImageFormatScreenTest : public SimTestMachine {};

TEST_F(ImageFormatScreenTest, DamagedDataOfAKnownFormatIsTracedInDebugMode) {
  Open();
  TempDir sCwd(true);  // debug mode opens debug.log in the current directory
  SimStartScreenCapture();
  // Drops text that is already there, so the searches below see only what this test prints.
  SimClearScreenText();
  SetDebugMode(1);
  // 77 of the 78 bytes: the header is whole and the last row is one byte short.
  const BYTES abyCut = [] { BYTES a = Bmp24(3, 2); a.pop_back(); return a; }();
  const BYTES abyText(40, 'x');
  WORD wFormat = 0;
  EXPECT_EQ(GetImageFormat(abyText.data(), static_cast<DWORD>(abyText.size()), &wFormat), 239);
  // Must come before the damaged data are probed, because the screen text builds up and would then
  // hold the message.
  EXPECT_EQ(SimScreenText().find("has error"), std::string::npos) << "no format is not an error";
  EXPECT_EQ(GetImageFormat(abyCut.data(), static_cast<DWORD>(abyCut.size()), &wFormat), 179);
  SetDebugMode(0);
  SimStopScreenCapture();
  // The message is looked for in two pieces, which leaves open what stands between the brackets.
  // The text can still be read after the capture has stopped.
  EXPECT_NE(SimScreenText().find("GetImageFormat ["), std::string::npos) << SimScreenText();
  EXPECT_NE(SimScreenText().find("] The process that decoding the specified image file has error!\n"),
            std::string::npos)
      << SimScreenText();
}
