// Every test of this binary starts from the state of a fresh process, so that
// it passes alone and in any order: before each test (and again after it) the
// program's run globals are reset and the simulated machine is closed. Each
// test runs in an empty working directory of its own, and a machine call made
// without an explicit machine lands in the test's own scratch state directory
// (never the user's default machine); both are removed after the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Sim.h"
#include "front/kavrit.h"

namespace {

class RunStateListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    std::error_code ec;
    m_sStartDir = std::filesystem::current_path(ec).string();
    std::string sTemplate = (std::filesystem::temp_directory_path() / "kavrit-state-XXXXXX").string();
    if (mkdtemp(sTemplate.data()) == nullptr) {
      std::perror("kavrit_tests: no scratch state directory");
      std::abort();
    }
    m_sRoot = sTemplate;
  }

  void OnTestStart(const ::testing::TestInfo&) override {
    StartFromScratch();
    const std::string sTest = TestDir(++m_nTests);
    std::filesystem::create_directories(sTest + "/work");
    std::filesystem::create_directories(sTest + "/state");
    setenv("XDG_STATE_HOME", (sTest + "/state").c_str(), 1);
    if (chdir((sTest + "/work").c_str()) != 0) std::abort();
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    StartFromScratch();
    std::error_code ec;
    std::filesystem::remove_all(TestDir(m_nTests), ec);
  }

  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    std::error_code ec;
    if (!m_sRoot.empty()) std::filesystem::remove_all(m_sRoot, ec);
  }

 private:
  void StartFromScratch() {
    SimResetMachine();
    ResetRunState();
    unsetenv("KAVRIT_MACHINE");
    setenv("XDG_STATE_HOME", m_sRoot.c_str(), 1);
    if (!m_sStartDir.empty() && chdir(m_sStartDir.c_str()) != 0) std::abort();
  }

  std::string TestDir(size_t nTest) const { return m_sRoot + "/test" + std::to_string(nTest); }

  std::string m_sStartDir;
  std::string m_sRoot;
  size_t m_nTests = 0;
};

const bool s_bListenerAdded = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new RunStateListener);
  return true;
}();

}  // namespace
