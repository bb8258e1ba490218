// PFAT images: flash data from offset 0, then a "$PFATHDR" area (the block
// layout and one header record per block) and a "$PFATCER" area (one
// certificate record per block and a byte-sum checksum of the whole image).
// The firmware writes such an image itself, block by block: each block goes
// over as its header record, its data and its certificate record.
#pragma once

#include "KavritTypes.h"

constexpr DWORD PFAT_LAYOUT_SAME_SIZE = 1;
constexpr DWORD PFAT_LAYOUT_OWN_SIZES = 2;
constexpr DWORD PFAT_HEADER_FIXED_SIZE = 24;   // up to the layout-2 size list
constexpr DWORD PFAT_HEADER_RECORD_SIZE_OFFSET = 16;
constexpr DWORD PFAT_HEADER_LAYOUT1_SIZE = 32;
constexpr DWORD PFAT_CERT_AREA_SIZE = 32;      // before the certificate records
constexpr DWORD PFAT_CERT_RECORD_SIZE_OFFSET = 16;
constexpr DWORD PFAT_CHECKSUM_OFFSET = 20;

constexpr DWORD PFAT_RESULT_OK = 0;
constexpr DWORD PFAT_FAILED_INTERFACE = 0x80000001u;
constexpr DWORD PFAT_FAILED_WRITE = 0x80000002u;
constexpr DWORD PFAT_FAILED_COMMUNICATION = 0x80000003u;
constexpr DWORD PFAT_FAILED_UPDATE = 0x80000004u;

struct PFAT_BLOCK_ENTRY {
  DWORD dwAddress;
  DWORD dwSize;
  BYTE bProtected;  // overlaps a flash block marked to be skipped: never sent
};

// The size operations read the header given with the bytes that remain after
// it; a layout other than 1 or 2, or fields past the end, give 0.
DWORD GetPfatBlockSize(const BYTE* pbyHeader, DWORD dwAvailable, DWORD dwIndex);
DWORD GetPfatTotalSize(const BYTE* pbyHeader, DWORD dwAvailable);
DWORD GetPfatHeaderSize(const BYTE* pbyHeader, DWORD dwAvailable);

// True when the whole structure lies within the image and agrees with
// itself: both areas, N header and N certificate records, the flash data
// before the areas, every size without overflow.
bool IsPfatStructureValid(const BYTE* pbyImage, DWORD dwLength, DWORD dwHeader, DWORD dwCertificate);

// True when both areas are present. *pbValid: the structure is valid, fits the
// flash part from where it is placed, and the checksum matches.
bool IsPfatImage(const BYTE* pbyImage, DWORD dwLength, DWORD* pdwHeader, DWORD* pdwCertificate, BYTE* pbValid);

// One entry per block, from the BIOS region of the platform's map (the ROM
// base without one); the caller frees it (ZYRFree). Null without memory or
// for a header that is not valid. *pdwCount: the blocks.
PFAT_BLOCK_ENTRY* GetPfatBlockTable(const BYTE* pbyHeader, DWORD dwAvailable, DWORD* pdwCount);

// The PFAT writer over a valid image; PFAT_RESULT_OK or one of the failures.
// *pqwDetail: the status query's two values, the first in the low half.
DWORD RunPfatFlash(const BYTE* pbyImage, DWORD dwLength, DWORD dwHeader, DWORD dwCertificate, BYTE byLastCommand,
                   QWORD* pqwDetail);
