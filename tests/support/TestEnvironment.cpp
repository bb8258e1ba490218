// Keeps every test of this binary away from the user's own default machine:
// a machine call made without an explicit machine lands in a scratch state
// directory that lives as long as the test run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class ScratchStateEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string sTemplate = (std::filesystem::temp_directory_path() / "kavrit-state-XXXXXX").string();
    if (mkdtemp(sTemplate.data()) == nullptr) return;
    m_sRoot = sTemplate;
    setenv("XDG_STATE_HOME", m_sRoot.c_str(), 1);
    unsetenv("KAVRIT_MACHINE");
  }
  void TearDown() override {
    std::error_code ec;
    if (!m_sRoot.empty()) std::filesystem::remove_all(m_sRoot, ec);
  }

 private:
  std::string m_sRoot;
};

const ::testing::Environment* const s_pScratchState =
    ::testing::AddGlobalTestEnvironment(new ScratchStateEnvironment);

}  // namespace
