// The model name and version an image stands for: its own fields, or for an
// image that serves several models, the entries of its "$PRODEX" and "$VEREX"
// lists that belong to the platform's model.
#include <cstdio>

#include "base/CommFunc.h"
#include "base/LogFile.h"
#include "engine/image/ImageLoad.h"
#include "base/ArgValue.h"
#include "base/PackageMode.h"
#include "engine/image/KtsImage.h"
#include "engine/firmware/PlatformModel.h"
#include "engine/image/VersionTable.h"
#include "base/RunBuffers.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrHeapText.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

// The room GetBiosFileInfo leaves after the payload, as the loaders do.
constexpr DWORD FILE_IMAGE_SLACK = 100;

// A null destination or a size of 0 means the caller does not want this text; a null source is
// copied as empty text.
void CopyOut(char* pcOut, DWORD dwSize, const char* pcText) {
  if (pcOut != nullptr && dwSize > 0) BoundedStrCopy(pcOut, pcText != nullptr ? pcText : "", dwSize);
}

// A comma-separated list, split in a copy of its own.
struct TEXT_LIST {
  // The copy and the entry array are two allocations that live and die together; FreeList releases
  // both.
  char* pcCopy;
  char** ppcEntries;
  DWORD dwCount;
};

bool SplitList(const char* pcText, TEXT_LIST* psList) {
  *psList = {};
  psList->pcCopy = ZYRStrDup(pcText);
  if (psList->pcCopy == nullptr) return false;
  if (!SplitString(psList->pcCopy, ',', &psList->ppcEntries, &psList->dwCount)) {
    // The copy is released here, so a caller that gets false has nothing to free.
    FreeMemAndNull(&psList->pcCopy);
    return false;
  }
  return true;
}

void FreeList(TEXT_LIST* psList) {
  FreeMemAndNull(&psList->ppcEntries);
  FreeMemAndNull(&psList->pcCopy);
}

// Empty runs of separators leave no entry: a missing one reads as empty text.
const char* ListEntry(const TEXT_LIST& sList, DWORD dwIndex) {
  // Null covers both an index past the end and a missing entry, which lets callers choose their
  // own fallback.
  if (dwIndex >= sList.dwCount || sList.ppcEntries[dwIndex] == nullptr) return nullptr;
  return sList.ppcEntries[dwIndex];
}

// The result 0 stands for a match at entry 0 and for no match alike. In "A,B,C" the model "C"
// gives 2, while "c" gives 0 because case counts.
DWORD FindModelIndex(const TEXT_LIST& sModels, const char* pcPlatformModel) {
  for (DWORD i = 0; i < sModels.dwCount; ++i) {
    const char* pcEntry = ListEntry(sModels, i);
    if (pcEntry != nullptr && ZYRStrCmp(pcEntry, pcPlatformModel) == 0) return i;
  }
  return 0;
}

bool CopyVersionForModel(const BVDT_INFO& sInfo, DWORD dwModelIndex, char* pcVersion, DWORD dwVersionSize) {
  // Without a version list the models share the block's single BIOS version.
  if (sInfo.pcMultiBiosVersion == nullptr) {
    CopyOut(pcVersion, dwVersionSize, sInfo.acBiosVersion);
    return true;
  }
  TEXT_LIST sVersions;
  if (!SplitList(sInfo.pcMultiBiosVersion, &sVersions)) return false;
  const char* pcEntry = ListEntry(sVersions, dwModelIndex);
  // Index 2 in a list of two versions falls back to entry 0. The text has to be copied out before
  // FreeList releases the list.
  CopyOut(pcVersion, dwVersionSize, pcEntry != nullptr ? pcEntry : ListEntry(sVersions, 0));
  FreeList(&sVersions);
  return true;
}

// Hands out a pointer to g_pbyFileImgBuf, which stays the owner, so the data is good only until
// that buffer is replaced. In package mode a null buffer still returns true with size 0, and the
// parser then refuses the null pointer.
bool LoadImagePayload(const char* pcPath, const BYTE** ppbyData, DWORD* pdwSize, const char** ppcWhy) {
  if (IsSinglePackageMode()) {
    *ppbyData = g_pbyFileImgBuf;
    *pdwSize = g_pbyFileImgBuf != nullptr ? g_dwPackModeFdSize : 0;
    return true;
  }
  FILE* pFile = pcPath != nullptr ? ZYRFopen(pcPath, "rb") : nullptr;
  if (pFile == nullptr) {
    *ppcWhy = " (File open fail)";
    return false;
  }
  // The read below starts wherever this call leaves the file position, as there is no seek between
  // them.
  DWORD dwSize = GetImageFileDataSize(pFile, &g_bKtsImage, &g_bKtsImageUnaligned);
  // The upper limit keeps dwSize + FILE_IMAGE_SLACK from wrapping round to a tiny allocation.
  if (dwSize == 0 || dwSize > UINT32_MAX - FILE_IMAGE_SLACK) {
    ZYRFclose(pFile);
    *ppcWhy = dwSize == 0 ? " (0 size File)" : " (File too large)";
    return false;
  }
  // Pointers kept from an earlier load are dead from here on, even if the new load fails.
  FreeMemAndNull(&g_pbyFileImgBuf);
  g_pbyFileImgBuf = static_cast<BYTE*>(AllocZeroMem(dwSize + FILE_IMAGE_SLACK));
  bool bRead = g_pbyFileImgBuf != nullptr && ZYRFread(g_pbyFileImgBuf, 1, dwSize, pFile) == dwSize;
  // Closed before the result is looked at, so that both outcomes release the file.
  ZYRFclose(pFile);
  if (!bRead) {
    *ppcWhy = g_pbyFileImgBuf == nullptr ? " (Allocate memory failed)" : " (File read fail)";
    return false;
  }
  *ppbyData = g_pbyFileImgBuf;
  *pdwSize = dwSize;
  return true;
}

}  // namespace

