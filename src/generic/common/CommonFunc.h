// Routines for firmware images and general work. Two are on the road of an
// update: GetBiosRomRegion (a region of the firmware's region table) and
// NotifyFlashComplete (the completion call after the BIOS region was read).
// The rest are offered for the module's users; no flow of the program calls them.
// The probe of an image's picture format (GetImageFormat, GetImageInfo) asks
// the decoders, a room above this one: it lives with them, in image/ImageFormat.h.
#pragma once

#include <cstdio>

#include "KavritTypes.h"
#include "generic/common/ByteFields.h"

// Library statuses of the module beyond those of the physical memory layer.
constexpr int COMMON_STATUS_SHORT_READ = 36;
constexpr int COMMON_STATUS_INVALID_PARAMETER = 179;
constexpr int COMMON_STATUS_OUT_OF_RANGE = 181;
constexpr int COMMON_STATUS_OPEN_FAILED = 204;

// --- Live ----------------------------------------------------------------------

// 0 with the offset (from the start of the part) and size of the first region
// of the type in function 17h's table; -1 when the table cannot be read or
// holds none (the outputs are then untouched).
int GetBiosRomRegion(BYTE byType, DWORD* pdwOffset, DWORD* pdwSize);
// Function 16h with a completion record whose status is byCompleteStatus; the
// firmware's answer.
int NotifyFlashComplete(BYTE byClearCmos, BYTE byAction, BYTE byCompleteStatus);

// --- The flash part through the firmware ----------------------------------------

constexpr DWORD OVRIX_QUERY_RECORD_SIZE = 200;
// The 200-byte query record filled and function 10h asked; *pwVersion = major * 256 + minor.
int IsSupportOvrix(BYTE* pbyRecord, BYTE* pbySupport, WORD* pwVersion);
// The part size from function 13h.
int GetRomSizeFromBios(DWORD* pdwRomSize);
// A heap copy of the whole part from its memory window (give it back with ZYRUnmapPhyMem).
int MapWholeRom(BYTE** ppbyCopy, DWORD* pdwRomSize);
// The BIOS region (or the whole part when there is none) read block by block;
// *ppbyBuffer is a heap block the caller frees.
int ReadBiosRom(BYTE** ppbyBuffer, DWORD* pdwSize);
// Read-modify-write of the blocks that hold [dwWriteOffset, + dwSize) of the
// BIOS region (or of the part).
int WriteBiosRom(const BYTE* pbyData, DWORD dwWriteOffset, DWORD dwSize);

constexpr DWORD WHOLE_ROM_MAP_RAW_SIZE = 13;
constexpr DWORD WHOLE_ROM_MAP_BUFFER_SIZE = 3840;
struct WHOLE_ROM_MAP_LIST {
  DWORD dwCount;
  BYTE* pbyEntries;  // dwCount raw entries of WHOLE_ROM_MAP_RAW_SIZE bytes
};
int GetWholeRomMapRecords(WHOLE_ROM_MAP_LIST* pMap);
int FreeWholeRomMapRecords(WHOLE_ROM_MAP_LIST* pMap);

// --- Version block and signatures ------------------------------------------------

// Heap texts (ZYRFree) from the "$BVDT$" block, or NULL. A NULL image makes
// GetBiosVersionString read the BIOS region first.
char* GetBiosVersionString(const BYTE* pbyImage, DWORD dwSize);
char* GetProductNameString(const BYTE* pbyImage, DWORD dwSize);
struct IMAGE_BUFFER_INFO {
  const BYTE* pbyData;
  DWORD dwSize;
};
// The "$RDATE" record of the version block: 3 characters (no NUL), a 32-bit
// value and 16 bytes, each only when its output is given. 0, 16 or 179.
int GetBvdtRdateRecord(const IMAGE_BUFFER_INFO* pImageInfo, char* pcText3, DWORD* pdwValue, BYTE* pbyData16);
void WriteFileCheckInfo(FILE* pFile, const BYTE* pbySkuId, const BYTE* pbyImage, DWORD dwImageSize, BYTE byConfigId,
                        const char* pcConfigName);

// Positions that are multiples of dwStep; *ppbyFound is where the match lies in memory.
bool SearchSignatureInBuffer(const BYTE* pbyBuffer, DWORD dwLength, const BYTE* pbySignature,
                             DWORD dwSignatureLength, DWORD dwStep, bool bBackward, const BYTE** ppbyFound);
// 0 with the offset of the match in the physical range, or 16 (a match at offset 0 counts as none).
int SearchSignatureInPhyMem(DWORD dwAddress, DWORD dwSize, const BYTE* pbySignature, DWORD dwSignatureLength,
                            DWORD dwStep, bool bBackward, DWORD* pdwOffset);
// 0 or 16 (no match); Boyer-Moore-Horspool.
int FindBytesHorspool(const BYTE* pbyText, int iTextLength, const BYTE* pbyPattern, int iPatternLength,
                      DWORD* pdwOffset);
