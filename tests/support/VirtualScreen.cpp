/*
 * Emulates a small text terminal, so that tests can ask what a stream of text and escape sequences
 * leaves on the screen. Feed() walks the bytes: control characters move the cursor, ParseEscape()
 * collects parameters for RunCsi(), and the rest is decoded and stored by Put() with the current
 * attributes. These steps share the cursor, the attributes and a pending-wrap flag, which carry
 * over from one Feed() to the next. RowText(), FindRow() and RowBackgroundIs() then inspect the
 * cells.
 */
#include "support/VirtualScreen.h"

#include <algorithm>

namespace {

// One UTF-8 sequence at nAt; nLength receives its size (1 for a stray byte).
char32_t DecodeUtf8(const std::string& sText, size_t nAt, size_t* pnLength) {
  unsigned char c = static_cast<unsigned char>(sText[nAt]);
  // The lead byte tells how many continuation bytes follow: E2 is at least E0 but below F0, so
  // two.
  int iMore = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  char32_t cValue = iMore == 3 ? c & 0x07 : iMore == 2 ? c & 0x0F : iMore == 1 ? c & 0x1F : c;
  // A sequence cut off by the end of the text yields its lead byte alone, which keeps the reads
  // below in bounds.
  if (iMore > 0 && nAt + static_cast<size_t>(iMore) >= sText.size()) {
    *pnLength = 1;
    return c;
  }
  // Each continuation byte adds six bits: E2 96 88 goes from 2 to 96h to 2588h, the full block.
  for (int i = 1; i <= iMore; ++i) cValue = (cValue << 6) | (static_cast<unsigned char>(sText[nAt + i]) & 0x3F);
  *pnLength = static_cast<size_t>(iMore) + 1;
  return cValue;
}

// A missing parameter and an explicit 0 both select the default, so "ESC[A" and "ESC[0A" each move
// one row.
int ParamOr(const std::vector<int>& aiParams, size_t nIndex, int iDefault) {
  return nIndex < aiParams.size() && aiParams[nIndex] > 0 ? aiParams[nIndex] : iDefault;
}

}  // namespace

