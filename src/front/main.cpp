/*
 * Runs the flow, finalizes, and returns its code as exit status.
 */
#include "front/kavrit.h"

int main(int iArgc, char** ppcArgv) {
  int iReturnCode = MainFlow(iArgc, ppcArgv);
  MainFlow6_Finalize();
  return ExitStatusForReturnCode(iReturnCode);
}
