#include "engine/commands/HdcpCommands.h"

#include <cstring>

#include "engine/commands/CommandFile.h"
#include "engine/firmware/smi_QMT.h"
#include "base/Console.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "generic/smi/SmiBuffer.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

// A plain memset may be dropped as a dead store right before the buffer dies.
void WipeKey(BYTE* pbyKey) { explicit_bzero(pbyKey, HDCP_KEY_SIZE); }

// The command byte also sets the direction: RunHdcpDoor treats HDCP_WRITE_COMMAND as a write and
// anything else as a read.
struct HDCP_DOOR {
  BYTE byCommand;
  const char* pcAnnounce;
};
constexpr HDCP_DOOR HDCP_READ_DOOR = {HDCP_READ_COMMAND, "HDCP Read\n"};
constexpr HDCP_DOOR HDCP_WRITE_DOOR = {HDCP_WRITE_COMMAND, "HDCP Write\n"};

// One door in the operation frame with a physical copy of the key: filled
// from pbyKey before a write, copied to pbyKey after a read, wiped either way.
// The answer byte, or a status of the buffer layer.
BYTE RunHdcpDoor(const HDCP_DOOR& sDoor, BYTE* pbyKey) {
  SMI_BUFFER sBuffer = {};
  if (!AllocSmiBuffer(HDCP_KEY_SIZE, &sBuffer)) return static_cast<BYTE>(STATUS_INVALID_PARAMETER);
  BYTE byStatus = static_cast<BYTE>(STATUS_INVALID_PARAMETER);
  const bool bWrite = sDoor.byCommand == HDCP_WRITE_COMMAND;
  // For a write the key must be in the buffer before the firmware is called; if that copy fails,
  // the call is skipped and the preset error status stands.
  if (!bWrite || SmiBufferWrite(&sBuffer, 0, pbyKey, HDCP_KEY_SIZE)) {
    OVRIX_FRAME sFrame = OvrixFrameFor(sDoor.byCommand);
    sFrame.pcAnnounce = sDoor.pcAnnounce;
    const DWORD dwPhys = sBuffer.dwPhysAddr;
    byStatus = RunOvrixFrame(sFrame, [&] {
                 return bWrite ? HdcpWriteSmi(dwPhys) : HdcpReadSmi(dwPhys);
               }).byStatus;
    // The key is copied out only after the firmware reports success. A failed copy replaces that
    // success, so the caller does not take pbyKey as filled.
    if (!bWrite && IsOvrixSuccess(byStatus) && !SmiBufferRead(&sBuffer, 0, pbyKey, HDCP_KEY_SIZE)) {
      byStatus = static_cast<BYTE>(STATUS_INVALID_PARAMETER);
    }
  }
  // Clearing must come before the free, while the buffer is still owned; it also runs after a
  // failed call.
  SmiBufferClear(&sBuffer, 0, HDCP_KEY_SIZE);
  FreeSmiBuffer(&sBuffer);
  return byStatus;
}

// The log line names the caller's buffer, never its contents.
void LogDoorFailure(const char* pcFunction, const char* pcForm, const BYTE* pbyKey, BYTE byStatus) {
  char acLine[96];
  ZYRSprintf(acLine, sizeof(acLine), pcForm, static_cast<const void*>(pbyKey), byStatus);
  LogPrint(pcFunction, "%s", acLine);
}

// At most HDCP_KEY_SIZE bytes are requested, so a longer file supplies its first bytes and only a
// shorter one is refused.
bool ReadKeyFile(const char* pcPath, BYTE* pbyKey) {
  DWORD dwRead = 0;
  if (!ReadCommandFile(pcPath, pbyKey, HDCP_KEY_SIZE, &dwRead)) return false;
  if (dwRead == HDCP_KEY_SIZE) return true;
  ReportShortCommandFile(pcPath);
  return false;
}

}  // namespace

