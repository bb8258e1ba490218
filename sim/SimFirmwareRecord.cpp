/*
 * Collects recorded calls as text lines in memory and puts them on disk in one file replacement. A
 * non-empty path is the switch: attach sets it when the setting is "1", and without it adding and
 * writing do nothing. Detach writes and then clears, so an exit handler running later finds an
 * empty path and leaves the file alone.
 */
#include "SimFirmwareRecord.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "SimMachine.h"
#include "SimStateFile.h"

namespace {

struct RECORD {
  std::vector<std::string> asLines;
  std::string sPath;  // empty: not written
};

RECORD g_sRecord;
bool g_bAtExitRegistered = false;

void WriteRecord() {
  if (g_sRecord.sPath.empty()) return;
  std::string sText;
  for (const std::string& s : g_sRecord.asLines) sText += s + "\n";
  std::string sError;
  if (!SimReplaceFileAtomically(g_sRecord.sPath, sText.data(), sText.size(), &sError)) {
    std::fprintf(stderr, "kavrit: simulated machine: %s\n", sError.c_str());
  }
}

}  // namespace

bool SimFirmwareRecordAttach(std::string*) {
  g_sRecord = RECORD{};
  if (SimMachineSetting("Record", "Calls", "0") != "1") return true;
  g_sRecord.sPath = SimStatePath(SIM_RECORD_FILE);
  if (!g_bAtExitRegistered) {
    // Detach leaves this flag set, so attaching again in the same process does not register a
    // second handler.
    g_bAtExitRegistered = true;
    std::atexit(WriteRecord);
  }
  return true;
}

void SimFirmwareRecordDetach() {
  WriteRecord();
  g_sRecord = RECORD{};
}

void SimRecordCall(uint8_t byFunction, const std::string& sText) {
  // Once the cap is reached further calls are dropped, which keeps the oldest lines.
  if (g_sRecord.sPath.empty() || g_sRecord.asLines.size() >= SIM_RECORDED_CALLS_MAX) return;
  // Room for exactly two digits, the blank and the NUL: 1Eh becomes "1E ".
  char acHead[4];
  std::snprintf(acHead, sizeof(acHead), "%02X ", byFunction);
  g_sRecord.asLines.push_back(acHead + sText);
}

const std::vector<std::string>& SimRecordedCalls() {
  SimEnsureOpen();
  return g_sRecord.asLines;
}

std::vector<std::string> SimReadRecordedCalls(const std::string& sDir, uint8_t byFunction) {
  std::vector<uint8_t> aby;
  std::string sError;
  std::vector<std::string> asLines;
  if (!SimReadWholeFile(sDir + "/" + SIM_RECORD_FILE, 256u << 20, &aby, &sError)) return asLines;
  char acHead[4];
  std::snprintf(acHead, sizeof(acHead), "%02X ", byFunction);
  std::stringstream sText(std::string(aby.begin(), aby.end()));
  std::string sLine;
  while (std::getline(sText, sLine)) {
    if (sLine.compare(0, 3, acHead) == 0) asLines.push_back(sLine.substr(3));
  }
  return asLines;
}

std::string SimHexBytes(const uint8_t* pby, size_t nLength) {
  static const char acDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(nLength * 2);
  for (size_t i = 0; i < nLength; ++i) {
    s += acDigits[pby[i] >> 4];
    s += acDigits[pby[i] & 0xF];
  }
  return s;
}
