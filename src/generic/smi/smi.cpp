#include "generic/smi/smi.h"

#include "generic/common/Strings.h"
#include "generic/smi/SmiBuffer.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "machine/MachineConst.h"

namespace {

constexpr BYTE FUNCTION_GET_AUTH_STATUS = 0x80;
constexpr BYTE FUNCTION_AUTH_LOCK = 0x81;
constexpr BYTE FUNCTION_AUTH_UNLOCK = 0x82;
constexpr BYTE FUNCTION_CHANGE_AUTH = 0x84;
// Listed in g_abySensitiveFunction, so the password check gets past the early return of
// ZYRAuthSecurityRaise and reaches the level change.
constexpr BYTE FUNCTION_FOR_PASSWORD_CHECK = 0x01;
constexpr WORD DMI_MAX_STRUCT_SIZE_START = 0x400;

const BYTE g_abySensitiveFunction[] = {0x01, 0x02, 0x03, 0x15, 0x16, 0x18, 0x1B,
                                       0x20, 0x31, 0x32, 0x42, 0x4A, 0x51, 0x62};
// Tried in this order; the first level whose bit is set in g_dwAuthStatus is requested.
const DWORD g_adwLevelsWithoutPassword[] = {OVRIX_AUTH_LEVEL_04H, OVRIX_AUTH_LEVEL_08H, OVRIX_AUTH_LEVEL_10H,
                                            OVRIX_AUTH_LEVEL_40H};

BYTE g_bOvrixInit = 0;
// The signature doubles as the value for no session: InitOvrixCmdBufV2 takes a different token
// after its probe and unlock as a sign that a session is already open.
DWORD g_dwSessionToken = OVRIX_SIGNATURE;
DWORD g_dwAuthStatus = 0;
PASSWORD_BLOB* g_pPasswordBlob = nullptr;
RESERVED_MEM_RECORD g_sSavedReservedMem = {};
BYTE g_bReservedMemSaved = 0;
WORD g_wDmiMaxStructSize = DMI_MAX_STRUCT_SIZE_START;
BYTE g_bySysRqFlag = 1;

BYTE* BlobText(const PASSWORD_BLOB* pBlob) {
  return reinterpret_cast<BYTE*>(const_cast<PASSWORD_BLOB*>(pBlob)) + sizeof(DWORD);
}

// Length field plus text: the password "abc" has dwLength 2 * (3 + 1) = 8, so its block takes 12
// bytes.
DWORD BlobBytes(const PASSWORD_BLOB* pBlob) { return static_cast<DWORD>(sizeof(DWORD)) + pBlob->dwLength; }

// A block that held the password is zeroed before it goes back to the heap.
void WipeAndFree(void* p, DWORD dwSize) {
  if (p == nullptr) return;
  // Volatile keeps the compiler from dropping these writes as dead stores just before the free.
  volatile BYTE* pbyBytes = static_cast<volatile BYTE*>(p);
  for (DWORD i = 0; i < dwSize; ++i) pbyBytes[i] = 0;
  ZYRFree(p);
}

void FreePasswordBlob() {
  if (g_pPasswordBlob == nullptr) return;
  WipeAndFree(g_pPasswordBlob, BlobBytes(g_pPasswordBlob));
  g_pPasswordBlob = nullptr;
}

// Both forms of each line: the trace in debug mode, and the message log.
void ReportAt(const char* pcFunction, const char* pcFile, int iLine, const char* pcText) {
  if (IsDebugMode()) TracePrintNamed(pcFunction, pcFile, iLine, "%s", pcText);
  AppendMsgLog("%s", pcText);
}
#define REPORT(pcFunction, pcText) ReportAt((pcFunction), __FILE__, __LINE__, (pcText))

// The function number goes to AH and the low byte of the SMI value to AL: 84h with the default
// value EFh gives EAX 84EFh. Registers not set here are zero.
SMI_REGISTERS SessionRecord(BYTE byFunction, DWORD dwEbx) {
  SMI_REGISTERS sRegs = {};
  sRegs.dwEax = DWORD{byFunction} << 8 | (GetSmiValue() & 0xFF);
  sRegs.dwEbx = dwEbx;
  sRegs.dwEdx = GetSmiPort();
  return sRegs;
}

// Uses the plain SmiRegisterCall because these functions themselves manage the lock and level that
// other interface calls depend on. The answer lands in *pRegs, so callers read EBX or ECX from
// there afterwards.
BYTE CallSession(SMI_REGISTERS* pRegs, const char* pcFunction) {
  BYTE byStatus = static_cast<BYTE>(SmiRegisterCall(pRegs));
  if (IsDebugMode()) TracePrintNamed(pcFunction, __FILE__, __LINE__, "ExecutionResult: 0x%x\n", byStatus);
  return byStatus;
}

// 84h with the blob in a physical buffer. In modes 3-5 that buffer is the
// wrapped call's own buffer, so its contents are saved first and put back,
// which also overwrites the blob; a DOS block is zeroed instead, as it goes
// back to the host right away.
int ChangeAuthWithBlob(DWORD* pdwToken, DWORD dwLevel, const PASSWORD_BLOB* pBlob) {
  const DWORD dwSize = BlobBytes(pBlob);
  SMI_BUFFER sBuffer = {};
  if (!AllocSmiBuffer(dwSize, &sBuffer)) {
    ZYRPrintf("Allocate physical memory with size 0x%x failed! \n", dwSize);
    return STATUS_OUT_OF_RESOURCES;
  }
  bool bRestore = sBuffer.MemType != SMI_MEM_DOS;
  BYTE* pbySaved = bRestore ? static_cast<BYTE*>(ZYRMalloc(dwSize)) : nullptr;
  if (bRestore && pbySaved == nullptr) {
    if (IsDebugMode()) TRACE_NAMED("malloc failed\n");
    FreeSmiBuffer(&sBuffer);
    return STATUS_OUT_OF_RESOURCES;
  }
  // This result stands when saving or filling the buffer is refused; 84h is then not sent and the
  // token keeps its value.
  int iResult = STATUS_INVALID_PARAMETER;
  bool bCopied = (!bRestore || SmiBufferRead(&sBuffer, 0, pbySaved, dwSize)) &&
                 SmiBufferWrite(&sBuffer, 0, reinterpret_cast<const BYTE*>(&pBlob->dwLength), sizeof(DWORD)) &&
                 SmiBufferWrite(&sBuffer, sizeof(DWORD), BlobText(pBlob), pBlob->dwLength);
  if (bCopied) {
    SMI_REGISTERS sRegs = SessionRecord(FUNCTION_CHANGE_AUTH, *pdwToken);
    sRegs.dwEcx = dwLevel;
    sRegs.dwEsi = sBuffer.dwPhysAddr;
    iResult = CallSession(&sRegs, "ZYRChangeAuth");
    *pdwToken = sRegs.dwEbx;
  }
  if (bRestore) {
    SmiBufferWrite(&sBuffer, 0, pbySaved, dwSize);
  } else {
    SmiBufferClear(&sBuffer, 0, dwSize);
  }
  if (pbySaved != nullptr) ZYRFree(pbySaved);
  FreeSmiBuffer(&sBuffer);
  return iResult;
}

void ReportRaise(DWORD dwLevel) {
  if (IsDebugMode()) TRACE_NAMED("Raise Security Level to %02X\n", dwLevel);
  AppendMsgLog("Raise Security Level to %02X\n", dwLevel);
}

bool PasswordKept() { return g_pPasswordBlob != nullptr && g_pPasswordBlob->dwLength != 0; }

// The blob for pcText, or NULL when no memory; the UCS-2 scratch copy is wiped.
PASSWORD_BLOB* MakePasswordBlob(const char* pcText, DWORD dwLength, int* piStatus) {
  const DWORD dwTextBytes = 2 * (dwLength + 1);
  CHAR16* pwScratch = static_cast<CHAR16*>(ZYRMalloc(dwTextBytes));
  if (pwScratch == nullptr) {
    REPORT("ZYRAuthSetPassword", "ZYRMalloc failed.\n");
    *piStatus = STATUS_OUT_OF_RESOURCES;
    return nullptr;
  }
  AsciiToUcs2N(pcText, dwLength, pwScratch);
  // The old blob is dropped after the scratch copy is ready: a failed first allocation leaves the
  // earlier password kept, a failed second one leaves none. It also lets the caller overwrite
  // g_pPasswordBlob without a leak.
  FreePasswordBlob();
  auto* pBlob = static_cast<PASSWORD_BLOB*>(ZYRMalloc(static_cast<DWORD>(sizeof(DWORD)) + dwTextBytes));
  if (pBlob == nullptr) {
    REPORT("ZYRAuthSetPassword", "Out of resource.\n");
    WipeAndFree(pwScratch, dwTextBytes);
    *piStatus = STATUS_OUT_OF_RESOURCES;
    return nullptr;
  }
  pBlob->dwLength = dwTextBytes;
  ZYRCopyMem(BlobText(pBlob), pwScratch, dwTextBytes);
  WipeAndFree(pwScratch, dwTextBytes);
  return pBlob;
}

}  // namespace

