#include "generic/stdlib/dos/ZyrHeapText.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/sys/dos/DosBrenoxOS.h"
#include "support/TempDir.h"

namespace {

// The format check sits on a separate declaration because GCC does not accept such an attribute
// after the parameter list of a definition.
std::string Bounded(DWORD dwSize, const char* pcFormat, ...) ZYR_PRINTF_LIKE(2, 3);
// The formatter is told dwSize, not the array size, so dwSize must be from 1 to 128. With 0
// nothing is stored and the returned text would be uninitialised.
std::string Bounded(DWORD dwSize, const char* pcFormat, ...) {
  char acBuffer[128];
  va_list args;
  va_start(args, pcFormat);
  BoundedVsnprintf(acBuffer, dwSize, pcFormat, args);
  va_end(args);
  return acBuffer;
}

TEST(BoundedFormatter, Conversions) {
  EXPECT_EQ(Bounded(64, "%ld", -5L), "-5");
  EXPECT_EQ(Bounded(64, "%lld", -123456789012LL), "-123456789012");
  // Only the low 16 bits count: FFFFh is -1 as a signed short and 65535 as an unsigned one.
  EXPECT_EQ(Bounded(64, "%hd", 0xFFFF), "-1");
  EXPECT_EQ(Bounded(64, "%hu", 0xFFFF), "65535");
  EXPECT_EQ(Bounded(64, "%5s", "ab"), "   ab");
  EXPECT_EQ(Bounded(64, "%-5s|", "ab"), "ab   |");
  EXPECT_EQ(Bounded(64, "%.1s", "ab"), "a");
  // The volatile keeps the compiler from seeing the null and warning about it.
  const char* volatile pcNull = nullptr;
  char acBuffer[16];
  BoundedSnprintf(acBuffer, sizeof(acBuffer), "%s", pcNull);
  EXPECT_STREQ(acBuffer, "(null)");
  EXPECT_EQ(Bounded(64, "%#x", 255), "0xff");
  EXPECT_EQ(Bounded(64, "%#o", 8), "010");
  EXPECT_EQ(Bounded(64, "%08X", 0xBEEF), "0000BEEF");
  // Pointers print as eight hex digits without a 0x prefix.
  EXPECT_EQ(Bounded(64, "%p", reinterpret_cast<void*>(0x1000)), "00001000");
  EXPECT_EQ(Bounded(64, "%+d % d", 7, 7), "+7  7");
  EXPECT_EQ(Bounded(64, "%.3f", 3.14159), "3.142");
  // The zero after the point has to be kept; without padding, the fraction 5 would read 0.5.
  EXPECT_EQ(Bounded(64, "%.2f", 0.05), "0.05");
  EXPECT_EQ(Bounded(64, "%*d|%-*d|", 4, 1, 3, 2), "   1|2  |");
}

TEST(BoundedFormatter, UnknownConversionsAndPercents) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  // An unknown conversion is copied as it stands, and so is a lone percent sign at the end.
  EXPECT_EQ(Bounded(64, "%q"), "%q");
  EXPECT_EQ(Bounded(64, "100%%"), "100%");
  EXPECT_EQ(Bounded(64, "end%"), "end%");
#pragma GCC diagnostic pop
}

TEST(BoundedFormatter, StopsAtTheRoomAndCountsWhatItStored) {
  char acBuffer[8] = "xxxxxxx";
  // Room for 4 holds three digits and the NUL. The result is the 3 stored, where the standard
  // snprintf would return the 5 wanted.
  EXPECT_EQ(BoundedSnprintf(acBuffer, 4, "%d", 12345), 3);
  EXPECT_STREQ(acBuffer, "123");
  // With no room not even a NUL is written, so the earlier text stays.
  EXPECT_EQ(BoundedSnprintf(acBuffer, 0, "%d", 12345), 0);
  EXPECT_STREQ(acBuffer, "123");
  int iStored = 0;
  EXPECT_EQ(BoundedSnprintf(acBuffer, sizeof(acBuffer), "ab%ncd", &iStored), 4);
  EXPECT_EQ(iStored, 2);
}

TEST(BoundedFormatter, CopyAndLength) {
  char acBuffer[4];
  EXPECT_STREQ(BoundedStrCopy(acBuffer, "abcdef", sizeof(acBuffer)), "abc");
  EXPECT_STREQ(BoundedStrCopy(acBuffer, nullptr, sizeof(acBuffer)), "");
  EXPECT_EQ(BoundedStrCopy(nullptr, "a", 4), nullptr);
  EXPECT_EQ(BoundedStrLen("abcdef", 3), 3);
  // A negative limit means no limit.
  EXPECT_EQ(BoundedStrLen("abcdef", -1), 6);
}

