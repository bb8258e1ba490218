#include "engine/flash/SecureCapsule.h"

#include <cstring>

#include "engine/firmware/OemVariables.h"
#include "engine/firmware/smi_QMT.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/PlatformFacts.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"
#include "generic/smi/SmiBuffer.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/dos/SmiPort.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr char EXT_INFO_SENT[] = "$EXT";
constexpr char EXT_INFO_ESP_ANSWER[] = "$EXO";
// Signatures are copied and compared over 4 bytes, so the terminating zero of the strings above
// never reaches the firmware.
constexpr DWORD SIGNATURE_SIZE = 4;
constexpr BYTE FUNCTION_CAPSULE = 0x48;
constexpr DWORD CAPSULE_PATH_SIZE = 1024;
// The leading backslash is needed because the name is joined straight onto the configured
// directory.
constexpr const char* CAPSULE_FILE = "\\tovcap.bin";

using namespace MessageNumber;

// Lays out the 9 bytes as signature (0 to 3), the block's own size (4 to 7) and the route flag
// (8). The firmware may write its answer over the signature, so the block has to be built anew
// before each call.
void BuildExtInfo(BYTE* pbyExtInfo) {
  std::memset(pbyExtInfo, 0, CAPSULE_EXT_INFO_SIZE);
  std::memcpy(pbyExtInfo, EXT_INFO_SENT, SIGNATURE_SIZE);
  const DWORD dwSize = CAPSULE_EXT_INFO_SIZE;
  std::memcpy(pbyExtInfo + SIGNATURE_SIZE, &dwSize, sizeof(dwSize));
  pbyExtInfo[8] = g_sIniValue.sSecureUpdate.bViaEsp ? 1 : 0;
}

// A firmware that took no notice of the call left AL as the command value:
// it has no capsule function, whatever else it says.
bool IsUnhandledAnswer(int iStatus) {
  return static_cast<BYTE>(iStatus) == static_cast<BYTE>(GetSmiValue());
}

// Steps 6 and 7 of either route: the answer kept, a failure reported.
bool ConcludeCall(SECURE_FLASH_BUFFER* pBuffer, const CAPSULE_PIECE_LIST* pList, BYTE byStatus, DWORD dwEcxOut) {
  // Both bytes are stored before the status is tested, so SMI_SecureCapsuleFlash can read them
  // after a refused call as well.
  pBuffer->byReturn = byStatus;
  pBuffer->byOut = static_cast<BYTE>(dwEcxOut);
  if (byStatus == OVRIX_SUCCESS) return true;
  char acLine[96];
  ZYRSprintf(acLine, sizeof(acLine), "PopError48:esi:%p, ecx:0x%08X, cl:0x%X al:%d\n", static_cast<const void*>(pList),
             pBuffer->dwSize, dwEcxOut, byStatus);
  ReportOvrixFailure(FUNCTION_CAPSULE, byStatus, acLine);
  return false;
}

// The list is always sent at its full 32776 bytes, however few entries are in use; dwCount tells
// how many are valid. dwEcx carries the size of the whole image, not of one piece. The answer left
// in the local block is dropped, as only the probe looks at it.
int CallCapsule(const CAPSULE_PIECE_LIST* pList, DWORD dwEcx, DWORD* pdwEcxOut) {
  BYTE abyExtInfo[CAPSULE_EXT_INFO_SIZE];
  BuildExtInfo(abyExtInfo);
  return ZYRSecureCapsuleFlash(reinterpret_cast<const BYTE*>(pList), sizeof(*pList), abyExtInfo, sizeof(abyExtInfo),
                               dwEcx, pdwEcxOut);
}

// The list arrives zeroed with a count of 0 and stays so: on this route the image travels in the
// file, which must be written completely before the call is made.
bool SendCapsuleFile(SECURE_FLASH_BUFFER* pBuffer, CAPSULE_PIECE_LIST* pList) {
  const char* pcDir = g_sIniValue.sSecureUpdate.acCapsuleDir;
  // The file name takes 11 characters, so a directory of up to 1012 characters fits (1012 + 11 =
  // 1023, plus the terminating zero); one of 1013 is refused.
  char acPath[CAPSULE_PATH_SIZE];
  // A directory that leaves no room for the file name would name another file.
  if (ZYRStrLen(pcDir) + ZYRStrLen(CAPSULE_FILE) >= sizeof(acPath)) {
    ShowMessage(MESSAGE_WRITE_BUFFER_TO_ESP_FAILED, " (48h)");
    SetReturnCode(RETURN_CODE_OVRIX_FAILED);
    LogLeaveFunction("FuncSecureCapsuleFlash", " (capsule path too long)");
    return false;
  }
  BoundedSnprintf(acPath, sizeof(acPath), "%s%s", pcDir, CAPSULE_FILE);
  if (!WriteBufferToESP(pBuffer->pbyData, pBuffer->dwSize, acPath)) {
    ShowMessage(MESSAGE_WRITE_BUFFER_TO_ESP_FAILED, " (48h)");
    SetReturnCode(RETURN_CODE_OVRIX_FAILED);
    return false;
  }
  DWORD dwEcxOut = pBuffer->dwSize;
  const OVRIX_FRAME_RESULT sResult =
      RunOvrixFrame(OvrixFrameFor(FUNCTION_CAPSULE), [&]() { return CallCapsule(pList, pBuffer->dwSize, &dwEcxOut); });
  return ConcludeCall(pBuffer, pList, sResult.byStatus, dwEcxOut);
}

