// The entropy-coded scan of a baseline JPEG: Huffman decoding, dequantization,
// the integer inverse DCT and the colour conversion into 32-bit pixels.
#include "image/JpegDecoder.h"

#include <algorithm>

#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "image/JpegState.h"

namespace {

constexpr BYTE MARKER_PREFIX = 0xFF;
constexpr BYTE MARKER_EOI = 0xD9;
constexpr BYTE MARKER_RST0 = 0xD0;
constexpr BYTE MARKER_RST7 = 0xD7;
constexpr int BLOCK_SAMPLES = 64;
constexpr int UNIT_SAMPLES = 4 * BLOCK_SAMPLES;  // a component has at most 4 blocks in a unit
constexpr int LARGEST_DC_CATEGORY = 15;

constexpr BYTE ZIGZAG[BLOCK_SAMPLES] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// 4096 x cos(k pi / 16) / 2 for k = 1..7, rounded; k = 4 is also the DC factor.
constexpr int IDCT_COS[8] = {2048, 2009, 1892, 1703, 1448, 1138, 784, 400};
constexpr int IDCT_DC = 1448;

// Factor of frequency u at sample x: C(u) / 2 x cos((2x + 1) u pi / 16), x 4096.
constexpr int IdctFactor(int x, int u) {
  if (u == 0) return IDCT_DC;
  int k = (2 * x + 1) * u % 32;
  if (k > 16) k = 32 - k;
  if (k == 8) return 0;
  return k < 8 ? IDCT_COS[k] : -IDCT_COS[16 - k];
}

// Zero bits a scan may read at a marker beyond the scan's own bits: a sound
// scan reads none, and a damaged one must not decode the rest of a large frame
// from nothing.
constexpr QWORD ZERO_FILL_SLACK_BITS = 4096;

// The entropy-coded bytes: FFh 00h stands for FFh; the end-of-image marker or
// the end of the data ends the scan; any other marker is left where it is and
// zero bits are read in its place, as many as the scan had bits and a little
// more, so that the work stays bound by the file's length.
class BIT_READER {
 public:
  BIT_READER(const BYTE* pbyFile, QWORD qwSize, QWORD qwStart)
      : m_pbyFile(pbyFile),
        m_qwSize(qwSize),
        m_qwPos(qwStart),
        m_qwZeroBitsLeft((qwSize > qwStart ? qwSize - qwStart : 0) * 8 + ZERO_FILL_SLACK_BITS) {}

  // The next bit, or -1 at the end of the scan.
  int Bit() {
    if (m_iCount == 0 && !Fill()) return -1;
    --m_iCount;
    return (m_byBits >> m_iCount) & 1;
  }
  // s bits as an unsigned value, or -1 at the end of the scan.
  int Bits(int s) {
    int iValue = 0;
    for (int i = 0; i < s; ++i) {
      const int iBit = Bit();
      if (iBit < 0) return -1;
      iValue = iValue << 1 | iBit;
    }
    return iValue;
  }
  // Drops the bits left in the byte and takes a restart marker; the reason
  // when none stands there.
  BYTE TakeRestart() {
    m_iCount = 0;
    m_bAtMarker = false;
    while (m_qwPos + 1 < m_qwSize && m_pbyFile[m_qwPos] == MARKER_PREFIX && m_pbyFile[m_qwPos + 1] == MARKER_PREFIX) {
      ++m_qwPos;
    }
    if (m_qwPos + 1 >= m_qwSize) return JPEG_REASON_END_OF_IMAGE;
    const BYTE byMarker = m_pbyFile[m_qwPos + 1];
    if (m_pbyFile[m_qwPos] == MARKER_PREFIX && byMarker == MARKER_EOI) return JPEG_REASON_END_OF_IMAGE;
    if (m_pbyFile[m_qwPos] != MARKER_PREFIX || byMarker < MARKER_RST0 || byMarker > MARKER_RST7) {
      return JPEG_REASON_RESTART_MISSING;
    }
    m_qwPos += 2;
    return JPEG_REASON_NONE;
  }

