// The shared part of the simulated interface functions: per-function faults
// and the firmware.state file of what the firmware was told.
#include "SimFirmware.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "SimIni.h"
#include "Sim.h"
#include "SimMachine.h"
#include "SimSession.h"
#include "SimStateFile.h"

namespace {

constexpr size_t STATE_MAX_BYTES = 64 * 1024;
constexpr const char* STATE_FILE = "firmware.state";

// One planned failure of a function. The map holds one per function, so planting another replaces
// it and the kinds never combine. The defaults mean "answer status 0 on every call".
struct FAULT {
  bool bUnhandled = false;
  uint8_t byStatus = 0;
  int iTimes = -1;        // -1: always; with dwOnCall: unused
  uint32_t dwOnCall = 0;  // the n-th call of the function (counted from attach), 0: not this kind
};

// Replaced as a whole on attach and detach, so a field added here is reset with the rest.
struct FIRMWARE {
  std::map<uint8_t, FAULT> mFaults;
  std::map<uint8_t, uint32_t> mCalls;
  SIM_FIRMWARE_STATE sState;
  bool bUnsaved = false;  // hook points counted since the file was last written
};

FIRMWARE g_sFirmware;

// True when the fault decides the call: *pbTaken says whether it was answered.
bool ApplyFault(uint8_t byFunction, MACHINE_SMI_REGS* pRegs, bool* pbTaken) {
  auto it = g_sFirmware.mFaults.find(byFunction);
  if (it == g_sFirmware.mFaults.end()) return false;
  FAULT& sFault = it->second;
  if (sFault.dwOnCall != 0) {
    // The guard has already counted the current call, so this compares with its own number. The
    // fault stays in the map afterwards but no longer matches as the count moves on.
    if (g_sFirmware.mCalls[byFunction] != sFault.dwOnCall) return false;
  } else if (sFault.iTimes == 0) {
    // A used-up fault lets the call go on to the real handler.
    return false;
  } else if (sFault.iTimes > 0) {
    // With "*2" the count goes 2, 1, 0 and the third call passes. The always value, -1, never gets
    // here and so is not counted down.
    sFault.iTimes--;
  }
  *pbTaken = !sFault.bUnhandled;
  // An unhandled call leaves AL as the caller set it.
  if (*pbTaken) SimSetAl(pRegs, sFault.byStatus);
  return true;
}

// "unhandled", "STATUS", "STATUS*TIMES" or "STATUS@CALL".
bool ParseFault(const std::string& sText, FAULT* pFault) {
  if (SimEqualsNoCase(sText, "unhandled")) {
    pFault->bUnhandled = true;
    return true;
  }
  // "0x24*3" gives status 24h for three calls, "0x24@3" gives it on the third call only. Without a
  // mark, nMark is npos and the whole text is taken as the status.
  size_t nMark = sText.find_first_of("*@");
  uint64_t qwStatus = 0, qwCount = 0;
  if (!SimParseNumber(sText.substr(0, nMark), &qwStatus) || qwStatus > 0xFF) return false;
  pFault->byStatus = static_cast<uint8_t>(qwStatus);
  if (nMark == std::string::npos) return true;
  // Zero is refused because it means "used up" in iTimes and "not this kind" in dwOnCall. The
  // upper limit keeps the cast to int from going negative, which would read as "always".
  if (!SimParseNumber(sText.substr(nMark + 1), &qwCount) || qwCount == 0 || qwCount > 0x7FFFFFFF) return false;
  if (sText[nMark] == '*') {
    pFault->iTimes = static_cast<int>(qwCount);
  } else {
    pFault->dwOnCall = static_cast<uint32_t>(qwCount);
  }
  return true;
}

// Function 16h reads the key "Smi16h". An absent or empty setting plants no fault and is not an
// error.
bool ReadFault(uint8_t byFunction, std::string* psError) {
  char acKey[8];
  std::snprintf(acKey, sizeof(acKey), "Smi%02Xh", byFunction);
  std::string sText = SimMachineSetting("Faults", acKey, "");
  if (sText.empty()) return true;
  FAULT sFault;
  if (!ParseFault(sText, &sFault)) {
    *psError = std::string("[Faults] ") + acKey + " = " + sText +
               ": expected unhandled, STATUS, STATUS*TIMES or STATUS@CALL";
    return false;
  }
  g_sFirmware.mFaults[byFunction] = sFault;
  return true;
}

std::string StatePath() { return SimStatePath(STATE_FILE); }

// "ID:COUNT,ID:COUNT"; an entry that does not read is left out.
void ParseHookPointCounts(const std::string& sValue, SIM_FIRMWARE_STATE* pState) {
  std::stringstream sList(sValue);
  std::string sItem;
  while (std::getline(sList, sItem, ',')) {
    const size_t nColon = sItem.find(':');
    uint64_t qwId = 0, qwCount = 0;
    // The missing colon must be tested first: npos + 1 wraps to 0, and the whole item would be
    // read as the count.
    if (nColon == std::string::npos || !SimParseNumber(sItem.substr(0, nColon), &qwId) ||
        !SimParseNumber(sItem.substr(nColon + 1), &qwCount) || qwId > UINT32_MAX || qwCount > UINT32_MAX) {
      continue;
    }
    // If an id appears twice, the later count wins.
    pState->mHookPointCounts[static_cast<uint32_t>(qwId)] = static_cast<uint32_t>(qwCount);
  }
}

// Unknown keys, unreadable numbers and values out of range are ignored, so a damaged line costs
// only its own field, which keeps its zero default. HookPoints is handled first because its value
// is a list and would fail the number parse.
void ParseStateLine(const std::string& sKey, const std::string& sValue) {
  SIM_FIRMWARE_STATE& s = g_sFirmware.sState;
  uint64_t qw = 0;
  if (sKey == "HookPoints") {
    ParseHookPointCounts(sValue, &s);
    return;
  }
  if (!SimParseNumber(sValue, &qw)) return;
  if (sKey == "CompleteCount" && qw <= UINT32_MAX) s.dwCompleteCount = static_cast<uint32_t>(qw);
  if (sKey == "CompleteAction" && qw <= 0xFF) s.byCompleteAction = static_cast<uint8_t>(qw);
  if (sKey == "ClearCmos" && qw <= 0xFF) s.byClearCmos = static_cast<uint8_t>(qw);
  if (sKey == "CompleteStatus" && qw <= 0xFF) s.byCompleteStatus = static_cast<uint8_t>(qw);
  // Function 54h returns the index in three bits, below the ROM count.
  if (sKey == "RomIndex" && qw <= 7) s.byRomIndex = static_cast<uint8_t>(qw);
  if (sKey == "LastHookPoint" && qw <= UINT32_MAX) {
    // The presence of the line sets the flag, so a last id of 0 differs from no hook point at all.
    s.bAnyHookPoint = true;
    s.dwLastHookPoint = static_cast<uint32_t>(qw);
  }
}

bool LoadState(std::string* psError) {
  g_sFirmware.sState = SIM_FIRMWARE_STATE{};
  // A machine without the file starts from the zeroed state; only a file that exists but cannot be
  // read is an error.
  if (!SimFileExists(StatePath())) return true;
  std::vector<uint8_t> abyText;
  if (!SimReadWholeFile(StatePath(), STATE_MAX_BYTES, &abyText, psError)) return false;
  std::stringstream sText(std::string(abyText.begin(), abyText.end()));
  std::string sLine;
  while (std::getline(sText, sLine)) {
    size_t nEq = sLine.find('=');
    if (nEq != std::string::npos) ParseStateLine(sLine.substr(0, nEq), sLine.substr(nEq + 1));
  }
  return true;
}

// Writes the lines ParseStateLine reads back, so a new saved field needs a change in both. Counts
// of 2 for id 3 and 1 for id 7 become "HookPoints=3:2,7:1". The recent ids in adwHookPoints are
// not written.
std::string StateText(const SIM_FIRMWARE_STATE& s) {
  std::string sText = "CompleteCount=" + std::to_string(s.dwCompleteCount) + "\n";
  sText += "CompleteAction=" + std::to_string(s.byCompleteAction) + "\n";
  sText += "ClearCmos=" + std::to_string(s.byClearCmos) + "\n";
  sText += "CompleteStatus=" + std::to_string(s.byCompleteStatus) + "\n";
  sText += "RomIndex=" + std::to_string(s.byRomIndex) + "\n";
  sText += "HookPoints=";
  for (auto it = s.mHookPointCounts.begin(); it != s.mHookPointCounts.end(); ++it) {
    if (it != s.mHookPointCounts.begin()) sText += ',';
    sText += std::to_string(it->first);
    sText += ':';
    sText += std::to_string(it->second);
  }
  sText += "\n";
  if (s.bAnyHookPoint) sText += "LastHookPoint=" + std::to_string(s.dwLastHookPoint) + "\n";
  return sText;
}

// Hook points counted since the last save reach the file when the run ends
// or the machine closes; a machine directory removed meanwhile takes nothing.
void SaveUnsavedState() {
  if (!g_sFirmware.bUnsaved || !SimIsMachineOpen() || !SimFileExists(SimMachineDirectory())) return;
  SimFirmwareSaveState();
}

void SaveUnsavedStateAtExit() {
  // Attach runs for each machine opened, but one exit handler is enough: it looks at whatever
  // g_sFirmware holds when the process ends.
  static bool s_bRegistered = false;
  if (s_bRegistered) return;
  s_bRegistered = true;
  std::atexit(SaveUnsavedState);
}

}  // namespace

