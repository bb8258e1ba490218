// The marker walk of a JPEG file: frame, tables, restart interval and the last
// scan header. Every segment is read within its own length and the file.
#include <algorithm>

#include "image/JpegDecoder.h"
#include "image/JpegState.h"

namespace {

constexpr BYTE MARKER_PREFIX = 0xFF;
constexpr BYTE MARKER_SOI = 0xD8;
constexpr BYTE MARKER_EOI = 0xD9;
constexpr BYTE MARKER_RST0 = 0xD0;
constexpr BYTE MARKER_RST7 = 0xD7;
constexpr BYTE MARKER_TEM = 0x01;
constexpr BYTE MARKER_SOF0 = 0xC0;
constexpr BYTE MARKER_DHT = 0xC4;
constexpr BYTE MARKER_LAST_SOF = 0xCF;
constexpr BYTE MARKER_SOS = 0xDA;
constexpr BYTE MARKER_DQT = 0xDB;
constexpr BYTE MARKER_DRI = 0xDD;
constexpr int MAX_BLOCKS_IN_UNIT = 10;

// Big-endian: the bytes 01 2C give 300. The caller must have checked that both bytes can be read.
WORD ReadBe16(const BYTE* pby) { return static_cast<WORD>(pby[0] << 8 | pby[1]); }

// A view into the file, not a copy. A segment that runs past the file's end only gets a smaller
// qwLength, so the readers below test qwLength before they index pby.
struct SEGMENT {
  const BYTE* pby;
  QWORD qwLength;  // the body after the length field, cut at the file's end
};

// Takes 1x1, 1x2, 2x1, 2x2, 1x4 and 4x1. A zero factor gives product 0 and is refused with the
// rest.
bool IsFactorPairTaken(BYTE byH, BYTE byV) {
  const int iProduct = byH * byV;
  return iProduct == 1 || iProduct == 2 || iProduct == 4;
}

// The body is one precision byte, two bytes of height, two of width, the component count, then
// three bytes per component: 15 bytes for three components.
BYTE ReadFrame(const SEGMENT& seg, JPEG_STATE* pState) {
  if (seg.qwLength < 6 || seg.pby[0] != 8) return JPEG_REASON_FRAME_NOT_SUPPORTED;
  const int iComponents = seg.pby[5];
  if (iComponents < 1 || iComponents > JPEG_MAX_COMPONENTS || seg.qwLength < 6u + 3u * iComponents) {
    return JPEG_REASON_FRAME_NOT_SUPPORTED;
  }
  pState->dwHeight = ReadBe16(seg.pby + 1);
  pState->dwWidth = ReadBe16(seg.pby + 3);
  // A height of 0 would come later in a DNL marker, which is not taken.
  if (pState->dwHeight == 0 || pState->dwWidth == 0) return JPEG_REASON_FRAME_NOT_SUPPORTED;
  // The sum matters only with three components: 4 + 4 + 2 = 10 blocks pass, 4 + 4 + 4 = 12 do not.
  int iBlocks = 0;
  for (int i = 0; i < iComponents; ++i) {
    const BYTE* pbyEntry = seg.pby + 6 + 3 * i;
    JPEG_COMPONENT* pComponent = &pState->aComponents[i];
    pComponent->byH = pbyEntry[1] >> 4;
    pComponent->byV = pbyEntry[1] & 0x0F;
    pComponent->byQuantTable = pbyEntry[2];
    if (!IsFactorPairTaken(pComponent->byH, pComponent->byV)) return JPEG_REASON_FRAME_NOT_SUPPORTED;
    if (pComponent->byQuantTable > 3) return JPEG_REASON_BAD_QUANT_TABLE;
    iBlocks += pComponent->byH * pComponent->byV;
  }
  if (iBlocks > MAX_BLOCKS_IN_UNIT) return JPEG_REASON_FRAME_NOT_SUPPORTED;
  // A single component is one non-interleaved block per unit, whatever its
  // factors say.
  if (iComponents == 1) pState->aComponents[0].byH = pState->aComponents[0].byV = 1;
  pState->iComponents = iComponents;
  pState->bFrame = true;
  return JPEG_REASON_NONE;
}

// The canonical codes of the counts; false for counts that ask for more codes
// than a length holds.
bool BuildHuffman(const BYTE* pbyCounts, const BYTE* pbySymbols, int iSymbols, JPEG_HUFFMAN* pTable) {
  // Codes of one length are consecutive, and the first code of the next length is the following
  // code doubled. Counts 0, 1, 5 give length 2 the code 0 alone, then length 3 the codes 2 to 6.
  // iIndex counts the symbols of all shorter lengths, so code c of a length has its symbol at
  // aiFirstIndex + c - aiMinCode.
  int iCode = 0, iIndex = 0;
  for (int iLength = 1; iLength <= 16; ++iLength) {
    const int iCount = pbyCounts[iLength - 1];
    pTable->aiFirstIndex[iLength] = iIndex;
    pTable->aiMinCode[iLength] = iCode;
    iCode += iCount;
    iIndex += iCount;
    pTable->aiMaxCode[iLength] = iCount != 0 ? iCode - 1 : -1;
    // iCode is now one past the last code of this length. With length 3, 7 passes (last code 110),
    // while 8 would mean that 111 is in use or the length is overfull.
    if (iCode >= (1 << iLength)) return false;  // the all-ones code is never used
    iCode <<= 1;
  }
  std::copy(pbySymbols, pbySymbols + iSymbols, pTable->abySymbols);
  pTable->bDefined = true;
  return true;
}

// One segment may hold several tables, each a class and number byte, 16 counts and the symbols, so
// the loop runs until the body is used up.
BYTE ReadHuffmanTables(const SEGMENT& seg, JPEG_STATE* pState) {
  QWORD i = 0;
  while (i < seg.qwLength) {
    if (seg.qwLength - i < 17) return JPEG_REASON_BAD_HUFFMAN_TABLE;
    const BYTE byClass = seg.pby[i] >> 4, byNumber = seg.pby[i] & 0x0F;
    // Lets through class 0 with numbers 0 to 3 and class 1 with numbers 0 and 1; class 2 and up
    // already gives 4 or more.
    if (byClass * 2 + byNumber > 3) return JPEG_REASON_BAD_HUFFMAN_TABLE;
    const BYTE* pbyCounts = seg.pby + i + 1;
    int iSymbols = 0;
    for (int n = 0; n < 16; ++n) iSymbols += pbyCounts[n];
    // The limit of 256 keeps the copy in BuildHuffman inside abySymbols. The subtraction cannot
    // wrap, as at least 17 bytes are known to remain.
    if (iSymbols > 256 || seg.qwLength - i - 17 < static_cast<QWORD>(iSymbols)) return JPEG_REASON_BAD_HUFFMAN_TABLE;
    // DC tables 2 and 3 are taken, but a scan header selects only tables 0
    // and 1: they are checked and passed over, so that they never replace
    // an AC table a scan uses.
    JPEG_HUFFMAN sUnused;
    const bool bKept = byClass == 1 || byNumber <= 1;
    JPEG_HUFFMAN* pTable = bKept ? &pState->aHuffman[byClass * 2 + byNumber] : &sUnused;
    if (!BuildHuffman(pbyCounts, pbyCounts + 16, iSymbols, pTable)) return JPEG_REASON_BAD_HUFFMAN_TABLE;
    i += 17u + iSymbols;
  }
  return JPEG_REASON_NONE;
}

BYTE ReadQuantTables(const SEGMENT& seg, JPEG_STATE* pState) {
  QWORD i = 0;
  while (i < seg.qwLength) {
    const BYTE byPrecision = seg.pby[i] >> 4, byNumber = seg.pby[i] & 0x0F;
    if (byPrecision != 0 || byNumber > 3 || seg.qwLength - i < 65) return JPEG_REASON_BAD_QUANT_TABLE;
    // Only the pointer is kept, so the file buffer must outlive the state. A later table with the
    // same number replaces this one.
    pState->apbyQuant[byNumber] = seg.pby + i + 1;
    i += 65;
  }
  return JPEG_REASON_NONE;
}

BYTE ReadScanHeader(const SEGMENT& seg, JPEG_STATE* pState) {
  if (seg.qwLength < 1) return JPEG_REASON_BAD_SCAN_HEADER;
  const int iComponents = seg.pby[0];
  // One count byte, two bytes per component and three closing bytes: 10 for three components.
  if ((iComponents != 1 && iComponents != 3) || seg.qwLength < 4u + 2u * iComponents) {
    return JPEG_REASON_BAD_SCAN_HEADER;
  }
  for (int i = 0; i < iComponents; ++i) {
    const BYTE bySelector = seg.pby[1 + 2 * i], byTables = seg.pby[2 + 2 * i];
    const BYTE byDc = byTables >> 4, byAc = byTables & 0x0F;
    if (bySelector >= 4 || byDc >= 2 || byAc >= 2) return JPEG_REASON_BAD_SCAN_HEADER;
    pState->aComponents[i].byDcSlot = byDc;
    // Gives slot 2 or 3, the same index that ReadHuffmanTables computes for class 1.
    pState->aComponents[i].byAcSlot = static_cast<BYTE>(JPEG_AC_SLOT + byAc);
  }
  const BYTE* pbySpectral = seg.pby + 1 + 2 * iComponents;
  // A sequential scan covers coefficients 0 to 63 in one pass with no successive approximation;
  // other values belong to progressive scans.
  if (pbySpectral[0] != 0 || pbySpectral[1] != 63 || pbySpectral[2] != 0) return JPEG_REASON_BAD_SCAN_HEADER;
  pState->iScanComponents = iComponents;
  pState->bScan = true;
  return JPEG_REASON_NONE;
}

BYTE ReadSegment(BYTE byMarker, const SEGMENT& seg, JPEG_STATE* pState) {
  if (byMarker == MARKER_SOF0) return ReadFrame(seg, pState);
  // Must come before the range test below: DHT (C4) lies between SOF0 and the last SOF marker and
  // would be refused as a frame.
  if (byMarker == MARKER_DHT) return ReadHuffmanTables(seg, pState);
  if (byMarker > MARKER_SOF0 && byMarker <= MARKER_LAST_SOF) return JPEG_REASON_FRAME_NOT_SUPPORTED;
  if (byMarker == MARKER_SOS) return ReadScanHeader(seg, pState);
  if (byMarker == MARKER_DQT) return ReadQuantTables(seg, pState);
  if (byMarker == MARKER_DRI && seg.qwLength >= 2) pState->wRestartInterval = ReadBe16(seg.pby);
  return JPEG_REASON_NONE;  // APP0, COM and the rest: not used
}

// These markers have no length field; the two bytes after them are already the next marker or scan
// data.
bool HasNoLength(BYTE byMarker) {
  return (byMarker >= MARKER_RST0 && byMarker <= MARKER_RST7) || byMarker == MARKER_TEM || byMarker == MARKER_SOI;
}

// The tables and the scan header that the last scan needs, all present.
BYTE CheckScanSetUp(const JPEG_STATE* pState) {
  if (!pState->bFrame) return JPEG_REASON_FRAME_NOT_SUPPORTED;
  for (int i = 0; i < pState->iComponents; ++i) {
    if (pState->apbyQuant[pState->aComponents[i].byQuantTable] == nullptr) return JPEG_REASON_BAD_QUANT_TABLE;
  }
  // Equal counts ensure that the scan header has set the table slots of every frame component
  // before the loop below reads them. A two-component frame passes ReadFrame but ends here at the
  // latest, since a scan has one or three.
  if (!pState->bScan || pState->iScanComponents != pState->iComponents) return JPEG_REASON_BAD_SCAN_HEADER;
  for (int i = 0; i < pState->iComponents; ++i) {
    const JPEG_COMPONENT& component = pState->aComponents[i];
    if (!pState->aHuffman[component.byDcSlot].bDefined || !pState->aHuffman[component.byAcSlot].bDefined) {
      return JPEG_REASON_BAD_HUFFMAN_TABLE;
    }
  }
  return JPEG_REASON_NONE;
}

}  // namespace

