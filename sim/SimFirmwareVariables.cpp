// Firmware variables (00h read, 01h write, 05h next name) over a small store
// kept in the machine's variables.txt, replaced whole after each write.
// A line: GUID bytes, UCS-2 name bytes (no NUL), attributes, data; all hex.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "SimMachine.h"
#include "SimMemory.h"
#include "SimStateFile.h"

namespace {

constexpr const char* STORE_FILE = "variables.txt";
constexpr size_t STORE_MAX_BYTES = 4 * 1024 * 1024;
// The ending NUL must be among these 512 units, so the longest name accepted has 511.
constexpr uint32_t NAME_MAX_CHARS = 512;
constexpr uint32_t GUID_BYTES = 16;
// The head as used here: the signature in bytes 0 to 11, the data size at 16, the attributes at
// 20, the revision at 29, the checksum word at 30. The data follows the head directly.
constexpr uint32_t TABLE_HEAD = 32;
constexpr uint32_t VARIABLE_MAX_SIZE = 256 * 1024;

struct VARIABLE {
  std::vector<uint8_t> abyGuid;
  std::vector<uint8_t> abyName;  // UCS-2LE, no NUL
  uint32_t dwAttributes;
  std::vector<uint8_t> abyData;
};

// The order is part of the behaviour: the next-name function walks this vector by index, and
// saving and loading keep the same order. Adding or erasing an element invalidates pointers that
// Find has returned.
std::vector<VARIABLE> g_asVariables;

// How the firmware answers a read whose room is too small: 02h with the size
// needed, or (some firmware) 00h with that size and no data. A variable may
// also grow by some bytes each time it answers so, as one being rewritten
// between a caller's two reads would.
struct READ_BEHAVIOUR {
  bool bTooSmallAnswersSuccess;
  uint32_t dwGrowAfterTooSmall;
};
READ_BEHAVIOUR g_sReadBehaviour;

constexpr uint8_t SIM_ANSWER_TABLE_REV_UNSUPPORTED = 0x13;
constexpr uint8_t TABLE_REVISION = 0x10;
constexpr size_t TABLE_REVISION_AT = 29;

std::string Hex(const std::vector<uint8_t>& ab) {
  std::string s;
  char ac[3];
  for (uint8_t by : ab) {
    std::snprintf(ac, sizeof(ac), "%02x", by);
    s += ac;
  }
  // An empty field needs a visible mark because LoadStore splits at whitespace; without it the
  // fields after it would each move one place forward.
  return s.empty() ? "-" : s;
}

bool Unhex(const std::string& s, std::vector<uint8_t>* pab) {
  pab->clear();
  if (s == "-") return true;
  if (s.size() % 2 != 0) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    unsigned u = 0;
    if (std::sscanf(s.substr(i, 2).c_str(), "%2x", &u) != 1) return false;
    pab->push_back(static_cast<uint8_t>(u));
  }
  return true;
}

// A store file that does not exist counts as an empty store, while a field that does not parse
// makes the attach fail.
bool LoadStore(std::string* psError) {
  g_asVariables.clear();
  const std::string sPath = SimStatePath(STORE_FILE);
  if (!SimFileExists(sPath)) return true;
  std::vector<uint8_t> abyText;
  if (!SimReadWholeFile(sPath, STORE_MAX_BYTES, &abyText, psError)) return false;
  std::stringstream sText(std::string(abyText.begin(), abyText.end()));
  std::string sGuid, sName, sAttributes, sData;
  while (sText >> sGuid >> sName >> sAttributes >> sData) {
    VARIABLE s;
    if (!Unhex(sGuid, &s.abyGuid) || s.abyGuid.size() != GUID_BYTES || !Unhex(sName, &s.abyName) ||
        !Unhex(sData, &s.abyData) || std::sscanf(sAttributes.c_str(), "%x", &s.dwAttributes) != 1) {
      *psError = std::string(STORE_FILE) + ": a line is not GUID NAME ATTRIBUTES DATA in hex";
      return false;
    }
    g_asVariables.push_back(s);
  }
  return true;
}

// Rewrites the complete store from memory. The error text is dropped, since the caller can pass on
// no more than a status byte.
bool SaveStore() {
  std::string sText;
  for (const VARIABLE& s : g_asVariables) {
    char acAttributes[12];
    std::snprintf(acAttributes, sizeof(acAttributes), "%08x", s.dwAttributes);
    sText += Hex(s.abyGuid) + " " + Hex(s.abyName) + " " + acAttributes + " " + Hex(s.abyData) + "\n";
  }
  std::string sError;
  return SimReplaceFileAtomically(SimStatePath(STORE_FILE), sText.data(), sText.size(), &sError);
}

