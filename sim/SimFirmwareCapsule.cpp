// The capsule function 48h: ESI names the piece list {u32 count, u32 0,
// count x {u64 size, u64 address}} and EDI the side record {"$EXT", u32 9,
// flags}, ECX the capsule's whole size. The pieces of one call or of several
// (the reserved-buffer route sends one piece per call, each with the whole
// size) are appended until the whole size is there. With flags bit 0 and an
// empty list the capsule is the file \EFI\Brenox\tovcap.bin of the drive.
// A call with ECX 0 and no pieces is the probe. The single-block call that no
// flow makes (EDI 0) is left to the uncalled services.
#include "SimFirmwareCapsule.h"

#include <cstring>
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "SimMachine.h"
#include "SimMemory.h"
#include "SimSession.h"
#include "SimStateFile.h"

const std::string& SimDriveRoot();

namespace {

constexpr uint32_t LIST_HEAD = 8;
constexpr uint32_t PIECE_SIZE = 16;
constexpr uint32_t PIECES_MAX = 2048;
constexpr uint32_t PIECE_BYTES_MAX = 0x10000;
constexpr uint32_t SIDE_RECORD_SIZE = 9;
constexpr size_t CAPSULE_MAX = 0x8000000;
constexpr uint64_t FOUR_GB = 0x100000000ull;
constexpr const char* ESP_FILE = "/EFI/Brenox/tovcap.bin";

struct CAPSULE {
  bool bEsp = false;
  uint8_t byMode = 0;
  std::vector<uint8_t> abyAssembly;  // the pieces so far
  uint32_t dwExpected = 0;
  uint32_t dwCalls = 0;
  uint32_t dwPieces = 0;
};

CAPSULE g_sCapsule;

uint32_t Le32(const uint8_t* pby) {
  return uint32_t{pby[0]} | uint32_t{pby[1]} << 8 | uint32_t{pby[2]} << 16 | uint32_t{pby[3]} << 24;
}
uint64_t Le64(const uint8_t* pby) { return uint64_t{Le32(pby)} | uint64_t{Le32(pby + 4)} << 32; }

bool Answer(SIM_SMI_CALL& sCall, uint8_t byStatus) {
  sCall.pRegs->dwEcx = (sCall.pRegs->dwEcx & ~0xFFu) | g_sCapsule.byMode;
  SimSetAl(sCall.pRegs, byStatus);
  return true;
}

void StartOver() {
  g_sCapsule.abyAssembly.clear();
  g_sCapsule.dwExpected = 0;
  g_sCapsule.dwCalls = 0;
  g_sCapsule.dwPieces = 0;
}

bool Complete(SIM_SMI_CALL& sCall, const char* pcRoute) {
  const bool bKept = SimKeepCapsule(g_sCapsule.abyAssembly,
                                    {pcRoute, g_sCapsule.dwCalls, g_sCapsule.dwPieces, g_sCapsule.byMode});
  StartOver();
  return Answer(sCall, bKept ? SIM_ANSWER_SUCCESS : SIM_ANSWER_WRITE_FAIL);
}

bool FromEsp(SIM_SMI_CALL& sCall, uint32_t dwSize) {
  std::vector<uint8_t> abyFile;
  std::string sError;
  if (!g_sCapsule.bEsp || !SimReadWholeFile(SimDriveRoot() + ESP_FILE, CAPSULE_MAX, &abyFile, &sError) ||
      abyFile.size() != dwSize) {
    StartOver();
    return Answer(sCall, SIM_ANSWER_READ_FAIL);
  }
  g_sCapsule.abyAssembly = std::move(abyFile);
  g_sCapsule.dwCalls = 1;
  return Complete(sCall, "esp");
}

// Appends the list's pieces; false for a list this firmware will not read.
bool AppendPieces(uint32_t dwList, uint32_t dwCount) {
  std::vector<uint8_t> abyEntries(size_t{dwCount} * PIECE_SIZE);
  if (dwCount != 0 && !SimPhysRead(dwList + LIST_HEAD, abyEntries.data(), dwCount * PIECE_SIZE)) return false;
  for (uint32_t i = 0; i < dwCount; ++i) {
    const uint64_t qwSize = Le64(&abyEntries[i * PIECE_SIZE]);
    const uint64_t qwAddress = Le64(&abyEntries[i * PIECE_SIZE + 8]);
    if (qwSize == 0 || qwSize > PIECE_BYTES_MAX || qwAddress + qwSize > FOUR_GB ||
        g_sCapsule.abyAssembly.size() + qwSize > g_sCapsule.dwExpected) {
      return false;
    }
    const size_t nAt = g_sCapsule.abyAssembly.size();
    g_sCapsule.abyAssembly.resize(nAt + qwSize);
    if (!SimPhysRead(qwAddress, &g_sCapsule.abyAssembly[nAt], static_cast<uint32_t>(qwSize))) return false;
  }
  g_sCapsule.dwPieces += dwCount;
  return true;
}

bool Function48h(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  if (pRegs->dwEdi == 0) return false;
  uint8_t abySide[SIDE_RECORD_SIZE] = {};
  uint8_t abyHead[LIST_HEAD] = {};
  if (!SimPhysRead(pRegs->dwEdi, abySide, sizeof(abySide)) || std::memcmp(abySide, "$EXT", 4) != 0 ||
      !SimPhysRead(pRegs->dwEsi, abyHead, sizeof(abyHead)) || Le32(abyHead) > PIECES_MAX) {
    return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  }
  const bool bViaEsp = (abySide[8] & 1) != 0;
  if (g_sCapsule.bEsp) SimPhysWrite(pRegs->dwEdi, "$EXO", 4);
  const uint32_t dwCount = Le32(abyHead);
  const uint32_t dwSize = pRegs->dwEcx;
  if (dwSize == 0 && dwCount == 0) return Answer(sCall, SIM_ANSWER_SUCCESS);
  if (!SimSessionPasswordProven()) {
    StartOver();
    return Answer(sCall, SIM_ANSWER_ACCESS_PROHIBITED);
  }
  if (dwSize > CAPSULE_MAX) return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  if (bViaEsp && dwCount == 0) return FromEsp(sCall, dwSize);
  // A new whole size, or a first piece, starts a new capsule.
  if (g_sCapsule.dwCalls == 0 || g_sCapsule.dwExpected != dwSize) {
    StartOver();
    g_sCapsule.dwExpected = dwSize;
  }
  g_sCapsule.dwCalls++;
  if (!AppendPieces(pRegs->dwEsi, dwCount)) {
    StartOver();
    return Answer(sCall, SIM_ANSWER_WRONG_OB_FORMAT);
  }
  if (g_sCapsule.abyAssembly.size() == dwSize) return Complete(sCall, "memory");
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

bool Flag(const char* pcSection, const char* pcKey, bool* pbValue, std::string* psError) {
  uint64_t qw = 0;
  if (!SimFirmwareNumber(pcSection, pcKey, "0", 1, &qw, psError)) return false;
  *pbValue = qw != 0;
  return true;
}

}  // namespace

bool SimKeepCapsule(const std::vector<uint8_t>& abyImage, const SIM_CAPSULE_RECEIPT& sReceipt) {
  std::string sError;
  const std::string sState = "Route=" + sReceipt.sRoute + "\nCalls=" + std::to_string(sReceipt.dwCalls) +
                             "\nPieces=" + std::to_string(sReceipt.dwPieces) + "\nSize=" +
                             std::to_string(abyImage.size()) + "\nMode=" + std::to_string(sReceipt.byMode) + "\n";
  return SimReplaceFileAtomically(SimStatePath("capsule.bin"), abyImage.data(), abyImage.size(), &sError) &&
         SimReplaceFileAtomically(SimStatePath("capsule.state"), sState.data(), sState.size(), &sError);
}

bool SimFirmwareCapsuleAttach(std::string* psError) {
  g_sCapsule = CAPSULE{};
  bool bSupported = false;
  uint64_t qwMode = 0;
  if (!Flag("Capsule", "Supported", &bSupported, psError) || !Flag("Capsule", "Esp", &g_sCapsule.bEsp, psError) ||
      !SimFirmwareNumber("Capsule", "Mode", "0", 0xFF, &qwMode, psError)) {
    return false;
  }
  g_sCapsule.byMode = static_cast<uint8_t>(qwMode);
  // Without the function the uncalled services answer 48h with EFh.
  if (bSupported) SimFirmwareRegister(0x48, Function48h);
  return true;
}

void SimFirmwareCapsuleDetach() { g_sCapsule = CAPSULE{}; }
