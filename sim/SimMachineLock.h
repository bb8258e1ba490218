// One run owns a machine: an exclusive lock (flock) on the machine directory,
// taken before any of its files is read or written and held until the owner
// lets go or its process ends (the kernel drops the lock of a killed process).
#pragma once

#include <string>

// How long a second owner waits for the lock before it gives up.
constexpr unsigned SIM_MACHINE_LOCK_WAIT_MS = 3000;

// Takes the lock of sDir, waiting up to SIM_MACHINE_LOCK_WAIT_MS; false with a
// message naming the directory when another process keeps it. A directory
// this process already holds is taken again at once (each take needs its own
// release).
bool SimLockMachineDirectory(const std::string& sDir, std::string* psError);
void SimUnlockMachineDirectory(const std::string& sDir);
