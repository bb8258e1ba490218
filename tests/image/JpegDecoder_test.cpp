// The JPEG decoder against libjpeg-turbo's djpeg (integer DCT, chroma
// replicated) on files cjpeg and jpegtran write, and on hand-made files whose
// tables and scans are known bit by bit.
#include "image/JpegDecoder.h"

#include <cmath>
#include <set>

#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "image/ImageFixtures.h"

namespace {

// The status and reason start at values the tests never expect, so an output the decoder left
// unwritten shows up as a mismatch.
struct DECODED {
  int iStatus = -1;
  BYTE byReason = 0xEE;
  BYTES abyPixels;
  DWORD dwWidth = 0, dwHeight = 0;
};

// Runs the decoder once and turns its raw buffer into a BYTES copy, so that the tests need not
// free anything. The outputs are handed back after a failure too, because the refusal tests read
// the reason.
DECODED Decode(const BYTES& abyFile) {
  DECODED out;
  BYTE* pbyPixels = nullptr;
  QWORD qwSize = 0;
  // The height pointer goes before the width pointer. Both are DWORD*, so the compiler would not
  // notice them swapped.
  out.iStatus =
      DecodeJpeg(abyFile.data(), abyFile.size(), &pbyPixels, &qwSize, &out.dwHeight, &out.dwWidth, &out.byReason);
  if (out.iStatus == IMAGE_STATUS_SUCCESS) {
    // The width is widened to 64 bits before the multiplication; a product of DWORDs would wrap
    // for large sides.
    EXPECT_EQ(qwSize, QWORD{out.dwWidth} * out.dwHeight * 4);
    // The copy has to be made before ZYRFree releases the decoder's buffer.
    out.abyPixels.assign(pbyPixels, pbyPixels + qwSize);
    ZYRFree(pbyPixels);
  } else {
    // A failed decode must leave the pointer null, since nothing is freed on this path.
    EXPECT_EQ(pbyPixels, nullptr);
  }
  return out;
}

// A 37 x 23 picture with smooth parts, edges and saturated corners, as PPM.
void WriteSourcePpm(const std::string& sPath) {
  // Neither 37 nor 23 is a multiple of 8 or 16, so the units at the right and bottom edges reach
  // past the picture and the decoder has to clip them.
  std::string s = "P6\n37 23\n255\n";
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x) {
      // Cells of 6 x 5 pixels do not line up with the 8 x 8 blocks, which puts sharp edges inside
      // blocks.
      const bool bEdge = (x / 6 + y / 5) % 2 == 0;
      s += static_cast<char>(std::min(255, x * 7));
      s += static_cast<char>(bEdge ? 230 : y * 9);
      s += static_cast<char>(x > 30 ? 255 : (x * y * 3) % 256);
    }
  }
  WriteWholeFile(sPath, s);
}

// djpeg's PPM or PGM as red, green, blue bytes.
BYTES ReadPnmAsRgb(const std::string& sPath) {
  // The whole file goes into a string because the samples may be any byte, including 0; sscanf
  // below only needs the text header in front of them.
  const std::string s = ReadWholeFile(sPath);
  int iWidth = 0, iHeight = 0, iMax = 0, iRead = 0;
  char acMagic[3] = {};
  // %n stores how many characters were read but does not count as a conversion, so a good header
  // gives 4. A bad one gives an empty result, which the caller's size comparison catches.
  if (std::sscanf(s.c_str(), "%2s %d %d %d%n", acMagic, &iWidth, &iHeight, &iMax, &iRead) != 4) return {};
  const bool bGrey = std::string(acMagic) == "P5";
  BYTES aby;
  // Exactly one whitespace byte separates the maximum value from the samples, hence iRead + 1.
  for (size_t i = iRead + 1; i < s.size(); ++i) {
    // A grey sample is written three times, so that P5 and P6 files compare in the same layout.
    for (int n = 0; n < (bGrey ? 3 : 1); ++n) aby.push_back(static_cast<BYTE>(s[i]));
  }
  return aby;
}

// --- hand-made files: 8 x 8 units of one component, every quantizer 1 -------------

BYTES Segment(BYTE byMarker, const BYTES& abyBody) {
  // The length is stored high byte first and counts its own two bytes but not the marker: a
  // 65-byte body gives 67, stored as 00h 43h.
  BYTES aby = {0xFF, byMarker, BYTE((abyBody.size() + 2) >> 8), BYTE(abyBody.size() + 2)};
  Append(&aby, abyBody);
  return aby;
}

