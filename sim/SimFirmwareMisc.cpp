// The uncalled services of SimFirmwareMisc.h. They attach after every other
// firmware part, so that a part that really serves one of these functions
// (48h, say) is matched first.
#include "SimFirmwareMisc.h"

#include <cstdio>
#include <cstring>

#include "SimAcpi.h"
#include "SimFirmware.h"
#include "SimMachine.h"
#include "SimMemory.h"
#include "SimPorts.h"
#include "SimSmi.h"

namespace {

constexpr uint32_t CALLBACK_SIGNATURE = SimSignatureHighFirst("$WOB");
constexpr uint32_t SMBIOS_SIGNATURE = SimSignatureLowFirst("$YRM");
constexpr uint8_t SMBIOS_COMMAND = 0x47;
constexpr uint32_t CALLBACK_LIST_MAX_ENTRIES = 64;
// The ending zero is counted in, so a name has at most 255 characters.
constexpr uint32_t CALLBACK_NAME_MAX = 256;
constexpr uint32_t CALLBACK_DATA_MAX = 64 * 1024;
constexpr uint32_t BOOT_TYPE_MAX = 4096;
constexpr uint32_t CAPSULE_BLOCK = 4096;
constexpr uint32_t TOQ_RECORD = 20;
constexpr uint32_t HEADER_SIZE = 7;
constexpr uint32_t GPNV_AREA = 32768;

// What the tests have scripted. Each flag switches one service on; while it is clear, calls to
// that service are still recorded but answered as unsupported.
struct SCRIPT {
  bool bCallbacks = false;
  std::vector<uint16_t> awStatuses;
  bool bHeader = false;
  uint8_t byHeaderAnswer = 0;
  uint32_t dwHeaderResult = 0;
  bool bBootType = false;
  uint8_t byBootAnswer = 0;
  uint8_t byBootFill = 0;
  bool bSmbios = false;
};

SCRIPT g_sScript;
std::vector<SIM_MISC_CALL> g_asCalls;
std::vector<uint8_t> g_abyGpnv;
uint16_t g_wPm1aControl = SIM_PM1A_CNT_START;

bool Answer(SIM_SMI_CALL& sCall, uint8_t byStatus) {
  SimSetAl(sCall.pRegs, byStatus);
  return true;
}

// Always returns dwSize bytes, all FFh when the read fails, so callers can index into the result
// without a check of their own. They depend on what FFh then means to them: an unreadable list
// count, for example, becomes FFFFFFFFh and is over the limit.
std::vector<uint8_t> ReadPhys(uint32_t dwAddress, uint32_t dwSize) {
  std::vector<uint8_t> aby(dwSize, 0xFF);
  if (dwSize != 0 && !SimPhysRead(dwAddress, aby.data(), dwSize)) aby.assign(dwSize, 0xFF);
  return aby;
}

uint16_t Le16(const uint8_t* pby) { return static_cast<uint16_t>(pby[0] | pby[1] << 8); }
uint32_t Le32(const uint8_t* pby) {
  return uint32_t{pby[0]} | uint32_t{pby[1]} << 8 | uint32_t{pby[2]} << 16 | uint32_t{pby[3]} << 24;
}
void PhysLe16(uint32_t dwAddress, uint16_t wValue) {
  const uint8_t aby[2] = {static_cast<uint8_t>(wValue), static_cast<uint8_t>(wValue >> 8)};
  SimPhysWrite(dwAddress, aby, 2);
}
void PhysLe32(uint32_t dwAddress, uint32_t dwValue) {
  uint8_t aby[4];
  for (int i = 0; i < 4; i++) aby[i] = static_cast<uint8_t>(dwValue >> (8 * i));
  SimPhysWrite(dwAddress, aby, 4);
}

// The services call this before they write anything back, so the kept buffer shows what the caller
// passed and not the answer.
void Record(const std::string& sService, const MACHINE_SMI_REGS& sRegs, std::vector<uint8_t> abyBuffer) {
  g_asCalls.push_back({sService, sRegs, std::move(abyBuffer)});
}

// --- Callbacks ----------------------------------------------------------------

// The ids of the list at dwList, and its size; false for a list this
// firmware will not read (too many entries, a name without its end).
bool ReadCallbackList(uint32_t dwList, std::vector<uint16_t>* pawIds, uint32_t* pdwSize) {
  std::vector<uint8_t> abyCount = ReadPhys(dwList, 4);
  const uint32_t dwEntries = Le32(abyCount.data());
  if (dwEntries > CALLBACK_LIST_MAX_ENTRIES) return false;
  uint32_t dwOffset = 4;
  for (uint32_t i = 0; i < dwEntries; i++) {
    // The length of a name is unknown until its zero is found, so each entry is read at its
    // largest size: a two-byte id and 256 bytes of name.
    std::vector<uint8_t> aby = ReadPhys(dwList + dwOffset, 2 + CALLBACK_NAME_MAX);
    const void* pEnd = std::memchr(aby.data() + 2, 0, CALLBACK_NAME_MAX);
    if (!pEnd) return false;
    pawIds->push_back(Le16(aby.data()));
    // The 3 is the id and the ending zero. A list of one entry named "AB" has its zero 2 bytes
    // into the name, so the offset goes from 4 to 9, which is also the list's size.
    dwOffset += 3 + static_cast<uint32_t>(static_cast<const uint8_t*>(pEnd) - (aby.data() + 2));
  }
  *pdwSize = dwOffset;
  return true;
}

// ESI data, EDI list, ECX result area, one after the other.
bool CallbackList(SIM_SMI_CALL& sCall, const std::string& sService) {
  const MACHINE_SMI_REGS& s = *sCall.pRegs;
  // The data area has no size field; it is the distance from ESI to the list at EDI. A list below
  // the data gives size 0.
  const uint32_t dwDataSize = s.dwEdi >= s.dwEsi ? s.dwEdi - s.dwEsi : 0;
  std::vector<uint16_t> awIds;
  uint32_t dwListSize = 0;
  // The data size is tested first, so an oversized area is refused without reading the list. A
  // refused call is recorded with an empty buffer. Otherwise the buffer holds data and list
  // together: 16 data bytes and a 9-byte list make 25.
  const bool bList = dwDataSize <= CALLBACK_DATA_MAX && ReadCallbackList(s.dwEdi, &awIds, &dwListSize);
  std::vector<uint8_t> abyBuffer = ReadPhys(s.dwEsi, bList ? dwDataSize + dwListSize : 0);
  Record(sService, s, abyBuffer);
  if (!g_sScript.bCallbacks || !bList) return Answer(sCall, SIM_ANSWER_NOT_SUPPORTED);
  // The result area is a 32-bit count, then 4 bytes per entry: id at 4 + 4i, status at 6 + 4i. The
  // count follows the scripted statuses, not the caller's list; a status beyond the last id gets
  // id 0, and surplus ids are left out.
  PhysLe32(s.dwEcx, static_cast<uint32_t>(g_sScript.awStatuses.size()));
  for (size_t i = 0; i < g_sScript.awStatuses.size(); i++) {
    PhysLe16(s.dwEcx + 4 + 4 * static_cast<uint32_t>(i), i < awIds.size() ? awIds[i] : 0);
    PhysLe16(s.dwEcx + 6 + 4 * static_cast<uint32_t>(i), g_sScript.awStatuses[i]);
  }
  // Only the data part is inverted, in a copy. The list behind it stays as it was in memory.
  std::vector<uint8_t> abyData(abyBuffer.begin(), abyBuffer.begin() + dwDataSize);
  for (uint8_t& by : abyData) by = static_cast<uint8_t>(~by);
  if (!abyData.empty()) SimPhysWrite(s.dwEsi, abyData.data(), dwDataSize);
  return Answer(sCall, SIM_ANSWER_SUCCESS);
}

// ESI header (its size at offset 5), EDI and ECX the two "$TOQ" records.
bool CallbackHeader(SIM_SMI_CALL& sCall) {
  const MACHINE_SMI_REGS& s = *sCall.pRegs;
  std::vector<uint8_t> abyHead = ReadPhys(s.dwEsi, HEADER_SIZE);
  // The size word covers the header alone, so the two records of 20 bytes each that follow it are
  // added for the recording.
  const uint32_t dwTotal = Le16(abyHead.data() + 5);
  std::vector<uint8_t> abyBuffer = ReadPhys(s.dwEsi, dwTotal + 2 * TOQ_RECORD);
  Record("52h", s, abyBuffer);
  if (!g_sScript.bHeader) return Answer(sCall, SIM_ANSWER_NOT_SUPPORTED);
  // The result field is the four bytes at offsets 1 to 4, directly before the size word at 5.
  PhysLe32(s.dwEsi + 1, g_sScript.dwHeaderResult);
  return Answer(sCall, g_sScript.byHeaderAnswer);
}

// The four bytes at EDI decide the form of the call. Unreadable memory gives FFh bytes, which are
// not the tag, so such a call goes to the list form and is refused there.
bool Function52h(SIM_SMI_CALL& sCall) {
  std::vector<uint8_t> abyTag = ReadPhys(sCall.pRegs->dwEdi, 4);
  if (std::memcmp(abyTag.data(), "$TOQ", 4) == 0) return CallbackHeader(sCall);
  return CallbackList(sCall, "52h");
}

// --- Boot type and capsule block ---------------------------------------------

bool Function53h(SIM_SMI_CALL& sCall) {
  const MACHINE_SMI_REGS& s = *sCall.pRegs;
  std::vector<uint8_t> abySize = ReadPhys(s.dwEdi, 4);
  uint32_t dwSize = Le32(abySize.data());
  // The size comes from the caller's memory, so it is capped before it sets the length of a read
  // and a write. An unreadable size word, FFFFFFFFh, also ends up as 4096.
  if (dwSize > BOOT_TYPE_MAX) dwSize = BOOT_TYPE_MAX;
  Record("53h", s, ReadPhys(s.dwEdi, dwSize));
  if (!g_sScript.bBootType) return Answer(sCall, SIM_ANSWER_NOT_SUPPORTED);
  // The size includes its own four bytes, which are left alone: size 20 fills 16 bytes from EDI +
  // 4. A size of 4 or less fills nothing.
  if (dwSize > 4) {
    std::vector<uint8_t> abyFill(dwSize - 4, g_sScript.byBootFill);
    SimPhysWrite(s.dwEdi + 4, abyFill.data(), dwSize - 4);
  }
  return Answer(sCall, g_sScript.byBootAnswer);
}

bool Function48h(SIM_SMI_CALL& sCall) {
  Record("48h", *sCall.pRegs, ReadPhys(sCall.pRegs->dwEsi, CAPSULE_BLOCK));
  return Answer(sCall, SIM_ANSWER_NOT_SUPPORTED);
}

// --- SMBIOS -------------------------------------------------------------------

uint32_t SmbiosBlockSize(uint16_t wFunction) {
  // Bytes of parameter block to read for each function. ServeSmbios reads parameters at fixed
  // offsets without a bounds check, so each size must cover the highest offset used there. An
  // unknown function gets 8, just enough to include the function word at offset 6.
  switch (wFunction) {
    case 0x50: return 70;
    case 0x51: return 24 + SIM_SMBIOS_LARGEST;
    case 0x52: return 292;
    case 0x54: return 23;
    case 0x55: return 36;
    case 0x56: return 24 + GPNV_AREA;
    case 0x57: return 20 + GPNV_AREA;
    default: return 8;
  }
}

// The pointer parameter at dwOffset of the block.
uint32_t Pointer(const std::vector<uint8_t>& aby, uint32_t dwOffset) { return Le32(aby.data() + dwOffset); }

// Results do not go into the parameter block: the block holds 32-bit pointers, and each value is
// written where its pointer leads.
uint8_t ServeSmbios(uint16_t wFunction, const std::vector<uint8_t>& aby) {
  switch (wFunction) {
    case 0x50:
      SimPhysWrite(Pointer(aby, 8), &SIM_SMBIOS_REVISION, 1);
      PhysLe16(Pointer(aby, 12), SIM_SMBIOS_STRUCTURES);
      PhysLe16(Pointer(aby, 16), SIM_SMBIOS_LARGEST);
      PhysLe32(Pointer(aby, 20), SIM_SMBIOS_TABLE_ADDRESS);
      PhysLe16(Pointer(aby, 24), SIM_SMBIOS_TABLE_LENGTH);
      return SIM_ANSWER_SUCCESS;
    case 0x51: {
      // The handle's low byte fills the structure so that a test can tell which one it got. Handle
      // 0085h gives a body of 85h bytes, type 05h from the mask, and length 85h.
      const uint16_t wHandle = Le16(aby.data() + 20);
      std::vector<uint8_t> abyStruct(SIM_SMBIOS_LARGEST, static_cast<uint8_t>(wHandle));
      abyStruct[0] = static_cast<uint8_t>(wHandle & 0x7F);
      abyStruct[1] = SIM_SMBIOS_LARGEST;
      SimPhysWrite(Pointer(aby, 12), abyStruct.data(), SIM_SMBIOS_LARGEST);
      return SIM_ANSWER_SUCCESS;
    }
    case 0x52: return SIM_ANSWER_SUCCESS;
    case 0x54:
      // Only subfunction 0 returns control data; the others succeed without writing.
      if (Le16(aby.data() + 8) == 0) PhysLe32(Pointer(aby, 10), SIM_SMBIOS_CONTROL_DATA);
      return SIM_ANSWER_SUCCESS;
    case 0x55:
      PhysLe16(Pointer(aby, 8), SIM_GPNV_HANDLE);
      PhysLe16(Pointer(aby, 12), SIM_GPNV_MIN_SIZE);
      PhysLe16(Pointer(aby, 16), SIM_GPNV_SIZE);
      PhysLe32(Pointer(aby, 20), SIM_GPNV_BASE);
      return SIM_ANSWER_SUCCESS;
    case 0x56:
      if (Le16(aby.data() + 8) != SIM_GPNV_HANDLE) return SIM_ANSWER_NOT_SUPPORTED;
      SimPhysWrite(Pointer(aby, 10), g_abyGpnv.data(), SIM_GPNV_SIZE);
      PhysLe16(Pointer(aby, 14), SIM_GPNV_LOCK_WORD);
      return SIM_ANSWER_SUCCESS;
    case 0x57:
      if (Le16(aby.data() + 8) != SIM_GPNV_HANDLE) return SIM_ANSWER_NOT_SUPPORTED;
      // The new content replaces the whole store and keeps its size of 256 bytes, on which the
      // copy in 56h relies.
      g_abyGpnv = ReadPhys(Pointer(aby, 10), SIM_GPNV_SIZE);
      return SIM_ANSWER_SUCCESS;
    default: return SIM_ANSWER_NOT_SUPPORTED;
  }
}

bool SmbiosDoor(SIM_SMI_CALL& sCall) {
  const MACHINE_SMI_REGS& s = *sCall.pRegs;
  // Two reads are needed: the first 8 bytes give the function number, and that number gives the
  // size of the full block.
  std::vector<uint8_t> abyHead = ReadPhys(s.dwEsi, 8);
  const uint16_t wFunction = Le16(abyHead.data() + 6);
  std::vector<uint8_t> aby = ReadPhys(s.dwEsi, SmbiosBlockSize(wFunction));
  char acService[16];
  std::snprintf(acService, sizeof(acService), "$YRM %02Xh", wFunction);
  Record(acService, s, aby);
  return Answer(sCall, g_sScript.bSmbios ? ServeSmbios(wFunction, aby) : SIM_ANSWER_NOT_SUPPORTED);
}

}  // namespace

