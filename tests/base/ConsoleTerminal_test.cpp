// The console on a real terminal: this test binary runs a console scene inside
// a detached tmux session of 80x25, answers its prompt with a key, and reads
// the terminal's own screen back with colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/Console.h"
#include "Sim.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "support/TempDir.h"
#include "support/TmuxSession.h"
#include "support/VirtualScreen.h"

namespace {

const char* const SCENE_TEST = "ConsoleOnTerminal.DISABLED_Scene";

// Run only inside the tmux session below.
TEST(ConsoleOnTerminal, DISABLED_Scene) {
  ShowAcCordBox();
  ShowProgressBar("Erasing", 0xFFF00000, 40);
  ShowProgressBar("Writing", 0, 60);
  bool bYes = AskYesNo("Flash now? (Y/N) ");
  ZYRPrintf("\nANSWER %s\nSCENE DONE\n", bYes ? "YES" : "NO");
}

TEST(ConsoleOnTerminal, RedBandAndProgressBarUnderTmux) {
  std::string sTmux = FindOnPath("tmux");
  if (sTmux.empty()) GTEST_SKIP() << "tmux is not installed";
  TempDir sDir;
  std::string sError;
  ASSERT_TRUE(SimCreateMachine(sDir.File("machine"), {}, &sError)) << sError;
  std::string sSelf = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string sCommand = "cd '" + sDir.Path() + "' && KAVRIT_MACHINE='" + sDir.File("machine") + "' '" + sSelf +
                         "' --gtest_filter=" + SCENE_TEST +
                         " --gtest_also_run_disabled_tests --gtest_color=no; sleep 30";
  TmuxSession sSession(sTmux, "kavrit-console-" + std::to_string(getpid()));
  ASSERT_EQ(sSession.Run({"new-session", "-d", "-x", "80", "-y", "25", "-s", "scene", sCommand}).iExitStatus, 0);

  ASSERT_TRUE(sSession.WaitFor("Flash now? (Y/N)")) << sSession.Capture(false);
  sSession.Run({"send-keys", "-t", "scene", "y"});
  ASSERT_TRUE(sSession.WaitFor("SCENE DONE")) << sSession.Capture(false);

  std::string sCapture = sSession.Capture(true);
  if (!sCapture.empty() && sCapture.back() == '\n') sCapture.pop_back();
  VirtualScreen sScreen;
  sScreen.Feed(sCapture);

  int iTop = sScreen.FindRow(" ERROR ");
  ASSERT_GE(iTop, 0) << sCapture;
  EXPECT_EQ(sScreen.RowText(iTop).substr(0, 3), "\u2554");
  for (int r = iTop; r < iTop + 6; ++r) {
    for (int c = 0; c < 80; ++c) ASSERT_EQ(sScreen.Cell(r, c).iBackground, ANSI_RED) << "row " << r << " column " << c;
  }
  EXPECT_NE(sScreen.FindRow("System must plug-in AC cord"), -1);
  EXPECT_NE(sScreen.FindRow("20% during flash BIOS"), -1);

  int iTitle = sScreen.FindRow("Writing");
  ASSERT_GT(iTitle, iTop + 5) << sCapture;
  EXPECT_EQ(sScreen.FindRow("Erasing"), -1) << "the second call redraws the first one's lines";
  int iBar = iTitle + 2;
  for (int c = 11; c < 41; ++c) {
    EXPECT_EQ(sScreen.Cell(iBar, c).cChar, U'\u2588') << c;
    EXPECT_EQ(sScreen.Cell(iBar, c).iForeground, ANSI_BLUE) << c;
  }
  EXPECT_EQ(sScreen.Cell(iBar, 41).cChar, U'\u2591');
  EXPECT_EQ(sScreen.RowText(iBar).substr(sScreen.RowText(iBar).size() - 4), " 60%");
  EXPECT_NE(sScreen.FindRow("ANSWER YES"), -1);
}

}  // namespace