// Each field is the body of one segment without its marker and length. A test changes bytes in a
// copy, and Bytes() works out the lengths again, so a body that grows or shrinks still gets a
// matching length.
struct HAND_JPEG {
  // Byte 0 holds the precision (high half, 0 for 8 bits) and the table number (low half); 64
  // quantizers of 1 follow, so coefficients pass through unscaled.
  BYTES abyQuant = [] { BYTES a(65, 1); a[0] = 0x00; return a; }();
  // In order: 8-bit precision, height 8, width 16, one component, then its id 1, factors 1 x 1 and
  // quantization table 0.
  BYTES abyFrame = {8, 0, 8, 0, 16, 1, 1, 0x11, 0};  // 16 x 8: two units
  // DC: '0' is category 0. AC: '00' ends the block, '01' is run 15 size 1.
  BYTES abyDc = {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
  // 10h means class 1 (AC), table 0. The sixteen counts announce two codes of length 2, which go
  // to the symbols 00h and F1h in that order.
  BYTES abyAc = {0x10, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF1};
  // One component, id 1, using DC table 0 and AC table 0, with the full spectral range 0 to 63.
  BYTES abyScan = {1, 1, 0x00, 0, 63, 0};
  BYTES abyExtra;  // segments before the scan header
  // The two units use six of the eight bits.
  BYTES abyData = {0x00};  // '000' per flat block (DC 0, end of block)

  // The order matters: the tables and the frame must stand before the scan header that refers to
  // them, and the entropy-coded data follow that header directly, without a length of their own.
  BYTES Bytes() const {
    BYTES aby = {0xFF, 0xD8};
    Append(&aby, abyExtra);
    Append(&aby, Segment(0xDB, abyQuant));
    Append(&aby, Segment(0xC0, abyFrame));
    Append(&aby, Segment(0xC4, abyDc));
    Append(&aby, Segment(0xC4, abyAc));
    Append(&aby, Segment(0xDA, abyScan));
    Append(&aby, abyData);
    Append(&aby, {0xFF, 0xD9});
    return aby;
  }
};

}  // namespace

TEST(JpegDecoder, MatchesDjpegWithIntegerDctAndReplicatedChroma) {
  // The files differ in sampling factors and restart intervals. At 2 x 2 a unit covers 16 x 16
  // pixels, so 37 x 23 takes three units across and two down, the outer ones only partly visible.
  SKIP_UNLESS(HaveProgram("/usr/bin/cjpeg") && HaveProgram("/usr/bin/djpeg"), "libjpeg-turbo-progs");
  // Both passes and the colour conversion truncate where libjpeg rounds: up to
  // 2 levels of luma and chroma each, which the blue factor 1.77 stretches.
  // The cosine of 7 pi / 16 enters every odd frequency: with 500 in place of
  // 400 every case here fails (greyscale off by 9, colour by 12 and more).
  struct CASE {
    const char* pcWhat;
    const char* pcOptions;
    // The first bound catches a single pixel that is far off, the second a small shift spread over
    // the whole picture.
    int iMaxDifference;
    double dMeanDifference;
  } asCases[] = {
      {"greyscale", "-grayscale", 4, 1.0},
      {"greyscale with 2 x 2 factors", "-grayscale -sample 2x2", 4, 1.0},
      {"4:4:4", "-sample 1x1", 10, 2.0},
      {"4:2:2", "-sample 2x1", 10, 2.0},
      {"4:2:0 (17 and more columns in 16-pixel units)", "-sample 2x2", 10, 2.0},
      {"4:2:0 with a restart marker every unit", "-sample 2x2 -restart 1B", 10, 2.0},
      {"4:4:4 with restarts every row", "-sample 1x1 -restart 1", 10, 2.0},
  };
  for (const CASE& c : asCases) {
    TempDir dir;
    WriteSourcePpm(dir.File("src.ppm"));
    // With -optimize cjpeg writes Huffman tables made for this picture instead of the standard
    // ones, so the decoder has to build its codes from the file.
    ASSERT_TRUE(RunIn(dir, std::string("cjpeg -quality 90 -optimize ") + c.pcOptions + " src.ppm >out.jpg"));
    // -nosmooth makes djpeg replicate chroma samples; its default smooth upsampling would differ
    // from the decoder at every colour edge.
    ASSERT_TRUE(RunIn(dir, "djpeg -dct int -nosmooth -pnm out.jpg >ref.pnm"));
    const DECODED d = Decode(ReadBytes(dir.File("out.jpg")));
    ASSERT_EQ(d.iStatus, 0) << c.pcWhat;
    EXPECT_EQ(d.byReason, JPEG_REASON_END_OF_IMAGE) << c.pcWhat;
    EXPECT_EQ(d.dwWidth, 37u);
    EXPECT_EQ(d.dwHeight, 23u);
    const BYTES abyOurs = RgbOf(d.abyPixels.data(), 37 * 23), abyRef = ReadPnmAsRgb(dir.File("ref.pnm"));
    // This has to stop the test on a mismatch, because the loop below indexes both arrays with one
    // counter.
    ASSERT_EQ(abyOurs.size(), abyRef.size()) << c.pcWhat;
    double dSum = 0;
    for (size_t i = 0; i < abyOurs.size(); ++i) dSum += std::abs(int{abyOurs[i]} - int{abyRef[i]});
    EXPECT_LE(MaxDifference(abyOurs, abyRef), c.iMaxDifference) << c.pcWhat;
    EXPECT_LE(dSum / abyOurs.size(), c.dMeanDifference) << c.pcWhat;
    // A greyscale file must give equal blue, green and red in each pixel, which the tolerances
    // above would not prove.
    if (std::string(c.pcOptions).find("-grayscale") != std::string::npos) {
      for (size_t i = 0; i < d.abyPixels.size(); i += 4) {
        ASSERT_TRUE(d.abyPixels[i] == d.abyPixels[i + 1] && d.abyPixels[i] == d.abyPixels[i + 2]) << c.pcWhat;
      }
    }
  }
}

