#include "generic/smi/dos/SmiCall.h"

#include <initializer_list>

#include "generic/smi/dos/SmiPort.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "machine/MachineIf.h"

SMI_REGISTER_IMAGE g_sSmiRegs = {};

namespace {

// Checks the size only. SmiWritePort fills the machine's structure by position, so the field order
// has to stay ESI, EDI, ECX, EDX, EAX, EBX as well.
static_assert(sizeof(SMI_REGISTERS) == sizeof(MACHINE_SMI_REGS), "the record is the machine's register set");

// The processor's general registers between SMIs.
SMI_REGISTERS g_sProcessor = {};
SMI_SESSION_WRAP s_sSessionWrap = {};

// Replaces bits 0-7 and keeps the rest: 0x12345678 with 0xAB becomes 0x123456AB.
void SetLowByte(DWORD* pdwReg, BYTE byValue) { *pdwReg = (*pdwReg & 0xFFFFFF00u) | byValue; }
// Replaces bits 8-15, the AH or CH part: 0x12345678 with 0xAB becomes 0x1234AB78.
void SetHighByte(DWORD* pdwReg, BYTE byValue) { *pdwReg = (*pdwReg & 0xFFFF00FFu) | DWORD{byValue} << 8; }
void SetLowWord(DWORD* pdwReg, WORD wValue) { *pdwReg = (*pdwReg & 0xFFFF0000u) | wValue; }
BYTE LowByte(DWORD dwReg) { return static_cast<BYTE>(dwReg); }
BYTE HighByte(DWORD dwReg) { return static_cast<BYTE>(dwReg >> 8); }

// --- The stub table ---------------------------------------------------------

// A register (or part of one) that a stub loads before the SMI.
enum STUB_REG : BYTE { LOAD_NONE, LOAD_ESI, LOAD_EDI, LOAD_ECX, LOAD_CL, LOAD_CH, LOAD_FORCE };
// Where a load's value comes from: an argument by position, or a constant.
constexpr signed char ARG_ZERO = -1;
// The constants are negative so that they cannot collide with argument positions, which count from
// 0.
constexpr signed char ARG_ONE = -2;
// A register part a stub stores into its slot after the SMI.
enum STUB_OUT : BYTE { OUT_NONE, OUT_AH, OUT_CL, OUT_CH, OUT_ECX, OUT_ESI, OUT_EDI };
// The POST code: a fixed byte, none, or the status byte itself.
constexpr short POST_NONE = -1;
// The field is a short because a BYTE could not hold these negative marks beside the codes 00h to
// FFh.
constexpr short POST_STATUS = -2;

struct STUB_LOAD {
  STUB_REG eReg;
  signed char iSource;
};

struct STUB_SPEC {
  BYTE byFunction;
  // Rows may list fewer than four loads: the remaining entries are zero-filled, which makes them
  // LOAD_NONE, and both load loops pass over them. The outputs below end in OUT_NONE the same way.
  STUB_LOAD asLoads[4];
  STUB_OUT aeOutputs[3];
  short iPost;
  bool bWait;
};

DWORD SourceValue(signed char iSource, std::initializer_list<DWORD> adwArgs) {
  // The negative marks must be handled before the cast to size_t, which would turn them into huge
  // positions. A position beyond the list gives 0, which also covers zero-filled entries when a
  // stub passes no arguments.
  if (iSource == ARG_ZERO) return 0;
  if (iSource == ARG_ONE) return 1;
  return static_cast<size_t>(iSource) < adwArgs.size() ? adwArgs.begin()[iSource] : 0;
}

// Step 1: the inputs go into their slots; slots the function does not use keep
// what they held.
void WriteStubInputs(const STUB_SPEC& sSpec, std::initializer_list<DWORD> adwArgs) {
  for (const STUB_LOAD& sLoad : sSpec.asLoads) {
    DWORD dwValue = SourceValue(sLoad.iSource, adwArgs);
    switch (sLoad.eReg) {
      case LOAD_ESI: g_sSmiRegs.dwEsi = dwValue; break;
      case LOAD_EDI: g_sSmiRegs.dwEdi = dwValue; break;
      case LOAD_ECX: g_sSmiRegs.dwEcx = dwValue; break;
      case LOAD_CL: g_sSmiRegs.byCl = static_cast<BYTE>(dwValue); break;
      case LOAD_CH: g_sSmiRegs.byCh = static_cast<BYTE>(dwValue); break;
      // Places the flag's low 16 bits in the upper half of EDX: 1 becomes 0x00010000. The port has
      // its own slot, wDx, and joins only when the processor is loaded.
      case LOAD_FORCE: g_sSmiRegs.dwEdx = dwValue << 16; break;
      case LOAD_NONE: break;
    }
  }
  // Has to be written again for each call, because SmiSessionEnter may have put a session token in
  // this slot during the last one.
  g_sSmiRegs.dwEbx = OVRIX_SIGNATURE;
  g_sSmiRegs.byAl = static_cast<BYTE>(g_wSmiValue);
  g_sSmiRegs.wDx = g_wSmiPort;
}

// Step 3: only the stub's own registers; the others keep whatever the processor
// held. The force flag loads all of EDX before DX takes the port.
void LoadStubRegisters(const STUB_SPEC& sSpec) {
  for (const STUB_LOAD& sLoad : sSpec.asLoads) {
    switch (sLoad.eReg) {
      case LOAD_ESI: g_sProcessor.dwEsi = g_sSmiRegs.dwEsi; break;
      case LOAD_EDI: g_sProcessor.dwEdi = g_sSmiRegs.dwEdi; break;
      case LOAD_ECX: g_sProcessor.dwEcx = g_sSmiRegs.dwEcx; break;
      // Only CL changes here; bits 8-31 of ECX reach the firmware as the processor last held them.
      // LOAD_CH likewise leaves the other 24 bits alone.
      case LOAD_CL: SetLowByte(&g_sProcessor.dwEcx, g_sSmiRegs.byCl); break;
      case LOAD_CH: SetHighByte(&g_sProcessor.dwEcx, g_sSmiRegs.byCh); break;
      case LOAD_FORCE: g_sProcessor.dwEdx = g_sSmiRegs.dwEdx; break;
      case LOAD_NONE: break;
    }
  }
  // Function and command value share the low word of EAX: function 15h with command value 5Ah
  // gives 155Ah there, and bits 16-31 keep their old contents.
  SetHighByte(&g_sProcessor.dwEax, sSpec.byFunction);
  SetLowByte(&g_sProcessor.dwEax, g_sSmiRegs.byAl);
  g_sProcessor.dwEbx = g_sSmiRegs.dwEbx;
  // Must follow the loop, since LOAD_FORCE replaces the whole of EDX and would wipe out the port.
  // With flag 1 and port B2h the result is 0x000100B2; without a force load the upper half is
  // whatever was there before.
  SetLowWord(&g_sProcessor.dwEdx, g_sSmiRegs.wDx);
}

// Step 4.
void StoreStubOutputs(const STUB_SPEC& sSpec) {
  // AL is stored for every function because it is the status; the row names only the additional
  // outputs.
  g_sSmiRegs.byAl = LowByte(g_sProcessor.dwEax);
  for (STUB_OUT eOut : sSpec.aeOutputs) {
    switch (eOut) {
      case OUT_AH: g_sSmiRegs.byAh = HighByte(g_sProcessor.dwEax); break;
      // Goes to the byte slot and leaves dwEcx as it was, so a stub that reports CL cannot read it
      // from the ECX slot.
      case OUT_CL: g_sSmiRegs.byCl = LowByte(g_sProcessor.dwEcx); break;
      case OUT_CH: g_sSmiRegs.byCh = HighByte(g_sProcessor.dwEcx); break;
      case OUT_ECX: g_sSmiRegs.dwEcx = g_sProcessor.dwEcx; break;
      case OUT_ESI: g_sSmiRegs.dwEsi = g_sProcessor.dwEsi; break;
      case OUT_EDI: g_sSmiRegs.dwEdi = g_sProcessor.dwEdi; break;
      case OUT_NONE: break;
    }
  }
}

// Runs after StoreStubOutputs, because POST_STATUS takes the status from the AL slot.
void WritePostCode(const STUB_SPEC& sSpec) {
  if (sSpec.iPost == POST_NONE) return;
  BYTE byCode = sSpec.iPost == POST_STATUS ? g_sSmiRegs.byAl : static_cast<BYTE>(sSpec.iPost);
  ZYRIoWrite8(POST_CODE_PORT, byCode);
}

// One stub call; false when no SMI was raised (the lock is another program's),
// and then *pbyAl is 1 and no output is to be copied.
bool RunStub(const STUB_SPEC& sSpec, std::initializer_list<DWORD> adwArgs, BYTE* pbyAl) {
  // The slots come first because the session step below works on the EBX slot and needs to find
  // the signature in it.
  WriteStubInputs(sSpec, adwArgs);
  if (!SmiSessionEnter(sSpec.byFunction, &g_sSmiRegs.dwEbx)) {
    *pbyAl = SMI_LOCKED_BY_OTHER;
    // No session was entered, so there is none to leave; the POST code and the wait are skipped
    // too.
    return false;
  }
  // Waits until the session is entered: an SMI raised by the session calls goes through
  // SmiRegisterCall, which replaces all the processor registers but restores the 32-bit slots.
  LoadStubRegisters(sSpec);
  SmiWritePort();
  // Has to come before SmiSessionLeave, whose unlock may overwrite the processor registers that
  // hold the answer.
  StoreStubOutputs(sSpec);
  WritePostCode(sSpec);
  SmiSessionLeave();
  // The pause comes after the unlock, so the interface's lock is not held during it.
  if (sSpec.bWait) ZYRDelayMs(SMI_STUB_WAIT_MS);
  *pbyAl = g_sSmiRegs.byAl;
  return true;
}

// A null in/out pointer counts as an input of 0, and Out below drops the matching answer, so
// callers may omit values they do not need.
DWORD In(const DWORD* pdwValue) { return pdwValue ? *pdwValue : 0; }
DWORD In(const BYTE* pbyValue) { return pbyValue ? *pbyValue : 0; }
void Out(DWORD* pdwTarget, DWORD dwValue) {
  if (pdwTarget) *pdwTarget = dwValue;
}
void Out(BYTE* pbyTarget, BYTE byValue) {
  if (pbyTarget) *pbyTarget = byValue;
}

// Stubs that load registers and give nothing back but AL.
BYTE RunPlainStub(const STUB_SPEC& sSpec, std::initializer_list<DWORD> adwArgs) {
  BYTE byAl;
  // The result can be ignored: RunStub sets byAl on both of its paths, and there are no outputs to
  // hold back.
  RunStub(sSpec, adwArgs, &byAl);
  return byAl;
}

// Stubs whose one output is ECX.
BYTE RunEcxStub(const STUB_SPEC& sSpec, std::initializer_list<DWORD> adwArgs, DWORD* pdwEcx) {
  BYTE byAl;
  // When the lock belongs to another program the caller's variable keeps its value, because the
  // slot would hold only the input or an older answer.
  if (RunStub(sSpec, adwArgs, &byAl)) Out(pdwEcx, g_sSmiRegs.dwEcx);
  return byAl;
}

// Stubs whose one output is CL.
BYTE RunClStub(const STUB_SPEC& sSpec, std::initializer_list<DWORD> adwArgs, BYTE* pbyCl) {
  BYTE byAl;
  if (RunStub(sSpec, adwArgs, &byAl)) Out(pbyCl, g_sSmiRegs.byCl);
  return byAl;
}

}  // namespace