// The GUID and the NUL-ended UCS-2 name of a name block.
bool ReadNameBlock(uint32_t dwAddress, std::vector<uint8_t>* pabyGuid, std::vector<uint8_t>* pabyName) {
  pabyGuid->assign(GUID_BYTES, 0);
  if (!SimPhysRead(dwAddress, pabyGuid->data(), GUID_BYTES)) return false;
  pabyName->clear();
  for (uint32_t i = 0; i < NAME_MAX_CHARS; i++) {
    uint8_t ab[2];
    // The sum is made in 64 bits, so a block close to 4 GB does not wrap round to address 0.
    if (!SimPhysRead(uint64_t{dwAddress} + GUID_BYTES + 2 * i, ab, 2)) return false;
    if (ab[0] == 0 && ab[1] == 0) return true;
    pabyName->insert(pabyName->end(), ab, ab + 2);
  }
  return false;
}

// Compares raw bytes, so names differing in case are different variables. The pointer refers into
// g_asVariables; use it before the vector changes.
VARIABLE* Find(const std::vector<uint8_t>& abyGuid, const std::vector<uint8_t>& abyName) {
  for (VARIABLE& s : g_asVariables) {
    if (s.abyGuid == abyGuid && s.abyName == abyName) return &s;
  }
  return nullptr;
}

bool ReadTableHead(uint32_t dwAddress, uint8_t* pbyHead) {
  return SimPhysRead(dwAddress, pbyHead, TABLE_HEAD) && std::memcmp(pbyHead, "$ZYR$Var$Tbl", 12) == 0;
}

uint32_t Field(const uint8_t* pbyHead, size_t nAt) {
  // Copying avoids a misaligned 32-bit load from the byte buffer.
  uint32_t dw;
  std::memcpy(&dw, pbyHead + nAt, 4);
  return dw;
}

// Checks the name block and table first, then the revision, then looks the variable up; each
// failure has its own status. The answer goes into the caller's own table: size at 16, attributes
// at 20, data after the head.
bool ReadVariable(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  std::vector<uint8_t> abyGuid, abyName;
  uint8_t abyHead[TABLE_HEAD];
  if (!ReadNameBlock(pRegs->dwEsi, &abyGuid, &abyName) || !ReadTableHead(pRegs->dwEdi, abyHead)) {
    SimSetAl(pRegs, SIM_ANSWER_WRONG_OB_FORMAT);
    return true;
  }
  if (abyHead[TABLE_REVISION_AT] != TABLE_REVISION) {
    SimSetAl(pRegs, SIM_ANSWER_TABLE_REV_UNSUPPORTED);
    return true;
  }
  VARIABLE* pVariable = Find(abyGuid, abyName);
  if (pVariable == nullptr) {
    SimSetAl(pRegs, SIM_ANSWER_VAR_NOT_FOUND);
    return true;
  }
  const uint32_t dwRoom = Field(abyHead, 16), dwSize = static_cast<uint32_t>(pVariable->abyData.size());
  // Written before the room is compared, so the caller learns the size needed from a refused read
  // too.
  SimPhysWrite(uint64_t{pRegs->dwEdi} + 16, &dwSize, 4);
  if (dwRoom < dwSize) {
    SimSetAl(pRegs, g_sReadBehaviour.bTooSmallAnswersSuccess ? SIM_ANSWER_SUCCESS : SIM_ANSWER_OB_LEN_TOO_SMALL);
    // Growing comes after the size was reported, so a retry with just that room falls short again.
    // With 100 bytes stored, growth 8 and room 0, the answer says 100 and 108 are now held; a
    // retry with room 100 is told 108. With growth 0 nothing changes. The added zeros reach the
    // file only if a later write saves the store.
    pVariable->abyData.resize(dwSize + g_sReadBehaviour.dwGrowAfterTooSmall, 0);
    return true;
  }
  SimPhysWrite(uint64_t{pRegs->dwEdi} + 20, &pVariable->dwAttributes, 4);
  SimPhysWrite(uint64_t{pRegs->dwEdi} + TABLE_HEAD, pVariable->abyData.data(), dwSize);
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
  return true;
}

