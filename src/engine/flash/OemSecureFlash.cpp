#include "engine/flash/OemSecureFlash.h"

#include <cstring>

#include "engine/firmware/smi_QMT.h"
#include "base/Console.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/smi_func.h"
#include "generic/smi/smi_func_feature.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

constexpr BYTE FUNCTION_OEM_SECURE = 0x4C;
constexpr BYTE ANSWER_AVAILABLE = 0x01;
constexpr BYTE ANSWER_DENIED = 0x20;
constexpr DWORD OUT_BYTES = 5;
constexpr DWORD FLASH_COMPLETE_WAIT_MS = 2000;

// Sends the list structure itself as the call's data. The status is the return value, while ECX
// and AH come back through the two pointers.
int Call4Ch(const CAPSULE_PIECE_LIST* pList, DWORD dwEcx, BYTE byStep, DWORD* pdwEcxOut, BYTE* pbyAh) {
  return ZYROemSecureFlash(reinterpret_cast<const BYTE*>(pList), sizeof(*pList), dwEcx, byStep, pdwEcxOut, pbyAh);
}

void LogPopError(const CAPSULE_PIECE_LIST* pList, DWORD dwSize, DWORD dwEcx, BYTE byStatus) {
  LogPrint("FuncOemSecureFlash", "PopError48:esi:%p, ecx:0x%08X, cl:0x%X al:%d\n", static_cast<const void*>(pList),
           dwSize, dwEcx, byStatus);
}

void PrintUnlessSilent(const char* pcText) {
  if (!IsSilentMode()) ZYRPrintf("%s", pcText);
}

}  // namespace

bool FuncOemSecureFlashNoErrorOutput(SECURE_FLASH_BUFFER* pBuffer) {
  static CAPSULE_PIECE_LIST s_sList;
  // The list is static, so it is cleared on every call; the probe then names one piece whose other
  // fields are all zero.
  std::memset(&s_sList, 0, sizeof(s_sList));
  s_sList.dwCount = 1;
  DWORD dwEcxOut = 0;
  BYTE byAh = 0, byStatus = 0;
  // Only 01h tells that the function is there; any other answer is tried again.
  for (int i = 0; i < OvrixRetryAttempts(); ++i) {
    DebugMessage("OVRIX 4Ch\n", 0);
    // The probe must use the validate step, because step 0 would ask for a write.
    byStatus = static_cast<BYTE>(Call4Ch(&s_sList, sizeof(s_sList), OEM_SECURE_STEP_VALIDATE, &dwEcxOut, &byAh));
    if (byStatus == ANSWER_AVAILABLE) break;
    if (g_iSmiErrorRetryDelay > 0) ZYRDelayMs(static_cast<DWORD>(g_iSmiErrorRetryDelay));
  }
  // With no attempts configured the loop never runs, the status stays 0 and the function counts as
  // not supported.
  pBuffer->byReturn = byStatus;
  pBuffer->byOut = static_cast<BYTE>(dwEcxOut);
  if (byStatus != ANSWER_AVAILABLE) {
    LogPopError(&s_sList, sizeof(s_sList), dwEcxOut, byStatus);
    LogLeaveFunction(__func__, " (Not support)");
    return false;
  }
  return true;
}

bool CheckOemSecurePlatform() {
  LogEnterFunction(__func__, "");
  ResetSecureFlashBuffer();
  if (!FuncOemSecureFlashNoErrorOutput(&g_sSecureFlashBuffer)) {
    LogLeaveFunction(__func__, " (CallDriver OemSecureFlash fail)");
    return false;
  }
  // Reached only after an 01h answer; a failed probe leaves the flag alone.
  SetOemSecurePlatform(1);
  LogLeaveFunction(__func__, "");
  return true;
}

bool FuncOemSecureFlash(SECURE_FLASH_BUFFER* pBuffer, BYTE byStep) {
  static CAPSULE_PIECE_LIST s_sList;
  if (!SecureImageMemorySetup(pBuffer->dwSize, pBuffer->pbyData, &s_sList)) return false;
  DWORD dwEcxOut = pBuffer->dwSize;
  BYTE byAh = 0;
  OVRIX_FRAME sFrame = OvrixFrameFor(FUNCTION_OEM_SECURE);
  // A refusal (20h) is listed as an end answer of its own, because it is handled below as a result
  // and not as a failed call.
  sFrame.abyEndAnswers[sFrame.iEndAnswerCount++] = ANSWER_DENIED;
  // Each run of the lambda passes the original size again and overwrites dwEcxOut and byAh, so the
  // values used below are those of the last call.
  const OVRIX_FRAME_RESULT sResult =
      RunOvrixFrame(sFrame, [&]() { return Call4Ch(&s_sList, pBuffer->dwSize, byStep, &dwEcxOut, &byAh); });
  pBuffer->byReturn = sResult.byStatus;
  pBuffer->byOut = static_cast<BYTE>(dwEcxOut);
  // Bits 0 to 2 of AH become one byte each: AH = 05h gives 1, 0, 1.
  for (int i = 0; i < 3; ++i) pBuffer->abyFeature[i] = (byAh >> i) & 1;
  pBuffer->bPermissionDeny = sResult.byStatus == ANSWER_DENIED ? 1 : 0;
  // A refusal is turned into success so that the caller gets true and finds the reason in
  // bPermissionDeny, apart from a broken interface.
  if (pBuffer->bPermissionDeny) pBuffer->byReturn = OVRIX_SUCCESS;
  if (pBuffer->byReturn != OVRIX_SUCCESS) {
    LogPopError(&s_sList, pBuffer->dwSize, dwEcxOut, sResult.byStatus);
    ReportOvrixFailure(FUNCTION_OEM_SECURE, sResult.byStatus, nullptr);
    LogLeaveFunction(__func__, " (Call OVRIX 4Ch failed)");
    return false;
  }
  return true;
}

