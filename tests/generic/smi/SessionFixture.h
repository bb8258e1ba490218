// A fresh simulated machine and a fresh interface state for each case: the
// program's SMI port and value are the machine's, as a successful search sets them.
#pragma once

#include <string>
#include <vector>

#include "Sim.h"
#include "SimSmi.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/smi/smi.h"
#include "generic/stdlib/dos/DosBrenoxDpmi.h"
#include "sim/SimTestMachine.h"

class SessionTest : public SimTestMachine {
 protected:
  void TearDown() override {
    ResetOvrixState();
    DpmiResetHost();
    SetSmiCmdPort(SMI_DEFAULT_PORT);
    SetSmiCmdValue(SMI_DEFAULT_VALUE);
    SimTestMachine::TearDown();
  }

  // May be called more than once in a case: each call is a new machine.
  void OpenFresh(const std::vector<std::string>& asSettings = {}) {
    SimResetMachine();
    ResetOvrixState();
    DpmiResetHost();
    m_sDir = m_sRoot + "/machine" + std::to_string(++m_iMachines);
    Open(asSettings);
    SetSmiCmdPort(SimSmiPort());
    SetSmiCmdValue(SimSmiCommandValue());
    SimClearSmiLog();
  }

  int m_iMachines = 0;
};
