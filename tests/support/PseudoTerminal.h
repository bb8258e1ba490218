// Makes standard output a terminal for a while, so that code which asks
// whether the screen is a terminal takes its terminal path (colours, cursor
// moves) while a test captures the screen. Nothing should be written to
// standard output meanwhile: it goes to the terminal and is dropped.
#pragma once

class StdoutAsTerminal {
 public:
  StdoutAsTerminal();
  ~StdoutAsTerminal();
  StdoutAsTerminal(const StdoutAsTerminal&) = delete;
  StdoutAsTerminal& operator=(const StdoutAsTerminal&) = delete;
  bool IsActive() const { return m_iSavedStdout >= 0; }

 private:
  int m_iMaster = -1;
  int m_iSlave = -1;
  int m_iSavedStdout = -1;
};
