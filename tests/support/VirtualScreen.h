// An 80x25 terminal for tests: it takes the UTF-8 text and ANSI sequences the
// program writes (or a terminal's own capture of its screen) and keeps what a
// user would see, cell by cell, with colours.
//
// It behaves as a terminal behind a tty with output processing: a line feed
// starts the next line at column 0, text wraps after column 79 only when the
// next character comes, the bottom line scrolls, and erased or scrolled-in
// cells take the current background colour.
#pragma once

#include <string>
#include <vector>

constexpr int ANSI_BLACK = 0;
constexpr int ANSI_RED = 1;
constexpr int ANSI_BLUE = 4;
constexpr int ANSI_WHITE = 7;

struct SCREEN_CELL {
  char32_t cChar = U' ';
  int iForeground = ANSI_WHITE;
  int iBackground = ANSI_BLACK;
  bool bBold = false;
};

class VirtualScreen {
 public:
  static constexpr int COLUMNS = 80;
  static constexpr int ROWS = 25;

  VirtualScreen();

  void Feed(const std::string& sText);

  const SCREEN_CELL& Cell(int iRow, int iColumn) const { return m_aaCells[iRow][iColumn]; }
  // The row as UTF-8, trailing blanks removed.
  std::string RowText(int iRow) const;
  // The first row holding the text, or -1.
  int FindRow(const std::string& sText) const;
  int CursorRow() const { return m_iRow; }
  int CursorColumn() const { return m_iColumn; }
  // True when every cell of the row has this background.
  bool RowBackgroundIs(int iRow, int iBackground) const;

 private:
  struct ATTRIBUTES {
    int iForeground = ANSI_WHITE;
    int iBackground = ANSI_BLACK;
    bool bBold = false;
  };

  void Put(char32_t cChar);
  void LineFeed();
  void ScrollUp();
  void EraseCells(int iRow, int iFrom, int iTo);
  void ApplySgr(const std::vector<int>& aiParams);
  void RunCsi(char cFinal, const std::vector<int>& aiParams);
  size_t ParseEscape(const std::string& sText, size_t nAt);

  std::vector<std::vector<SCREEN_CELL>> m_aaCells;
  int m_iRow = 0;
  int m_iColumn = 0;
  bool m_bWrapPending = false;
  ATTRIBUTES m_sAttributes;
  int m_iSavedRow = 0;
  int m_iSavedColumn = 0;
  ATTRIBUTES m_sSavedAttributes;
};

// The UTF-8 text of code points (for comparing cells with expected glyphs).
std::string Utf8Of(const std::u32string& sText);
