// The platform's HDCP key store: 446 bytes behind the "$PDR" doors (AL 53h
// reads the key into the buffer at ESI, AL 51h writes it from there), kept in
// hdcp.bin and replaced whole on every write.
#include <cstdio>
#include <string>
#include <vector>

#include "SimIni.h"
#include "SimMachine.h"
#include "SimMemory.h"
#include "SimSession.h"
#include "SimSmi.h"
#include "SimStateFile.h"

namespace {

constexpr uint32_t HDCP_KEY_BYTES = 446;
constexpr uint8_t HDCP_READ = 0x53;
constexpr uint8_t HDCP_WRITE = 0x51;
constexpr uint32_t HDCP_SIGNATURE = SimSignatureLowFirst("$PDR");
constexpr uint8_t ANSWER_SUCCESS = 0x00;
constexpr uint8_t ANSWER_ACCESS_PROHIBITED = 0x01;
constexpr uint8_t ANSWER_BAD_REQUEST = 0xEF;
constexpr uint8_t ANSWER_STORE_FAILED = 0xFF;

std::vector<uint8_t> g_abyKey;

std::string KeyPath() { return SimStatePath("hdcp.bin"); }

// The key the platform leaves the factory with, until one is written.
std::vector<uint8_t> FactoryKey() {
  std::vector<uint8_t> aby(HDCP_KEY_BYTES);
  for (uint32_t i = 0; i < HDCP_KEY_BYTES; i++) aby[i] = static_cast<uint8_t>(i * 13 + 7);
  return aby;
}

// A [Faults] key "HdcpReadFail" or "HdcpWriteFail": the status byte to answer
// instead of doing the work; 0 or absent: none.
uint8_t FaultAnswer(const char* pcKey) {
  uint64_t qwValue = 0;
  if (!SimParseNumber(SimMachineSetting("Faults", pcKey, "0"), &qwValue) || qwValue > 0xFF) return 0;
  return static_cast<uint8_t>(qwValue);
}

void Answer(SIM_SMI_CALL& sCall, uint8_t byStatus) {
  sCall.pRegs->dwEax = (sCall.pRegs->dwEax & 0xFFFFFF00u) | byStatus;
}

uint8_t ReadKey(uint32_t dwBuffer) {
  if (uint8_t byFault = FaultAnswer("HdcpReadFail")) return byFault;
  return SimPhysWrite(dwBuffer, g_abyKey.data(), HDCP_KEY_BYTES) ? ANSWER_SUCCESS : ANSWER_BAD_REQUEST;
}

// The door carries no session token: with an interface password the key is
// kept only once the password was proven in this run.
uint8_t WriteKey(uint32_t dwBuffer) {
  if (uint8_t byFault = FaultAnswer("HdcpWriteFail")) return byFault;
  if (!SimSessionPasswordProven()) return ANSWER_ACCESS_PROHIBITED;
  std::vector<uint8_t> abyKey(HDCP_KEY_BYTES);
  if (!SimPhysRead(dwBuffer, abyKey.data(), HDCP_KEY_BYTES)) return ANSWER_BAD_REQUEST;
  // A store that keeps the key otherwise than it was given: the tool's
  // read-back must notice.
  if (SimMachineSetting("Faults", "HdcpStoreDiffers", "0") == "1") abyKey[0] = static_cast<uint8_t>(~abyKey[0]);
  std::string sError;
  if (!SimReplaceFileAtomically(KeyPath(), abyKey.data(), abyKey.size(), &sError)) {
    std::fprintf(stderr, "kavrit: simulated machine: HDCP key not saved: %s\n", sError.c_str());
    return ANSWER_STORE_FAILED;
  }
  g_abyKey = abyKey;
  return ANSWER_SUCCESS;
}

void RegisterDoor(uint8_t byCommand) {
  SimRegisterSmiHandler({SimSmiPort(), byCommand, HDCP_SIGNATURE, std::nullopt}, [byCommand](SIM_SMI_CALL& sCall) {
    if (static_cast<uint8_t>(sCall.pRegs->dwEcx) != 1) {
      Answer(sCall, ANSWER_BAD_REQUEST);
    } else {
      Answer(sCall, byCommand == HDCP_READ ? ReadKey(sCall.pRegs->dwEsi) : WriteKey(sCall.pRegs->dwEsi));
    }
    return true;
  });
}

}  // namespace

bool SimHdcpAttach(std::string* psError) {
  std::string sPresent = SimMachineSetting("Hdcp", "Present", "1");
  if (sPresent != "0" && sPresent != "1") {
    *psError = "[Hdcp] Present = \"" + sPresent + "\": expected 0 or 1";
    return false;
  }
  if (sPresent == "0") return true;
  g_abyKey = FactoryKey();
  if (SimFileExists(KeyPath())) {
    std::vector<uint8_t> abyStored;
    if (!SimReadWholeFile(KeyPath(), HDCP_KEY_BYTES, &abyStored, psError)) return false;
    if (abyStored.size() != HDCP_KEY_BYTES) {
      *psError = KeyPath() + " holds " + std::to_string(abyStored.size()) + " bytes, not 446";
      return false;
    }
    g_abyKey = abyStored;
  }
  RegisterDoor(HDCP_READ);
  RegisterDoor(HDCP_WRITE);
  return true;
}

void SimHdcpDetach() { g_abyKey.clear(); }
