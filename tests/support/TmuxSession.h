// A detached tmux session of its own server (one socket per test), for tests
// that run a program on a real terminal, type into it and read its screen.
#pragma once

#include <string>
#include <vector>

#include "support/RunProgram.h"

// The program's path from PATH, or empty.
std::string FindOnPath(const std::string& sName);

class TmuxSession {
 public:
  TmuxSession(const std::string& sTmux, const std::string& sSocket) : m_sTmux(sTmux), m_sSocket(sSocket) {}
  ~TmuxSession() { Run({"kill-server"}); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  PROGRAM_RESULT Run(std::vector<std::string> asArgs);
  // The screen of the session's window "scene", with colours or as text.
  std::string Capture(bool bColours);
  // True once the screen shows the text (within ten seconds).
  bool WaitFor(const std::string& sText);

 private:
  std::string m_sTmux;
  std::string m_sSocket;
};
