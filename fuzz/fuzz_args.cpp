// The option parser: an argument vector from the input (NUL-separated
// tokens), in one of three modes chosen by the first byte: the command line
// alone, a single package's command line first, or the words of vendor.opt
// (blank-separated) as the handshake hands them to the parser.
#include "FuzzMachine.h"
#include "base/ArgAlias.h"
#include "front/ArgParse.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

std::vector<std::vector<char>> SplitTokens(const std::vector<uint8_t>& aby, char cSeparator) {
  std::vector<std::vector<char>> aac(1);
  for (uint8_t by : aby) {
    if (static_cast<char>(by) == cSeparator) {
      aac.emplace_back();
    } else {
      aac.back().push_back(static_cast<char>(by));
    }
  }
  for (std::vector<char>& ac : aac) ac.push_back('\0');
  return aac;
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
  const uint8_t byMode = sIn.Byte() % 3;
  g_bLogFileFlag = 0;
  g_bErrorOutMode = 0;
  ResetReturnCode();
  InitArgRecord(nullptr, &g_sArgValue);
  g_iSmiErrorRetry = SMI_ERROR_RETRY_DEFAULT;
  g_iSmiErrorRetryDelay = SMI_ERROR_RETRY_DELAY_DEFAULT;
  g_iVerifyErrorRetry = VERIFY_ERROR_RETRY_DEFAULT;

  static char acArgvOut[ARG_LINE_OUT_SIZE], acEraseFile[ARG_ERASE_FILE_SIZE], acIniDir[ARG_INI_DIR_SIZE];
  GUID sGuid = {};
  if (byMode == 2) {
    // vendor.opt holds at most its buffer, ended; only the blank separates.
    std::vector<uint8_t> abyText = sIn.Rest();
    if (abyText.size() > 1023) abyText.resize(1023);
    for (std::vector<char>& acWord : SplitTokens(abyText, ' ')) {
      if (acWord[0] == '\0') continue;
      if (!ParseArg(acWord.data(), ARG_MODE_VENDOR_OPT, &g_sArgValue, &g_sArgValue.sEdtArgument, &sGuid, acEraseFile,
                    acIniDir) ||
          ArgExitRequested()) {
        break;
      }
    }
  } else {
    std::string sPackageLine = byMode == 1 ? sIn.Line(512) : "";
    std::vector<std::vector<char>> aacArgs = SplitTokens(sIn.Rest(), '\0');
    if (aacArgs.size() > 64) aacArgs.resize(64);
    std::vector<char> acProgram = {'k', 'a', 'v', 'r', 'i', 't', '\0'};
    std::vector<char*> apcArgv = {acProgram.data()};
    for (std::vector<char>& ac : aacArgs) apcArgv.push_back(ac.data());
    apcArgv.push_back(nullptr);
    ProcessArgv(static_cast<int>(apcArgv.size() - 1), apcArgv.data(), byMode == 1,
                byMode == 1 ? sPackageLine.c_str() : nullptr, acArgvOut, &g_sArgValue, &sGuid, acEraseFile, acIniDir);
    FUZZ_CHECK(std::memchr(acArgvOut, '\0', sizeof(acArgvOut)) != nullptr);
    // A password value never reaches the joined line or the token list.
    for (int i = 0; i < GetArgTokenCount(); i++) {
      const char* pcToken = GetArgToken(i);
      FUZZ_CHECK(pcToken != nullptr);
      if (IsPasswordToken(pcToken)) {
        const size_t n = std::strlen(pcToken);
        FUZZ_CHECK(n >= 3 && std::strcmp(pcToken + n - 3, "***") == 0);
      }
    }
  }
  FUZZ_CHECK(std::memchr(acIniDir, '\0', sizeof(acIniDir)) != nullptr);
  FUZZ_CHECK(std::memchr(acEraseFile, '\0', sizeof(acEraseFile)) != nullptr);

  FuzzFreeEdtValues(&g_sArgValue);
  FreePlatformNameList();
  SetDebugMode(0);
  ResetReturnCode();
  return 0;
}
