#include "SimSmi.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Sim.h"
#include "SimMachine.h"

namespace {

struct REGISTERED_HANDLER {
  SIM_SMI_MATCH sMatch;
  SIM_SMI_HANDLER pfnHandler;
};

std::vector<REGISTERED_HANDLER> g_asHandlers;
std::vector<SIM_SMI_RECORD> g_asLog;

bool Matches(const SIM_SMI_MATCH& sMatch, uint16_t wPort, uint8_t byValue, const MACHINE_SMI_REGS& sRegs) {
  if (sMatch.wPort != wPort || sMatch.byValue != byValue) return false;
  if (sMatch.oEbx && *sMatch.oEbx != sRegs.dwEbx) return false;
  return !sMatch.oAh || *sMatch.oAh == static_cast<uint8_t>(sRegs.dwEax >> 8);
}

int Rank(const SIM_SMI_MATCH& sMatch) { return (sMatch.oEbx ? 0 : 2) + (sMatch.oAh ? 0 : 1); }

// g_asHandlers is kept in the order of trial: the most specific match first,
// in the order of registration within each rank. A call costs no allocation.
bool Dispatch(uint16_t wPort, uint8_t byValue, MACHINE_SMI_REGS* pRegs) {
  const MACHINE_SMI_REGS sLoaded = *pRegs;
  for (size_t i = 0; i < g_asHandlers.size(); i++) {
    const REGISTERED_HANDLER& sHandler = g_asHandlers[i];
    if (!Matches(sHandler.sMatch, wPort, byValue, sLoaded)) continue;
    SIM_SMI_CALL sCall{wPort, byValue, pRegs};
    if (sHandler.pfnHandler(sCall)) return true;
    *pRegs = sLoaded;
  }
  return false;
}

// Room for the calls of a large update before the record has to move.
constexpr size_t LOG_RESERVE = 64 * 1024;

}  // namespace

void SimRegisterSmiHandler(const SIM_SMI_MATCH& sMatch, SIM_SMI_HANDLER pfnHandler) {
  auto it = std::upper_bound(g_asHandlers.begin(), g_asHandlers.end(), Rank(sMatch),
                             [](int iRank, const REGISTERED_HANDLER& sHandler) { return iRank < Rank(sHandler.sMatch); });
  g_asHandlers.insert(it, {sMatch, std::move(pfnHandler)});
}

void SimRegisterSmiHandlerFirst(const SIM_SMI_MATCH& sMatch, SIM_SMI_HANDLER pfnHandler) {
  g_asHandlers.insert(g_asHandlers.begin(), {sMatch, std::move(pfnHandler)});
}

uint16_t SimSmiPort() { return SimMachineSettings().wSmiPort; }

uint8_t SimSmiCommandValue() { return SimMachineSettings().bySmiValue; }

bool SimSmiAttach(std::string*) {
  g_asLog.reserve(LOG_RESERVE);
  return true;
}

void SimSmiDetach() {
  g_asHandlers.clear();
  g_asLog.clear();
}

const std::vector<SIM_SMI_RECORD>& SimSmiLog() { return g_asLog; }

void SimClearSmiLog() { g_asLog.clear(); }

// A handler may itself raise an SMI (a firmware part calling another); the
// record is pushed after the dispatch, so the inner one comes first.
void MachineSmi(uint16_t wPort, uint8_t byValue, MACHINE_SMI_REGS* pRegs) {
  SimEnsureOpen();
  SIM_SMI_RECORD sRecord{wPort, byValue, *pRegs, {}, false};
  sRecord.bTaken = Dispatch(wPort, byValue, pRegs);
  sRecord.sRegsOut = *pRegs;
  g_asLog.push_back(sRecord);
}
