#include "base/Console.h"

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

#include "base/IniValue.h"
#include "base/LogFile.h"


namespace {

constexpr int SCREEN_COLUMNS = 80;

// Code page 437 characters; the screen shows them as their glyphs.
constexpr char CP437_LIGHT_SHADE = '\xB0';   // 176
constexpr char CP437_FULL_BLOCK = '\xDB';    // 219
constexpr char CP437_TOP_LEFT = '\xC9';      // 201
constexpr char CP437_HORIZONTAL = '\xCD';    // 205
constexpr char CP437_TOP_RIGHT = '\xBB';     // 187
constexpr int CP437_VERTICAL = 0xBA;         // 186, printed with %c
constexpr char CP437_BOTTOM_LEFT = '\xC8';   // 200
constexpr char CP437_BOTTOM_RIGHT = '\xBC';  // 188

// ANSI forms of the colour bytes: 4Fh white on red, 0Fh (normal), 1 blue, 7 grey.
constexpr const char* ANSI_BAND_ON = "\x1b[1;37;41m";
constexpr const char* ANSI_NORMAL = "\x1b[0m";
constexpr const char* ANSI_BLUE = "\x1b[34m";
constexpr const char* ANSI_SAVE_CURSOR = "\x1b" "7";
constexpr const char* ANSI_RESTORE_CURSOR = "\x1b" "8";
constexpr const char* ANSI_ERASE_TO_END = "\x1b[K";
constexpr const char* ANSI_ERASE_LINE = "\x1b[2K";
constexpr const char* ANSI_NEXT_ROW = "\x1b[B";

constexpr int PROGRESS_CELLS = 50;
constexpr int PROGRESS_BAR_COLUMN = 11;
constexpr int PROGRESS_PERCENT_COLUMN = 65;
constexpr int PROGRESS_LINES = 3;
constexpr int PROGRESS_MAX_PERCENT = 100;

// Platform model names come from the firmware as 16-bit text; one that never
// ends is cut here.
constexpr int MAX_MODEL_CHARACTERS = 1024;

constexpr int BOX_BAND_LINES = 6;
constexpr int MISMATCH_BOX_BAND_LINES = 7;
constexpr int MESSAGE_BAND_LINES = 5;

constexpr const char* BOX_AC_ADAPTER = "%cAn External power adapter must be connected.                                  %c";
constexpr const char* BOX_BLANK = "%c                                                                              %c";
constexpr const char* BOX_NOT_PERFORMED = "%cRom update not performed.                                                     %c";
constexpr const char* BOX_PRESS_ANY_KEY = "%cpress any key to exit.                                                        %c";
constexpr const char* BOX_BATTERY_MISSING = "%cBattery must be installed.                                                    %c";
constexpr const char* BOX_BATTERY_LOW = "%cBattery capacity too low.                                                     %c";
constexpr const char* BOX_AC_CORD = "%c                         System must plug-in AC cord                          %c";
constexpr const char* BOX_DC_CAPACITY = "%c                and DC capacity should over 20%% during flash BIOS             %c";
constexpr const char* BOX_BATTERY_TOO_LOW_TITLE =
    "%c                       Warning: Battery Too Low                               %c";
constexpr const char* BOX_BATTERY_TOO_LOW_1 =
    "%cSystem requires AC power and a charged battery to avoid an accidental power-off%c";
constexpr const char* BOX_BATTERY_TOO_LOW_2 =
    "%cduring an update. Connect the AC adapter and make sure a charged battery is in%c";
constexpr const char* BOX_BATTERY_TOO_LOW_3 =
    "%cthe computer.                                                                 %c";

BYTE bProgressStarted = 0;

// What the bar showed last, and the last percentage it was asked for: a block
// that moves neither the title nor the percentage costs no output at all.
struct PROGRESS_SHOWN {
  std::string sTitle;
  int iPercent = -1;
  int iAskedPercent = -1;
};
PROGRESS_SHOWN g_sProgressShown;

constexpr int PROGRESS_PLAIN_STEP = 10;


void PrintBlanks(int iCount) {
  if (iCount > 0) ZYRPrintf("%*s", iCount, "");
}

void PrintRepeated(char cChar, int iCount) {
  if (iCount > 0) ZYRPrintf("%s", std::string(static_cast<size_t>(iCount), cChar).c_str());
}

// ---- Progress bar -----------------------------------------------------------------

void PrintProgressTitle(const char* pcTitle, DWORD dwAddress, bool bTerminal) {
  if (bTerminal) ZYRPrintf("%s", ANSI_ERASE_LINE);
  if (dwAddress != 0) {
    ZYRPrintf("                        %s at %Xh        \n", pcTitle, dwAddress);
  } else {
    ZYRPrintf("                        %s\n", pcTitle);
  }
}

void PrintProgressScale() {
  ZYRPrintf("          ");
  ZYRPrintf("0%%");
  ZYRPrintf("         25%%");
  ZYRPrintf("          50%%");
  ZYRPrintf("         75%%");
  ZYRPrintf("          100%%\n");
}

// On a terminal the shade row is drawn once and the blocks are drawn over it;
// a cursor move puts the percentage at its column.
void PrintTerminalBar(int iBlocks, int iPercent) {
  if (!bProgressStarted) {
    PrintBlanks(PROGRESS_BAR_COLUMN);
    PrintRepeated(CP437_LIGHT_SHADE, PROGRESS_CELLS);
    ZYRPrintf("\r");
  }
  PrintBlanks(PROGRESS_BAR_COLUMN);
  ZYRPrintf("%s", ANSI_BLUE);
  PrintRepeated(CP437_FULL_BLOCK, iBlocks);
  ZYRPrintf("%s", ANSI_NORMAL);
  ZYRPrintf("\x1b[%dG", PROGRESS_PERCENT_COLUMN + 1);
  ZYRPrintf(" %02d%%\n", iPercent);
}

// Without a terminal the line reads as the terminal shows it: blocks, the rest
// of the shade row, blanks up to the percentage's column.
void PrintPlainBar(int iBlocks, int iPercent) {
  PrintBlanks(PROGRESS_BAR_COLUMN);
  PrintRepeated(CP437_FULL_BLOCK, iBlocks);
  PrintRepeated(CP437_LIGHT_SHADE, PROGRESS_CELLS - iBlocks);
  PrintBlanks(PROGRESS_PERCENT_COLUMN - PROGRESS_BAR_COLUMN - PROGRESS_CELLS);
  ZYRPrintf(" %02d%%\n", iPercent);
}

// ---- Boxes ------------------------------------------------------------------------

void PrintBoxLine(const char* pcPaddedLine) {
  ZYRPrintf(pcPaddedLine, CP437_VERTICAL, CP437_VERTICAL);
  ZYRPrintf("\n");
}

void PrintErrorTopLine() {
  std::string sLine(1, CP437_TOP_LEFT);
  sLine += std::string(37, CP437_HORIZONTAL) + " ERROR " + std::string(34, CP437_HORIZONTAL) + CP437_TOP_RIGHT;
  ZYRPrintf("%s\n", sLine.c_str());
}

void PrintPlainTopLine() {
  std::string sLine = CP437_TOP_LEFT + std::string(SCREEN_COLUMNS - 2, CP437_HORIZONTAL) + CP437_TOP_RIGHT;
  ZYRPrintf("%s\n", sLine.c_str());
}

void PrintBottomLine() {
  std::string sLine = CP437_BOTTOM_LEFT + std::string(SCREEN_COLUMNS - 2, CP437_HORIZONTAL) + CP437_BOTTOM_RIGHT;
  ZYRPrintf("%s\n", sLine.c_str());
}

// A name shown inside a box is text from an image or the firmware: control
// characters would steer the terminal, so they show as "?".
char ScreenSafe(unsigned char byChar) { return byChar < 0x20 || byChar == 0x7F ? '?' : static_cast<char>(byChar); }

std::string ScreenSafeText(const char* pcText) {
  std::string sText;
  for (const char* p = pcText != nullptr ? pcText : ""; *p != '\0'; ++p) sText += ScreenSafe(static_cast<unsigned char>(*p));
  return sText;
}

std::string LowBytesOf(const WORD* pwText) {
  std::string sText;
  for (int i = 0; pwText != nullptr && pwText[i] != 0 && i < MAX_MODEL_CHARACTERS; ++i) {
    sText += ScreenSafe(static_cast<unsigned char>(pwText[i] & 0xFF));
  }
  return sText;
}

// 186, the fixed text and the name, blanks up to column 79 (none when the name
// is too long), 186.
void PrintModelLine(const std::string& sText, int iBlanks) {
  ZYRPrintf("%c%s", CP437_VERTICAL, sText.c_str());
  PrintBlanks(iBlanks);
  ZYRPrintf("%c\n", CP437_VERTICAL);
}

enum class BOX_WAIT { NONE, ANY_KEY };

// The frame every box shares: band, lines (not when silent), flush, the key
// wait (silent too), band off.
template <typename PRINT_CONTENTS>
void ShowBox(int iBandLines, BOX_WAIT eWait, PRINT_CONTENTS printContents) {
  SetTextAttribute(true, iBandLines);
  FlushStdStreams();
  if (!IsSilentMode()) printContents();
  FlushStdStreams();
  if (eWait == BOX_WAIT::ANY_KEY) ZYRGetch();
  SetTextAttribute(false, 0);
}

void ShowFixedErrorBox(const char* pcFirstLine) {
  ShowBox(BOX_BAND_LINES, BOX_WAIT::ANY_KEY, [pcFirstLine] {
    PrintErrorTopLine();
    PrintBoxLine(pcFirstLine);
    PrintBoxLine(BOX_BLANK);
    PrintBoxLine(BOX_NOT_PERFORMED);
    PrintBoxLine(BOX_PRESS_ANY_KEY);
    PrintBottomLine();
  });
}

bool AskForKey(const char* pcPrompt, char cYes) {
  if (IsSilentMode()) return true;
  ZYRPrintf("%s", pcPrompt != nullptr ? pcPrompt : "");
  FlushStdStreams();
  int iKey = ZYRGetch();
  return iKey == cYes || iKey == ZYRToLower(cYes);
}

}  // namespace