// --- Session functions -----------------------------------------------------------

BYTE ZYRGetAuthStatus(DWORD dwToken, DWORD* pdwStatus) {
  SMI_REGISTERS sRegs = SessionRecord(FUNCTION_GET_AUTH_STATUS, dwToken);
  BYTE byStatus = CallSession(&sRegs, __func__);
  if (pdwStatus != nullptr) *pdwStatus = sRegs.dwEcx;
  return byStatus;
}

BYTE ZYRGetAuthStatusNoOut(DWORD dwToken) { return ZYRGetAuthStatus(dwToken, nullptr); }

BYTE ZYRAuthLock(DWORD* pdwToken) {
  if (pdwToken == nullptr) return OVRIX_FUN_NOT_SUPPORTED;
  SMI_REGISTERS sRegs = SessionRecord(FUNCTION_AUTH_LOCK, OVRIX_SIGNATURE);
  BYTE byStatus = CallSession(&sRegs, __func__);
  // Other answers, failures included, replace the token. ZYRAuthUnlock is stricter and takes a new
  // one on success alone.
  if (byStatus != OVRIX_FUN_NOT_SUPPORTED) *pdwToken = sRegs.dwEbx;
  return byStatus;
}

// The unlock carries the signature, not the token.
BYTE ZYRAuthUnlock(DWORD* pdwToken) {
  if (pdwToken == nullptr) return OVRIX_FUN_NOT_SUPPORTED;
  SMI_REGISTERS sRegs = SessionRecord(FUNCTION_AUTH_UNLOCK, OVRIX_SIGNATURE);
  BYTE byStatus = CallSession(&sRegs, __func__);
  if (byStatus == OVRIX_SUCCESS) *pdwToken = sRegs.dwEbx;
  return byStatus;
}

