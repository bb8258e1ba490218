// The interface's identity (10h) and the platform's model and version (11h),
// from [Identity] and [Platform] of machine.ini.
#include <cstring>
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "SimMachine.h"
#include "SimMemory.h"

namespace {

// The 19-byte tool request: "$VER" 01 00 "16a" "$OVRIX" "20" "4" FFh.
constexpr uint8_t TOOL_REQUEST[19] = {'$', 'V', 'E', 'R', 0x01, 0x00, '1', '6', 'a', '$', 'O', 'V',
                                      'R', 'I', 'X', '2', '0', '4', 0xFF};
// The image helpers' request leaves the tool's version bytes 5-8 at FFh.
constexpr uint8_t HELPER_REQUEST[19] = {'$', 'V', 'E', 'R', 0x01, 0xFF, 0xFF, 0xFF, 0xFF, '$', 'O', 'V',
                                        'R', 'I', 'X', '2', '0', '4', 0xFF};
// The answer stays within the 200 bytes of the smallest buffer the tool offers.
constexpr uint32_t IDENTITY_ANSWER_SIZE = 200;
constexpr uint32_t IDENTITY_FILTER_OFFSET = 16;
constexpr uint32_t FILTER_HEAD_SIZE = 12;
// Comes to 200 - 16 - 12 = 172 bytes. ReadIdentity refuses a longer bitmap, which is what keeps
// the copy in IdentityAnswer inside its fixed buffer.
constexpr uint32_t FILTER_MAX_BITMAP = IDENTITY_ANSWER_SIZE - IDENTITY_FILTER_OFFSET - FILTER_HEAD_SIZE;

// Must stay the sum of the model and version fields (64 + 256), because GetPlatformInfo joins
// those two and writes this many bytes from the result.
constexpr uint32_t PLATFORM_RECORD_SIZE = 320;
constexpr uint32_t MODEL_FIELD_SIZE = 64;
constexpr uint32_t VERSION_FIELD_SIZE = 256;
constexpr uint32_t EXT_REQUEST_HEAD = 12;
// One type byte, then a 32-bit size that counts only the item's data.
constexpr uint32_t EXT_ITEM_HEAD = 5;
constexpr uint8_t EXT_ITEM_BUILD = 2;
constexpr uint32_t EXT_BUILD_SIZE = 64;

// ReadIdentity fills this by position, so a field added or moved here has to be added or moved
// there as well.
struct IDENTITY {
  uint8_t bySupport;
  uint16_t wVersion;  // CH.CL
  uint8_t byAc, byBattery, byBound;
  uint32_t dwFlags, dwFlags2;
  uint16_t wVendor;
  bool bFilter;
  std::vector<uint8_t> abyFilter;
  int64_t llFilterTotal;  // -1: the bitmap's own length + 12
};

struct PLATFORM {
  std::string sModel, sVersion, sBuild;
  bool bWide;
  uint8_t byModelCheck;
  uint32_t dwExtendFlags;
};

IDENTITY g_sIdentity;
PLATFORM g_sPlatform;

// Copies bytewise because the records put 32-bit values at odd offsets such as 3, 7 and 13. The
// caller must have sized the vector to at least nAt + 4.
void Put32(std::vector<uint8_t>* pab, size_t nAt, uint32_t dw) { std::memcpy(pab->data() + nAt, &dw, 4); }

// Packs the fields without padding: three single bytes, flags at 3 and 7, vendor at 11. Bytes 13
// to 15 stay zero, and so does everything from 16 on when no filter is configured.
std::vector<uint8_t> IdentityAnswer() {
  std::vector<uint8_t> ab(IDENTITY_ANSWER_SIZE, 0);
  ab[0] = g_sIdentity.byAc;
  ab[1] = g_sIdentity.byBattery;
  ab[2] = g_sIdentity.byBound;
  Put32(&ab, 3, g_sIdentity.dwFlags);
  Put32(&ab, 7, g_sIdentity.dwFlags2);
  std::memcpy(ab.data() + 11, &g_sIdentity.wVendor, 2);
  if (g_sIdentity.bFilter) {
    std::memcpy(ab.data() + IDENTITY_FILTER_OFFSET, "$CMDFILT", 8);
    // The stated length counts the 12-byte head, so a 4-byte bitmap gives 16. A configured length,
    // 0 included, replaces it without changing the bytes copied, so the two can be made to
    // disagree.
    int64_t llTotal = g_sIdentity.llFilterTotal >= 0 ? g_sIdentity.llFilterTotal
                                                     : int64_t(g_sIdentity.abyFilter.size() + FILTER_HEAD_SIZE);
    Put32(&ab, IDENTITY_FILTER_OFFSET + 8, static_cast<uint32_t>(llTotal));
    // A block without a bitmap has nothing to copy (and no data pointer).
    if (!g_sIdentity.abyFilter.empty()) {
      std::memcpy(ab.data() + IDENTITY_FILTER_OFFSET + FILTER_HEAD_SIZE, g_sIdentity.abyFilter.data(),
                  g_sIdentity.abyFilter.size());
    }
  }
  return ab;
}

// Request and answer share the buffer at EDI: the 19 bytes are checked first, then overwritten by
// the 200-byte answer. A request that can't be read is answered like one that doesn't match, and
// the buffer is left as it was.
bool IsSupportInterface(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  uint8_t abyRequest[sizeof(TOOL_REQUEST)];
  if (!SimPhysRead(pRegs->dwEdi, abyRequest, sizeof(abyRequest)) ||
      (std::memcmp(abyRequest, TOOL_REQUEST, sizeof(TOOL_REQUEST)) != 0 &&
       std::memcmp(abyRequest, HELPER_REQUEST, sizeof(HELPER_REQUEST)) != 0)) {
    SimSetAh(pRegs, 0);
    SimSetAl(pRegs, SIM_ANSWER_NOT_SUPPORTED);
    return true;
  }
  std::vector<uint8_t> abyAnswer = IdentityAnswer();
  SimPhysWrite(pRegs->dwEdi, abyAnswer.data(), static_cast<uint32_t>(abyAnswer.size()));
  // Only CX carries the version, and the upper half of ECX is kept. The default 0x1805 arrives as
  // CH = 18h, CL = 05h.
  pRegs->dwEcx = (pRegs->dwEcx & 0xFFFF0000u) | g_sIdentity.wVersion;
  SimSetAh(pRegs, g_sIdentity.bySupport);
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
  return true;
}

// ASCII, or each character widened to 16 bits; cut to leave room for the NUL.
std::vector<uint8_t> TextField(const std::string& sText, uint32_t dwField, bool bWide) {
  std::vector<uint8_t> ab(dwField, 0);
  const uint32_t dwUnit = bWide ? 2 : 1;
  // A 64-byte field takes 63 narrow or 31 wide characters. The field must hold at least one unit,
  // or the subtraction wraps around.
  const size_t nChars = std::min<size_t>(sText.size(), dwField / dwUnit - 1);
  // When widening, the character goes in the low byte and the high byte keeps its zero from the
  // initial fill. Each byte of the text counts as one character, so multi-byte encodings are not
  // decoded.
  for (size_t i = 0; i < nChars; i++) ab[i * dwUnit] = static_cast<uint8_t>(sText[i]);
  return ab;
}

// "$EXTINFO", the count, then the build text as item type 2 (64 bytes) when
// the request left room for it.
void WriteExtendedAnswer(uint32_t dwAddress) {
  uint8_t abyHead[EXT_REQUEST_HEAD];
  // Any of these cases leaves the caller's area untouched, while the main 11h answer still
  // succeeds.
  if (dwAddress == 0 || g_sPlatform.sBuild.empty() || !SimPhysRead(dwAddress, abyHead, sizeof(abyHead)) ||
      std::memcmp(abyHead, "$BUFFER_", 8) != 0) {
    return;
  }
  uint32_t dwSize;
  std::memcpy(&dwSize, abyHead + 8, 4);
  // The whole answer needs 12 + 5 + 64 = 81 bytes; with 80 offered, nothing is written rather than
  // a cut item.
  if (dwSize < EXT_REQUEST_HEAD + EXT_ITEM_HEAD + EXT_BUILD_SIZE) return;
  std::vector<uint8_t> ab(EXT_REQUEST_HEAD + EXT_ITEM_HEAD, 0);
  std::memcpy(ab.data(), "$EXTINFO", 8);
  Put32(&ab, 8, 1);
  ab[12] = EXT_ITEM_BUILD;
  Put32(&ab, 13, EXT_BUILD_SIZE);
  std::vector<uint8_t> abyBuild = TextField(g_sPlatform.sBuild, EXT_BUILD_SIZE, g_sPlatform.bWide);
  ab.insert(ab.end(), abyBuild.begin(), abyBuild.end());
  SimPhysWrite(dwAddress, ab.data(), static_cast<uint32_t>(ab.size()));
}

// The model lies at offset 0 of the record at EDI and the version at 64. The optional extended
// answer goes to ESI separately, and unlike in 10h the whole of ECX is replaced.
bool GetPlatformInfo(SIM_SMI_CALL& sCall) {
  MACHINE_SMI_REGS* pRegs = sCall.pRegs;
  std::vector<uint8_t> ab = TextField(g_sPlatform.sModel, MODEL_FIELD_SIZE, g_sPlatform.bWide);
  std::vector<uint8_t> abyVersion = TextField(g_sPlatform.sVersion, VERSION_FIELD_SIZE, g_sPlatform.bWide);
  ab.insert(ab.end(), abyVersion.begin(), abyVersion.end());
  SimPhysWrite(pRegs->dwEdi, ab.data(), PLATFORM_RECORD_SIZE);
  WriteExtendedAnswer(pRegs->dwEsi);
  pRegs->dwEcx = g_sPlatform.dwExtendFlags;
  SimSetAh(pRegs, g_sPlatform.byModelCheck);
  SimSetAl(pRegs, SIM_ANSWER_SUCCESS);
  return true;
}

// The limit given for each number matches the width of its field, so the narrowing casts lose
// nothing. A failure in the filter settings returns with g_sIdentity already partly replaced.
bool ReadIdentity(std::string* psError) {
  uint64_t qwSupport, qwVersion, qwAc, qwBattery, qwBound, qwFlags, qwFlags2, qwVendor, qwTotal;
  if (!SimFirmwareNumber("Identity", "Support", "1", 0xFF, &qwSupport, psError) ||
      !SimFirmwareNumber("Identity", "InterfaceVersion", "0x1805", 0xFFFF, &qwVersion, psError) ||
      !SimFirmwareNumber("Identity", "AcPresent", "1", 0xFF, &qwAc, psError) ||
      !SimFirmwareNumber("Identity", "BatteryLife", "100", 0xFF, &qwBattery, psError) ||
      !SimFirmwareNumber("Identity", "BatteryBound", "20", 0xFF, &qwBound, psError) ||
      !SimFirmwareNumber("Identity", "Flags", "0", UINT32_MAX, &qwFlags, psError) ||
      !SimFirmwareNumber("Identity", "Flags2", "0", UINT32_MAX, &qwFlags2, psError) ||
      !SimFirmwareNumber("Identity", "VendorId", "0x1D5A", 0xFFFF, &qwVendor, psError)) {
    return false;
  }
  g_sIdentity = {static_cast<uint8_t>(qwSupport), static_cast<uint16_t>(qwVersion), static_cast<uint8_t>(qwAc),
                 static_cast<uint8_t>(qwBattery), static_cast<uint8_t>(qwBound), static_cast<uint32_t>(qwFlags),
                 static_cast<uint32_t>(qwFlags2), static_cast<uint16_t>(qwVendor), false, {}, -1};
  std::string sFilter = SimMachineSetting("Identity", "CmdFilter", "");
  g_sIdentity.bFilter = !sFilter.empty();
  // Three cases: unset gives no filter block, "empty" gives a block with only its head (stated
  // length 12), and other text is read as the bitmap in hex.
  if (g_sIdentity.bFilter && !SimEqualsNoCase(sFilter, "empty") &&
      !SimFirmwareHexBytes("Identity", "CmdFilter", &g_sIdentity.abyFilter, psError)) {
    return false;
  }
  if (g_sIdentity.abyFilter.size() > FILTER_MAX_BITMAP) {
    *psError = "[Identity] CmdFilter: more than " + std::to_string(FILTER_MAX_BITMAP) + " bytes";
    return false;
  }
  // Tested for presence first, so that an unset key keeps -1 while an explicit 0 still counts as a
  // length.
  if (!SimMachineSetting("Identity", "CmdFilterLength", "").empty()) {
    if (!SimFirmwareNumber("Identity", "CmdFilterLength", "", UINT32_MAX, &qwTotal, psError)) return false;
    g_sIdentity.llFilterTotal = static_cast<int64_t>(qwTotal);
  }
  return true;
}

bool ReadPlatform(std::string* psError) {
  uint64_t qwWidth, qwCheck, qwExtend;
  if (!SimFirmwareNumber("Platform", "TextWidth", "8", 16, &qwWidth, psError) ||
      !SimFirmwareNumber("Platform", "ModelCheck", "0x03", 0xFF, &qwCheck, psError) ||
      !SimFirmwareNumber("Platform", "ExtendFlags", "0", UINT32_MAX, &qwExtend, psError)) {
    return false;
  }
  // The limit of 16 above still lets through values such as 0 or 12, so the two valid widths are
  // checked exactly.
  if (qwWidth != 8 && qwWidth != 16) {
    *psError = "[Platform] TextWidth: 8 or 16";
    return false;
  }
  g_sPlatform = {SimMachineSetting("Platform", "ModelName", "KAVRIT-SIM"),
                 SimMachineSetting("Platform", "Version", "1.00.00"),
                 SimMachineSetting("Platform", "Build", ""),
                 qwWidth == 16,
                 static_cast<uint8_t>(qwCheck),
                 static_cast<uint32_t>(qwExtend)};
  return true;
}

}  // namespace

