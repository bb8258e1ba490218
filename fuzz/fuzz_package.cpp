// Single packages: the program's own file with "$ROM_PACK", "$EXT_PACK" and
// the numbered image sections, the settings and message texts, the built-in
// command line and the allowed list. The first line of the input is the model
// name, the second the user's arguments (blank-separated), the rest the file.
// Over it run the startup's package check, the image choice by model, the
// writehdrfile save and the -extrfd extraction. Whatever the headers say, a
// refusal records its code, what is taken lies within the file, and files are
// written only into the folder asked for, each a slice of the package.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FuzzMachine.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "front/SinglePackage.h"
#include "front/StartupPhase.h"
#include "front/kavrit.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr DWORD WORK_BUFFER_SIZE = 0x10000;
std::string g_sPackagePath, g_sFolder;

bool IsSlice(const std::vector<uint8_t>& abyFile, const std::vector<uint8_t>& abyPart) {
  return abyPart.empty() ||
         std::search(abyFile.begin(), abyFile.end(), abyPart.begin(), abyPart.end()) != abyFile.end();
}

std::vector<uint8_t> ReadAll(const std::string& sPath) {
  std::ifstream s(sPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>()};
}

std::vector<std::string> SplitBlanks(const std::string& s) {
  std::vector<std::string> as;
  size_t nAt = 0;
  while (nAt <= s.size()) {
    size_t nEnd = s.find(' ', nAt);
    if (nEnd == std::string::npos) nEnd = s.size();
    if (nEnd > nAt) as.push_back(s.substr(nAt, nEnd - nAt));
    nAt = nEnd + 1;
  }
  return as;
}

bool IsDocumentedRefusal() {
  const int iCode = GetReturnCode();
  return iCode == RETURN_CODE_PACKAGE_ERROR || iCode == RETURN_CODE_INVALID_COMMAND ||
         iCode == RETURN_CODE_OUT_OF_MEMORY;
}

void CheckStartup(const std::vector<uint8_t>& abyFile, const std::vector<std::string>& asArgs) {
  std::vector<std::vector<char>> aacArgs;
  aacArgs.push_back({'k', 'a', 'v', 'r', 'i', 't', '\0'});
  for (const std::string& s : asArgs) aacArgs.emplace_back(s.c_str(), s.c_str() + s.size() + 1);
  std::vector<char*> apcArgv;
  for (std::vector<char>& ac : aacArgs) apcArgv.push_back(ac.data());
  apcArgv.push_back(nullptr);
  char* pcIni = nullptr;
  char* pcMessage = nullptr;
  char* pcLine = nullptr;
  DWORD dwIni = 0, dwMessage = 0;
  ResetReturnCode();
  if (SinglePackageCheckAndGetIni(static_cast<int>(apcArgv.size() - 1), apcArgv.data(), g_sPackagePath.c_str(),
                                  &pcIni, &dwIni, &pcMessage, &dwMessage, &pcLine)) {
    if (IsSinglePackageMode()) {
      FUZZ_CHECK(pcLine != nullptr && std::strlen(pcLine) <= PACK_COMMAND_LINE_SIZE);
      FUZZ_CHECK(dwIni <= abyFile.size() && dwMessage <= abyFile.size());
      if (g_pbyFileImgBuf != nullptr) {
        FUZZ_CHECK(IsSlice(abyFile, std::vector<uint8_t>(g_pbyFileImgBuf, g_pbyFileImgBuf + g_dwPackModeFdSize)));
      }
    } else {
      FUZZ_CHECK(pcIni == nullptr && pcMessage == nullptr && pcLine == nullptr);
    }
  } else if (!abyFile.empty()) {
    // An empty program file is refused by its loader, shown but with no code
    // of its own; the run then ends with the code for "nothing recorded".
    FUZZ_CHECK(IsDocumentedRefusal());
  }
  FreeMemAndNull(&pcIni);
  FreeMemAndNull(&pcMessage);
  FreeMemAndNull(&pcLine);
  FreeMemAndNull(&g_pbyFileImgBuf);
  g_dwPackModeFdSize = 0;
}

void CheckChoice(const std::vector<uint8_t>& abyFile, const std::string& sModel) {
  ForgetPackSignatures();
  g_sPackChosenEntry = {};
  BYTE* pbyImage = nullptr;
  DWORD dwImage = 0, dwData = 0;
  BYTE bKts = 0, bUnaligned = 0;
  ResetReturnCode();
  if (PrepareSinglePackageImage(g_sPackagePath.c_str(), sModel.c_str(), &dwImage, &pbyImage, &dwData, &bKts,
                                &bUnaligned)) {
    const PACK_ENTRY& s = g_sPackChosenEntry;
    FUZZ_CHECK(s.bChosen && s.dwSize == dwImage && s.qwPosition + s.dwSize <= abyFile.size());
    FUZZ_CHECK(dwData != 0 && dwData <= dwImage);
    FUZZ_CHECK(IsSlice(abyFile, std::vector<uint8_t>(pbyImage, pbyImage + dwData)));
  } else {
    FUZZ_CHECK(GetReturnCode() == RETURN_CODE_NOT_SET);
    g_sPackChosenEntry = {};
  }
  FreeMemAndNull(&pbyImage);
}

