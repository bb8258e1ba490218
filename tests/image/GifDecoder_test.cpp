// The GIF decoder against giflib's own dump of files Pillow writes (gifbuild
// -d: each frame's indices as stored, its map and its graphic control), and on
// hand-made files for the defaults and the damaged cases.
#include "image/GifDecoder.h"

#include <sstream>

#include "image/ImageFixtures.h"

namespace {

// --- giflib's dump --------------------------------------------------------------

struct RGB {
  // The fields are int and not BYTE, so that >> in ReadMap reads decimal numbers and not single
  // characters.
  int r, g, b;
};
struct DUMP_FRAME {
  int iLeft = 0, iTop = 0, iWidth = 0, iHeight = 0;
  std::vector<RGB> aMap;  // the local map, or empty
  std::vector<int> aiIndices;
  // A frame without control lines in the dump is expected to have delay 10 and disposal 0, the
  // decoder's own defaults. Transparent index -1 means none, as no stored index is negative.
  int iDisposal = 0, iDelay = 10, iTransparent = -1;
};
struct DUMP {
  int iWidth = 0, iHeight = 0, iBackground = 0;
  std::vector<RGB> aScreenMap;
  std::vector<DUMP_FRAME> aFrames;
};

// Takes lines from the caller's stream up to and including "end", so ParseDump goes on with the
// line after the map. Lines that don't start with "rgb" are passed over.
std::vector<RGB> ReadMap(std::istream& in) {
  std::vector<RGB> aMap;
  std::string sLine;
  while (std::getline(in, sLine) && sLine != "end") {
    std::istringstream line(sLine);
    std::string sWord;
    RGB rgb;
    // rgb has no starting values; it is stored only when all three numbers were read.
    if (line >> sWord && sWord == "rgb" && line >> rgb.r >> rgb.g >> rgb.b) aMap.push_back(rgb);
  }
  return aMap;
}

// Works line by line: the first two words choose the field, and the rest of the line gives its
// value. Control lines come before the image they belong to, so they are gathered in control until
// an "image #" line opens the frame.
DUMP ParseDump(const std::string& sText) {
  DUMP dump;
  std::istringstream in(sText);
  std::string sLine;
  DUMP_FRAME control;  // the graphic control of the next image
  while (std::getline(in, sLine)) {
    std::istringstream line(sLine);
    std::string a, b, c;
    line >> a >> b;
    if (a == "screen" && b == "width") line >> dump.iWidth;
    if (a == "screen" && b == "height") line >> dump.iHeight;
    if (a == "screen" && b == "background") line >> dump.iBackground;
    if (a == "screen" && b == "map") dump.aScreenMap = ReadMap(in);
    if (a == "disposal" && b == "mode") line >> control.iDisposal;
    // The delay is the second word of its line, so b already holds the number.
    if (a == "delay") control.iDelay = std::stoi(b);
    if (a == "transparent" && b == "index") line >> control.iTransparent;
    // The new frame takes the gathered control, which then goes back to the defaults. The decoder
    // instead keeps the last control in force for later frames, so the two agree for sure only on
    // files that give each frame its own.
    if (a == "image" && b == "#") dump.aFrames.push_back(control), control = DUMP_FRAME();
    // Before the first image there is no frame to fill, and back() on an empty vector is
    // undefined.
    if (dump.aFrames.empty()) continue;
    DUMP_FRAME& frame = dump.aFrames.back();
    if (a == "image" && b == "left") line >> frame.iLeft;
    if (a == "image" && b == "top") line >> frame.iTop;
    if (a == "image" && b == "map") frame.aMap = ReadMap(in);
    if (a == "image" && b == "bits") {
      // c takes the word between the two numbers, then the word after them if there is one;
      // without "hex" there, each pixel is one character.
      line >> frame.iWidth >> c >> frame.iHeight;
      const bool bHex = static_cast<bool>(line >> c) && c == "hex";
      // The row count is tested before getline, so the line after the last row is left for the
      // outer loop.
      for (int y = 0; y < frame.iHeight && std::getline(in, sLine); ++y) {
        for (int x = 0; x < frame.iWidth; ++x) {
          // In hex a pixel takes two characters: pixel 3 is at columns 6 and 7, and "1f" gives 31.
          // Otherwise it takes one, and '7' gives 7.
          frame.aiIndices.push_back(bHex ? std::stoi(sLine.substr(2 * x, 2), nullptr, 16) : sLine[x] - '0');
        }
      }
    }
  }
  return dump;
}

// What a frame's pixel must be: the map entry, all-zero entries with red 1, and
// the transparent index all zero.
BYTES ExpectedPixels(const DUMP& dump, const DUMP_FRAME& frame) {
  // A local map replaces the screen's map as a whole; the two are not mixed.
  const std::vector<RGB>& aMap = frame.aMap.empty() ? dump.aScreenMap : frame.aMap;
  BYTES aby;
  for (int i : frame.aiIndices) {
    // Tested before the map is looked up, so the colour stored at the transparent index has no
    // effect.
    if (i == frame.iTransparent) {
      Append(&aby, {0, 0, 0, 0});
      continue;
    }
    // An index past the end of the map counts as black, and so becomes 0, 0, 1, 0 below.
    RGB rgb = static_cast<size_t>(i) < aMap.size() ? aMap[i] : RGB{0, 0, 0};
    // The fourth byte is 0 for every pixel, so red 1 is what tells real black from a transparent
    // pixel.
    if (rgb.r == 0 && rgb.g == 0 && rgb.b == 0) rgb.r = 1;
    Append(&aby, {BYTE(rgb.b), BYTE(rgb.g), BYTE(rgb.r), 0});
  }
  return aby;
}

// --- hand-made files --------------------------------------------------------------

constexpr int CLEAR = -1;

// Image data: the code size byte, the codes (CLEAR for the clear code) packed
// least significant bit first at the widths the decoder's table gives them,
// then the end code, in sub-blocks.
BYTES LzwData(int m, const std::vector<int>& aiCodes) {
  // With m = 2 the clear code is 4, the end code 5, the first free code 6, and codes start 3 bits
  // wide.
  const int iClear = 1 << m;
  int iWidth = m + 1, iFree = iClear + 2;
  bool bFirst = true;
  // The stream opens with a clear code of its own; callers pass CLEAR only for a further one.
  std::vector<std::pair<int, int>> aCodes = {{iClear, iWidth}};
  for (int iCode : aiCodes) {
    if (iCode == CLEAR) {
      // The clear code itself still goes out at the old width; the reset counts from the next code
      // on.
      aCodes.push_back({iClear, iWidth});
      iWidth = m + 1, iFree = iClear + 2, bFirst = true;
      continue;
    }
    aCodes.push_back({iCode, iWidth});
    // The first code after a clear adds no table entry, each later one adds one until 4096. With m
    // = 2 the second code moves iFree to 7 and the third to 8, which no longer fits 3 bits, so the
    // fourth code is 4 bits wide. The width stops at 12.
    if (!bFirst && iFree < 4096 && ++iFree >= (1 << iWidth) && iWidth < 12) ++iWidth;
    bFirst = false;
  }
  aCodes.push_back({iClear + 1, iWidth});
  BYTES abyPacked;
  unsigned uBits = 0;
  int iCount = 0;
  // New bits go above the iCount bits still held. At most 7 are left over and a code has at most
  // 12, so 32 bits are enough. LzwData(2, {0, 1}) packs 4, 0, 1, 5 at 3 bits each into 0x44, 0x0A.
  for (auto [iCode, iBits] : aCodes) {
    uBits |= static_cast<unsigned>(iCode) << iCount;
    for (iCount += iBits; iCount >= 8; iCount -= 8, uBits >>= 8) abyPacked.push_back(static_cast<BYTE>(uBits));
  }
  // The last bits go out as a byte whose unused high bits are zero.
  if (iCount > 0) abyPacked.push_back(static_cast<BYTE>(uBits));
  BYTES aby = {static_cast<BYTE>(m)};
  // A sub-block's length is a single byte, so 300 packed bytes become blocks of 255 and 45.
  for (size_t i = 0; i < abyPacked.size(); i += 255) {
    const size_t n = std::min<size_t>(255, abyPacked.size() - i);
    aby.push_back(static_cast<BYTE>(n));
    aby.insert(aby.end(), abyPacked.begin() + i, abyPacked.begin() + i + n);
  }
  // A sub-block of length 0 ends the image data.
  aby.push_back(0);
  return aby;
}

// A screen with a 4-entry global map (black, red, green, blue) unless bNoMap.
BYTES Header(int iWidth, int iHeight, bool bNoMap = false) {
  // In 0x81 the top bit announces the global map and the low bits 1 give 2^(1+1) = 4 entries. 0x01
  // keeps that size without a map, which sets the length of the grey ramp. The 2 after it is the
  // background index.
  BYTES aby = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, BYTE(bNoMap ? 0x01 : 0x81), 2, 0};
  PutLe16(&aby, 6, static_cast<unsigned>(iWidth));
  PutLe16(&aby, 8, static_cast<unsigned>(iHeight));
  if (!bNoMap) Append(&aby, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  return aby;
}
// Disposal sits in iFlags from bit 2 up, and bit 0 switches iTransparent on: 2 << 2 | 1 is
// disposal 2 with a transparent index. The delay is stored low byte first, and the last 0 ends the
// extension.
BYTES Control(int iFlags, int iDelay, int iTransparent) {
  return {0x21, 0xF9, 4, BYTE(iFlags), BYTE(iDelay), BYTE(iDelay >> 8), BYTE(iTransparent), 0};
}
// Left and top stay 0. In iPacked 0x40 means interlaced and 0x80 a local map of 2^(low three bits
// + 1) entries, which the caller must put between this and the image data.
BYTES Descriptor(int iWidth, int iHeight, int iPacked = 0) {
  BYTES aby = {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, BYTE(iPacked)};
  PutLe16(&aby, 5, static_cast<unsigned>(iWidth));
  PutLe16(&aby, 7, static_cast<unsigned>(iHeight));
  return aby;
}
// Works on its own copy and drops the last n bytes; n must not be larger than the size.
BYTES Cut(BYTES aby, size_t n) {
  aby.erase(aby.end() - static_cast<std::ptrdiff_t>(n), aby.end());
  return aby;
}
BYTES Gif(std::initializer_list<BYTES> parts) {
  BYTES aby;
  for (const BYTES& part : parts) Append(&aby, part);
  return aby;
}

// Entries 0 to 3 of Header's global map as the decoder gives them: blue, green, red, 0. BLACK has
// its red raised to 1.
const BYTES BLACK = {0, 0, 1, 0}, RED = {0, 0, 255, 0}, GREEN = {0, 255, 0, 0}, BLUE = {255, 0, 0, 0};
BYTES Px(std::initializer_list<BYTES> pixels) { return Gif(pixels); }

// The pointers still belong to the image and are dead once FreeGifFrames has run.
std::vector<const GIF_FRAME*> Frames(const GIF_IMAGE* pImage) {
  std::vector<const GIF_FRAME*> a;
  for (const GIF_FRAME* p = pImage->pFrames; p != nullptr; p = p->pNext) a.push_back(p);
  return a;
}
BYTES PixelsOf(const GIF_FRAME* p) { return BYTES(p->pbyPixels, p->pbyPixels + 4 * p->wWidth * p->wHeight); }

// Frees what a successful decode hands over, so the sweep can call it again and again. pImage
// starts null, so the check after a failure shows that the decoder left nothing there.
int StatusOf(const BYTES& abyFile) {
  GIF_IMAGE* pImage = nullptr;
  const int iStatus = DecodeGifFrames(abyFile.data(), abyFile.size(), 0, &pImage);
  if (iStatus == 0) FreeGifFrames(pImage);
  EXPECT_TRUE(iStatus == 0 || pImage == nullptr) << "a failed decode hands over nothing";
  return iStatus;
}

}  // namespace