TEST(RuntimeWrappers, CaseBlindComparison) {
  EXPECT_EQ(ZYRStriCmp("Flag", "FLAG"), 0);
  EXPECT_LT(ZYRStriCmp("abc", "abd"), 0);
  EXPECT_NE(ZYRStriCmp("abc", "ab"), 0);
  EXPECT_EQ(ZYRStrniCmp("BIOS", "biosx", 4), 0);
  EXPECT_NE(ZYRStrnCmp("BIOS", "biosx", 4), 0);
  EXPECT_EQ(ZYRStrniCmp("ab", "AB", 10), 0);  // stops after the NUL
  EXPECT_EQ(ZYRToLower(0xC4), 0xC4);           // only ASCII letters change
}

TEST(RuntimeWrappers, HeapTextHelpers) {
  EXPECT_EQ(ZYRStrDup(nullptr), nullptr);
  const char* pcText = "Hello World";
  // The match is a pointer into the searched text, not a copy, so it must not be freed.
  EXPECT_EQ(ZYRStriStr(pcText, "WORLD"), pcText + 6);
  EXPECT_EQ(ZYRStriStr(pcText, "planet"), nullptr);
  char* pcMem = ZYRMemToStr(reinterpret_cast<const BYTE*>("abcdef"), 3);
  ASSERT_NE(pcMem, nullptr);
  EXPECT_STREQ(pcMem, "abc");
  ZYRFree(pcMem);
  // Zero length gives null instead of an empty string, so the caller has nothing to free.
  EXPECT_EQ(ZYRMemToStr(reinterpret_cast<const BYTE*>("a"), 0), nullptr);
}

TEST(RuntimeWrappers, BoundedCopiesNeverOverrun) {
  char acSmall[4];
  EXPECT_STREQ(ZYRStrCpy(acSmall, sizeof(acSmall), "abcdef"), "abc");
  // The copy above has already filled the array with three characters and the NUL, so nothing can
  // be appended.
  EXPECT_STREQ(ZYRStrCat(acSmall, sizeof(acSmall), "zz"), "abc");
  char acPadded[4] = {'x', 'x', 'x', 'x'};
  ZYRStrnCpy(acPadded, "a", 4);
  // Compared as four bytes, because the padding behind the first NUL matters too.
  EXPECT_EQ(std::string(acPadded, 4), std::string("a\0\0\0", 4));
  char acFormatted[5];
  EXPECT_EQ(ZYRSprintf(acFormatted, sizeof(acFormatted), "%d", 1234567), 4);
  EXPECT_STREQ(acFormatted, "1234");
}

TEST(MemoryWrappers, CompareIsUnsignedAndZeroLengthIsEqual) {
  EXPECT_EQ(ZYRCompareMem("A", "B", 0), 0);
  EXPECT_LT(ZYRCompareMem("A", "B", 1), 0);
  const BYTE abyHigh[] = {0x80};
  const BYTE abyLow[] = {0x7F};
  // As signed bytes 80h would be -128 and sort below 7Fh.
  EXPECT_GT(ZYRCompareMem(abyHigh, abyLow, 1), 0);
  ZYRFree(nullptr);  // harmless, and silent outside debug mode
  EXPECT_EQ(ZYRGetOsBitWidth(), 16);
}

TEST(DebugSwitch, HexDumpLayout) {
  FILE* pFile = tmpfile();
  ASSERT_NE(pFile, nullptr);
  BYTE abyData[20];
  for (int i = 0; i < 20; ++i) abyData[i] = static_cast<BYTE>(0x41 + i);
  abyData[3] = 0x01;
  DumpHexToStream(pFile, abyData, 20);
  // A dump of no bytes still writes one row, blank in the hex columns.
  DumpHexToStream(pFile, abyData, 0);
  // A stream must be repositioned between writing and reading.
  rewind(pFile);
  std::string sDump;
  char acLine[256];
  while (fgets(acLine, sizeof(acLine), pFile) != nullptr) sDump += acLine;
  fclose(pFile);
  // Each byte takes three columns, 48 for a full row. The second row has four bytes, 12 columns,
  // so 36 spaces line up its text.
  std::string sExpected =
      "41 42 43 01 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 ABC.EFGHIJKLMNOP\n"
      "51 52 53 54 " + std::string(36, ' ') + "QRST\n" + std::string(48, ' ') + "\n";
  EXPECT_EQ(sDump, sExpected);
}

}  // namespace

