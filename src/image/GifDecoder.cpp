#include "image/GifDecoder.h"

#include <cstring>

#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

constexpr BYTE GIF_IMAGE_SEPARATOR = 0x2C;
constexpr BYTE GIF_EXTENSION = 0x21;
constexpr BYTE GIF_GRAPHIC_CONTROL = 0xF9;
constexpr BYTE GIF_TRAILER = 0x3B;
constexpr BYTE GIF_TABLE_PRESENT = 0x80;
constexpr BYTE GIF_TABLE_SIZE = 0x07;
constexpr BYTE GIF_INTERLACED = 0x40;
constexpr BYTE GIF_TRANSPARENT = 0x01;
constexpr BYTE GIF_CONTROL_BLOCK_SIZE = 4;
constexpr BYTE GIF_MAX_CODE_SIZE = 8;  // literals index the 256-entry palette
constexpr DWORD LZW_TABLE_SIZE = 4096;
constexpr DWORD LZW_MAX_WIDTH = 12;
constexpr DWORD LZW_STACK_SIZE = 4100;
constexpr QWORD GATHER_PADDING = 4;  // the bit reader fetches 4 bytes at a time
constexpr WORD LZW_NO_CODE = 0xFFFF;

struct GIF_STREAM {
  const BYTE* pbyData;
  QWORD qwLeft;
};

struct GIF_PALETTE {
  IMAGE_PIXEL aEntries[256];
};

struct GIF_DESCRIPTOR {
  WORD wLeft, wTop, wWidth, wHeight;
  BYTE byPacked;
};

struct GIF_CONTROL {
  BYTE byFlags;
  WORD wDelay;
  BYTE byTransparent;
};

WORD ReadLe16(const BYTE* pby) { return static_cast<WORD>(pby[0] | pby[1] << 8); }

bool GifStreamRead(GIF_STREAM* pStream, BYTE* pbyOut, QWORD qwCount) {
  if (qwCount > pStream->qwLeft) return false;
  if (qwCount != 0) std::memcpy(pbyOut, pStream->pbyData, qwCount);
  pStream->pbyData += qwCount;
  pStream->qwLeft -= qwCount;
  return true;
}

// One length-prefixed sub-block; a length of 0 is the terminator.
int GifReadSubBlock(GIF_STREAM* pStream, const BYTE** ppbyBlock, BYTE* pbyLength) {
  if (!GifStreamRead(pStream, pbyLength, 1) || *pbyLength > pStream->qwLeft) return IMAGE_STATUS_UNSUPPORTED;
  *ppbyBlock = pStream->pbyData;
  pStream->pbyData += *pbyLength;
  pStream->qwLeft -= *pbyLength;
  return IMAGE_STATUS_SUCCESS;
}

int SkipSubBlocks(GIF_STREAM* pStream) {
  const BYTE* pbyBlock = nullptr;
  BYTE byLength = 0;
  do {
    if (GifReadSubBlock(pStream, &pbyBlock, &byLength) != IMAGE_STATUS_SUCCESS) return IMAGE_STATUS_UNSUPPORTED;
  } while (byLength != 0);
  return IMAGE_STATUS_SUCCESS;
}

DWORD PaletteEntries(BYTE bySizeField) { return 2u << (bySizeField & GIF_TABLE_SIZE); }

// All-zero entries get a red byte of 1, so that only transparent pixels come
// out all zero.
void FixGifPaletteBlack(BYTE bySizeField, GIF_PALETTE* pPalette) {
  for (DWORD i = 0; i < PaletteEntries(bySizeField); ++i) {
    IMAGE_PIXEL* p = &pPalette->aEntries[i];
    if (p->Blue == 0 && p->Green == 0 && p->Red == 0 && p->Reserved == 0) p->Red = 1;
  }
}

