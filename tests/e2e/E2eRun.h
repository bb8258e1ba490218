// What every end-to-end fixture needs of a run: the program run in a work
// directory on one machine, with its log (BrenoxFlash.Log) read afresh, and
// the readers of that log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace e2e {

struct RUN {
  PROGRAM_RESULT sResult;
  std::string sLog;
};

// The real program on sMachine, started in the work directory; a log left by
// an earlier run is removed first, so the log read is this run's.
inline RUN RunOnMachine(const TempDir& sWork, const std::string& sMachine, const std::vector<std::string>& asArgs,
                        std::vector<std::pair<std::string, std::string>> asEnv = {}) {
  std::remove(sWork.File("BrenoxFlash.Log").c_str());
  asEnv.insert(asEnv.begin(), {"KAVRIT_MACHINE", sMachine});
  RUN sRun;
  sRun.sResult = RunProgram(KAVRIT_EXE, asArgs, asEnv, sWork.Path());
  sRun.sLog = ReadWholeFile(sWork.File("BrenoxFlash.Log"));
  return sRun;
}

// The blocks the log says were written and verified.
inline std::set<uint32_t> WrittenBlocks(const std::string& sLog) {
  std::set<uint32_t> as;
  const std::string sHead = "WriteRom: Address = 0x";
  for (size_t i = sLog.find(sHead); i != std::string::npos; i = sLog.find(sHead, i + 1)) {
    const std::string sLine = sLog.substr(i, sLog.find('\n', i) - i);
    if (sLine.find("State = Write success.") == std::string::npos) continue;
    as.insert(static_cast<uint32_t>(std::stoul(sLine.substr(sHead.size(), 8), nullptr, 16)));
  }
  return as;
}

inline size_t Count(const std::string& sText, const std::string& sPart) {
  size_t n = 0;
  for (size_t i = sText.find(sPart); i != std::string::npos; i = sText.find(sPart, i + 1)) ++n;
  return n;
}

}  // namespace e2e