bool IsSilentMode() { return g_sIniValue.sUi.iSilent == 1; }

void ResetConsoleState() {
  bProgressStarted = 0;
  g_sProgressShown = PROGRESS_SHOWN{};
}

namespace {

// A terminal redraws whenever the percentage moves. A pipe or file gets a
// line only when the title changes or the percentage reaches another tenth,
// so that a whole part reads as a few lines; the log keeps every block.
bool ProgressWorthShowing(const char* pcTitle, int iShown, bool* pbTerminal) {
  const bool bSameTitle = bProgressStarted && g_sProgressShown.sTitle == pcTitle;
  if (bSameTitle && iShown == g_sProgressShown.iAskedPercent) return false;
  g_sProgressShown.iAskedPercent = iShown;
  *pbTerminal = ZYRIsTerminal();
  if (!bSameTitle || *pbTerminal) return true;
  return iShown / PROGRESS_PLAIN_STEP != g_sProgressShown.iPercent / PROGRESS_PLAIN_STEP;
}

}  // namespace

void ShowProgressBar(const char* pcTitle, DWORD dwAddress, int iPercent) {
  if (IsSilentMode()) return;
  int iShown = static_cast<BYTE>(iPercent);
  if (iShown > PROGRESS_MAX_PERCENT) iShown = PROGRESS_MAX_PERCENT;
  int iBlocks = iShown / 2;
  const char* pcTitleText = pcTitle != nullptr ? pcTitle : "";
  bool bTerminal = false;
  if (!ProgressWorthShowing(pcTitleText, iShown, &bTerminal)) return;
  g_sProgressShown.sTitle = pcTitleText;
  g_sProgressShown.iPercent = iShown;

  if (bProgressStarted && bTerminal) ZYRPrintf("\x1b[%dA\r", PROGRESS_LINES);
  PrintProgressTitle(pcTitleText, dwAddress, bTerminal);
  PrintProgressScale();
  if (bTerminal) {
    PrintTerminalBar(iBlocks, iShown);
  } else {
    PrintPlainBar(iBlocks, iShown);
  }
  bProgressStarted = 1;
}

