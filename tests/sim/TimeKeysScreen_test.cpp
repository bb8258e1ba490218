/*
 * Exercises the simulated machine's clock, keyboard and screen through Machine calls, then
 * compares the results with what the simulator recorded or returned. Tests that touch the machine
 * call Open() first, because the fixture only prepares a directory; the code page table test calls
 * a conversion function directly and opens nothing.
 */
#include <chrono>

#include "SimScreen.h"
#include "SimTestMachine.h"

using TimeKeysScreenTest = SimTestMachine;

TEST_F(TimeKeysScreenTest, VirtualClockRecordsWaitsWithoutSleeping) {
  Open();
  auto tStart = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; i++) MachineDelayUs(100000);
  // The limit equals one of the five requested waits, so even a single real sleep would fail the
  // test.
  EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(100));
  // Waits are logged one by one, while the clock advances by their sum: 5 x 100000 = 500000.
  EXPECT_EQ(SimWaits(), std::vector<uint32_t>(5, 100000));
  EXPECT_EQ(SimClockNowUs(), 500000u);
}

TEST_F(TimeKeysScreenTest, RealClockSleeps) {
  Open({"clock.mode=real"});
  auto tStart = std::chrono::steady_clock::now();
  MachineDelayUs(30000);
  EXPECT_GE(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(30));
}

TEST_F(TimeKeysScreenTest, ScriptedKeysThenNoKeyForever) {
  Open();
  SimScriptKeys("y\r");
  SimScriptKey(0x1B);
  EXPECT_EQ(MachineGetKey(), 'y');
  EXPECT_EQ(MachineGetKey(), '\r');
  EXPECT_EQ(MachineGetKey(), 0x1B);
  EXPECT_EQ(MachineGetKey(), MACHINE_NO_KEY);
  EXPECT_EQ(MachineGetKey(), MACHINE_NO_KEY);
}

TEST_F(TimeKeysScreenTest, PipedInputGivesOneByteAKeyWithEnterAsCarriageReturn) {
  Open();
  int aiPipe[2];
  ASSERT_EQ(pipe(aiPipe), 0);
  ASSERT_EQ(write(aiPipe[1], "n\n", 2), 2);
  // Closed before the fork, so the child inherits no write end and meets end of file after two
  // bytes instead of blocking.
  close(aiPipe[1]);
  int iStatus = RunInChild([&aiPipe] {
    dup2(aiPipe[0], STDIN_FILENO);
    // The && chain fixes the order of the reads; the repeated last call checks that end of input
    // stays "no key".
    bool bRight = MachineGetKey() == 'n' && MachineGetKey() == '\r' && MachineGetKey() == MACHINE_NO_KEY &&
                  MachineGetKey() == MACHINE_NO_KEY;
    // The verdict travels as the exit status, since a test failure recorded in the child would not
    // reach the parent.
    _exit(bRight ? 0 : 1);
  });
  close(aiPipe[0]);
  ASSERT_TRUE(WIFEXITED(iStatus));
  EXPECT_EQ(WEXITSTATUS(iStatus), 0);
}

TEST_F(TimeKeysScreenTest, Cp437BecomesUtf8AndAsciiPassesUnchanged) {
  struct CASE {
    std::string sCp437;
    std::string sUtf8;
  } asCases[] = {
      {"\xDB\xB0\xB1\xB2", "\u2588\u2591\u2592\u2593"},
      {"\xC9\xCD\xBB", "\u2554\u2550\u2557"},
      {"\xBA \xBA", "\u2551 \u2551"},
      {"\xC8\xCD\xBC", "\u255A\u2550\u255D"},
      {"\x80\x9B\xE1\xFF", "\u00C7\u00A2\u00DF\u00A0"},
      {"\x1B[31mDone\x1B[0m\r\n", "\x1B[31mDone\x1B[0m\r\n"},
  };
  for (const CASE& sCase : asCases) {
    EXPECT_EQ(SimCp437ToUtf8(sCase.sCp437.data(), sCase.sCp437.size()), sCase.sUtf8);
  }
}

TEST_F(TimeKeysScreenTest, CaptureHoldsTheUtf8Text) {
  Open();
  SimStartScreenCapture();
  // The length counts code page bytes: two blocks, a space and "50%" make 6, although each block
  // becomes three bytes in UTF-8.
  MachineScreenWrite("\xDB\xDB 50%", 6);
  MachineScreenWrite("\r\n", 2);
  EXPECT_EQ(SimScreenText(), "\u2588\u2588 50%\r\n");
  SimClearScreenText();
  EXPECT_EQ(SimScreenText(), "");
}