int ReadPalette(GIF_STREAM* pStream, BYTE bySizeField, GIF_PALETTE* pPalette) {
  *pPalette = {};
  BYTE abyTriple[3];
  for (DWORD i = 0; i < PaletteEntries(bySizeField); ++i) {
    if (!GifStreamRead(pStream, abyTriple, 3)) return IMAGE_STATUS_UNSUPPORTED;
    pPalette->aEntries[i] = {abyTriple[2], abyTriple[1], abyTriple[0], 0};
  }
  FixGifPaletteBlack(bySizeField, pPalette);
  return IMAGE_STATUS_SUCCESS;
}

int GifReadHeader(GIF_STREAM* pStream, GIF_IMAGE* pImage, GIF_PALETTE* pGlobal) {
  BYTE abyHeader[13];
  if (!GifStreamRead(pStream, abyHeader, sizeof(abyHeader))) return IMAGE_STATUS_UNSUPPORTED;
  if (std::memcmp(abyHeader, "GIF87a", 6) != 0 && std::memcmp(abyHeader, "GIF89a", 6) != 0) {
    return IMAGE_STATUS_UNSUPPORTED;
  }
  const BYTE byPacked = abyHeader[10];
  if ((byPacked & GIF_TABLE_PRESENT) != 0) {
    if (ReadPalette(pStream, byPacked, pGlobal) != IMAGE_STATUS_SUCCESS) return IMAGE_STATUS_UNSUPPORTED;
  } else {
    *pGlobal = {};
    for (DWORD i = 0; i < PaletteEntries(byPacked); ++i) {
      const BYTE byGrey = static_cast<BYTE>(i);
      pGlobal->aEntries[i] = {byGrey, byGrey, byGrey, 0};
    }
    FixGifPaletteBlack(byPacked, pGlobal);
  }
  pImage->wWidth = ReadLe16(abyHeader + 6);
  pImage->wHeight = ReadLe16(abyHeader + 8);
  const IMAGE_PIXEL& background = pGlobal->aEntries[abyHeader[11]];
  pImage->dwBackground = DWORD{background.Blue} | DWORD{background.Green} << 8 | DWORD{background.Red} << 16 |
                         DWORD{background.Reserved} << 24;
  return IMAGE_STATUS_SUCCESS;
}

int ReadGraphicControl(GIF_STREAM* pStream, GIF_CONTROL* pControl) {
  const BYTE* pbyBlock = nullptr;
  BYTE byLength = 0;
  if (GifReadSubBlock(pStream, &pbyBlock, &byLength) != IMAGE_STATUS_SUCCESS) return IMAGE_STATUS_UNSUPPORTED;
  if (byLength != GIF_CONTROL_BLOCK_SIZE) return IMAGE_STATUS_UNSUPPORTED;
  *pControl = {pbyBlock[0], ReadLe16(pbyBlock + 1), pbyBlock[3]};
  return SkipSubBlocks(pStream);
}

// 0 with the next image's descriptor (and local palette), 16 at the trailer or
// the end of the data, 239 for damaged blocks. Graphic control extensions
// update *pControl on the way.
int GifNextBlock(GIF_STREAM* pStream, GIF_DESCRIPTOR* pDescriptor, GIF_PALETTE* pLocal, bool* pbLocal,
                 GIF_CONTROL* pControl) {
  BYTE byIntroducer = 0;
  while (GifStreamRead(pStream, &byIntroducer, 1)) {
    if (byIntroducer == GIF_TRAILER) return IMAGE_STATUS_NOT_FOUND;
    if (byIntroducer == GIF_IMAGE_SEPARATOR) {
      BYTE abyDescriptor[9];
      if (!GifStreamRead(pStream, abyDescriptor, sizeof(abyDescriptor))) return IMAGE_STATUS_UNSUPPORTED;
      *pDescriptor = {ReadLe16(abyDescriptor), ReadLe16(abyDescriptor + 2), ReadLe16(abyDescriptor + 4),
                      ReadLe16(abyDescriptor + 6), abyDescriptor[8]};
      *pbLocal = (pDescriptor->byPacked & GIF_TABLE_PRESENT) != 0;
      if (*pbLocal) return ReadPalette(pStream, pDescriptor->byPacked, pLocal);
      return IMAGE_STATUS_SUCCESS;
    }
    if (byIntroducer != GIF_EXTENSION) continue;
    BYTE byLabel = 0;
    if (!GifStreamRead(pStream, &byLabel, 1)) return IMAGE_STATUS_UNSUPPORTED;
    const int iStatus = byLabel == GIF_GRAPHIC_CONTROL ? ReadGraphicControl(pStream, pControl) : SkipSubBlocks(pStream);
    if (iStatus != IMAGE_STATUS_SUCCESS) return iStatus;
  }
  return IMAGE_STATUS_NOT_FOUND;
}