// Sampling 1x1 keeps a unit at 8 x 8 pixels, so the picture is five units across and three down
// and the decoded part can be told by columns.
TEST(JpegDecoder, ScansThatEndEarlyLeaveTheRestZero) {
  SKIP_UNLESS(HaveProgram("/usr/bin/cjpeg"), "libjpeg-turbo-progs");
  TempDir dir;
  WriteSourcePpm(dir.File("src.ppm"));
  ASSERT_TRUE(RunIn(dir, "cjpeg -quality 90 -sample 1x1 src.ppm >out.jpg"));
  const BYTES abyFile = ReadBytes(dir.File("out.jpg"));
  const DECODED whole = Decode(abyFile);
  ASSERT_EQ(whole.iStatus, 0);
  // The scan cut after a few units but still ended by FFh D9h: reason 7.
  size_t nScan = 0;
  for (size_t i = 0; i + 1 < abyFile.size(); ++i) {
    // The segment length counts itself, so the marker's position plus 2 plus the length is the
    // first byte of scan data.
    if (abyFile[i] == 0xFF && abyFile[i + 1] == 0xDA) nScan = i + 2 + (abyFile[i + 2] << 8 | abyFile[i + 3]);
  }
  // Makes sure that the cut after 300 bytes really drops scan data.
  ASSERT_GT(abyFile.size(), nScan + 400);
  BYTES abyCut(abyFile.begin(), abyFile.begin() + nScan + 300);
  Append(&abyCut, {0xFF, 0xD9});
  const DECODED cut = Decode(abyCut);
  ASSERT_EQ(cut.iStatus, 0);
  EXPECT_EQ(cut.byReason, JPEG_REASON_END_OF_IMAGE);
  // 32 bytes are eight pixels of four bytes, the width of one unit.
  EXPECT_EQ(BYTES(cut.abyPixels.begin(), cut.abyPixels.begin() + 32), BYTES(whole.abyPixels.begin(), whole.abyPixels.begin() + 32))
      << "the first unit's top row is as in the whole file";
  EXPECT_EQ(BYTES(cut.abyPixels.end() - 4 * 37, cut.abyPixels.end()), BYTES(4 * 37, 0)) << "the bottom row stays zero";
  // A restart interval of 4 with no markers in the data: reason 9 at the fifth
  // unit, the first four decoded.
  BYTES abyRestart = {0xFF, 0xD8, 0xFF, 0xDD, 0, 4, 0, 4};
  // The DDh segment goes right behind the start marker; copying from byte 2 keeps that marker from
  // appearing twice.
  abyRestart.insert(abyRestart.end(), abyFile.begin() + 2, abyFile.end());
  const DECODED restart = Decode(abyRestart);
  ASSERT_EQ(restart.iStatus, 0);
  EXPECT_EQ(restart.byReason, JPEG_REASON_RESTART_MISSING);
  EXPECT_EQ(BYTES(restart.abyPixels.begin(), restart.abyPixels.begin() + 4 * 32),
            BYTES(whole.abyPixels.begin(), whole.abyPixels.begin() + 4 * 32));
  // Four units cover columns 0 to 31. The remaining five columns of the top row belong to the
  // fifth unit, which is never decoded.
  EXPECT_EQ(BYTES(restart.abyPixels.begin() + 4 * 32, restart.abyPixels.begin() + 4 * 37), BYTES(4 * 5, 0));
}