// --- Processor, port write and session wrap -----------------------------------

SMI_REGISTERS* SmiProcessorRegisters() { return &g_sProcessor; }

void SmiWritePort() {
  // The machine works on a copy, and all six registers are taken back from it, including those the
  // calling stub does not report. That is how values carry over into a later stub that loads only
  // part of a register.
  MACHINE_SMI_REGS sRegs = {g_sProcessor.dwEsi, g_sProcessor.dwEdi, g_sProcessor.dwEcx,
                            g_sProcessor.dwEdx, g_sProcessor.dwEax, g_sProcessor.dwEbx};
  MachineSmi(static_cast<WORD>(g_sProcessor.dwEdx), LowByte(g_sProcessor.dwEax), &sRegs);
  g_sProcessor = {sRegs.dwEsi, sRegs.dwEdi, sRegs.dwEcx, sRegs.dwEdx, sRegs.dwEax, sRegs.dwEbx};
}

void SetSmiSessionWrap(const SMI_SESSION_WRAP& sWrap) { s_sSessionWrap = sWrap; }

bool SmiSessionEnter(BYTE byFunction, DWORD* pdwEbx) {
  return s_sSessionWrap.pfnEnter == nullptr || s_sSessionWrap.pfnEnter(byFunction, pdwEbx);
}