std::string Utf8Of(const std::u32string& sText) {
  std::string sOut;
  for (char32_t c : sText) {
    if (c < 0x80) {
      sOut += static_cast<char>(c);
    } else if (c < 0x800) {
      sOut += static_cast<char>(0xC0 | (c >> 6));
      sOut += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      sOut += static_cast<char>(0xE0 | (c >> 12));
      sOut += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      sOut += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return sOut;
}

VirtualScreen::VirtualScreen() : m_aaCells(ROWS, std::vector<SCREEN_CELL>(COLUMNS)) {}

void VirtualScreen::Feed(const std::string& sText) {
  for (size_t i = 0; i < sText.size();) {
    char c = sText[i];
    if (c == '\x1b') {
      i = ParseEscape(sText, i);
    } else if (c == '\r') {
      m_iColumn = 0;
      m_bWrapPending = false;
      ++i;
    } else if (c == '\n') {
      LineFeed();
      ++i;
    } else if (c == '\b') {
      if (m_iColumn > 0) --m_iColumn;
      m_bWrapPending = false;
      ++i;
    } else {
      size_t nLength = 1;
      Put(DecodeUtf8(sText, i, &nLength));
      i += nLength;
    }
  }
}

void VirtualScreen::Put(char32_t cChar) {
  // The wrap put off by the previous character happens now, before this one is stored.
  if (m_bWrapPending) LineFeed();
  SCREEN_CELL& sCell = m_aaCells[m_iRow][m_iColumn];
  sCell.cChar = cChar;
  sCell.iForeground = m_sAttributes.iForeground;
  sCell.iBackground = m_sAttributes.iBackground;
  sCell.bBold = m_sAttributes.bBold;
  // Filling the last column leaves the cursor there and only notes the wrap, so a full bottom row
  // does not scroll until another character arrives.
  if (m_iColumn == COLUMNS - 1) {
    m_bWrapPending = true;
  } else {
    ++m_iColumn;
  }
}

void VirtualScreen::LineFeed() {
  m_bWrapPending = false;
  // A line feed also returns to the first column, so "\n" alone acts like "\r\n".
  m_iColumn = 0;
  if (m_iRow == ROWS - 1) {
    ScrollUp();
  } else {
    ++m_iRow;
  }
}

void VirtualScreen::ScrollUp() {
  m_aaCells.erase(m_aaCells.begin());
  m_aaCells.emplace_back(COLUMNS);
  // The new row starts with default cells; erasing it gives it the current colours.
  EraseCells(ROWS - 1, 0, COLUMNS);
}

// The range is half open, iFrom included and iTo not, and is clipped to the row. Erased cells take
// the current colours but never bold.
void VirtualScreen::EraseCells(int iRow, int iFrom, int iTo) {
  for (int i = std::max(iFrom, 0); i < std::min(iTo, COLUMNS); ++i) {
    m_aaCells[iRow][i] = SCREEN_CELL{U' ', m_sAttributes.iForeground, m_sAttributes.iBackground, false};
  }
}

void VirtualScreen::ApplySgr(const std::vector<int>& aiParams) {
  if (aiParams.empty()) {
    m_sAttributes = ATTRIBUTES{};
    return;
  }
  for (size_t i = 0; i < aiParams.size(); ++i) {
    int p = aiParams[i];
    if (p == 0) {
      m_sAttributes = ATTRIBUTES{};
    } else if (p == 1) {
      m_sAttributes.bBold = true;
    } else if (p == 22) {
      m_sAttributes.bBold = false;
    } else if (p >= 30 && p <= 37) {
      m_sAttributes.iForeground = p - 30;
    } else if (p == 39) {
      m_sAttributes.iForeground = ANSI_WHITE;
    } else if (p >= 40 && p <= 47) {
      m_sAttributes.iBackground = p - 40;
    } else if (p == 49) {
      m_sAttributes.iBackground = ANSI_BLACK;
    } else if (p >= 90 && p <= 97) {
      // Bright colours are kept as the base colour plus bold: 91 becomes colour 1, bold.
      m_sAttributes.iForeground = p - 90;
      m_sAttributes.bBold = true;
    } else if ((p == 38 || p == 48) && i + 2 < aiParams.size() && aiParams[i + 1] == 5) {
      // The 256-colour form (38;5;n or 48;5;n) is folded onto the eight base colours, so 12
      // becomes 4.
      int iColour = aiParams[i + 2] % 8;
      (p == 38 ? m_sAttributes.iForeground : m_sAttributes.iBackground) = iColour;
      // Skips the two arguments, which would otherwise be read as codes of their own; a 1 there
      // would turn on bold.
      i += 2;
    }
  }
}

void VirtualScreen::RunCsi(char cFinal, const std::vector<int>& aiParams) {
  switch (cFinal) {
    case 'm':
      ApplySgr(aiParams);
      break;
    case 'K': {
      int iMode = aiParams.empty() ? 0 : aiParams[0];
      if (iMode == 0) EraseCells(m_iRow, m_iColumn, COLUMNS);
      // Mode 1 includes the cursor's own cell, hence the + 1.
      if (iMode == 1) EraseCells(m_iRow, 0, m_iColumn + 1);
      if (iMode == 2) EraseCells(m_iRow, 0, COLUMNS);
      break;
    }
    case 'J':
      if (!aiParams.empty() && aiParams[0] == 2) {
        for (int r = 0; r < ROWS; ++r) EraseCells(r, 0, COLUMNS);
      }
      break;
    case 'A':
      m_iRow = std::max(0, m_iRow - ParamOr(aiParams, 0, 1));
      break;
    case 'B':
      m_iRow = std::min(ROWS - 1, m_iRow + ParamOr(aiParams, 0, 1));
      break;
    case 'C':
      m_iColumn = std::min(COLUMNS - 1, m_iColumn + ParamOr(aiParams, 0, 1));
      break;
    case 'D':
      m_iColumn = std::max(0, m_iColumn - ParamOr(aiParams, 0, 1));
      break;
    case 'G':
      m_iColumn = std::clamp(ParamOr(aiParams, 0, 1) - 1, 0, COLUMNS - 1);
      break;
    case 'H':
    case 'f':
      // Positions count from 1 in the sequence and from 0 here: "3;10H" goes to row 2, column 9,
      // and a bare "H" to the top left corner.
      m_iRow = std::clamp(ParamOr(aiParams, 0, 1) - 1, 0, ROWS - 1);
      m_iColumn = std::clamp(ParamOr(aiParams, 1, 1) - 1, 0, COLUMNS - 1);
      break;
    case 's':
      m_iSavedRow = m_iRow;
      m_iSavedColumn = m_iColumn;
      break;
    case 'u':
      m_iRow = m_iSavedRow;
      m_iColumn = m_iSavedColumn;
      break;
    default:
      break;
  }
  // After a move away from the last column, the next character must land at the cursor instead of
  // wrapping first.
  m_bWrapPending = false;
}

// ESC 7, ESC 8 and CSI sequences; anything else after ESC is skipped.
size_t VirtualScreen::ParseEscape(const std::string& sText, size_t nAt) {
  if (nAt + 1 >= sText.size()) return sText.size();
  char cNext = sText[nAt + 1];
  if (cNext == '7') {
    // Shares the saved position with CSI s, but also keeps the attributes, which CSI s leaves out.
    m_iSavedRow = m_iRow;
    m_iSavedColumn = m_iColumn;
    m_sSavedAttributes = m_sAttributes;
    return nAt + 2;
  }
  if (cNext == '8') {
    m_iRow = m_iSavedRow;
    m_iColumn = m_iSavedColumn;
    m_sAttributes = m_sSavedAttributes;
    m_bWrapPending = false;
    return nAt + 2;
  }
  if (cNext != '[') return nAt + 2;
  std::vector<int> aiParams;
  int iValue = 0;
  bool bHaveValue = false;
  size_t i = nAt + 2;
  for (; i < sText.size(); ++i) {
    char c = sText[i];
    if (c >= '0' && c <= '9') {
      iValue = iValue * 10 + (c - '0');
      bHaveValue = true;
    } else if (c == ';') {
      // An empty field counts as 0, so ";5H" gives 0 and 5, and the row falls back to its default.
      aiParams.push_back(bHaveValue ? iValue : 0);
      iValue = 0;
      bHaveValue = false;
    } else if (c == '?' || c == '>') {
      // Private markers are dropped, so "ESC[?25h" reaches RunCsi() as 'h' with 25 and changes no
      // cell.
      continue;
    } else {
      // Without any digits or semicolons the list stays empty, which ApplySgr() treats as a reset.
      if (bHaveValue || !aiParams.empty()) aiParams.push_back(bHaveValue ? iValue : 0);
      RunCsi(c, aiParams);
      return i + 1;
    }
  }
  return i;
}

std::string VirtualScreen::RowText(int iRow) const {
  std::u32string sRow;
  for (const SCREEN_CELL& sCell : m_aaCells[iRow]) sRow += sCell.cChar;
  while (!sRow.empty() && sRow.back() == U' ') sRow.pop_back();
  // Trailing spaces are trimmed whatever their background, so compare against text without
  // padding.
  return Utf8Of(sRow);
}

// Searches from the top and returns the first match, or -1; text wrapped across two rows is not
// found.
int VirtualScreen::FindRow(const std::string& sText) const {
  for (int r = 0; r < ROWS; ++r) {
    if (RowText(r).find(sText) != std::string::npos) return r;
  }
  return -1;
}

// Covers the full width, blank cells included, so a bar that stops short of the edge fails.
bool VirtualScreen::RowBackgroundIs(int iRow, int iBackground) const {
  return std::all_of(m_aaCells[iRow].begin(), m_aaCells[iRow].end(),
                     [iBackground](const SCREEN_CELL& s) { return s.iBackground == iBackground; });
}