void SetTextAttribute(bool bOn, int iLines) {
  if (!ZYRIsTerminal()) return;
  if (!bOn) {
    ZYRPrintf("%s%s", ANSI_NORMAL, ANSI_ERASE_TO_END);
    return;
  }
  std::string sPaint = std::string(ANSI_BAND_ON) + ANSI_SAVE_CURSOR + ANSI_ERASE_TO_END;
  for (int i = 1; i < iLines; ++i) sPaint += std::string(ANSI_NEXT_ROW) + ANSI_ERASE_LINE;
  sPaint += ANSI_RESTORE_CURSOR;
  ZYRPrintf("%s", sPaint.c_str());
}

bool AskYesNo(const char* pcPrompt) { return AskForKey(pcPrompt, 'Y'); }

bool AskContinue(const char* pcPrompt) { return AskForKey(pcPrompt, 'C'); }

void WaitAnyKey(const char* pcText) {
  if (IsSilentMode()) return;
  ZYRPrintf("%s", pcText != nullptr ? pcText : "");
  FlushStdStreams();
  ZYRGetch();
}

void PrintCentered(const char* pcFormat, ...) {
  if (IsSilentMode()) return;
  va_list args;
  va_start(args, pcFormat);
  std::string sText = ZYRFormatString(pcFormat, args);
  va_end(args);
  int iLength = static_cast<int>(sText.size());
  if (iLength <= SCREEN_COLUMNS) PrintBlanks((SCREEN_COLUMNS - iLength) / 2);
  ZYRPrintf("%s\n", sText.c_str());
}