void SmiSessionLeave() {
  if (s_sSessionWrap.pfnLeave != nullptr) s_sSessionWrap.pfnLeave();
}

// --- Register record path -----------------------------------------------------

DWORD SmiRegisterCall(SMI_REGISTERS* pRegs) {
  if (!pRegs) return OVRIX_FUN_NOT_SUPPORTED;
  // A stub in the middle of its call (its session calls come through here)
  // keeps its inputs and outputs in the image's 32-bit slots.
  const SMI_REGISTER_IMAGE sSaved = g_sSmiRegs;
  g_sSmiRegs.dwEsi = pRegs->dwEsi;
  g_sSmiRegs.dwEdi = pRegs->dwEdi;
  g_sSmiRegs.dwEcx = pRegs->dwEcx;
  g_sSmiRegs.dwEdx = pRegs->dwEdx;
  g_sSmiRegs.dwEax = pRegs->dwEax;
  g_sSmiRegs.dwEbx = pRegs->dwEbx;
  // Unlike a stub, this loads every register in full. The port and command value therefore come
  // from the record's EDX and EAX, and g_wSmiPort and g_wSmiValue play no part.
  g_sProcessor = {g_sSmiRegs.dwEsi, g_sSmiRegs.dwEdi, g_sSmiRegs.dwEcx,
                  g_sSmiRegs.dwEdx, g_sSmiRegs.dwEax, g_sSmiRegs.dwEbx};
  SmiWritePort();
  g_sSmiRegs.dwEsi = g_sProcessor.dwEsi;
  g_sSmiRegs.dwEdi = g_sProcessor.dwEdi;
  g_sSmiRegs.dwEcx = g_sProcessor.dwEcx;
  g_sSmiRegs.dwEdx = g_sProcessor.dwEdx;
  g_sSmiRegs.dwEax = g_sProcessor.dwEax;
  g_sSmiRegs.dwEbx = g_sProcessor.dwEbx;
  *pRegs = {g_sSmiRegs.dwEsi, g_sSmiRegs.dwEdi, g_sSmiRegs.dwEcx,
            g_sSmiRegs.dwEdx, g_sSmiRegs.dwEax, g_sSmiRegs.dwEbx};
  // Only the six 32-bit slots need restoring; this function does not write the byte slots or wDx,
  // so an interrupted stub's status in byAl survives.
  g_sSmiRegs.dwEsi = sSaved.dwEsi;
  g_sSmiRegs.dwEdi = sSaved.dwEdi;
  g_sSmiRegs.dwEcx = sSaved.dwEcx;
  g_sSmiRegs.dwEdx = sSaved.dwEdx;
  g_sSmiRegs.dwEax = sSaved.dwEax;
  g_sSmiRegs.dwEbx = sSaved.dwEbx;
  // The whole of EAX is returned, with the status in its low byte only. An answer of 0x00001500
  // means OVRIX_SUCCESS although the DWORD is not zero.
  return pRegs->dwEax;
}

