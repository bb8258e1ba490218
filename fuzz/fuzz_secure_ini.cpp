// The settings text a secure image carries ("$_ZUPACK_INI_IMG", a field not
// read, the u32 size, the text), taken from an image file or from a single
// package's image in memory, and then read as the run's settings. A text taken
// is exactly the bytes its size names, ended, within the image; an image
// without one leaves the settings text as it was and records nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FuzzMachine.h"
#include "engine/image/SecureIni.h"
#include "base/ArgAlias.h"
#include "front/ArgParse.h"
#include "base/CommFunc.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "front/SinglePackage.h"
#include "base/iniproc/PlatformIni.h"
#include "front/iniproc/ProcessIni.h"
#include "front/kavrit.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

constexpr char SIGNATURE[] = "$_ZUPACK_INI_IMG";
std::string g_sImagePath;

// The settings text that stood before, on the program's heap: a text taken replaces (frees) it.
char* NewSettingsText() {
  char* pc = static_cast<char*>(AllocZeroMem(2));
  if (pc == nullptr) std::abort();
  pc[0] = ';';
  return pc;
}

void CheckTaken(bool bTaken, const std::vector<uint8_t>& abyImage, char* pcBefore) {
  if (!bTaken) {
    FUZZ_CHECK(g_pcPlatformIniBuf == pcBefore);
    FUZZ_CHECK(GetReturnCode() == RETURN_CODE_NOT_SET);
    return;
  }
  // The first signature names the text.
  const auto it = std::search(abyImage.begin(), abyImage.end(), SIGNATURE, SIGNATURE + 16);
  FUZZ_CHECK(it != abyImage.end());
  const size_t nText = static_cast<size_t>(it - abyImage.begin()) + 24;
  FUZZ_CHECK(nText <= abyImage.size() && g_dwPlatformIniSize <= abyImage.size() - nText);
  FUZZ_CHECK(std::memcmp(g_pcPlatformIniBuf, abyImage.data() + nText, g_dwPlatformIniSize) == 0);
  FUZZ_CHECK(g_pcPlatformIniBuf[g_dwPlatformIniSize] == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzOpenMachine({"flash.size=1M"});
  FuzzWorkInScratch();
  g_sImagePath = FuzzScratchRoot() + "/secure.bin";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzForgetOutput();
  g_bLogFileFlag = 0;
  g_bErrorOutMode = 0;
  ResetReturnCode();
  InitArgRecord(nullptr, &g_sArgValue);
  g_sIniValue = INI_VALUE{};
  InitDefaultSettings(&g_sArgValue, &g_sIniValue);
  const std::vector<uint8_t> abyImage(pbyData, pbyData + nSize);

  // From a package's image in memory (a buffer of exactly its size).
  char* pcBefore = NewSettingsText();
  SetSinglePackageMode(true);
  g_pcPlatformIniBuf = pcBefore;
  g_dwPlatformIniSize = 1;
  CheckTaken(PrepareSecureIniFile("unused", abyImage.data(), static_cast<DWORD>(abyImage.size())), abyImage,
             pcBefore);
  FreeMemAndNull(&g_pcPlatformIniBuf);
  SetSinglePackageMode(false);

  // From the image file, then read as the settings. An empty file is no
  // secure image: the image check refuses it before its settings are looked for.
  if (abyImage.empty()) {
    ResetReturnCode();
    return 0;
  }
  FILE* pFile = std::fopen(g_sImagePath.c_str(), "wb");
  if (pFile == nullptr) std::abort();
  std::fwrite(abyImage.data(), 1, abyImage.size(), pFile);
  std::fclose(pFile);
  pcBefore = NewSettingsText();
  g_pcPlatformIniBuf = pcBefore;
  const bool bTaken = PrepareSecureIniFile(g_sImagePath.c_str(), nullptr, 0);
  CheckTaken(bTaken, abyImage, pcBefore);
  if (bTaken) {
    ProcessIni(false, &g_sArgValue, &g_sIniValue, &g_pcPlatformIniBuf, &g_dwPlatformIniSize, &g_pcMessageIniBuf,
               &g_dwMessageIniSize, g_sMessageTable, g_szCaptionTable, 0, false);
    FUZZ_CHECK(std::memchr(g_sIniValue.sFdFile.acFileName, '\0', sizeof(g_sIniValue.sFdFile.acFileName)) != nullptr);
  }
  FreeMemAndNull(&g_pcPlatformIniBuf);
  g_dwPlatformIniSize = 0;
  ResetPlatformIniPassingData();
  FuzzFreeEdtValues(&g_sArgValue);
  FreePlatformNameList();
  g_bLogFileFlag = 0;
  ResetReturnCode();
  return 0;
}