// The offset of each marker segment of a JPEG file up to its scan header, by marker.
std::vector<std::pair<BYTE, size_t>> SegmentsOf(const BYTES& abyFile) {
  std::vector<std::pair<BYTE, size_t>> aSegments;
  for (size_t i = 2; i + 3 < abyFile.size();) {
    const BYTE byMarker = abyFile[i + 1];
    aSegments.push_back({byMarker, i});
    if (byMarker == 0xDA) break;
    i += 2u + (abyFile[i + 2] << 8 | abyFile[i + 3]);
  }
  return aSegments;
}

// Pillow's reading of a file as red, green, blue bytes.
BYTES PillowReads(const TempDir& dir, const BYTES& abyFile) {
  WriteBytes(dir.File("in.jpg"), abyFile);
  return PillowRgb(dir, "in.jpg");
}

// Files Pillow writes (4:4:4, so that no chroma upsampling differs), changed
// in two ways a sound baseline file may be: a scan that stops after a few
// units but still ends with FFh D9h, and DC tables 2 and 3 defined after the
// AC tables that the scan uses.
TEST(JpegDecoder, PillowFilesWithAShortScanOrSpareDcTablesDecodeAsPillowReadsThem) {
  SKIP_WITHOUT_PILLOW();
  TempDir dir;
  ASSERT_TRUE(RunPython(dir,
                        "im = Image.new('RGB', (64, 48))\n"
                        "im.putdata([(min(255, 40 + x * 3), 60 + y * 3, (x * y) % 150 + 60)"
                        " for y in range(48) for x in range(64)])\n"
                        "im.save('out.jpg', quality=90, subsampling=0)"));
  const BYTES abyFile = ReadBytes(dir.File("out.jpg"));
  const std::vector<std::pair<BYTE, size_t>> aSegments = SegmentsOf(abyFile);
  ASSERT_EQ(aSegments.back().first, 0xDA);
  const size_t nScanHeader = aSegments.back().second;
  const size_t nScan = nScanHeader + 2 + (abyFile[nScanHeader + 2] << 8 | abyFile[nScanHeader + 3]);

  // 20 bytes of a scan of 48 units: the units before the cut are Pillow's,
  // every later one zero.
  BYTES abyCut(abyFile.begin(), abyFile.begin() + static_cast<std::ptrdiff_t>(nScan + 20));
  Append(&abyCut, {0xFF, 0xD9});
  const DECODED cut = Decode(abyCut);
  ASSERT_EQ(cut.iStatus, 0);
  EXPECT_EQ(cut.byReason, JPEG_REASON_END_OF_IMAGE);
  const BYTES abyWhole = PillowReads(dir, abyFile), abyOurs = RgbOf(cut.abyPixels.data(), 64 * 48);
  ASSERT_EQ(abyWhole.size(), abyOurs.size());
  auto UnitRgb = [](const BYTES& abyRgb, int iUnit) {
    BYTES aby;
    for (int y = 0; y < 8; ++y) {
      const size_t nAt = 3u * ((iUnit / 8 * 8 + y) * 64 + iUnit % 8 * 8);
      aby.insert(aby.end(), abyRgb.begin() + static_cast<std::ptrdiff_t>(nAt),
                 abyRgb.begin() + static_cast<std::ptrdiff_t>(nAt + 24));
    }
    return aby;
  };
  int iDecoded = 0;
  while (iDecoded < 48 && UnitRgb(abyOurs, iDecoded) != BYTES(192, 0)) ++iDecoded;
  EXPECT_GT(iDecoded, 0);
  EXPECT_LT(iDecoded, 48);
  for (int i = 0; i < 48; ++i) {
    if (i < iDecoded) {
      EXPECT_LE(MaxDifference(UnitRgb(abyOurs, i), UnitRgb(abyWhole, i)), 10) << "unit " << i;
    } else {
      EXPECT_EQ(UnitRgb(abyOurs, i), BYTES(192, 0)) << "unit " << i;
    }
  }

  // Copies of the DC table 0 segment renumbered 2 and 3, after every other
  // table: they must neither be refused nor replace the AC tables.
  size_t nDc0 = 0;
  for (const auto& [byMarker, nAt] : aSegments) {
    if (byMarker == 0xC4 && abyFile[nAt + 4] == 0x00) nDc0 = nAt;
  }
  ASSERT_NE(nDc0, 0u) << "Pillow wrote no DC table 0 segment of its own";
  BYTES abySpare(abyFile.begin(), abyFile.begin() + static_cast<std::ptrdiff_t>(nScanHeader));
  for (BYTE byTable : {BYTE(0x02), BYTE(0x03)}) {
    BYTES abyCopy(abyFile.begin() + static_cast<std::ptrdiff_t>(nDc0),
                  abyFile.begin() + static_cast<std::ptrdiff_t>(nDc0 + 2 + (abyFile[nDc0 + 2] << 8 | abyFile[nDc0 + 3])));
    abyCopy[4] = byTable;
    Append(&abySpare, abyCopy);
  }
  abySpare.insert(abySpare.end(), abyFile.begin() + static_cast<std::ptrdiff_t>(nScanHeader), abyFile.end());
  const DECODED spare = Decode(abySpare);
  ASSERT_EQ(spare.iStatus, 0);
  EXPECT_EQ(spare.byReason, JPEG_REASON_END_OF_IMAGE);
  const BYTES abySpareRef = PillowReads(dir, abySpare), abySpareOurs = RgbOf(spare.abyPixels.data(), 64 * 48);
  double dSum = 0;
  for (size_t i = 0; i < abySpareOurs.size() && i < abySpareRef.size(); ++i) {
    dSum += std::abs(int{abySpareOurs[i]} - int{abySpareRef[i]});
  }
  EXPECT_LE(MaxDifference(abySpareOurs, abySpareRef), 10);
  EXPECT_LE(dSum / abySpareOurs.size(), 2.0);
}

