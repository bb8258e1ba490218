#include "engine/commands/CmosCommands.h"

#include "engine/commands/CommandFile.h"
#include "base/Console.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "base/Banner.h"
#include "generic/smi/dos/HwDoors.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

void Say(const char* pcLine) {
  if (!IsSilentMode()) ZYRPrintf("%s", pcLine);
}

}  // namespace

// The no-command test precedes the name test, so a run without a CMOS command needs no path and
// records no error.
int DoFuncCMOS(BYTE bReadCmos, BYTE bWriteCmos, const char* pcPath) {
  LogEnterFunction(__func__, "");
  if (!bReadCmos && !bWriteCmos) {
    LogLeaveFunction(__func__, "");
    return DO_FUNC_CMOS_NONE_ASKED;
  }
  if (pcPath == nullptr || pcPath[0] == '\0') {
    ShowMessage(MESSAGE_FILE_NAME, "");
    SetReturnCode(RETURN_CODE_BAD_ARGUMENT);
    LogLeaveFunction(__func__, " (no file name)");
    return DO_FUNC_CMOS_NO_FILE_NAME;
  }
  ShowBanner(false);
  if (bReadCmos) {
    CMOSRead(pcPath);
  } else {
    CMOSWrite(pcPath);
  }
  LogLeaveFunction(__func__, "");
  return DO_FUNC_CMOS_DONE;
}

void CMOSRead(const char* pcPath) {
  Say("                        Read CMOS Start\n");
  BYTE abyCmos[CMOS_FILE_SIZE];
  for (DWORD i = 0; i < CMOS_BANK_SIZE; i++) {
    DebugMessage("CMOS Read\n", 0);
    abyCmos[i] = ReadCmosByte(static_cast<BYTE>(i));
  }
  // The second bank has its own port access and index from 0; its byte 5 lands at file offset 128
  // + 5 = 133.
  for (DWORD i = 0; i < CMOS_BANK_SIZE; i++) {
    DebugMessage("CMOS Read\n", 0);
    abyCmos[CMOS_BANK_SIZE + i] = ReadExtCmosByte(static_cast<BYTE>(i));
  }
  // A failed save has already been reported by WriteCommandFile, so there is no else branch.
  if (WriteCommandFile(pcPath, abyCmos, sizeof(abyCmos), COMMAND_FILE_SHARED)) {
    Say("                        Read CMOS data success\n");
  }
}

void CMOSWrite(const char* pcPath) {
  Say("                        Write CMOS Start\n");
  // The whole file is read before the first write, so a short one changes
  // nothing; a longer one gives its first 256 bytes, as a read wrote them.
  BYTE abyCmos[CMOS_FILE_SIZE];
  DWORD dwRead = 0;
  // An open failure is reported inside the call; only the short file needs its own report here.
  if (!ReadCommandFile(pcPath, abyCmos, sizeof(abyCmos), &dwRead)) return;
  if (dwRead < CMOS_FILE_SIZE) {
    ReportShortCommandFile(pcPath);
    return;
  }
  for (DWORD i = 0; i < CMOS_BANK_SIZE; i++) {
    DebugMessage("CMOS Write\n", 0);
    WriteCmosByte(static_cast<BYTE>(i), abyCmos[i]);
  }
  for (DWORD i = 0; i < CMOS_BANK_SIZE; i++) {
    DebugMessage("CMOS Write\n", 0);
    WriteExtCmosByte(static_cast<BYTE>(i), abyCmos[CMOS_BANK_SIZE + i]);
  }
  Say("                        Write CMOS data success\n");
}