// Expects a state that is zeroed except for the file pointer and size, because the flags and table
// pointers are only ever set here. The walk goes on through the scan data to the end marker or the
// file's end, so later tables and scan headers replace earlier ones, and completeness is checked
// only afterwards.
BYTE JpegParseHeaders(JPEG_STATE* pState) {
  const BYTE* pbyFile = pState->pbyFile;
  const QWORD qwSize = pState->qwSize;
  if (qwSize < 2 || pbyFile[0] != MARKER_PREFIX || pbyFile[1] != MARKER_SOI) return JPEG_REASON_NO_START;
  QWORD qwPos = 2;
  while (qwPos + 1 < qwSize) {
    const BYTE byMarker = pbyFile[qwPos + 1];
    // Steps over entropy-coded data too: an ordinary byte moves the walk by one, a stuffed FF 00
    // by two.
    if (pbyFile[qwPos] != MARKER_PREFIX || byMarker == 0x00) {
      qwPos += pbyFile[qwPos] != MARKER_PREFIX ? 1 : 2;
      continue;
    }
    if (byMarker == MARKER_PREFIX) {  // a fill byte
      ++qwPos;
      continue;
    }
    if (byMarker == MARKER_EOI) break;
    const QWORD qwAfter = qwPos + 2;
    // A marker directly followed by FF is also taken as having no body, and the walk resumes at
    // that FF.
    if (HasNoLength(byMarker) || (qwAfter < qwSize && pbyFile[qwAfter] == MARKER_PREFIX)) {
      qwPos = qwAfter;
      continue;
    }
    if (qwAfter + 2 > qwSize) break;
    // The length counts its own two bytes. Raising 0 or 1 to 2 keeps the body length below from
    // wrapping and the walk moving forward; a length of 67 leaves a body of 65, one quantization
    // table.
    const QWORD qwEnd = std::min<QWORD>(qwAfter + std::max<WORD>(ReadBe16(pbyFile + qwAfter), 2), qwSize);
    const SEGMENT seg = {pbyFile + qwAfter + 2, qwEnd - (qwAfter + 2)};
    const BYTE byReason = ReadSegment(byMarker, seg, pState);
    if (byReason != JPEG_REASON_NONE) return byReason;
    // The coded data begin right after the scan header.
    if (byMarker == MARKER_SOS) pState->qwScanStart = qwEnd;
    qwPos = qwEnd;
  }
  return CheckScanSetUp(pState);
}