 private:
  bool Fill() {
    m_iCount = 8;
    m_byBits = 0;
    while (!m_bAtMarker) {
      if (m_qwPos >= m_qwSize) return false;
      const BYTE byValue = m_pbyFile[m_qwPos];
      if (byValue != MARKER_PREFIX) {
        m_byBits = byValue;
        ++m_qwPos;
        return true;
      }
      if (m_qwPos + 1 >= m_qwSize) return false;
      const BYTE byNext = m_pbyFile[m_qwPos + 1];
      if (byNext == 0x00) {
        m_byBits = MARKER_PREFIX;
        m_qwPos += 2;
        return true;
      }
      if (byNext == MARKER_EOI) return false;
      if (byNext == MARKER_PREFIX) {
        ++m_qwPos;
        continue;
      }
      m_bAtMarker = true;
    }
    if (m_qwZeroBitsLeft < 8) return false;
    m_qwZeroBitsLeft -= 8;
    return true;
  }

  const BYTE* m_pbyFile;
  QWORD m_qwSize;
  QWORD m_qwPos;
  BYTE m_byBits = 0;
  int m_iCount = 0;
  bool m_bAtMarker = false;
  QWORD m_qwZeroBitsLeft;
};

// The symbol of the next code, or -1 with the reason.
int DecodeSymbol(BIT_READER* pReader, const JPEG_HUFFMAN& table, BYTE* pbyReason) {
  int iCode = 0;
  for (int iLength = 1; iLength <= 16; ++iLength) {
    const int iBit = pReader->Bit();
    if (iBit < 0) {
      *pbyReason = JPEG_REASON_END_OF_IMAGE;
      return -1;
    }
    iCode = iCode << 1 | iBit;
    if (table.aiMaxCode[iLength] >= 0 && iCode <= table.aiMaxCode[iLength]) {
      return table.abySymbols[table.aiFirstIndex[iLength] + iCode - table.aiMinCode[iLength]];
    }
  }
  *pbyReason = JPEG_REASON_CODE_TOO_LONG;
  return -1;
}

// s extra bits as a signed value; false with the reason at the end of the scan.
bool ReceiveExtended(BIT_READER* pReader, int s, int* piValue, BYTE* pbyReason) {
  const int iBits = pReader->Bits(s);
  if (iBits < 0) {
    *pbyReason = JPEG_REASON_END_OF_IMAGE;
    return false;
  }
  *piValue = s == 0 || iBits >= 1 << (s - 1) ? iBits : iBits - (1 << s) + 1;
  return true;
}

struct SCAN {
  const JPEG_STATE* pState;
  BIT_READER* pReader;
  WORD awPredictor[JPEG_MAX_COMPONENTS];  // 16-bit, as the coefficients
  short asSamples[JPEG_MAX_COMPONENTS][UNIT_SAMPLES];
};

// The coefficients of one block, dequantized into natural order.
bool DecodeBlock(SCAN* pScan, int iComponent, int aiCoefficients[BLOCK_SAMPLES], BYTE* pbyReason) {
  const JPEG_STATE* pState = pScan->pState;
  const JPEG_COMPONENT& component = pState->aComponents[iComponent];
  const BYTE* pbyQuant = pState->apbyQuant[component.byQuantTable];
  std::fill(aiCoefficients, aiCoefficients + BLOCK_SAMPLES, 0);
  const int iCategory = DecodeSymbol(pScan->pReader, pState->aHuffman[component.byDcSlot], pbyReason);
  if (iCategory < 0) return false;
  if (iCategory > LARGEST_DC_CATEGORY) {
    *pbyReason = JPEG_REASON_CODE_TOO_LONG;
    return false;
  }
  int iDiff = 0;
  if (!ReceiveExtended(pScan->pReader, iCategory, &iDiff, pbyReason)) return false;
  pScan->awPredictor[iComponent] = static_cast<WORD>(pScan->awPredictor[iComponent] + iDiff);
  aiCoefficients[0] = static_cast<short>(pScan->awPredictor[iComponent]) * pbyQuant[0];
  for (int k = 1; k < BLOCK_SAMPLES;) {
    const int iSymbol = DecodeSymbol(pScan->pReader, pState->aHuffman[component.byAcSlot], pbyReason);
    if (iSymbol < 0) return false;
    const int iRun = iSymbol >> 4, iSize = iSymbol & 0x0F;
    if (iSize == 0 && iRun != 15) break;  // end of block
    k += iRun;
    if (iSize == 0) {  // sixteen zeros
      if (++k > BLOCK_SAMPLES) break;
      continue;
    }
    if (k >= BLOCK_SAMPLES) {
      *pbyReason = JPEG_REASON_COEFFICIENT_PAST_63;
      return false;
    }
    int iValue = 0;
    if (!ReceiveExtended(pScan->pReader, iSize, &iValue, pbyReason)) return false;
    aiCoefficients[ZIGZAG[k]] = iValue * pbyQuant[k];
    ++k;
  }
  return true;
}

// Two passes of the direct 8-point transform, each writing its result
// transposed, >> 12; the level shift only for the first component.
void InverseDct(const int aiCoefficients[BLOCK_SAMPLES], bool bLevelShift, short* psOut, int iStride) {
  long long allTemp[BLOCK_SAMPLES];
  for (int iRow = 0; iRow < 8; ++iRow) {
    for (int x = 0; x < 8; ++x) {
      long long llSum = 0;
      for (int u = 0; u < 8; ++u) llSum += static_cast<long long>(IdctFactor(x, u)) * aiCoefficients[iRow * 8 + u];
      allTemp[x * 8 + iRow] = llSum >> 12;
    }
  }
  for (int iRow = 0; iRow < 8; ++iRow) {
    for (int y = 0; y < 8; ++y) {
      long long llSum = 0;
      for (int v = 0; v < 8; ++v) llSum += IdctFactor(y, v) * allTemp[iRow * 8 + v];
      llSum = (llSum >> 12) + (bLevelShift ? 128 : 0);
      psOut[y * iStride + iRow] = static_cast<short>(std::clamp<long long>(llSum, -32768, 32767));
    }
  }
}

bool DecodeUnit(SCAN* pScan, BYTE* pbyReason) {
  int aiCoefficients[BLOCK_SAMPLES];
  const JPEG_STATE* pState = pScan->pState;
  for (int c = 0; c < pState->iComponents; ++c) {
    const JPEG_COMPONENT& component = pState->aComponents[c];
    const int iStride = 8 * component.byH;
    for (int by = 0; by < component.byV; ++by) {
      for (int bx = 0; bx < component.byH; ++bx) {
        if (!DecodeBlock(pScan, c, aiCoefficients, pbyReason)) return false;
        InverseDct(aiCoefficients, c == 0, &pScan->asSamples[c][by * 8 * iStride + bx * 8], iStride);
      }
    }
  }
  return true;
}

BYTE ClampSample(int iValue) { return static_cast<BYTE>(std::clamp(iValue, 0, 255)); }

// One unit's pixels that lie inside the image; chroma by replication.
void StoreUnit(const SCAN& scan, int iMaxH, int iMaxV, DWORD dwLeft, DWORD dwTop, IMAGE_PIXEL* pPixels) {
  const JPEG_STATE* pState = scan.pState;
  const int iUnitWidth = 8 * iMaxH, iUnitHeight = 8 * iMaxV;
  for (int py = 0; py < iUnitHeight && dwTop + py < pState->dwHeight; ++py) {
    for (int px = 0; px < iUnitWidth && dwLeft + px < pState->dwWidth; ++px) {
      int aiSample[JPEG_MAX_COMPONENTS] = {0, 0, 0};
      for (int c = 0; c < pState->iComponents; ++c) {
        const JPEG_COMPONENT& component = pState->aComponents[c];
        const int sx = px / (iMaxH / component.byH), sy = py / (iMaxV / component.byV);
        aiSample[c] = scan.asSamples[c][sy * 8 * component.byH + sx];
      }
      const int y = aiSample[0], cb = aiSample[1], cr = aiSample[2];
      IMAGE_PIXEL* pPixel = &pPixels[QWORD{dwTop + py} * pState->dwWidth + dwLeft + px];
      pPixel->Red = ClampSample(y + ((1436 * cr) >> 10));
      pPixel->Green = ClampSample(y - ((352 * cb + 731 * cr) >> 10));
      pPixel->Blue = ClampSample(y + ((1815 * cb) >> 10));
    }
  }
}

// The units of the frame, and the blocks in one unit.
void CountUnits(const JPEG_STATE* pState, int* piMaxH, int* piMaxV, QWORD* pqwUnits, int* piBlocks) {
  int iMaxH = 1, iMaxV = 1, iBlocks = 0;
  for (int c = 0; c < pState->iComponents; ++c) {
    iMaxH = std::max<int>(iMaxH, pState->aComponents[c].byH);
    iMaxV = std::max<int>(iMaxV, pState->aComponents[c].byV);
    iBlocks += pState->aComponents[c].byH * pState->aComponents[c].byV;
  }
  const DWORD dwUnitWidth = 8u * iMaxH, dwUnitHeight = 8u * iMaxV;
  *pqwUnits = QWORD{(pState->dwWidth + dwUnitWidth - 1) / dwUnitWidth} *
              ((pState->dwHeight + dwUnitHeight - 1) / dwUnitHeight);
  *piMaxH = iMaxH;
  *piMaxV = iMaxV;
  *piBlocks = iBlocks;
}

}  // namespace

