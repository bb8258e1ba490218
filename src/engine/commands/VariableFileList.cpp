// -FILE: erases the variables a text file lists, one a line: "NAME" under the
// default GUID, or "NAME,GUID".
#include <cstdio>
#include <cstring>

#include "engine/commands/VariableCommands.h"
#include "engine/firmware/FirmwareVariables.h"
#include "front/ArgValue.h"
#include "front/Console.h"
#include "front/LogFile.h"
#include "front/Message.h"
#include "front/ReturnCode.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

constexpr DWORD LINE_MAX_CHARS = 256;

// The option record's fields an erase borrows; they are the run's again after the list.
struct BORROWED_FIELDS {
  char acGuidArg[ARG_TEXT_SIZE];
  char acVariableArg[ARG_VARIABLE_SIZE];
  BYTE bWriteVariable;
};
BORROWED_FIELDS s_sSaved;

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

// Reads the rest of a line that did not fit the buffer, byte by byte: a NUL
// in it must not hide its line end and swallow the next line.
void SkipRestOfLine(FILE* pFile) {
  int iChar;
  while ((iChar = ZYRFgetc(pFile)) != EOF && iChar != '\n') {
  }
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
    ShowMessage(MESSAGE_ERASE_FAILED, " (%s)", pcLine);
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
  char acLine[LINE_MAX_CHARS + 3];  // the line, CR LF and NUL
  while (ZYRFgets(acLine, sizeof(acLine), pFile) != nullptr) {
    size_t nLength = std::strlen(acLine);
    const bool bLineEnd = nLength > 0 && acLine[nLength - 1] == '\n';
    if (bLineEnd) acLine[--nLength] = '\0';
    if (nLength > 0 && acLine[nLength - 1] == '\r') acLine[--nLength] = '\0';
    // A longer line is refused whole: its tail is not another variable.
    if (nLength > LINE_MAX_CHARS || (!bLineEnd && nLength == sizeof(acLine) - 1)) {
      if (!bLineEnd) SkipRestOfLine(pFile);
      ShowMessage(MESSAGE_ERASE_FAILED, " (line longer than %u characters)", LINE_MAX_CHARS);
      continue;
    }
    if (nLength == 0) continue;
    EraseListedVariable(acLine);
  }
  ZYRFclose(pFile);
  RestoreBorrowedFields();
  LogLeaveFunction(__func__, "");
  return 1;
}
