// The EC update: the EC part information (21h) and the size check on it, the
// EC write (20h) as one call or block by block, the EC read (22h) for
// comparing and for saving the EC to a file, and loading a separate EC file.
// The image comes from the 8 MB EC buffer (g_pbyEcImgBuf).
#pragma once

#include "KavritTypes.h"
#include "base/ArgValue.h"

struct FLASH_BY_BIOS_RESULT;

constexpr DWORD EC_PART_BLOCK_SIZES = 10;
constexpr DWORD EC_DEFAULT_BLOCK_SIZE = 0x10000;
constexpr DWORD EC_MAX_BLOCKS = 255;  // the block index is 8 bits
constexpr WORD EC_OLD_BLOCK_PROTOCOL_LAST = 0x1807;

// 21h with *pdwSize as the size asked; out: the EC part size, the block count
// and the block sizes the firmware filled. False when 21h fails or its answer
// names no size (message 201, code 16 either way).
bool SMI_GetEcPartInfo(DWORD* pdwSize, DWORD* pdwBlockCount, DWORD adwBlockSizes[EC_PART_BLOCK_SIZES]);
// True when the EC part takes an image of dwEcSize bytes; false with message
// 90 and code 36 when it does not, or when 21h failed. pdwPartSize optional.
bool CheckEcSize(DWORD dwEcSize, DWORD* pdwPartSize);
bool SMI_EcIsSupport(DWORD dwEcSize);
// Query (bQuery): *pdwSize out is the EC size. Read: *pdwSize in is the size
// value the caller passes (its byMore), out the bytes delivered into the
// 64 KB output buffer.
bool SMI_EcRead(bool bQuery, DWORD* pdwSize, BYTE* pbyOutput);
// True when the EC holds the dwSize bytes of the image.
bool CompareEc(const BYTE* pbyImage, DWORD dwSize);
// The EC file into the 8 MB buffer; *pdwSize is the length rounded as the
// firmware expects (length + length mod 128, the added bytes FFh).
bool LoadEcFile(DWORD* pdwSize, const char* pcPath, BYTE* pbyBuffer);
BYTE GetEcWriteMode();
// The whole image in one 20h call.
bool EcForceFlash(ARG_VALUE* pArgValue, BYTE* pbyEcImage, DWORD* pdwEcSize);
// Block by block with a progress line, verified with -ECV.
bool EcForceFlashWithPercentage(ARG_VALUE* pArgValue, BYTE* pbyEcImage, DWORD* pdwEcSize,
                                BYTE bFlashByBiosAnswered, const FLASH_BY_BIOS_RESULT* pFlashByBiosResult);
// -ECR: the EC contents into the file. False when a read fails or delivers
// nothing, or the file cannot be written.
bool EcReadFeature(const char* pcPath);