int IsValidPeFormat(const BYTE* pbyImage, int iSize);
BYTE CalcChecksum8(const BYTE* pbyData, DWORD dwLength);
WORD CalcChecksum16(const WORD* pwData, DWORD dwCount);

// --- Byte stack and growable array ----------------------------------------------

struct STACK_INFO {
  BYTE* pbyBuffer;
  DWORD dwCapacity;
  DWORD dwCount;
};
// Init and push: 1 done, 0 no memory. Peek and pop: the top byte, FFh when empty.
BYTE InitStackInfo(STACK_INFO* pStack);
BYTE FreeStackInfo(STACK_INFO* pStack);
BYTE PeekStackInfo(STACK_INFO* pStack);
BYTE PopStackInfo(STACK_INFO* pStack);
BYTE PushStackInfo(STACK_INFO* pStack, BYTE byValue);

// pData always holds at least dwCount + 1 items, the spare ones zeroed.
struct DYN_ARRAY {
  void* pData;
  DWORD dwCount;
  DWORD dwCapacity;
  DWORD dwItemSize;
  void (*pfnFreeItem)(void* pItem);
  DWORD dwAllocated;  // items the data area holds
};
int DynArrayCreate(DYN_ARRAY** ppArray, DWORD dwCapacity, DWORD dwItemSize, void (*pfnFreeItem)(void*));
int DynArrayInit(DYN_ARRAY** ppArray, DWORD dwCapacity, DWORD dwItemSize, DWORD dwReserved, DWORD dwCount,
                 const void* pItems);
void DynArrayDestroy(DYN_ARRAY** ppArray, bool bFreeItems);
void DynArrayClear(DYN_ARRAY** ppArray, bool bFreeItems);
void* DynArrayGrow(DYN_ARRAY** ppArray);
void* DynArrayData(DYN_ARRAY** ppArray);
DWORD DynArrayCount(DYN_ARRAY** ppArray);
DWORD DynArrayCapacity(DYN_ARRAY** ppArray);
int DynArrayAppend(DYN_ARRAY** ppArray, const void* pItem);
int DynArraySet(DYN_ARRAY** ppArray, const void* pItem, int iIndex);
int DynArrayReserve(DYN_ARRAY** ppArray, DWORD dwCapacity);

// --- Files, texts and numbers ----------------------------------------------------

int ReadBinaryFile(const char* pcPath, BYTE** ppbyData, DWORD* pdwSize);
// The text is followed by a zero byte that the size does not count.
int ReadTxtFile(const char* pcPath, char** ppcText, DWORD* pdwSize);
int ReadTxtFileRemove0x0c(const char* pcPath, char** ppcText, DWORD* pdwLength);
int RemoveFile0x0cAppendTailString(const char* pcPath, const char* pcTail, char** ppcText, DWORD* pdwSize);
bool HasUpperOrSpace(const char* pcText);
void RemoveLineBreaks(char* pcText);
// pcPath holds dwPathSize bytes; the result is the new length (the path is
// left as it was when the name does not fit).
DWORD AppendPathComponent(char* pcPath, DWORD dwPathSize, const char* pcName);
int UrlDecode(char* pcText);
// pcText holds dwTextSize bytes; -1 (text unchanged) when the encoded text does not fit.
int UrlEncode(char* pcText, DWORD dwTextSize);
QWORD HashString64(const char* pcText, QWORD qwSeed);
QWORD AlignValueU64(QWORD qwValue, QWORD qwAlignment);
QWORD AlignValueU64To4(QWORD qwValue);
int AbsInt(int iValue);
bool IsValidDate(DWORD dwYear, DWORD dwMonth, DWORD dwDay);
bool IsValidTime(DWORD dwHour, DWORD dwMinute, DWORD dwSecond);
void SeedRandom(DWORD dwSeed);
DWORD NextRandom();

// --- Patterns and GUID names ------------------------------------------------------

// *ppcRest is the text after the last banner line ("#" and 84 "*"), or the
// text itself without one; 0, or 202 for a NULL argument.
int SkipBannerLines(const char* pcText, const char** ppcRest);
// The first group of the pattern's first match, as a heap text (ZYRFree; NULL
// for an empty group), when the pattern matches nowhere after it: 0; 177 no
// match or not the only one; 202 a NULL argument.
int ParsingStrForGettingOneStr(const char* pcPattern, const char* pcText, int iLength, char** ppcResult);
// 1 match, 0 none, negative for a bad pattern or arguments.
int IsPatternInText(const char* pcPattern, const char* pcText, int iLength);
// HashString64 of the group id in hex, the GUID's text and the name; the
// GUID text's failure status, or 80000009h without memory.
QWORD GenGroupNameGuidHashId(DWORD dwGroupId, const char* pcName, const GUID* pGuid);