// Only the low byte changes: EAX 12345678h with 01h becomes 12345601h.
void SimSetAl(MACHINE_SMI_REGS* pRegs, uint8_t byAl) { pRegs->dwEax = (pRegs->dwEax & ~0xFFu) | byAl; }

void SimSetAh(MACHINE_SMI_REGS* pRegs, uint8_t byAh) {
  pRegs->dwEax = (pRegs->dwEax & ~0xFF00u) | uint32_t{byAh} << 8;
}

namespace {

SIM_SMI_HANDLER GuardedHandler(uint8_t byFunction, SIM_SMI_HANDLER pfnHandler) {
  return [byFunction, pfnHandler](SIM_SMI_CALL& sCall) {
    // Counted before anything can decide the call, so faulted and refused calls count too and
    // ApplyFault sees the current call's number. The key is the function alone, so a function
    // registered on two ports shares one count and one fault.
    g_sFirmware.mCalls[byFunction]++;
    bool bTaken = false;
    if (ApplyFault(byFunction, sCall.pRegs, &bTaken)) return bTaken;
    if (SimSessionRefuses(byFunction)) {
      SimSetAl(sCall.pRegs, SIM_ANSWER_ACCESS_PROHIBITED);
      return true;
    }
    return pfnHandler(sCall);
  };
}

}  // namespace

