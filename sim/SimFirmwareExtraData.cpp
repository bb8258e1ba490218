// Extra data behind functions 41h (the "$EDI" request, answered over it) and
// 42h (the data in pieces, CH the index, CL EFh for more). Types 4 to 0Ch
// (or those [ExtraData] Types lists) take data up to their part size; a
// completed transfer lands in extradata-TT.bin. With [Pfat] Enable, type 58h
// announces one PFAT block record, which 42h then checks and writes to the
// flash, and type 5Ah answers the status of the last block.
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SimCrc32.h"
#include "SimFirmware.h"
#include "SimFirmwareRecord.h"
#include "SimIni.h"
#include "SimMachine.h"
#include "SimMemory.h"
#include "SimStateFile.h"

namespace {

constexpr uint32_t REQUEST_SIZE = 14;
constexpr uint32_t ANSWER_SIZE = 52;
constexpr uint32_t ANSWER_COUNT_WITH_VALUES = 24;
constexpr uint16_t FLAG_NOT_SUPPORTED = 0x8000;
constexpr uint16_t FLAG_VALUES = 0x2000;
constexpr uint8_t SIZE_EXPLICIT = 0xFF;
constexpr uint8_t COMMAND_MORE = 0xEF;
constexpr uint8_t TYPE_PFAT_BLOCK = 0x58;
constexpr uint8_t TYPE_PFAT_STATUS = 0x5A;
constexpr uint32_t PIECE_MAX = 0x10000;
constexpr uint32_t DEFAULT_PART_SIZE = 16u << 20;
constexpr uint32_t PFAT_RECORD_MAX = 0x20000;
// A PFAT block record: header {"PFBH", u32 its length, u32 part offset, u32
// data size, u32 index, zeros}, the data, certificate {"PFCS", u32 CRC-32 of
// header and data, zeros}.
constexpr uint32_t PFAT_HEADER_MIN = 20;
constexpr uint32_t PFAT_CERT_MIN = 8;
constexpr uint32_t PFAT_STATUS_BAD_RECORD = 0x5;
constexpr uint32_t PFAT_STATUS_REFUSED = 0x6;
constexpr uint32_t PFAT_STATUS_WRITE_FAILED = 0x7;
constexpr uint32_t PFAT_STATUS_LOCKED = 0x8;  // the record's range lies in a region the host may not write

struct TRANSFER {
  bool bOpen = false;
  uint8_t byType = 0;
  uint32_t dwAnnounced = 0;
  std::vector<uint8_t> abyData;
};

struct EXTRA_DATA {
  std::map<uint8_t, uint32_t> mPartSizes;  // the types taken, with their part size
  bool bPfat = false;
  uint32_t dwPfatRefuseBlock = 0xFFFFFFFFu;
  uint32_t adwPfatStatus[2] = {0, 0};
  TRANSFER sTransfer;
};

EXTRA_DATA g_sExtra;

uint32_t Get32(const uint8_t* pby) { uint32_t dw; std::memcpy(&dw, pby, 4); return dw; }
void Put32(uint8_t* pby, uint32_t dw) { std::memcpy(pby, &dw, 4); }

bool Answer(SIM_SMI_CALL& sCall, uint8_t byStatus) {
  SimSetAl(sCall.pRegs, byStatus);
  return true;
}

// The answer: the explicit-size codes, the part size, the flags and, for the
// PFAT status, the two values.
void BuildAnswer(uint8_t byType, uint8_t* pbyAnswer) {
  std::memset(pbyAnswer, 0, ANSWER_SIZE);
  std::memcpy(pbyAnswer, "$EDI", 4);
  Put32(pbyAnswer + 4, REQUEST_SIZE + 2);
  pbyAnswer[8] = SIZE_EXPLICIT;
  pbyAnswer[9] = SIZE_EXPLICIT;
  uint16_t wFlags = 0;
  if (g_sExtra.bPfat && byType == TYPE_PFAT_BLOCK) {
    Put32(pbyAnswer + 10, PFAT_RECORD_MAX);
  } else if (g_sExtra.bPfat && byType == TYPE_PFAT_STATUS) {
    Put32(pbyAnswer + 4, ANSWER_COUNT_WITH_VALUES);
    Put32(pbyAnswer + 16, g_sExtra.adwPfatStatus[0]);
    Put32(pbyAnswer + 20, g_sExtra.adwPfatStatus[1]);
    wFlags = FLAG_VALUES;
  } else if (g_sExtra.mPartSizes.count(byType) != 0) {
    Put32(pbyAnswer + 10, g_sExtra.mPartSizes[byType]);
  } else {
    // Sizes that pass, so that the flag alone tells why.
    Put32(pbyAnswer + 10, 0xFFFFFFFFu);
    wFlags = FLAG_NOT_SUPPORTED;
  }
  std::memcpy(pbyAnswer + 14, &wFlags, sizeof(wFlags));
}

bool Request(SIM_SMI_CALL& sCall) {
  uint8_t abyRequest[REQUEST_SIZE];
  const uint32_t dwAddress = sCall.pRegs->dwEcx;
  if (!SimPhysRead(dwAddress, abyRequest, REQUEST_SIZE) || std::memcmp(abyRequest, "$EDI", 4) != 0 ||
      Get32(abyRequest + 4) != REQUEST_SIZE) {
    return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  }
  const uint8_t byType = abyRequest[8];
  const uint32_t dwSize = Get32(abyRequest + 10);
  SimRecordCall(0x41, "TYPE=" + SimHexBytes(&byType, 1) + " SIZE=" + std::to_string(dwSize));
  uint8_t abyAnswer[ANSWER_SIZE];
  BuildAnswer(byType, abyAnswer);
  const uint16_t wFlags = static_cast<uint16_t>(abyAnswer[14] | abyAnswer[15] << 8);
  // An announcement the firmware takes opens a transfer; the status query does
  // not, and data larger than the type's part is refused when it comes.
  const bool bFits = byType == TYPE_PFAT_BLOCK || dwSize <= g_sExtra.mPartSizes[byType];
  if (wFlags == 0 && dwSize != 0 && byType != TYPE_PFAT_STATUS && bFits) {
    g_sExtra.sTransfer = TRANSFER{true, byType, dwSize, {}};
  }
  if (!SimPhysWrite(dwAddress, abyAnswer, ANSWER_SIZE)) return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

// The record's header names its own length, where its data goes and how long
// it is; the certificate after the data must carry the CRC-32 of both.
uint32_t CheckAndWritePfatBlock(const std::vector<uint8_t>& ab) {
  if (ab.size() < PFAT_HEADER_MIN + PFAT_CERT_MIN || std::memcmp(ab.data(), "PFBH", 4) != 0) {
    return PFAT_STATUS_BAD_RECORD;
  }
  const uint32_t dwHeader = Get32(ab.data() + 4);
  const uint32_t dwOffset = Get32(ab.data() + 8);
  const uint32_t dwSize = Get32(ab.data() + 12);
  const uint32_t dwIndex = Get32(ab.data() + 16);
  if (dwHeader < PFAT_HEADER_MIN || uint64_t{dwHeader} + dwSize + PFAT_CERT_MIN > ab.size()) return PFAT_STATUS_BAD_RECORD;
  const uint8_t* pbyCert = ab.data() + dwHeader + dwSize;
  if (std::memcmp(pbyCert, "PFCS", 4) != 0 || Get32(pbyCert + 4) != SimCrc32(ab.data(), size_t{dwHeader} + dwSize)) {
    return PFAT_STATUS_BAD_RECORD;
  }
  if (dwIndex == g_sExtra.dwPfatRefuseBlock) return PFAT_STATUS_REFUSED;
  if (SimFirmwareFlashLocked(dwOffset, dwSize)) return PFAT_STATUS_LOCKED;
  return SimFirmwareWriteFlash(dwOffset, ab.data() + dwHeader, dwSize) ? 0 : PFAT_STATUS_WRITE_FAILED;
}

bool KeepTransfer(const TRANSFER& s) {
  char acName[32];
  std::snprintf(acName, sizeof(acName), "extradata-%02X.bin", s.byType);
  std::string sError;
  return SimReplaceFileAtomically(SimStatePath(acName), s.abyData.data(), s.abyData.size(), &sError);
}

bool Write(SIM_SMI_CALL& sCall) {
  const MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  const uint8_t byCommand = static_cast<uint8_t>(pRegs->dwEcx);
  const uint8_t byIndex = static_cast<uint8_t>(pRegs->dwEcx >> 8);
  const uint32_t dwLength = pRegs->dwEdi;
  TRANSFER& s = g_sExtra.sTransfer;
  SimRecordCall(0x42, "TYPE=" + SimHexBytes(&s.byType, 1) + " CH=" + SimHexBytes(&byIndex, 1) +
                          " CL=" + SimHexBytes(&byCommand, 1) + " SIZE=" + std::to_string(dwLength));
  const bool bPfat = s.byType == TYPE_PFAT_BLOCK;
  const uint32_t dwMax = bPfat ? PFAT_RECORD_MAX : PIECE_MAX;
  if (!s.bOpen || dwLength == 0 || dwLength > dwMax || uint64_t{s.abyData.size()} + dwLength > s.dwAnnounced) {
    return Answer(sCall, SIM_ANSWER_WRITE_FAIL);
  }
  // Pieces come in order: the index is the count of pieces taken.
  if (!bPfat && byIndex != static_cast<uint8_t>(s.abyData.size() / PIECE_MAX)) return Answer(sCall, SIM_ANSWER_WRITE_FAIL);
  std::vector<uint8_t> abyPiece(dwLength);
  if (!SimPhysRead(pRegs->dwEsi, abyPiece.data(), dwLength)) return Answer(sCall, SIM_ANSWER_WRITE_FAIL);
  s.abyData.insert(s.abyData.end(), abyPiece.begin(), abyPiece.end());
  if (bPfat) {
    g_sExtra.adwPfatStatus[0] = CheckAndWritePfatBlock(s.abyData);
    s = TRANSFER{};
    return Answer(sCall, SIM_ANSWER_SUCCESS);
  }
  if (byCommand == COMMAND_MORE) return Answer(sCall, SIM_ANSWER_SUCCESS);
  const bool bWhole = s.abyData.size() == s.dwAnnounced && KeepTransfer(s);
  s = TRANSFER{};
  return Answer(sCall, bWhole ? SIM_ANSWER_SUCCESS : SIM_ANSWER_WRITE_FAIL);
}

bool NotSupported(SIM_SMI_CALL& sCall) { return Answer(sCall, SIM_ANSWER_NOT_SUPPORTED); }

// "TYPE:SIZE,...": the types the firmware takes; empty: types 4 to 0Ch of 16 MB each.
bool ReadTypes(std::string* psError) {
  const std::string sText = SimMachineSetting("ExtraData", "Types", "");
  if (sText.empty()) {
    for (uint8_t byType = 4; byType <= 0x0C; ++byType) g_sExtra.mPartSizes[byType] = DEFAULT_PART_SIZE;
    return true;
  }
  std::stringstream sList(sText);
  std::string sItem;
  while (std::getline(sList, sItem, ',')) {
    const size_t nColon = sItem.find(':');
    uint64_t qwType = 0, qwSize = 0;
    if (nColon == std::string::npos || !SimParseNumber(sItem.substr(0, nColon), &qwType) || qwType > 0xFF ||
        !SimParseSize(sItem.substr(nColon + 1), &qwSize) || qwSize > UINT32_MAX) {
      *psError = "[ExtraData] Types = " + sText + ": expected TYPE:SIZE, comma-separated";
      return false;
    }
    g_sExtra.mPartSizes[static_cast<uint8_t>(qwType)] = static_cast<uint32_t>(qwSize);
  }
  return true;
}

}  // namespace

bool SimFirmwareExtraDataAttach(std::string* psError) {
  g_sExtra = EXTRA_DATA{};
  uint64_t qwEnable = 0, qwPfat = 0, qwRefuse = 0;
  if (!SimFirmwareNumber("ExtraData", "Enable", "0", 1, &qwEnable, psError) ||
      !SimFirmwareNumber("Pfat", "Enable", "0", 1, &qwPfat, psError) ||
      !SimFirmwareNumber("Pfat", "RefuseBlock", "0xFFFFFFFF", UINT32_MAX, &qwRefuse, psError)) {
    return false;
  }
  if (qwEnable == 0 && qwPfat == 0) {
    SimFirmwareRegister(0x41, NotSupported);
    SimFirmwareRegister(0x42, NotSupported);
    return true;
  }
  if (qwEnable != 0 && !ReadTypes(psError)) return false;
  g_sExtra.bPfat = qwPfat != 0;
  g_sExtra.dwPfatRefuseBlock = static_cast<uint32_t>(qwRefuse);
  SimFirmwareRegister(0x41, Request);
  SimFirmwareRegister(0x42, Write);
  return true;
}

void SimFirmwareExtraDataDetach() { g_sExtra = EXTRA_DATA{}; }
