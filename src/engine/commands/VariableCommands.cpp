#include "engine/commands/VariableCommands.h"

#include <vector>

#include "engine/commands/OtherFunctions.h"
#include "engine/firmware/FirmwareVariables.h"
#include "engine/image/ImageLoad.h"
#include "base/ArgValue.h"
#include "base/Console.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/common/Strings.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "variable/VariableByName.h"

namespace {

using namespace MessageNumber;

constexpr DWORD UUID_BYTES = 16;

// The -WB: file's bytes, loaded by the dispatcher before the write.
BYTE s_abyFileData[VARIABLE_DATA_MAX];

// The result is false every time, so a caller can report and fail in one return statement.
bool RefuseWith(int iMessage, int iReturnCode) {
  ShowMessage(iMessage, "");
  SetReturnCode(iReturnCode);
  return false;
}

// The variable's name travels in acFileName; the path of a data file is in acArgFileName.
const char* VariableName() { return g_sArgValue.acFileName; }

// Exactly 32 hexadecimal digits, two a byte; anything else is message 152.
bool ParseUuidText(const char* pcText, DWORD dwLength, BYTE* pbyOut) {
  return HexTextToBytes(pcText, dwLength, pbyOut, UUID_BYTES) ||
         RefuseWith(MESSAGE_UUID_DATA_LENGTH_32, RETURN_CODE_BAD_ID_FORMAT);
}

// Stops at the first zero byte or at the size loaded, whichever is first, and never past the
// buffer. A line end counts: a file of 32 digits and a newline gives 33, which ParseUuidText
// refuses.
DWORD FileDataTextLength() {
  const DWORD dwSize = g_sArgValue.dwUpdateSize < VARIABLE_DATA_MAX ? g_sArgValue.dwUpdateSize : VARIABLE_DATA_MAX;
  DWORD n = 0;
  while (n < dwSize && s_abyFileData[n] != 0) n++;
  return n;
}

// The data of a command-line write, into pabyData.
bool BuildWriteData(const char* pcName, VARIABLE_WRITE_KIND eKind, std::vector<BYTE>* pabyData) {
  const char* pcText = g_sArgValue.acVariableArg;
  const DWORD dwText = static_cast<DWORD>(ZYRStrLen(pcText));
  const bool bUuid = ZYRStrCmp(pcName, "Uuid") == 0;
  pabyData->clear();
  // The data stays empty, and the size of 0 is what makes the firmware call an erase.
  if (eKind == VARIABLE_WRITE_ERASE) return true;
  if (eKind == VARIABLE_WRITE_UNICODE) {
    // "Uuid" is written as 16 raw bytes, so widened text cannot stand for it.
    if (bUuid) return RefuseWith(MESSAGE_UUID_WV, RETURN_CODE_BAD_VARIABLE_DATA);
    // Two bytes a character and a two-byte terminator, all zero to begin with, so only the low
    // bytes need filling: "AB" becomes 41 00 42 00 00 00.
    pabyData->assign(2 * static_cast<size_t>(dwText) + 2, 0);
    for (DWORD i = 0; i < dwText; i++) (*pabyData)[2 * i] = static_cast<BYTE>(pcText[i]);
    return true;
  }
  // The digits are turned into bytes whether they came from the command line or from the file.
  if (bUuid) {
    pabyData->assign(UUID_BYTES, 0);
    if (eKind == VARIABLE_WRITE_FILE) {
      return ParseUuidText(reinterpret_cast<const char*>(s_abyFileData), FileDataTextLength(), pabyData->data());
    }
    return ParseUuidText(pcText, dwText, pabyData->data());
  }
  if (eKind == VARIABLE_WRITE_FILE) {
    const DWORD dwSize = g_sArgValue.dwUpdateSize < VARIABLE_DATA_MAX ? g_sArgValue.dwUpdateSize : VARIABLE_DATA_MAX;
    LogPrint("SMI_VariableWriteNG", "size: %X\n", dwSize);
    LogPrint("SMI_VariableWriteNG", "%2X %2X %2X %2X %2X\n", s_abyFileData[0], s_abyFileData[1], s_abyFileData[2],
             s_abyFileData[3], s_abyFileData[4]);
    // File contents go out unchanged: zero bytes inside are kept and no terminator is added.
    pabyData->assign(s_abyFileData, s_abyFileData + dwSize);
    return true;
  }
  // The terminating zero is part of the data, so "abc" is written as 4 bytes.
  pabyData->assign(pcText, pcText + dwText + 1);
  return true;
}

bool WriteVariableGuid(const char* pcName, VARIABLE_WRITE_KIND eKind, GUID* pGuid) {
  // A GUID given on the command line wins; the lookup by name is made only without one.
  if (g_sArgValue.acGuidArg[0] != '\0') return ParseVariableGuidText(g_sArgValue.acGuidArg, pGuid);
  const DWORD dwText = eKind == VARIABLE_WRITE_FILE ? FileDataTextLength()
                                                    : static_cast<DWORD>(ZYRStrLen(g_sArgValue.acVariableArg));
  return GetVariableGuidByName(pcName, pGuid, dwText + 1, false);
}

// What -RV shows of the data: "Uuid" as hex bytes, text that looks like
// UTF-16 by its low bytes, other data as text; never past the size read.
void ShowReadData(const char* pcName, const BYTE* pbyData, DWORD dwSize) {
  ZYRPrintf("Variable name: %s\n", pcName);
  ZYRPrintf("Variable read data: ");
  if (ZYRStrCmp(pcName, "Uuid") == 0) {
    for (DWORD i = 0; i < dwSize && i < UUID_BYTES; i++) ZYRPrintf("%X", pbyData[i]);
    ZYRPrintf("\n");
    return;
  }
  // Only the second byte decides: 41 00 42 00 is stepped by two and shows "AB". A single plain
  // character and its zero also takes this path and still shows correctly.
  const DWORD dwStep = dwSize > 1 && pbyData[1] == 0 ? 2 : 1;
  std::vector<char> acText;
  for (DWORD i = 0; i < dwSize && pbyData[i] != 0; i += dwStep) acText.push_back(static_cast<char>(pbyData[i]));
  // Data that fills its whole size may hold no zero, so the text gets its own.
  acText.push_back('\0');
  ZYRPrintf("%s\n", acText.data());
}

// The data read, to the -RB: file. A short write or a failed close fails as
// an open failure does, and the partial file is removed.
bool SaveReadData(const char* pcPath, const BYTE* pbyData, DWORD dwSize) {
  FILE* pFile = ZYRFopen(pcPath, "wb");
  bool bSaved = pFile != nullptr;
  if (bSaved) {
    bSaved = ZYRFwrite(pbyData, 1, dwSize, pFile) == dwSize;
    // The close stands first in the condition so that it runs after a short write too; the other
    // way round, the file would stay open while it is removed.
    bSaved = ZYRFclose(pFile) == 0 && bSaved;
    // Only a plain file is ours to remove: a device named as the file stays.
    if (!bSaved && ZYRIsRegularFile(pcPath)) ZYRRemove(pcPath);
  }
  if (!bSaved) {
    ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcPath);
    SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
  }
  return bSaved;
}

}  // namespace

