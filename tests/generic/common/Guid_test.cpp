// GUID text in both directions against Python's uuid module, which gives the
// firmware byte order as bytes_le; then the texts the strict reader refuses.
#include "generic/common/Guid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Sim.h"
#include "sim/SimTestMachine.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

// Upper, lower and mixed case are all here: reading accepts each of them, while writing gives
// upper case, which is why the way back is compared with Upper.
const char* const REFERENCE_TEXTS[] = {
    "59D1C24F-50F1-401A-B101-F33E0DAED443", "a04a27f4-df00-4d42-b552-39511302113d",
    "00000000-0000-0000-0000-000000000000", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF",
    "8BE4DF61-93CA-11d2-AA0D-00E098032B8C"};

// bytes_le as 32 hex digits, or "" when Python is not there.
std::string PythonBytesLe(const std::string& sText) {
  // The text goes into the shell command as it stands, so pass GUID texts and nothing that
  // contains a quote. Error output is dropped, and a missing Python thus shows as an empty answer.
  std::string sCommand = "python3 -c \"import uuid;print(uuid.UUID('" + sText + "').bytes_le.hex())\" 2>/dev/null";
  FILE* pPipe = popen(sCommand.c_str(), "r");
  if (!pPipe) return "";
  char acLine[64] = {};
  // A command that prints nothing leaves no line to read; clearing the buffer makes the result "".
  if (!std::fgets(acLine, sizeof(acLine), pPipe)) acLine[0] = 0;
  pclose(pPipe);
  std::string sHex = acLine;
  while (!sHex.empty() && (sHex.back() == '\n' || sHex.back() == '\r')) sHex.pop_back();
  return sHex;
}