// *pdwToken goes in as the current token and comes back as the one the firmware returned. A NULL
// or empty blob sends the level alone, with ESI zero.
int ZYRChangeAuth(DWORD* pdwToken, DWORD dwLevel, const PASSWORD_BLOB* pPasswordBlob) {
  if (pdwToken == nullptr) return OVRIX_FUN_NOT_SUPPORTED;
  if (pPasswordBlob != nullptr && pPasswordBlob->dwLength != 0) {
    return ChangeAuthWithBlob(pdwToken, dwLevel, pPasswordBlob);
  }
  SMI_REGISTERS sRegs = SessionRecord(FUNCTION_CHANGE_AUTH, *pdwToken);
  sRegs.dwEcx = dwLevel;
  BYTE byStatus = CallSession(&sRegs, __func__);
  *pdwToken = sRegs.dwEbx;
  return byStatus;
}

int ZYRIsSessionOpened(DWORD* pdwAuthStatus) {
  BYTE byAnswer = ZYRGetAuthStatus(GetSessionToken(), pdwAuthStatus);
  if (byAnswer == OVRIX_SUCCESS || byAnswer == OVRIX_FUN_NOT_SUPPORTED) return byAnswer;
  if (byAnswer == SMI_LOCKED_BY_OTHER) {
    REPORT(__func__, "OVRIX Locked. Maybe use by another program.\n");
  } else {
    REPORT(__func__, "ZYRGetAuthStatus return failed.\n");
  }
  return byAnswer;
}

