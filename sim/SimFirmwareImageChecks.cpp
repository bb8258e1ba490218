// What the image checks probe beside the interface functions: the software
// SMI 74h of an OEM platform, which answers in the APM status port B3h
// ([Platform] SwSmi74Answer: the byte left there; empty: the SMI goes
// unhandled and the port keeps what the program wrote).
#include <string>

#include "SimFirmware.h"
#include "SimMachine.h"
#include "SimPorts.h"
#include "SimSmi.h"

namespace {

constexpr uint8_t SW_SMI_PROBE = 0x74;

bool g_bAnswer74 = false;
uint8_t g_byAnswer74 = 0;

}  // namespace

bool SimFirmwareImageChecksAttach(std::string* psError) {
  g_bAnswer74 = !SimMachineSetting("Platform", "SwSmi74Answer", "").empty();
  if (!g_bAnswer74) return true;
  uint64_t qwAnswer = 0;
  if (!SimFirmwareNumber("Platform", "SwSmi74Answer", "0", 0xFF, &qwAnswer, psError)) return false;
  g_byAnswer74 = static_cast<uint8_t>(qwAnswer);
  SimRegisterSmiHandler({SimSmiPort(), SW_SMI_PROBE, std::nullopt, std::nullopt}, [](SIM_SMI_CALL&) {
    SimPortWrite(SIM_APM_STATUS_PORT, g_byAnswer74, 1);
    return true;
  });
  return true;
}

void SimFirmwareImageChecksDetach() {
  g_bAnswer74 = false;
  g_byAnswer74 = 0;
}
