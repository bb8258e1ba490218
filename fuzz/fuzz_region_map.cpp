// Region maps: two raw 256-byte lists as function 17h hands them over, parsed
// and compared; and an image head handed to the simulated firmware, which
// builds the image's map from its descriptor as a chipset would, then the
// same parse and comparison with the platform's map.
#include "FuzzMachine.h"
#include "engine/flash/FlashLayout.h"
#include "engine/image/RegionMap.h"
#include "base/ArgValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"

namespace {

void CheckMap(const EXTERNAL_ROM_MAP& sMap) {
  for (DWORD i = 0; i < EXTERNAL_REGION_MAX_ENTRIES + 2; i++) {
    EXTERNAL_REGION_ENTRY sEntry;
    if (!GetExternalRegionEntry(&sMap, i, &sEntry)) break;
    FUZZ_CHECK(i < EXTERNAL_REGION_MAX_ENTRIES);
  }
  for (BYTE i = 0; i < 8; i++) FUZZ_CHECK(GetRegionMessageName(i) != nullptr && GetRegionDumpName(i) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzOpenMachine({"flash.size=1M"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzStartQuietRun();
  FuzzInput sIn(pbyData, nSize);
  const uint8_t byMode = sIn.Byte();
  std::vector<uint8_t> aby = sIn.Rest();
  EXTERNAL_ROM_MAP sPlatform{}, sImage{};
  if (byMode % 2 == 0) {
    aby.resize(2 * EXTERNAL_REGION_LIST_SIZE, 0);
    ParseExternalRomMap(&sPlatform, aby.data());
    ParseExternalRomMap(&sImage, aby.data() + EXTERNAL_REGION_LIST_SIZE);
  } else if (!SMI_GetExternalRomMap(&sPlatform, &sImage, aby.data(), static_cast<DWORD>(aby.size()))) {
    return 0;
  }
  CheckMap(sPlatform);
  CheckMap(sImage);
  const bool bSame = isSameRegionMap(&sImage, &sPlatform);
  // A well-formed map is the same as itself; any other is refused as an image's.
  FUZZ_CHECK(isSameRegionMap(&sPlatform, &sPlatform) == IsWellFormedRegionList(&sPlatform, g_dwFlashPartSize));
  (void)bSame;
  ResetReturnCode();
  return 0;
}