DWORD GetSessionToken() { return g_dwSessionToken; }

DWORD* GetSessionTokenPtr() { return &g_dwSessionToken; }

// --- Security levels and the password --------------------------------------------

bool IsSensitiveFunction(BYTE byFunction) {
  for (BYTE bySensitive : g_abySensitiveFunction) {
    if (bySensitive == byFunction) return true;
  }
  return false;
}

int ZYRAuthSecurityRaise(BYTE byFunction) {
  if (GetSmiMemType() != SMI_MEM_CMD_BUF_V2 || !IsSensitiveFunction(byFunction)) return 0;
  if (PasswordKept() && (g_dwAuthStatus & OVRIX_AUTH_PASSWORD) != 0) {
    int iAnswer = ZYRChangeAuth(&g_dwSessionToken, OVRIX_AUTH_PASSWORD, g_pPasswordBlob);
    ReportRaise(OVRIX_AUTH_PASSWORD);
    return iAnswer;
  }
  // With status 48h, 04h is skipped and 08h requested; 40h is not tried even if 08h is refused. A
  // status of 20h without a kept password matches nothing here and ends in STATUS_NOT_FOUND.
  for (DWORD dwLevel : g_adwLevelsWithoutPassword) {
    if ((g_dwAuthStatus & dwLevel) == 0) continue;
    int iAnswer = ZYRChangeAuth(&g_dwSessionToken, dwLevel, nullptr);
    ReportRaise(dwLevel);
    return iAnswer;
  }
  REPORT(__func__, "No Security Level Higher than OVRIX_AUTH_NONE is available\n");
  return STATUS_NOT_FOUND;
}

// Runs one lock, raise and unlock as a trial. The raise decides the result, and the unlock is sent
// whatever its answer, to give the lock back.
int ZYRAuthCheckPassword() {
  ZYRAuthLock(&g_dwSessionToken);
  int iAnswer = ZYRAuthSecurityRaise(FUNCTION_FOR_PASSWORD_CHECK);
  ZYRAuthUnlock(&g_dwSessionToken);
  if (iAnswer != 0) REPORT(__func__, "Incorrect Password\n");
  return iAnswer;
}

int ZYRAuthSetPassword(const char* pcPassword) {
  if (GetSmiMemType() != SMI_MEM_CMD_BUF_V2) {
    REPORT(__func__, "Skip this function when Not in Command Buffer V2\n");
    return 0;
  }
  if (pcPassword == nullptr || pcPassword[0] == '\0') {
    REPORT(__func__, "Clear Password\n");
    FreePasswordBlob();
    return 0;
  }
  int iLength = BoundedStrLen(pcPassword, static_cast<int>(OVRIX_PASSWORD_MAX_LENGTH) + 1);
  if (iLength < 0 || static_cast<DWORD>(iLength) > OVRIX_PASSWORD_MAX_LENGTH) {
    FreePasswordBlob();
    return STATUS_INVALID_PARAMETER;
  }
  int iStatus = 0;
  PASSWORD_BLOB* pBlob = MakePasswordBlob(pcPassword, static_cast<DWORD>(iLength), &iStatus);
  if (pBlob == nullptr) return iStatus;
  // Stored before the check, because ZYRAuthSecurityRaise reads the blob from this global.
  g_pPasswordBlob = pBlob;
  int iAnswer = ZYRAuthCheckPassword();
  if (iAnswer == OVRIX_SUCCESS || iAnswer == OVRIX_FUN_NOT_SUPPORTED) {
    SavePasswordHook();
  } else {
    // A refused password must not be sent again with later sensitive calls.
    FreePasswordBlob();
  }
  return iAnswer;
}