bool SMI_OemSecureFlash(const char* pcPath, BYTE byStep, BYTE* pbyOut) {
  LogEnterFunction(__func__, "");
  const int iLoad = LoadSecureFlashImage(pcPath);
  if (iLoad == SECURE_LOAD_OPEN_FAILED) {
    SetReturnCodeByClass(ERROR_CLASS_FILE_NOT_FOUND);
    LogLeaveFunction(__func__, " (Open file fail)");
    return false;
  }
  if (iLoad == SECURE_LOAD_TOO_LARGE) {
    SetReturnCodeByClass(ERROR_CLASS_ERROR_BEFORE_FLASH);
    LogLeaveFunction(__func__, " (Data too large)");
    return false;
  }
  if (iLoad != SECURE_LOAD_OK) {
    ZYRPrintf("Allocate memory failed\n");
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    LogLeaveFunction(__func__, " (no memory)");
    return false;
  }
  const bool bCalled = FuncOemSecureFlash(&g_sSecureFlashBuffer, byStep);
  pbyOut[0] = g_sSecureFlashBuffer.byOut;
  std::memcpy(pbyOut + 1, g_sSecureFlashBuffer.abyFeature, sizeof(g_sSecureFlashBuffer.abyFeature));
  pbyOut[4] = g_sSecureFlashBuffer.bPermissionDeny;
  const BYTE byReturn = g_sSecureFlashBuffer.byReturn;
  return LeaveSecureHandOff(__func__, "OemSecureFlash", bCalled, byReturn);
}

bool RunOemSecureFlash(const char* pcPath, BYTE* pbContinue, ARG_VALUE* pArgValue, BYTE* pbRomWritten) {
  LogEnterFunction(__func__, "");
  *pbContinue = 0;
  BYTE abyOut[OUT_BYTES] = {};
  if (!SMI_OemSecureFlash(pcPath, OEM_SECURE_STEP_VALIDATE, abyOut)) {
    ShowMessage(MESSAGE_SECURE_FLASH_INTERFACE, "");
    SetReturnCode(RETURN_CODE_SECURE_FLASH_FAILED);
    LogLeaveFunction(__func__, "Can't run secure flash");
    return false;
  }
  if (abyOut[4] != 0) {
    PrintUnlessSilent("The BIOS image does not support the current hardware configuration.\nFlash update is aborted.\n");
    // A refused update must never end the run as a success.
    SetReturnCode(RETURN_CODE_SECURE_FLASH_FAILED);
    LogLeaveFunction(__func__, "Feature Flag Fail");
    return false;
  }
  if (abyOut[1] == 0) {
    ShowMessage(MESSAGE_DIGITAL_SIGNATURE_FAILED, "");
    *pbContinue = abyOut[2];
    // When the firmware lets the ordinary writers take over, their outcome is the run's.
    if (!*pbContinue) SetReturnCode(RETURN_CODE_INVALID_IMAGE);
    LogLeaveFunction(__func__, "Invalid image, can't run secure flash");
    return false;
  }
  PrintUnlessSilent("Update will take several minutes. Please wait...\n");
  if (!SMI_OemSecureFlash(pcPath, OEM_SECURE_STEP_WRITE, abyOut)) {
    ShowMessage(MESSAGE_SECURE_FLASH_INTERFACE, "");
    SetReturnCode(RETURN_CODE_SECURE_FLASH_FAILED);
    LogLeaveFunction(__func__, "Call secure flash interface failed");
    return false;
  }
  if (abyOut[3] == 0) {
    ShowMessage(MESSAGE_SECURE_UPDATE, "");
    SetReturnCode(RETURN_CODE_SECURE_FLASH_FAILED);
    LogLeaveFunction(__func__, "Secure flash result failed");
    return false;
  }
  ResetSecureFlashBuffer();
  PrintUnlessSilent("\n                        Flash complete!\n");
  ZYRDelayMs(FLASH_COMPLETE_WAIT_MS);
  LogLeaveFunction(__func__, "");
  SecureFlashShutDown(abyOut[0], pArgValue, pbRomWritten);
  return true;
}
