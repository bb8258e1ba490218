#include "SimKeys.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <string>

#include "MachineIf.h"
#include "Sim.h"
#include "SimMachine.h"

namespace {

bool g_bScripted = false;
std::deque<int> g_aiScript;
bool g_bInputEnded = false;

int ReadOneByte() {
  unsigned char byKey;
  for (;;) {
    ssize_t nRead = read(STDIN_FILENO, &byKey, 1);
    if (nRead == 1) return byKey;
    if (nRead < 0 && errno == EINTR) continue;
    return MACHINE_NO_KEY;
  }
}

// The terminal's own settings while it is in key mode, put back when the mode
// ends and also when a signal ends the program meanwhile: a Ctrl-C at a prompt
// must not leave the user's shell without echo.
struct termios g_sSavedTerminal;
volatile sig_atomic_t g_bInKeyMode = 0;
bool g_bKeyModeHeld = false;
constexpr int RESTORING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_asSavedActions[sizeof(RESTORING_SIGNALS) / sizeof(RESTORING_SIGNALS[0])];

void RestoreSignalActions() {
  for (size_t i = 0; i < sizeof(RESTORING_SIGNALS) / sizeof(RESTORING_SIGNALS[0]); ++i) {
    if (g_asSavedActions[i].sa_handler != SIG_IGN) sigaction(RESTORING_SIGNALS[i], &g_asSavedActions[i], nullptr);
  }
}

void RestoreTerminalOnSignal(int iSignal) {
  if (g_bInKeyMode) tcsetattr(STDIN_FILENO, TCSANOW, &g_sSavedTerminal);
  g_bInKeyMode = 0;
  RestoreSignalActions();
  raise(iSignal);
}

// Keys without echo, as the BIOS keyboard gives them: Enter comes as CR.
// Signals stay on so that Ctrl-C still ends the program.
bool EnterKeyMode() {
  if (g_bInKeyMode) return true;
  if (tcgetattr(STDIN_FILENO, &g_sSavedTerminal) != 0) return false;
  struct sigaction sAction = {};
  sAction.sa_handler = RestoreTerminalOnSignal;
  sigemptyset(&sAction.sa_mask);
  // A signal the program was started to ignore stays ignored.
  for (size_t i = 0; i < sizeof(RESTORING_SIGNALS) / sizeof(RESTORING_SIGNALS[0]); ++i) {
    sigaction(RESTORING_SIGNALS[i], nullptr, &g_asSavedActions[i]);
    if (g_asSavedActions[i].sa_handler != SIG_IGN) sigaction(RESTORING_SIGNALS[i], &sAction, nullptr);
  }
  struct termios sRaw = g_sSavedTerminal;
  sRaw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  sRaw.c_iflag &= static_cast<tcflag_t>(~ICRNL);
  sRaw.c_cc[VMIN] = 1;
  sRaw.c_cc[VTIME] = 0;
  g_bInKeyMode = 1;
  tcsetattr(STDIN_FILENO, TCSANOW, &sRaw);
  return true;
}

void LeaveKeyMode() {
  if (!g_bInKeyMode) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_sSavedTerminal);
  g_bInKeyMode = 0;
  RestoreSignalActions();
}

int ReadTerminalKey() {
  if (!EnterKeyMode()) return ReadOneByte();
  int iKey = ReadOneByte();
  if (!g_bKeyModeHeld) LeaveKeyMode();
  return iKey;
}

// A line feed from a pipe or file is the Enter key, as on the terminal.
int ReadStandardInputKey() {
  if (g_bInputEnded) return MACHINE_NO_KEY;
  int iKey = isatty(STDIN_FILENO) ? ReadTerminalKey() : ReadOneByte();
  if (iKey == MACHINE_NO_KEY) g_bInputEnded = true;
  return iKey == '\n' ? '\r' : iKey;
}

}  // namespace

void SimKeysReset() {
  g_bKeyModeHeld = false;
  LeaveKeyMode();
  g_bScripted = false;
  g_aiScript.clear();
  g_bInputEnded = false;
}

void SimScriptKeys(const std::string& sKeys) {
  g_bScripted = true;
  for (char c : sKeys) g_aiScript.push_back(static_cast<unsigned char>(c));
}

void SimScriptKey(int iKey) {
  g_bScripted = true;
  g_aiScript.push_back(iKey);
}

// Only a terminal holds keys typed ahead; a pipe or file holds answers given
// on purpose, and so does a test's script.
void MachineDropTypedKeys() {
  SimEnsureOpen();
  if (g_bScripted || g_bInputEnded || isatty(STDIN_FILENO) != 1) return;
  tcflush(STDIN_FILENO, TCIFLUSH);
}

int MachineGetKey() {
  SimEnsureOpen();
  if (!g_bScripted) return ReadStandardInputKey();
  if (g_aiScript.empty()) return MACHINE_NO_KEY;
  int iKey = g_aiScript.front();
  g_aiScript.pop_front();
  return iKey;
}

void MachineHoldKeyMode(bool bHold) {
  SimEnsureOpen();
  g_bKeyModeHeld = bHold;
  if (!bHold) {
    LeaveKeyMode();
    return;
  }
  // From the hold on: keys typed before the first read are not echoed either.
  if (!g_bScripted && !g_bInputEnded && isatty(STDIN_FILENO) == 1) EnterKeyMode();
}