// Lists the bytes in the order they have in memory. The first three fields of a GUID are stored
// low byte first, so a text starting with 59D1C24F gives 4fc2d159.
std::string HexOf(const GUID& sGuid) {
  const BYTE* pby = reinterpret_cast<const BYTE*>(&sGuid);
  std::string s;
  char ac[3];
  for (size_t i = 0; i < sizeof(GUID); i++) {
    std::snprintf(ac, sizeof(ac), "%02x", pby[i]);
    s += ac;
  }
  return s;
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values, hence the step through unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(GuidTest, TextAndFirmwareByteOrderMatchPythonUuid) {
  // The first text serves as a probe: an empty answer means that there is nothing to compare with,
  // and the test is skipped instead of failing.
  if (PythonBytesLe(REFERENCE_TEXTS[0]).empty()) GTEST_SKIP() << "python3 is not installed";
  for (const char* pcText : REFERENCE_TEXTS) {
    SCOPED_TRACE(pcText);
    GUID sGuid = {};
    ASSERT_EQ(StringToGUID(pcText, &sGuid), 0);
    EXPECT_EQ(HexOf(sGuid), PythonBytesLe(pcText));
    char* pcBack = nullptr;
    ASSERT_EQ(GuidToString(&sGuid, &pcBack), 0);
    EXPECT_EQ(std::string(pcBack), Upper(pcText));
    // GUID_TEXT_SIZE counts the final zero: 36 characters and one more.
    EXPECT_EQ(std::strlen(pcBack) + 1, GUID_TEXT_SIZE);
    ZYRFree(pcBack);
  }
}

TEST(GuidTest, OnlyTheExactTextFormIsRead) {
  // A pattern that none of the texts would produce. It reveals a reader that fills in the first
  // fields before it meets an error near the end, such as the "G" in the last group.
  const GUID sUntouched = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  struct CASE {
    const char* pcText;
    int iResult;
  } const asCases[] = {
      {"59D1C24F-50F1-401A-B101-F33E0DAED44", 177},    // 35 characters
      {"59D1C24F-50F1-401A-B101-F33E0DAED4433", 177},  // 37 characters
      {"59D1C24F5-0F1-401A-B101-F33E0DAED443", 177},   // a dash at 9
      {"59D1C24F-50F1-401A-B101-F33E0DAED4G3", 177},   // not a digit
      {"59D1C24F-50F1-401A-B101-F33E0DAED", 177},      // the text ends early
      {"", 177},
      // Thirty-two digits without dashes and four characters more: what follows
      // the last digit is not examined.
      {"59D1C24F50F1401AB101F33E0DAED443zzzz", 0},
  };
  for (const CASE& c : asCases) {
    SCOPED_TRACE(c.pcText);
    GUID sGuid = sUntouched;
    EXPECT_EQ(StringToGUID(c.pcText, &sGuid), c.iResult);
    if (c.iResult != 0) {
      // After a failure the caller's GUID must be as it was, so the output may be written only
      // once the whole text has been accepted.
      EXPECT_TRUE(CompareGuid(&sGuid, &sUntouched));
    }
  }
  GUID sGuid = {};
  EXPECT_EQ(StringToGUID(nullptr, &sGuid), STATUS_NULL_PARAMETER);
  EXPECT_EQ(StringToGUID(REFERENCE_TEXTS[0], nullptr), STATUS_NULL_PARAMETER);
  // Any non-null start value will do here: it shows that the output pointer is cleared even when
  // the GUID is null.
  char* pcText = reinterpret_cast<char*>(&sGuid);
  EXPECT_EQ(GuidToString(nullptr, &pcText), STATUS_NULL_PARAMETER);
  EXPECT_EQ(pcText, nullptr);
}

TEST(GuidTest, CompareSeesTheLastByte) {
  GUID sA = {0x59D1C24F, 0x50F1, 0x401A, {0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43}};
  GUID sB = sA;
  EXPECT_TRUE(CompareGuid(&sA, &sB));
  // One bit in the last of the 16 bytes, 0x43 to 0x42, which a comparison that stops early would
  // miss.
  sB.Data4[7] ^= 1;
  EXPECT_FALSE(CompareGuid(&sA, &sB));
}

// Printing on the screen needs the simulated machine, which the plain GuidTest cases do without.
class GuidScreenTest : public SimTestMachine {};

TEST_F(GuidScreenTest, PrintedOnTheStreamAndTheScreen) {
  Open();
  const GUID sGuid = {0x59D1C24F, 0x50F1, 0x401A, {0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43}};
  FILE* pFile = std::tmpfile();
  ASSERT_NE(pFile, nullptr);
  EXPECT_EQ(PrintGuidToStream(pFile, &sGuid), 0);
  // The stream has to be moved back to its start between writing and reading.
  std::rewind(pFile);
  char acLine[64] = {};
  ASSERT_NE(std::fgets(acLine, sizeof(acLine), pFile), nullptr);
  std::fclose(pFile);
  EXPECT_STREQ(acLine, "59D1C24F-50F1-401A-B101-F33E0DAED443\n");
  EXPECT_EQ(PrintGuidToStream(nullptr, &sGuid), STATUS_NULL_PARAMETER);

  SimStartScreenCapture();
  SimClearScreenText();
  EXPECT_EQ(PrintGuidValue(sGuid), 0);
  // The null call sits inside the capture, so the screen check below also proves that it prints
  // nothing.
  EXPECT_EQ(PrintGuid(nullptr), STATUS_NULL_PARAMETER);
  SimStopScreenCapture();
  EXPECT_EQ(SimScreenText(), "59D1C24F-50F1-401A-B101-F33E0DAED443\n");
}

TEST(GuidTest, ModuleRecordFilledAndCleared) {
  GUID_MODULE sModule = {};
  ASSERT_EQ(GetGuidModule(nullptr, &sModule), 0);
  EXPECT_EQ(sModule.byVersion, 1);
  // Eight characters are compared by length, so the check does not rely on a zero after the tag.
  EXPECT_EQ(std::string(sModule.acTag, 8), "GUID_MOD");
  GUID sGuid = {};
  // Called through the record, which shows that the pointer leads to the working reader and is not
  // merely set.
  EXPECT_EQ(sModule.pfnStringToGUID("59D1C24F-50F1-401A-B101-F33E0DAED443", &sGuid), 0);
  EXPECT_EQ(sGuid.Data1, 0x59D1C24Fu);
  ASSERT_EQ(ReleaseGuidModule(&sModule), 0);
  EXPECT_EQ(sModule.byVersion, 0);
  // Releasing the record clears its function pointers, so nothing may be called through it
  // afterwards.
  EXPECT_EQ(sModule.pfnGuidToString, nullptr);
  EXPECT_EQ(GetGuidModule(nullptr, nullptr), STATUS_NULL_PARAMETER);
}

}  // namespace
