// The simulated machine's lifetime: one machine directory is open at a time,
// opened lazily by the first machine call, and every room of the machine
// (memory, ports, flash, firmware parts) is attached to it.
#pragma once

#include <string>

#include "SimSettings.h"

// A room of the machine. Attach loads its state when a machine opens (false
// with a message refuses the machine); detach forgets its in-process state.
struct SIM_PART {
  const char* pcName;
  bool (*pfnAttach)(std::string* psError);
  void (*pfnDetach)();
};

// Opens the machine from KAVRIT_MACHINE, or the default machine, when none is
// open; a machine that cannot be opened ends the process with a message.
void SimEnsureOpen();

// The open machine (opened lazily).
const SIM_SETTINGS& SimMachineSettings();
const std::string& SimMachineDirectory();
std::string SimStatePath(const std::string& sFileName);

// A setting of machine.ini that a firmware part reads for itself, or the default.
std::string SimMachineSetting(const std::string& sSection, const std::string& sKey, const std::string& sDefault);

// The exit status of a run whose machine could not be opened.
constexpr int SIM_EXIT_NO_MACHINE = 125;