TEST(GifDecoder, FramesMatchGiflibsDumpOfFilesPillowWrites) {
  SKIP_WITHOUT_PILLOW();
  SKIP_UNLESS(HaveProgram("/usr/bin/gifbuild"), "giflib-tools");
  struct CASE {
    const char* pcWhat;
    const char* pcScript;
  } asCases[] = {
      {"three frames: delays, disposal, transparency, a local map",
       "r = random.Random(2)\n"
       "fs = []\n"
       "for k in range(3):\n"
       "  im = Image.new('P', (9, 5)); im.putpalette([(i * 7 + 40 * k) % 256 for i in range(768)])\n"
       "  im.putdata([r.randrange(6) if k != 1 or i % 9 > 3 else 0 for i in range(45)])\n"
       "  fs.append(im)\n"
       "fs[0].save('out.gif', save_all=True, append_images=fs[1:], duration=[30, 40, 50], disposal=[0, 1, 2],"
       " transparency=0, loop=0)"},
      {"interlaced, 11 rows, 70 colours",
       "im = Image.new('P', (20, 11)); im.putpalette([(i * 5) % 256 for i in range(768)])\n"
       "im.putdata([(i * 7 + i // 20) % 70 for i in range(220)])\n"
       "im.save('out.gif', interlace=True)"},
      {"256 colours of noise: the code table fills and is cleared",
       "r = random.Random(9)\n"
       "im = Image.new('P', (120, 90)); im.putpalette([r.randrange(256) for i in range(768)])\n"
       "im.putdata([r.randrange(256) for i in range(120 * 90)])\n"
       "im.save('out.gif')"},
  };
  for (const CASE& c : asCases) {
    // A new directory for each case, so an out.gif or dump.txt of the case before can't be taken
    // for this one's.
    TempDir dir;
    ASSERT_TRUE(RunPython(dir, c.pcScript)) << c.pcWhat;
    ASSERT_TRUE(RunIn(dir, "gifbuild -d out.gif >dump.txt")) << c.pcWhat;
    const DUMP dump = ParseDump(ReadWholeFile(dir.File("dump.txt")));
    const BYTES abyFile = ReadBytes(dir.File("out.gif"));
    GIF_IMAGE* pImage = nullptr;
    // The tag 77 is an arbitrary caller's value that must come back in dwTag.
    ASSERT_EQ(DecodeGifFrames(abyFile.data(), abyFile.size(), 77, &pImage), 0) << c.pcWhat;
    EXPECT_EQ(pImage->dwTag, 77u);
    EXPECT_EQ(pImage->wWidth, dump.iWidth);
    EXPECT_EQ(pImage->wHeight, dump.iHeight);
    const std::vector<const GIF_FRAME*> apFrames = Frames(pImage);
    // Must stop the test here, since the loop below indexes both lists with the same i.
    ASSERT_EQ(apFrames.size(), dump.aFrames.size()) << c.pcWhat;
    for (size_t i = 0; i < apFrames.size(); ++i) {
      const GIF_FRAME* p = apFrames[i];
      const DUMP_FRAME& want = dump.aFrames[i];
      // Checks the backward links against the order found by following pNext; the first frame has
      // no predecessor.
      EXPECT_EQ(p->pPrev, i == 0 ? nullptr : apFrames[i - 1]);
      EXPECT_EQ(p->wLeft, want.iLeft) << c.pcWhat << " frame " << i;
      EXPECT_EQ(p->wTop, want.iTop) << c.pcWhat << " frame " << i;
      EXPECT_EQ(p->wWidth, want.iWidth) << c.pcWhat << " frame " << i;
      EXPECT_EQ(p->wHeight, want.iHeight) << c.pcWhat << " frame " << i;
      EXPECT_EQ(p->wDelay, want.iDelay) << c.pcWhat << " frame " << i;
      EXPECT_EQ(p->wDisposal, want.iDisposal) << c.pcWhat << " frame " << i;
      EXPECT_EQ(p->bTransparent, want.iTransparent >= 0 ? 1 : 0) << c.pcWhat << " frame " << i;
      EXPECT_EQ(PixelsOf(p), ExpectedPixels(dump, want)) << c.pcWhat << " frame " << i;
    }
    FreeGifFrames(pImage);
  }
}

