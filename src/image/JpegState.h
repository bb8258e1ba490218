// The decoder's state between the header walk and the scan; one per decode.
#pragma once

#include "KavritTypes.h"

constexpr int JPEG_MAX_COMPONENTS = 3;
constexpr int JPEG_TABLE_SLOTS = 4;  // DC 0, DC 1, AC 0, AC 1
constexpr int JPEG_AC_SLOT = 2;

// The canonical decoding tables of one Huffman table, by code length 1..16.
struct JPEG_HUFFMAN {
  bool bDefined;
  BYTE abySymbols[256];
  int aiMinCode[17];
  int aiMaxCode[17];  // -1 where no code has that length
  int aiFirstIndex[17];
};

struct JPEG_COMPONENT {
  BYTE byH;
  BYTE byV;
  BYTE byQuantTable;
  BYTE byDcSlot;  // from the scan entry of the same position
  BYTE byAcSlot;
};

struct JPEG_STATE {
  const BYTE* pbyFile;
  QWORD qwSize;
  const BYTE* apbyQuant[4];  // 64 values in zig-zag order, inside the file; NULL until defined
  JPEG_HUFFMAN aHuffman[JPEG_TABLE_SLOTS];
  bool bFrame;
  DWORD dwWidth;
  DWORD dwHeight;
  int iComponents;
  JPEG_COMPONENT aComponents[JPEG_MAX_COMPONENTS];
  bool bScan;
  int iScanComponents;
  QWORD qwScanStart;  // the entropy-coded data of the last scan header
  WORD wRestartInterval;
};

// Walks the headers up to the end-of-image marker and checks that the last
// scan can be decoded; the reason code (0 when it can).
BYTE JpegParseHeaders(JPEG_STATE* pState);

// Decodes the scan into the zeroed width x height pixels; the reason that
// ended it.
BYTE JpegDecodeScan(const JPEG_STATE* pState, BYTE* pbyPixels);
