// Reading the image file, recognising what kind of image it is, cutting the
// flash image out of it, and the fixed order of the image checks that follow
// (region maps, region selection, Boot Guard, EC and ME preconditions, the
// platform and model checks, the region move). Small loaders used here and by
// a few commands sit beside it.
#pragma once

#include <cstdio>

#include "base/ArgValue.h"
#include "KavritTypes.h"

struct EXTERNAL_ROM_MAP;

// What LoadRomRegion found, for its caller.
struct ROM_IMAGE_INFO {
  DWORD dwFileImgDataSize;   // bytes of loaded data
  DWORD dwDataBufferOffset;  // the flash image's offset in the loaded data (after an EC part)
  DWORD dwFlashImgSize;      // the flash image's size
  BYTE bRegionOption;        // a [Region] flag or a chipset-region option was given
};

// The kinds of image, in the order they are recognised (the first match wins).
enum IMAGE_KIND : BYTE {
  IMAGE_KIND_SECURE,
  IMAGE_KIND_PFAT,
  IMAGE_KIND_KTS,
  IMAGE_KIND_PLAIN,
};

constexpr DWORD EC_IMAGE_BUFFER_SIZE = 0x800000;  // 8 MB
constexpr DWORD SECURE_BIOS_SECTION_HEADER_SIZE = 24;
constexpr DWORD KTS_HEADER_LENGTH_OFFSET = 4;
constexpr DWORD KTS_TRAILER_SIZE = 8;  // the two CRC-32 values after the payload
constexpr DWORD KTS_PAYLOAD_UNIT = 0x80000;
constexpr DWORD EXTERNAL_BINARY_FILE_MAX = 0x2000;
constexpr DWORD REGION_MAP_MIN_IMAGE = 0x1000;  // what function 17h looks at: the 4 KB descriptor

// Bytes of loaded image data (file mode only).
extern DWORD g_dwFileImgDataSize;
// The EC part of an EC + BIOS file.
extern DWORD g_dwEcSize;
extern BYTE* g_pbyEcImgBuf;  // EC_IMAGE_BUFFER_SIZE bytes, static
// The ME special-area file of -CM:/-CMS: (g_pbyMeImgBuf is the front end's).
extern DWORD g_dwMeImgSize;
// The kind LoadRomRegion recognised last.
extern IMAGE_KIND g_eImageKind;

// The image step of the flash-initialisation phase. pdwEcSize, when given,
// receives the EC part's size. False on any refusal (the caller shows
// message 4 and records 25 unless an earlier code stands).
bool LoadFile(BYTE* pbyNewImgBuf, DWORD dwRomBaseAddr, DWORD dwPbiAddress, DWORD dwPbiSize, BYTE* pbKtsImage,
              BYTE* pbKtsImageUnaligned, ARG_VALUE* pArgValue, BYTE bFlashByBiosAnswered,
              BYTE byFlashByBiosResult, BYTE bRomWritten, DWORD* pdwEcSize, BYTE bSpecialRegion);

// Loads [FDFile] FileName (or takes the single package's flash data) into
// *ppbyImageBuffer, recognises the kind and fills psInfo. psPlatformMap null
// is dump mode: the image is only looked at (no EC split, no kind refusal).
bool LoadRomRegion(BYTE** ppbyImageBuffer, EXTERNAL_ROM_MAP* psPlatformMap, EXTERNAL_ROM_MAP* psImageMap,
                   ROM_IMAGE_INFO* psInfo);

// Recognises the kind of the loaded data and where its flash image lies.
// False (with *pdwSize 0) when a header or section the kind needs, or the
// image it announces, does not lie within the data.
bool FindFlashImage(const BYTE* pbyData, DWORD dwLength, IMAGE_KIND* peKind, DWORD* pdwOffset, DWORD* pdwSize);
const char* ImageKindName(IMAGE_KIND eKind);

// The ME special-area file of -CM:/-CMS:; 0 or -1.
int LoadExtraFile();
// A data file of at most EXTERNAL_BINARY_FILE_MAX bytes for a variable write,
// into pbyBuffer (dwBufferSize bytes); its size goes to g_sArgValue.dwUpdateSize. 1 or -1.
int ReadExternalBinaryFile(const char* pcPath, BYTE* pbyBuffer, DWORD dwBufferSize);
bool IsLoadFileAllowed();

// The payload of a "$KTS" file: its header length H and payload size P
// (rounded down to whole 512 KB units, the unaligned flag then set). A header
// that runs past the data gives P = 0. Returns the KTS flag. pbyData holds the
// first dwAvailable bytes of a file of dwSize bytes; only those are read.
bool ParseKtsHeader(const BYTE* pbyData, DWORD dwAvailable, DWORD dwSize, DWORD* pdwHeaderLength,
                    DWORD* pdwPayloadSize, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned);
// The header length H of a "$KTS" file (the "$BIS" block included) when the
// header and the two CRC values fit its dwSize bytes; false otherwise.
bool GetKtsHeaderLength(const BYTE* pbyData, DWORD dwAvailable, DWORD dwSize, DWORD* pdwHeaderLength);
// The payload size of an open image file ("$KTS" header removed); the file is
// left at the payload.
DWORD GetImageFileDataSize(FILE* pFile, BYTE* pbKtsImage, BYTE* pbKtsImageUnaligned);

// A region option (-DESC, -BIOS, -ME, -GBE, -PDR, -FCR:) is in force.
bool HasRegionOption();
