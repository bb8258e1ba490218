#include "engine/image/BiosOnlyImage.h"

#include "base/LogFile.h"
#include "base/PlatformFacts.h"
#include "base/Signature.h"
#include "engine/flash/PfatImage.h"
#include "engine/image/RegionMap.h"
#include "generic/stdlib/dos/DebugSwitch.h"

namespace {

DWORD BiosSizeOfImage(const BYTE* pbyImage, DWORD dwLength) {
  DWORD dwSize = 0;
  if (FindBiosSection(pbyImage, dwLength, &dwSize)) return dwSize;
  int iPfat = -1;
  if (FindNamedSignature(pbyImage, dwLength, SIGNATURE_PFAT_HEADER, &iPfat, false) && iPfat >= 0) {
    return GetPfatTotalSize(pbyImage + iPfat, dwLength - static_cast<DWORD>(iPfat));
  }
  return dwLength;
}

}  // namespace

bool CheckBiosOnlyImage(const char* pcPath, const BYTE* pbyPackageImage, DWORD dwPackageImageSize) {
  LogEnterFunction(__func__, "");
  if (IsDebugMode()) {
    TRACE_NAMED("pbyFileImgBuf=%p, dwPackModeFdSize=0x%x\n", static_cast<const void*>(pbyPackageImage),
                dwPackageImageSize);
  }
  IMAGE_VIEW sView;
  if (!TakeImageView(pcPath, pbyPackageImage, dwPackageImageSize, &sView, __func__)) return false;
  if (!SMI_GetExternalRomMap(&g_sPlatformExtRomMap, nullptr, nullptr, 0)) {
    ReleaseImageView(&sView);
    LogLeaveFunction(__func__, "Get external rom map failed");
    return false;
  }
  DWORD dwBiosSize = BiosSizeOfImage(sView.pbyData, sView.dwSize);
  ReleaseImageView(&sView);
  g_bBiosOnlyImage = dwBiosSize == g_sPlatformExtRomMap.asRegion[EXTERNAL_REGION_TYPE_BIOS].dwTotalSize ? 1 : 0;
  LogLeaveFunction(__func__, "");
  return g_bBiosOnlyImage != 0;
}
