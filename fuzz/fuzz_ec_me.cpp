// EC and ME files with their size checks: the EC file into the 8 MB EC buffer
// (padded as the firmware expects) and the part size check against a
// stand-in 21h answer; the ME file, the special area's check (30h) and the
// block writes (31h). A file loaded is exactly its bytes and padding, a size
// refused records a code, and every ME block the firmware receives is the
// image's bytes at its index (zeros past the image), never more than 64 KB.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FuzzAnswers.h"
#include "engine/flash/EcUpdate.h"
#include "engine/flash/MeUpdate.h"
#include "engine/image/ImageLoad.h"
#include "base/ArgValue.h"
#include "base/CommFunc.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"
#include "front/kavrit.h"
#include "generic/smi/smi_func_feature.h"

namespace {

constexpr uint8_t FN_EC_PART_INFO = 0x21;
constexpr uint8_t FN_ME_PART_INFO = 0x30;
constexpr uint8_t FN_ME_WRITE = 0x31;
constexpr uint32_t FILE_SIZES[] = {0, 0x10000, 0x20000, 0x40000, 0x100000, 0x10001, 0xFFFF};

std::string g_sFilePath;
std::vector<uint8_t> g_abyFile;
uint32_t g_dwMeBlocks = 0;

// The closing call carries index EFh and no data of the image.
void CheckMeBlock(const MACHINE_SMI_REGS& sRegs) {
  const uint32_t dwSize = sRegs.dwEdi;
  const uint32_t dwIndex = (sRegs.dwEcx >> 8) & 0xFF;
  FUZZ_CHECK(dwSize <= ME_BLOCK_SIZE);
  std::vector<uint8_t> abyBlock(dwSize), abyWanted(dwSize, 0);
  if (dwSize != 0) FUZZ_CHECK(SimPhysRead(sRegs.dwEsi, abyBlock.data(), dwSize));
  const size_t nOffset = size_t{dwIndex} * ME_BLOCK_SIZE;
  if (dwIndex != ME_CLOSING_INDEX && nOffset < g_abyFile.size()) {
    const size_t n = std::min<size_t>(dwSize, g_abyFile.size() - nOffset);
    std::memcpy(abyWanted.data(), g_abyFile.data() + nOffset, n);
  }
  if (dwIndex != ME_CLOSING_INDEX) FUZZ_CHECK(abyBlock == abyWanted);
  g_dwMeBlocks++;
}

void RegisterStandIns() {
  FuzzScriptFunction(FN_EC_PART_INFO, FUZZ_AREA_ESI, EC_PART_INFO_SIZE);
  FuzzScriptFunction(FN_ME_PART_INFO, FUZZ_AREA_EDI, ME_PART_REQUEST_SIZE);
  SimFirmwareOverride(FN_ME_WRITE, [](SIM_SMI_CALL& sCall) {
    CheckMeBlock(*sCall.pRegs);
    FuzzInput& sIn = FuzzAnswerScript();
    SimSetAl(sCall.pRegs, sIn.Left() == 0 ? 0 : sIn.Byte() % 4 == 0 ? 0x14 : 0);
    return true;
  });
}

void WriteFile(const std::vector<uint8_t>& aby) {
  FILE* pFile = std::fopen(g_sFilePath.c_str(), "wb");
  if (pFile == nullptr) std::abort();
  std::fwrite(aby.data(), 1, aby.size(), pFile);
  std::fclose(pFile);
}

void CheckEc(FuzzInput* pIn) {
  static BYTE* s_pbyEc = new BYTE[EC_IMAGE_BUFFER_SIZE];
  DWORD dwSize = 0x12345678;
  if (!LoadEcFile(&dwSize, g_sFilePath.c_str(), s_pbyEc)) {
    FUZZ_CHECK(GetReturnCode() == RETURN_CODE_SIZE_ERROR || GetReturnCode() == RETURN_CODE_LOAD_FILE_FAILED);
    return;
  }
  const size_t nLength = g_abyFile.size();
  FUZZ_CHECK(dwSize == nLength + nLength % 128 && dwSize <= EC_IMAGE_BUFFER_SIZE);
  FUZZ_CHECK(nLength == 0 || std::memcmp(s_pbyEc, g_abyFile.data(), nLength) == 0);
  for (size_t i = nLength; i < dwSize; i++) FUZZ_CHECK(s_pbyEc[i] == 0xFF);
  FuzzSetAnswerScript(pIn->Rest());
  DWORD dwPart = 0;
  ResetReturnCode();
  if (CheckEcSize(dwSize, &dwPart)) {
    FUZZ_CHECK(dwPart >= dwSize);
  } else {
    FUZZ_CHECK(GetReturnCode() != RETURN_CODE_NOT_SET);
  }
}

void CheckMe(FuzzInput* pIn) {
  BoundedStrCopy(g_sArgValue.acArgFileName, g_sFilePath.c_str(), sizeof(g_sArgValue.acArgFileName));
  g_sArgValue.dwOvrixVersion = 0x1900;
  if (LoadExtraFile() != 0) {
    FUZZ_CHECK(g_abyFile.empty() && GetReturnCode() == RETURN_CODE_INVALID_IMAGE);
    return;
  }
  FUZZ_CHECK(g_dwMeImgSize == g_abyFile.size() && std::memcmp(g_pbyMeImgBuf, g_abyFile.data(), g_dwMeImgSize) == 0);
  FuzzSetAnswerScript(pIn->Rest());
  ResetReturnCode();
  if (SMI_GetMeSpecialArea() != 1) {
    FUZZ_CHECK(GetReturnCode() != RETURN_CODE_NOT_SET);
    return;
  }
  FUZZ_CHECK(RomSizeToCode(g_dwMeImgSize) != ROM_SIZE_CODE_NONE);
  g_dwMeBlocks = 0;
  const bool bDone = FlashCalpellaME();
  FUZZ_CHECK(g_pbyMeImgBuf == nullptr);
  if (bDone) FUZZ_CHECK(g_dwMeBlocks == (g_abyFile.size() + ME_BLOCK_SIZE - 1) / ME_BLOCK_SIZE + 1);
  if (!bDone) FUZZ_CHECK(GetReturnCode() != RETURN_CODE_NOT_SET);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzOpenMachine({"flash.size=1M"});
  RegisterStandIns();
  g_sFilePath = FuzzScratchRoot() + "/part.bin";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzForgetOutput();
  FuzzForgetRegisters();
  g_bLogFileFlag = 0;
  g_iSmiErrorRetry = 0;
  g_iSmiErrorRetryDelay = 0;
  g_sIniValue.sUi.iSilent = 1;
  g_sArgValue = ARG_VALUE{};
  ResetReturnCode();
  FuzzInput sIn(pbyData, nSize);
  // The mode, the file's size (its own bytes from the input, the rest FFh)
  // and length of those bytes, then the bytes, then the firmware's answers.
  const uint8_t byMode = sIn.Byte();
  const uint32_t dwChosen = FILE_SIZES[(byMode >> 1) % (sizeof(FILE_SIZES) / sizeof(FILE_SIZES[0]))];
  const size_t nOwn = sIn.Byte() | sIn.Byte() << 8;
  std::vector<uint8_t> aby = sIn.Rest();
  if (aby.size() > nOwn) aby.resize(nOwn);
  FuzzInput sAnswers(pbyData + (nSize - sIn.Left()) + aby.size(), sIn.Left() - aby.size());
  if (dwChosen != 0) aby.resize(dwChosen, 0xFF);
  g_abyFile = aby;
  WriteFile(g_abyFile);
  if (byMode % 2 == 0) {
    CheckEc(&sAnswers);
  } else {
    CheckMe(&sAnswers);
  }
  FreeMemAndNull(&g_pbyMeImgBuf);
  g_dwMeImgSize = 0;
  g_sArgValue = ARG_VALUE{};
  g_sIniValue.sUi.iSilent = 0;
  ResetReturnCode();
  return 0;
}