bool WriteVariable(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  std::vector<uint8_t> abyGuid, abyName;
  uint8_t abyHead[TABLE_HEAD];
  // The order of the tests matters: Field may look at the head only after ReadTableHead has filled
  // it, and the size limit has to hold before the data buffer is allocated from it. An empty name
  // is refused because NextVariableName takes it to mean the start of the list.
  if (!ReadNameBlock(pRegs->dwEsi, &abyGuid, &abyName) || abyName.empty() || !ReadTableHead(pRegs->dwEdi, abyHead) ||
      Field(abyHead, 16) > VARIABLE_MAX_SIZE) {
    SimSetAl(pRegs, SIM_ANSWER_WRONG_OB_FORMAT);
    return true;
  }
  if (abyHead[TABLE_REVISION_AT] != TABLE_REVISION) {
    SimSetAl(pRegs, SIM_ANSWER_TABLE_REV_UNSUPPORTED);
    return true;
  }
  std::vector<uint8_t> abyData(Field(abyHead, 16));
  if (!SimPhysRead(uint64_t{pRegs->dwEdi} + TABLE_HEAD, abyData.data(), static_cast<uint32_t>(abyData.size()))) {
    SimSetAl(pRegs, SIM_ANSWER_WRONG_OB_FORMAT);
    return true;
  }
  // The stored word and the data bytes must add up to 0 modulo 10000h. Data 01 02 03 adds to 6, so
  // the word has to be FFFAh, stored as FA FF. At the size limit the sum still fits in 32 bits.
  uint32_t dwSum = abyHead[30] | abyHead[31] << 8;
  for (uint8_t by : abyData) dwSum += by;
  if ((dwSum & 0xFFFF) != 0) {
    SimSetAl(pRegs, SIM_ANSWER_OB_CHECKSUM_FAILED);
    return true;
  }
  VARIABLE* pVariable = Find(abyGuid, abyName);
  // No data means delete. Deleting a variable that does not exist changes nothing but still goes
  // on to the save and its answer.
  if (abyData.empty()) {
    if (pVariable != nullptr) g_asVariables.erase(g_asVariables.begin() + (pVariable - g_asVariables.data()));
  } else if (pVariable != nullptr) {
    pVariable->dwAttributes = Field(abyHead, 20);
    pVariable->abyData = abyData;
  } else {
    g_asVariables.push_back({abyGuid, abyName, Field(abyHead, 20), abyData});
  }
  SimSetAl(pRegs, SaveStore() ? SIM_ANSWER_SUCCESS : 0x14);
  return true;
}

// ESI: GUID and the current name (ECX bytes); an empty name asks for the first.
bool NextVariableName(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  std::vector<uint8_t> abyGuid, abyName;
  if (!ReadNameBlock(pRegs->dwEsi, &abyGuid, &abyName)) {
    SimSetAl(pRegs, SIM_ANSWER_WRONG_OB_FORMAT);
    return true;
  }
  size_t nNext = 0;
  if (!abyName.empty()) {
    const VARIABLE* pCurrent = Find(abyGuid, abyName);
    if (pCurrent == nullptr) {
      SimSetAl(pRegs, SIM_ANSWER_VAR_NOT_FOUND);
      return true;
    }
    // The position after the current entry: with three variables, naming the second gives index 2,
    // and naming the third gives 3, which ends the walk below.
    nNext = static_cast<size_t>(pCurrent - g_asVariables.data()) + 1;
  }
  if (nNext >= g_asVariables.size()) {
    SimSetAl(pRegs, SIM_ANSWER_VAR_NOT_FOUND);
    return true;
  }
  const VARIABLE& sNext = g_asVariables[nNext];
  std::vector<uint8_t> abyOut = sNext.abyGuid;
  abyOut.insert(abyOut.end(), sNext.abyName.begin(), sNext.abyName.end());
  abyOut.insert(abyOut.end(), 2, 0);
  // ECX counts the name with its NUL but not the GUID: a four-character name needs 10, while 26
  // bytes are written.
  const uint32_t dwNeeded = static_cast<uint32_t>(sNext.abyName.size() + 2);
  const uint32_t dwRoom = pRegs->dwEcx;
  // Set before the room is tested, so a too-small answer carries the size to retry with.
  pRegs->dwEcx = dwNeeded;
  if (dwRoom < dwNeeded) {
    SimSetAl(pRegs, SIM_ANSWER_OB_LEN_TOO_SMALL);
    return true;
  }
  // The answer replaces the GUID and name passed in, so the same block can serve as input for the
  // following call.
  SimPhysWrite(pRegs->dwEsi, abyOut.data(), static_cast<uint32_t>(abyOut.size()));
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
  return true;
}

}  // namespace

// The functions are registered last, once the store and both settings have proved valid.
bool SimFirmwareVariablesAttach(std::string* psError) {
  if (!LoadStore(psError)) return false;
  const std::string sAnswer = SimMachineSetting("Variables", "TooSmallAnswer", "02h");
  if (sAnswer != "02h" && sAnswer != "00h") {
    *psError = "[Variables] TooSmallAnswer = " + sAnswer + ": expected 02h or 00h";
    return false;
  }
  uint64_t qwGrow = 0;
  if (!SimFirmwareNumber("Variables", "GrowAfterTooSmall", "0", VARIABLE_MAX_SIZE, &qwGrow, psError)) return false;
  g_sReadBehaviour = {sAnswer == "00h", static_cast<uint32_t>(qwGrow)};
  SimFirmwareRegister(0x00, ReadVariable);
  SimFirmwareRegister(0x01, WriteVariable);
  SimFirmwareRegister(0x05, NextVariableName);
  return true;
}

// Nothing is saved here, as WriteVariable saves at the time of each change; growth left by short
// reads is dropped unless a write saved it.
void SimFirmwareVariablesDetach() { g_asVariables.clear(); }
