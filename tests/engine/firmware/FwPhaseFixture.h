// A fresh simulated machine with the interface open, and the run's records
// (settings, options, return code, vendor id) at their start-up values.
#pragma once

#include <string>
#include <vector>

#include "base/ArgValue.h"
#include "front/ArgParse.h"
#include "engine/firmware/FirmwareIdentity.h"
#include "base/IniValue.h"
#include "base/PlatformFacts.h"
#include "engine/firmware/PlatformModel.h"
#include "base/ReturnCode.h"
#include "front/kavrit.h"
#include "Sim.h"
#include "generic/smi/smi.h"
#include "base/iniproc/PlatformIni.h"
#include "generic/smi/SessionFixture.h"
#include "support/TempDir.h"

class FwPhaseTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ResetRunRecords();
  }

  void TearDown() override {
    SimStopScreenCapture();
    OvrixRelease();
    ResetRunRecords();
    SessionTest::TearDown();
  }

  // The machine with these machine.ini settings, the interface open, the
  // screen captured and the clock's waits forgotten.
  void Start(const std::vector<std::string>& asSettings = {}) {
    OpenFresh(asSettings);
    OvrixInit();
    SimClearScreenText();
    SimStartScreenCapture();
    SimClearWaits();
  }

  int Identify(OVRIX_SUPPORT_INFO* pInfo) {
    SetArgWordParser(&ParseArg);
    return SMI_IsSupportOvrix(pInfo, &g_sPowerStatus, &g_sArgValue, &m_sGuid, m_acEraseFile, m_acIniDir);
  }

  // For a case that runs the phase twice; each case starts this way anyway.
  static void ResetRunRecords() { ResetRunState(); }

  // The current directory of the case: function 11h writes MODEL.txt there
  // when the log is on, and the source tree is no place for it.
  TempDir m_sRunDir{true};
  GUID m_sGuid = {};
  char m_acEraseFile[1024] = {};
  char m_acIniDir[1024] = {};
};