bool SimFirmwareMiscAttach(std::string*) {
  g_sScript = SCRIPT{};
  g_asCalls.clear();
  g_abyGpnv.assign(SIM_GPNV_SIZE, 0);
  // A pattern that differs at every offset (5Ah, 5Bh, 58h and so on), so a shifted or partial read
  // of the store shows up.
  for (uint32_t i = 0; i < SIM_GPNV_SIZE; i++) g_abyGpnv[i] = static_cast<uint8_t>(i ^ 0x5A);
  g_wPm1aControl = SIM_PM1A_CNT_START;
  SimFirmwareRegister(0x48, Function48h);
  SimFirmwareRegister(0x52, Function52h);
  SimFirmwareRegister(0x53, Function53h);
  // The "$WOB" call carries whatever command byte its caller chose.
  for (int iValue = 0; iValue <= 0xFF; iValue++) {
    // One handler per command byte, told apart from other users of the same byte by the signature.
    // Byte 47h is therefore registered twice, here and for the SMBIOS door below.
    SimRegisterSmiHandler({SimSmiPort(), static_cast<uint8_t>(iValue), CALLBACK_SIGNATURE, std::nullopt},
                          [](SIM_SMI_CALL& sCall) { return CallbackList(sCall, "$WOB"); });
  }
  SimRegisterSmiHandler({SimSmiPort(), SMBIOS_COMMAND, SMBIOS_SIGNATURE, std::nullopt}, SmbiosDoor);
  SimAddPortDevice(
      SIM_PM1A_CNT_PORT, 2, [](uint16_t, int) { return uint32_t{g_wPm1aControl}; },
      [](uint16_t, uint32_t dwValue, int) { g_wPm1aControl = static_cast<uint16_t>(dwValue); });
  return true;
}

