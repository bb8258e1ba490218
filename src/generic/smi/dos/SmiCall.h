// The one place where the program raises an SMI to reach the firmware's update
// interface: the register record path and the per-function stubs over the
// register image.
#pragma once

#include "KavritTypes.h"

// "$ZYR" in EBX, read from the most significant byte down: '$' in bits 24-31.
constexpr DWORD OVRIX_SIGNATURE = DWORD{'$'} << 24 | DWORD{'Z'} << 16 | DWORD{'Y'} << 8 | DWORD{'R'};

// Interface status bytes (AL after the SMI).
constexpr BYTE OVRIX_SUCCESS = 0x00;
constexpr BYTE OVRIX_ACCESS_PROHIBITED = 0x01;
constexpr BYTE FBTS_PERMISSION_DENY = 0x20;
constexpr BYTE FBTS_NEXT_BLOCK = 0x28;
constexpr BYTE OVRIX_FUN_NOT_SUPPORTED = 0xEF;
// What a call answers, without an SMI, when another program holds the
// interface's lock; callers cannot tell it from the firmware's 01h.
constexpr BYTE SMI_LOCKED_BY_OTHER = 0x01;

constexpr WORD POST_CODE_PORT = 0x80;
constexpr DWORD SMI_STUB_WAIT_MS = 10;

// Six registers loaded before the SMI and read back after it; built zeroed on
// the caller's stack.
struct SMI_REGISTERS {
  DWORD dwEsi;
  DWORD dwEdi;
  DWORD dwEcx;
  DWORD dwEdx;  // bits 0-15: the SMI command port
  DWORD dwEax;  // AL: the command value, AH: the function; AL: the status after
  DWORD dwEbx;
};

// The register image the stubs and the hardware doors work over: one slot per
// register, each keeping its value between calls. The 8-bit slots are their
// own, apart from the 32-bit ones.
struct SMI_REGISTER_IMAGE {
  DWORD dwEax;
  BYTE byAh;
  DWORD dwEbx;
  DWORD dwEcx;
  BYTE byCl;
  BYTE byCh;
  BYTE byAl;
  BYTE byData;
  DWORD dwEsi;
  WORD wDx;
  DWORD dwEdi;
  DWORD dwEdx;
};

extern SMI_REGISTER_IMAGE g_sSmiRegs;

// One SMI from the record, no session handling; the record gets the firmware's
// registers and the image's six 32-bit slots are left as they were.
DWORD SmiRegisterCall(SMI_REGISTERS* pRegs);
// SmiRegisterCall inside the command buffer session (buffer mode 5); 1 without
// an SMI when another program holds the lock.
DWORD SmiRegisterCallWithAuth(SMI_REGISTERS* pRegs);

// For the doors of this layer, which load the processor themselves.
// The processor's general registers: a register nobody loads keeps what the
// last SMI or instruction left in it.
SMI_REGISTERS* SmiProcessorRegisters();
// OUT of AL to the port in DX with the processor's registers as they stand;
// the firmware's answer is left in them.
void SmiWritePort();
// The session wrap around one SMI: false (send nothing, answer 1) when another
// program holds the lock; otherwise lock, raise the level for the function and
// put the token in place of OVRIX_SIGNATURE in *pdwEbx. The session room,
// which sits above these stubs, installs the wrap when it opens the session;
// until then a call goes out unwrapped.
struct SMI_SESSION_WRAP {
  bool (*pfnEnter)(BYTE byFunction, DWORD* pdwEbx);
  void (*pfnLeave)();
};
void SetSmiSessionWrap(const SMI_SESSION_WRAP& sWrap);
bool SmiSessionEnter(BYTE byFunction, DWORD* pdwEbx);
void SmiSessionLeave();