BYTE JpegDecodeScan(const JPEG_STATE* pState, BYTE* pbyPixels) {
  int iMaxH = 1, iMaxV = 1, iBlocks = 0;
  QWORD qwUnits = 0;
  CountUnits(pState, &iMaxH, &iMaxV, &qwUnits, &iBlocks);
  const DWORD dwUnitWidth = 8u * iMaxH, dwUnitHeight = 8u * iMaxV;
  const DWORD dwAcross = (pState->dwWidth + dwUnitWidth - 1) / dwUnitWidth;
  BIT_READER reader(pState->pbyFile, pState->qwSize, pState->qwScanStart);
  SCAN scan = {pState, &reader, {0, 0, 0}, {}};
  IMAGE_PIXEL* pPixels = reinterpret_cast<IMAGE_PIXEL*>(pbyPixels);
  for (QWORD n = 0; n < qwUnits; ++n) {
    BYTE byReason = JPEG_REASON_NONE;
    if (pState->wRestartInterval != 0 && n != 0 && n % pState->wRestartInterval == 0) {
      byReason = reader.TakeRestart();
      if (byReason != JPEG_REASON_NONE) return byReason;
      std::fill(scan.awPredictor, scan.awPredictor + JPEG_MAX_COMPONENTS, 0);
    }
    if (!DecodeUnit(&scan, &byReason)) return byReason;
    StoreUnit(scan, iMaxH, iMaxV, static_cast<DWORD>(n % dwAcross) * dwUnitWidth,
              static_cast<DWORD>(n / dwAcross) * dwUnitHeight, pPixels);
  }
  return JPEG_REASON_END_OF_IMAGE;
}

