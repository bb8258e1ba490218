// Settings text in memory (platform.ini with command.ini appended, a package's
// settings, msg_eng.ini), queried key by key. Every query scans the text from
// its start; only the first section of a name is searched, which is what lets
// command.ini count only for sections that platform.ini lacks.
#pragma once

#include "KavritTypes.h"

// A line, with its line end, must fit in fewer bytes than this.
constexpr DWORD INI_LINE_BUFFER_SIZE = 1024;
// What a value may need: one line's worth of text.
constexpr DWORD INI_VALUE_BUFFER_SIZE = INI_LINE_BUFFER_SIZE;

constexpr int INI_LINE_COMPLETE = 0;
constexpr int INI_LINE_LAST = -1;       // end of text; the buffer holds the last, unterminated line
constexpr int INI_LINE_TOO_LONG = -2;   // nothing stored; the consumed count still covers the whole line

// Who keeps the values read with bRecord set (the settings record keeps them
// as its passing data); the reader itself only hands them over.
using INI_RECORD_HOOK = void (*)(const char* pcSection, const char* pcKey, const char* pcValue);
void IniSetRecordHook(INI_RECORD_HOOK pfnHook);

// The output of IniGetString holds INI_VALUE_BUFFER_SIZE bytes.
bool IniGetString(const char* pcSection, const char* pcKey, char* pcOutput, const char* pcText, DWORD dwSize,
                  bool bRecord);
// The same into an output of dwOutputSize bytes; a longer value is cut there.
bool IniGetStringN(const char* pcSection, const char* pcKey, char* pcOutput, DWORD dwOutputSize,
                   const char* pcText, DWORD dwSize, bool bRecord);
int IniGetInt(const char* pcSection, const char* pcKey, int iDefault, const char* pcText, DWORD dwSize,
              bool bRecord);
DWORD IniGetHex(const char* pcSection, const char* pcKey, DWORD dwDefault, const char* pcText, DWORD dwSize,
                bool bRecord);
bool IniSectionExists(const char* pcSection, const char* pcText, DWORD dwSize);

// The same over a loaded byte buffer.
inline bool IniGetString(const char* pcSection, const char* pcKey, char* pcOutput, const BYTE* pbyText,
                         DWORD dwSize, bool bRecord) {
  return IniGetString(pcSection, pcKey, pcOutput, reinterpret_cast<const char*>(pbyText), dwSize, bRecord);
}
inline int IniGetInt(const char* pcSection, const char* pcKey, int iDefault, const BYTE* pbyText, DWORD dwSize,
                     bool bRecord) {
  return IniGetInt(pcSection, pcKey, iDefault, reinterpret_cast<const char*>(pbyText), dwSize, bRecord);
}
inline DWORD IniGetHex(const char* pcSection, const char* pcKey, DWORD dwDefault, const BYTE* pbyText,
                       DWORD dwSize, bool bRecord) {
  return IniGetHex(pcSection, pcKey, dwDefault, reinterpret_cast<const char*>(pbyText), dwSize, bRecord);
}
inline bool IniSectionExists(const char* pcSection, const BYTE* pbyText, DWORD dwSize) {
  return IniSectionExists(pcSection, reinterpret_cast<const char*>(pbyText), dwSize);
}

// Line helpers. IniGetLine stores the line's text and line end, terminated.
int IniGetLine(const char* pcText, DWORD dwLeft, char* pcLine, DWORD dwLineSize, DWORD* pdwConsumed);
void IniTrimLine(char* pcLine, DWORD dwLength);
// True for a header line ("[" first); the line then holds the section name.
bool IniGetSectionName(char* pcLine, DWORD dwLength);

void TrimBlanksAndQuotes(char* pcText);