// The code size byte, then the image's sub-blocks joined. With no buffer: 2
// and the needed size, the stream left where it was.
int GifGatherImageData(GIF_STREAM* pStream, BYTE* pbyOut, QWORD* pqwSize) {
  GIF_STREAM walk = *pStream;
  BYTE byCodeSize = 0;
  if (!GifStreamRead(&walk, &byCodeSize, 1)) return IMAGE_STATUS_UNSUPPORTED;
  QWORD qwSize = 1;
  if (pbyOut != nullptr) pbyOut[0] = byCodeSize;
  const BYTE* pbyBlock = nullptr;
  BYTE byLength = 0;
  do {
    if (GifReadSubBlock(&walk, &pbyBlock, &byLength) != IMAGE_STATUS_SUCCESS) return IMAGE_STATUS_UNSUPPORTED;
    if (pbyOut != nullptr && qwSize + byLength <= *pqwSize) std::memcpy(pbyOut + qwSize, pbyBlock, byLength);
    qwSize += byLength;
  } while (byLength != 0);
  if (pbyOut == nullptr || qwSize > *pqwSize) {
    *pqwSize = qwSize;
    return IMAGE_STATUS_BUFFER_TOO_SMALL;
  }
  *pqwSize = qwSize;
  *pStream = walk;
  return IMAGE_STATUS_SUCCESS;
}

// The next dwCount bits, least significant first; the data carry 4 bytes of
// padding past the last bit the caller may ask for.
DWORD GifReadBits(const BYTE* pbyData, DWORD dwCount, QWORD* pqwBitPos) {
  const BYTE* pby = pbyData + *pqwBitPos / 8;
  const DWORD dwWord = DWORD{pby[0]} | DWORD{pby[1]} << 8 | DWORD{pby[2]} << 16 | DWORD{pby[3]} << 24;
  const DWORD dwValue = (dwWord >> (*pqwBitPos % 8)) & ((1u << dwCount) - 1);
  *pqwBitPos += dwCount;
  return dwValue;
}

// Rows in storage order, with the four passes of interlaced images.
class PIXEL_WRITER {
 public:
  PIXEL_WRITER(IMAGE_PIXEL* pPixels, DWORD dwWidth, DWORD dwHeight, bool bInterlaced)
      : m_pPixels(pPixels), m_dwWidth(dwWidth), m_dwHeight(dwHeight), m_bInterlaced(bInterlaced),
        m_qwLeft(QWORD{dwWidth} * dwHeight) {}
  bool Done() const { return m_qwLeft == 0; }
  void Put(const IMAGE_PIXEL& pixel) {
    if (m_qwLeft == 0) return;
    m_pPixels[QWORD{m_dwRow} * m_dwWidth + m_dwColumn] = pixel;
    --m_qwLeft;
    if (++m_dwColumn < m_dwWidth) return;
    m_dwColumn = 0;
    NextRow();
  }

 private:
  void NextRow() {
    static constexpr DWORD START[4] = {0, 4, 2, 1};
    static constexpr DWORD STEP[4] = {8, 8, 4, 2};
    if (!m_bInterlaced) {
      ++m_dwRow;
      return;
    }
    m_dwRow += STEP[m_iPass];
    while (m_dwRow >= m_dwHeight && m_iPass < 3) m_dwRow = START[++m_iPass];
  }

