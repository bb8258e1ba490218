/*
 * Turns true-colour TGA data, plain or run-length packed, into four-byte pixels with the top row
 * and left pixel first. DecodeTga has ReadLayout check the header and work out where the pixels
 * start, then obtains the buffer, fills it in stored order and finally reorders it in place.
 * TGA_LAYOUT carries the header's facts between these steps. The fill loops depend on the checks
 * in ReadLayout, so it must succeed before they run.
 */
#include "image/TgaDecoder.h"

#include <utility>

namespace {

constexpr QWORD TGA_HEADER_SIZE = 18;
constexpr BYTE TGA_TYPE_TRUE_COLOUR = 2;
constexpr BYTE TGA_TYPE_RLE_TRUE_COLOUR = 10;
// Set when a row's rightmost pixel is stored first.
constexpr BYTE TGA_ORIGIN_RIGHT = 0x10;
// Set when the top row is stored first; clear means bottom row first.
constexpr BYTE TGA_ORIGIN_TOP = 0x20;
constexpr BYTE TGA_PACKET_RUN = 0x80;
// The low seven bits hold the count less one, so a packet covers 1 to 128 pixels.
constexpr BYTE TGA_PACKET_COUNT = 0x7F;

WORD ReadLe16(const BYTE* pby) { return static_cast<WORD>(pby[0] | pby[1] << 8); }

struct TGA_LAYOUT {
  BYTE byType;
  BYTE byDescriptor;
  DWORD dwWidth;
  DWORD dwHeight;
  BYTE byFormat;
  QWORD qwPixelBytes;  // bytes of one stored pixel
  // Offset from the start of the file, past the header, the identification field and any colour
  // map.
  QWORD qwDataStart;
};

// Depths such as 8 or 15 become TGA_FORMAT_OTHER, which ReadLayout refuses.
BYTE FormatOfDepth(BYTE byDepth) {
  switch (byDepth) {
    case 16: return TGA_FORMAT_16BIT;
    case 24: return TGA_FORMAT_24BIT;
    case 32: return TGA_FORMAT_32BIT;
    default: return TGA_FORMAT_OTHER;
  }
}

// The most pixels the data can describe: one per stored pixel, or for
// run-length data 128 per run packet (a header byte and one pixel), a packet
// cut by the file's end counted whole.
QWORD LargestPixelCount(const TGA_LAYOUT& layout, QWORD qwDataSize) {
  // Plain data cut in the middle of a pixel do not count that pixel, so ReadPlainPixels can run
  // without a bounds test of its own.
  if (layout.byType == TGA_TYPE_TRUE_COLOUR) return qwDataSize / layout.qwPixelBytes;
  const QWORD qwPacket = 1 + layout.qwPixelBytes;
  // Rounds the packet count up: 10 bytes of 24-bit data make 3 packets of 4 bytes, so at most 384
  // pixels.
  return (qwDataSize + qwPacket - 1) / qwPacket * (TGA_PACKET_COUNT + 1u);
}

int ReadLayout(const BYTE* pbyFile, QWORD qwFileSize, TGA_LAYOUT* pLayout, BYTE* pbyPixelFormat,
               bool* pbHasAlpha) {
  // No signature: a file too short for the header is not a TGA.
  if (qwFileSize < TGA_HEADER_SIZE) return IMAGE_STATUS_UNSUPPORTED;
  const BYTE byMapType = pbyFile[1];
  pLayout->byType = pbyFile[2];
  if (pLayout->byType != TGA_TYPE_TRUE_COLOUR && pLayout->byType != TGA_TYPE_RLE_TRUE_COLOUR) {
    return IMAGE_STATUS_UNSUPPORTED;
  }
  // Leaves only 0 and 1, so that the map type can serve as a factor in the map size below.
  if (byMapType > 1) return IMAGE_STATUS_UNSUPPORTED;
  // The format and alpha outputs are set before the depth is refused, so the caller sees them for
  // an unsupported depth too.
  pLayout->byFormat = FormatOfDepth(pbyFile[16]);
  *pbyPixelFormat = pLayout->byFormat;
  *pbHasAlpha = pLayout->byFormat == TGA_FORMAT_16BIT || pLayout->byFormat == TGA_FORMAT_32BIT;
  if (pLayout->byFormat == TGA_FORMAT_OTHER) return IMAGE_STATUS_UNSUPPORTED;
  pLayout->qwPixelBytes = pbyFile[16] / 8;
  pLayout->dwWidth = ReadLe16(pbyFile + 12);
  pLayout->dwHeight = ReadLe16(pbyFile + 14);
  pLayout->byDescriptor = pbyFile[17];
  // The map is skipped, not used. Entry bits round up to whole bytes: 256 entries of 24 bits take
  // 768 bytes, and a map type of 0 makes it nothing.
  const QWORD qwMapBytes = QWORD{ReadLe16(pbyFile + 5)} * ((pbyFile[7] + 7u) / 8) * byMapType;
  pLayout->qwDataStart = TGA_HEADER_SIZE + pbyFile[0] + qwMapBytes;
  if (pLayout->qwDataStart > qwFileSize) return IMAGE_STATUS_INVALID_PARAMETER;
  const QWORD qwPixels = QWORD{pLayout->dwWidth} * pLayout->dwHeight;
  // Refuses a size the data cannot back before DecodeTga asks for a buffer. For run-length data
  // this is only an upper bound, so ExpandPackets still watches the end itself.
  if (qwPixels > LargestPixelCount(*pLayout, qwFileSize - pLayout->qwDataStart)) return IMAGE_STATUS_INVALID_PARAMETER;
  return IMAGE_STATUS_SUCCESS;
}

// Run-length packets into the pixels in stored order; the data's end or the
// image's last pixel ends them.
void ExpandPackets(const BYTE* pbyData, QWORD qwDataSize, const TGA_LAYOUT& layout, IMAGE_PIXEL* pPixels) {
  const QWORD qwPixels = QWORD{layout.dwWidth} * layout.dwHeight;
  const QWORD qwStep = layout.qwPixelBytes;
  QWORD i = 0, qwOut = 0;
  while (qwOut < qwPixels && i < qwDataSize) {
    const BYTE byHeader = pbyData[i++];
    // For 24-bit data, header 0x82 is a run of 3 pixels from 3 stored bytes, and 0x02 is 3
    // separate pixels from 9. Packets may cross from one row into the next.
    const QWORD qwCount = (byHeader & TGA_PACKET_COUNT) + 1u;
    const bool bRun = (byHeader & TGA_PACKET_RUN) != 0;
    for (QWORD n = 0; n < qwCount && qwOut < qwPixels; ++n) {
      // A run reads the same stored pixel each time; i moves on only after the packet.
      const QWORD qwAt = bRun ? i : i + n * qwStep;
      // A pixel cut by the end of the data is not read.
      if (qwAt + qwStep > qwDataSize) return;
      TgaPixelToBgra(&pPixels[qwOut++], pbyData + qwAt, layout.byFormat);
    }
    i += bRun ? qwStep : qwCount * qwStep;
  }
}

void ReadPlainPixels(const BYTE* pbyData, const TGA_LAYOUT& layout, IMAGE_PIXEL* pPixels) {
  const QWORD qwPixels = QWORD{layout.dwWidth} * layout.dwHeight;
  for (QWORD n = 0; n < qwPixels; ++n) TgaPixelToBgra(&pPixels[n], pbyData + n * layout.qwPixelBytes, layout.byFormat);
}

// Stored order to top row first, left pixel first.
void OrientRows(const TGA_LAYOUT& layout, IMAGE_PIXEL* pPixels) {
  const DWORD dwWidth = layout.dwWidth, dwHeight = layout.dwHeight;
  // Swaps rows from the outside in; the middle row of an odd height stays where it is.
  if ((layout.byDescriptor & TGA_ORIGIN_TOP) == 0) {
    for (DWORD y = 0; y < dwHeight / 2; ++y) {
      IMAGE_PIXEL* pTop = pPixels + QWORD{y} * dwWidth;
      IMAGE_PIXEL* pBottom = pPixels + QWORD{dwHeight - 1 - y} * dwWidth;
      for (DWORD x = 0; x < dwWidth; ++x) std::swap(pTop[x], pBottom[x]);
    }
  }
  if ((layout.byDescriptor & TGA_ORIGIN_RIGHT) != 0) {
    for (DWORD y = 0; y < dwHeight; ++y) ReverseRowPixels(pPixels + QWORD{y} * dwWidth, dwWidth);
  }
}

}  // namespace