bool ZYRAuthGetPassword(char* pcOut, DWORD dwOutSize) {
  if (pcOut == nullptr || dwOutSize == 0 || !PasswordKept()) return false;
  // Drops the NUL from the count: 8 / 2 - 1 = 3 for "abc". PasswordKept has ruled out a zero
  // length, which would wrap here.
  DWORD dwChars = g_pPasswordBlob->dwLength / 2 - 1;
  if (dwChars > dwOutSize - 1) dwChars = dwOutSize - 1;
  const BYTE* pbyText = BlobText(g_pPasswordBlob);
  for (DWORD i = 0; i < dwChars; ++i) {
    CHAR16 wChar = static_cast<CHAR16>(pbyText[2 * i] | pbyText[2 * i + 1] << 8);
    pcOut[i] = wChar < 0x80 ? static_cast<char>(wChar) : '?';
  }
  pcOut[dwChars] = '\0';
  return true;
}

// While this is false the kept password is not sent, and an accepted ZYRAuthSetPassword tells
// nothing about its text.
bool IsPasswordLevelAvailable() { return (g_dwAuthStatus & OVRIX_AUTH_PASSWORD) != 0; }

int SavePasswordHook() { return 0; }

// --- Start and end ---------------------------------------------------------------

int OvrixDriverInit() { return 0; }

void OvrixDriverRelease() {}

namespace {

bool EnterSessionCall(BYTE byFunction, DWORD* pdwEbx) {
  if (GetSmiMemType() != SMI_MEM_CMD_BUF_V2) return true;
  if (ZYRIsSessionOpened(nullptr) == SMI_LOCKED_BY_OTHER) return false;
  // A refused lock or raise does not stop the call: the firmware's AL answers.
  ZYRAuthLock(GetSessionTokenPtr());
  ZYRAuthSecurityRaise(byFunction);
  if (*pdwEbx == OVRIX_SIGNATURE) *pdwEbx = GetSessionToken();
  return true;
}

void LeaveSessionCall() {
  if (GetSmiMemType() == SMI_MEM_CMD_BUF_V2) ZYRAuthUnlock(GetSessionTokenPtr());
}

}  // namespace

int InitOvrixCmdBufV2() {
  g_dwSessionToken = OVRIX_SIGNATURE;
  if (ZYRChangeAuth(&g_dwSessionToken, OVRIX_AUTH_NONE, nullptr) == OVRIX_FUN_NOT_SUPPORTED) {
    if (IsDebugMode()) TRACE_NAMED("84h not supported\n");
    AppendMsgLog("84h not supported\n");
    return OVRIX_FUN_NOT_SUPPORTED;
  }
  ZYRAuthUnlock(&g_dwSessionToken);
  ZYRIsSessionOpened(&g_dwAuthStatus);
  if (g_dwSessionToken != OVRIX_SIGNATURE) {
    ZYRPrintf("Session already opened. Please close it first.\n");
    return STATUS_SESSION_OPENED;
  }
  SetSmiSessionWrap({&EnterSessionCall, &LeaveSessionCall});
  SetSmiMemType(SMI_MEM_CMD_BUF_V2);
  REPORT(__func__, "This is for OVRIX Command Buffer V2\n");
  LoadReservedMemRecord();
  return 0;
}

BYTE RelOvrixCmdBufV2() {
  BYTE byStatus = ZYRAuthUnlock(&g_dwSessionToken);
  FreePasswordBlob();
  return byStatus;
}

