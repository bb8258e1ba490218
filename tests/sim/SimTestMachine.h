// A fresh machine directory per test, opened in-process and removed after.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Sim.h"

class SimTestMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    char acTemplate[] = "/tmp/kavrit-sim-XXXXXX";
    ASSERT_NE(mkdtemp(acTemplate), nullptr);
    m_sRoot = acTemplate;
    m_sDir = m_sRoot + "/machine";
    // A machine call before Open() must not touch the user's default machine.
    unsetenv("KAVRIT_MACHINE");
    setenv("XDG_STATE_HOME", (m_sRoot + "/state").c_str(), 1);
  }

  void TearDown() override {
    SimResetMachine();
    std::filesystem::remove_all(m_sRoot);
  }

  // Creates and opens the test's machine with the given machine.ini settings.
  void Open(const std::vector<std::string>& asSettings = {}) {
    std::string sError;
    ASSERT_TRUE(SimCreateMachine(m_sDir, asSettings, &sError)) << sError;
    Reopen();
  }

  void Reopen() {
    std::string sError;
    ASSERT_TRUE(SimOpenMachine(m_sDir, &sError)) << sError;
  }

  std::string m_sRoot;
  std::string m_sDir;
};

// Runs fnChild in a forked child and returns its wait status. The child ends
// with _exit, so it never runs the parent's test teardown.
template <typename FN>
int RunInChild(FN fnChild) {
  pid_t iPid = fork();
  if (iPid == 0) {
    fnChild();
    _exit(0);
  }
  int iStatus = 0;
  waitpid(iPid, &iStatus, 0);
  return iStatus;
}
