// A fresh simulated machine per case, the program's SMI port and value set to
// the machine's, and the screen captured; the settings, the return code and
// the log back at their start-up state afterwards.
#pragma once

#include <string>
#include <vector>

#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "Sim.h"
#include "SimFirmware.h"
#include "SimSmi.h"
#include "generic/smi/SmiBuffer.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/smi/smi.h"
#include "generic/stdlib/dos/DosBrenoxDpmi.h"
#include "base/iniproc/PlatformIni.h"
#include "sim/SimTestMachine.h"
#include "support/TempDir.h"

class FwFuncTest : public SimTestMachine {
 protected:
  void SetUp() override {
    SimTestMachine::SetUp();
    g_sIniValue = INI_VALUE{};
    ResetReturnCode();
    ResetLogState();
    g_iSmiErrorRetry = SMI_ERROR_RETRY_DEFAULT;
    g_iSmiErrorRetryDelay = SMI_ERROR_RETRY_DELAY_DEFAULT;
  }

  void TearDown() override {
    SimStopScreenCapture();
    ResetLogState();
    ResetOvrixState();
    DpmiResetHost();
    SetSmiCmdPort(SMI_DEFAULT_PORT);
    SetSmiCmdValue(SMI_DEFAULT_VALUE);
    g_sIniValue = INI_VALUE{};
    ResetReturnCode();
    g_iSmiErrorRetry = SMI_ERROR_RETRY_DEFAULT;
    g_iSmiErrorRetryDelay = SMI_ERROR_RETRY_DELAY_DEFAULT;
    SimTestMachine::TearDown();
  }

  void OpenFresh(const std::vector<std::string>& asSettings = {}) {
    Open(asSettings);
    SetSmiCmdPort(SimSmiPort());
    SetSmiCmdValue(SimSmiCommandValue());
    SimClearSmiLog();
    SimClearWaits();
    SimStartScreenCapture();
    SimClearScreenText();
  }

  // Interface calls ("$ZYR" in EBX) of one function since the log was cleared.
  std::vector<SIM_SMI_RECORD> CallsOf(uint8_t byFunction) const {
    std::vector<SIM_SMI_RECORD> as;
    for (const SIM_SMI_RECORD& s : SimSmiLog()) {
      if (static_cast<uint8_t>(s.sRegsIn.dwEax >> 8) == byFunction) as.push_back(s);
    }
    return as;
  }
};
