/*
 * Finds a picture's format and sides by running full decodes: a table of probes is walked in order
 * until one answers something other than unsupported. Each probe reduces its decoder's own
 * signature to a status and a pair of sides, and gives back the pixels or frames before returning,
 * so nothing decoded outlives the call. Both public functions share this walk and differ in what
 * they report.
 */
#include "image/ImageFormat.h"

#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "image/BmpDecoder.h"
#include "image/GifDecoder.h"
#include "image/ImagePixels.h"
#include "image/JpegDecoder.h"
#include "image/PcxDecoder.h"
#include "image/TgaDecoder.h"

namespace {

struct PICTURE_SIDES {
  DWORD dwWidth = 0;
  DWORD dwHeight = 0;
};

// Each decoder is asked to allocate its own buffer, which is given back at once.
void FreePixels(BYTE* pbyPixels) {
  if (pbyPixels != nullptr) ZYRFree(pbyPixels);
}

int ProbeBmp(const BYTE* pby, DWORD dwSize, PICTURE_SIDES* pSides) {
  BYTE* pbyPixels = nullptr;
  QWORD qwBytes = 0;
  const int iStatus = DecodeBmp(pby, dwSize, &pbyPixels, &qwBytes, &pSides->dwHeight, &pSides->dwWidth);
  FreePixels(pbyPixels);
  return iStatus;
}

int ProbeTga(const BYTE* pby, DWORD dwSize, PICTURE_SIDES* pSides) {
  BYTE* pbyPixels = nullptr;
  QWORD qwBytes = 0;
  BYTE byFormat = 0;
  bool bAlpha = false;
  const int iStatus = DecodeTga(pby, dwSize, nullptr, &pbyPixels, &qwBytes, &pSides->dwHeight, &pSides->dwWidth,
                                &byFormat, &bAlpha);
  FreePixels(pbyPixels);
  return iStatus;
}

int ProbeJpeg(const BYTE* pby, DWORD dwSize, PICTURE_SIDES* pSides) {
  BYTE* pbyPixels = nullptr;
  QWORD qwBytes = 0;
  BYTE byReason = 0;
  // byReason is dropped: DecodeJpeg answers 0 once the headers parse, the frame fits the data and
  // the buffer is allocated, so a JPEG whose scan breaks off can still be named.
  const int iStatus =
      DecodeJpeg(pby, dwSize, &pbyPixels, &qwBytes, &pSides->dwHeight, &pSides->dwWidth, &byReason);
  FreePixels(pbyPixels);
  return iStatus;
}

int ProbePcx(const BYTE* pby, DWORD dwSize, PICTURE_SIDES* pSides) {
  BYTE* pbyPixels = nullptr;
  QWORD qwBytes = 0;
  const int iStatus = DecodePcx(pby, dwSize, &pbyPixels, &qwBytes, &pSides->dwHeight, &pSides->dwWidth);
  FreePixels(pbyPixels);
  return iStatus;
}

int ProbeGif(const BYTE* pby, DWORD dwSize, PICTURE_SIDES* pSides) {
  GIF_IMAGE* pImage = nullptr;
  const int iStatus = DecodeGifFrames(pby, dwSize, 0, &pImage);
  // A failed decode keeps nothing, so there is no record to free on this path.
  if (iStatus != IMAGE_STATUS_SUCCESS) return iStatus;
  pSides->dwWidth = pImage->wWidth;
  pSides->dwHeight = pImage->wHeight;
  FreeGifFrames(pImage);
  return iStatus;
}

struct PROBE {
  WORD wFormat;
  int (*pfnProbe)(const BYTE*, DWORD, PICTURE_SIDES*);
};

constexpr PROBE PROBES[] = {{IMAGE_FORMAT_BMP, ProbeBmp},
                            {IMAGE_FORMAT_TGA, ProbeTga},
                            {IMAGE_FORMAT_JPEG, ProbeJpeg},
                            {IMAGE_FORMAT_PCX, ProbePcx},
                            {IMAGE_FORMAT_GIF, ProbeGif}};

int ProbeFormats(const BYTE* pbyData, DWORD dwSize, WORD* pwFormat, PICTURE_SIDES* pSides) {
  *pwFormat = IMAGE_FORMAT_NONE;
  if (dwSize == 0) return IMAGE_STATUS_INVALID_PARAMETER;
  for (const PROBE& probe : PROBES) {
    // Fresh for each probe, so sides left by a decoder that failed never reach the caller.
    PICTURE_SIDES sides;
    const int iStatus = probe.pfnProbe(pbyData, dwSize, &sides);
    // Damaged JPEG headers also answer 239, so such data goes on to PCX and GIF.
    if (iStatus == IMAGE_STATUS_UNSUPPORTED) continue;
    // Ends the walk without a format: a JPEG needing more than IMAGE_LARGEST_BUFFER stops here
    // with 185, and PCX and GIF are not asked.
    if (iStatus != IMAGE_STATUS_SUCCESS) return iStatus;
    *pwFormat = probe.wFormat;
    *pSides = sides;
    return IMAGE_STATUS_SUCCESS;
  }
  return IMAGE_STATUS_UNSUPPORTED;
}

}  // namespace

int GetImageFormat(const BYTE* pbyData, DWORD dwSize, WORD* pwFormat) {
  if (pbyData == nullptr || pwFormat == nullptr) return IMAGE_STATUS_NULL_PARAMETER;
  PICTURE_SIDES sides;
  const int iStatus = ProbeFormats(pbyData, dwSize, pwFormat, &sides);
  // A decoder took the data as its format and then failed on them.
  if (dwSize != 0 && iStatus != IMAGE_STATUS_SUCCESS && iStatus != IMAGE_STATUS_UNSUPPORTED) {
    TRACE_NAMED("The process that decoding the specified image file has error!\n");
  }
  return iStatus;
}

int GetImageInfo(const BYTE* pbyData, DWORD dwSize, WORD* pwFormat, DWORD* pdwWidth, DWORD* pdwHeight) {
  if (pbyData == nullptr || pwFormat == nullptr || pdwWidth == nullptr || pdwHeight == nullptr) {
    return IMAGE_STATUS_NULL_PARAMETER;
  }
  // Starts as 0 and 0 and is filled only on success, so the copies below need no status check.
  PICTURE_SIDES sides;
  const int iStatus = ProbeFormats(pbyData, dwSize, pwFormat, &sides);
  *pdwWidth = sides.dwWidth;
  *pdwHeight = sides.dwHeight;
  return iStatus;
}