int SMI_ReadHdcpKey(BYTE* pbyKey) {
  LogEnterFunction(__func__, "");
  const BYTE byStatus = RunHdcpDoor(HDCP_READ_DOOR, pbyKey);
  if (!IsOvrixSuccess(byStatus)) {
    // A failed read may have left part of a key in the caller's buffer, so it is wiped before
    // returning.
    WipeKey(pbyKey);
    LogDoorFailure(__func__, "PopError53:esi:%p, al:%X\n", pbyKey, byStatus);
    ShowMessage(MESSAGE_OVRIX, " (53h)");
    SetReturnCode(RETURN_CODE_HDCP_READ_FAILED);
    LogLeaveFunction(__func__, " (Call 53h fail)");
    return -1;
  }
  LogLeaveFunction(__func__, "");
  return 0;
}

// The local key is wiped whether or not the save worked, before the outcome is reported.
bool SMI_ReadHdcpKeyToFile(const char* pcPath) {
  BYTE abyKey[HDCP_KEY_SIZE];
  if (SMI_ReadHdcpKey(abyKey) != 0) return false;
  const bool bSaved = WriteCommandFile(pcPath, abyKey, HDCP_KEY_SIZE, COMMAND_FILE_PRIVATE);
  WipeKey(abyKey);
  if (bSaved && !IsSilentMode()) ZYRPrintf("Save HDCP key success!");
  return bSaved;
}

int SMI_WriteHdcpKey(const char* pcPath) {
  LogEnterFunction(__func__, "");
  BYTE abyKey[HDCP_KEY_SIZE];
  BYTE abyReadBack[HDCP_KEY_SIZE];
  int iResult = -1;
  const char* pcNote = " (key file)";
  if (ReadKeyFile(pcPath, abyKey)) {
    const BYTE byStatus = RunHdcpDoor(HDCP_WRITE_DOOR, abyKey);
    if (!IsOvrixSuccess(byStatus)) {
      LogDoorFailure(__func__, "PopError51:esi:%p, al:%X\n", abyKey, byStatus);
      ShowMessage(MESSAGE_OVRIX, " (WriteHdcpKey)");
      // What the door answered, so a refusal for want of the password says so.
      ShowOvrixReturnCode(byStatus);
      SetReturnCode(RETURN_CODE_HDCP_WRITE_FAILED);
      pcNote = " (Call 51h fail)";
    } else if (SMI_ReadHdcpKey(abyReadBack) != 0) {
      pcNote = " (read back failed)";
    } else if (std::memcmp(abyKey, abyReadBack, HDCP_KEY_SIZE) != 0) {
      ShowMessage(MESSAGE_VERIFY_HDCP_KEY_FAIL, "");
      SetReturnCode(RETURN_CODE_HDCP_VERIFY_FAILED);
      pcNote = " (verify failed)";
    } else {
      ShowMessage(MESSAGE_WRITE_HDCP_KEY_SUCCESS, "");
      iResult = 0;
      pcNote = "";
    }
  }
  WipeKey(abyKey);
  WipeKey(abyReadBack);
  LogLeaveFunction(__func__, pcNote);
  return iResult;
}

// Without a path this stops before any file or firmware access, with the bad-argument code instead
// of a file error.
int WriteHdcpKeyCommand(const char* pcPath) {
  if (pcPath == nullptr || pcPath[0] == '\0') {
    ShowMessage(MESSAGE_HDCP_FILE_NAME, "");
    SetReturnCode(RETURN_CODE_BAD_ARGUMENT);
    return -1;
  }
  return SMI_WriteHdcpKey(pcPath);
}

bool ReadHdcpKeyCommand(const char* pcPath) {
  if (pcPath == nullptr || pcPath[0] == '\0') {
    ShowMessage(MESSAGE_HDCP_FILE_NAME, "");
    SetReturnCode(RETURN_CODE_BAD_ARGUMENT);
    return false;
  }
  return SMI_ReadHdcpKeyToFile(pcPath);
}
