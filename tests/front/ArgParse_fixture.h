// Runs ProcessArgv over a command line as the start-up phase does, on a
// simulated machine whose screen is captured, in a scratch working directory.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "base/ArgAlias.h"
#include "front/ArgParse.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "base/iniproc/PlatformIni.h"
#include "support/ConsoleScreen.h"
#include "support/TempDir.h"

// A test name made of the arguments' letters and digits, with the case number.
inline std::string ArgCaseName(const std::vector<std::string>& asArgs, size_t nIndex) {
  std::string sName = std::to_string(nIndex);
  for (const std::string& sArg : asArgs) {
    sName += "_";
    for (char c : sArg.substr(0, 24)) {
      if (isalnum(static_cast<unsigned char>(c))) sName += c;
    }
  }
  return sName;
}

class ArgParseTest : public ConsoleScreenTest {
 protected:
  void SetUp() override {
    ConsoleScreenTest::SetUp();
    InitArgRecord(nullptr, &g_sArgValue);
    ResetReturnCode();
    g_iSmiErrorRetry = SMI_ERROR_RETRY_DEFAULT;
    g_iSmiErrorRetryDelay = SMI_ERROR_RETRY_DELAY_DEFAULT;
    g_iVerifyErrorRetry = VERIFY_ERROR_RETRY_DEFAULT;
    g_bLogFileFlag = 0;
    g_bErrorOutMode = 0;
  }
  void TearDown() override {
    FreeEdtValues();
    FreePlatformNameList();
    SetDebugMode(0);
    ResetReturnCode();
    ConsoleScreenTest::TearDown();
  }

  void FreeEdtValues() {
    EDT_ARGUMENT& sEdt = g_sArgValue.sEdtArgument;
    for (int i = 0; i < sEdt.iCount && i < EDT_ARGUMENT_MAX; ++i) {
      if (sEdt.apcValue[i] != nullptr) ZYRFree(sEdt.apcValue[i]);
      sEdt.apcValue[i] = nullptr;
    }
    sEdt.iCount = 0;
  }

  // The arguments after the program name; the vector keeps the argv texts,
  // which the parser may overwrite, for the test to inspect.
  bool Parse(const std::vector<std::string>& asArgs, bool bPackage = false, const char* pcPackageLine = nullptr) {
    m_aacArgv.clear();
    m_aacArgv.push_back(Chars("kavrit"));
    for (const std::string& sArg : asArgs) m_aacArgv.push_back(Chars(sArg));
    std::vector<char*> apcArgv;
    for (std::vector<char>& acArg : m_aacArgv) apcArgv.push_back(acArg.data());
    apcArgv.push_back(nullptr);
    return ProcessArgv(static_cast<int>(m_aacArgv.size()), apcArgv.data(), bPackage, pcPackageLine, m_acArgvOut,
                       &g_sArgValue, &m_sGuid, m_acEraseFile, m_acIniDir);
  }

  std::string Argv(size_t n) const { return m_aacArgv[n].data(); }

  static std::vector<char> Chars(const std::string& s) {
    std::vector<char> ac(s.begin(), s.end());
    ac.push_back('\0');
    return ac;
  }

  TempDir m_sWork{true};
  std::vector<std::vector<char>> m_aacArgv;
  char m_acArgvOut[ARG_LINE_OUT_SIZE] = {0};
  GUID m_sGuid = {};
  char m_acEraseFile[ARG_ERASE_FILE_SIZE] = {0};
  char m_acIniDir[ARG_INI_DIR_SIZE] = {0};
};
