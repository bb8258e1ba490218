#include "base/Console.h"
#include "base/Message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sim.h"
#include "support/ConsoleScreen.h"
#include "support/PseudoTerminal.h"
#include "support/VirtualScreen.h"

namespace {

const std::string BLANKS_24(24, ' ');
const std::string SCALE_LINE = "          0%         25%          50%         75%          100%";

std::string PlainBar(int iBlocks, const std::string& sPercent) {
  return std::string(11, ' ') + Repeat(UTF8_FULL_BLOCK, iBlocks) + Repeat(UTF8_LIGHT_SHADE, 50 - iBlocks) + "    " +
         sPercent;
}

std::string BoxLine(const std::string& sInside) { return UTF8_VERTICAL + sInside + UTF8_VERTICAL; }

const std::string ERROR_TOP_LINE =
    UTF8_TOP_LEFT + Repeat(UTF8_HORIZONTAL, 37) + " ERROR " + Repeat(UTF8_HORIZONTAL, 34) + UTF8_TOP_RIGHT;
const std::string BOTTOM_LINE = UTF8_BOTTOM_LEFT + Repeat(UTF8_HORIZONTAL, 78) + UTF8_BOTTOM_RIGHT;

std::string Padded(const std::string& sText) { return sText + std::string(78 - sText.size(), ' '); }

class ConsoleTest : public ConsoleScreenTest {
 protected:
  // Runs the output with standard output a terminal and returns the screen.
  template <typename FN>
  VirtualScreen OnTerminal(FN fnOutput) {
    {
      StdoutAsTerminal sTerminal;
      EXPECT_TRUE(sTerminal.IsActive());
      fnOutput();
    }
    VirtualScreen sScreen;
    sScreen.Feed(TakeScreen());
    return sScreen;
  }
};

// ---- Progress bar ----------------------------------------------------------------------

// Piped, a whole part must read as a few lines: three plain lines only for a
// new title or another tenth, whichever way the percentage moves.
TEST_F(ConsoleTest, ProgressBarWithoutATerminalPrintsOnANewTitleOrAnotherTenth) {
  ShowProgressBar("Writing", 0, 100);
  ShowProgressBar("Erasing", 0xFFF00000, 1);   // new title
  ShowProgressBar("Erasing", 0xFFF01000, 1);   // nothing moved
  ShowProgressBar("Erasing", 0xFFF02000, 9);   // the same tenth
  ShowProgressBar("Erasing", 0xFFF03000, 10);  // the next tenth
  ShowProgressBar("Erasing", 0xFFF04000, 19);
  ShowProgressBar("Erasing", 0xFFF05000, 0);   // a pass that starts over
  ShowProgressBar("Reading", 0, 51);
  std::string sScreen = TakeScreen();
  EXPECT_EQ(sScreen.find_first_of("\x1b\r"), std::string::npos) << "no control codes without a terminal";
  std::vector<std::string> asExpected = {
      BLANKS_24 + "Writing", SCALE_LINE, PlainBar(50, " 100%"),
      BLANKS_24 + "Erasing at FFF00000h        ", SCALE_LINE, PlainBar(0, " 01%"),
      BLANKS_24 + "Erasing at FFF03000h        ", SCALE_LINE, PlainBar(5, " 10%"),
      BLANKS_24 + "Erasing at FFF05000h        ", SCALE_LINE, PlainBar(0, " 00%"),
      BLANKS_24 + "Reading", SCALE_LINE, PlainBar(25, " 51%"),
  };
  std::string sExpected;
  for (const std::string& s : asExpected) sExpected += s + "\n";
  EXPECT_EQ(sScreen, sExpected);
  EXPECT_EQ(Utf8Length(PlainBar(50, " 100%")), 70);
}

TEST_F(ConsoleTest, ProgressBarOnATerminalRedrawsTheSameThreeLines) {
  VirtualScreen sScreen = OnTerminal([] {
    for (int i = 0; i < 30; ++i) ZYRPrintf("filler %d\n", i);  // the bar starts at the bottom and scrolls
    ShowProgressBar("Erasing", 0xFFF00000, 30);
    ShowProgressBar("Writing", 0, 50);
  });
  EXPECT_EQ(sScreen.CursorRow(), 24);
  EXPECT_EQ(sScreen.RowText(21), BLANKS_24 + "Writing");
  EXPECT_EQ(sScreen.RowText(22), SCALE_LINE);
  EXPECT_EQ(sScreen.RowText(23), PlainBar(25, " 50%"));
  EXPECT_EQ(sScreen.RowText(20), "filler 29");
  for (int c = 11; c < 36; ++c) {
    EXPECT_EQ(sScreen.Cell(23, c).iForeground, ANSI_BLUE) << c;
    EXPECT_EQ(sScreen.Cell(23, c).cChar, U'\u2588') << c;
  }
  EXPECT_EQ(sScreen.Cell(23, 36).iForeground, ANSI_WHITE);
  EXPECT_EQ(sScreen.Cell(23, 66).cChar, U'5');
}

TEST_F(ConsoleTest, ProgressBarPercentIsAByteAndTheBarNeverOverflows) {
  ShowProgressBar("Writing", 0, 356);  // 356 as a byte is 100
  ShowProgressBar("Reading", 0, 250);
  std::vector<std::string> asLines = TakeLines();
  ASSERT_EQ(asLines.size(), 6u);
  EXPECT_EQ(asLines[2], PlainBar(50, " 100%"));
  EXPECT_EQ(asLines[5], PlainBar(50, " 100%"));
}

// On a terminal a block that leaves the percentage where it was draws nothing;
// the next percentage redraws the three lines in place.
TEST_F(ConsoleTest, ProgressBarOnATerminalRedrawsOnlyWhenThePercentageMoves) {
  VirtualScreen sScreen = OnTerminal([] {
    ShowProgressBar("Updating", 0xFFF00000, 50);
    ShowProgressBar("Updating", 0xFFF01000, 50);
  });
  EXPECT_EQ(sScreen.RowText(0), BLANKS_24 + "Updating at FFF00000h");
  sScreen = OnTerminal([] { ShowProgressBar("Updating", 0xFFF02000, 51); });
  EXPECT_EQ(sScreen.RowText(0), BLANKS_24 + "Updating at FFF02000h");
  EXPECT_EQ(sScreen.Cell(2, 66).cChar, U'5');
  EXPECT_EQ(sScreen.Cell(2, 67).cChar, U'1');
}

// ---- Boxes and bands -------------------------------------------------------------------

TEST_F(ConsoleTest, ErrorBoxesAreEightyColumnsAndWaitForOneKey) {
  SimScriptKeys("xy");
  ShowAcAdapterBox();
  EXPECT_EQ(ZYRGetch(), 'y');
  std::vector<std::string> asLines = TakeLines();
  EXPECT_EQ(asLines, (std::vector<std::string>{
                         ERROR_TOP_LINE,
                         BoxLine(Padded("An External power adapter must be connected.")),
                         BoxLine(Padded("")),
                         BoxLine(Padded("Rom update not performed.")),
                         BoxLine(Padded("press any key to exit.")),
                         BOTTOM_LINE,
                     }));
  for (const std::string& s : asLines) EXPECT_EQ(Utf8Length(s), 80) << s;

  ShowBatteryMissingBox();
  ShowBatteryLowBox();
  asLines = TakeLines();
  ASSERT_EQ(asLines.size(), 12u);
  EXPECT_EQ(asLines[1], BoxLine(Padded("Battery must be installed.")));
  EXPECT_EQ(asLines[7], BoxLine(Padded("Battery capacity too low.")));
}

TEST_F(ConsoleTest, BoxesWithoutAKeyWaitAndThePercentOfTheAcCordBox) {
  SimScriptKeys("k");
  ShowAcCordBoxLowBattery();
  ShowBatteryTooLowBox();
  EXPECT_EQ(ZYRGetch(), 'k');
  std::vector<std::string> asLines = TakeLines();
  ASSERT_EQ(asLines.size(), 12u);
  EXPECT_EQ(asLines[2], BoxLine(Padded("                         System must plug-in AC cord")));
  EXPECT_EQ(asLines[3], BoxLine(Padded("                and DC capacity should over 20% during flash BIOS")));
  EXPECT_EQ(asLines[6], UTF8_TOP_LEFT + Repeat(UTF8_HORIZONTAL, 78) + UTF8_TOP_RIGHT);
  EXPECT_EQ(asLines[7], BoxLine(Padded("                       Warning: Battery Too Low")));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Utf8Length(asLines[i]), 80) << asLines[i];
}

