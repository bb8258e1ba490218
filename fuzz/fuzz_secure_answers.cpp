// The answers of the two writers that hand a signed image to the firmware: the
// capsule function (48h: the route probe with its "$EXO" answer, the hand-over
// by memory pieces) and the OEM secure function (4Ch: the probe, the
// validation and the write, the feature bits in AH), with the firmware's image
// buffer that "SecureFlashInfo" names. Whatever the firmware answers, a run
// that did not hand the image over records a code, the pieces it names are the
// image's own bytes, and nothing lands past the image in the firmware's buffer.
#include <cstdio>
#include <cstring>

#include "FuzzAnswers.h"
#include "engine/firmware/FirmwareVariables.h"
#include "engine/flash/OemSecureFlash.h"
#include "engine/flash/SecureCapsule.h"
#include "engine/flash/SecureFlash.h"
#include "base/ArgValue.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"

namespace {

constexpr uint8_t FN_CAPSULE = 0x48;
constexpr uint8_t FN_OEM_SECURE = 0x4C;
constexpr uint32_t GUARD_BYTES = 64;
constexpr uint32_t LOW_MEMORY_END = 0x100000;
const char* const FLASH_INFO_GUID_TEXT = "382AF2BB-FFFF-ABCD-AAEE-CCE099338877";

std::vector<uint8_t> g_abyImage;
std::string g_sImagePath;

// The pieces a 48h call names, read back, are a run of the image's bytes.
void CheckPieces(uint32_t dwList) {
  CAPSULE_PIECE_LIST sList;
  if (dwList == 0 || !SimPhysRead(dwList, &sList, sizeof(sList)) || sList.dwCount == 0) return;
  FUZZ_CHECK(sList.dwCount <= CAPSULE_PIECE_MAX);
  std::vector<uint8_t> abyNamed;
  for (uint32_t i = 0; i < sList.dwCount; i++) {
    const CAPSULE_PIECE& s = sList.asPiece[i];
    FUZZ_CHECK(s.qwSize <= CAPSULE_PIECE_BYTES && s.qwPhysicalAddress + s.qwSize <= 0x100000000ull);
    std::vector<uint8_t> aby(static_cast<size_t>(s.qwSize));
    if (!aby.empty()) FUZZ_CHECK(SimPhysRead(s.qwPhysicalAddress, aby.data(), static_cast<uint32_t>(aby.size())));
    abyNamed.insert(abyNamed.end(), aby.begin(), aby.end());
  }
  FUZZ_CHECK(abyNamed.size() <= g_abyImage.size());
  FUZZ_CHECK(std::memcmp(abyNamed.data(), g_abyImage.data(), abyNamed.size()) == 0);
}

void RegisterStandIns() {
  FuzzScriptFunction(FN_OEM_SECURE, FUZZ_AREA_NONE, 0);
  // The capsule answers into the 9-byte extension record at EDI.
  SimFirmwareOverride(FN_CAPSULE, [](SIM_SMI_CALL& sCall) {
    CheckPieces(sCall.pRegs->dwEsi);
    FuzzInput& sIn = FuzzAnswerScript();
    const uint8_t byFlags = sIn.Byte();
    const uint8_t byAl = sIn.Byte();
    if (byFlags & FUZZ_ANSWER_ECX) sCall.pRegs->dwEcx = sIn.Dword();
    if (byFlags & FUZZ_ANSWER_AREA) {
      uint8_t aby[CAPSULE_EXT_INFO_SIZE];
      for (uint8_t& by : aby) by = sIn.Byte();
      if (byFlags & 0x40) std::memcpy(aby, "$EXO", 4);
      SimPhysWrite(sCall.pRegs->dwEdi, aby, sizeof(aby));
    }
    if (!(byFlags & FUZZ_ANSWER_UNCHANGED)) SimSetAl(sCall.pRegs, byAl);
    return true;
  });
}

// "SecureFlashInfo" with the image buffer's address (its size as the input
// gives, so short records are tried as well), or no such variable.
uint32_t SetFlashInfo(FuzzInput* pIn) {
  const uint8_t bySize = pIn->Byte() % 20;
  const uint32_t dwPick = pIn->Dword();
  // Mostly an address in RAM above 1 MB, sometimes any address at all.
  const uint64_t qwTop = SimRamTop();
  uint64_t qwAddress = dwPick;
  if ((dwPick & 3) != 0 && qwTop > 0x400000) qwAddress = 0x100000 + dwPick % (qwTop - 0x300000);
  BYTE aby[20] = {};
  std::memcpy(aby + 4, &qwAddress, sizeof(qwAddress));
  SMI_VariableWrite("SecureFlashInfo", FLASH_INFO_GUID_TEXT, aby, bySize);
  return bySize >= 12 && qwAddress < 0x100000000ull ? static_cast<uint32_t>(qwAddress) : 0;
}

// Empty outside the machine's RAM above 1 MB: below lie the program's own
// call buffers, rewritten by the calls after the copy, and the video and ROM
// areas; above the top, writes go nowhere.
std::vector<uint8_t> ReadMemory(uint32_t dwAddress, uint32_t dwLength) {
  std::vector<uint8_t> aby(dwLength, 0);
  if (dwAddress < LOW_MEMORY_END || uint64_t{dwAddress} + dwLength > SimRamTop() ||
      !SimPhysRead(dwAddress, aby.data(), dwLength)) {
    aby.clear();
  }
  return aby;
}

void ResetRun() {
  g_sArgValue = ARG_VALUE{};
  g_sArgValue.bRet2Dos = 1;
  g_sIniValue.sSecureUpdate.bViaEsp = 0;
  g_sIniValue.sSecureUpdate.acCapsuleDir[0] = '\0';
  SetOemSecurePlatform(0);
  ResetSecureFlashBuffer();
  ResetReturnCode();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A small RAM: addresses all over it stay far below the fuzzer's memory limit.
  FuzzOpenMachine({"flash.size=1M", "memory.size=64M"});
  FuzzWorkInScratch();
  RegisterStandIns();
  g_sImagePath = FuzzScratchRoot() + "/signed.bin";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzForgetOutput();
  FuzzForgetRegisters();
  g_bLogFileFlag = 0;
  g_iSmiErrorRetry = 0;
  g_iSmiErrorRetryDelay = 0;
  g_sIniValue.sUi.iSilent = 1;
  ResetRun();
  FuzzInput sIn(pbyData, nSize);
  const uint8_t byFlags = sIn.Byte();
  const uint32_t dwBuffer = SetFlashInfo(&sIn);
  g_abyImage.assign((sIn.Byte() | sIn.Byte() << 8) % 0x3000 + ((byFlags & 4) ? 0x10000 : 0), 0);
  for (size_t i = 0; i < g_abyImage.size(); i++) g_abyImage[i] = static_cast<uint8_t>(i ^ (i >> 9) ^ 0x5A);
  FILE* pFile = std::fopen(g_sImagePath.c_str(), "wb");
  if (pFile == nullptr) std::abort();
  std::fwrite(g_abyImage.data(), 1, g_abyImage.size(), pFile);
  std::fclose(pFile);
  FuzzSetAnswerScript(sIn.Rest());

  g_sIniValue.sSecureUpdate.bViaEsp = byFlags & 1;
  const int iRoute = SecureUpdateConditionCheck();
  FUZZ_CHECK(iRoute == SECURE_ROUTE_NONE || iRoute == SECURE_ROUTE_MEMORY || iRoute == SECURE_ROUTE_ESP);
  if (iRoute == SECURE_ROUTE_ESP) FUZZ_CHECK(g_sIniValue.sSecureUpdate.bViaEsp);

  BYTE bWritten = 0;
  if (byFlags & 2) {
    ResetRun();
    CheckOemSecurePlatform();
    // The bytes just past where the image goes must stay as they are.
    const uint32_t dwAfter = dwBuffer + static_cast<uint32_t>(g_abyImage.size());
    const std::vector<uint8_t> abyAfter = dwBuffer == 0 ? std::vector<uint8_t>{} : ReadMemory(dwAfter, GUARD_BYTES);
    BYTE bContinue = 0x55;
    const bool bDone = RunOemSecureFlash(g_sImagePath.c_str(), &bContinue, &g_sArgValue, &bWritten);
    FUZZ_CHECK(bContinue == 0 || bContinue == 1);
    // A refusal that lets the ordinary writer go on leaves the code to that writer.
    if (!bDone && bContinue == 0) FUZZ_CHECK(GetReturnCode() != RETURN_CODE_NOT_SET);
    // Where the simulated machine has RAM, the firmware's buffer holds the image.
    const std::vector<uint8_t> abyHeld = ReadMemory(dwBuffer, static_cast<uint32_t>(g_abyImage.size()));
    if (bDone && !abyHeld.empty()) FUZZ_CHECK(abyHeld == g_abyImage);
    if (!abyAfter.empty()) FUZZ_CHECK(ReadMemory(dwAfter, GUARD_BYTES) == abyAfter);
  } else {
    ResetRun();
    g_sIniValue.sSecureUpdate.bViaEsp = 0;
    if (!RunSecureCapsuleFlash(g_sImagePath.c_str(), &g_sArgValue, &bWritten)) {
      FUZZ_CHECK(GetReturnCode() != RETURN_CODE_NOT_SET);
    }
  }
  ResetRun();
  g_sIniValue.sUi.iSilent = 0;
  return 0;
}