TEST(GifDecoder, DefaultsBlackEntriesGreyRampAndGraphicControlThatStaysInForce) {
  // No image at all: success and no frame.
  GIF_IMAGE* pImage = nullptr;
  BYTES abyFile = Gif({Header(2, 1), {0x3B}});
  ASSERT_EQ(DecodeGifFrames(abyFile.data(), abyFile.size(), 0, &pImage), 0);
  EXPECT_EQ(pImage->pFrames, nullptr);
  EXPECT_EQ(pImage->dwBackground, 0x0000FF00u) << "background entry 2, green";
  FreeGifFrames(pImage);

  // Frame 1 has no graphic control: delay 10, disposal 0. The extension before
  // frame 2 (disposal 2, delay 7, index 1 transparent) holds for frame 3 too,
  // which has a local map of its own.
  abyFile = Gif({Header(2, 1), Descriptor(2, 1), LzwData(2, {0, 1}),
                 Control(2 << 2 | 1, 7, 1), Descriptor(2, 1), LzwData(2, {1, 2}),
                 Descriptor(2, 1, 0x80), {0, 0, 0, 9, 9, 9}, LzwData(1, {0, 1}), {0x3B}});
  ASSERT_EQ(DecodeGifFrames(abyFile.data(), abyFile.size(), 0, &pImage), 0);
  const std::vector<const GIF_FRAME*> apFrames = Frames(pImage);
  ASSERT_EQ(apFrames.size(), 3u);
  EXPECT_EQ(PixelsOf(apFrames[0]), Px({BLACK, RED}));
  EXPECT_EQ(apFrames[0]->wDelay, 10);
  EXPECT_EQ(apFrames[0]->wDisposal, 0);
  EXPECT_EQ(apFrames[0]->bTransparent, 0);
  // Index 1 would be red in the global map, but the control makes it transparent; index 2 keeps
  // its green.
  EXPECT_EQ(PixelsOf(apFrames[1]), Px({{0, 0, 0, 0}, GREEN}));
  EXPECT_EQ(apFrames[2]->wDelay, 7);
  EXPECT_EQ(apFrames[2]->wDisposal, 2);
  EXPECT_EQ(PixelsOf(apFrames[2]), Px({BLACK, {0, 0, 0, 0}})) << "local map: black fixed, index 1 transparent";
  FreeGifFrames(pImage);

  // Without a global map, a grey ramp of 2^(n+1) entries; and the global map
  // is whole again after a frame that made an entry transparent.
  abyFile = Gif({Header(3, 1, true), Control(1, 0, 2), Descriptor(3, 1), LzwData(2, {0, 2, 3}),
                 Control(0, 0, 0), Descriptor(3, 1), LzwData(2, {2, 3, 3}), {0x3B}});
  ASSERT_EQ(DecodeGifFrames(abyFile.data(), abyFile.size(), 0, &pImage), 0);
  // Index 0 of the ramp is black and gets red 1, index 2 is transparent, and index 3 is grey 3.
  EXPECT_EQ(PixelsOf(pImage->pFrames), Px({BLACK, {0, 0, 0, 0}, {3, 3, 3, 0}}));
  // The second control has bit 0 clear, so index 2 shows its grey again.
  EXPECT_EQ(PixelsOf(pImage->pFrames->pNext), Px({{2, 2, 2, 0}, {3, 3, 3, 0}, {3, 3, 3, 0}}));
  FreeGifFrames(pImage);
}