TEST_F(ConsoleTest, PlatformMismatchBoxPadsBothModelLines) {
  const WORD awPlatform[] = {'W', 'X', 'Y', 'Z', 0};
  ShowPlatformMismatchBox("ABC", awPlatform);
  std::vector<std::string> asLines = TakeLines();
  ASSERT_EQ(asLines.size(), 7u);
  EXPECT_EQ(asLines[1], BoxLine("Cannot use a \"ABC\" BIOS" + std::string(55, ' ')));
  EXPECT_EQ(asLines[2], BoxLine("In a \"WXYZ\"" + std::string(67, ' ')));
  for (const std::string& s : asLines) EXPECT_EQ(Utf8Length(s), 80) << s;

  std::string sLong(70, 'M');
  const WORD awEscape[] = {0x1B, '[', '2', 'J', 0x4142, 0};
  ShowPlatformMismatchBox(sLong.c_str(), awEscape);
  asLines = TakeLines();
  ASSERT_EQ(asLines.size(), 7u);
  EXPECT_EQ(asLines[1], BoxLine("Cannot use a \"" + sLong + "\" BIOS"));
  // The low byte of each character; control characters cannot steer the terminal.
  EXPECT_EQ(asLines[2], BoxLine("In a \"?[2JB\"" + std::string(66, ' ')));
}

