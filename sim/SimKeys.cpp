#include "SimKeys.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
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

// One key without echo, as the BIOS keyboard gives it: Enter comes as CR.
// Signals stay on so that Ctrl-C still ends the program.
int ReadTerminalKey() {
  struct termios sSaved;
  if (tcgetattr(STDIN_FILENO, &sSaved) != 0) return ReadOneByte();
  struct termios sRaw = sSaved;
  sRaw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  sRaw.c_iflag &= static_cast<tcflag_t>(~ICRNL);
  sRaw.c_cc[VMIN] = 1;
  sRaw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &sRaw);
  int iKey = ReadOneByte();
  tcsetattr(STDIN_FILENO, TCSANOW, &sSaved);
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