bool SMI_VariableWriteNG(const char* pcName, VARIABLE_WRITE_KIND eKind) {
  LogEnterFunction(__func__, "");
  GUID sGuid = {};
  std::vector<BYTE> abyData;
  // The GUID is settled first, and a failure of either step returns before the firmware is asked
  // to write.
  if (!WriteVariableGuid(pcName, eKind, &sGuid) || !BuildWriteData(pcName, eKind, &abyData)) {
    LogLeaveFunction(__func__, " (bad GUID or data)");
    return false;
  }
  // For an erase the vector is empty, so data() may be null and the size of 0 is what counts.
  const bool bWritten = SMI_VariableWriteWithGuid(pcName, &sGuid, VARIABLE_ATTRIBUTES_DEFAULT, abyData.data(),
                                                  static_cast<DWORD>(abyData.size()), true);
  LogLeaveFunction(__func__, bWritten ? "" : " (BIOS return not success)");
  return bWritten;
}

bool ReadVariable_QMT() {
  const char* pcName = VariableName();
  if (pcName[0] == '\0') return RefuseWith(MESSAGE_BAD_VAR_NAME, RETURN_CODE_BAD_VARIABLE_NAME);
  std::vector<BYTE> abyData(VARIABLE_DATA_MAX, 0);
  // Goes in as the room in the buffer and afterwards bounds what is shown and saved.
  DWORD dwSize = VARIABLE_DATA_MAX;
  if (!SMI_VariableRead(pcName, abyData.data(), &dwSize, true)) return false;
  // Shown before the file is written, so the data is on the screen even when saving fails.
  if (!IsSilentMode()) ShowReadData(pcName, abyData.data(), dwSize);
  if (g_sArgValue.bReadVariableToFile) return SaveReadData(g_sArgValue.acArgFileName, abyData.data(), dwSize);
  return true;
}

