// The firmware's own checks of an update, from [FlashByBios] and [Conditional]
// of machine.ini: the flash-by-firmware check (44h) reads the tagged settings
// at ESI and the switch list at EDI and answers three words at EDI; the
// conditional data check (45h) reads "$CHKCNDI" and its datum at ECX and
// answers over it.
#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "SimFirmwareRecord.h"
#include "SimIni.h"
#include "SimMachine.h"
#include "SimMemory.h"

namespace {

constexpr uint32_t SETTINGS_SIZE = 803;
constexpr uint32_t SWITCH_SIZE = 256;
constexpr uint8_t ITEM_END = 0xFF;
constexpr uint8_t TAG_COUNT = 7;
// Tags 1 to this one are the byte items; later tags take content of any length, even none.
constexpr uint8_t BYTE_TAGS = 3;
constexpr uint32_t CONDITION_HEAD = 16;
constexpr uint32_t CONDITION_MAX = 0x1000;

struct CHECKS {
  bool bFlashBySupported = true;
  uint16_t awAnswer[3] = {1, 0, 0};  // allow, reason, action
  uint8_t byConditionResult = 1;
  // Types listed here are answered with result 0, whatever byConditionResult says.
  std::set<uint8_t> setFailTypes;
  std::string sAnswerSignature = "$CHKCNDO";
  // Only reported in the answer's size field; the bytes written stay CONDITION_HEAD whatever is
  // set here.
  uint32_t dwAnswerSize = CONDITION_HEAD;
};

CHECKS g_sChecks;

bool Answer(SIM_SMI_CALL& sCall, uint8_t byStatus) {
  SimSetAl(sCall.pRegs, byStatus);
  return true;
}

// Tags 1 to 7 in order, each {tag, content, FFh}, the byte items one byte
// long; anything else is a malformed record. The bytes used, or 0.
size_t ParseSettingsItems(const std::vector<uint8_t>& ab) {
  size_t n = 0;
  for (uint8_t byTag = 1; byTag <= TAG_COUNT; ++byTag) {
    if (n >= ab.size() || ab[n] != byTag) return 0;
    // The scan starts at the content, so content can never hold FFh: the first one ends the item.
    size_t nEnd = n + 1;
    while (nEnd < ab.size() && ab[nEnd] != ITEM_END) ++nEnd;
    // Reaching the end of the area means the FFh is missing. A byte item needs its FFh exactly two
    // past the tag: 01 05 FF at n = 0 gives nEnd = 2 and the next item starts at 3, while 01 FF
    // and 01 05 06 FF are both refused.
    if (nEnd >= ab.size() || (byTag <= BYTE_TAGS && nEnd != n + 2)) return 0;
    n = nEnd + 1;
  }
  // A well-formed record is at least 17 bytes (three items of 3, four of 2), so 0 is free to mean
  // malformed.
  return n;
}

// Words ended by zero bytes, the list by FFh, inside the area; the bytes used or 0.
size_t ParseSwitchList(const std::vector<uint8_t>& ab) {
  for (size_t i = 0; i < ab.size(); ++i) {
    // FFh ends the list only where a word could start. In 41 FF 00 FF the first FFh follows 41h
    // and is passed over, the second follows a zero and gives 4; a lone FFh is an empty list of 1
    // byte.
    if (ab[i] == ITEM_END && (i == 0 || ab[i - 1] == 0)) return i + 1;
  }
  return 0;
}

bool FlashByCheck(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  if (!g_sChecks.bFlashBySupported) return Answer(sCall, SIM_ANSWER_NOT_SUPPORTED);
  std::vector<uint8_t> abySettings(SETTINGS_SIZE), abySwitch(SWITCH_SIZE);
  // Both areas are read at full size before parsing, so the caller must have all 803 and 256 bytes
  // readable even when its lists are shorter.
  if (!SimPhysRead(pRegs->dwEsi, abySettings.data(), SETTINGS_SIZE) ||
      !SimPhysRead(pRegs->dwEdi, abySwitch.data(), SWITCH_SIZE)) {
    return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  }
  const size_t nItems = ParseSettingsItems(abySettings);
  const size_t nSwitch = ParseSwitchList(abySwitch);
  // Recorded before the format verdict, so a malformed call shows up too, with the whole area
  // dumped in place of the used bytes.
  SimRecordCall(0x44, SimHexBytes(abySettings.data(), nItems ? nItems : SETTINGS_SIZE) + " " +
                          SimHexBytes(abySwitch.data(), nSwitch ? nSwitch : SWITCH_SIZE));
  if (nItems == 0 || nSwitch == 0) return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  uint8_t abyAnswer[6];
  for (int i = 0; i < 3; ++i) {
    // Low byte first: a reason of 0x0102 goes out as 02 01.
    abyAnswer[2 * i] = static_cast<uint8_t>(g_sChecks.awAnswer[i]);
    abyAnswer[2 * i + 1] = static_cast<uint8_t>(g_sChecks.awAnswer[i] >> 8);
  }
  // The answer covers the first six bytes of the switch list, which is why the list is parsed and
  // recorded from a copy beforehand.
  SimPhysWrite(pRegs->dwEdi, abyAnswer, sizeof(abyAnswer));
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

uint32_t ReadU32(const uint8_t* pby) {
  return uint32_t{pby[0]} | uint32_t{pby[1]} << 8 | uint32_t{pby[2]} << 16 | uint32_t{pby[3]} << 24;
}

bool ConditionCheck(SIM_SMI_CALL& sCall) {
  const uint32_t dwAddress = sCall.pRegs->dwEcx;
  uint8_t abyHead[CONDITION_HEAD];
  if (!SimPhysRead(dwAddress, abyHead, CONDITION_HEAD) || std::memcmp(abyHead, "$CHKCNDI", 8) != 0) {
    return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  }
  const uint32_t dwLength = uint32_t{abyHead[14]} | uint32_t{abyHead[15]} << 8;
  // The size field must agree with the data length: 4 data bytes need a size of 20. The cap counts
  // the head as well, leaving at most 4080 data bytes.
  if (ReadU32(abyHead + 8) != CONDITION_HEAD + dwLength || CONDITION_HEAD + dwLength > CONDITION_MAX ||
      abyHead[13] > 3) {
    return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  }
  std::vector<uint8_t> abyData(dwLength);
  if (dwLength != 0 && !SimPhysRead(dwAddress + CONDITION_HEAD, abyData.data(), dwLength)) {
    return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  }
  const uint8_t byType = abyHead[12];
  // Unlike 44h, only well-formed requests get this far and are recorded.
  SimRecordCall(0x45, std::to_string(byType) + " " + std::to_string(abyHead[13]) + " " +
                          SimHexBytes(abyData.data(), abyData.size()));
  // The answer lies over the request; it never grows past the request's size.
  uint8_t abyAnswer[CONDITION_HEAD] = {};
  // Up to eight characters without a terminator; a shorter configured signature leaves the
  // remaining bytes zero.
  std::memcpy(abyAnswer, g_sChecks.sAnswerSignature.data(), std::min<size_t>(8, g_sChecks.sAnswerSignature.size()));
  for (int i = 0; i < 4; ++i) abyAnswer[8 + i] = static_cast<uint8_t>(g_sChecks.dwAnswerSize >> (8 * i));
  abyAnswer[12] = g_sChecks.setFailTypes.count(byType) ? 0 : g_sChecks.byConditionResult;
  SimPhysWrite(dwAddress, abyAnswer, CONDITION_HEAD);
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

bool ReadChecks(std::string* psError) {
  // Starting from the defaults keeps the fail types of an earlier attach from piling up in the
  // set.
  g_sChecks = CHECKS{};
  uint64_t qwSupported, qwAllow, qwReason, qwAction, qwResult, qwSize;
  if (!SimFirmwareNumber("FlashByBios", "Supported", "1", 1, &qwSupported, psError) ||
      !SimFirmwareNumber("FlashByBios", "Allow", "1", 0xFFFF, &qwAllow, psError) ||
      !SimFirmwareNumber("FlashByBios", "Reason", "0", 0xFFFF, &qwReason, psError) ||
      !SimFirmwareNumber("FlashByBios", "Action", "0", 0xFFFF, &qwAction, psError) ||
      !SimFirmwareNumber("Conditional", "Result", "1", 0xFF, &qwResult, psError) ||
      !SimFirmwareNumber("Conditional", "AnswerSize", "16", 0xFFFFFFFF, &qwSize, psError)) {
    return false;
  }
  g_sChecks.bFlashBySupported = qwSupported != 0;
  g_sChecks.awAnswer[0] = static_cast<uint16_t>(qwAllow);
  g_sChecks.awAnswer[1] = static_cast<uint16_t>(qwReason);
  g_sChecks.awAnswer[2] = static_cast<uint16_t>(qwAction);
  g_sChecks.byConditionResult = static_cast<uint8_t>(qwResult);
  g_sChecks.dwAnswerSize = static_cast<uint32_t>(qwSize);
  g_sChecks.sAnswerSignature = SimMachineSetting("Conditional", "AnswerSignature", "$CHKCNDO");
  std::stringstream sTypes(SimMachineSetting("Conditional", "FailTypes", ""));
  std::string sType;
  while (std::getline(sTypes, sType, ',')) {
    uint64_t qwType = 0;
    // Empty entries are skipped, so "1,,2" gives types 1 and 2.
    if (sType.empty()) continue;
    if (!SimParseNumber(sType, &qwType) || qwType > 0xFF) {
      *psError = "[Conditional] FailTypes: bad type \"" + sType + "\"";
      return false;
    }
    g_sChecks.setFailTypes.insert(static_cast<uint8_t>(qwType));
  }
  return true;
}

}  // namespace

// Both handlers are registered only once every setting has been read, so a bad setting leaves 44h
// and 45h without them.
bool SimFirmwareChecksAttach(std::string* psError) {
  if (!ReadChecks(psError)) return false;
  SimFirmwareRegister(0x44, FlashByCheck);
  SimFirmwareRegister(0x45, ConditionCheck);
  return true;
}

void SimFirmwareChecksDetach() { g_sChecks = CHECKS{}; }