TEST(JpegDecoder, ProgressiveAndOtherFramesAreRefused) {
  SKIP_UNLESS(HaveProgram("/usr/bin/cjpeg") && HaveProgram("/usr/bin/jpegtran"), "libjpeg-turbo-progs");
  TempDir dir;
  WriteSourcePpm(dir.File("src.ppm"));
  // One file is coded as progressive from the start; the other is a baseline file whose
  // coefficients jpegtran rearranges into progressive scans.
  ASSERT_TRUE(RunIn(dir, "cjpeg -progressive src.ppm >p.jpg && cjpeg src.ppm | jpegtran -progressive >t.jpg"));
  ASSERT_TRUE(RunIn(dir, "cjpeg -arithmetic src.ppm >a.jpg"));
  for (const char* pcFile : {"p.jpg", "t.jpg", "a.jpg"}) {
    const DECODED d = Decode(ReadBytes(dir.File(pcFile)));
    EXPECT_EQ(d.iStatus, 239) << pcFile;
    EXPECT_EQ(d.byReason, JPEG_REASON_FRAME_NOT_SUPPORTED) << pcFile;
  }
}

// Every case starts from a copy of the flat file and swaps in its own data bits, so the expected
// pixels and reasons can be worked out by hand.
TEST(JpegDecoder, HandMadeScansDecodeBitByBit) {
  HAND_JPEG flat;
  DECODED d = Decode(flat.Bytes());
  ASSERT_EQ(d.iStatus, 0);
  EXPECT_EQ(d.byReason, JPEG_REASON_END_OF_IMAGE);
  for (size_t i = 0; i < d.abyPixels.size(); i += 4) {
    // All coefficients are 0, so each sample is just the level shift of 128; the fourth byte is 0.
    ASSERT_EQ(BYTES(d.abyPixels.begin() + i, d.abyPixels.begin() + i + 4), (BYTES{128, 128, 128, 0}));
  }
  // Sixteen 1 bits (stuffed FFh 00h twice) match no code: reason 8, nothing stored.
  HAND_JPEG lying = flat;
  // FFh 00h in scan data stands for one data byte FFh, so these four bytes give sixteen 1 bits.
  lying.abyData = {0xFF, 0x00, 0xFF, 0x00};
  d = Decode(lying.Bytes());
  EXPECT_EQ(d.iStatus, 0);
  EXPECT_EQ(d.byReason, JPEG_REASON_CODE_TOO_LONG);
  // The call still succeeds and returns the full 16 x 8 buffer of 512 bytes, all zero.
  EXPECT_EQ(d.abyPixels, BYTES(16 * 8 * 4, 0));
  // Run 15 size 1 four times walks past position 63: reason 10.
  HAND_JPEG past = flat;
  // After the DC code '0', each 011 is code 01 plus the value bit 1. Skipping 15 places from
  // position 1 lands on 16, then 32, 48 and 64, and 64 is outside the block.
  past.abyData = {0x36, 0xDB, 0x7F};  // 0 011 011 011 011, then 1s
  EXPECT_EQ(Decode(past.Bytes()).byReason, JPEG_REASON_COEFFICIENT_PAST_63);
  // A DC difference of +40 (category 6) in the first unit only carries over
  // through the predictor to the second: 40 x 1448 >> 12 = 14, 14 x 1448 >> 12
  // = 4, so both units are 132.
  HAND_JPEG bright = flat;
  bright.abyDc = {0x00, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x06};  // '00' cat 0, '01' cat 6
  // 101000 is 40; its leading 1 marks a positive value, as category 6 covers 32 to 63 and their
  // negatives. The second unit has difference 0 and the last two bits are padding.
  bright.abyData = {0x68, 0x03};  // 01 101000 00 | 00 00 | 11
  d = Decode(bright.Bytes());
  ASSERT_EQ(d.iStatus, 0);
  EXPECT_EQ(d.byReason, JPEG_REASON_END_OF_IMAGE);
  EXPECT_EQ(d.abyPixels[0], 132);
  // Pixel 15 is the last of the top row and so lies in the second unit.
  EXPECT_EQ(d.abyPixels[4 * 15], 132) << "the second unit keeps the predictor";
}