// Needs both a memory mode that works with a reserved area and a record whose address and size are
// filled in. If either is missing, the caller falls back to allocated pieces.
bool HasReservedRoute() {
  const int iMode = GetSmiMemType();
  const RESERVED_MEM_RECORD* pRecord = GetReservedMemRecord();
  return (iMode == SMI_MEM_RESERVED || iMode == SMI_MEM_CMD_BUF_V2) && pRecord->dwAddress != 0 &&
         pRecord->dwSize != 0;
}

}  // namespace

int SecureUpdateConditionCheck() {
  LogEnterFunction(__func__, "");
  // The probe sends an empty list; its size is what the firmware expects.
  static BYTE s_abyList[CAPSULE_PIECE_LIST_SIZE];
  // The static buffer keeps its contents between calls, so it is cleared to make each probe send a
  // count of 0.
  std::memset(s_abyList, 0, sizeof(s_abyList));
  BYTE abyExtInfo[CAPSULE_EXT_INFO_SIZE];
  BuildExtInfo(abyExtInfo);
  DebugMessage("OVRIX 48h\n", 0);
  const int iStatus =
      ZYRSecureCapsuleFlash(s_abyList, sizeof(s_abyList), abyExtInfo, sizeof(abyExtInfo), 0, nullptr);
  // Only these two answers mean that the function is missing. Any other status, even a failure,
  // counts as support, since an empty list cannot be flashed anyway.
  if (static_cast<BYTE>(iStatus) == OVRIX_FUN_NOT_SUPPORTED || IsUnhandledAnswer(iStatus)) {
    LogLeaveFunction(__func__, " (Platform not support OVRIX 48h)");
    return SECURE_ROUTE_NONE;
  }
  SetSecureFlashSupported(1);
  // The file route needs two agreements: the firmware changed the signature to its own answer and
  // the ini asked for that route. With only one of them the memory route is reported.
  const bool bEsp =
      std::memcmp(abyExtInfo, EXT_INFO_ESP_ANSWER, SIGNATURE_SIZE) == 0 && g_sIniValue.sSecureUpdate.bViaEsp;
  LogPrint(__func__, bEsp ? "Platform support via ESP.\n" : "Platform support via Memory.\n");
  LogLeaveFunction(__func__, "");
  return bEsp ? SECURE_ROUTE_ESP : SECURE_ROUTE_MEMORY;
}

// Sends the image through one fixed buffer. Each piece is written to the same physical address and
// followed by its own 48h call, so a piece must have been taken before the next one overwrites it.
// The list therefore holds a single entry that is refilled on each turn.
bool FuncSecureCapsuleFlashFor83h(SECURE_FLASH_BUFFER* pBuffer) {
  static CAPSULE_PIECE_LIST s_sList;
  std::memset(&s_sList, 0, sizeof(s_sList));
  s_sList.dwCount = 1;
  const RESERVED_MEM_RECORD* pRecord = GetReservedMemRecord();
  BYTE byStatus = OVRIX_SUCCESS;
  DWORD dwEcxOut = pBuffer->dwSize;
  for (DWORD dwOffset = 0; dwOffset < pBuffer->dwSize; dwOffset += CAPSULE_PIECE_BYTES) {
    DebugMessage("OVRIX 48h\n", 0);
    const DWORD dwLeft = pBuffer->dwSize - dwOffset;
    // An image of 0x28000 bytes goes out as 0x10000, 0x10000 and 0x8000.
    const DWORD dwPiece = dwLeft < CAPSULE_PIECE_BYTES ? dwLeft : CAPSULE_PIECE_BYTES;
    const DWORD dwAddress = pRecord->dwImageBuffer;
    if (dwAddress == 0) {
      SetReturnCode(RETURN_CODE_NO_RESERVED_MEMORY);
      return false;
    }
    // A piece past the window would overwrite whatever follows the firmware's buffer.
    if (dwPiece > pRecord->dwImageSize) {
      ShowMessage(MESSAGE_SECURE_BUFFER_TOO_SMALL, "");
      return false;
    }
    if (!ZYRWritePhyMem(dwAddress, 0, pBuffer->pbyData + dwOffset, dwPiece)) {
      TRACE_LINE("Error on Write Physical Memory, Retn=%d", 0);
      return false;
    }
    s_sList.asPiece[0].qwSize = dwPiece;
    s_sList.asPiece[0].qwPhysicalAddress = dwAddress;
    // ECX is the total image size on each of these calls; the piece's own size is found only in
    // the list entry.
    byStatus = static_cast<BYTE>(CallCapsule(&s_sList, pBuffer->dwSize, &dwEcxOut));
    if (byStatus != OVRIX_SUCCESS) {
      if (g_iSmiErrorRetryDelay > 0) ZYRDelayMs(static_cast<DWORD>(g_iSmiErrorRetryDelay));
      // The first refused piece ends the transfer, and its status is the one ConcludeCall reports.
      break;
    }
  }
  // An empty capsule still tells the firmware, with ECX 0.
  if (pBuffer->dwSize == 0) byStatus = static_cast<BYTE>(CallCapsule(&s_sList, 0, &dwEcxOut));
  return ConcludeCall(pBuffer, &s_sList, byStatus, dwEcxOut);
}