int OvrixInit() {
  OvrixDriverInit();
  // Must precede the first SMI, since SessionRecord reads the port and value. A failed search is
  // not fatal: the values already set stay in use.
  if (ZYRSearchSMI() != 0 && IsDebugMode()) TRACE_NAMED("Not find SMI I/O port!\n");
  if (InitOvrixCmdBufV2() == 0) {
    if (IsDebugMode()) TRACE_NAMED("Ovrix Command Buffer V2 init successfully\n");
  } else {
    InitAcpiCmdBuf();
  }
  g_bOvrixInit = 1;
  return 0;
}

int OvrixRelease() {
  if (g_bOvrixInit == 1) RelOvrixCmdBufV2();
  OvrixDriverRelease();
  g_bOvrixInit = 0;
  return 0;
}

// --- The reserved buffer's image window ------------------------------------------

bool GetImageBuffer(DWORD dwOffset, DWORD* pdwAddress, DWORD* pdwSize) {
  // Splits the reserved buffer at dwOffset: the record keeps the lower part and the image window
  // gets the rest. 100000h bytes at 70000000h with dwOffset 40000h give a window of C0000h bytes
  // at 70040000h. An offset of 0 just reports the current window.
  RESERVED_MEM_RECORD* pRecord = GetReservedMemRecord();
  // The record as function 83h gave it, kept once (an empty record included).
  if (!g_bReservedMemSaved) {
    g_sSavedReservedMem = *pRecord;
    g_bReservedMemSaved = 1;
  }
  // A range past 4 GB is no buffer (see AllocSmiBuffer), so it has no window.
  if (dwOffset != 0 && dwOffset != pRecord->dwSize && pRecord->dwAddress != 0 &&
      g_sSavedReservedMem.dwSize > dwOffset &&
      QWORD{g_sSavedReservedMem.dwAddress} + g_sSavedReservedMem.dwSize <= MACHINE_PHYS_LIMIT) {
    // Computed from the saved copy, since the record's own size has shrunk after an earlier split;
    // a later call with another offset thus splits the full buffer again.
    pRecord->dwImageBuffer = g_sSavedReservedMem.dwAddress + dwOffset;
    pRecord->dwImageSize = g_sSavedReservedMem.dwSize - dwOffset;
    pRecord->dwSize = dwOffset;
  }
  if (pdwAddress != nullptr) *pdwAddress = pRecord->dwImageBuffer;
  if (pdwSize != nullptr) *pdwSize = pRecord->dwImageSize;
  return pRecord->dwImageBuffer != 0;
}

// --- Small state of the module ---------------------------------------------------

void SetSysRqFlag(BYTE byValue) { g_bySysRqFlag = byValue; }

BYTE GetSysRqFlag() { return g_bySysRqFlag; }

WORD GetDmiMaxStructSize() { return g_wDmiMaxStructSize; }

void UpdateDmiMaxStructSize(WORD wSize) {
  // Keeps the largest size seen: from 400h, 300h changes nothing and 600h raises it.
  if (wSize > g_wDmiMaxStructSize) g_wDmiMaxStructSize = wSize;
}

// A fixed mapping for 0 to 5; larger indexes give B1h. Zero is the result for index 1, not index
// 0.
int OvrixMapCallbackResult(DWORD dwIndex) {
  switch (dwIndex) {
    case 0: return 0xEF;
    case 1: return 0x00;
    case 2: return 0xC7;
    case 3: return 0xC8;
    case 4: return 0xC2;
    case 5: return 0x10;
    default: return 0xB1;
  }
}

// Sends no unlock, so an open session has to be ended with OvrixRelease beforehand.
void ResetOvrixState() {
  FreePasswordBlob();
  g_bOvrixInit = 0;
  g_dwSessionToken = OVRIX_SIGNATURE;
  g_dwAuthStatus = 0;
  g_sSavedReservedMem = RESERVED_MEM_RECORD{};
  g_bReservedMemSaved = 0;
  g_wDmiMaxStructSize = DMI_MAX_STRUCT_SIZE_START;
  g_bySysRqFlag = 1;
  ResetSmiBufferState();
}
