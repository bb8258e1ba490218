// machine.ini: the reader, the settings it fills, the text written back (which
// must read back the same), and the machine opened from it as the program
// opens one, every part checking its own keys. The first byte chooses the
// input's form: the file's text, or "section.key=value" lines as the machine
// tool takes them.
#include <fstream>

#include "FuzzMachine.h"
#include "SimSettings.h"

namespace {

std::vector<std::string> Lines(const std::vector<uint8_t>& aby) {
  std::vector<std::string> as(1);
  for (uint8_t by : aby) {
    if (by == '\n') {
      as.emplace_back();
    } else {
      as.back() += static_cast<char>(by);
    }
  }
  if (as.back().empty()) as.pop_back();
  return as;
}

bool SameIni(const SIM_INI& sA, const SIM_INI& sB) {
  if (sA.asSections.size() != sB.asSections.size()) return false;
  for (size_t i = 0; i < sA.asSections.size(); i++) {
    if (sA.asSections[i].sName != sB.asSections[i].sName) return false;
    if (sA.asSections[i].asEntries != sB.asSections[i].asEntries) return false;
  }
  return true;
}

// Opens a machine made of this machine.ini, as the program would; a small
// part only, so that one input stays quick.
void OpenAsTheProgramDoes(const std::string& sText, const SIM_SETTINGS& sSettings) {
  if (sSettings.dwFlashSize > 1024 * 1024) return;
  const std::string sDir = FuzzScratchRoot() + "/opened";
  std::error_code ec;
  std::filesystem::remove_all(sDir, ec);
  std::filesystem::create_directories(sDir);
  std::ofstream(sDir + "/machine.ini", std::ios::binary) << sText;
  std::string sError;
  if (SimOpenMachine(sDir, &sError)) {
    FUZZ_CHECK(SimIsMachineOpen());
  } else {
    FUZZ_CHECK(!sError.empty());
  }
  SimCloseMachine();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzScratchRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzInput sIn(pbyData, nSize);
  const uint8_t byForm = sIn.Byte();
  const std::vector<uint8_t> abyRest = sIn.Rest();
  std::string sText;
  if (byForm % 2 == 0) {
    sText.assign(abyRest.begin(), abyRest.end());
  } else {
    std::string sError;
    if (!SimBuildMachineIni(Lines(abyRest), &sText, &sError)) {
      FUZZ_CHECK(!sError.empty());
      return 0;
    }
  }

  SIM_INI sIni;
  std::string sError;
  if (!SimIniParse(sText, &sIni, &sError)) {
    FUZZ_CHECK(!sError.empty());
    // What the tool writes always reads back.
    FUZZ_CHECK(byForm % 2 == 0);
    return 0;
  }
  SIM_INI sAgain;
  FUZZ_CHECK(SimIniParse(SimIniFormat(sIni), &sAgain, &sError));
  FUZZ_CHECK(SameIni(sIni, sAgain));

  SIM_SETTINGS sSettings;
  if (!SimSettingsFromIni(sIni, &sSettings, &sError)) {
    FUZZ_CHECK(byForm % 2 == 0);
    return 0;
  }
  FUZZ_CHECK(sSettings.dwFlashSize >= SIM_FLASH_MIN_SIZE && sSettings.dwFlashSize <= SIM_FLASH_MAX_SIZE);
  uint64_t qwTotal = 0;
  for (const SIM_BLOCK_RUN& sRun : sSettings.asBlockMap) qwTotal += uint64_t{sRun.dwCount} * sRun.dwSize;
  FUZZ_CHECK(qwTotal == sSettings.dwFlashSize);
  std::vector<SIM_BLOCK_RUN> asRuns;
  FUZZ_CHECK(SimParseBlockMap(SimFormatBlockMap(sSettings.asBlockMap), &asRuns, &sError));
  FUZZ_CHECK(asRuns.size() == sSettings.asBlockMap.size());
  OpenAsTheProgramDoes(sText, sSettings);
  return 0;
}