bool GetBvdtModelAndVersion(const BVDT_INFO& sInfo, const char* pcPlatformModel, char* pcModelName,
                            DWORD dwModelNameSize, char* pcVersion, DWORD dwVersionSize) {
  // Left unset on purpose of order: SplitList clears it before use, and the early return never
  // reads it.
  TEXT_LIST sModels;
  if (sInfo.pcMultiProductName == nullptr || pcPlatformModel == nullptr ||
      !SplitList(sInfo.pcMultiProductName, &sModels)) {
    return false;
  }
  // Only the index outlives the model list; it is what ties the name to its version in the other
  // list.
  DWORD dwModelIndex = FindModelIndex(sModels, pcPlatformModel);
  CopyOut(pcModelName, dwModelNameSize, ListEntry(sModels, dwModelIndex));
  FreeList(&sModels);
  // The model name is already written at this point, so a false from the version step does not
  // mean that the destinations are untouched.
  return pcVersion == nullptr || CopyVersionForModel(sInfo, dwModelIndex, pcVersion, dwVersionSize);
}

bool GetBiosFileInfoByBuffer(const BYTE* pbyBuffer, DWORD dwLength, char* pcModelName, DWORD dwModelNameSize,
                             char* pcVersion, DWORD dwVersionSize, BVDT_INFO* pInfo) {
  LogEnterFunction(__func__, "");
  // A valid record is used without a look at the buffer, which may then be null; GetBiosFileInfo
  // depends on this.
  if (pInfo == nullptr || (!pInfo->bValid && !GetBvdtInfoFromBuffer(pbyBuffer, dwLength, pInfo))) {
    LogLeaveFunction(__func__, " (Get BVDT failed)");
    return false;
  }
  // The product list alone decides whether the image serves several models.
  if (pInfo->pcMultiProductName == nullptr) {
    CopyOut(pcModelName, dwModelNameSize, pInfo->acProductName);
    CopyOut(pcVersion, dwVersionSize, pInfo->acBiosVersion);
    LogLeaveFunction(__func__, "");
    return true;
  }
  // The platform is asked only for such an image; a single-model image needs no answer from it.
  char acPlatformModel[PLATFORM_MODEL_NAME_SIZE] = {};
  if (!GetPlatformModelNames(acPlatformModel, nullptr, nullptr)) {
    LogLeaveFunction(__func__, " (Get platform information failed)");
    return false;
  }
  if (!GetBvdtModelAndVersion(*pInfo, acPlatformModel, pcModelName, dwModelNameSize, pcVersion, dwVersionSize)) {
    LogLeaveFunction(__func__, "(Split failed)");
    return false;
  }
  LogLeaveFunction(__func__, "");
  return true;
}

bool GetBiosFileInfo(const char* pcPath, char* pcModelName, DWORD dwModelNameSize, char* pcVersion,
                     DWORD dwVersionSize, BVDT_INFO* pInfo) {
  LogEnterFunction(__func__, "");
  if (pInfo == nullptr) {
    LogLeaveFunction(__func__, " (get failed)");
    return false;
  }
  const BYTE* pbyData = nullptr;
  DWORD dwSize = 0;
  const char* pcWhy = "";
  // With a valid record nothing is loaded, g_pbyFileImgBuf stays as it is, and the call below gets
  // null and 0.
  if (!pInfo->bValid && !LoadImagePayload(pcPath, &pbyData, &dwSize, &pcWhy)) {
    LogLeaveFunction(__func__, pcWhy);
    return false;
  }
  if (!GetBiosFileInfoByBuffer(pbyData, dwSize, pcModelName, dwModelNameSize, pcVersion, dwVersionSize, pInfo)) {
    LogLeaveFunction(__func__, " (get failed)");
    return false;
  }
  LogLeaveFunction(__func__, "");
  return true;
}
