// The firmware's command buffer session and reserved buffer.
//
// A program locks the interface (81h) and gets a token; every call it makes
// while it holds the lock carries the token in EBX; sensitive calls run after
// a level raise (84h), the password level with the password as a blob in
// memory; the unlock (82h) carries "$ZYR" and hands the signature back.
// Firmware parts that match "$ZYR" in EBX need not know the session: a call
// with the holder's token is handed to them with "$ZYR" in its place.
#include "SimSession.h"

#include <cstdio>
#include <map>
#include <string>

#include "Sim.h"
#include "SimFirmware.h"
#include "SimIni.h"
#include "SimMachine.h"
#include "SimMemory.h"
#include "SimSmi.h"

namespace {

constexpr uint32_t LEVEL_PASSWORD = 0x20;
constexpr uint32_t LEVELS_WITHOUT_PASSWORD = 0x04 | 0x08 | 0x10 | 0x40;
constexpr uint32_t PASSWORD_MAX_CHARS = 256;
constexpr uint32_t RESERVED_MAX_SIZE = 8 * 1024 * 1024;
// The functions that change the flash, its variables or what the firmware
// does next: the writes of blocks and variables, completion, the model-check
// hand-off and the secure writers' functions.
constexpr uint8_t SENSITIVE_FUNCTIONS[] = {0x01, 0x02, 0x03, 0x15, 0x16, 0x18, 0x1B,
                                           0x20, 0x31, 0x32, 0x42, 0x4A, 0x51, 0x62};

struct FAULT {
  uint8_t byStatus;
  int iTimes;  // -1: always
};

struct SESSION {
  bool bEnabled = false;
  uint32_t dwLevels = 0;
  std::string sPassword;
  bool bOtherHolder = false;
  bool bLocked = false;
  uint32_t dwToken = SIM_SIGNATURE_ZYR;
  uint8_t byLevel = 0;
  bool bPasswordProven = false;  // a raise to the password level succeeded in this run
  bool bHandingOn = false;  // a call under the holder's token is with the firmware
  uint32_t dwNextToken = 0;
  uint32_t dwLastBlobAddress = 0;
  uint32_t dwReservedAddress = 0;
  uint32_t dwReservedSize = 0;
  uint32_t dwImageAddress = 0;
  uint32_t dwImageSize = 0;
  std::map<uint8_t, FAULT> mFaults;
  std::vector<SIM_SESSION_CALL> asCalls;
};

SESSION g_sSession;

uint32_t NewToken() {
  uint32_t dwToken;
  do {
    dwToken = 0x5E550000u + (++g_sSession.dwNextToken & 0xFFFF);
  } while (dwToken == SIM_SIGNATURE_ZYR || dwToken == SIM_OTHER_HOLDER_TOKEN);
  return dwToken;
}

// True when a fault answered the call.
bool AnsweredByFault(uint8_t byFunction, MACHINE_SMI_REGS* pRegs) {
  auto it = g_sSession.mFaults.find(byFunction);
  if (it == g_sSession.mFaults.end() || it->second.iTimes == 0) return false;
  if (it->second.iTimes > 0) it->second.iTimes--;
  SimSetAl(pRegs, it->second.byStatus);
  return true;
}

uint32_t OfferedLevels() { return g_sSession.dwLevels | (g_sSession.sPassword.empty() ? 0 : LEVEL_PASSWORD); }

bool HeldBy(uint32_t dwEbx) { return g_sSession.bLocked && dwEbx == g_sSession.dwToken; }

void Unlock() {
  g_sSession.bLocked = false;
  g_sSession.dwToken = SIM_SIGNATURE_ZYR;
  g_sSession.byLevel = 0;
}

// {u32 byte length with the NUL, UCS-2LE characters, 0000h}; each byte of the
// configured password is one character, as the program widens it.
bool BlobMatchesPassword(uint32_t dwAddress) {
  uint32_t dwLength = 0;
  if (dwAddress == 0 || !SimPhysRead(dwAddress, &dwLength, 4)) return false;
  if (dwLength < 2 || dwLength % 2 != 0 || dwLength > 2 * (PASSWORD_MAX_CHARS + 1)) return false;
  std::vector<uint8_t> abyText(dwLength);
  if (!SimPhysRead(uint64_t{dwAddress} + 4, abyText.data(), dwLength)) return false;
  const std::string& sPassword = g_sSession.sPassword;
  if (dwLength != 2 * (sPassword.size() + 1)) return false;
  for (size_t i = 0; i <= sPassword.size(); i++) {
    uint16_t wExpected = i < sPassword.size() ? static_cast<uint8_t>(sPassword[i]) : 0;
    uint16_t wGiven = static_cast<uint16_t>(abyText[2 * i] | abyText[2 * i + 1] << 8);
    if (wGiven != wExpected) return false;
  }
  return true;
}

bool SessionCommon(uint8_t byFunction, MACHINE_SMI_REGS* pRegs) {
  if (AnsweredByFault(byFunction, pRegs)) return true;
  if (!g_sSession.bEnabled) {
    SimSetAl(pRegs, SIM_ANSWER_NOT_SUPPORTED);
    return true;
  }
  return false;
}

bool GetAuthStatus(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  if (SessionCommon(0x80, pRegs)) return true;
  pRegs->dwEcx = OfferedLevels();
  bool bOther = g_sSession.bOtherHolder || (g_sSession.bLocked && pRegs->dwEbx != g_sSession.dwToken);
  SimSetAl(pRegs, bOther ? SIM_SESSION_ACCESS_DENIED : SIM_ANSWER_SUCCESS);
  return true;
}

bool Lock(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  if (SessionCommon(0x81, pRegs)) return true;
  if (g_sSession.bOtherHolder || g_sSession.bLocked) {
    SimSetAl(pRegs, SIM_SESSION_ACCESS_DENIED);
    return true;
  }
  g_sSession.bLocked = true;
  g_sSession.byLevel = 0;
  g_sSession.dwToken = NewToken();
  pRegs->dwEbx = g_sSession.dwToken;
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
  return true;
}

// The unlock carries the signature, not the token: whoever holds the lock
// that this program can see is released.
bool UnlockCall(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  if (SessionCommon(0x82, pRegs)) return true;
  if (g_sSession.bOtherHolder) {
    SimSetAl(pRegs, SIM_SESSION_ACCESS_DENIED);
    return true;
  }
  Unlock();
  pRegs->dwEbx = SIM_SIGNATURE_ZYR;
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
  return true;
}

uint8_t RaiseLevel(uint32_t dwLevel, uint32_t dwBlob) {
  bool bSingleOffered = dwLevel != 0 && (dwLevel & (dwLevel - 1)) == 0 && (OfferedLevels() & dwLevel) != 0;
  if (!bSingleOffered) return SIM_SESSION_LEVEL_NOT_OFFERED;
  if (dwLevel == LEVEL_PASSWORD) {
    g_sSession.dwLastBlobAddress = dwBlob;
    if (!BlobMatchesPassword(dwBlob)) return SIM_SESSION_ACCESS_DENIED;
    g_sSession.bPasswordProven = true;
  }
  g_sSession.byLevel = static_cast<uint8_t>(dwLevel);
  g_sSession.dwToken = NewToken();
  return SIM_ANSWER_SUCCESS;
}

bool ChangeAuth(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  if (SessionCommon(0x84, pRegs)) return true;
  if (g_sSession.bOtherHolder) {
    pRegs->dwEbx = SIM_OTHER_HOLDER_TOKEN;
    SimSetAl(pRegs, SIM_SESSION_ACCESS_DENIED);
    return true;
  }
  // Level 0 with the signature and no lock is the start-up probe: the session
  // exists and nobody holds it.
  if (pRegs->dwEcx == 0 && !g_sSession.bLocked && pRegs->dwEbx == SIM_SIGNATURE_ZYR) {
    SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
    return true;
  }
  if (!HeldBy(pRegs->dwEbx)) {
    SimSetAl(pRegs, SIM_SESSION_ACCESS_DENIED);
    return true;
  }
  uint8_t byAnswer = SIM_ANSWER_SUCCESS;
  if (pRegs->dwEcx == 0) {
    g_sSession.byLevel = 0;
    g_sSession.dwToken = NewToken();
  } else {
    byAnswer = RaiseLevel(pRegs->dwEcx, pRegs->dwEsi);
  }
  pRegs->dwEbx = g_sSession.dwToken;
  SimSetAl(pRegs, byAnswer);
  return true;
}

bool GetReservedMemory(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  if (AnsweredByFault(0x83, pRegs)) return true;
  if (g_sSession.dwReservedAddress == 0) {
    SimSetAl(pRegs, SIM_ANSWER_NOT_SUPPORTED);
    return true;
  }
  pRegs->dwEcx = g_sSession.dwReservedAddress;
  pRegs->dwEdx = g_sSession.dwReservedSize;
  pRegs->dwEsi = g_sSession.dwImageAddress;
  pRegs->dwEdi = g_sSession.dwImageSize;
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
  return true;
}

// A call with the holder's token goes on to whichever part takes it with the
// signature; the answer comes back with the token in EBX.
bool HandOnUnderToken(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  if (!HeldBy(pRegs->dwEbx)) return false;
  MACHINE_SMI_REGS sInner = *pRegs;
  sInner.dwEbx = SIM_SIGNATURE_ZYR;
  g_sSession.bHandingOn = true;
  MachineSmi(sCall.wPort, sCall.byValue, &sInner);
  g_sSession.bHandingOn = false;
  if (SimSmiLog().empty() || !SimSmiLog().back().bTaken) return false;
  g_sSession.asCalls.push_back({static_cast<uint8_t>(pRegs->dwEax >> 8), g_sSession.byLevel});
  if (sInner.dwEbx == SIM_SIGNATURE_ZYR) sInner.dwEbx = g_sSession.dwToken;
  *pRegs = sInner;
  return true;
}

// "STATUS" (always) or "STATUS*TIMES".
bool ReadFault(uint8_t byFunction, std::string* psError) {
  char acKey[8];
  std::snprintf(acKey, sizeof(acKey), "Smi%02Xh", byFunction);
  std::string sText = SimMachineSetting("Faults", acKey, "");
  if (sText.empty()) return true;
  size_t nStar = sText.find('*');
  uint64_t qwStatus = 0, qwTimes = 0;
  bool bGood = SimParseNumber(sText.substr(0, nStar), &qwStatus) && qwStatus <= 0xFF;
  if (bGood && nStar != std::string::npos) bGood = SimParseNumber(sText.substr(nStar + 1), &qwTimes) && qwTimes > 0 && qwTimes <= 0x7FFFFFFF;
  if (!bGood) {
    *psError = std::string("[Faults] ") + acKey + " = " + sText + ": expected STATUS or STATUS*TIMES";
    return false;
  }
  g_sSession.mFaults[byFunction] = {static_cast<uint8_t>(qwStatus), nStar == std::string::npos ? -1 : static_cast<int>(qwTimes)};
  return true;
}

bool ReadSessionSettings(std::string* psError) {
  uint64_t qwEnabled, qwLevels, qwOther;
  if (!SimFirmwareNumber("Session", "Enabled", "1", 1, &qwEnabled, psError) ||
      !SimFirmwareNumber("Session", "Levels", "0x04", 0xFF, &qwLevels, psError) ||
      !SimFirmwareNumber("Session", "OtherHolder", "0", 1, &qwOther, psError)) {
    return false;
  }
  if ((qwLevels & ~uint64_t{LEVELS_WITHOUT_PASSWORD}) != 0) {
    *psError = "[Session] Levels: only the bits 04h, 08h, 10h and 40h (20h comes with Password)";
    return false;
  }
  g_sSession.bEnabled = qwEnabled != 0;
  g_sSession.dwLevels = static_cast<uint32_t>(qwLevels);
  g_sSession.bOtherHolder = qwOther != 0;
  g_sSession.sPassword = SimMachineSetting("Session", "Password", "");
  if (g_sSession.sPassword.size() > PASSWORD_MAX_CHARS) {
    *psError = "[Session] Password: longer than " + std::to_string(PASSWORD_MAX_CHARS) + " characters";
    return false;
  }
  if (!g_sSession.sPassword.empty() && !g_sSession.bEnabled) {
    *psError = "[Session] Password: needs Enabled = 1 (only the session can carry the password)";
    return false;
  }
  return true;
}

bool PlaceReservedBuffer(std::string* psError) {
  uint64_t qwEnabled, qwSize, qwImageSize;
  if (!SimFirmwareNumber("ReservedBuffer", "Enabled", "1", 1, &qwEnabled, psError) ||
      !SimFirmwareSize("ReservedBuffer", "Size", "1M", RESERVED_MAX_SIZE, &qwSize, psError) ||
      !SimFirmwareSize("ReservedBuffer", "ImageSize", "0", RESERVED_MAX_SIZE, &qwImageSize, psError)) {
    return false;
  }
  if (qwEnabled == 0) return true;
  if (qwSize == 0) {
    *psError = "[ReservedBuffer] Size: 0 with Enabled = 1";
    return false;
  }
  g_sSession.dwReservedSize = static_cast<uint32_t>(qwSize);
  g_sSession.dwReservedAddress = SimReserveFirmwareMemory(g_sSession.dwReservedSize);
  if (qwImageSize != 0) {
    g_sSession.dwImageSize = static_cast<uint32_t>(qwImageSize);
    g_sSession.dwImageAddress = SimReserveFirmwareMemory(g_sSession.dwImageSize);
  }
  if (g_sSession.dwReservedAddress == 0 || (qwImageSize != 0 && g_sSession.dwImageAddress == 0)) {
    *psError = "[ReservedBuffer]: the firmware's memory range is used up";
    return false;
  }
  return true;
}

}  // namespace

