/*
 * Swaps standard output for the slave side of a new pseudo-terminal and restores it on
 * destruction. A failed step leaves m_iSavedStdout at -1, so IsActive() is false.
 */
#include "support/PseudoTerminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

StdoutAsTerminal::StdoutAsTerminal() {
  // Text buffered earlier must reach the old output before the descriptor changes.
  fflush(stdout);
  m_iMaster = posix_openpt(O_RDWR | O_NOCTTY);
  if (m_iMaster < 0 || grantpt(m_iMaster) != 0 || unlockpt(m_iMaster) != 0) return;
  const char* pcName = ptsname(m_iMaster);
  if (pcName == nullptr) return;
  m_iSlave = open(pcName, O_RDWR | O_NOCTTY);
  if (m_iSlave < 0) return;
  m_iSavedStdout = dup(STDOUT_FILENO);
  if (m_iSavedStdout >= 0 && dup2(m_iSlave, STDOUT_FILENO) < 0) {
    close(m_iSavedStdout);
    m_iSavedStdout = -1;
  }
}

StdoutAsTerminal::~StdoutAsTerminal() {
  fflush(stdout);
  if (m_iSavedStdout >= 0) {
    dup2(m_iSavedStdout, STDOUT_FILENO);
    close(m_iSavedStdout);
  }
  if (m_iSlave >= 0) close(m_iSlave);
  if (m_iMaster >= 0) close(m_iMaster);
}