constexpr uint16_t SIM_DEFAULT_SMI_PORT = 0xB2;
constexpr uint8_t SIM_DEFAULT_COMMAND_VALUE = 0xEF;

// Both sections are read before anything is registered, so a bad setting leaves no identity
// function registered.
bool SimIdentityAttach(std::string* psError) {
  if (!ReadIdentity(psError) || !ReadPlatform(psError)) return false;
  SimFirmwareRegister(0x10, IsSupportInterface);
  SimFirmwareRegister(0x11, GetPlatformInfo);
  // Before the tool has found the interface (a multi-image ID check in its
  // first phase) it calls 11h at the default port and command value.
  if (SimSmiPort() != SIM_DEFAULT_SMI_PORT || SimSmiCommandValue() != SIM_DEFAULT_COMMAND_VALUE) {
    // Needed when either the port or the command value differs; when both are the defaults, the
    // registration above already covers this call.
    SimFirmwareRegisterOn(SIM_DEFAULT_SMI_PORT, SIM_DEFAULT_COMMAND_VALUE, 0x11, GetPlatformInfo);
  }
  return true;
}

// This leaves llFilterTotal at 0, not -1. The -1 comes only from ReadIdentity, which therefore has
// to run before IdentityAnswer is used again.
void SimIdentityDetach() {
  g_sIdentity = IDENTITY{};
  g_sPlatform = PLATFORM{};
}
