/*
 * Builds ACPI tables from the machine's [Acpi] settings and writes them into simulated physical
 * memory. SimAcpiAttach reads every setting first, then places the tables from the leaves up,
 * because each one holds the addresses of those it names: DSDT and FACS, then FACP, then the root
 * tables, and the root pointer after them. Place hands out rising addresses from g_dwNextTable and
 * notes them in g_mPlaced, which SimAcpiTableAddress reads. SimAcpiDetach resets this shared state
 * for the next machine.
 */
#include "SimAcpi.h"

#include <cstring>
#include <map>
#include <vector>

#include "SimIni.h"
#include "SimMachine.h"
#include "SimMemory.h"
#include "SimSmi.h"

namespace {

constexpr uint32_t TABLE_AREA_BASE = 0xE1000;  // tables go here, below the root pointer
// Exclusive end; SimAcpiAttach compares the next free address with it once the tables are placed.
constexpr uint32_t TABLE_AREA_END = 0xF0000;
constexpr uint32_t DEFAULT_RSDP_ADDRESS = 0xF0100;
// Where an absent FACS or DSDT is pointed at: no memory answers there.
constexpr uint32_t NOTHING_THERE = 0xC8000;
constexpr uint32_t HEADER_SIZE = 36;
constexpr uint32_t RSDP_V1_SIZE = 20;
constexpr uint32_t RSDP_V2_SIZE = 36;
constexpr uint32_t FACS_SIZE = 64;
constexpr uint32_t OVRI_FULL_SIZE = 56;
constexpr uint32_t FACP_FULL_SIZE = 276;

// A successful ReadSettings overwrites every member, so the defaults that count are the ones
// passed there: dwOvrixValue, for one, falls back to SimSmiCommandValue() and not to 0.
struct ACPI_SETTINGS {
  bool bRsdp = true;
  uint32_t dwRsdpAddress = DEFAULT_RSDP_ADDRESS;
  uint8_t byRevision = 2;
  std::string sOemId = "KAVRIT";
  bool bXsdt = true;
  uint32_t dwFacpLength = FACP_FULL_SIZE;
  bool bFacs = true;
  bool bDsdt = true;
  bool bS5 = true;  // the DSDT holds the \_S5 sleep package
  bool bOvri = false;
  uint32_t dwOvriLength = OVRI_FULL_SIZE;
  uint32_t dwOvriBufferSize = 0x10000;
  uint32_t dwOvriBufferAddress = 0;
  bool bOvrix = true;
  uint32_t dwOvrixAddress = 0;  // 0: just above the root pointer
  uint32_t dwOvrixValue = 0;
  std::string sBadChecksum;     // signatures whose checksum is off, comma-separated
};

// Address by signature; the root pointer and "$OVRIX" are entered here too, though they do not go
// through Place.
std::map<std::string, uint32_t> g_mPlaced;
uint32_t g_dwOvriBufferAddress = 0;
uint32_t g_dwOvriBufferSize = 0;

// --- Settings ---------------------------------------------------------------

bool Flag(const char* pcKey, bool bDefault, bool* pbValue, std::string* psError) {
  std::string sValue = SimMachineSetting("Acpi", pcKey, "");
  // A missing key and an empty value both mean the default.
  if (sValue.empty()) sValue.push_back(bDefault ? '1' : '0');
  uint64_t qwValue;
  if (!SimParseNumber(sValue, &qwValue) || qwValue > 1) {
    *psError = std::string("[Acpi] ") + pcKey + " = \"" + sValue + "\": expected 0 or 1";
    return false;
  }
  *pbValue = qwValue == 1;
  return true;
}

// The default takes the same path as a written value, so it must also parse and be no more than
// qwMax.
bool Number(const char* pcKey, uint32_t dwDefault, uint64_t qwMax, uint32_t* pdwValue, std::string* psError) {
  std::string sValue = SimMachineSetting("Acpi", pcKey, "");
  if (sValue.empty()) sValue = std::to_string(dwDefault);
  uint64_t qwValue;
  if (!SimParseSize(sValue, &qwValue) || qwValue > qwMax) {
    *psError = std::string("[Acpi] ") + pcKey + " = \"" + sValue + "\": not a number in range";
    return false;
  }
  *pdwValue = static_cast<uint32_t>(qwValue);
  return true;
}

bool ReadSettings(ACPI_SETTINGS* p, std::string* psError) {
  uint32_t dwRevision = 0;
  // The chain stops at the first bad setting, and psError names that one. The address limits keep
  // the structures below 1 MB: the highest root pointer, 0xFFFDB, has its last byte at 0xFFFFE.
  if (!Flag("Rsdp", true, &p->bRsdp, psError) || !Flag("Xsdt", true, &p->bXsdt, psError) ||
      !Flag("Facs", true, &p->bFacs, psError) || !Flag("Dsdt", true, &p->bDsdt, psError) ||
      !Flag("S5", true, &p->bS5, psError) ||
      !Flag("Ovri", false, &p->bOvri, psError) || !Flag("Ovrix", true, &p->bOvrix, psError) ||
      !Number("RsdpAddress", DEFAULT_RSDP_ADDRESS, 0xFFFFF - RSDP_V2_SIZE, &p->dwRsdpAddress, psError) ||
      !Number("Revision", 2, 0xFF, &dwRevision, psError) ||
      !Number("FacpLength", FACP_FULL_SIZE, FACP_FULL_SIZE, &p->dwFacpLength, psError) ||
      !Number("OvriLength", OVRI_FULL_SIZE, OVRI_FULL_SIZE, &p->dwOvriLength, psError) ||
      !Number("OvriBufferSize", 0x10000, 0x1000000, &p->dwOvriBufferSize, psError) ||
      !Number("OvriBufferAddress", 0, 0xFFFFFFFF, &p->dwOvriBufferAddress, psError) ||
      !Number("OvrixAddress", 0, 0xFFFFF - 8, &p->dwOvrixAddress, psError) ||
      !Number("OvrixValue", SimSmiCommandValue(), 0xFFFF, &p->dwOvrixValue, psError)) {
    return false;
  }
  p->byRevision = static_cast<uint8_t>(dwRevision);
  p->sOemId = SimMachineSetting("Acpi", "OemId", "");
  if (p->sOemId.empty()) p->sOemId = "KAVRIT";
  // The table field is six bytes wide, and PutText would silently cut a longer name.
  if (p->sOemId.size() > 6) {
    *psError = "[Acpi] OemId = \"" + p->sOemId + "\": at most 6 characters";
    return false;
  }
  p->sBadChecksum = SimMachineSetting("Acpi", "BadChecksum", "");
  return true;
}

// --- Building the tables ----------------------------------------------------

void Put32(std::vector<uint8_t>* pab, size_t nOffset, uint32_t dwValue) {
  // A field that does not fit whole is dropped, never written in part. Bytes go low first: 0x1804
  // becomes 04 18 00 00.
  if (pab->size() < nOffset + 4) return;
  for (int i = 0; i < 4; i++) (*pab)[nOffset + i] = static_cast<uint8_t>(dwValue >> (8 * i));
}

void Put64(std::vector<uint8_t>* pab, size_t nOffset, uint64_t qwValue) {
  Put32(pab, nOffset, static_cast<uint32_t>(qwValue));
  Put32(pab, nOffset + 4, static_cast<uint32_t>(qwValue >> 32));
}

// Short text is padded with blanks, not NULs; longer text is cut at nWidth.
void PutText(std::vector<uint8_t>* pab, size_t nOffset, const std::string& sText, size_t nWidth) {
  for (size_t i = 0; i < nWidth && nOffset + i < pab->size(); i++) {
    (*pab)[nOffset + i] = i < sText.size() ? static_cast<uint8_t>(sText[i]) : ' ';
  }
}

uint8_t Sum(const std::vector<uint8_t>& ab, size_t nLength) {
  uint8_t bySum = 0;
  for (size_t i = 0; i < nLength && i < ab.size(); i++) bySum = static_cast<uint8_t>(bySum + ab[i]);
  return bySum;
}

// Items are split at commas only, so blanks around a name stay part of it. An empty list is one
// empty item, which matches no signature.
bool IsListed(const std::string& sList, const std::string& sSignature) {
  size_t nPos = 0;
  while (nPos <= sList.size()) {
    size_t nComma = sList.find(',', nPos);
    if (nComma == std::string::npos) nComma = sList.size();
    if (SimEqualsNoCase(sList.substr(nPos, nComma - nPos), sSignature)) return true;
    nPos = nComma + 1;
  }
  return false;
}

// Makes the bytes [0, nLength) sum to zero through the byte at nAt, or one off
// when the machine asks for a bad checksum.
void SetChecksum(std::vector<uint8_t>* pab, size_t nAt, size_t nLength, bool bBad) {
  // The byte is cleared before summing so that its old value does not count. If the others sum to
  // 0x34 it becomes 0xCC, or 0xCD for a bad checksum, which leaves a total of 1.
  if (nAt >= pab->size()) return;
  (*pab)[nAt] = 0;
  (*pab)[nAt] = static_cast<uint8_t>(0x100 - Sum(*pab, nLength) + (bBad ? 1 : 0));
}

// A table with the standard header; dwLength may be shorter than the content
// (a truncated table): only dwLength bytes are placed.
std::vector<uint8_t> Header(const char* pcSignature, uint32_t dwLength, uint8_t byRevision, const ACPI_SETTINGS& s) {
  // The buffer holds at least a full header, so the fixed fields below have room even when
  // dwLength is 10; the length field still states the 10.
  std::vector<uint8_t> ab(dwLength < HEADER_SIZE ? HEADER_SIZE : dwLength, 0);
  PutText(&ab, 0, pcSignature, 4);
  Put32(&ab, 4, dwLength);
  ab[8] = byRevision;
  PutText(&ab, 10, s.sOemId, 6);
  PutText(&ab, 16, "KAVRITSM", 8);
  Put32(&ab, 24, 1);
  PutText(&ab, 28, "KSIM", 4);
  Put32(&ab, 32, 1);
  return ab;
}

uint32_t g_dwNextTable = TABLE_AREA_BASE;

// Checksum and write both cover only dwLength bytes, so a truncated table still sums to zero over
// what is in memory.
uint32_t Place(const std::string& sSignature, std::vector<uint8_t> ab, uint32_t dwLength, const ACPI_SETTINGS& s,
               bool bHasChecksum) {
  if (bHasChecksum) SetChecksum(&ab, 9, dwLength, IsListed(s.sBadChecksum, sSignature));
  uint32_t dwAddress = g_dwNextTable;
  SimPhysWrite(dwAddress, ab.data(), dwLength);
  // Rounds up to 16 bytes: the 50-byte DSDT at 0xE1000 ends at 0xE1032, and the next table starts
  // at 0xE1040.
  g_dwNextTable = (dwAddress + dwLength + 15) / 16 * 16;
  g_mPlaced[sSignature] = dwAddress;
  return dwAddress;
}

// The DSDT's AML: the \_S5 sleep package (SLP_TYP 5), or a \_S4 one alone.
std::vector<uint8_t> DsdtBody(bool bS5) {
  // Both forms have the same length, so the S5 setting does not move the tables placed later.
  return {0x08, '_', 'S', bS5 ? uint8_t{'5'} : uint8_t{'4'}, '_', 0x12, 0x06, 0x04, 0x0A, 0x05, 0x0A, 0x05, 0x00, 0x00};
}

uint32_t PlaceDsdt(const ACPI_SETTINGS& s) {
  // The FACP still gets a nonzero address, so a reader has to notice that no table is there.
  if (!s.bDsdt) return NOTHING_THERE;
  std::vector<uint8_t> abBody = DsdtBody(s.bS5);
  uint32_t dwLength = HEADER_SIZE + static_cast<uint32_t>(abBody.size());
  std::vector<uint8_t> ab = Header("DSDT", dwLength, 2, s);
  std::memcpy(ab.data() + HEADER_SIZE, abBody.data(), abBody.size());
  return Place("DSDT", ab, dwLength, s, true);
}

uint32_t PlaceFacs(const ACPI_SETTINGS& s) {
  if (!s.bFacs) return NOTHING_THERE;
  std::vector<uint8_t> ab(FACS_SIZE, 0);
  PutText(&ab, 0, "FACS", 4);
  Put32(&ab, 4, FACS_SIZE);
  // The FACS has no checksum field; setting byte 9 would damage its hardware signature. Listing it
  // in BadChecksum therefore has no effect.
  return Place("FACS", ab, FACS_SIZE, s, false);
}

uint32_t PlaceFacp(const ACPI_SETTINGS& s, uint32_t dwFacs, uint32_t dwDsdt) {
  // The revision follows the length: 276 gives 6, 148 gives 3 and 116 gives 1.
  uint8_t byRevision = s.dwFacpLength >= 244 ? 6 : s.dwFacpLength >= 148 ? 3 : 1;
  std::vector<uint8_t> ab = Header("FACP", s.dwFacpLength, byRevision, s);
  ab.resize(FACP_FULL_SIZE, 0);  // fields past Length are built, then left out
  Put32(&ab, 36, dwFacs);
  Put32(&ab, 40, dwDsdt);
  Put32(&ab, 48, SimSmiPort());
  Put32(&ab, 64, SIM_PM1A_CNT_PORT);
  // The 64-bit copies of the two addresses above; a FACP of 132 bytes or less is placed without
  // them.
  Put64(&ab, 132, dwFacs);
  Put64(&ab, 140, dwDsdt);
  return Place("FACP", ab, s.dwFacpLength, s, true);
}

// A configured address is used as it stands. Only address 0 with a nonzero size reserves memory;
// with size 0 the address stays 0.
void ReserveOvriBuffer(const ACPI_SETTINGS& s) {
  g_dwOvriBufferSize = s.dwOvriBufferSize;
  g_dwOvriBufferAddress = s.dwOvriBufferAddress;
  if (g_dwOvriBufferAddress == 0 && g_dwOvriBufferSize > 0) g_dwOvriBufferAddress = SimReserveFirmwareMemory(g_dwOvriBufferSize);
}

uint32_t PlaceOvri(const ACPI_SETTINGS& s) {
  // Must come first: it sets the two globals written into the table below.
  ReserveOvriBuffer(s);
  std::vector<uint8_t> ab = Header("OVRI", s.dwOvriLength, 1, s);
  ab.resize(OVRI_FULL_SIZE, 0);
  Put64(&ab, 40, g_dwOvriBufferSize);
  Put64(&ab, 48, g_dwOvriBufferAddress);
  return Place("OVRI", ab, s.dwOvriLength, s, true);
}

// The root table, 4-byte (RSDT) or 8-byte (XSDT) entries.
uint32_t PlaceRoot(const char* pcSignature, const std::vector<uint32_t>& adwTables, uint32_t dwWidth,
                   const ACPI_SETTINGS& s) {
  // Two tables make an RSDT of 36 + 2 * 4 = 44 bytes and an XSDT of 36 + 2 * 8 = 52.
  uint32_t dwLength = HEADER_SIZE + dwWidth * static_cast<uint32_t>(adwTables.size());
  std::vector<uint8_t> ab = Header(pcSignature, dwLength, 1, s);
  for (size_t i = 0; i < adwTables.size(); i++) {
    if (dwWidth == 8) {
      Put64(&ab, HEADER_SIZE + 8 * i, adwTables[i]);
    } else {
      Put32(&ab, HEADER_SIZE + 4 * i, adwTables[i]);
    }
  }
  return Place(pcSignature, ab, dwLength, s, true);
}

void PlaceRsdp(const ACPI_SETTINGS& s, uint32_t dwRsdt, uint32_t dwXsdt) {
  std::vector<uint8_t> ab(RSDP_V2_SIZE, 0);
  PutText(&ab, 0, "RSD PTR ", 8);
  PutText(&ab, 9, s.sOemId, 6);
  ab[15] = s.byRevision;
  Put32(&ab, 16, dwRsdt);
  bool bBad = IsListed(s.sBadChecksum, "RSDP");
  uint32_t dwSize = RSDP_V1_SIZE;
  if (s.byRevision != 0) {
    dwSize = RSDP_V2_SIZE;
    Put32(&ab, 20, RSDP_V2_SIZE);
    Put64(&ab, 24, dwXsdt);
    // The order matters: byte 8 lies inside the 36 bytes of the second sum, so it must be final
    // before byte 32 is worked out. A bad checksum thus shows only in the first 20 bytes, while
    // the full sum stays zero.
    SetChecksum(&ab, 8, RSDP_V1_SIZE, bBad);
    SetChecksum(&ab, 32, RSDP_V2_SIZE, false);
  } else {
    // The 20-byte form; what follows it in memory is not the pointer's.
    Put64(&ab, 24, 0xDEADBEEFu);
    SetChecksum(&ab, 8, RSDP_V1_SIZE, bBad);
    // All 36 bytes are written so that the filler reaches memory, where a reader that ignores
    // revision 0 would take it for an XSDT address.
    dwSize = RSDP_V2_SIZE;
  }
  SimPhysWrite(s.dwRsdpAddress, ab.data(), dwSize);
  g_mPlaced["RSD PTR "] = s.dwRsdpAddress;
}

void PlaceOvrix(const ACPI_SETTINGS& s) {
  // With the root pointer at 0xF0100 the default is 0xF0130, the first 16-byte boundary past its
  // 36 bytes.
  uint32_t dwAddress = s.dwOvrixAddress != 0 ? s.dwOvrixAddress : (s.dwRsdpAddress + RSDP_V2_SIZE + 15) / 16 * 16;
  uint8_t ab[8] = {'$', 'O', 'V', 'R', 'I', 'X', static_cast<uint8_t>(s.dwOvrixValue),
                   static_cast<uint8_t>(s.dwOvrixValue >> 8)};
  SimPhysWrite(dwAddress, ab, sizeof(ab));
  g_mPlaced["$OVRIX"] = dwAddress;
}

}  // namespace

