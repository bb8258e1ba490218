// [MULTI_FD] records FD#01-FD#99 (a hardware condition of IO, PCI, MEMORY, ID,
// OS or MPCIIO kind, then the image name and the board's platform.ini name)
// against the simulated board: the chosen name always fits the caller's
// buffer, ended, at most 32 characters, and a selection that matches nothing
// leaves the buffer as it was.
#include <cstring>
#include <memory>

#include "FuzzMachine.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "front/MultiImage.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"

namespace {

using RECORDS = char[MULTI_FD_RECORD_LAST + 1][INI_TEXT_MAX];

void CheckSelection(bool (*pfnSelect)(const char (*)[INI_TEXT_MAX], char*, DWORD), const RECORDS& aacRecords,
                    DWORD dwNameSize) {
  // A buffer of exactly the size given, so that a write past it is seen.
  std::unique_ptr<char[]> pcName(new char[dwNameSize]);
  std::memset(pcName.get(), '#', dwNameSize);
  if (pfnSelect(aacRecords, pcName.get(), dwNameSize)) {
    const char* pcEnd = static_cast<const char*>(std::memchr(pcName.get(), '\0', dwNameSize));
    FUZZ_CHECK(pcEnd != nullptr && static_cast<size_t>(pcEnd - pcName.get()) <= MULTI_FD_NAME_MAX);
  } else {
    for (DWORD i = 0; i < dwNameSize; i++) FUZZ_CHECK(pcName[i] == '#');
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzOpenMachine({"flash.size=1M"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzStartQuietRun();
  FuzzInput sIn(pbyData, nSize);
  const DWORD dwNameSize = 1 + sIn.Byte() % 48;
  // One record a line from FD#01 on; a line may fill its field to the last byte, unended.
  static RECORDS s_aacRecords;
  std::memset(s_aacRecords, 0, sizeof(s_aacRecords));
  for (int n = MULTI_FD_RECORD_FIRST; n <= MULTI_FD_RECORD_LAST && sIn.Left() > 0; n++) {
    const std::string sLine = sIn.Line(INI_TEXT_MAX);
    std::memcpy(s_aacRecords[n], sLine.data(), sLine.size());
    std::string sName;
    const int iImage = EvaluateMultiFdRecord(std::string(sLine.c_str()), &sName);
    FUZZ_CHECK(iImage == 1 || iImage == -1);
    if (iImage == 1) FUZZ_CHECK(sName.size() <= MULTI_FD_NAME_MAX);
    const int iIni = EvaluateMultiFdIniRecord(std::string(sLine.c_str()), &sName);
    FUZZ_CHECK(iIni == 0 || iIni == -1);
    if (iIni == 0) FUZZ_CHECK(!sName.empty() && sName.size() <= MULTI_FD_NAME_MAX);
  }
  CheckSelection(ParseIniMultiFd, s_aacRecords, dwNameSize);
  CheckSelection(ParseIniMultiFdToGetPlatformIni, s_aacRecords, dwNameSize);
  ResetReturnCode();
  return 0;
}