DWORD SmiRegisterCallWithAuth(SMI_REGISTERS* pRegs) {
  if (!pRegs) return OVRIX_FUN_NOT_SUPPORTED;
  // The null test above must come first, since the function number is read from bits 8-15 of the
  // record's EAX. In a session the record's own EBX receives the token, and after the SMI it holds
  // the firmware's EBX.
  if (!SmiSessionEnter(HighByte(pRegs->dwEax), &pRegs->dwEbx)) return SMI_LOCKED_BY_OTHER;
  DWORD dwResult = SmiRegisterCall(pRegs);
  SmiSessionLeave();
  return dwResult;
}

// --- The stubs ----------------------------------------------------------------
// Each row: function, registers loaded (argument position or constant), outputs,
// POST code, wait.

BYTE OvrixSmi00h(DWORD dwEsi, DWORD dwEdi) {
  // The numbers are positions in the list passed below: 0 is dwEsi, 1 is dwEdi. ECX is cleared so
  // that nothing from an earlier SMI is passed along.
  static constexpr STUB_SPEC s = {0x00, {{LOAD_ESI, 0}, {LOAD_EDI, 1}, {LOAD_ECX, ARG_ZERO}}, {}, 0x70, true};
  return RunPlainStub(s, {dwEsi, dwEdi});
}

BYTE OvrixSmi01h(DWORD dwEsi, DWORD dwEdi) {
  static constexpr STUB_SPEC s = {0x01, {{LOAD_ESI, 0}, {LOAD_EDI, 1}, {LOAD_ECX, ARG_ZERO}}, {}, 0x71, true};
  return RunPlainStub(s, {dwEsi, dwEdi});
}

BYTE OvrixSmi05h(DWORD dwEsi, DWORD* pdwEcx) {
  // ECX is both input and output through the same pointer. EDI is not loaded, so it keeps the
  // processor's last value.
  static constexpr STUB_SPEC s = {0x05, {{LOAD_ESI, 0}, {LOAD_ECX, 1}}, {OUT_ECX}, 0x72, true};
  return RunEcxStub(s, {dwEsi, In(pdwEcx)}, pdwEcx);
}