  IMAGE_PIXEL* m_pPixels;
  DWORD m_dwWidth, m_dwHeight;
  bool m_bInterlaced;
  QWORD m_qwLeft;
  DWORD m_dwRow = 0, m_dwColumn = 0;
  int m_iPass = 0;
};

struct LZW_TABLE {
  WORD awPrefix[LZW_TABLE_SIZE];
  BYTE abySuffix[LZW_TABLE_SIZE];
  BYTE abyFirst[LZW_TABLE_SIZE];
};

// Writes the string of wCode, unwound through the stack.
void EmitString(const LZW_TABLE& table, WORD wCode, WORD wClear, const GIF_PALETTE& palette, PIXEL_WRITER* pOut) {
  BYTE abyStack[LZW_STACK_SIZE];
  DWORD dwDepth = 0;
  while (wCode >= wClear && dwDepth < LZW_STACK_SIZE - 1) {
    abyStack[dwDepth++] = table.abySuffix[wCode];
    wCode = table.awPrefix[wCode];
  }
  abyStack[dwDepth++] = static_cast<BYTE>(wCode);
  while (dwDepth > 0 && !pOut->Done()) pOut->Put(palette.aEntries[abyStack[--dwDepth]]);
}

// 0 or 239 for a code size past 8 or a code past the next free one; the bits
// consumed in *pqwBits.
int GifLzwDecode(const BYTE* pbyGathered, QWORD qwSize, bool bInterlaced, const GIF_PALETTE& palette,
                 DWORD dwWidth, DWORD dwHeight, IMAGE_PIXEL* pPixels, QWORD* pqwBits) {
  *pqwBits = 0;
  const BYTE byCodeSize = pbyGathered[0];
  if (byCodeSize > GIF_MAX_CODE_SIZE) return IMAGE_STATUS_UNSUPPORTED;
  const BYTE* pbyCodes = pbyGathered + 1;
  const QWORD qwBits = (qwSize - 1) * 8;
  const WORD wClear = static_cast<WORD>(1u << byCodeSize), wEnd = static_cast<WORD>(wClear + 1);
  LZW_TABLE table;
  for (WORD i = 0; i < wClear; ++i) {
    table.awPrefix[i] = LZW_NO_CODE;
    table.abySuffix[i] = table.abyFirst[i] = static_cast<BYTE>(i);
  }
  PIXEL_WRITER out(pPixels, dwWidth, dwHeight, bInterlaced);
  DWORD dwFree = wClear + 2u, dwWidthBits = byCodeSize + 1u;
  WORD wPrev = LZW_NO_CODE;
  QWORD qwPos = 0;
  while (!out.Done() && qwPos + dwWidthBits <= qwBits) {
    const WORD wCode = static_cast<WORD>(GifReadBits(pbyCodes, dwWidthBits, &qwPos));
    if (wCode == wClear) {
      dwFree = wClear + 2u;
      dwWidthBits = byCodeSize + 1u;
      wPrev = LZW_NO_CODE;
      continue;
    }
    if (wCode == wEnd) break;
    if (wCode > dwFree) return IMAGE_STATUS_UNSUPPORTED;
    if (wPrev == LZW_NO_CODE) {
      if (wCode == dwFree) continue;  // nothing to extend right after a clear
      EmitString(table, wCode, wClear, palette, &out);
      wPrev = wCode;
      continue;
    }
    BYTE byFirst = 0;
    if (wCode < dwFree) {
      EmitString(table, wCode, wClear, palette, &out);
      byFirst = table.abyFirst[wCode];
    } else {
      byFirst = table.abyFirst[wPrev];
      EmitString(table, wPrev, wClear, palette, &out);
      if (!out.Done()) out.Put(palette.aEntries[byFirst]);
    }
    if (dwFree < LZW_TABLE_SIZE) {
      table.awPrefix[dwFree] = wPrev;
      table.abySuffix[dwFree] = byFirst;
      table.abyFirst[dwFree] = table.abyFirst[wPrev];
      ++dwFree;
      while (dwFree >= (1u << dwWidthBits) && dwWidthBits < LZW_MAX_WIDTH) ++dwWidthBits;
    }
    wPrev = wCode;
  }
  *pqwBits = qwPos;
  return IMAGE_STATUS_SUCCESS;
}