void CheckHeaderFile(const std::vector<uint8_t>& abyFile) {
  static BYTE s_abyWork[WORK_BUFFER_SIZE];
  ROM_PACK_HEADER sHeader = {};
  const std::string sHdr = g_sPackagePath.substr(0, g_sPackagePath.size() - 4) + ".hdr";
  std::filesystem::remove(sHdr);
  const PACK_ENTRY sChosen = g_sPackChosenEntry;
  ResetReturnCode();
  if (SaveHdrFile(g_sPackagePath.c_str(), s_abyWork, &sHeader)) {
    const std::vector<uint8_t> abyHdr = ReadAll(sHdr);
    if (sChosen.bChosen) {
      FUZZ_CHECK(abyHdr.size() == sChosen.dwSize &&
                 std::equal(abyHdr.begin(), abyHdr.end(), abyFile.begin() + static_cast<long>(sChosen.qwPosition)));
    }
    FUZZ_CHECK(abyHdr.size() <= abyFile.size() && IsSlice(abyFile, abyHdr));
  } else {
    FUZZ_CHECK(GetReturnCode() == RETURN_CODE_NOT_SET || GetReturnCode() == RETURN_CODE_PACKAGE_ERROR);
  }
  std::filesystem::remove(sHdr);
}

void CheckExtract(const std::vector<uint8_t>& abyFile) {
  std::error_code ec;
  std::filesystem::remove_all(g_sFolder, ec);
  std::vector<char> acWord = {'-', 'e', 'x', 't', 'r', 'f', 'd', '\0'};
  std::vector<char> acFolder(g_sFolder.c_str(), g_sFolder.c_str() + g_sFolder.size() + 1);
  char acProgram[] = "kavrit";
  char* apcArgv[] = {acProgram, acWord.data(), acFolder.data(), nullptr};
  ARG_VALUE sArgs{};
  CheckAndSetCommand_extrfd(3, apcArgv, &sArgs);
  FUZZ_CHECK(sArgs.bExtractFd == 1 && std::string(GetExtractFolder()) == g_sFolder);
  BoundedStrCopy(g_pcProgramPath, g_sPackagePath.c_str(), sizeof(g_pcProgramPath));
  ResetReturnCode();
  FuncCommand_extrfd();
  FUZZ_CHECK(GetReturnCode() == RETURN_CODE_NOT_SET || GetReturnCode() == RETURN_CODE_PACKAGE_ERROR);
  // Only plain files right in the folder, each a slice of the package; nothing beside it.
  for (const auto& sEntry : std::filesystem::directory_iterator(g_sFolder)) {
    FUZZ_CHECK(sEntry.is_regular_file());
    FUZZ_CHECK(IsPlainFileName(sEntry.path().filename().c_str()));
    FUZZ_CHECK(IsSlice(abyFile, ReadAll(sEntry.path().string())));
  }
  size_t nBeside = 0;
  for (const auto& sEntry : std::filesystem::directory_iterator(FuzzScratchRoot())) {
    (void)sEntry;
    nBeside++;
  }
  // The package, the folder, the machine and the state directory (when made).
  FUZZ_CHECK(nBeside <= 4);
  std::filesystem::remove_all(g_sFolder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzOpenMachine({"flash.size=1M"});
  g_sPackagePath = FuzzScratchRoot() + "/package.exe";
  g_sFolder = FuzzScratchRoot() + "/extracted";
  static BYTE* s_pbyTemp = new BYTE[WORK_BUFFER_SIZE];
  g_pbyTempImgBuf = s_pbyTemp;
  g_dwImageBufferSize = WORK_BUFFER_SIZE;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzForgetOutput();
  g_bLogFileFlag = 0;
  g_sIniValue.sUi.iSilent = 1;
  ResetReturnCode();
  FuzzInput sIn(pbyData, nSize);
  const std::string sModel = sIn.Line(64);
  const std::vector<std::string> asArgs = SplitBlanks(sIn.Line(256));
  const std::vector<uint8_t> abyFile = sIn.Rest();
  FILE* pFile = std::fopen(g_sPackagePath.c_str(), "wb");
  if (pFile == nullptr) std::abort();
  std::fwrite(abyFile.data(), 1, abyFile.size(), pFile);
  std::fclose(pFile);

  // Positions within a file image: each section lies inside the file, and a
  // text it names is taken only from inside.
  DWORD dwExt = 0, dwRom = 0, dwIni = 0, dwMsg = 0;
  CheckSinglePackage(abyFile.data(), static_cast<DWORD>(abyFile.size()), &dwExt, &dwRom, &dwIni, &dwMsg);
  for (DWORD dwPos : {dwExt, dwRom, dwIni, dwMsg}) FUZZ_CHECK(dwPos < std::max<size_t>(abyFile.size(), 1));

  CheckStartup(abyFile, asArgs);
  SetSinglePackageMode(false);
  CheckChoice(abyFile, sModel);
  CheckHeaderFile(abyFile);
  g_sPackChosenEntry = {};
  CheckExtract(abyFile);
  ForgetPackSignatures();
  g_sIniValue.sUi.iSilent = 0;
  ResetReturnCode();
  return 0;
}
