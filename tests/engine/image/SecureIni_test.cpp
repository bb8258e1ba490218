// The settings section of a secure image: found only where it wholly lies in
// the data, never searched for past the data's end.
#include "engine/image/SecureIni.h"

#include <gtest/gtest.h>

#include <string>

#include "base/CommFunc.h"

namespace {

std::string Section(const std::string& sText, uint32_t dwClaimed) {
  std::string s = "$_ZUPACK_INI_IMG";
  s += std::string(4, '\0');
  for (int i = 0; i < 4; ++i) s += static_cast<char>(dwClaimed >> (8 * i));
  return s + sText;
}

struct INI_CASE {
  const char* pcName;
  std::string sData;
  int iStatus;
  const char* pcText;  // null: not found
};

class FindIniImageTest : public ::testing::TestWithParam<INI_CASE> {};

TEST_P(FindIniImageTest, TheTextIsTakenOnlyWhereItLies) {
  const INI_CASE& s = GetParam();
  int iStatus = -1;
  DWORD dwText = 0;
  char* pcText = nullptr;
  const bool bFound = FindIniImage(static_cast<DWORD>(s.sData.size()), reinterpret_cast<const BYTE*>(s.sData.data()),
                                   &iStatus, &dwText, &pcText);
  EXPECT_EQ(iStatus, s.iStatus);
  ASSERT_EQ(bFound, s.pcText != nullptr);
  if (bFound) {
    EXPECT_EQ(std::string(pcText, dwText), s.pcText);
    EXPECT_EQ(pcText[dwText], '\0');
    FreeMemAndNull(&pcText);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FindIniImageTest,
    ::testing::Values(
        INI_CASE{"Found", std::string(40, 'x') + Section("[UI]\nSilent=1\n", 14) + "tail", 0, "[UI]\nSilent=1\n"},
        INI_CASE{"EmptyText", Section("", 0) + "tail", 0, ""},
        INI_CASE{"ShorterThanASignature", "$_ZUPACK_INI", 1, nullptr},
        // A signature that starts in the last 16 bytes is not looked at.
        INI_CASE{"SignatureInTheLast16Bytes", std::string(8, 'x') + "$_ZUPACK_INI_IMG", 1, nullptr},
        INI_CASE{"SizeFieldCut", std::string("$_ZUPACK_INI_IMG") + "\0\0\0\0\x05", 1, nullptr},
        INI_CASE{"SizePastTheEnd", Section("[UI]\n", 6), 1, nullptr}),
    [](const ::testing::TestParamInfo<INI_CASE>& s) { return std::string(s.param.pcName); });

}  // namespace
