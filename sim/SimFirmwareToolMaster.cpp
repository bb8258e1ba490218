// The tool-master hand-off: function 50h takes the image (EDI 0 with the piece
// count in ECX, then each piece at EDI with its size in ECX), function 51h
// writes ECX bytes of it from offset ESI to the flash at address EDI. For a
// secure image the offsets count from its BIOS section. [ToolMaster] can
// refuse the image's signature (ECX bit 0 after the last piece), answer busy
// (CL bit 0) a number of times, and then fail every write. A write into a
// locked range is refused with 2Ah, as 15h refuses it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "MachineConst.h"
#include "SimFirmware.h"
#include "SimFirmwareRecord.h"
#include "SimFlash.h"
#include "SimMachine.h"
#include "SimMemory.h"

namespace {

constexpr uint32_t PIECE_MAX = 0x10000;
constexpr uint8_t ANSWER_LOCKED = 0x2A;  // the range lies in a region the host may not write
constexpr uint32_t IMAGE_MAX = 256u << 20;
constexpr uint32_t SECURE_SECTION_HEADER = 24;
constexpr char SECURE_BIOS_SECTION[] = "$_ZUPACK_BIOSIMG";

struct TOOL_MASTER {
  bool bRefuseSignature = false;
  uint32_t dwBusyLeft = 0;
  uint8_t byFailStatus = 0;  // after the busy answers; 0: none
  uint32_t dwPiecesExpected = 0;
  uint32_t dwPiecesTaken = 0;
  std::vector<uint8_t> abyImage;
  uint32_t dwBase = 0;  // where 51h offsets start in the image
};

TOOL_MASTER g_sToolMaster;

bool Answer(SIM_SMI_CALL& sCall, uint8_t byStatus) {
  SimSetAl(sCall.pRegs, byStatus);
  return true;
}

std::string Hex(uint32_t dw) {
  char ac[16];
  std::snprintf(ac, sizeof(ac), "%X", dw);
  return ac;
}

uint32_t BiosSectionBase(const std::vector<uint8_t>& ab) {
  const size_t nLength = sizeof(SECURE_BIOS_SECTION) - 1;
  auto it = std::search(ab.begin(), ab.end(), SECURE_BIOS_SECTION, SECURE_BIOS_SECTION + nLength);
  if (it == ab.end() || static_cast<size_t>(it - ab.begin()) + SECURE_SECTION_HEADER > ab.size()) return 0;
  return static_cast<uint32_t>(it - ab.begin()) + SECURE_SECTION_HEADER;
}

bool PassImage(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  TOOL_MASTER& s = g_sToolMaster;
  SimRecordCall(0x50, "EDI=" + Hex(pRegs->dwEdi) + " ECX=" + Hex(pRegs->dwEcx));
  if (pRegs->dwEdi == 0) {
    s.dwPiecesExpected = pRegs->dwEcx;
    s.dwPiecesTaken = 0;
    s.abyImage.clear();
    s.dwBase = 0;
    pRegs->dwEcx = 0;
    return Answer(sCall, SIM_ANSWER_SUCCESS);
  }
  const uint32_t dwSize = pRegs->dwEcx;
  if (s.dwPiecesTaken >= s.dwPiecesExpected || dwSize == 0 || dwSize > PIECE_MAX ||
      s.abyImage.size() + dwSize > IMAGE_MAX) {
    return Answer(sCall, SIM_ANSWER_WRITE_FAIL);
  }
  const size_t nAt = s.abyImage.size();
  s.abyImage.resize(nAt + dwSize);
  if (!SimPhysRead(pRegs->dwEdi, s.abyImage.data() + nAt, dwSize)) return Answer(sCall, SIM_ANSWER_WRITE_FAIL);
  ++s.dwPiecesTaken;
  const bool bLast = s.dwPiecesTaken == s.dwPiecesExpected;
  if (bLast) s.dwBase = BiosSectionBase(s.abyImage);
  pRegs->dwEcx = bLast && s.bRefuseSignature ? 1 : 0;
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

bool WriteImage(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  TOOL_MASTER& s = g_sToolMaster;
  SimRecordCall(0x51, "ESI=" + Hex(pRegs->dwEsi) + " ECX=" + Hex(pRegs->dwEcx) + " EDI=" + Hex(pRegs->dwEdi));
  pRegs->dwEcx &= ~0xFFu;
  if (s.dwBusyLeft > 0) {
    --s.dwBusyLeft;
    pRegs->dwEcx |= 1;
    return Answer(sCall, SIM_ANSWER_SUCCESS);
  }
  if (s.byFailStatus != 0) return Answer(sCall, s.byFailStatus);
  const uint64_t qwFrom = uint64_t{s.dwBase} + pRegs->dwEsi;
  const uint32_t dwSize = pRegs->dwEcx;
  const uint64_t qwPartBase = MACHINE_PHYS_LIMIT - SimFlashSize();
  const bool bComplete = s.dwPiecesExpected != 0 && s.dwPiecesTaken == s.dwPiecesExpected;
  if (!bComplete || qwFrom + dwSize > s.abyImage.size() || pRegs->dwEdi < qwPartBase ||
      uint64_t{pRegs->dwEdi} + dwSize > MACHINE_PHYS_LIMIT) {
    return Answer(sCall, SIM_ANSWER_WRITE_FAIL);
  }
  const uint32_t dwOffset = static_cast<uint32_t>(pRegs->dwEdi - qwPartBase);
  if (SimFirmwareFlashLocked(dwOffset, dwSize)) return Answer(sCall, ANSWER_LOCKED);
  const bool bWritten = SimFirmwareWriteFlash(dwOffset, s.abyImage.data() + qwFrom, dwSize);
  return Answer(sCall, bWritten ? SIM_ANSWER_SUCCESS : SIM_ANSWER_WRITE_FAIL);
}

}  // namespace

bool SimFirmwareToolMasterAttach(std::string* psError) {
  g_sToolMaster = TOOL_MASTER{};
  uint64_t qwRefuse = 0, qwBusy = 0, qwFail = 0;
  if (!SimFirmwareNumber("ToolMaster", "RefuseSignature", "0", 1, &qwRefuse, psError) ||
      !SimFirmwareNumber("ToolMaster", "BusyAnswers", "0", UINT32_MAX, &qwBusy, psError) ||
      !SimFirmwareNumber("ToolMaster", "FailStatus", "0", 0xFF, &qwFail, psError)) {
    return false;
  }
  g_sToolMaster.bRefuseSignature = qwRefuse != 0;
  g_sToolMaster.dwBusyLeft = static_cast<uint32_t>(qwBusy);
  g_sToolMaster.byFailStatus = static_cast<uint8_t>(qwFail);
  SimFirmwareRegister(0x50, PassImage);
  SimFirmwareRegister(0x51, WriteImage);
  return true;
}

void SimFirmwareToolMasterDetach() { g_sToolMaster = TOOL_MASTER{}; }