void SimFirmwareRegisterOn(uint16_t wPort, uint8_t byValue, uint8_t byFunction, SIM_SMI_HANDLER pfnHandler) {
  SimRegisterSmiHandler({wPort, byValue, SIM_SIGNATURE_ZYR, byFunction}, GuardedHandler(byFunction, pfnHandler));
}

void SimFirmwareOverride(uint8_t byFunction, SIM_SMI_HANDLER pfnHandler) {
  SimRegisterSmiHandlerFirst({SimSmiPort(), SimSmiCommandValue(), SIM_SIGNATURE_ZYR, byFunction},
                             GuardedHandler(byFunction, pfnHandler));
}

void SimFirmwareRegister(uint8_t byFunction, SIM_SMI_HANDLER pfnHandler) {
  SimFirmwareRegisterOn(SimSmiPort(), SimSmiCommandValue(), byFunction, std::move(pfnHandler));
}

// Changing the state through this reference does not mark it unsaved; the caller has to call
// SimFirmwareSaveState for the change to reach the file.
SIM_FIRMWARE_STATE& SimFirmwareMutableState() { return g_sFirmware.sState; }

bool SimFirmwareSaveState() {
  const std::string sText = StateText(g_sFirmware.sState);
  std::string sError;
  if (SimReplaceFileAtomically(StatePath(), sText.data(), sText.size(), &sError)) {
    // The file is written whole, so any save also takes the pending hook point counts. After a
    // failure the flag stays as it was, and pending counts are tried again on close or exit.
    g_sFirmware.bUnsaved = false;
    return true;
  }
  std::fprintf(stderr, "kavrit: simulated machine: %s\n", sError.c_str());
  return false;
}