void PrintIndented(int iBlanks, const char* pcFormat, ...) {
  if (IsSilentMode()) return;
  va_list args;
  va_start(args, pcFormat);
  std::string sText = ZYRFormatString(pcFormat, args);
  va_end(args);
  PrintBlanks(iBlanks);
  ZYRPrintf("%s\n", sText.c_str());
}

void ShowPlatformMismatchBox(const char* pcFileModel, const WORD* pwPlatformModel) {
  std::string sFileModel = ScreenSafeText(pcFileModel);
  std::string sPlatformModel = LowBytesOf(pwPlatformModel);
  ShowBox(MISMATCH_BOX_BAND_LINES, BOX_WAIT::NONE, [&] {
    PrintErrorTopLine();
    PrintModelLine("Cannot use a \"" + sFileModel + "\" BIOS", 58 - static_cast<int>(sFileModel.size()));
    PrintModelLine("In a \"" + sPlatformModel + "\"", 71 - static_cast<int>(sPlatformModel.size()));
    PrintBoxLine(BOX_BLANK);
    PrintBoxLine(BOX_NOT_PERFORMED);
    PrintBoxLine(BOX_PRESS_ANY_KEY);
    PrintBottomLine();
  });
}

void ShowAcAdapterBox() { ShowFixedErrorBox(BOX_AC_ADAPTER); }

void ShowBatteryMissingBox() { ShowFixedErrorBox(BOX_BATTERY_MISSING); }

void ShowBatteryLowBox() { ShowFixedErrorBox(BOX_BATTERY_LOW); }

void ShowAcCordBox() {
  ShowBox(BOX_BAND_LINES, BOX_WAIT::NONE, [] {
    PrintErrorTopLine();
    PrintBoxLine(BOX_BLANK);
    PrintBoxLine(BOX_AC_CORD);
    PrintBoxLine(BOX_DC_CAPACITY);
    PrintBoxLine(BOX_BLANK);
    PrintBottomLine();
  });
}

void ShowAcCordBoxNoAc() { ShowAcCordBox(); }

void ShowAcCordBoxNoBattery() { ShowAcCordBox(); }

void ShowAcCordBoxLowBattery() { ShowAcCordBox(); }

void ShowBatteryTooLowBox() {
  ShowBox(BOX_BAND_LINES, BOX_WAIT::NONE, [] {
    PrintPlainTopLine();
    PrintBoxLine(BOX_BATTERY_TOO_LOW_TITLE);
    PrintBoxLine(BOX_BATTERY_TOO_LOW_1);
    PrintBoxLine(BOX_BATTERY_TOO_LOW_2);
    PrintBoxLine(BOX_BATTERY_TOO_LOW_3);
    PrintBottomLine();
  });
}

void ShowInMessageBand(const std::function<void()>& printMessage) {
  SetTextAttribute(true, MESSAGE_BAND_LINES);
  ZYRPrintf("\n");
  printMessage();
  ZYRPrintf("\n");
  SetTextAttribute(false, 0);
}

int OemHookAfterOvrixInit(DWORD, DWORD) { return 0; }

