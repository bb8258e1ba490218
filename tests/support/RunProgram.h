// Runs a built program as a user would: arguments, environment, working
// directory and standard input in; exit status, standard output and standard
// error out.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct PROGRAM_RESULT {
  int iExitStatus;  // -1 when the program did not end normally
  std::string sStdout;
  std::string sStderr;
};

PROGRAM_RESULT RunProgram(const std::string& sProgram, const std::vector<std::string>& asArgs,
                          const std::vector<std::pair<std::string, std::string>>& asEnv = {},
                          const std::string& sWorkDir = "", const std::string& sStdin = "");
