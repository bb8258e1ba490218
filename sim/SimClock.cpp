// Time. The virtual clock (the default) advances at once by every wait and
// records it, so a test sees five waits of 100 ms without sleeping; a machine
// whose [Clock] Mode is real also sleeps.
#include <time.h>

#include <cerrno>
#include <string>
#include <vector>

#include "MachineIf.h"
#include "Sim.h"
#include "SimMachine.h"

namespace {

uint64_t g_qwNowUs = 0;
std::vector<uint32_t> g_adwWaits;

void SleepUs(uint32_t dwMicroseconds) {
  struct timespec sLeft = {static_cast<time_t>(dwMicroseconds / 1000000), static_cast<long>(dwMicroseconds % 1000000) * 1000};
  while (nanosleep(&sLeft, &sLeft) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool SimClockAttach(std::string*) { return true; }

void SimClockDetach() {
  g_qwNowUs = 0;
  g_adwWaits.clear();
}

uint64_t SimClockNowUs() { return g_qwNowUs; }

const std::vector<uint32_t>& SimWaits() { return g_adwWaits; }

void SimClearWaits() { g_adwWaits.clear(); }

void MachineDelayUs(uint32_t dwMicroseconds) {
  SimEnsureOpen();
  g_adwWaits.push_back(dwMicroseconds);
  g_qwNowUs += dwMicroseconds;
  if (SimMachineSettings().bRealClock) SleepUs(dwMicroseconds);
}