// The PM1a value is not reset here, so it can still be read after a detach; the next attach sets
// it back.
void SimFirmwareMiscDetach() {
  g_sScript = SCRIPT{};
  g_asCalls.clear();
  g_abyGpnv.clear();
}

// This is the live list, not a copy: later calls append to it and can move its elements, and
// attach and detach empty it.
const std::vector<SIM_MISC_CALL>& SimMiscCalls() { return g_asCalls; }

void SimMiscScriptCallbackStatuses(const std::vector<uint16_t>& awStatuses) {
  // The simulation is opened before the script is set, because SimFirmwareMiscAttach clears
  // g_sScript and would discard anything set earlier. The other script functions keep the same
  // order.
  SimEnsureOpen();
  g_sScript.bCallbacks = true;
  g_sScript.awStatuses = awStatuses;
}

void SimMiscScriptCallbackHeader(uint8_t byAnswer, uint32_t dwResult) {
  SimEnsureOpen();
  g_sScript.bHeader = true;
  g_sScript.byHeaderAnswer = byAnswer;
  g_sScript.dwHeaderResult = dwResult;
}

void SimMiscScriptBootType(uint8_t byAnswer, uint8_t byFill) {
  SimEnsureOpen();
  g_sScript.bBootType = true;
  g_sScript.byBootAnswer = byAnswer;
  g_sScript.byBootFill = byFill;
}

void SimMiscScriptSmbios() {
  SimEnsureOpen();
  g_sScript.bSmbios = true;
}

uint16_t SimMiscPm1aControl() { return g_wPm1aControl; }