void SimFirmwareCountHookPoint(uint32_t dwId) {
  SIM_FIRMWARE_STATE& s = g_sFirmware.sState;
  s.adwHookPoints.push_back(dwId);
  // The 65th id pushes out the oldest; the totals per id below are not affected.
  if (s.adwHookPoints.size() > SIM_HOOK_POINTS_KEPT) s.adwHookPoints.erase(s.adwHookPoints.begin());
  s.mHookPointCounts[dwId]++;
  s.bAnyHookPoint = true;
  s.dwLastHookPoint = dwId;
  g_sFirmware.bUnsaved = true;
}

bool SimFirmwareNumber(const char* pcSection, const char* pcKey, const char* pcDefault, uint64_t qwMax,
                       uint64_t* pqwValue, std::string* psError) {
  std::string sText = SimMachineSetting(pcSection, pcKey, pcDefault);
  // The limit is checked after parsing, so on false *pqwValue may already hold the number that was
  // too large.
  if (SimParseNumber(sText, pqwValue) && *pqwValue <= qwMax) return true;
  *psError = std::string("[") + pcSection + "] " + pcKey + " = " + sText + ": not a number up to " +
             std::to_string(qwMax);
  return false;
}

bool SimFirmwareSize(const char* pcSection, const char* pcKey, const char* pcDefault, uint64_t qwMax,
                     uint64_t* pqwValue, std::string* psError) {
  std::string sText = SimMachineSetting(pcSection, pcKey, pcDefault);
  if (SimParseSize(sText, pqwValue) && *pqwValue <= qwMax) return true;
  *psError = std::string("[") + pcSection + "] " + pcKey + " = " + sText + ": not a size up to " +
             SimFormatSize(qwMax);
  return false;
}

bool SimFirmwareMapList(const char* pcKey, const std::string& sList, bool bTyped, size_t nMax, uint32_t dwExtraMax,
                        uint32_t dwDefaultExtra, std::vector<SIM_MAP_ITEM>* pasItems, std::string* psError) {
  std::stringstream sItems(sList);
  std::string sItem;
  // An empty list succeeds with no entries, but an empty item between two commas has no fields and
  // is refused.
  while (std::getline(sItems, sItem, ',')) {
    std::vector<uint64_t> aqw;
    std::stringstream sFields(sItem);
    std::string sField;
    uint64_t qw = 0;
    bool bGood = true;
    // Index of the address in aqw; the size follows it, then the optional extra field. Untyped
    // "0xE0000:0x1000:2" gives address E0000h, size 1000h and extra 2.
    const size_t nFirst = bTyped ? 1 : 0;
    while (bGood && std::getline(sFields, sField, ':')) {
      // The address and the size are sizes (64K, 1M); the type and the extra field plain numbers.
      const bool bSizeField = aqw.size() == nFirst || aqw.size() == nFirst + 1;
      bGood = (bSizeField ? SimParseSize(sField, &qw) : SimParseNumber(sField, &qw)) && qw <= UINT32_MAX;
      aqw.push_back(qw);
    }
    // The field count is checked before aqw is indexed: three or four fields when typed, two or
    // three when not.
    bGood = bGood && aqw.size() >= nFirst + 2 && aqw.size() <= nFirst + 3 && (!bTyped || aqw[0] < 0xFF) &&
            (aqw.size() == nFirst + 2 || aqw[nFirst + 2] <= dwExtraMax);
    // Entries are appended to what the caller passed in, so nMax limits the total, and entries
    // accepted before a bad one remain.
    if (!bGood || pasItems->size() >= nMax) {
      *psError = std::string("[RomMap] ") + pcKey + ": bad entry \"" + sItem + "\"";
      return false;
    }
    pasItems->push_back({bTyped ? static_cast<uint8_t>(aqw[0]) : uint8_t{0}, static_cast<uint32_t>(aqw[nFirst]),
                         static_cast<uint32_t>(aqw[nFirst + 1]),
                         aqw.size() > nFirst + 2 ? static_cast<uint32_t>(aqw[nFirst + 2]) : dwDefaultExtra});
  }
  return true;
}