// On failure psError holds the reason. Settings are checked before anything is written, so a bad
// one leaves memory as it was.
bool SimAcpiAttach(std::string* psError) {
  ACPI_SETTINGS s;
  if (!ReadSettings(&s, psError)) return false;
  g_dwNextTable = TABLE_AREA_BASE;
  std::vector<uint32_t> adwTables;
  // Length 0 drops the FACP together with the DSDT and FACS, which only it names; the root tables
  // may then have no entries.
  if (s.dwFacpLength > 0) {
    uint32_t dwDsdt = PlaceDsdt(s);
    uint32_t dwFacs = PlaceFacs(s);
    adwTables.push_back(PlaceFacp(s, dwFacs, dwDsdt));
  }
  if (s.bOvri) adwTables.push_back(PlaceOvri(s));
  uint32_t dwRsdt = PlaceRoot("RSDT", adwTables, 4, s);
  // A revision 0 root pointer has no XSDT field, so no XSDT is built for it.
  uint32_t dwXsdt = s.bXsdt && s.byRevision != 0 ? PlaceRoot("XSDT", adwTables, 8, s) : 0;
  // Checked after the writes: tables that are too large are already in memory, but no root pointer
  // is placed. Ending exactly at the limit is accepted.
  if (g_dwNextTable > TABLE_AREA_END) {
    *psError = "the ACPI tables do not fit below the root pointer";
    return false;
  }
  // Without the root pointer the tables remain in memory, and SimAcpiTableAddress still finds
  // them.
  if (s.bRsdp) PlaceRsdp(s, dwRsdt, dwXsdt);
  if (s.bOvrix) PlaceOvrix(s);
  return true;
}

// Resets the bookkeeping only; the table bytes in memory are not touched here.
void SimAcpiDetach() {
  g_mPlaced.clear();
  g_dwOvriBufferAddress = 0;
  g_dwOvriBufferSize = 0;
  g_dwNextTable = TABLE_AREA_BASE;
}

uint32_t SimAcpiTableAddress(const std::string& sSignature) {
  SimEnsureOpen();
  auto it = g_mPlaced.find(sSignature);
  return it == g_mPlaced.end() ? 0 : it->second;
}

// Unlike the lookup above, this and the size do not open a machine; before an attach they are 0.
uint32_t SimAcpiOvriBufferAddress() { return g_dwOvriBufferAddress; }

uint32_t SimAcpiOvriBufferSize() { return g_dwOvriBufferSize; }