// Output order is blue, green, red, alpha. The fill loops ignore the status, as ReadLayout has
// already limited the format to the three handled here.
int TgaPixelToBgra(IMAGE_PIXEL* pPixel, const BYTE* pbySource, BYTE byPixelFormat) {
  if (pPixel == nullptr || pbySource == nullptr) return IMAGE_STATUS_NULL_PARAMETER;
  switch (byPixelFormat) {
    case TGA_FORMAT_16BIT: {
      // Five bits per colour are multiplied by 8, so the brightest value is 248, not 255. 0xFC00
      // gives blue 0, green 0, red 248 and, from the top bit, alpha 0x80.
      const WORD wValue = ReadLe16(pbySource);
      *pPixel = {static_cast<BYTE>((wValue & 0x1F) * 8), static_cast<BYTE>((wValue >> 5 & 0x1F) * 8),
                 static_cast<BYTE>((wValue >> 10 & 0x1F) * 8), static_cast<BYTE>(wValue & 0x8000 ? 0x80 : 0)};
      return IMAGE_STATUS_SUCCESS;
    }
    // With no stored alpha, the fourth byte is 0, not 255.
    case TGA_FORMAT_24BIT: *pPixel = {pbySource[0], pbySource[1], pbySource[2], 0}; return IMAGE_STATUS_SUCCESS;
    case TGA_FORMAT_32BIT:
      *pPixel = {pbySource[0], pbySource[1], pbySource[2], pbySource[3]};
      return IMAGE_STATUS_SUCCESS;
    default: return IMAGE_STATUS_UNSUPPORTED;
  }
}

