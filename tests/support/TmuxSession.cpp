/*
 * Drives a tmux server by running the tmux client once per command and reading its output. Run()
 * adds the socket name that ties the calls to one server; Capture() and WaitFor() build on it.
 */
#include "support/TmuxSession.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

std::string FindOnPath(const std::string& sName) {
  const char* pcPath = getenv("PATH");
  std::string sPath = pcPath != nullptr ? pcPath : "/usr/bin:/bin";
  for (size_t nStart = 0; nStart <= sPath.size();) {
    size_t nEnd = sPath.find(':', nStart);
    if (nEnd == std::string::npos) nEnd = sPath.size();
    std::string sCandidate = sPath.substr(nStart, nEnd - nStart) + "/" + sName;
    if (access(sCandidate.c_str(), X_OK) == 0) return sCandidate;
    nStart = nEnd + 1;
  }
  return "";
}

PROGRAM_RESULT TmuxSession::Run(std::vector<std::string> asArgs) {
  // These options belong to tmux itself and must precede the command; /dev/null keeps the user's
  // configuration out.
  asArgs.insert(asArgs.begin(), {"-f", "/dev/null", "-L", m_sSocket});
  return RunProgram(m_sTmux, asArgs, {{"TERM", "xterm-256color"}});
}

std::string TmuxSession::Capture(bool bColours) {
  std::vector<std::string> asArgs = {"capture-pane", "-p", "-t", "scene"};
  if (bColours) asArgs.insert(asArgs.begin() + 2, "-e");
  return Run(asArgs).sStdout;
}

bool TmuxSession::WaitFor(const std::string& sText) {
  // 200 tries with 50 ms pauses give ten seconds, plus the time the captures take.
  for (int i = 0; i < 200; ++i) {
    if (Capture(false).find(sText) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}
