// The working values of one platform check, shared by its steps (model
// checks, displays, version policies). Internal to the PlatformCheck files.
#pragma once

#include "engine/firmware/OemVariables.h"
#include "engine/image/PlatformCheck.h"
#include "base/ArgValue.h"

struct PLATFORM_CHECK_STATE {
  char acCheckName[CHECK_TEXT_SIZE];           // the name compared with the platform's
  char acCurrentModel[CURRENT_MODEL_MAX + 1];  // 8-bit
  DWORD dwCurrentCount;                        // characters of the current model
  int iOutcome;
  bool bVersionSwitch;
  bool bWqx;
  bool bReseller;
  bool bVersionTable;
  char acResellerData[OEM_RESELLER_TEXT_SIZE + 2];  // as read, then always two zero bytes
  DWORD dwResellerSize;
  char acCurrentVersion[NEW_IMAGE_TEXT_SIZE];
  char acNewVersion[NEW_IMAGE_TEXT_SIZE];
  char acCurrentCopy[CHECK_TEXT_SIZE];
  char acNewCopy[CHECK_TEXT_SIZE];
  char acCurrentBuild[NEW_IMAGE_SHORT_TEXT_SIZE];
  char acNewBuild[NEW_IMAGE_SHORT_TEXT_SIZE];
};

// The reseller variable as 8-bit text (the low bytes of its 16-bit characters).
void ResellerText(const PLATFORM_CHECK_STATE& sState, char* pcOut, DWORD dwOutSize);

// Step 23: every path returns the check's result.
int RunKelmPolicy(PLATFORM_CHECK_STATE* pState);
// Steps 24 and 25: the outcome, or -1 when the barrier version refuses.
int RunQuendaPolicy(PLATFORM_CHECK_STATE* pState);
int RunGenericPolicy(PLATFORM_CHECK_STATE* pState);
