#include "SimMachine.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "Sim.h"
#include "SimCmos.h"
#include "SimFlash.h"
#include "SimKeys.h"
#include "SimMachineLock.h"
#include "SimParts.h"
#include "SimScreen.h"
#include "SimStateFile.h"

namespace {

bool g_bOpen = false;
size_t g_nAttached = 0;
std::string g_sDirectory;
std::string g_sLockedDirectory;  // the open machine's lock, as it was taken
SIM_SETTINGS g_sSettings;

std::string MachineIniPath(const std::string& sDir) { return sDir + "/machine.ini"; }

[[noreturn]] void Fatal(const std::string& sWhy) {
  std::fprintf(stderr, "kavrit: simulated machine: %s\n", sWhy.c_str());
  std::exit(SIM_EXIT_NO_MACHINE);
}

void DetachAll() {
  while (g_nAttached > 0) {
    g_nAttached--;
    SimPartAt(g_nAttached).pfnDetach();
  }
  g_bOpen = false;
  g_sDirectory.clear();
  g_sSettings = SIM_SETTINGS{};
  if (!g_sLockedDirectory.empty()) SimUnlockMachineDirectory(g_sLockedDirectory);
  g_sLockedDirectory.clear();
}

bool AttachAll(std::string* psError) {
  for (g_nAttached = 0; g_nAttached < SimPartCount(); g_nAttached++) {
    std::string sWhy;
    // A part that fails is not counted, so its own detach is not called, only those of the parts
    // before it.
    if (!SimPartAt(g_nAttached).pfnAttach(&sWhy)) {
      *psError = std::string(SimPartAt(g_nAttached).pcName) + ": " + sWhy;
      DetachAll();
      return false;
    }
  }
  return true;
}

// An empty variable counts as unset. Fatal does not return, so pcHome is never null at the last
// line.
std::string DefaultMachineDirectory() {
  const char* pcState = std::getenv("XDG_STATE_HOME");
  if (pcState && *pcState) return std::string(pcState) + "/kavrit/machine";
  const char* pcHome = std::getenv("HOME");
  if (!pcHome || !*pcHome) Fatal("neither KAVRIT_MACHINE, XDG_STATE_HOME nor HOME is set");
  return std::string(pcHome) + "/.local/state/kavrit/machine";
}

void OpenDefaultMachine() {
  std::string sDir = DefaultMachineDirectory();
  // Asked before opening, since SimOpenMachine creates the file and the answer would then always
  // be false.
  bool bNew = !SimFileExists(MachineIniPath(sDir));
  std::string sError;
  if (!SimOpenMachine(sDir, &sError)) Fatal(sError);
  std::fprintf(stderr, "kavrit: simulated machine \"%s\" in %s%s (set KAVRIT_MACHINE to use another)\n",
               g_sSettings.sName.c_str(), sDir.c_str(), bNew ? ", newly created" : "");
}

}  // namespace

namespace {

bool CreateMachineFiles(const std::string& sDir, const std::vector<std::string>& asSettings, std::string* psError) {
  std::string sText;
  if (!SimBuildMachineIni(asSettings, &sText, psError)) return false;
  if (SimFileExists(MachineIniPath(sDir))) {
    *psError = sDir + " already holds a machine";
    return false;
  }
  SIM_SETTINGS sSettings;
  if (!SimMakeDirectories(sDir, psError) || !SimReplaceFileAtomically(MachineIniPath(sDir), sText.data(), sText.size(), psError) ||
      !SimLoadSettings(sDir, &sSettings, psError) || !SimFlashCreateFile(sDir, sSettings, psError) ||
      !SimCmosCreateFile(sDir, psError)) {
    return false;
  }
  return true;
}

}  // namespace

// A directory that exists may hold a machine in use: it is made only under its lock.
bool SimCreateMachine(const std::string& sDir, const std::vector<std::string>& asSettings, std::string* psError) {
  struct stat sStat;
  if (stat(sDir.c_str(), &sStat) != 0) return CreateMachineFiles(sDir, asSettings, psError);
  if (!SimLockMachineDirectory(sDir, psError)) return false;
  const bool bMade = CreateMachineFiles(sDir, asSettings, psError);
  SimUnlockMachineDirectory(sDir);
  return bMade;
}

// The lock comes before any file of the machine is read, and stays with the
// open machine (for a run: until the process ends).
bool SimOpenMachine(const std::string& sDir, std::string* psError) {
  DetachAll();
  if (!SimMakeDirectories(sDir, psError) || !SimLockMachineDirectory(sDir, psError)) return false;
  g_sLockedDirectory = sDir;
  if ((!SimFileExists(MachineIniPath(sDir)) && !CreateMachineFiles(sDir, {}, psError)) ||
      !SimLoadSettings(sDir, &g_sSettings, psError)) {
    DetachAll();
    return false;
  }
  SimRemoveStaleTempFiles(sDir);
  g_sDirectory = sDir;
  g_bOpen = true;
  return AttachAll(psError);
}

void SimCloseMachine() { DetachAll(); }

// Unlike SimCloseMachine, this also drops scripted keys and resets the screen.
void SimResetMachine() {
  DetachAll();
  SimKeysReset();
  SimScreenReset();
}

bool SimIsMachineOpen() { return g_bOpen; }

void SimEnsureOpen() {
  if (g_bOpen) return;
  const char* pcMachine = std::getenv("KAVRIT_MACHINE");
  if (!pcMachine || !*pcMachine) {
    OpenDefaultMachine();
    return;
  }
  std::string sDir = pcMachine;
  // A directory named by the variable must already hold a machine; only the default one is created
  // on demand.
  if (!SimFileExists(MachineIniPath(sDir))) {
    Fatal("KAVRIT_MACHINE=" + sDir + " holds no machine.ini (make one with: kavrit-machine create " + sDir + ")");
  }
  std::string sError;
  if (!SimOpenMachine(sDir, &sError)) Fatal(sError);
}

const SIM_SETTINGS& SimMachineSettings() {
  SimEnsureOpen();
  return g_sSettings;
}

const std::string& SimMachineDirectory() {
  SimEnsureOpen();
  return g_sDirectory;
}

std::string SimStatePath(const std::string& sFileName) { return SimMachineDirectory() + "/" + sFileName; }

// The default stands in for a missing key only; a key present with an empty value returns the
// empty string.
std::string SimMachineSetting(const std::string& sSection, const std::string& sKey, const std::string& sDefault) {
  const std::string* psValue = SimIniFind(SimMachineSettings().sIni, sSection, sKey);
  return psValue ? *psValue : sDefault;
}