BYTE OvrixSmi10h(DWORD dwEdi, BYTE* pbyAh, BYTE* pbyCh, BYTE* pbyCl) {
  // CH and CL are separate answers from one register: an ECX of 0x00000A03 gives 0Ah in *pbyCh and
  // 03h in *pbyCl.
  static constexpr STUB_SPEC s = {
      0x10, {{LOAD_EDI, 0}, {LOAD_ECX, ARG_ZERO}, {LOAD_ESI, ARG_ZERO}}, {OUT_AH, OUT_CH, OUT_CL}, 0x60, true};
  BYTE byAl;
  if (RunStub(s, {dwEdi}, &byAl)) {
    Out(pbyAh, g_sSmiRegs.byAh);
    Out(pbyCh, g_sSmiRegs.byCh);
    Out(pbyCl, g_sSmiRegs.byCl);
  }
  return byAl;
}

BYTE OvrixSmi11h(DWORD dwEdi, BYTE* pbyAh, DWORD* pdwEcx) {
  static constexpr STUB_SPEC s = {
      0x11, {{LOAD_EDI, 0}, {LOAD_ECX, ARG_ZERO}, {LOAD_ESI, ARG_ZERO}}, {OUT_AH, OUT_ECX}, 0x61, true};
  BYTE byAl;
  if (RunStub(s, {dwEdi}, &byAl)) {
    Out(pbyAh, g_sSmiRegs.byAh);
    Out(pdwEcx, g_sSmiRegs.dwEcx);
  }
  return byAl;
}

BYTE OvrixSmi11hEx(DWORD dwEdi, DWORD dwEsi, BYTE* pbyAh, DWORD* pdwEcx) {
  // Same function and POST code as OvrixSmi11h, but ESI carries an argument where that stub clears
  // it.
  static constexpr STUB_SPEC s = {
      0x11, {{LOAD_EDI, 0}, {LOAD_ESI, 1}, {LOAD_ECX, ARG_ZERO}}, {OUT_AH, OUT_ECX}, 0x61, true};
  BYTE byAl;
  if (RunStub(s, {dwEdi, dwEsi}, &byAl)) {
    Out(pbyAh, g_sSmiRegs.byAh);
    Out(pdwEcx, g_sSmiRegs.dwEcx);
  }
  return byAl;
}

BYTE OvrixSmi12h(DWORD dwEsi, DWORD dwEdi) {
  static constexpr STUB_SPEC s = {0x12, {{LOAD_ESI, 0}, {LOAD_EDI, 1}, {LOAD_ECX, ARG_ZERO}}, {}, 0x62, true};
  return RunPlainStub(s, {dwEsi, dwEdi});
}

BYTE OvrixSmi13h(DWORD dwEsi, DWORD dwEdi, BYTE byCl) {
  static constexpr STUB_SPEC s = {0x13, {{LOAD_ESI, 0}, {LOAD_EDI, 1}, {LOAD_CL, 2}}, {}, 0x63, true};
  return RunPlainStub(s, {dwEsi, dwEdi, byCl});
}

BYTE OvrixSmi14h(DWORD dwEsi, DWORD dwEcx, DWORD dwEdi) {
  static constexpr STUB_SPEC s = {0x14, {{LOAD_ESI, 0}, {LOAD_ECX, 1}, {LOAD_EDI, 2}}, {}, 0x64, true};
  return RunPlainStub(s, {dwEsi, dwEcx, dwEdi});
}

BYTE OvrixSmi15h(DWORD dwEsi, DWORD dwEcx, DWORD dwEdi, DWORD dwForce) {
  // The only row with a force load; all four load entries are in use, so another input would need
  // a larger table.
  static constexpr STUB_SPEC s = {
      0x15, {{LOAD_ESI, 0}, {LOAD_ECX, 1}, {LOAD_EDI, 2}, {LOAD_FORCE, 3}}, {}, 0x65, true};
  return RunPlainStub(s, {dwEsi, dwEcx, dwEdi, dwForce});
}

BYTE OvrixSmi16h(BYTE byCh, BYTE byCl, DWORD dwEsi) {
  // CH and CL together fill the low word of ECX: byCh 01h and byCl 02h give 0102h. Bits 16-31 are
  // left over from before.
  static constexpr STUB_SPEC s = {
      0x16, {{LOAD_CH, 0}, {LOAD_CL, 1}, {LOAD_ESI, 2}, {LOAD_EDI, ARG_ZERO}}, {}, 0x66, true};
  return RunPlainStub(s, {byCh, byCl, dwEsi});
}

