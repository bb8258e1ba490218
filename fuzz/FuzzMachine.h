// What the fuzz targets share: a scratch simulated machine (never the user's
// default one), made once per process, and small readers of the input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Sim.h"
#include "SimSmi.h"
#include "base/ArgValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

// A private state directory under TMPDIR: KAVRIT_MACHINE and XDG_STATE_HOME
// point into it before any machine call, so nothing lands in the user's state.
inline const std::string& FuzzScratchRoot() {
  // Kept for the whole process: the clean-up at exit still needs it.
  static const std::string& s_sRoot = *new std::string([] {
    std::string sTemplate = (std::filesystem::temp_directory_path() / "kavrit-fuzz-XXXXXX").string();
    if (mkdtemp(sTemplate.data()) == nullptr) std::abort();
    setenv("XDG_STATE_HOME", (sTemplate + "/state").c_str(), 1);
    setenv("KAVRIT_MACHINE", (sTemplate + "/machine").c_str(), 1);
    std::atexit([] { std::error_code ec; std::filesystem::remove_all(FuzzScratchRoot(), ec); });
    return sTemplate;
  }());
  return s_sRoot;
}

// Set before any target runs, so that even a target that opens no machine
// itself can never reach the user's default one through a machine call.
inline const bool g_bFuzzScratchSet = !FuzzScratchRoot().empty();

// Creates the scratch machine with these settings (once per directory name)
// and opens it, the program's SMI port and value set to the machine's and
// the screen captured rather than printed.
inline void FuzzOpenMachine(const std::vector<std::string>& asSettings, const char* pcName = "machine") {
  std::string sDir = FuzzScratchRoot() + "/" + pcName;
  std::string sError;
  if (!std::filesystem::exists(sDir + "/machine.ini") && !SimCreateMachine(sDir, asSettings, &sError)) std::abort();
  if (!SimOpenMachine(sDir, &sError)) std::abort();
  SetSmiCmdPort(SimSmiPort());
  SetSmiCmdValue(SimSmiCommandValue());
  SimStartScreenCapture();
}

// Files an option names (a debug log, a saved image) go to the scratch
// directory, not to where the fuzzer was started.
inline void FuzzWorkInScratch() {
  std::filesystem::create_directories(FuzzScratchRoot() + "/work");
  if (chdir((FuzzScratchRoot() + "/work").c_str()) != 0) std::abort();
}

// Forgets what the last input put on the captured screen and in the logs.
inline void FuzzForgetOutput() {
  SimClearScreenText();
  SimClearSmiLog();
  SimClearWaits();
  SimClearPortLogs();
}

// The -EDT value copies the parser made for an input.
inline void FuzzFreeEdtValues(ARG_VALUE* pArg) {
  EDT_ARGUMENT& sEdt = pArg->sEdtArgument;
  for (int i = 0; i < sEdt.iCount && i < EDT_ARGUMENT_MAX; ++i) {
    if (sEdt.apcValue[i] != nullptr) ZYRFree(sEdt.apcValue[i]);
    sEdt.apcValue[i] = nullptr;
  }
  sEdt.iCount = 0;
}

// An input's run starts quiet: nothing kept of the last one's output, no log,
// no return code, and a firmware call that fails is not tried again.
inline void FuzzStartQuietRun() {
  FuzzForgetOutput();
  g_bLogFileFlag = 0;
  ResetReturnCode();
  g_iSmiErrorRetry = 0;
}

// Reads the input front to back; past its end every read gives zeroes.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* pbyData, size_t nSize) : m_pbyData(pbyData), m_nSize(nSize) {}
  uint8_t Byte() { return m_nAt < m_nSize ? m_pbyData[m_nAt++] : 0; }
  uint32_t Dword() {
    uint32_t dw = 0;
    for (int i = 0; i < 4; i++) dw |= uint32_t{Byte()} << (8 * i);
    return dw;
  }
  // Up to nMax bytes, stopping after a NUL or a line end (not kept).
  std::string Line(size_t nMax = 256) {
    std::string s;
    while (m_nAt < m_nSize && s.size() < nMax) {
      char c = static_cast<char>(m_pbyData[m_nAt++]);
      if (c == '\n' || c == '\0') break;
      s += c;
    }
    return s;
  }
  std::vector<uint8_t> Rest() { return {m_pbyData + m_nAt, m_pbyData + m_nSize}; }
  size_t Left() const { return m_nSize - m_nAt; }

 private:
  const uint8_t* m_pbyData;
  size_t m_nSize;
  size_t m_nAt = 0;
};

// Aborts (a finding) when a property the code promises does not hold.
#define FUZZ_CHECK(condition)                                                        \
  do {                                                                               \
    if (!(condition)) {                                                              \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)