#include "Sim.h"

namespace {

class WrapperMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { SimStartScreenCapture(); }
  void TearDown() override {
    // The debug switch is global and would make later tests print trace lines.
    SetDebugMode(0);
    SimStopScreenCapture();
    SimResetMachine();
  }
  TempDir m_sDir{true};
};

TEST_F(WrapperMachineTest, PortWrappersAddressConsecutivePorts) {
  SimClearPortLogs();
  ZYRIoRead64(0x80);
  WORD awBuffer[3];
  // The 6 is a byte count, so it makes three word reads. With the 64-bit read split into 80h and
  // 84h, five accesses are logged.
  EXPECT_EQ(ZYRIoReadBuffer16(0x100, awBuffer, 6), 6u);
  const std::vector<SIM_PORT_ACCESS>& asLog = SimPortLog();
  ASSERT_EQ(asLog.size(), 5u);
  const WORD awExpected[] = {0x80, 0x84, 0x100, 0x102, 0x104};
  for (size_t i = 0; i < asLog.size(); ++i) {
    EXPECT_EQ(asLog[i].wPort, awExpected[i]);
    EXPECT_TRUE(asLog[i].bIn);
  }
}

TEST_F(WrapperMachineTest, DelaysGoThroughTheMachineClock) {
  SimClearWaits();
  ZYRDelayMs(10);
  ASSERT_EQ(SimWaits().size(), 1u);
  // The clock counts microseconds: 10 ms is 10000.
  EXPECT_EQ(SimWaits()[0], 10000u);
}

TEST_F(WrapperMachineTest, TraceLinesOnlyInDebugMode) {
  SimClearScreenText();
  ZYRFree(nullptr);
  TRACE_LINE("Enter");
  EXPECT_EQ(SimScreenText(), "");
  SetDebugMode(1);
  ZYRFree(nullptr);
  TRACE_LINE("Addr=0x%x", 0x10);
  const std::string& sScreen = SimScreenText();
  // The trace names the place of the call, not the inside of the wrapper. The text stops at the
  // colon so that the line number may change.
  EXPECT_NE(sScreen.find("ZYRFree [tests/generic/stdlib/dos/ZyrRuntime_test.cpp:"), std::string::npos) << sScreen;
  EXPECT_NE(sScreen.find("] ERROR:Try to free the null pointer.\n"), std::string::npos) << sScreen;
  EXPECT_NE(sScreen.find("[tests/generic/stdlib/dos/ZyrRuntime_test.cpp:"), std::string::npos) << sScreen;
  // TestBody is the method that GoogleTest generates for the body of a test.
  EXPECT_NE(sScreen.find("] TestBody() Addr=0x10\n"), std::string::npos) << sScreen;
}

}  // namespace

namespace {

// What is opened to be read must be a regular file: a FIFO with no writer is
// refused at once instead of holding the run, and so are a directory and a device.
TEST(ZyrFileOpen, OnlyARegularFileIsOpenedForReading) {
  TempDir sDir;
  WriteWholeFile(sDir.File("plain.bin"), "data");
  ASSERT_EQ(mkfifo(sDir.File("pipe").c_str(), 0600), 0);
  for (const char* pcMode : {"rb", "r", "r+"}) {
    SCOPED_TRACE(pcMode);
    FILE* pFile = ZYRFopen(sDir.File("plain.bin").c_str(), pcMode);
    ASSERT_NE(pFile, nullptr);
    char ac[4] = {};
    EXPECT_EQ(fread(ac, 1, 4, pFile), 4u);
    ZYRFclose(pFile);
    EXPECT_EQ(ZYRFopen(sDir.File("pipe").c_str(), pcMode), nullptr);
    EXPECT_EQ(ZYRFopen(sDir.Path().c_str(), pcMode), nullptr);
    EXPECT_EQ(ZYRFopen(sDir.File("missing").c_str(), pcMode), nullptr);
  }
  EXPECT_EQ(ZYRFopen("/dev/zero", "rb"), nullptr);
  EXPECT_EQ(ZYRFopenRead(sDir.File("pipe").c_str()), nullptr);
  // Writing is not this check's business.
  FILE* pOut = ZYRFopen(sDir.File("out.bin").c_str(), "wb");
  ASSERT_NE(pOut, nullptr);
  ZYRFclose(pOut);
}

}  // namespace
