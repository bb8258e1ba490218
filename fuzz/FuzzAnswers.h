// A stand-in for one firmware function that answers from the fuzz input: each
// call takes what the firmware leaves behind (the status in AL or AL left as
// the command value, AH, ECX, ESI, EDI) and the bytes it writes into the area
// the program offered, never more than that area holds. Past the input's end
// every call answers success with nothing written, so any dialogue ends.
#pragma once

#include <cstdint>
#include <vector>

#include "FuzzMachine.h"
#include "SimFirmware.h"
#include "SimMemory.h"
#include "generic/smi/dos/SmiCall.h"

// The program's register image keeps what the last call left; a register a
// stand-in does not answer would otherwise carry the previous input's value.
inline void FuzzForgetRegisters() { g_sSmiRegs = {}; }

enum FUZZ_AREA_REGISTER { FUZZ_AREA_NONE, FUZZ_AREA_ESI, FUZZ_AREA_EDI };

// The answers of the current input, shared by the stand-ins of a target.
inline FuzzInput& FuzzAnswerScript() {
  static FuzzInput s_sScript(nullptr, 0);
  return s_sScript;
}
inline void FuzzSetAnswerScript(const std::vector<uint8_t>& aby) {
  static std::vector<uint8_t> s_aby;
  s_aby = aby;
  FuzzAnswerScript() = FuzzInput(s_aby.data(), s_aby.size());
}

// Flag bits of a call's first byte.
constexpr uint8_t FUZZ_ANSWER_UNCHANGED = 0x01;  // AL keeps the command value
constexpr uint8_t FUZZ_ANSWER_ECX = 0x02;
constexpr uint8_t FUZZ_ANSWER_ESI = 0x04;
constexpr uint8_t FUZZ_ANSWER_EDI = 0x08;
constexpr uint8_t FUZZ_ANSWER_AH = 0x10;
constexpr uint8_t FUZZ_ANSWER_AREA = 0x20;

// dwAreaSize: the bytes the program offers at the area register's address;
// dwAreaOffset: where the firmware's answer lies within it.
inline void FuzzScriptFunction(uint8_t byFunction, FUZZ_AREA_REGISTER eArea, uint32_t dwAreaSize,
                               uint32_t dwAreaOffset = 0) {
  SimFirmwareOverride(byFunction, [=](SIM_SMI_CALL& sCall) {
    FuzzInput& sIn = FuzzAnswerScript();
    MACHINE_SMI_REGS* pRegs = sCall.pRegs;
    const uint32_t dwArea = eArea == FUZZ_AREA_ESI ? pRegs->dwEsi : eArea == FUZZ_AREA_EDI ? pRegs->dwEdi : 0;
    const uint8_t byFlags = sIn.Byte();
    const uint8_t byAl = sIn.Byte();
    if (byFlags & FUZZ_ANSWER_AH) SimSetAh(pRegs, sIn.Byte());
    if (byFlags & FUZZ_ANSWER_ECX) pRegs->dwEcx = sIn.Dword();
    if (byFlags & FUZZ_ANSWER_ESI) pRegs->dwEsi = sIn.Dword();
    if (byFlags & FUZZ_ANSWER_EDI) pRegs->dwEdi = sIn.Dword();
    if ((byFlags & FUZZ_ANSWER_AREA) && eArea != FUZZ_AREA_NONE && dwAreaOffset < dwAreaSize) {
      std::vector<uint8_t> aby(sIn.Byte() * 4u);
      for (uint8_t& by : aby) by = sIn.Byte();
      if (aby.size() > dwAreaSize - dwAreaOffset) aby.resize(dwAreaSize - dwAreaOffset);
      if (!aby.empty()) SimPhysWrite(uint64_t{dwArea} + dwAreaOffset, aby.data(), static_cast<uint32_t>(aby.size()));
    }
    if (!(byFlags & FUZZ_ANSWER_UNCHANGED)) SimSetAl(pRegs, byAl);
    return true;
  });
}
