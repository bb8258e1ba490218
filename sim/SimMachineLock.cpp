#include "SimMachineLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned LOCK_POLL_MS = 20;

struct HELD_LOCK {
  std::string sDir;  // as the first take named it
  dev_t dev;
  ino_t ino;
  int iFd;
  unsigned uTakes;
  pid_t iTaker;  // the process that took it; a child made by fork shares it
};

std::vector<HELD_LOCK> g_asHeld;

HELD_LOCK* HeldLockOf(const struct stat& sStat) {
  for (HELD_LOCK& s : g_asHeld) {
    if (s.dev == sStat.st_dev && s.ino == sStat.st_ino) return &s;
  }
  return nullptr;
}

// Polls rather than blocks, so the wait has a bound.
bool TakeWithinBound(int iFd) {
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(SIM_MACHINE_LOCK_WAIT_MS);
  for (;;) {
    if (flock(iFd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= tEnd) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(LOCK_POLL_MS));
  }
}

}  // namespace

bool SimLockMachineDirectory(const std::string& sDir, std::string* psError) {
  // The descriptor must not pass to programs this process starts, or they would hold the lock too.
  const int iFd = open(sDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat sStat;
  if (iFd < 0 || fstat(iFd, &sStat) != 0) {
    *psError = "cannot open the machine directory " + sDir + ": " + std::strerror(errno);
    if (iFd >= 0) close(iFd);
    return false;
  }
  if (HELD_LOCK* psHeld = HeldLockOf(sStat)) {
    close(iFd);
    psHeld->uTakes++;
    return true;
  }
  if (!TakeWithinBound(iFd)) {
    const int iError = errno;
    close(iFd);
    *psError = "the machine in " + sDir + " is in use by another run" +
               (iError == EWOULDBLOCK || iError == EINTR
                    ? " (waited " + std::to_string(SIM_MACHINE_LOCK_WAIT_MS / 1000) + " s); try again when it has ended"
                    : std::string(": ") + std::strerror(iError));
    return false;
  }
  g_asHeld.push_back({sDir, sStat.st_dev, sStat.st_ino, iFd, 1, getpid()});
  return true;
}

// Found by the name it was taken with, so a directory removed meanwhile still
// lets go of its descriptor.
void SimUnlockMachineDirectory(const std::string& sDir) {
  struct stat sStat;
  const bool bStat = stat(sDir.c_str(), &sStat) == 0;
  for (auto it = g_asHeld.begin(); it != g_asHeld.end(); ++it) {
    if (it->sDir != sDir && !(bStat && it->dev == sStat.st_dev && it->ino == sStat.st_ino)) continue;
    if (it->uTakes > 0) it->uTakes--;
    // A process made by fork holds its parent's lock through the same open
    // file, so it keeps it: another take in it must not wait for itself.
    if (it->uTakes == 0 && it->iTaker == getpid()) {
      close(it->iFd);  // the taker's last descriptor: the lock is released
      g_asHeld.erase(it);
    }
    return;
  }
}