bool SimFirmwareHexBytes(const char* pcSection, const char* pcKey, std::vector<uint8_t>* pabyBytes,
                         std::string* psError) {
  std::string sDigits;
  for (char c : SimMachineSetting(pcSection, pcKey, "")) {
    if (c != ' ' && c != ',') sDigits += c;
  }
  pabyBytes->clear();
  // An odd number of digits fails before any byte is stored. "1F,A0" becomes 1FA0 and then the
  // bytes 1Fh and A0h; an empty setting succeeds with no bytes.
  bool bGood = sDigits.size() % 2 == 0;
  for (size_t i = 0; bGood && i < sDigits.size(); i += 2) {
    uint64_t qw = 0;
    bGood = SimParseNumber("0x" + sDigits.substr(i, 2), &qw);
    pabyBytes->push_back(static_cast<uint8_t>(qw));
  }
  if (!bGood) *psError = std::string("[") + pcSection + "] " + pcKey + ": expected hexadecimal byte pairs";
  return bGood;
}

bool SimFirmwareAttach(std::string* psError) {
  // Call counts restart here, which is what STATUS@CALL in the settings counts from.
  g_sFirmware = FIRMWARE{};
  for (int iFunction = 0x00; iFunction <= 0x7F; iFunction++) {
    if (!ReadFault(static_cast<uint8_t>(iFunction), psError)) return false;
  }
  SaveUnsavedStateAtExit();
  return LoadState(psError);
}

void SimFirmwareDetach() {
  // Must come before the reset, which would discard the counts, and while the machine still
  // reports itself open, or nothing is written.
  SaveUnsavedState();
  g_sFirmware = FIRMWARE{};
}

// Replaces any fault the function already had, including one from the settings.
void SimFirmwareFail(uint8_t byFunction, uint8_t byStatus, int iTimes) {
  SimEnsureOpen();
  FAULT sFault;
  sFault.byStatus = byStatus;
  sFault.iTimes = iTimes;
  g_sFirmware.mFaults[byFunction] = sFault;
}

void SimFirmwareFailOnCall(uint8_t byFunction, uint8_t byStatus, uint32_t dwCall) {
  SimEnsureOpen();
  FAULT sFault;
  sFault.byStatus = byStatus;
  // Turns the relative call number into one counted from attach: after five calls, dwCall 1 stores
  // 6, which the next call reaches.
  sFault.dwOnCall = g_sFirmware.mCalls[byFunction] + dwCall;
  g_sFirmware.mFaults[byFunction] = sFault;
}

void SimFirmwareUnhandled(uint8_t byFunction) {
  SimEnsureOpen();
  FAULT sFault;
  sFault.bUnhandled = true;
  g_sFirmware.mFaults[byFunction] = sFault;
}

void SimFirmwareClearFaults() {
  SimEnsureOpen();
  // Faults from the settings go as well, until the next attach; call counts are kept.
  g_sFirmware.mFaults.clear();
}

uint32_t SimFirmwareCallCount(uint8_t byFunction) {
  SimEnsureOpen();
  // Looked up with find so that asking about a function never called adds no entry.
  auto it = g_sFirmware.mCalls.find(byFunction);
  return it == g_sFirmware.mCalls.end() ? 0 : it->second;
}

// Returns a copy that later calls do not change; it includes hook points not yet in the file.
SIM_FIRMWARE_STATE SimFirmwareState() {
  SimEnsureOpen();
  return g_sFirmware.sState;
}
