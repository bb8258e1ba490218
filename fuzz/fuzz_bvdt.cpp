// The "$BVDT" version table of an image, and what the checks do with it: the
// model and version the image stands for, and the version comparison under a
// format mask (format and the other version taken from the input too).
#include "FuzzMachine.h"
#include "engine/image/VersionTable.h"
#include "base/LogFile.h"

namespace {

void CheckEnded(const char* pc, size_t nSize) { FUZZ_CHECK(std::memchr(pc, '\0', nSize) != nullptr); }

}  // namespace

// A "$PRODEX" image asks the firmware for the platform's model name.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzOpenMachine({});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzForgetOutput();
  g_bLogFileFlag = 0;
  FuzzInput sIn(pbyData, nSize);
  const std::string sFormat = sIn.Line(64);
  const std::string sOther = sIn.Line(64);
  const std::string sModel = sIn.Line(64);
  const std::vector<uint8_t> abyImage = sIn.Rest();

  BVDT_INFO sInfo{};
  if (GetBvdtInfoFromBuffer(abyImage.data(), static_cast<DWORD>(abyImage.size()), &sInfo)) {
    CheckEnded(sInfo.acProductName, sizeof(sInfo.acProductName));
    CheckEnded(sInfo.acBiosVersion, sizeof(sInfo.acBiosVersion));
    CheckEnded(sInfo.acCcbVersion, sizeof(sInfo.acCcbVersion));
    CheckEnded(sInfo.acCompilerVersion, sizeof(sInfo.acCompilerVersion));
    CheckEnded(sInfo.acOptionalVersion, sizeof(sInfo.acOptionalVersion));
    FUZZ_CHECK(sInfo.dwProtectCount <= BVDT_PROTECT_MAX);
    char acModel[64], acVersion[64];
    if (GetBvdtModelAndVersion(sInfo, sModel.c_str(), acModel, sizeof(acModel), acVersion, sizeof(acVersion))) {
      CheckEnded(acModel, sizeof(acModel));
      CheckEnded(acVersion, sizeof(acVersion));
    }
    char acSmallModel[4], acSmallVersion[2];
    GetBvdtModelAndVersion(sInfo, sModel.c_str(), acSmallModel, sizeof(acSmallModel), acSmallVersion,
                           sizeof(acSmallVersion));
    const int iAhead = ValidateBIOSVersion(sInfo.acBiosVersion, sOther.c_str(), sFormat.c_str());
    const int iBehind = ValidateBIOSVersion(sOther.c_str(), sInfo.acBiosVersion, sFormat.c_str());
    FUZZ_CHECK(iAhead >= -1 && iAhead <= 1 && iBehind >= -1 && iBehind <= 1);
    // Ahead one way is never ahead the other way too, unless no position counts.
    const bool bAnyCounts = sFormat.find_first_not_of("Dd") != std::string::npos;
    FUZZ_CHECK(!bAnyCounts || !(iAhead == 1 && iBehind == 1));
  }
  FreeBvdtInfo(&sInfo);
  // The same parse through the image-info entry, into small destinations.
  BVDT_INFO sAgain{};
  char acModel[8], acVersion[8];
  GetBiosFileInfoByBuffer(abyImage.data(), static_cast<DWORD>(abyImage.size()), acModel, sizeof(acModel), acVersion,
                          sizeof(acVersion), &sAgain);
  FreeBvdtInfo(&sAgain);
  return 0;
}