TEST(GifDecoder, InterlacedRowsAndCodesThatExtendThePreviousString) {
  // Height 3: rows come in the order 0, 2, 1. Code 6 (the next free code)
  // stands for the previous string and its own first character.
  BYTES abyFile = Gif({Header(2, 3), Descriptor(2, 3, 0x40), LzwData(2, {1, 6, 3, 3, 3}), {0x3B}});
  GIF_IMAGE* pImage = nullptr;
  ASSERT_EQ(DecodeGifFrames(abyFile.data(), abyFile.size(), 0, &pImage), 0);
  // Code 1 gives red, code 6 gives red twice, then come three blues. The stored rows are red red,
  // red blue, blue blue, and the last of them belongs in the middle of the picture.
  EXPECT_EQ(PixelsOf(pImage->pFrames), Px({RED, RED, BLUE, BLUE, RED, BLUE}));
  FreeGifFrames(pImage);
  // A code equal to the next free one right after a clear is passed over; data
  // that stop short leave the rest of the frame zero.
  abyFile = Gif({Header(3, 1), Descriptor(3, 1), LzwData(2, {6, 2}), {0x3B}});
  ASSERT_EQ(DecodeGifFrames(abyFile.data(), abyFile.size(), 0, &pImage), 0);
  // Code 6 gives no pixel, code 2 gives the one green, and the end code comes two pixels early.
  EXPECT_EQ(PixelsOf(pImage->pFrames), Px({GREEN, {0, 0, 0, 0}, {0, 0, 0, 0}}));
  FreeGifFrames(pImage);
}