// Frames in file order: the new one goes after *ppTail.
void AppendFrame(GIF_IMAGE* pImage, GIF_FRAME** ppTail, GIF_FRAME* pFrame) {
  pFrame->pPrev = *ppTail;
  if (*ppTail == nullptr) {
    pImage->pFrames = pFrame;
  } else {
    (*ppTail)->pNext = pFrame;
  }
  *ppTail = pFrame;
}

// Gathers the image's data after its descriptor into a heap copy (ZYRFree
// it) with the bit reader's padding.
int GifGatherImage(GIF_STREAM* pStream, BYTE** ppbyGathered, QWORD* pqwSize) {
  int iStatus = GifGatherImageData(pStream, nullptr, pqwSize);
  if (iStatus != IMAGE_STATUS_BUFFER_TOO_SMALL) return iStatus;
  // The gathered data are bounded by the file; the padding lets the bit
  // reader fetch whole words at the last code.
  *ppbyGathered = AllocImagePixels(*pqwSize + GATHER_PADDING);
  if (*ppbyGathered == nullptr) return IMAGE_STATUS_OUT_OF_RESOURCES;
  iStatus = GifGatherImageData(pStream, *ppbyGathered, pqwSize);
  if (iStatus != IMAGE_STATUS_SUCCESS) {
    ZYRFree(*ppbyGathered);
    *ppbyGathered = nullptr;
  }
  return iStatus;
}

// The frame's pixels from its gathered data, in a buffer the caller frees;
// what its codes do not reach stays zero. The frames of one file share the
// decoders' pixel cap (qwHeld bytes already taken), so a run of short frame
// descriptors cannot claim memory without bound.
int GifDecodeImage(GIF_STREAM* pStream, const GIF_DESCRIPTOR& descriptor, const GIF_PALETTE& palette,
                   QWORD qwHeld, BYTE** ppbyPixels) {
  QWORD qwBytes = 0;
  ImagePixelBytes(descriptor.wWidth, descriptor.wHeight, &qwBytes);  // 16-bit sides: no overflow
  if (qwBytes > IMAGE_LARGEST_BUFFER - qwHeld) return IMAGE_STATUS_OUT_OF_RESOURCES;
  BYTE* pbyGathered = nullptr;
  QWORD qwSize = 0;
  int iStatus = GifGatherImage(pStream, &pbyGathered, &qwSize);
  if (iStatus != IMAGE_STATUS_SUCCESS) return iStatus;
  *ppbyPixels = nullptr;
  if ((*ppbyPixels = AllocImagePixels(qwBytes)) == nullptr) {
    iStatus = IMAGE_STATUS_OUT_OF_RESOURCES;
  } else {
    const bool bInterlaced = (descriptor.byPacked & GIF_INTERLACED) != 0;
    QWORD qwBits = 0;
    iStatus = GifLzwDecode(pbyGathered, qwSize, bInterlaced, palette, descriptor.wWidth, descriptor.wHeight,
                           reinterpret_cast<IMAGE_PIXEL*>(*ppbyPixels), &qwBits);
  }
  ZYRFree(pbyGathered);
  if (iStatus != IMAGE_STATUS_SUCCESS && *ppbyPixels != nullptr) {
    ZYRFree(*ppbyPixels);
    *ppbyPixels = nullptr;
  }
  return iStatus;
}