BYTE OvrixSmi17h(DWORD dwEdi, DWORD dwEsi, DWORD dwEcx) {
  static constexpr STUB_SPEC s = {0x17, {{LOAD_EDI, 0}, {LOAD_ESI, 1}, {LOAD_ECX, 2}}, {}, 0x67, true};
  return RunPlainStub(s, {dwEdi, dwEsi, dwEcx});
}

BYTE OvrixSmi19h(DWORD dwEdi) {
  // CL is the constant 1 rather than an argument, and the other bits of ECX are not cleared.
  static constexpr STUB_SPEC s = {0x19, {{LOAD_EDI, 0}, {LOAD_CL, ARG_ONE}, {LOAD_ESI, ARG_ZERO}}, {}, 0x70, true};
  return RunPlainStub(s, {dwEdi});
}

BYTE OvrixSmi1Ah(BYTE byCl, BYTE byCh) {
  static constexpr STUB_SPEC s = {
      0x1A, {{LOAD_CL, 0}, {LOAD_CH, 1}, {LOAD_ESI, ARG_ZERO}, {LOAD_EDI, ARG_ZERO}}, {}, 0x71, true};
  return RunPlainStub(s, {byCl, byCh});
}

BYTE OvrixSmi1Bh(DWORD dwEcx, DWORD dwEsi, DWORD dwEdi) {
  static constexpr STUB_SPEC s = {0x1B, {{LOAD_ECX, 0}, {LOAD_ESI, 1}, {LOAD_EDI, 2}}, {}, 0x6B, true};
  return RunPlainStub(s, {dwEcx, dwEsi, dwEdi});
}

BYTE OvrixSmi1Ch(BYTE* pbyCl) {
  static constexpr STUB_SPEC s = {
      0x1C, {{LOAD_ECX, ARG_ZERO}, {LOAD_ESI, ARG_ZERO}, {LOAD_EDI, ARG_ZERO}}, {OUT_CL}, 0x7C, true};
  return RunClStub(s, {}, pbyCl);
}

BYTE OvrixSmi1Dh(DWORD dwEsi) {
  static constexpr STUB_SPEC s = {0x1D, {{LOAD_ESI, 0}, {LOAD_ECX, ARG_ZERO}, {LOAD_EDI, ARG_ZERO}}, {}, POST_NONE, true};
  return RunPlainStub(s, {dwEsi});
}

BYTE OvrixSmi1Eh(DWORD dwEdi) {
  static constexpr STUB_SPEC s = {0x1E, {{LOAD_EDI, 0}, {LOAD_ECX, ARG_ZERO}, {LOAD_ESI, ARG_ZERO}}, {}, POST_NONE, true};
  return RunPlainStub(s, {dwEdi});
}

BYTE OvrixSmi1Fh(DWORD dwEcx) {
  static constexpr STUB_SPEC s = {0x1F, {{LOAD_ECX, 0}, {LOAD_ESI, ARG_ZERO}, {LOAD_EDI, ARG_ZERO}}, {}, POST_NONE, true};
  return RunPlainStub(s, {dwEcx});
}

BYTE OvrixSmi20h(DWORD dwEsi, DWORD dwEdi, BYTE byCl, BYTE byCh) {
  static constexpr STUB_SPEC s = {0x20, {{LOAD_ESI, 0}, {LOAD_EDI, 1}, {LOAD_CL, 2}, {LOAD_CH, 3}}, {}, 0x65, true};
  return RunPlainStub(s, {dwEsi, dwEdi, byCl, byCh});
}

BYTE OvrixSmi21h(BYTE* pbyChCl, DWORD dwEsi) {
  // One byte serves both ways: its value goes out in CH and is replaced by the CL that comes back.
  // After a locked call it still holds the input.
  static constexpr STUB_SPEC s = {0x21, {{LOAD_CH, 0}, {LOAD_ESI, 1}, {LOAD_EDI, ARG_ZERO}}, {OUT_CL}, POST_NONE, true};
  return RunClStub(s, {In(pbyChCl), dwEsi}, pbyChCl);
}

BYTE OvrixSmi22h(DWORD dwEcx, DWORD dwEsi, DWORD* pdwEcx) {
  static constexpr STUB_SPEC s = {0x22, {{LOAD_ECX, 0}, {LOAD_ESI, 1}, {LOAD_EDI, ARG_ZERO}}, {OUT_ECX}, 0x60, true};
  return RunEcxStub(s, {dwEcx, dwEsi}, pdwEcx);
}