// The image data of the first frame of a GIF file replaced by others.
BYTES WithFirstFrameData(const BYTES& abyGif, const BYTES& abyData) {
  size_t i = 13;
  if ((abyGif[10] & 0x80) != 0) i += 3u * (2u << (abyGif[10] & 7));
  while (i < abyGif.size() && abyGif[i] == 0x21) {
    for (i += 2; i < abyGif.size() && abyGif[i] != 0; i += 1u + abyGif[i]) {}
    ++i;
  }
  EXPECT_TRUE(i < abyGif.size() && abyGif[i] == 0x2C) << "no image descriptor at " << i;
  size_t nData = i + 10;
  if ((abyGif[i + 9] & 0x80) != 0) nData += 3u * (2u << (abyGif[i + 9] & 7));
  size_t nEnd = nData + 1;
  while (nEnd < abyGif.size() && abyGif[nEnd] != 0) nEnd += 1u + abyGif[nEnd];
  BYTES aby(abyGif.begin(), abyGif.begin() + static_cast<std::ptrdiff_t>(nData));
  Append(&aby, abyData);
  aby.insert(aby.end(), abyGif.begin() + static_cast<std::ptrdiff_t>(nEnd + 1), abyGif.end());
  return aby;
}

// A Pillow file whose frame's codes give three pixels, then the end code: the
// three are Pillow's, and every pixel Pillow leaves unwritten is zero here.
TEST(GifDecoder, AFrameWhoseCodesEndEarlyKeepsWhatTheyGiveAndTheRestZero) {
  SKIP_WITHOUT_PILLOW();
  TempDir dir;
  ASSERT_TRUE(RunPython(dir,
                        "im = Image.new('P', (40, 30)); im.putpalette([(i * 37) % 256 for i in range(768)])\n"
                        "im.putdata([(x + y) % 4 + 1 for y in range(30) for x in range(40)])\n"
                        "im.save('out.gif')"));
  const BYTES abyPillow = ReadBytes(dir.File("out.gif"));
  WriteBytes(dir.File("short.gif"), WithFirstFrameData(abyPillow, LzwData(2, {3, 1, 2})));
  ASSERT_TRUE(RunPython(dir,
                        "from PIL import ImageFile\n"
                        "ImageFile.LOAD_TRUNCATED_IMAGES = True\n"
                        "im = Image.open('short.gif'); im.load()\n"
                        "open('ref.idx', 'wb').write(im.tobytes())\n"
                        "open('ref.rgb', 'wb').write(im.convert('RGB').tobytes())"));
  const BYTES abyIndices = ReadBytes(dir.File("ref.idx")), abyRgb = ReadBytes(dir.File("ref.rgb"));
  ASSERT_EQ(abyIndices.size(), 40u * 30u);
  const BYTES abyFile = ReadBytes(dir.File("short.gif"));
  GIF_IMAGE* pImage = nullptr;
  ASSERT_EQ(DecodeGifFrames(abyFile.data(), abyFile.size(), 0, &pImage), 0);
  ASSERT_NE(pImage->pFrames, nullptr);
  ASSERT_EQ(pImage->pFrames->wWidth * pImage->pFrames->wHeight, 40 * 30);
  const BYTES abyOurs = PixelsOf(pImage->pFrames);
  FreeGifFrames(pImage);
  size_t nWritten = 0;
  for (size_t i = 0; i < abyIndices.size(); ++i) {
    const BYTES abyPixel(abyOurs.begin() + 4 * i, abyOurs.begin() + 4 * i + 4);
    if (abyIndices[i] == 0) {
      ASSERT_EQ(abyPixel, BYTES(4, 0)) << "pixel " << i;
      continue;
    }
    ++nWritten;
    EXPECT_EQ(abyPixel, (BYTES{abyRgb[3 * i + 2], abyRgb[3 * i + 1], abyRgb[3 * i], 0})) << "pixel " << i;
  }
  EXPECT_EQ(nWritten, 3u);
}

