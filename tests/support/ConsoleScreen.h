// A fresh simulated machine whose screen is captured, for tests of what the
// console shows; the settings record and the message state start clean.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ConsoleScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Everything shown since the last call (UTF-8, with any control codes).
  std::string TakeScreen();
  // The same, split at line feeds (a last line without one included).
  std::vector<std::string> TakeLines();
  void SetSilent(bool bSilent);

  std::string m_sRoot;
};

// The UTF-8 forms of the code page 437 characters the console uses.
extern const char* const UTF8_LIGHT_SHADE;   // 176
extern const char* const UTF8_FULL_BLOCK;    // 219
extern const char* const UTF8_TOP_LEFT;      // 201
extern const char* const UTF8_HORIZONTAL;    // 205
extern const char* const UTF8_TOP_RIGHT;     // 187
extern const char* const UTF8_VERTICAL;      // 186
extern const char* const UTF8_BOTTOM_LEFT;   // 200
extern const char* const UTF8_BOTTOM_RIGHT;  // 188

std::string Repeat(const std::string& sText, int iCount);
// The number of characters (code points) of a UTF-8 text.
int Utf8Length(const std::string& sText);