BYTE OvrixSmi30h(BYTE byCh, DWORD dwEdi, BYTE* pbyCl) {
  static constexpr STUB_SPEC s = {0x30, {{LOAD_CH, 0}, {LOAD_EDI, 1}, {LOAD_ESI, ARG_ZERO}}, {OUT_CL}, 0x80, true};
  return RunClStub(s, {byCh, dwEdi}, pbyCl);
}

BYTE OvrixSmi31h(DWORD dwEsi, DWORD dwEdi, BYTE byCl, BYTE byCh) {
  static constexpr STUB_SPEC s = {0x31, {{LOAD_ESI, 0}, {LOAD_EDI, 1}, {LOAD_CL, 2}, {LOAD_CH, 3}}, {}, 0x81, true};
  return RunPlainStub(s, {dwEsi, dwEdi, byCl, byCh});
}

BYTE OvrixSmi40h(BYTE* pbyCl) {
  static constexpr STUB_SPEC s = {
      0x40, {{LOAD_ECX, ARG_ZERO}, {LOAD_ESI, ARG_ZERO}, {LOAD_EDI, ARG_ZERO}}, {OUT_CL}, 0x90, true};
  return RunClStub(s, {}, pbyCl);
}

BYTE OvrixSmi41h(DWORD dwEcx) {
  static constexpr STUB_SPEC s = {0x41, {{LOAD_ECX, 0}, {LOAD_ESI, ARG_ZERO}, {LOAD_EDI, ARG_ZERO}}, {}, POST_NONE, true};
  return RunPlainStub(s, {dwEcx});
}

BYTE OvrixSmi42h(BYTE byCl, DWORD dwEdi, DWORD dwEsi, BYTE byCh) {
  static constexpr STUB_SPEC s = {
      0x42, {{LOAD_CL, 0}, {LOAD_EDI, 1}, {LOAD_ESI, 2}, {LOAD_CH, 3}}, {}, POST_NONE, true};
  return RunPlainStub(s, {byCl, dwEdi, dwEsi, byCh});
}

BYTE OvrixSmi43h(DWORD dwEcx) {
  static constexpr STUB_SPEC s = {0x43, {{LOAD_ECX, 0}, {LOAD_ESI, ARG_ZERO}, {LOAD_EDI, ARG_ZERO}}, {}, POST_NONE, true};
  return RunPlainStub(s, {dwEcx});
}

BYTE OvrixSmi44h(DWORD dwEsi, DWORD dwEdi) {
  // The POST code is the status itself, so an answer of 28h also writes 28h to port 80h.
  static constexpr STUB_SPEC s = {0x44, {{LOAD_ESI, 0}, {LOAD_EDI, 1}, {LOAD_ECX, ARG_ZERO}}, {}, POST_STATUS, true};
  return RunPlainStub(s, {dwEsi, dwEdi});
}

BYTE OvrixSmi45h(DWORD dwEcx) {
  static constexpr STUB_SPEC s = {0x45, {{LOAD_ECX, 0}, {LOAD_ESI, ARG_ZERO}, {LOAD_EDI, ARG_ZERO}}, {}, POST_NONE, true};
  return RunPlainStub(s, {dwEcx});
}

BYTE OvrixSmi46h(DWORD dwEsi, DWORD dwEdi, DWORD* pdwEcx) {
  // No wait follows, so back-to-back calls are not slowed by 10 ms each.
  static constexpr STUB_SPEC s = {0x46, {{LOAD_ESI, 0}, {LOAD_EDI, 1}, {LOAD_ECX, ARG_ZERO}}, {OUT_ECX}, POST_NONE, false};
  return RunEcxStub(s, {dwEsi, dwEdi}, pdwEcx);
}

BYTE OvrixSmi47h(DWORD dwEsi, DWORD dwEdi) {
  // The one row that loads no part of ECX; the firmware sees what the processor last held there.
  static constexpr STUB_SPEC s = {0x47, {{LOAD_ESI, 0}, {LOAD_EDI, 1}}, {}, POST_NONE, true};
  return RunPlainStub(s, {dwEsi, dwEdi});
}

BYTE OvrixSmi48h(DWORD dwEsi, DWORD dwEdi, DWORD dwEcx, DWORD* pdwEcx) {
  static constexpr STUB_SPEC s = {0x48, {{LOAD_ESI, 0}, {LOAD_EDI, 1}, {LOAD_ECX, 2}}, {OUT_ECX}, POST_NONE, true};
  return RunEcxStub(s, {dwEsi, dwEdi, dwEcx}, pdwEcx);
}