bool FuncSecureCapsuleFlash(SECURE_FLASH_BUFFER* pBuffer) {
  static CAPSULE_PIECE_LIST s_sList;
  std::memset(&s_sList, 0, sizeof(s_sList));
  if (g_sIniValue.sSecureUpdate.bViaEsp) return SendCapsuleFile(pBuffer, &s_sList);
  if (HasReservedRoute()) return FuncSecureCapsuleFlashFor83h(pBuffer);
  DWORD dwIndex = 0;
  // LoadSecureFlashImage refuses images above 128 MB, which is 2048 pieces of 64 KB, so dwIndex
  // stays within asPiece. A caller that fills the buffer in another way must keep to that limit.
  for (DWORD dwOffset = 0; dwOffset < pBuffer->dwSize; dwOffset += CAPSULE_PIECE_BYTES) {
    const DWORD dwLeft = pBuffer->dwSize - dwOffset;
    const DWORD dwPiece = dwLeft < CAPSULE_PIECE_BYTES ? dwLeft : CAPSULE_PIECE_BYTES;
    DWORD dwAddress = 0;
    if (!CapsuleAllocPiece(pBuffer, &s_sList, dwOffset, dwPiece, dwIndex, &dwAddress)) return false;
    s_sList.asPiece[dwIndex] = {dwPiece, dwAddress};
    ++dwIndex;
  }
  // The count is set once all pieces exist, so the firmware is never handed a partly filled list.
  s_sList.dwCount = dwIndex;
  DWORD dwEcxOut = pBuffer->dwSize;
  const OVRIX_FRAME_RESULT sResult = RunOvrixFrame(
      OvrixFrameFor(FUNCTION_CAPSULE), [&]() { return CallCapsule(&s_sList, pBuffer->dwSize, &dwEcxOut); });
  // The firmware reads the pieces by physical address during the call, so they can be freed only
  // after it. ConcludeCall merely prints the list's address.
  FreeCapsulePieces(&s_sList, dwIndex);
  return ConcludeCall(pBuffer, &s_sList, sResult.byStatus, dwEcxOut);
}

bool SMI_SecureCapsuleFlash(const char* pcPath, BYTE* pbyMode) {
  LogEnterFunction(__func__, "");
  const int iLoad = LoadSecureFlashImage(pcPath);
  if (iLoad == SECURE_LOAD_OPEN_FAILED) {
    LogLeaveFunction(__func__, " (Open file fail)");
    return false;
  }
  if (iLoad == SECURE_LOAD_TOO_LARGE) {
    ShowMessage(MESSAGE_DATA_IS_TOO_LARGE_TO_WRITE, "");
    SetReturnCode(RETURN_CODE_DATA_TOO_LARGE);
    LogLeaveFunction(__func__, " (Data too large)");
    return false;
  }
  if (iLoad != SECURE_LOAD_OK) {
    ShowMessage(MESSAGE_ALLOC_MEM_FAILED, " (%d)", __LINE__);
    SetReturnCode(RETURN_CODE_OUT_OF_MEMORY);
    LogLeaveFunction(__func__, " (no memory)");
    return false;
  }
  const bool bCalled = FuncSecureCapsuleFlash(&g_sSecureFlashBuffer);
  *pbyMode = g_sSecureFlashBuffer.byOut;
  const BYTE byReturn = g_sSecureFlashBuffer.byReturn;
  ResetSecureFlashBuffer();
  g_sSecureFlashBuffer.byReturn = byReturn;
  g_sSecureFlashBuffer.byOut = *pbyMode;
  return LeaveSecureHandOff(__func__, "SecureCapsuleFlash", bCalled, byReturn);
}

bool RunSecureCapsuleFlash(const char* pcPath, ARG_VALUE* pArgValue, BYTE* pbRomWritten) {
  LogEnterFunction(__func__, "");
  BYTE byMode = 0;
  if (!SMI_SecureCapsuleFlash(pcPath, &byMode)) {
    ShowMessage(MESSAGE_FAILED_TO_RUN_SECURE_FLASH, "");
    SetReturnCode(RETURN_CODE_SECURE_FLASH_FAILED);
    LogLeaveFunction(__func__, "Failed to run secure flash");
    return false;
  }
  // The firmware has already taken the capsule here, so a settings variable that cannot be written
  // is logged and the run goes on.
  if (SetVar_FlashINISettings() == 0) LogPrint(__func__, "SetVar_FlashINISettings failed\n");
  // The leave line has to come first, because SecureFlashShutDown closes the log.
  LogLeaveFunction(__func__, "");
  SecureFlashShutDown(byMode, pArgValue, pbRomWritten);
  return true;
}