int DecodeFrame(GIF_STREAM* pStream, const GIF_DESCRIPTOR& descriptor, GIF_PALETTE palette,
                const GIF_CONTROL& control, QWORD qwHeld, GIF_IMAGE* pImage, GIF_FRAME** ppTail) {
  const bool bTransparent = (control.byFlags & GIF_TRANSPARENT) != 0;
  if (bTransparent) palette.aEntries[control.byTransparent] = {0, 0, 0, 0};
  BYTE* pbyPixels = nullptr;
  const int iStatus = GifDecodeImage(pStream, descriptor, palette, qwHeld, &pbyPixels);
  if (iStatus != IMAGE_STATUS_SUCCESS) return iStatus;
  GIF_FRAME* pFrame = static_cast<GIF_FRAME*>(ZYRMalloc(sizeof(GIF_FRAME)));
  if (pFrame == nullptr) {
    ZYRFree(pbyPixels);
    return IMAGE_STATUS_OUT_OF_RESOURCES;
  }
  *pFrame = {static_cast<WORD>(control.byFlags >> 2 & 0x07),
             descriptor.wLeft,
             descriptor.wTop,
             descriptor.wWidth,
             descriptor.wHeight,
             control.wDelay,
             static_cast<BYTE>(bTransparent ? 1 : 0),
             pbyPixels,
             nullptr,
             nullptr};
  AppendFrame(pImage, ppTail, pFrame);
  return IMAGE_STATUS_SUCCESS;
}

int DecodeAllFrames(GIF_STREAM* pStream, GIF_IMAGE* pImage) {
  GIF_PALETTE global;
  int iStatus = GifReadHeader(pStream, pImage, &global);
  if (iStatus != IMAGE_STATUS_SUCCESS) return iStatus;
  GIF_CONTROL control = {0, 10, 0};  // stays in force until the next extension
  GIF_DESCRIPTOR descriptor;
  GIF_PALETTE local;
  bool bLocal = false;
  GIF_FRAME* pTail = nullptr;
  QWORD qwHeld = 0;
  while ((iStatus = GifNextBlock(pStream, &descriptor, &local, &bLocal, &control)) == IMAGE_STATUS_SUCCESS) {
    iStatus = DecodeFrame(pStream, descriptor, bLocal ? local : global, control, qwHeld, pImage, &pTail);
    if (iStatus != IMAGE_STATUS_SUCCESS) return iStatus;
    qwHeld += QWORD{descriptor.wWidth} * descriptor.wHeight * IMAGE_PIXEL_BYTES;
  }
  return iStatus == IMAGE_STATUS_NOT_FOUND ? IMAGE_STATUS_SUCCESS : iStatus;
}

}  // namespace

int DecodeGifFrames(const BYTE* pbyFile, QWORD qwFileSize, DWORD dwTag, GIF_IMAGE** ppImage) {
  if (pbyFile == nullptr || ppImage == nullptr) return IMAGE_STATUS_NULL_PARAMETER;
  GIF_IMAGE* pImage = static_cast<GIF_IMAGE*>(ZYRMalloc(sizeof(GIF_IMAGE)));
  if (pImage == nullptr) return IMAGE_STATUS_OUT_OF_RESOURCES;
  *pImage = {dwTag, 0, 0, 0, nullptr};
  GIF_STREAM stream = {pbyFile, qwFileSize};
  const int iStatus = DecodeAllFrames(&stream, pImage);
  if (iStatus != IMAGE_STATUS_SUCCESS) {
    FreeGifFrames(pImage);
    return iStatus;
  }
  *ppImage = pImage;
  return IMAGE_STATUS_SUCCESS;
}

int FreeGifFrames(GIF_IMAGE* pImage) {
  if (pImage == nullptr) return IMAGE_STATUS_SUCCESS;
  GIF_FRAME* pFrame = pImage->pFrames;
  while (pFrame != nullptr) {
    GIF_FRAME* pNext = pFrame->pNext;
    ZYRFree(pFrame->pbyPixels);
    ZYRFree(pFrame);
    pFrame = pNext;
  }
  ZYRFree(pImage);
  return IMAGE_STATUS_SUCCESS;
}