TEST(GifDecoder, DamagedFilesFailCleanly) {
  const BYTES abyImage = Gif({Descriptor(2, 1), LzwData(2, {0, 1})});
  struct CASE {
    const char* pcWhat;
    BYTES abyFile;
    int iStatus;
  } asCases[] = {
      {"signature GIF88a", Gif({{'G', 'I', 'F', '8', '8', 'a'}, BYTES(7, 0), {0x3B}}), 239},
      {"screen descriptor cut", BYTES{'G', 'I', 'F', '8', '7', 'a', 1, 0, 1}, 239},
      {"global map cut", Cut(Header(2, 1), 1), 239},
      {"graphic control of 5 bytes", Gif({Header(2, 1), {0x21, 0xF9, 5, 0, 0, 0, 0, 0, 0}, abyImage}), 239},
      {"extension cut after its label", Gif({Header(2, 1), {0x21, 0xFE, 3, 'a'}}), 239},
      {"image descriptor cut", Gif({Header(2, 1), {0x2C, 0, 0, 0}}), 239},
      {"local map cut", Gif({Header(2, 1), Descriptor(2, 1, 0x81), {1, 2, 3}}), 239},
      {"sub-block past the data", Gif({Header(2, 1), Descriptor(2, 1), {2, 9, 1, 2}}), 239},
      {"code size 9", Gif({Header(2, 1), Descriptor(2, 1), {9, 2, 0, 0, 0}, {0x3B}}), 239},
      {"code size 12", Gif({Header(2, 1), Descriptor(2, 1), {12, 2, 0, 0, 0}, {0x3B}}), 239},
      {"code past the next free code", Gif({Header(4, 1), Descriptor(4, 1), LzwData(2, {1, 7, 1}), {0x3B}}), 239},
      {"first code past the table after a clear",
       Gif({Header(4, 1), Descriptor(4, 1), LzwData(2, {1, 2, CLEAR, 7}), {0x3B}}), 239},
      {"no trailer after the image", Gif({Header(2, 1), abyImage}), 0},
      {"stray bytes between blocks", Gif({Header(2, 1), {0x00, 0x99}, abyImage, {0x3B}}), 0},
      {"frame far larger than its two codes: the rest zero",
       Gif({Header(2, 1), Descriptor(4000, 4000), LzwData(2, {0, 1}), {0x3B}}), 0},
      {"largest frame, no data", Gif({Header(2, 1), Descriptor(0xFFFF, 0xFFFF), {2, 0}, {0x3B}}), 185},
      // Each frame fits the pixel cap, the two together do not.
      {"frames past the pixel cap together",
       Gif({Header(2, 1), Descriptor(6000, 6000), LzwData(2, {0}), Descriptor(6000, 6000), LzwData(2, {0}), {0x3B}}),
       185},
  };
  for (const CASE& c : asCases) EXPECT_EQ(StatusOf(c.abyFile), c.iStatus) << c.pcWhat;
  EXPECT_EQ(DecodeGifFrames(abyImage.data(), abyImage.size(), 0, nullptr), 202);
}

TEST(GifDecoder, EveryCutAndChangedByteFailsCleanly) {
  // Brings together a control, an interlaced frame, codes for longer strings, a step from 3 to 4
  // bits, a comment extension and a local map, so that the sweep damages each of them.
  const BYTES abyGood = Gif({Header(4, 3), Control(5, 7, 1), Descriptor(4, 3, 0x40), LzwData(2, {1, 6, 3, 3, 7, 0, 9}),
                             {0x21, 0xFE, 2, 'h', 'i', 0}, Descriptor(2, 1, 0x80), {0, 0, 0, 9, 9, 9},
                             LzwData(1, {0, 1}), {0x3B}});
  // The sweep only means something if the undamaged file decodes.
  ASSERT_EQ(StatusOf(abyGood), 0);
  SweepDamage(abyGood, StatusOf, {0, 185, 239});
}