// A scan that meets a marker other than the end early reads zero bits in its
// place only about as many as it had: the rest of a large frame stays zero
// instead of being decoded from nothing, which would cost the whole frame.
TEST(JpegDecoder, ZeroBitsAtAMarkerAreBoundByTheScansLength) {
  HAND_JPEG big;
  big.abyFrame = {8, 0x08, 0x00, 0x08, 0x00, 1, 1, 0x11, 0};  // 2048 x 2048
  big.abyData = {0x00, 0xFF, 0xD0};  // two flat blocks, then a marker no interval asks for
  const DECODED d = Decode(big.Bytes());
  ASSERT_EQ(d.iStatus, 0);
  EXPECT_EQ(d.byReason, JPEG_REASON_END_OF_IMAGE);
  EXPECT_EQ(BYTES(d.abyPixels.begin(), d.abyPixels.begin() + 4), (BYTES{128, 128, 128, 0}));
  EXPECT_EQ(BYTES(d.abyPixels.end() - 4, d.abyPixels.end()), BYTES(4, 0)) << "the last unit was not decoded";
}

TEST(JpegDecoder, DamagedHeadersAndTablesFailWithTheirReason) {
  const HAND_JPEG good;
  auto With = [&](auto change) {
    HAND_JPEG j = good;
    change(j);
    return j.Bytes();
  };
  struct CASE {
    const char* pcWhat;
    BYTES abyFile;
    int iStatus;
    BYTE byReason;
  } asCases[] = {
      {"no start-of-image marker", {0xFF, 0xD9}, 239, 1},
      {"start-of-image only", {0xFF, 0xD8}, 239, 6},
      {"headers cut inside the frame", [&] { BYTES a = good.Bytes(); a.resize(80); return a; }(), 239, 6},
      {"12-bit precision", With([](HAND_JPEG& j) { j.abyFrame[0] = 12; }), 239, 6},
      {"factors 3 x 1", With([](HAND_JPEG& j) { j.abyFrame[7] = 0x31; }), 239, 6},
      {"four components", With([](HAND_JPEG& j) { j.abyFrame[5] = 4; }), 239, 6},
      {"height 0", With([](HAND_JPEG& j) { j.abyFrame[2] = 0; }), 239, 6},
      {"quantization table 4 in the frame", With([](HAND_JPEG& j) { j.abyFrame[8] = 4; }), 239, 3},
      {"quantization table never defined", With([](HAND_JPEG& j) { j.abyQuant[0] = 0x01; }), 239, 3},
      {"16-bit quantization table", With([](HAND_JPEG& j) { j.abyQuant[0] = 0x10; }), 239, 3},
      {"quantization table cut", With([](HAND_JPEG& j) { j.abyQuant.pop_back(); }), 239, 3},
      {"Huffman class 2", With([](HAND_JPEG& j) { j.abyDc[0] = 0x20; }), 239, 4},
      {"DC table 2 only: the scan's DC table 0 is missing", With([](HAND_JPEG& j) { j.abyDc[0] = 0x02; }), 239, 4},
      {"AC table 2", With([](HAND_JPEG& j) { j.abyAc[0] = 0x12; }), 239, 4},
      {"code counts past the segment", With([](HAND_JPEG& j) { j.abyAc[3] = 9; }), 239, 4},
      {"code counts over 256", With([](HAND_JPEG& j) { for (int i = 9; i <= 16; ++i) j.abyAc[i] = 40; }), 239, 4},
      {"more codes than a length holds", With([](HAND_JPEG& j) { j.abyDc[1] = 2; j.abyDc.push_back(1); }), 239, 4},
      {"scan names an AC table no DHT filled", With([](HAND_JPEG& j) { j.abyScan[2] = 0x01; }), 239, 4},
      {"scan of 2 components", With([](HAND_JPEG& j) { j.abyScan = {2, 1, 0, 2, 0, 0, 63, 0}; }), 239, 5},
      {"scan of 3 components in a 1-component frame",
       With([](HAND_JPEG& j) { j.abyScan = {3, 1, 0, 2, 0, 3, 0, 0, 63, 0}; }), 239, 5},
      {"spectral selection 1..63", With([](HAND_JPEG& j) { j.abyScan[3] = 1; }), 239, 5},
      {"scan table number 2", With([](HAND_JPEG& j) { j.abyScan[2] = 0x20; }), 239, 5},
      {"no scan header", [&] { BYTES a = good.Bytes(); a.resize(a.size() - 2 - 1 - 10); return a; }(), 239, 5},
      {"frame far larger than its scan: the rest zero",
       With([](HAND_JPEG& j) { j.abyFrame[1] = j.abyFrame[3] = 0x10; }), 0, 7},
      {"marker lengths past the file", {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xF0, 1, 2}, 239, 6},
      {"scan data cut without an end marker", [&] { BYTES a = good.Bytes(); a.resize(a.size() - 2); return a; }(), 0,
       7},
      {"a comment and an application segment first",
       With([](HAND_JPEG& j) { j.abyExtra = Segment(0xFE, {'h', 'i', 0xFF}); Append(&j.abyExtra, Segment(0xE0, {1})); }),
       0, 7},
  };
  for (const CASE& c : asCases) {
    const DECODED d = Decode(c.abyFile);
    EXPECT_EQ(d.iStatus, c.iStatus) << c.pcWhat;
    EXPECT_EQ(d.byReason, c.byReason) << c.pcWhat;
  }
  BYTE* pbyPixels = nullptr;
  QWORD qwSize = 0;
  DWORD dw = 0;
  BYTE byReason = 0;
  const BYTES abyGood = good.Bytes();
  EXPECT_EQ(DecodeJpeg(abyGood.data(), 0, &pbyPixels, &qwSize, &dw, &dw, &byReason), 179);
  EXPECT_EQ(DecodeJpeg(abyGood.data(), abyGood.size(), &pbyPixels, &qwSize, &dw, &dw, nullptr), 202);
}

TEST(JpegDecoder, EveryCutAndChangedByteFailsCleanly) {
  HAND_JPEG j;
  // A restart interval of 1 calls for a marker after the first unit, and FFh D0h in the data below
  // supplies it, so the sweep also damages restart handling.
  j.abyExtra = Segment(0xDD, {0, 1});
  j.abyData = {0x00, 0xFF, 0xD0, 0x68, 0x03};
  // Damage may still decode or be refused, but only with these statuses. Decode also checks each
  // time that a success has the right size and a failure leaves no buffer.
  SweepDamage(j.Bytes(), [](const BYTES& aby) { return Decode(aby).iStatus; }, {0, 179, 239});
}
