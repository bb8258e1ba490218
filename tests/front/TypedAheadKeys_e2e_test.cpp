// A key typed before a prompt appears must not answer it: the real program on
// a terminal, with a "y" waiting in the terminal's input before it starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

struct TERMINAL_RUN {
  int iExitStatus = -1;
  std::string sScreen;
};

bool OpenTerminal(int* piMaster, int* piSlave) {
  *piMaster = posix_openpt(O_RDWR | O_NOCTTY);
  if (*piMaster < 0 || grantpt(*piMaster) != 0 || unlockpt(*piMaster) != 0) return false;
  const char* pcName = ptsname(*piMaster);
  if (pcName == nullptr) return false;
  *piSlave = open(pcName, O_RDWR | O_NOCTTY);
  return *piSlave >= 0;
}

// Runs the program on a terminal that already holds sTypedAhead; once the
// screen shows pcPrompt, sAnswer is typed again and again until the program
// ends (the prompt's text comes before its flush, so one answer could be
// dropped with the keys typed ahead).
TERMINAL_RUN RunOnTerminal(const std::vector<std::string>& asArgs, const std::string& sMachine,
                           const std::string& sWorkDir, const std::string& sTypedAhead, const char* pcPrompt,
                           const std::string& sAnswer) {
  TERMINAL_RUN sRun;
  int iMaster = -1, iSlave = -1;
  if (!OpenTerminal(&iMaster, &iSlave)) return sRun;
  if (write(iMaster, sTypedAhead.data(), sTypedAhead.size()) != static_cast<ssize_t>(sTypedAhead.size())) return sRun;
  std::vector<std::string> asArgv = {KAVRIT_EXE};
  asArgv.insert(asArgv.end(), asArgs.begin(), asArgs.end());
  const pid_t iChild = fork();
  if (iChild == 0) {
    setsid();
    dup2(iSlave, STDIN_FILENO);
    dup2(iSlave, STDOUT_FILENO);
    dup2(iSlave, STDERR_FILENO);
    close(iMaster);
    if (chdir(sWorkDir.c_str()) != 0) _exit(126);
    setenv("KAVRIT_MACHINE", sMachine.c_str(), 1);
    setenv("TERM", "xterm", 1);
    std::vector<char*> apc;
    for (std::string& s : asArgv) apc.push_back(s.data());
    apc.push_back(nullptr);
    execv(apc[0], apc.data());
    _exit(127);
  }
  close(iSlave);
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool bPrompted = false;
  for (;;) {
    if (std::chrono::steady_clock::now() > tEnd) {
      kill(iChild, SIGKILL);
      break;
    }
    pollfd sPoll = {iMaster, POLLIN, 0};
    if (poll(&sPoll, 1, 100) > 0) {
      char ac[4096];
      const ssize_t n = read(iMaster, ac, sizeof(ac));
      if (n <= 0) break;  // the program has closed the terminal
      sRun.sScreen.append(ac, static_cast<size_t>(n));
      bPrompted = bPrompted || sRun.sScreen.find(pcPrompt) != std::string::npos;
    } else if (bPrompted) {
      if (write(iMaster, sAnswer.data(), sAnswer.size()) < 0) break;
    }
  }
  int iStatus = 0;
  waitpid(iChild, &iStatus, 0);
  close(iMaster);
  sRun.iExitStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
  return sRun;
}

TEST(TypedAheadKeys, AYesTypedBeforeTheConfirmationDoesNotFlash) {
  TempDir sWork;
  const std::string sMachine = sWork.File("machine");
  PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, {sWork.File("old.bin"), "--kind", "bvdt", "--size", "4M",
                                                       "--pattern", "random:1", "--product", "KAVRIT-SIM",
                                                       "--version", "1.00.00"});
  ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  const std::string sOld = ReadWholeFile(sWork.File("old.bin"));
  std::string sNew = sOld;
  sNew.replace(0x200000, 8, "CHANGED!");
  WriteWholeFile(sWork.File("new.bin"), sNew);
  s = RunProgram(KAVRIT_MACHINE_TOOL, {"create", sMachine, "platform.version=0.99.00"});
  ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  WriteWholeFile(sMachine + "/flash.bin", sOld);

  const TERMINAL_RUN sRun = RunOnTerminal({"new.bin", "-u"}, sMachine, sWork.Path(), "y",
                                          "Do you want to flash BIOS? (Y/N)", "n");
  EXPECT_NE(sRun.sScreen.find("Exit by user."), std::string::npos) << sRun.sScreen.substr(0, 3000);
  EXPECT_TRUE(ReadWholeFile(sMachine + "/flash.bin") == sOld) << "the key typed ahead answered the prompt";
}

}  // namespace