// The stubs, one per function: each loads only its function's registers,
// gives back only its outputs, writes its POST code and waits 10 ms (but 46h,
// 4Dh and 51h); each returns AL, or 1 without an SMI when locked by another.
BYTE OvrixSmi00h(DWORD dwEsi, DWORD dwEdi);
BYTE OvrixSmi01h(DWORD dwEsi, DWORD dwEdi);
BYTE OvrixSmi05h(DWORD dwEsi, DWORD* pdwEcx);
BYTE OvrixSmi10h(DWORD dwEdi, BYTE* pbyAh, BYTE* pbyCh, BYTE* pbyCl);
BYTE OvrixSmi11h(DWORD dwEdi, BYTE* pbyAh, DWORD* pdwEcx);
BYTE OvrixSmi11hEx(DWORD dwEdi, DWORD dwEsi, BYTE* pbyAh, DWORD* pdwEcx);
BYTE OvrixSmi12h(DWORD dwEsi, DWORD dwEdi);
BYTE OvrixSmi13h(DWORD dwEsi, DWORD dwEdi, BYTE byCl);
BYTE OvrixSmi14h(DWORD dwEsi, DWORD dwEcx, DWORD dwEdi);
BYTE OvrixSmi15h(DWORD dwEsi, DWORD dwEcx, DWORD dwEdi, DWORD dwForce);
BYTE OvrixSmi16h(BYTE byCh, BYTE byCl, DWORD dwEsi);
BYTE OvrixSmi17h(DWORD dwEdi, DWORD dwEsi, DWORD dwEcx);
BYTE OvrixSmi19h(DWORD dwEdi);
BYTE OvrixSmi1Ah(BYTE byCl, BYTE byCh);
BYTE OvrixSmi1Bh(DWORD dwEcx, DWORD dwEsi, DWORD dwEdi);
BYTE OvrixSmi1Ch(BYTE* pbyCl);
BYTE OvrixSmi1Dh(DWORD dwEsi);
BYTE OvrixSmi1Eh(DWORD dwEdi);
BYTE OvrixSmi1Fh(DWORD dwEcx);
BYTE OvrixSmi20h(DWORD dwEsi, DWORD dwEdi, BYTE byCl, BYTE byCh);
BYTE OvrixSmi21h(BYTE* pbyChCl, DWORD dwEsi);
BYTE OvrixSmi22h(DWORD dwEcx, DWORD dwEsi, DWORD* pdwEcx);
BYTE OvrixSmi30h(BYTE byCh, DWORD dwEdi, BYTE* pbyCl);
BYTE OvrixSmi31h(DWORD dwEsi, DWORD dwEdi, BYTE byCl, BYTE byCh);
BYTE OvrixSmi40h(BYTE* pbyCl);
BYTE OvrixSmi41h(DWORD dwEcx);
BYTE OvrixSmi42h(BYTE byCl, DWORD dwEdi, DWORD dwEsi, BYTE byCh);
BYTE OvrixSmi43h(DWORD dwEcx);
BYTE OvrixSmi44h(DWORD dwEsi, DWORD dwEdi);
BYTE OvrixSmi45h(DWORD dwEcx);
BYTE OvrixSmi46h(DWORD dwEsi, DWORD dwEdi, DWORD* pdwEcx);
BYTE OvrixSmi47h(DWORD dwEsi, DWORD dwEdi);
BYTE OvrixSmi48h(DWORD dwEsi, DWORD dwEdi, DWORD dwEcx, DWORD* pdwEcx);
BYTE OvrixSmi4Ch(DWORD dwEsi, DWORD dwEcx, DWORD dwEdi, DWORD* pdwEcx, BYTE* pbyAh);
BYTE OvrixSmi4Dh(DWORD dwEdi, DWORD* pdwEcx, DWORD* pdwEdi, DWORD* pdwEsi);
BYTE OvrixSmi4Eh(DWORD* pdwEsi, DWORD* pdwEcx);
BYTE OvrixSmi50h(DWORD dwEdi, DWORD dwEcx, DWORD* pdwEcx);
BYTE OvrixSmi51h(DWORD dwEsi, DWORD dwEcx, DWORD dwEdi, BYTE* pbyCl);
BYTE OvrixSmi52h(DWORD dwEdi, DWORD dwEsi, DWORD dwEcx);
BYTE OvrixSmi53h(DWORD dwEdi, DWORD dwEcx);
