// The simulated firmware's SMI dispatcher. An SMI is matched on the port, then
// the command value in AL, then the signature in EBX, and only then on the
// function number in AH: a door's command byte may equal some function number,
// so the function number alone never picks a handler.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "MachineIf.h"

struct SIM_SMI_CALL {
  uint16_t wPort;
  uint8_t byValue;          // the byte written to the port
  MACHINE_SMI_REGS* pRegs;  // as loaded; the handler leaves its answer here
};

// True when the handler took the SMI. A handler that declines must leave the
// registers alone; the next matching handler is tried.
using SIM_SMI_HANDLER = std::function<bool(SIM_SMI_CALL& sCall)>;

struct SIM_SMI_MATCH {
  uint16_t wPort;
  uint8_t byValue;
  std::optional<uint32_t> oEbx;  // empty: any EBX (a session token, for instance)
  std::optional<uint8_t> oAh;    // empty: any function number
};

// Handlers are registered by the firmware parts on attach and forgotten on
// detach. Among those that match, one naming the EBX comes before one that
// does not, then one naming AH before one that does not, then the earlier.
void SimRegisterSmiHandler(const SIM_SMI_MATCH& sMatch, SIM_SMI_HANDLER pfnHandler);
// The same, ahead of every handler registered so far: a test standing in for
// a part of the firmware is asked before that part.
void SimRegisterSmiHandlerFirst(const SIM_SMI_MATCH& sMatch, SIM_SMI_HANDLER pfnHandler);

// The interface's own port and command value, as machine.ini gives them.
uint16_t SimSmiPort();
uint8_t SimSmiCommandValue();

// "$ZYR" as the interface carries it in EBX: '$' in the top byte.
constexpr uint32_t SimSignatureHighFirst(const char acText[5]) {
  return uint32_t{static_cast<uint8_t>(acText[0])} << 24 | uint32_t{static_cast<uint8_t>(acText[1])} << 16 |
         uint32_t{static_cast<uint8_t>(acText[2])} << 8 | static_cast<uint8_t>(acText[3]);
}
// "$PDR" as the doors that store it in memory order carry it: '$' in the low byte.
constexpr uint32_t SimSignatureLowFirst(const char acText[5]) {
  return uint32_t{static_cast<uint8_t>(acText[3])} << 24 | uint32_t{static_cast<uint8_t>(acText[2])} << 16 |
         uint32_t{static_cast<uint8_t>(acText[1])} << 8 | static_cast<uint8_t>(acText[0]);
}
