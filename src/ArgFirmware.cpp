#include "ArgFirmware.h"

#include "LogFile.h"

// The SMI port search and the wrapper of function 54h are not in this build
// yet: until they are, each call answers as a firmware that refused it, so the
// options end the run with the failure code and never claim success.
namespace {
constexpr BYTE ROM_INDEX_ANSWER_NOT_REACHED = 0xEF;
}  // namespace

BYTE QueryBiosRomIndexEarly(int*, int*) {
  LogPrint(__func__, "function 54h not reachable in this build\n");
  return ROM_INDEX_ANSWER_NOT_REACHED;
}

BYTE SelectBiosRomIndexEarly(int) {
  LogPrint(__func__, "function 54h not reachable in this build\n");
  return ROM_INDEX_ANSWER_NOT_REACHED;
}

void ClearSysRqFlagEarly() { LogPrint(__func__, "session flags not in this build\n"); }
