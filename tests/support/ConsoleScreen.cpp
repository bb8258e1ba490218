#include "support/ConsoleScreen.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/Console.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "front/kavrit.h"
#include "Sim.h"

const char* const UTF8_LIGHT_SHADE = "\u2591";
const char* const UTF8_FULL_BLOCK = "\u2588";
const char* const UTF8_TOP_LEFT = "\u2554";
const char* const UTF8_HORIZONTAL = "\u2550";
const char* const UTF8_TOP_RIGHT = "\u2557";
const char* const UTF8_VERTICAL = "\u2551";
const char* const UTF8_BOTTOM_LEFT = "\u255A";
const char* const UTF8_BOTTOM_RIGHT = "\u255D";

namespace {
void ResetMessageAndConsoleState() { ResetRunState(); }
}  // namespace

void ConsoleScreenTest::SetUp() {
  char acTemplate[] = "/tmp/kavrit-console-XXXXXX";
  ASSERT_NE(mkdtemp(acTemplate), nullptr);
  m_sRoot = acTemplate;
  unsetenv("KAVRIT_MACHINE");
  setenv("XDG_STATE_HOME", (m_sRoot + "/state").c_str(), 1);
  std::string sError;
  ASSERT_TRUE(SimOpenMachine(m_sRoot + "/machine", &sError)) << sError;
  SimStartScreenCapture();
  ResetMessageAndConsoleState();
}

void ConsoleScreenTest::TearDown() {
  SimResetMachine();
  ResetLogState();
  ResetMessageAndConsoleState();
  // With an error code, a failed removal is ignored instead of throwing out of the teardown.
  std::error_code ec;
  std::filesystem::remove_all(m_sRoot, ec);
}

std::string ConsoleScreenTest::TakeScreen() {
  std::string sText = SimScreenText();
  SimClearScreenText();
  return sText;
}

std::vector<std::string> ConsoleScreenTest::TakeLines() {
  std::string sText = TakeScreen();
  std::vector<std::string> asLines;
  size_t nStart = 0;
  for (size_t nEnd = sText.find('\n'); nEnd != std::string::npos; nEnd = sText.find('\n', nStart)) {
    asLines.push_back(sText.substr(nStart, nEnd - nStart));
    nStart = nEnd + 1;
  }
  // "a\nb" gives "a" and "b", while "a\n" gives just "a"; a carriage return before the line feed
  // stays in the line.
  if (nStart < sText.size()) asLines.push_back(sText.substr(nStart));
  return asLines;
}

void ConsoleScreenTest::SetSilent(bool bSilent) { g_sIniValue.sUi.iSilent = bSilent ? 1 : 0; }

std::string Repeat(const std::string& sText, int iCount) {
  std::string sOut;
  for (int i = 0; i < iCount; ++i) sOut += sText;
  return sOut;
}

int Utf8Length(const std::string& sText) {
  int iCount = 0;
  for (unsigned char c : sText) {
    // Continuation bytes look like 10xxxxxx and are skipped, so the three bytes E2 96 88 count as
    // one character.
    if ((c & 0xC0) != 0x80) ++iCount;
  }
  return iCount;
}
