#include "base/RunBuffers.h"

#include "base/CommFunc.h"

BYTE* g_pbyPackImgBuf = nullptr;
BYTE* g_pbyTempImgBuf = nullptr;
BYTE* g_pbyNewImgBuf = nullptr;
BYTE* g_pbyCurImgBuf = nullptr;
BYTE* g_pbyFileImgBuf = nullptr;
char* g_pcPlatformIniBuf = nullptr;
BYTE* g_pbyMeImgBuf = nullptr;
DWORD g_dwImageBufferSize = 0;
DWORD g_dwPlatformIniSize = 0;

namespace {

void FreeWorkingBuffers() {
  FreeMemAndNull(&g_pbyPackImgBuf);
  FreeMemAndNull(&g_pbyTempImgBuf);
  FreeMemAndNull(&g_pbyNewImgBuf);
  FreeMemAndNull(&g_pbyCurImgBuf);
}

}  // namespace

bool AllocateImageBuffers(DWORD dwSize) {
  FreeWorkingBuffers();
  g_dwImageBufferSize = dwSize;
  g_pbyPackImgBuf = static_cast<BYTE*>(AllocZeroMem(dwSize));
  g_pbyTempImgBuf = static_cast<BYTE*>(AllocZeroMem(dwSize));
  g_pbyNewImgBuf = static_cast<BYTE*>(AllocZeroMem(dwSize));
  g_pbyCurImgBuf = static_cast<BYTE*>(AllocZeroMem(dwSize));
  if (g_pbyPackImgBuf != nullptr && g_pbyTempImgBuf != nullptr && g_pbyNewImgBuf != nullptr &&
      g_pbyCurImgBuf != nullptr) {
    return true;
  }
  FreeWorkingBuffers();
  g_dwImageBufferSize = 0;
  return false;
}

void FreeImageBuffers() {
  FreeWorkingBuffers();
  FreeMemAndNull(&g_pcPlatformIniBuf);
  FreeMemAndNull(&g_pbyMeImgBuf);
  FreeMemAndNull(&g_pbyFileImgBuf);
}