int DecodeJpeg(const BYTE* pbyFile, QWORD qwFileSize, BYTE** ppbyPixels, QWORD* pqwSize, DWORD* pdwHeight,
               DWORD* pdwWidth, BYTE* pbyReason) {
  if (ppbyPixels == nullptr || pqwSize == nullptr || pdwHeight == nullptr || pdwWidth == nullptr ||
      pbyReason == nullptr) {
    return IMAGE_STATUS_NULL_PARAMETER;
  }
  *pbyReason = JPEG_REASON_NONE;
  if (qwFileSize == 0) return IMAGE_STATUS_INVALID_PARAMETER;
  if (pbyFile == nullptr) return IMAGE_STATUS_NULL_PARAMETER;
  JPEG_STATE* pState = static_cast<JPEG_STATE*>(ZYRMalloc(sizeof(JPEG_STATE)));
  if (pState == nullptr) return IMAGE_STATUS_OUT_OF_RESOURCES;
  *pState = {};
  pState->pbyFile = pbyFile;
  pState->qwSize = qwFileSize;
  int iStatus = IMAGE_STATUS_SUCCESS;
  *pbyReason = JpegParseHeaders(pState);
  BYTE* pbyPixels = nullptr;
  QWORD qwBytes = 0;
  if (*pbyReason != JPEG_REASON_NONE) {
    iStatus = IMAGE_STATUS_UNSUPPORTED;
  } else {
    // A scan that stops early leaves the rest zero; the pixel cap bounds the
    // buffer, and the scan's cost is the units it decodes.
    ImagePixelBytes(pState->dwWidth, pState->dwHeight, &qwBytes);  // 16-bit sides: no overflow
    pbyPixels = AllocImagePixels(qwBytes);
    iStatus = pbyPixels != nullptr ? IMAGE_STATUS_SUCCESS : IMAGE_STATUS_OUT_OF_RESOURCES;
  }
  if (iStatus == IMAGE_STATUS_SUCCESS) {
    *pbyReason = JpegDecodeScan(pState, pbyPixels);
    *ppbyPixels = pbyPixels;
    *pqwSize = qwBytes;
    *pdwHeight = pState->dwHeight;
    *pdwWidth = pState->dwWidth;
  }
  ZYRFree(pState);
  return iStatus;
}
