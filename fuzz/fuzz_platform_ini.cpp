// platform.ini into the settings record: the defaults, the first settings
// pass, a second pass over another text (a secure image's own settings), the
// forced areas and regions, then the merge of options from the command line,
// whose tokens come from the input as well.
#include "FuzzMachine.h"
#include "base/ArgAlias.h"
#include "front/ArgParse.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"
#include "front/iniproc/ProcessIni.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

// The text up to the first NUL (or the end), and what follows it.
std::vector<char> TakePart(std::vector<uint8_t>* pabyRest) {
  auto it = std::find(pabyRest->begin(), pabyRest->end(), uint8_t{0});
  std::vector<char> ac(pabyRest->begin(), it);
  pabyRest->erase(pabyRest->begin(), it == pabyRest->end() ? it : it + 1);
  return ac;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzOpenMachine({});
  FuzzWorkInScratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzForgetOutput();
  FuzzInput sIn(pbyData, nSize);
  // The first line: command-line options, blank-separated.
  std::string sOptions = sIn.Line(512);
  std::vector<uint8_t> abyRest = sIn.Rest();
  std::vector<char> acPlatform = TakePart(&abyRest);
  std::vector<char> acSecond = TakePart(&abyRest);

  g_bLogFileFlag = 0;
  g_bErrorOutMode = 0;
  ResetReturnCode();
  InitArgRecord(nullptr, &g_sArgValue);
  g_sIniValue = INI_VALUE{};
  InitDefaultSettings(&g_sArgValue, &g_sIniValue);

  static char acIniDir[ARG_INI_DIR_SIZE], acEraseFile[ARG_ERASE_FILE_SIZE];
  GUID sGuid = {};
  size_t nAt = 0;
  while (nAt < sOptions.size()) {
    size_t nEnd = sOptions.find(' ', nAt);
    if (nEnd == std::string::npos) nEnd = sOptions.size();
    std::string sToken = sOptions.substr(nAt, nEnd - nAt);
    nAt = nEnd + 1;
    if (sToken.empty()) continue;
    if (!ParseArg(sToken.c_str(), ARG_MODE_COMMAND_LINE, &g_sArgValue, &g_sArgValue.sEdtArgument, &sGuid, acEraseFile,
                  acIniDir) ||
        ArgExitRequested()) {
      break;
    }
  }

  ReadPlatformIniSettings(true, &g_sIniValue, acPlatform.data(), static_cast<DWORD>(acPlatform.size()));
  ReadForceFlashAndRegionSettings(false, &g_sIniValue, acPlatform.data(), static_cast<DWORD>(acPlatform.size()));
  if (!acSecond.empty()) {
    ReadPlatformIniSettings(false, &g_sIniValue, acSecond.data(), static_cast<DWORD>(acSecond.size()));
  }
  ApplyCommandLineToSettings(&g_sArgValue, &g_sIniValue);

  ResetPlatformIniPassingData();
  FuzzFreeEdtValues(&g_sArgValue);
  FreePlatformNameList();
  ResetReturnCode();
  return 0;
}