// Unicode wins over plain text, and the file is the source only when neither of those is asked
// for.
bool WriteVariable_QMT(const char* pcName) {
  VARIABLE_WRITE_KIND eKind = VARIABLE_WRITE_TEXT;
  if (g_sArgValue.bWriteVariableUnicode) eKind = VARIABLE_WRITE_UNICODE;
  if (g_sArgValue.bWriteVariableFromFile && !g_sArgValue.bWriteVariable && !g_sArgValue.bWriteVariableUnicode) {
    eKind = VARIABLE_WRITE_FILE;
  }
  return WriteVariableOfKind(pcName, eKind);
}

bool WriteVariableOfKind(const char* pcName, VARIABLE_WRITE_KIND eKind) {
  if (pcName == nullptr || pcName[0] == '\0') return RefuseWith(MESSAGE_BAD_VAR_NAME, RETURN_CODE_BAD_VARIABLE_NAME);
  if (eKind != VARIABLE_WRITE_FILE && g_sArgValue.acVariableArg[0] == '\0') {
    return RefuseWith(MESSAGE_BAD_VAR_DATA, RETURN_CODE_BAD_VARIABLE_DATA);
  }
  // Writing no bytes would erase the variable: an empty file is no data.
  if (eKind == VARIABLE_WRITE_FILE && g_sArgValue.dwUpdateSize == 0) {
    return RefuseWith(MESSAGE_BAD_VAR_DATA, RETURN_CODE_BAD_VARIABLE_DATA);
  }
  if (!SMI_VariableWriteNG(pcName, eKind)) return false;
  if (!IsSilentMode()) {
    ZYRPrintf("Variable name: %s\n", pcName);
    ZYRPrintf("Variable write data: %s\n", g_sArgValue.acVariableArg);
  }
  return true;
}

bool EraseVariable() {
  const char* pcName = VariableName();
  if (pcName[0] == '\0') return RefuseWith(MESSAGE_BAD_VAR_NAME, RETURN_CODE_BAD_VARIABLE_NAME);
  // Calls the write directly: WriteVariableOfKind would refuse an erase that comes without data
  // text.
  if (!SMI_VariableWriteNG(pcName, VARIABLE_WRITE_ERASE)) return false;
  if (!IsSilentMode()) {
    ZYRPrintf("Variable name: %s\n", pcName);
    ZYRPrintf("Variable is erased\n");
  }
  return true;
}

int RunVariableCommand() {
  const ARG_VALUE& a = g_sArgValue;
  if (a.bReadVariable || a.bReadVariableToFile) return ReadVariable_QMT() ? OTHER_FUNCTION_DONE : OTHER_FUNCTION_FAILED;
  if (a.bWriteVariable || a.bWriteVariableUnicode || a.bWriteVariableFromFile) {
    if (a.bWriteVariableFromFile) {
      // Cleared first so that bytes past a short file are zero, which ends its text in
      // FileDataTextLength.
      ZYRSetMem(s_abyFileData, 0, sizeof(s_abyFileData));
      // The file is loaded whenever its flag is set, even if a text option then takes precedence,
      // so an unreadable file stops the command either way.
      if (ReadExternalBinaryFile(a.acArgFileName, s_abyFileData, sizeof(s_abyFileData)) < 0) {
        return OTHER_FUNCTION_FAILED;
      }
    }
    return WriteVariable_QMT(VariableName()) ? OTHER_FUNCTION_DONE : OTHER_FUNCTION_FAILED;
  }
  // Both erase flags lead to the same call; whether a given GUID is used depends on acGuidArg
  // alone.
  if (a.bEraseVariable || a.bEraseVariableGuid) return EraseVariable() ? OTHER_FUNCTION_DONE : OTHER_FUNCTION_FAILED;
  // Tells the dispatcher that no variable command was asked for, so it goes on to the commands
  // after this one.
  return OTHER_FUNCTION_NONE;
}