TEST_F(ConsoleTest, OnATerminalBoxesAndBandsAreRed) {
  VirtualScreen sScreen = OnTerminal([] {
    ShowAcCordBox();
    ShowDcNotEnoughMessage(20, 7);
    ZYRPrintf("after");
  });
  int iTop = sScreen.FindRow(" ERROR ");
  ASSERT_EQ(iTop, 0);
  for (int r = 0; r < 6; ++r) EXPECT_TRUE(sScreen.RowBackgroundIs(r, ANSI_RED)) << r;
  EXPECT_EQ(sScreen.Cell(1, 1).iForeground, ANSI_WHITE);
  EXPECT_TRUE(sScreen.Cell(1, 1).bBold);
  int iText = sScreen.FindRow("System battery life percentage 7% < battery bound 20%");
  ASSERT_GT(iText, 6);
  EXPECT_TRUE(sScreen.RowBackgroundIs(iText, ANSI_RED));
  EXPECT_TRUE(sScreen.RowBackgroundIs(iText - 1, ANSI_RED));  // the caption line
  int iAfter = sScreen.FindRow("after");
  ASSERT_GT(iAfter, iText);
  EXPECT_TRUE(sScreen.RowBackgroundIs(iAfter, ANSI_BLACK));
}

TEST_F(ConsoleTest, MessageBandsHoldTheMessageBetweenTwoLineBreaks) {
  ShowAcNotConnectMessage();
  std::string sText = "System requires AC power to avoid an accidental power-off during an update.\n ";
  EXPECT_EQ(TakeScreen(), std::string("\n") + std::string(36, ' ') + "Warning\n" + " " + sText + "\n\n");
  ShowDcNotEnoughMessage(20, 7);
  std::vector<std::string> asLines = TakeLines();
  ASSERT_EQ(asLines.size(), 4u);
  EXPECT_EQ(asLines[2], std::string(13, ' ') + "System battery life percentage 7% < battery bound 20% ");
}