// Only CL comes back; the rest of *pdwEcx is the ECX given in.
BYTE OvrixSmi4Ch(DWORD dwEsi, DWORD dwEcx, DWORD dwEdi, DWORD* pdwEcx, BYTE* pbyAh) {
  static constexpr STUB_SPEC s = {0x4C, {{LOAD_ESI, 0}, {LOAD_ECX, 1}, {LOAD_EDI, 2}}, {OUT_CL, OUT_AH}, POST_NONE, true};
  BYTE byAl;
  if (RunStub(s, {dwEsi, dwEcx, dwEdi}, &byAl)) {
    // OUT_CL left the ECX slot holding the input, so the two are merged here: input 0x12345678
    // with a returned CL of 9Ah gives 0x1234569A.
    Out(pdwEcx, (g_sSmiRegs.dwEcx & 0xFFFFFF00u) | g_sSmiRegs.byCl);
    Out(pbyAh, g_sSmiRegs.byAh);
  }
  return byAl;
}

BYTE OvrixSmi4Dh(DWORD dwEdi, DWORD* pdwEcx, DWORD* pdwEdi, DWORD* pdwEsi) {
  // Uses all three output entries. ECX goes in from *pdwEcx and is overwritten by the answer,
  // while EDI comes in by value and leaves through its own pointer.
  static constexpr STUB_SPEC s = {
      0x4D, {{LOAD_EDI, 0}, {LOAD_ECX, 1}, {LOAD_ESI, ARG_ZERO}}, {OUT_ECX, OUT_EDI, OUT_ESI}, POST_NONE, false};
  BYTE byAl;
  if (RunStub(s, {dwEdi, In(pdwEcx)}, &byAl)) {
    Out(pdwEcx, g_sSmiRegs.dwEcx);
    Out(pdwEdi, g_sSmiRegs.dwEdi);
    Out(pdwEsi, g_sSmiRegs.dwEsi);
  }
  return byAl;
}

BYTE OvrixSmi4Eh(DWORD* pdwEsi, DWORD* pdwEcx) {
  static constexpr STUB_SPEC s = {
      0x4E, {{LOAD_ECX, ARG_ZERO}, {LOAD_ESI, ARG_ZERO}, {LOAD_EDI, ARG_ZERO}}, {OUT_ESI, OUT_ECX}, POST_NONE, true};
  BYTE byAl;
  if (RunStub(s, {}, &byAl)) {
    Out(pdwEsi, g_sSmiRegs.dwEsi);
    Out(pdwEcx, g_sSmiRegs.dwEcx);
  }
  return byAl;
}

BYTE OvrixSmi50h(DWORD dwEdi, DWORD dwEcx, DWORD* pdwEcx) {
  static constexpr STUB_SPEC s = {0x50, {{LOAD_EDI, 0}, {LOAD_ECX, 1}, {LOAD_ESI, ARG_ZERO}}, {OUT_ECX}, POST_NONE, true};
  return RunEcxStub(s, {dwEdi, dwEcx}, pdwEcx);
}

BYTE OvrixSmi51h(DWORD dwEsi, DWORD dwEcx, DWORD dwEdi, BYTE* pbyCl) {
  // ECX is loaded in full but only CL is reported; changes the firmware makes to the other bits
  // stay in the processor and do not reach the caller.
  static constexpr STUB_SPEC s = {0x51, {{LOAD_ESI, 0}, {LOAD_ECX, 1}, {LOAD_EDI, 2}}, {OUT_CL}, POST_NONE, false};
  return RunClStub(s, {dwEsi, dwEcx, dwEdi}, pbyCl);
}

BYTE OvrixSmi52h(DWORD dwEdi, DWORD dwEsi, DWORD dwEcx) {
  static constexpr STUB_SPEC s = {0x52, {{LOAD_EDI, 0}, {LOAD_ESI, 1}, {LOAD_ECX, 2}}, {}, POST_NONE, true};
  return RunPlainStub(s, {dwEdi, dwEsi, dwEcx});
}

BYTE OvrixSmi53h(DWORD dwEdi, DWORD dwEcx) {
  // The arguments are EDI first, then ECX; ESI is cleared. Nothing but AL comes back.
  static constexpr STUB_SPEC s = {0x53, {{LOAD_EDI, 0}, {LOAD_ECX, 1}, {LOAD_ESI, ARG_ZERO}}, {}, POST_NONE, true};
  return RunPlainStub(s, {dwEdi, dwEcx});
}
