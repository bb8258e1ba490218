/*
 * Forks and executes a program with its standard streams tied to scratch files, waits for it, then
 * reads the files back. With files instead of pipes, the parent has nothing to drain while the
 * child runs, so large output cannot stall it.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/TempDir.h"

PROGRAM_RESULT RunProgram(const std::string& sProgram, const std::vector<std::string>& asArgs,
                          const std::vector<std::pair<std::string, std::string>>& asEnv,
                          const std::string& sWorkDir, const std::string& sStdin) {
  TempDir sScratch;
  std::string sIn = sScratch.File("stdin");
  std::string sOut = sScratch.File("stdout");
  std::string sErr = sScratch.File("stderr");
  // Written before the fork, so the child finds its whole input ready and then end of file.
  WriteWholeFile(sIn, sStdin);
  pid_t pid = fork();
  if (pid == 0) {
    int fdIn = open(sIn.c_str(), O_RDONLY);
    int fdOut = open(sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fdErr = open(sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fdIn, 0);
    dup2(fdOut, 1);
    dup2(fdErr, 2);
    for (const auto& [sName, sValue] : asEnv) setenv(sName.c_str(), sValue.c_str(), 1);
    if (!sWorkDir.empty() && chdir(sWorkDir.c_str()) != 0) _exit(126);
    std::vector<char*> apcArgv;
    apcArgv.push_back(const_cast<char*>(sProgram.c_str()));
    for (const std::string& s : asArgs) apcArgv.push_back(const_cast<char*>(s.c_str()));
    apcArgv.push_back(nullptr);
    execv(sProgram.c_str(), apcArgv.data());
    // Reached only when execv fails, so a program that cannot be started shows up as exit status
    // 127.
    _exit(127);
  }
  int iStatus = 0;
  waitpid(pid, &iStatus, 0);
  PROGRAM_RESULT sResult;
  // A child killed by a signal has no exit status and is reported as -1.
  sResult.iExitStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
  sResult.sStdout = ReadWholeFile(sOut);
  sResult.sStderr = ReadWholeFile(sErr);
  return sResult;
}