// Swaps from both ends towards the middle; a count of 0 or 1 changes nothing.
void ReverseRowPixels(IMAGE_PIXEL* pRow, DWORD dwCount) {
  for (DWORD i = 0; i < dwCount / 2; ++i) std::swap(pRow[i], pRow[dwCount - 1 - i]);
}

int DecodeTga(const BYTE* pbyFile, QWORD qwFileSize, const void* /*pReserved*/, BYTE** ppbyPixels, QWORD* pqwSize,
              DWORD* pdwHeight, DWORD* pdwWidth, BYTE* pbyPixelFormat, bool* pbHasAlpha) {
  if (pbyFile == nullptr || ppbyPixels == nullptr || pqwSize == nullptr || pdwHeight == nullptr ||
      pdwWidth == nullptr || pbyPixelFormat == nullptr || pbHasAlpha == nullptr) {
    return IMAGE_STATUS_NULL_PARAMETER;
  }
  TGA_LAYOUT layout;
  int iStatus = ReadLayout(pbyFile, qwFileSize, &layout, pbyPixelFormat, pbHasAlpha);
  if (iStatus != IMAGE_STATUS_SUCCESS) return iStatus;
  QWORD qwNeeded = 0;
  // The dimensions are handed out before the buffer is prepared, so the caller has them even when
  // that step fails.
  ImagePixelBytes(layout.dwWidth, layout.dwHeight, &qwNeeded);  // 16-bit sides: no overflow
  *pdwHeight = layout.dwHeight;
  *pdwWidth = layout.dwWidth;
  bool bAllocated = false;
  iStatus = PrepareImageBuffer(ppbyPixels, pqwSize, qwNeeded, &bAllocated);
  if (iStatus != IMAGE_STATUS_SUCCESS) return iStatus;
  IMAGE_PIXEL* pPixels = reinterpret_cast<IMAGE_PIXEL*>(*ppbyPixels);
  const BYTE* pbyData = pbyFile + layout.qwDataStart;
  if (layout.byType == TGA_TYPE_TRUE_COLOUR) {
    ReadPlainPixels(pbyData, layout, pPixels);
  } else {
    ExpandPackets(pbyData, qwFileSize - layout.qwDataStart, layout, pPixels);
  }
  // Must wait until the fill is complete, since it moves whole rows within the same buffer.
  OrientRows(layout, pPixels);
  return IMAGE_STATUS_SUCCESS;
}
