// Function 4Dh, the firmware's own inspection of a new image (the Boot Guard
// version check): a dialogue from [BootGuard] of machine.ini. Each call
// brings the block asked for before (ECX bytes at EDI); the firmware answers
// 28h with the next request (ECX size, EDI flash address) while its list
// lasts, then its verdict on every later call: a status byte (20h with the
// refused features in ESI) or "unchanged" (AL keeps the command value).
//
// Every call is recorded as "SIZE CRC32" of the bytes it brought; with
// [BootGuard] Image the firmware also holds each block against that file and
// answers 12h (checksum failed) to a block that differs or was cut.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "SimCrc32.h"
#include "SimFirmware.h"
#include "SimFirmwareRecord.h"
#include "SimIni.h"
#include "SimMachine.h"
#include "SimMemory.h"

namespace {

constexpr uint8_t ANSWER_PERMISSION_DENY = 0x20;
constexpr uint8_t ANSWER_NEXT_BLOCK = 0x28;
constexpr uint32_t BLOCK_AREA_MAX = 0x10000;
constexpr size_t REQUESTS_MAX = 4096;
constexpr uint64_t IMAGE_MAX_SIZE = 64 * 1024 * 1024;

struct REQUEST {
  uint32_t dwAddress;
  uint32_t dwSize;
};

struct BOOT_GUARD {
  std::vector<REQUEST> asRequests;
  bool bVerdictUnchanged = false;
  uint8_t byVerdict = SIM_ANSWER_NOT_SUPPORTED;
  uint32_t dwRefusedMask = 0;
  bool bCompare = false;
  std::string sImage;
  size_t nNext = 0;     // the request answered next
  bool bAsked = false;  // the last call asked for asRequests[nNext - 1]
};

BOOT_GUARD g_sBootGuard;

std::string Hex(uint32_t dw) {
  char ac[16];
  std::snprintf(ac, sizeof(ac), "%X", dw);
  return ac;
}

// What the block brought must be the image's bytes at the address asked for.
bool BlockMatchesImage(const REQUEST& sAsked, const std::vector<uint8_t>& abyBlock) {
  if (!g_sBootGuard.bCompare) return true;
  const uint64_t qwBase = (uint64_t{1} << 32) - g_sBootGuard.sImage.size();
  if (sAsked.dwAddress < qwBase || abyBlock.size() != sAsked.dwSize) return false;
  const uint64_t qwOffset = sAsked.dwAddress - qwBase;
  if (qwOffset + abyBlock.size() > g_sBootGuard.sImage.size()) return false;
  return g_sBootGuard.sImage.compare(qwOffset, abyBlock.size(),
                                     std::string(abyBlock.begin(), abyBlock.end())) == 0;
}

bool Dialogue(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  const uint32_t dwBrought = pRegs->dwEcx;
  std::vector<uint8_t> abyBlock(dwBrought <= BLOCK_AREA_MAX ? dwBrought : 0);
  const bool bRead = dwBrought <= BLOCK_AREA_MAX &&
                     (abyBlock.empty() || SimPhysRead(pRegs->dwEdi, abyBlock.data(), dwBrought));
  SimRecordCall(0x4D, Hex(dwBrought) + " " + Hex(SimCrc32(abyBlock.data(), abyBlock.size())));
  if (!bRead) {
    SimSetAl(pRegs, SIM_ANSWER_WRONG_OB_FORMAT);
    return true;
  }
  if (g_sBootGuard.bAsked && !BlockMatchesImage(g_sBootGuard.asRequests[g_sBootGuard.nNext - 1], abyBlock)) {
    SimSetAl(pRegs, SIM_ANSWER_OB_CHECKSUM_FAILED);
    return true;
  }
  if (g_sBootGuard.nNext < g_sBootGuard.asRequests.size()) {
    const REQUEST& sNext = g_sBootGuard.asRequests[g_sBootGuard.nNext++];
    g_sBootGuard.bAsked = true;
    pRegs->dwEcx = sNext.dwSize;
    pRegs->dwEdi = sNext.dwAddress;
    pRegs->dwEsi = 0;
    SimSetAl(pRegs, ANSWER_NEXT_BLOCK);
    return true;
  }
  g_sBootGuard.bAsked = false;
  if (g_sBootGuard.bVerdictUnchanged) return true;
  pRegs->dwEcx = 0;
  pRegs->dwEsi = g_sBootGuard.byVerdict == ANSWER_PERMISSION_DENY ? g_sBootGuard.dwRefusedMask : 0;
  SimSetAl(pRegs, g_sBootGuard.byVerdict);
  return true;
}

// "ADDRESS:SIZE,ADDRESS:SIZE", each up to FFFFFFFFh (sizes may carry K or M).
bool ReadRequests(std::string* psError) {
  std::stringstream sItems(SimMachineSetting("BootGuard", "Requests", ""));
  std::string sItem;
  while (std::getline(sItems, sItem, ',')) {
    if (sItem.empty()) continue;
    const size_t nColon = sItem.find(':');
    uint64_t qwAddress = 0, qwSize = 0;
    if (nColon == std::string::npos || !SimParseNumber(sItem.substr(0, nColon), &qwAddress) ||
        !SimParseSize(sItem.substr(nColon + 1), &qwSize) || qwAddress > UINT32_MAX || qwSize > UINT32_MAX ||
        g_sBootGuard.asRequests.size() >= REQUESTS_MAX) {
      *psError = "[BootGuard] Requests: bad entry \"" + sItem + "\" (ADDRESS:SIZE)";
      return false;
    }
    g_sBootGuard.asRequests.push_back({static_cast<uint32_t>(qwAddress), static_cast<uint32_t>(qwSize)});
  }
  return true;
}

bool ReadVerdict(std::string* psError) {
  const std::string sVerdict = SimMachineSetting("BootGuard", "Verdict", "0xEF");
  uint64_t qwVerdict = 0;
  if (SimEqualsNoCase(sVerdict, "unchanged")) {
    g_sBootGuard.bVerdictUnchanged = true;
  } else if (SimParseNumber(sVerdict, &qwVerdict) && qwVerdict <= 0xFF) {
    g_sBootGuard.byVerdict = static_cast<uint8_t>(qwVerdict);
  } else {
    *psError = "[BootGuard] Verdict = \"" + sVerdict + "\": expected a status byte or unchanged";
    return false;
  }
  uint64_t qwMask = 0;
  if (!SimFirmwareNumber("BootGuard", "RefusedMask", "0", UINT32_MAX, &qwMask, psError)) return false;
  g_sBootGuard.dwRefusedMask = static_cast<uint32_t>(qwMask);
  return true;
}

bool ReadImage(std::string* psError) {
  std::string sPath = SimMachineSetting("BootGuard", "Image", "");
  if (sPath.empty()) return true;
  if (sPath[0] != '/') sPath = SimMachineDirectory() + "/" + sPath;
  // A regular file no larger than the largest part: never a device that reads forever.
  std::error_code ec;
  const bool bFits = std::filesystem::is_regular_file(sPath, ec) &&
                     std::filesystem::file_size(sPath, ec) <= IMAGE_MAX_SIZE && !ec;
  if (bFits) {
    std::ifstream sFile(sPath, std::ios::binary);
    g_sBootGuard.sImage.assign(std::istreambuf_iterator<char>(sFile), std::istreambuf_iterator<char>());
  }
  if (g_sBootGuard.sImage.empty()) {
    *psError = "[BootGuard] Image = \"" + sPath + "\": cannot be read as an image";
    return false;
  }
  g_sBootGuard.bCompare = true;
  return true;
}

}  // namespace

bool SimFirmwareBootGuardAttach(std::string* psError) {
  g_sBootGuard = BOOT_GUARD{};
  if (!ReadRequests(psError) || !ReadVerdict(psError) || !ReadImage(psError)) return false;
  SimFirmwareRegister(0x4D, Dialogue);
  return true;
}

void SimFirmwareBootGuardDetach() { g_sBootGuard = BOOT_GUARD{}; }