// ---- Silent mode ---------------------------------------------------------------------

TEST_F(ConsoleTest, SilentPrintsNoTextAnswersYesAndStillWaitsInBoxes) {
  SetSilent(true);
  SimScriptKeys("n");
  ShowProgressBar("Writing", 0, 50);
  PrintCentered("%s", "centred");
  PrintIndented(4, "%s", "indented");
  WaitAnyKey("Press a key");
  EXPECT_TRUE(AskYesNo("Flash? "));
  EXPECT_TRUE(AskContinue("Continue? "));
  EXPECT_EQ(TakeScreen(), "");

  ShowBatteryLowBox();  // takes the one key
  EXPECT_EQ(ZYRGetch(), ZYR_NO_KEY);
  ShowPlatformMismatchBox("A", nullptr);
  EXPECT_EQ(TakeScreen(), "");
  ShowAcNotConnectMessage();
  EXPECT_EQ(TakeScreen(), "\n\n");
}

// ---- Prompts -------------------------------------------------------------------------

TEST_F(ConsoleTest, PromptsTakeOneKeyAndEndOfInputAnswersNo) {
  struct CASE {
    int iKey;
    bool bYesNo;
    bool bContinue;
  };
  const CASE asCases[] = {{'Y', true, false}, {'y', true, false}, {'N', false, false}, {'\r', false, false},
                          {0x1B, false, false}, {'C', false, true}, {'c', false, true}};
  for (const CASE& s : asCases) {
    SimScriptKey(s.iKey);
    SimScriptKey(s.iKey);
    EXPECT_EQ(AskYesNo("Q? "), s.bYesNo) << s.iKey;
    EXPECT_EQ(AskContinue("Q? "), s.bContinue) << s.iKey;
  }
  EXPECT_FALSE(AskYesNo("Q? "));  // the script has ended: end of input
  EXPECT_FALSE(AskContinue("Q? "));
  WaitAnyKey("Press any key. 100%% done\n");
  std::string sScreen = TakeScreen();
  EXPECT_EQ(sScreen.substr(0, 4), "Q? Q");
  EXPECT_NE(sScreen.find("Press any key. 100%% done\n"), std::string::npos) << "prompts are not formats";
}

TEST_F(ConsoleTest, WaitAnyKeyTakesExactlyOneKey) {
  SimScriptKeys("ab");
  WaitAnyKey("Error occurred, press any key to exit.\r");
  EXPECT_EQ(TakeScreen(), "Error occurred, press any key to exit.\r");
  EXPECT_EQ(ZYRGetch(), 'b');
}

// ---- Centred and indented lines -------------------------------------------------------

TEST_F(ConsoleTest, PrintCenteredAndPrintIndented) {
  PrintCentered("%s", "0123456789");
  PrintCentered("%s", std::string(80, 'a').c_str());
  PrintCentered("%s", std::string(81, 'b').c_str());
  PrintCentered("%s", std::string(300, 'c').c_str());
  PrintCentered("%d%%", 5);
  PrintIndented(24, "Current BIOS Version    : %s", "1.02");
  PrintIndented(-3, "%s", "none");
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{
                             std::string(35, ' ') + "0123456789",
                             std::string(80, 'a'),
                             std::string(81, 'b'),
                             std::string(300, 'c'),
                             std::string(39, ' ') + "5%",
                             BLANKS_24 + "Current BIOS Version    : 1.02",
                             "none",
                         }));
}

TEST_F(ConsoleTest, TypedMessagePrinterAndHook) {
  PrintTypedMessage(191, "a");
  PrintTypedMessage(0, "b");
  PrintTypedMessage(112, "c");
  EXPECT_EQ(TakeScreen(), "Warnning: a\nError: b\n" + std::string(39, ' ') + "c\n");
  EXPECT_EQ(OemHookAfterOvrixInit(0x1000, 0x100), 0);
}

}  // namespace
