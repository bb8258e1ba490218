// The EC part behind functions 20h (write), 21h (part information) and 22h
// (read), kept in ec.bin. A write places its block at index x the block size
// of its sequence (the size of the call with index 0, so the whole image at
// index 0); a call that starts at or past the part's end carries only the
// write mode, one that passes the end is refused.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "SimFirmwareEcMe.h"
#include "SimIni.h"
#include "SimMachine.h"
#include "SimMemory.h"
#include "SimPartFile.h"

namespace {

constexpr uint32_t PART_INFO_SIZE = 52;
constexpr uint32_t PART_INFO_COUNT = 8;
constexpr uint32_t PART_INFO_SIZES = 12;
// Ten sizes fill the record exactly: 12 + 10 x 4 = 52. Raising this without PART_INFO_SIZE would
// make PartInfo write past its buffer.
constexpr uint32_t PART_INFO_MAX_BLOCKS = 10;
constexpr uint32_t READ_REQUEST_SIZE = 10;
constexpr uint32_t READ_OUTPUT_SIZE = 0x10000;
constexpr uint32_t KB = 1024;
constexpr uint32_t EC_MAX_SIZE = 8 * 1024 * 1024;
// Block indexes are single bytes, so this value matches none of them and leaves EcFailBlock off.
constexpr uint32_t NO_FAULT = 0xFFFFFFFFu;
constexpr uint8_t CODE_IN_BYTES = 0xFF;

struct EC {
  SimPartFile sPart;
  uint8_t byAnswerCode = CODE_IN_BYTES;
  std::vector<uint32_t> adwBlockSizes;  // answered with code FFh
  uint32_t dwSequenceBlock = 0;         // the size of the last index-0 write
  // Byte offset of the next read; it stays at or below the part size because each read adds only
  // what was left.
  uint32_t dwReadCursor = 0;
  bool bWrittenThisRun = false;
  uint8_t byLastMode = 0;
  uint32_t dwFailBlock = NO_FAULT;      // [Faults] EcFailBlock: 20h refuses this index
  uint32_t dwReadKb = NO_FAULT;         // [Faults] EcReadKB: the KB count every read answers
  bool bReadBackDiffer = false;         // [Faults] EcReadBackDiffer: reads after a write differ
};

EC g_sEc;

bool Answer(SIM_SMI_CALL& sCall, uint8_t byStatus) {
  SimSetAl(sCall.pRegs, byStatus);
  return true;
}

// Copied bytewise, so the record's fields need no alignment.
void PutDword(uint8_t* pby, uint32_t dw) { std::memcpy(pby, &dw, sizeof(dw)); }
uint32_t GetDword(const uint8_t* pby) {
  uint32_t dw;
  std::memcpy(&dw, pby, sizeof(dw));
  return dw;
}

bool PartInfo(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  uint8_t abyRecord[PART_INFO_SIZE] = {};
  if (!SimPhysRead(pRegs->dwEsi, abyRecord, PART_INFO_SIZE) || std::memcmp(abyRecord, "$BUFFER_", 8) != 0) {
    return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  }
  // Only CL carries the code; the rest of ECX goes back as it came.
  pRegs->dwEcx = (pRegs->dwEcx & ~0xFFu) | g_sEc.byAnswerCode;
  // With any other code the caller's record is left untouched. The write back covers the whole
  // record, so fields not set here keep the caller's bytes.
  if (g_sEc.byAnswerCode == CODE_IN_BYTES) {
    PutDword(abyRecord + PART_INFO_COUNT, static_cast<uint32_t>(g_sEc.adwBlockSizes.size()));
    for (size_t i = 0; i < g_sEc.adwBlockSizes.size(); ++i) {
      PutDword(abyRecord + PART_INFO_SIZES + 4 * i, g_sEc.adwBlockSizes[i]);
    }
    SimPhysWrite(pRegs->dwEsi, abyRecord, PART_INFO_SIZE);
  }
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

bool WriteBlock(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  const uint8_t byIndex = static_cast<uint8_t>(pRegs->dwEcx >> 8);
  const uint32_t dwLength = pRegs->dwEdi;
  // Tested before the sequence size is taken, so a refused index 0 leaves the previous sequence in
  // force.
  if (byIndex == g_sEc.dwFailBlock) return Answer(sCall, SIM_ANSWER_WRITE_FAIL);
  if (byIndex == 0) g_sEc.dwSequenceBlock = dwLength;
  // A sequence has to open with a nonzero index 0 write; until then every other index is refused.
  if (dwLength == 0 || dwLength > EC_MAX_SIZE || g_sEc.dwSequenceBlock == 0) {
    return Answer(sCall, SIM_ANSWER_WRITE_FAIL);
  }
  g_sEc.byLastMode = static_cast<uint8_t>(pRegs->dwEcx);
  // The offset uses the sequence's block size, not this call's length, so a shorter last block
  // still lands in place. With 64K blocks index 1 goes to 64K; on a 128K part index 2 starts at
  // the end and writes nothing.
  const uint64_t qwOffset = uint64_t{byIndex} * g_sEc.dwSequenceBlock;
  if (qwOffset >= g_sEc.sPart.Size()) return Answer(sCall, SIM_ANSWER_SUCCESS);
  // On a 128K part with 48K blocks, a full block at index 2 would run from 96K to 144K and is
  // refused whole.
  if (qwOffset + dwLength > g_sEc.sPart.Size()) return Answer(sCall, SIM_ANSWER_WRITE_FAIL);
  std::vector<uint8_t> abyBlock(dwLength);
  // The block is fetched completely before the part is touched, so an unreadable source changes
  // nothing.
  if (!SimPhysRead(pRegs->dwEsi, abyBlock.data(), dwLength) ||
      !g_sEc.sPart.Write(static_cast<uint32_t>(qwOffset), abyBlock.data(), dwLength)) {
    return Answer(sCall, SIM_ANSWER_WRITE_FAIL);
  }
  g_sEc.bWrittenThisRun = true;
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

// A query resets the cursor; a read delivers the next 64 KB at most and
// moves the cursor on.
bool Read(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  uint8_t abyRequest[READ_REQUEST_SIZE] = {};
  // ECX is the request's address on entry and carries the KB count on return, so the caller must
  // load it again for each call.
  if (!SimPhysRead(pRegs->dwEcx, abyRequest, READ_REQUEST_SIZE) || std::memcmp(abyRequest, "$ECI", 4) != 0 ||
      GetDword(abyRequest + 4) != READ_REQUEST_SIZE) {
    return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  }
  const uint32_t dwSize = g_sEc.sPart.Size();
  if (abyRequest[8] == 0) {
    g_sEc.dwReadCursor = 0;
    // The part's size in KB goes into CX; the 8M limit makes that 8192 at most, which fits.
    pRegs->dwEcx = (pRegs->dwEcx & 0xFFFF0000u) | (dwSize / KB);
    return Answer(sCall, SIM_ANSWER_SUCCESS);
  }
  const uint32_t dwLeft = dwSize - g_sEc.dwReadCursor;
  // A 100K part comes as 64K, then 36K; after that each read succeeds with nothing delivered and a
  // count of 0 until a query rewinds.
  const uint32_t dwLength = dwLeft < READ_OUTPUT_SIZE ? dwLeft : READ_OUTPUT_SIZE;
  std::vector<uint8_t> abyOut(g_sEc.sPart.Contents().begin() + g_sEc.dwReadCursor,
                              g_sEc.sPart.Contents().begin() + g_sEc.dwReadCursor + dwLength);
  // Inverts the first byte of each piece in the copy only; the part keeps what was written.
  if (g_sEc.bReadBackDiffer && g_sEc.bWrittenThisRun && !abyOut.empty()) abyOut[0] = static_cast<uint8_t>(~abyOut[0]);
  // A failed delivery returns before the cursor moves, so the next read offers the same piece
  // again.
  if (!abyOut.empty() && !SimPhysWrite(pRegs->dwEsi, abyOut.data(), dwLength)) {
    return Answer(sCall, SIM_ANSWER_READ_FAIL);
  }
  // The fault changes only the reported count, not the bytes delivered or the cursor. CL takes its
  // low byte: 0x140 is answered as 40h.
  const uint32_t dwKb = g_sEc.dwReadKb != NO_FAULT ? g_sEc.dwReadKb : dwLength / KB;
  pRegs->dwEcx = (pRegs->dwEcx & 0xFFFFFF00u) | (dwKb & 0xFFu);
  g_sEc.dwReadCursor += dwLength;
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

bool ReadBlockSizes(uint32_t dwSize, std::string* psError) {
  g_sEc.adwBlockSizes.clear();
  std::stringstream sList(SimMachineSetting("Ec", "BlockSizes", ""));
  std::string sItem;
  while (std::getline(sList, sItem, ',')) {
    uint64_t qw = 0;
    if (!SimParseNumber(sItem, &qw) || qw > EC_MAX_SIZE || g_sEc.adwBlockSizes.size() == PART_INFO_MAX_BLOCKS) {
      *psError = "[Ec] BlockSizes: up to 10 sizes of at most 8M, comma-separated";
      return false;
    }
    g_sEc.adwBlockSizes.push_back(static_cast<uint32_t>(qw));
  }
  // Without a list the whole part is reported as one block.
  if (g_sEc.adwBlockSizes.empty()) g_sEc.adwBlockSizes.push_back(dwSize);
  return true;
}

bool ReadFaults(std::string* psError) {
  uint32_t dwDiffer = 0;
  if (!SimFaultNumber("EcFailBlock", NO_FAULT, &g_sEc.dwFailBlock, psError) ||
      !SimFaultNumber("EcReadKB", NO_FAULT, &g_sEc.dwReadKb, psError) ||
      !SimFaultNumber("EcReadBackDiffer", 0, &dwDiffer, psError)) {
    return false;
  }
  g_sEc.bReadBackDiffer = dwDiffer != 0;
  return true;
}

bool NotSupported(SIM_SMI_CALL& sCall) { return Answer(sCall, SIM_ANSWER_NOT_SUPPORTED); }

}  // namespace

bool SimFirmwareEcAttach(std::string* psError) {
  uint64_t qwSize = 0;
  if (!SimFirmwareSize("Ec", "Size", "128K", EC_MAX_SIZE, &qwSize, psError)) return false;
  const uint32_t dwSize = static_cast<uint32_t>(qwSize);
  // Sizes are answered in whole KB, so a fraction would be lost in the query and the last read.
  if (dwSize % KB != 0) {
    *psError = "[Ec] Size: a multiple of 1K";
    return false;
  }
  g_sEc = EC{};
  // Size 0 stands for a machine without the part: all three functions answer "not supported" and
  // ec.bin is not opened.
  if (dwSize == 0) {
    for (uint8_t byFunction : {0x20, 0x21, 0x22}) SimFirmwareRegister(byFunction, NotSupported);
    return true;
  }
  // ec.bin is opened last, after every setting has been accepted. The default code follows the
  // size: 128K gives 1, while 96K has no code and gives FFh, which makes PartInfo answer with the
  // block sizes.
  if (!SimAnswerCode("Ec", SimPartSizeCode(dwSize), &g_sEc.byAnswerCode, psError) ||
      !ReadBlockSizes(dwSize, psError) || !ReadFaults(psError) || !g_sEc.sPart.Open("ec.bin", dwSize, psError)) {
    return false;
  }
  SimFirmwareRegister(0x20, WriteBlock);
  SimFirmwareRegister(0x21, PartInfo);
  SimFirmwareRegister(0x22, Read);
  return true;
}

void SimFirmwareEcDetach() {
  // Closed while g_sEc still holds the open part; the assignment after it replaces the part with
  // an empty one.
  g_sEc.sPart.Close();
  g_sEc = EC{};
}
