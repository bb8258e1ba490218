// The ME special area behind functions 30h (part information) and 31h (block
// write), kept in me.bin. Blocks land at index x 64 KB; index EFh closes the
// sequence, and the close is recorded in me.state (blocks written since
// index 0, the CL of the closing call) so that a test of a whole run sees it.
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "SimFirmwareEcMe.h"
#include "SimIni.h"
#include "SimMachine.h"
#include "SimMemory.h"
#include "SimPartFile.h"
#include "SimStateFile.h"

namespace {

constexpr uint32_t BLOCK_SIZE = 0x10000;
constexpr uint32_t REQUEST_SIZE = 4096;
constexpr uint32_t ME_MAX_SIZE = 16 * 1024 * 1024;
constexpr uint8_t CLOSING_INDEX = 0xEF;
// Larger than any one-byte index, so the test in WriteBlock refuses nothing while no fault is set.
constexpr uint32_t NO_FAULT = 0xFFFFFFFFu;

// State of the ME area between attach and detach. dwBlocks counts successful writes: a refused
// block is missing from it, and an index written twice counts twice.
struct ME {
  SimPartFile sPart;
  uint8_t byAnswerCode = 0;
  uint32_t dwBlocks = 0;             // block calls since the last index 0
  uint32_t dwFailFrom = NO_FAULT;    // [Faults] MeFailFromBlock: 31h refuses this index and later ones
};

ME g_sMe;

bool Answer(SIM_SMI_CALL& sCall, uint8_t byStatus) {
  SimSetAl(sCall.pRegs, byStatus);
  return true;
}

// Function 30h. The request at EDI must be readable, but its content does not affect the answer.
// The size code goes back in CL; the upper 24 bits of ECX stay as the caller loaded them.
bool PartInfo(SIM_SMI_CALL& sCall) {
  std::vector<uint8_t> abyRequest(REQUEST_SIZE);
  if (!SimPhysRead(sCall.pRegs->dwEdi, abyRequest.data(), REQUEST_SIZE)) {
    return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  }
  sCall.pRegs->dwEcx = (sCall.pRegs->dwEcx & ~0xFFu) | g_sMe.byAnswerCode;
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

bool RecordClose(uint8_t byCl) {
  const std::string sText =
      "Blocks=" + std::to_string(g_sMe.dwBlocks) + "\nClosed=1\nCloseCl=" + std::to_string(byCl) + "\n";
  std::string sError;
  return SimReplaceFileAtomically(SimStatePath("me.state"), sText.data(), sText.size(), &sError);
}

// Function 31h: CH is the block index, ESI names the data, EDI is its length, and CL matters only
// in the closing call. With ECX 0312h the index is 3 and the block lands at 30000h.
bool WriteBlock(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  const uint8_t byIndex = static_cast<uint8_t>(pRegs->dwEcx >> 8);
  const uint32_t dwLength = pRegs->dwEdi;
  // Tested before the fault and the range, so a close is recorded even while MeFailFromBlock
  // refuses blocks, and EFh is never written as block 239.
  if (byIndex == CLOSING_INDEX) {
    return Answer(sCall, RecordClose(static_cast<uint8_t>(pRegs->dwEcx)) ? SIM_ANSWER_SUCCESS : SIM_ANSWER_WRITE_FAIL);
  }
  if (byIndex >= g_sMe.dwFailFrom) return Answer(sCall, SIM_ANSWER_WRITE_FAIL);
  // The count restarts before length and data are checked, so a failed block 0 still leaves it at
  // 0.
  if (byIndex == 0) g_sMe.dwBlocks = 0;
  const uint64_t qwOffset = uint64_t{byIndex} * BLOCK_SIZE;
  // A short block is accepted, an empty one is not. In a 1 MB part, index 15 with 10000h bytes
  // ends exactly at the end and passes; index 16 fails with any length.
  if (dwLength == 0 || dwLength > BLOCK_SIZE || qwOffset + dwLength > g_sMe.sPart.Size()) {
    return Answer(sCall, SIM_ANSWER_WRITE_FAIL);
  }
  std::vector<uint8_t> abyBlock(dwLength);
  if (!SimPhysRead(pRegs->dwEsi, abyBlock.data(), dwLength) ||
      !g_sMe.sPart.Write(static_cast<uint32_t>(qwOffset), abyBlock.data(), dwLength)) {
    return Answer(sCall, SIM_ANSWER_WRITE_FAIL);
  }
  ++g_sMe.dwBlocks;
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

bool NotSupported(SIM_SMI_CALL& sCall) { return Answer(sCall, SIM_ANSWER_NOT_SUPPORTED); }

}  // namespace

bool SimFirmwareMeAttach(std::string* psError) {
  uint64_t qwSize = 0;
  if (!SimFirmwareSize("Me", "Size", "1M", ME_MAX_SIZE, &qwSize, psError)) return false;
  const uint32_t dwSize = static_cast<uint32_t>(qwSize);
  g_sMe = ME{};
  // Size 0 stands for a machine without the area: both functions answer as unsupported and me.bin
  // is not opened.
  if (dwSize == 0) {
    SimFirmwareRegister(0x30, NotSupported);
    SimFirmwareRegister(0x31, NotSupported);
    return true;
  }
  if (dwSize % BLOCK_SIZE != 0) {
    *psError = "[Me] Size: a multiple of 64K";
    return false;
  }
  if (!SimAnswerCode("Me", SimPartSizeCode(dwSize), &g_sMe.byAnswerCode, psError) ||
      !SimFaultNumber("MeFailFromBlock", NO_FAULT, &g_sMe.dwFailFrom, psError) ||
      !g_sMe.sPart.Open("me.bin", dwSize, psError)) {
    return false;
  }
  SimFirmwareRegister(0x30, PartInfo);
  SimFirmwareRegister(0x31, WriteBlock);
  return true;
}

void SimFirmwareMeDetach() {
  g_sMe.sPart.Close();
  g_sMe = ME{};
}

// Inverse of SimPartSizeOfCode, found by trying codes 0 to 9. 1 MB gives 4, since 10000h << 4 is
// 100000h; a size between the steps, such as 192 KB, gives FFh.
uint8_t SimPartSizeCode(uint32_t dwSize) {
  for (uint8_t byCode = 0; byCode <= 9; ++byCode) {
    if (SimPartSizeOfCode(byCode) == dwSize) return byCode;
  }
  return 0xFF;
}

uint32_t SimPartSizeOfCode(uint8_t byCode) { return byCode <= 9 ? BLOCK_SIZE << byCode : 0; }

bool SimFaultNumber(const char* pcKey, uint32_t dwDefault, uint32_t* pdwValue, std::string* psError) {
  const std::string sText = SimMachineSetting("Faults", pcKey, "");
  uint64_t qw = 0;
  if (sText.empty()) {
    *pdwValue = dwDefault;
    return true;
  }
  // FFFFFFFFh itself is refused, because as NO_FAULT it already means that no fault is set.
  if (!SimParseNumber(sText, &qw) || qw >= 0xFFFFFFFFull) {
    *psError = std::string("[Faults] ") + pcKey + " = \"" + sText + "\": not a number in range";
    return false;
  }
  *pdwValue = static_cast<uint32_t>(qw);
  return true;
}

bool SimAnswerCode(const char* pcSection, uint8_t byDefault, uint8_t* pbyCode, std::string* psError) {
  uint64_t qw = 0;
  if (SimMachineSetting(pcSection, "AnswerCode", "").empty()) {
    *pbyCode = byDefault;
    return true;
  }
  if (!SimFirmwareNumber(pcSection, "AnswerCode", "", 0xFF, &qw, psError)) return false;
  *pbyCode = static_cast<uint8_t>(qw);
  return true;
}