bool SimSessionAttach(std::string* psError) {
  g_sSession = SESSION{};
  if (!ReadSessionSettings(psError) || !PlaceReservedBuffer(psError)) return false;
  for (uint8_t byFunction = 0x80; byFunction <= 0x84; byFunction++) {
    if (!ReadFault(byFunction, psError)) return false;
  }
  const uint16_t wPort = SimSmiPort();
  const uint8_t byValue = SimSmiCommandValue();
  SimRegisterSmiHandler({wPort, byValue, std::nullopt, 0x80}, GetAuthStatus);
  SimRegisterSmiHandler({wPort, byValue, std::nullopt, 0x81}, Lock);
  SimRegisterSmiHandler({wPort, byValue, std::nullopt, 0x82}, UnlockCall);
  SimRegisterSmiHandler({wPort, byValue, std::nullopt, 0x83}, GetReservedMemory);
  SimRegisterSmiHandler({wPort, byValue, std::nullopt, 0x84}, ChangeAuth);
  SimRegisterSmiHandler({wPort, byValue, std::nullopt, std::nullopt}, HandOnUnderToken);
  return true;
}

void SimSessionDetach() { g_sSession = SESSION{}; }

SIM_SESSION_STATE SimSessionState() {
  SimEnsureOpen();
  return {g_sSession.bLocked,           g_sSession.dwToken,           g_sSession.byLevel,
          g_sSession.dwLastBlobAddress, g_sSession.dwReservedAddress, g_sSession.dwReservedSize};
}

const std::vector<SIM_SESSION_CALL>& SimSessionCalls() {
  SimEnsureOpen();
  return g_sSession.asCalls;
}

bool SimSessionRefuses(uint8_t byFunction) {
  if (g_sSession.sPassword.empty()) return false;
  bool bSensitive = false;
  for (uint8_t bySensitive : SENSITIVE_FUNCTIONS) bSensitive = bSensitive || bySensitive == byFunction;
  return bSensitive && !(g_sSession.bHandingOn && g_sSession.byLevel == LEVEL_PASSWORD);
}

bool SimSessionPasswordProven() { return g_sSession.sPassword.empty() || g_sSession.bPasswordProven; }

void SimSessionSetOtherHolder(bool bHolds) {
  SimEnsureOpen();
  g_sSession.bOtherHolder = bHolds;
}

void SimSessionFail(uint8_t byFunction, uint8_t byStatus, int iTimes) {
  SimEnsureOpen();
  g_sSession.mFaults[byFunction] = {byStatus, iTimes};
}
