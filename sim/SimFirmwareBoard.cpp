// Board type words (19h), the OEM calls (1Ah to 1Dh), hook points (1Fh), the
// OEM information (46h) and ROM select (54h), from [Board] of machine.ini.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "MachineConst.h"
#include "SimCrc32.h"
#include "SimFirmware.h"
#include "SimFirmwareRecord.h"
#include "SimMachine.h"
#include "SimMemory.h"

namespace {

constexpr uint32_t WORD_BUFFER_SIZE = 100;
constexpr uint8_t WORD_LIST_END = 0xFF;
constexpr uint32_t ROM_INDEX_SET = 0x80;
constexpr uint32_t ROM_INDEX_MASK = 0x07;

struct BOARD {
  std::vector<std::string> asWords;  // the answer of 19h
  std::vector<std::string> asAsked;  // the words of the last 19h request
  uint8_t byAntiTheft;
  uint8_t byModelCheckAnswer;
  uint8_t byRomCount;
  bool bWordsEcho;                      // 19h leaves the buffer as it was sent
  std::vector<uint8_t> abyModelScript;  // 1Bh answers, call by call
  size_t nModelCalls;
  std::string sOptionalVersion;  // 46h; empty: not supported
};

constexpr uint32_t OEM_INFO_AREA_SIZE = 280;
constexpr uint32_t OEM_INFO_VERSION_UNITS = 17;
constexpr uint32_t OEM_INFO_VERSION_AT = 8;

BOARD g_sBoard;

// Words ended by a zero byte, then FFh.
std::vector<std::string> ReadWords(const std::vector<uint8_t>& ab) {
  std::vector<std::string> as;
  std::string sWord;
  for (uint8_t by : ab) {
    if (by == WORD_LIST_END && sWord.empty()) break;
    if (by == 0) {
      if (!sWord.empty()) as.push_back(sWord);
      sWord.clear();
    } else {
      sWord += static_cast<char>(by);
    }
  }
  return as;
}

bool BoardWords(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  std::vector<uint8_t> ab(WORD_BUFFER_SIZE, 0);
  if (!SimPhysRead(pRegs->dwEdi, ab.data(), WORD_BUFFER_SIZE)) {
    SimSetAl(pRegs, SIM_ANSWER_WRONG_OB_FORMAT);
    return true;
  }
  g_sBoard.asAsked = ReadWords(ab);
  std::string sAsked;
  for (const std::string& s : g_sBoard.asAsked) sAsked += (sAsked.empty() ? "" : ",") + s;
  SimRecordCall(0x19, sAsked);
  if (g_sBoard.bWordsEcho) {
    SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
    return true;
  }
  std::vector<uint8_t> abyAnswer;
  for (const std::string& s : g_sBoard.asWords) {
    abyAnswer.insert(abyAnswer.end(), s.begin(), s.end());
    abyAnswer.push_back(0);
  }
  abyAnswer.push_back(WORD_LIST_END);
  abyAnswer.resize(WORD_BUFFER_SIZE, 0);
  SimPhysWrite(pRegs->dwEdi, abyAnswer.data(), WORD_BUFFER_SIZE);
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
  return true;
}

bool Answer(SIM_SMI_CALL& sCall, uint8_t byStatus) {
  SimSetAl(sCall.pRegs, byStatus);
  return true;
}

bool AntiTheftState(SIM_SMI_CALL& sCall) {
  sCall.pRegs->dwEcx = (sCall.pRegs->dwEcx & ~0xFFu) | g_sBoard.byAntiTheft;
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

bool OemOdmCustom2(SIM_SMI_CALL& sCall) {
  const uint32_t dwEcx = sCall.pRegs->dwEcx;
  SimRecordCall(0x1A, std::to_string(dwEcx & 0xFF) + " " + std::to_string(dwEcx >> 8 & 0xFF));
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

// Each piece is recorded by its size, its address and the CRC-32 of its data.
bool ModelCheck(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  std::vector<uint8_t> abyPiece(pRegs->dwEcx <= 0x10000 ? pRegs->dwEcx : 0);
  if (abyPiece.empty() || !SimPhysRead(pRegs->dwEsi, abyPiece.data(), static_cast<uint32_t>(abyPiece.size()))) {
    return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  }
  char acLine[48];
  std::snprintf(acLine, sizeof(acLine), "%u %08X %08X", pRegs->dwEcx, pRegs->dwEdi,
                SimCrc32(abyPiece.data(), abyPiece.size()));
  SimRecordCall(0x1B, acLine);
  const size_t nCall = g_sBoard.nModelCalls++;
  if (nCall < g_sBoard.abyModelScript.size()) return Answer(sCall, g_sBoard.abyModelScript[nCall]);
  return Answer(sCall, g_sBoard.byModelCheckAnswer);
}

bool HookPoint(SIM_SMI_CALL& sCall) {
  SimRecordCall(0x1F, std::to_string(sCall.pRegs->dwEcx));
  SimFirmwareCountHookPoint(sCall.pRegs->dwEcx);
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

// Get: ECX bits 4-6 the number of ROMs, bits 0-2 the current one. Set: bit 7
// with the index in bits 0-2; an index the board does not have is refused.
bool RomSelect(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  SIM_FIRMWARE_STATE& sState = SimFirmwareMutableState();
  if ((pRegs->dwEcx & ROM_INDEX_SET) == 0) {
    pRegs->dwEcx = uint32_t{g_sBoard.byRomCount} << 4 | sState.byRomIndex;
    return Answer(sCall, SIM_ANSWER_SUCCESS);
  }
  const uint32_t dwIndex = pRegs->dwEcx & ROM_INDEX_MASK;
  if ((pRegs->dwEcx & ~(ROM_INDEX_SET | ROM_INDEX_MASK)) != 0 || dwIndex >= g_sBoard.byRomCount) {
    return Answer(sCall, SIM_ANSWER_ACCESS_PROHIBITED);
  }
  sState.byRomIndex = static_cast<uint8_t>(dwIndex);
  return Answer(sCall, SimFirmwareSaveState() ? SIM_ANSWER_SUCCESS : SIM_ANSWER_WRITE_FAIL);
}

// "$BBO", the length of what follows the signature and length, then the
// optional version as UTF-16 units; every unit of the 17 may be used.
bool OemInformation(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  if (g_sBoard.sOptionalVersion.empty()) return Answer(sCall, SIM_ANSWER_NOT_SUPPORTED);
  std::vector<uint8_t> ab(OEM_INFO_AREA_SIZE, 0);
  std::memcpy(ab.data(), "$BBO", 4);
  const uint32_t dwLength = OEM_INFO_VERSION_AT + 2 * OEM_INFO_VERSION_UNITS;
  std::memcpy(ab.data() + 4, &dwLength, 4);
  for (size_t i = 0; i < g_sBoard.sOptionalVersion.size(); i++) {
    ab[OEM_INFO_VERSION_AT + 2 * i] = static_cast<uint8_t>(g_sBoard.sOptionalVersion[i]);
  }
  SimPhysWrite(pRegs->dwEsi, ab.data(), OEM_INFO_AREA_SIZE);
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

bool ReadBoard(std::string* psError) {
  uint64_t qwAntiTheft, qwModelCheck, qwRoms;
  if (!SimFirmwareNumber("Board", "AntiTheft", "0", 0xFF, &qwAntiTheft, psError) ||
      !SimFirmwareNumber("Board", "ModelCheckAnswer", "0", 0xFF, &qwModelCheck, psError) ||
      !SimFirmwareNumber("Board", "RomCount", "1", ROM_INDEX_MASK, &qwRoms, psError)) {
    return false;
  }
  g_sBoard = BOARD{{}, {}, static_cast<uint8_t>(qwAntiTheft), static_cast<uint8_t>(qwModelCheck),
                   static_cast<uint8_t>(qwRoms), SimMachineSetting("Board", "WordsEcho", "0") == "1", {}, 0,
                   SimMachineSetting("Board", "OptionalVersion", "")};
  if (!SimFirmwareHexBytes("Board", "ModelCheckScript", &g_sBoard.abyModelScript, psError)) return false;
  if (g_sBoard.sOptionalVersion.size() > OEM_INFO_VERSION_UNITS) {
    *psError = "[Board] OptionalVersion: more than 17 characters";
    return false;
  }
  std::stringstream sList(SimMachineSetting("Board", "Words", ""));
  std::string sWord;
  size_t nBytes = 1;
  while (std::getline(sList, sWord, ',')) {
    if (sWord.empty()) continue;
    nBytes += sWord.size() + 1;
    g_sBoard.asWords.push_back(sWord);
  }
  if (nBytes > WORD_BUFFER_SIZE) {
    *psError = "[Board] Words: more than the 100-byte word buffer holds";
    return false;
  }
  return true;
}

}  // namespace

bool SimFirmwareBoardAttach(std::string* psError) {
  if (!ReadBoard(psError)) return false;
  SimFirmwareRegister(0x19, BoardWords);
  SimFirmwareRegister(0x1A, OemOdmCustom2);
  SimFirmwareRegister(0x1B, ModelCheck);
  SimFirmwareRegister(0x1C, AntiTheftState);
  SimFirmwareRegister(0x1D, [](SIM_SMI_CALL& sCall) { return Answer(sCall, SIM_ANSWER_SUCCESS); });
  SimFirmwareRegister(0x1F, HookPoint);
  SimFirmwareRegister(0x46, OemInformation);
  SimFirmwareRegister(0x54, RomSelect);
  // Before the interface's own port and value are found, the tool asks on the defaults.
  if (SimSmiPort() != MACHINE_DEFAULT_SMI_PORT || SimSmiCommandValue() != MACHINE_DEFAULT_SMI_VALUE) {
    SimFirmwareRegisterOn(MACHINE_DEFAULT_SMI_PORT, MACHINE_DEFAULT_SMI_VALUE, 0x54, RomSelect);
  }
  return true;
}

void SimFirmwareBoardDetach() { g_sBoard = BOARD{}; }

const std::vector<std::string>& SimFirmwareBoardWordsAsked() {
  SimEnsureOpen();
  return g_sBoard.asAsked;
}
