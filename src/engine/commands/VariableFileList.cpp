// -FILE: erases the variables a text file lists, one a line: "NAME" under the
// default GUID, or "NAME,GUID".
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/commands/VariableCommands.h"
#include "engine/firmware/FirmwareVariables.h"
#include "base/ArgValue.h"
#include "base/Console.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

// The longest line accepted, not counting its CR LF: 256 characters pass, 257 are refused.
constexpr DWORD LINE_MAX_CHARS = 256;

// The option record's fields an erase borrows; they are the run's again after the list.
struct BORROWED_FIELDS {
  char acGuidArg[ARG_TEXT_SIZE];
  char acVariableArg[ARG_VARIABLE_SIZE];
  BYTE bWriteVariable;
};
BORROWED_FIELDS s_sSaved;

// Called once before the first line. Each erase overwrites these three fields, so a return added
// between here and RestoreBorrowedFields would leave the last line's GUID in the run's options.
void SaveBorrowedFields() {
  ZYRCopyMem(s_sSaved.acGuidArg, g_sArgValue.acGuidArg, sizeof(s_sSaved.acGuidArg));
  ZYRCopyMem(s_sSaved.acVariableArg, g_sArgValue.acVariableArg, sizeof(s_sSaved.acVariableArg));
  s_sSaved.bWriteVariable = g_sArgValue.bWriteVariable;
}

void RestoreBorrowedFields() {
  ZYRCopyMem(g_sArgValue.acGuidArg, s_sSaved.acGuidArg, sizeof(s_sSaved.acGuidArg));
  ZYRCopyMem(g_sArgValue.acVariableArg, s_sSaved.acVariableArg, sizeof(s_sSaved.acVariableArg));
  g_sArgValue.bWriteVariable = s_sSaved.bWriteVariable;
}

// One line of the list as the file holds it, without its LF (and a CR
// before it): up to LINE_MAX_CHARS characters kept, the rest only counted,
// so a long line never runs into the next. False at the end of the file.
struct LIST_LINE {
  char acText[LINE_MAX_CHARS + 2];  // the kept characters, a CR, and a NUL
  size_t nLength;                   // the line's true length
  bool bHoldsNul;
};

bool ReadListLine(FILE* pFile, LIST_LINE* psLine) {
  psLine->nLength = 0;
  psLine->bHoldsNul = false;
  int iChar = ZYRFgetc(pFile);
  if (iChar == EOF) return false;
  for (; iChar != EOF && iChar != '\n'; iChar = ZYRFgetc(pFile)) {
    if (psLine->nLength < LINE_MAX_CHARS + 1) psLine->acText[psLine->nLength] = static_cast<char>(iChar);
    if (iChar == '\0') psLine->bHoldsNul = true;
    psLine->nLength++;
  }
  if (psLine->nLength > 0 && psLine->nLength <= LINE_MAX_CHARS + 1 && psLine->acText[psLine->nLength - 1] == '\r') {
    psLine->nLength--;
  }
  psLine->acText[psLine->nLength < LINE_MAX_CHARS + 1 ? psLine->nLength : LINE_MAX_CHARS + 1] = '\0';
  return true;
}

// A line that names no variable it could erase: the list is not carried out
// whole, so the run does not end 0; the next lines are still read.
void RefuseListLine(const std::string& sWhy) {
  ShowMessage(MESSAGE_ERASE_FAILED, " (%s)", sWhy.c_str());
  SetReturnCode(RETURN_CODE_BAD_VARIABLE_NAME);
}

void EraseListedVariable(char* pcLine) {
  char* pcComma = std::strchr(pcLine, ',');
  const bool bGuidGiven = pcComma != nullptr;
  const char* pcGuid = DEFAULT_VARIABLE_GUID_TEXT;
  if (bGuidGiven) {
    *pcComma = '\0';
    pcGuid = pcComma + 1;
  }
  if (ZYRStrLen(pcGuid) >= sizeof(g_sArgValue.acGuidArg)) {
    RefuseListLine(pcLine);
    return;
  }
  g_sArgValue.bWriteVariable = 1;
  BoundedStrCopy(g_sArgValue.acVariableArg, " ", sizeof(g_sArgValue.acVariableArg));
  BoundedStrCopy(g_sArgValue.acGuidArg, pcGuid, sizeof(g_sArgValue.acGuidArg));
  if (!WriteVariableOfKind(pcLine, VARIABLE_WRITE_ERASE)) {
    ShowMessage(MESSAGE_ERASE_FAILED, " (%s)", pcLine);
    return;
  }
  if (IsSilentMode()) return;
  if (bGuidGiven) {
    ZYRPrintf("Erase %s was successful.\n\n", pcLine);
  } else {
    ZYRPrintf("Warning: %s GUID not found. Use default %s\n\n", pcLine, DEFAULT_VARIABLE_GUID_TEXT);
    ZYRPrintf("\nErase %s is success.\n\n", pcLine);
  }
}

}  // namespace

int EraseVariablesFromFile(const char* pcPath) {
  LogEnterFunction(__func__, "");
  FILE* pFile = ZYRFopen(pcPath, "r");
  if (pFile == nullptr) {
    SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
    ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcPath);
    LogLeaveFunction(__func__, " (open file failed)");
    return -1;
  }
  SaveBorrowedFields();
  LIST_LINE sLine;
  while (ReadListLine(pFile, &sLine)) {
    // Such a line is refused whole: no part of it names a variable.
    if (sLine.nLength > LINE_MAX_CHARS) {
      RefuseListLine("line longer than " + std::to_string(LINE_MAX_CHARS) + " characters");
      continue;
    }
    if (sLine.bHoldsNul) {
      RefuseListLine("line holds a NUL character");
      continue;
    }
    if (sLine.nLength == 0) continue;
    EraseListedVariable(sLine.acText);
  }
  ZYRFclose(pFile);
  RestoreBorrowedFields();
  LogLeaveFunction(__func__, "");
  return 1;
}
