// The -FILE: list of variables to erase ("NAME" or "NAME,GUID" a line, any
// line ending, lines of any length): the list erases what it names and nothing
// else, and the option fields an erase borrows are the run's again afterwards.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "FuzzMachine.h"
#include "engine/commands/VariableCommands.h"
#include "engine/firmware/FirmwareVariables.h"
#include "base/ArgValue.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "variable/VariableByName.h"

namespace {

struct PRESET {
  const char* pcName;
  const char* pcGuid;
  GUID sGuid;
};
constexpr GUID DEFAULT_GUID = {0xE656EF12, 0x1AE1, 0x41B6, {0x84, 0x02, 0x83, 0x9B, 0xA5, 0x9C, 0x58, 0xE1}};
const PRESET g_asPresets[] = {
    {"Alpha", DEFAULT_VARIABLE_GUID_TEXT, DEFAULT_GUID},
    {"Setup", DEFAULT_VARIABLE_GUID_TEXT, DEFAULT_GUID},
    {"Beta", "8BE4DF61-93CA-11D2-AA0D-00E098032B8C",
     {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}}},
};
std::string g_sListPath;

bool Exists(const PRESET& s) {
  DWORD dwSize = 0;
  BYTE* pby = nullptr;
  const int iStatus = ReadVariableByAsciiName(s.pcName, &s.sGuid, nullptr, &dwSize, &pby);
  if (pby != nullptr) ZYRFree(pby);
  return iStatus == 0;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The lines as the file holds them, without their CR LF or LF.
std::vector<std::string> Lines(const std::vector<uint8_t>& aby) {
  std::vector<std::string> as(1);
  for (uint8_t by : aby) {
    if (by == '\n') {
      as.emplace_back();
    } else {
      as.back() += static_cast<char>(by);
    }
  }
  for (std::string& s : as) {
    if (!s.empty() && s.back() == '\r') s.pop_back();
  }
  return as;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzOpenMachine({"flash.size=1M"});
  FuzzWorkInScratch();
  g_sListPath = FuzzScratchRoot() + "/list.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzStartQuietRun();
  g_sIniValue.sUi.iSilent = nSize % 2;
  const BYTE abyValue[] = {1, 2, 3};
  for (const PRESET& s : g_asPresets) FUZZ_CHECK(SMI_VariableWrite(s.pcName, s.pcGuid, abyValue, sizeof(abyValue)));
  const std::vector<uint8_t> abyList(pbyData, pbyData + nSize);
  FILE* pFile = std::fopen(g_sListPath.c_str(), "wb");
  if (pFile == nullptr) std::abort();
  std::fwrite(abyList.data(), 1, abyList.size(), pFile);
  std::fclose(pFile);

  g_sArgValue = ARG_VALUE{};
  BoundedStrCopy(g_sArgValue.acGuidArg, "run-guid", sizeof(g_sArgValue.acGuidArg));
  BoundedStrCopy(g_sArgValue.acVariableArg, "run-variable", sizeof(g_sArgValue.acVariableArg));
  g_sArgValue.bWriteVariable = 0;
  FUZZ_CHECK(EraseVariablesFromFile(g_sListPath.c_str()) == 1);
  FUZZ_CHECK(std::strcmp(g_sArgValue.acGuidArg, "run-guid") == 0);
  FUZZ_CHECK(std::strcmp(g_sArgValue.acVariableArg, "run-variable") == 0);
  FUZZ_CHECK(g_sArgValue.bWriteVariable == 0);

  const std::string sLowerList = Lower(std::string(abyList.begin(), abyList.end()));
  const std::vector<std::string> asLines = Lines(abyList);
  for (const PRESET& s : g_asPresets) {
    const bool bNamed = sLowerList.find(Lower(s.pcName)) != std::string::npos;
    const bool bListedAlone = s.pcGuid == DEFAULT_VARIABLE_GUID_TEXT &&
                              std::find(asLines.begin(), asLines.end(), s.pcName) != asLines.end();
    const bool bLeft = Exists(s);
    if (!bNamed) FUZZ_CHECK(bLeft);
    if (bListedAlone) FUZZ_CHECK(!bLeft);
  }
  g_sArgValue = ARG_VALUE{};
  g_sIniValue.sUi.iSilent = 0;
  ResetReturnCode();
  return 0;
}
