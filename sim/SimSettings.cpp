/*
 * Turns a machine.ini into checked settings for the simulated machine, and builds the text of a
 * new machine.ini from defaults plus overrides. One constant table of sections, keys, defaults and
 * meanings serves both directions: it seeds a new file, supplies the value of a key the ini leaves
 * out, and gives the comment written above each known key. Loading runs from the file's bytes
 * through the ini parser into SimSettingsFromIni, where three readers take their keys in turn and
 * the first bad value ends the work with a message. Building passes through that same check before
 * any text is handed back. No state is kept between calls.
 */
#include "SimSettings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "SimStateFile.h"

namespace {

// Every key a machine.ini may hold, in the order create writes them. A firmware
// part adds its own keys here (read them with SimMachineSetting); [Faults]
// accepts other keys as well, so a part's fault needs no entry to be set.
const std::vector<SIM_KEY_INFO> g_asKnownKeys = {
    {"Machine", "Name", "Default simulated machine", "what show and the start-up line call it"},
    {"Dos", "Version", "7.10", "true DOS version; 5.50 is the DOS box of a 32-bit system"},
    {"Cpu", "Vendor", "KavritSimCPU", "CPUID leaf 0 vendor string, exactly 12 characters"},
    {"Cpu", "MaxLeaf", "0x16", "CPUID leaf 0 EAX"},
    {"Cpu", "Signature", "0x000906EA", "CPUID leaf 1 EAX"},
    {"Flash", "Size", "4M", "flash part size (K or M suffix)"},
    {"Flash", "BlockMap", "", "runs of COUNTxSIZE, e.g. 16x4K,63x64K; empty: all 4K blocks"},
    {"Flash", "Window", "1", "1: the part shows in its memory window below 4 GB; 0: the window reads blank (FFh)"},
    {"Flash", "AnswerSizeCode", "", "the size code function 13h answers; empty: the part's own (FFh when none fits)"},
    {"Flash", "AnswerExplicitSize", "", "the size at offset 68 of function 13h's record; empty: the part size"},
    {"Flash", "AnswerBlockMap", "", "the block map function 13h answers instead of BlockMap (need not add up); none: no entries"},
    {"Flash", "MeLocked", "", "OFFSET:SIZE ranges of a locked ME region, comma-separated: 14h and 15h answer 2Ah"},
    {"Flash", "SkipRanges", "", "OFFSET:SIZE ranges the firmware skips, comma-separated: 15h answers 29h"},
    {"Memory", "Size", "1024M", "RAM from 0; no memory answers between 640K and 896K, nor above this"},
    {"Smi", "Port", "0xB2", "SMI command port"},
    {"Smi", "CommandValue", "0xE2", "command value the interface publishes"},
    {"Acpi", "Rsdp", "1", "1: the root pointer \"RSD PTR \" is there; 0: the machine has none"},
    {"Acpi", "RsdpAddress", "0xF0100", "where the root pointer lies (16-byte aligned to be found)"},
    {"Acpi", "Revision", "2", "root pointer revision: 0 is the 20-byte form without XSDT"},
    {"Acpi", "OemId", "KAVRIT", "OEM id of the root pointer and the tables, up to 6 characters"},
    {"Acpi", "Xsdt", "1", "1: an XSDT as well as the RSDT (revision 2 only)"},
    {"Acpi", "FacpLength", "276", "FACP length in bytes: 116 is the ACPI 1.0 form; 0: no FACP"},
    {"Acpi", "Facs", "1", "0: the FACP names a FACS where no memory is"},
    {"Acpi", "Dsdt", "1", "0: the FACP names a DSDT where no memory is"},
    {"Acpi", "S5", "1", "0: the DSDT has no \\_S5 sleep package (the soft-off then takes sleep type 7)"},
    {"Acpi", "Ovri", "0", "1: an OVRI table names the interface buffer"},
    {"Acpi", "OvriLength", "56", "OVRI table length in bytes (less than 56 is truncated)"},
    {"Acpi", "OvriBufferSize", "64K", "size of the buffer the OVRI table names"},
    {"Acpi", "OvriBufferAddress", "0", "address of that buffer; 0: reserved by the firmware"},
    {"Acpi", "Ovrix", "1", "1: the \"$OVRIX\" structure with the command value is there"},
    {"Acpi", "OvrixAddress", "0", "where \"$OVRIX\" lies; 0: just above the root pointer"},
    {"Acpi", "OvrixValue", "", "the command value it gives; empty: [Smi] CommandValue"},
    {"Acpi", "BadChecksum", "", "tables whose checksum is off, comma-separated (RSDP, RSDT, FACP ...)"},
    {"Variables", "TooSmallAnswer", "02h", "a read with too little room answers 02h, or 00h with the size needed and no data"},
    {"Variables", "GrowAfterTooSmall", "0", "bytes a variable grows by each time a read had too little room for it"},
    {"Hdcp", "Present", "1", "1: the HDCP key store answers the \"$PDR\" doors (key in hdcp.bin)"},
    {"OemPassword", "Kvw", "0", "1: the OEM password service says a KVW password is installed"},
    {"OemPassword", "RequireAdmin", "0", "1: flashing needs the MVQ (administrator) password"},
    {"OemPassword", "Password", "", "the OEM password the service accepts"},
    {"OemPassword", "Attempts", "3", "wrong passwords before the service answers locked"},
    {"Probes", "Ports", "", "PORT:BYTE pairs, comma-separated: each port answers its byte (a wider read takes the ports above it)"},
    {"Probes", "Pci", "", "CF8:DWORD pairs: the dword CFCh answers after that exact CF8h value was written"},
    {"Probes", "Memory", "", "ADDRESS:DWORD pairs written into physical memory when the machine starts"},
    {"Pci", "HostBridge", "0x1D5A:0x0001", "vendor:device of the host bridge at 0:0.0"},
    {"Clock", "Mode", "virtual", "virtual (waits advance a counter) or real (waits sleep)"},
    {"Session", "Enabled", "1", "the firmware offers the command buffer session (80h-82h, 84h); 0: they answer EFh"},
    {"Session", "Levels", "0x04", "security levels offered without a password: bits 04h, 08h, 10h, 40h"},
    {"Session", "Password", "", "interface password; when set, level 20h is offered and checks it, and the sensitive functions run only at that level"},
    {"Session", "OtherHolder", "0", "1: another program holds the session (84h, 82h and 80h answer 01h)"},
    {"ReservedBuffer", "Enabled", "1", "function 83h names a reserved buffer; 0: it answers EFh"},
    {"ReservedBuffer", "Size", "1M", "size of the reserved buffer (EDX of 83h), up to 8M"},
    {"ReservedBuffer", "ImageSize", "0", "size of the separate image part (ESI/EDI of 83h); 0: none"},
    {"Identity", "Support", "1", "AH of function 10h: 1 the interface is supported"},
    {"Identity", "InterfaceVersion", "0x1805", "CH.CL of function 10h, e.g. 0x1805 for 18h.05h"},
    {"Identity", "AcPresent", "1", "answer byte 0: 1 the AC adapter is connected"},
    {"Identity", "BatteryLife", "100", "answer byte 1: battery life in percent; above 100 no battery"},
    {"Identity", "BatteryBound", "20", "answer byte 2: the firmware's battery bound in percent"},
    {"Identity", "Flags", "0", "answer flags word at offset 3 (bit 30: do not read vendor.opt)"},
    {"Identity", "Flags2", "0", "second flags word at offset 7"},
    {"Identity", "VendorId", "0x1D5A", "platform vendor id at offset 11"},
    {"Identity", "CmdFilter", "", "the $CMDFILT permission bitmap in hex; empty: no block; \"empty\": a block with no bitmap"},
    {"Identity", "CmdFilterLength", "", "the block's total length as answered; empty: bitmap length + 12"},
    {"Platform", "ModelName", "KAVRIT-SIM", "model name of function 11h"},
    {"Platform", "Version", "1.00.00", "firmware version text of function 11h"},
    {"Platform", "Build", "", "build text, answered as $EXTINFO item type 2; empty: no $EXTINFO"},
    {"Platform", "TextWidth", "8", "8: ASCII texts; 16: UTF-16 texts"},
    {"Platform", "ModelCheck", "0x03", "AH of function 11h: the model-check flags (bit 0 model check, bit 1 version check)"},
    {"Platform", "ExtendFlags", "0", "ECX of function 11h (bit 0: ALP area allowed)"},
    {"Platform", "SwSmi74Answer", "", "the byte software SMI 74h leaves in port B3h; empty: 74h is not handled"},
    {"RomMap", "Private", "", "function 12h private areas: ADDRESS:SIZE, comma-separated"},
    {"RomMap", "Regions", "", "function 12h and 1Eh ROM map: TYPE:ADDRESS:SIZE[:ATTRIBUTE], comma-separated"},
    {"RomMap", "MapForm", "9", "function 12h ROM-map entries: 9 bytes, or 14 (special flag and 4-character tag)"},
    {"RomMap", "Special", "", "14-byte form: TYPE:TAG flags the first ROM-map entry of the type as the special region"},
    {"RomMap", "WholeMap", "", "function 1Eh records TYPE:ADDRESS:SIZE[:ATTRIBUTE]; empty: the Regions list; none: no record"},
    {"RomMap", "RegionTable", "", "function 17h region table: TYPE:OFFSET:SIZE[:ACCESS]; empty: one BIOS region over the part; none: empty table"},
    {"RomMap", "PlatformRegions", "", "function 17h platform region map: TYPE:OFFSET:SIZE[:ACCESS] (access 1 when left out), up to 26; empty: from the part's own descriptor; none: no regions"},
    {"RomMap", "LockedRegions", "", "platform regions function 17h reports unwritable (access 0), where 14h and 15h answer 2Ah: desc, bios, me, gbe, pdr or type numbers, comma-separated"},
    {"Board", "Words", "", "function 19h answer words, comma-separated (SERVER, WQX, MFG, COMMERCIAL)"},
    {"Board", "AntiTheft", "0", "CL of function 1Ch: the anti-theft state byte"},
    {"Board", "ModelCheckAnswer", "0", "the answer of function 1Bh"},
    {"Board", "OptionalVersion", "", "function 46h: the optional BIOS version, up to 17 characters (all 17 leave no terminator); empty: 46h answers EFh"},
    {"Board", "RomCount", "1", "function 54h: the number of ROMs (1-7); the selected one is kept in firmware.state"},
    {"Board", "WordsEcho", "0", "1: function 19h leaves the word buffer as it was sent"},
    {"Board", "ModelCheckScript", "", "function 1Bh answers call by call in hex (28 28 00); then ModelCheckAnswer"},
    {"FlashByBios", "Supported", "1", "function 44h: 0 answers EFh (not supported)"},
    {"FlashByBios", "Allow", "1", "function 44h answer word 1: 1 the flash is allowed"},
    {"FlashByBios", "Reason", "0", "function 44h answer word 2: the reason code"},
    {"FlashByBios", "Action", "0", "function 44h answer word 3: the after-flash action code"},
    {"Conditional", "Result", "1", "function 45h result byte (0: the condition did not pass)"},
    {"Conditional", "FailTypes", "", "condition types answered with result 0, comma-separated (4: the version)"},
    {"Conditional", "AnswerSignature", "$CHKCNDO", "the signature of the 45h answer"},
    {"Conditional", "AnswerSize", "16", "the u32 answer size of the 45h answer (12 or less is not valid)"},
    {"Record", "Calls", "0", "1: calls.txt lists the input of functions 19h-1Fh, 41h, 42h, 44h, 45h, 4Dh (size and CRC-32 of each block), 50h and 51h, written at run end"},
    {"Ec", "Size", "128K", "EC part size (multiple of 1K, up to 8M; ec.bin); 0: no EC part, 20h-22h answer EFh"},
    {"Ec", "AnswerCode", "", "the size code 21h answers in CL (0-9: 64K << code, FFh: the BlockSizes list); empty: the code of Size"},
    {"Ec", "BlockSizes", "", "with code FFh: up to 10 block sizes 21h answers, comma-separated; empty: one of Size"},
    {"Me", "Size", "1M", "ME special area size (multiple of 64K, up to 16M; me.bin); 0: no ME part, 30h and 31h answer EFh"},
    {"Me", "AnswerCode", "", "the size code 30h answers in CL; empty: the code of Size"},
    {"BiosPassword", "Password", "", "the firmware password function 43h checks; empty: none is set"},
    {"BiosPassword", "Tries", "3", "wrong passwords 43h takes in a run: compares answer 1 until then, 2 after"},
    {"BootGuard", "Requests", "", "function 4Dh asks for these blocks in turn (ADDRESS:SIZE, comma-separated) before its verdict"},
    {"BootGuard", "Verdict", "0xEF", "function 4Dh's answer after the requests (0xEF: no such check; unchanged: AL keeps the command value)"},
    {"BootGuard", "RefusedMask", "0", "ESI with a verdict of 0x20: the check features that refused"},
    {"BootGuard", "Image", "", "a file each block 4Dh gets is held against (at its flash address); a differing block answers 12h"},
    {"ExtraData", "Enable", "0", "1: functions 41h and 42h take extra data (extradata-TT.bin); 0: they answer EFh unless [Pfat] Enable"},
    {"ExtraData", "Types", "", "the types taken, TYPE:SIZE comma-separated (the part size each answers); empty: types 4 to 0Ch of 16M"},
    {"Pfat", "Enable", "0", "1: 41h type 58h announces a PFAT block record that 42h checks and writes, type 5Ah answers its status"},
    {"Pfat", "RefuseBlock", "0xFFFFFFFF", "the PFAT block index whose record the firmware refuses (status 6)"},
    {"ToolMaster", "RefuseSignature", "0", "1: function 50h refuses the image's signature (ECX bit 0 after its last piece)"},
    {"ToolMaster", "BusyAnswers", "0", "the first N 51h calls answer busy (CL bit 0) without writing"},
    {"ToolMaster", "FailStatus", "0", "after the busy answers, every 51h answers this status without writing; 0: none"},
    {"Capsule", "Supported", "0", "1: function 48h takes a signed image as a capsule (kept in capsule.bin); 0: it answers EFh"},
    {"Capsule", "Esp", "0", "1: the capsule function also reads the capsule from the ESP (\\EFI\\Brenox\\tovcap.bin)"},
    {"Capsule", "Mode", "0", "the after-flash mode 48h answers in CL: 2 power off, 3 nothing, any other reboot"},
    {"OemSecure", "Supported", "0", "1: function 4Ch validates and writes a signed image (kept in capsule.bin)"},
    {"OemSecure", "ValidateAh", "0x01", "AH of the validation answer: bit 0 valid, bit 1 the ordinary writers may go on"},
    {"OemSecure", "WriteAh", "0x04", "AH of the write answer: bit 2 written"},
    {"OemSecure", "Deny", "0", "1: the validation answers 20h (the image does not fit this hardware)"},
    {"OemSecure", "Mode", "0", "the after-flash mode the write answers in CL"},
    {"Esp", "Root", "", "the directory that stands for the root of the drive holding \\EFI, relative to the machine directory; empty: the current directory"},
    {"Faults", "PowerCutAfterFlashWrites", "0", "end the process right after the n-th flash block write; 0: never"},
    {"Faults", "ReadBackDiffer", "", "block offsets (OFFSET or OFFSET*N): reads of a block written in this run differ in its first byte"},
};

// Cuts at the first '.' and the first '=', so the value may itself hold dots and equal signs. In
// "Dos.Version=7.10" the dot is at 3 and the '=' at 11, which gives "Dos", a 7-character key
// "Version" and the value "7.10". An empty value is accepted; the outputs are written only on
// success.
bool SplitOverride(const std::string& sOverride, std::string* psSection, std::string* psKey, std::string* psValue) {
  size_t nEq = sOverride.find('=');
  size_t nDot = sOverride.find('.');
  // The last test refuses an empty key and also a dot that first appears in the value: "Dos=7.10"
  // has its '=' at 3 and its dot at 5, so 6 >= 3 turns it away.
  if (nEq == std::string::npos || nDot == std::string::npos || nDot == 0 || nDot + 1 >= nEq) return false;
  *psSection = sOverride.substr(0, nDot);
  *psKey = sOverride.substr(nDot + 1, nEq - nDot - 1);
  *psValue = sOverride.substr(nEq + 1);
  return true;
}

// A key of an open section as machine.ini can hold it: a name such as
// "[x" or ";x" would read back as a section or a comment.
bool IsPlainKeyName(const std::string& sKey) {
  if (sKey.empty()) return false;
  for (char c : sKey) {
    // isalnum is undefined for negative values other than EOF, so the cast is needed where char is
    // signed and the key holds a byte above 7Fh.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Searches the table from the top without regard to case. The result points into the constant
// table, so it stays valid for the whole run, and it carries the table's own spelling, which
// SimBuildMachineIni uses when storing an override. An unknown key gives nullptr.
const SIM_KEY_INFO* FindKnownKey(const std::string& sSection, const std::string& sKey) {
  for (const SIM_KEY_INFO& sInfo : g_asKnownKeys) {
    if (SimEqualsNoCase(sInfo.pcSection, sSection) && SimEqualsNoCase(sInfo.pcKey, sKey)) return &sInfo;
  }
  return nullptr;
}

// A key that is present wins even when its value is empty; the table's default stands in only for
// a key that is absent. So an empty [Dos] Version reaches ParseDosVersion as "" and is refused,
// while a missing one reads as 7.10. A key that is neither in the ini nor in the table gives "".
std::string Setting(const SIM_INI& sIni, const char* pcSection, const char* pcKey) {
  const std::string* psValue = SimIniFind(sIni, pcSection, pcKey);
  if (psValue) return *psValue;
  const SIM_KEY_INFO* pInfo = FindKnownKey(pcSection, pcKey);
  return pInfo ? pInfo->pcDefault : "";
}

// Only composes the message, in the form [Cpu] Vendor = "abc": must be exactly 12 characters. The
// caller stores it and returns false itself.
std::string BadValue(const char* pcSection, const char* pcKey, const std::string& sValue, const char* pcWhy) {
  return std::string("[") + pcSection + "] " + pcKey + " = \"" + sValue + "\": " + pcWhy;
}

// qwMax is inclusive. Callers pass the largest value their field can hold, which is what makes
// their narrowing casts lossless; a new caller has to keep the two in step. After a false return
// *pqwValue is not to be used, since a number that is merely too large has already been stored
// there.
bool NumberSetting(const SIM_INI& sIni, const char* pcSection, const char* pcKey, uint64_t qwMax, uint64_t* pqwValue,
                   std::string* psError) {
  std::string sValue = Setting(sIni, pcSection, pcKey);
  if (!SimParseNumber(sValue, pqwValue) || *pqwValue > qwMax) {
    *psError = BadValue(pcSection, pcKey, sValue, "not a number in range");
    return false;
  }
  return true;
}

// Signs, blanks and empty text all fail here. The length limit keeps a later std::stoul from
// running out of range, so that call has no reason to throw.
bool IsDigits(const std::string& sText, size_t nMaxLength) {
  return !sText.empty() && sText.size() <= nMaxLength && sText.find_first_not_of("0123456789") == std::string::npos;
}

// MAJOR.MINOR with the minor as a decimal fraction: 7.1 reads as 7.10.
bool ParseDosVersion(const std::string& sText, uint16_t* pwVersion) {
  // Splits at the first dot only. With "7.10.1" the minor part becomes "10.1", which fails the
  // digit test, so a third component is refused.
  size_t nDot = sText.find('.');
  if (nDot == std::string::npos) return false;
  std::string sMajor = sText.substr(0, nDot);
  std::string sMinor = sText.substr(nDot + 1);
  if (!IsDigits(sMajor, 2) || !IsDigits(sMinor, 2)) return false;
  unsigned uMajor = static_cast<unsigned>(std::stoul(sMajor));
  // The length of the text decides the factor, not its value: "1" becomes 10, while "01" stays 1.
  // The major number goes into the high byte, so 7.1 and 7.10 both give 070Ah and 7.01 gives
  // 0701h. Two digits at most keep each part below 100 and so within its byte.
  unsigned uMinor = static_cast<unsigned>(std::stoul(sMinor)) * (sMinor.size() == 1 ? 10 : 1);
  *pwVersion = static_cast<uint16_t>(uMajor << 8 | uMinor);
  return true;
}

bool ParseIdPair(const std::string& sText, uint16_t* pwFirst, uint16_t* pwSecond) {
  size_t nColon = sText.find(':');
  uint64_t qwFirst, qwSecond;
  // The order of the tests matters: qwFirst and qwSecond start out uninitialized, and the range
  // checks at the end are reached only after both parses have succeeded.
  if (nColon == std::string::npos || !SimParseNumber(sText.substr(0, nColon), &qwFirst) ||
      !SimParseNumber(sText.substr(nColon + 1), &qwSecond) || qwFirst > 0xFFFF || qwSecond > 0xFFFF) {
    return false;
  }
  *pwFirst = static_cast<uint16_t>(qwFirst);
  *pwSecond = static_cast<uint16_t>(qwSecond);
  return true;
}

// Takes the name, the DOS version and the CPU values. It may return false with some fields already
// filled, which does no harm because SimSettingsFromIni passes a local object and drops it on
// failure. The other two readers rely on the same arrangement.
bool ReadIdentity(const SIM_INI& sIni, SIM_SETTINGS* pSettings, std::string* psError) {
  pSettings->sName = Setting(sIni, "Machine", "Name");
  std::string sDos = Setting(sIni, "Dos", "Version");
  if (!ParseDosVersion(sDos, &pSettings->wDosVersion)) {
    *psError = BadValue("Dos", "Version", sDos, "expected MAJOR.MINOR such as 7.10");
    return false;
  }
  std::string sVendor = Setting(sIni, "Cpu", "Vendor");
  // The vendor string fills the array completely, leaving no room for a terminating zero. Code
  // that reads acCpuVendor has to go by its size and not treat it as a C string.
  if (sVendor.size() != sizeof(pSettings->acCpuVendor)) {
    *psError = BadValue("Cpu", "Vendor", sVendor, "must be exactly 12 characters");
    return false;
  }
  std::memcpy(pSettings->acCpuVendor, sVendor.data(), sizeof(pSettings->acCpuVendor));
  uint64_t qwValue;
  if (!NumberSetting(sIni, "Cpu", "MaxLeaf", UINT32_MAX, &qwValue, psError)) return false;
  pSettings->dwCpuMaxLeaf = static_cast<uint32_t>(qwValue);
  if (!NumberSetting(sIni, "Cpu", "Signature", UINT32_MAX, &qwValue, psError)) return false;
  pSettings->dwCpuSignature = static_cast<uint32_t>(qwValue);
  return true;
}

// Settles the part size first, because the block map is both defaulted from it and checked against
// it. On success the runs in asBlockMap add up to exactly dwFlashSize.
bool ReadFlash(const SIM_INI& sIni, SIM_SETTINGS* pSettings, std::string* psError) {
  std::string sSize = Setting(sIni, "Flash", "Size");
  uint64_t qwSize;
  // The smallest size also serves as the granularity, so every accepted size divides evenly into
  // the blocks of the default map built below.
  if (!SimParseSize(sSize, &qwSize) || qwSize < SIM_FLASH_MIN_SIZE || qwSize > SIM_FLASH_MAX_SIZE ||
      qwSize % SIM_FLASH_MIN_SIZE != 0) {
    *psError = BadValue("Flash", "Size", sSize, "expected a multiple of 4K from 4K to 64M");
    return false;
  }
  pSettings->dwFlashSize = static_cast<uint32_t>(qwSize);
  std::string sMap = Setting(sIni, "Flash", "BlockMap");
  // The default 4M gives 4194304 / 4096 = 1024, hence "1024x4K". The text "4K" has to agree with
  // SIM_FLASH_MIN_SIZE, or the total below would no longer match the size. Filling in the map here
  // also matters because SimParseBlockMap refuses empty text.
  if (sMap.empty()) sMap = std::to_string(qwSize / SIM_FLASH_MIN_SIZE) + "x4K";
  std::string sWhy;
  if (!SimParseBlockMap(sMap, &pSettings->asBlockMap, &sWhy)) {
    *psError = BadValue("Flash", "BlockMap", sMap, sWhy.c_str());
    return false;
  }
  uint64_t qwTotal = 0;
  // The product is widened to 64 bits because a single run may be as large as 65535 blocks of
  // 16776960 bytes, far beyond 32 bits. A wrapped total could happen to equal the flash size and
  // let a wrong map through.
  for (const SIM_BLOCK_RUN& sRun : pSettings->asBlockMap) qwTotal += uint64_t{sRun.dwCount} * sRun.dwSize;
  // For a 4M part "16x4K,63x64K" passes: 65536 + 4128768 = 4194304. With 62 large blocks the sum
  // is 4128768 and the message names both figures.
  if (qwTotal != qwSize) {
    *psError = BadValue("Flash", "BlockMap", sMap, ("blocks add up to " + std::to_string(qwTotal) +
                                                    " bytes, not the flash size " + std::to_string(qwSize)).c_str());
    return false;
  }
  return true;
}

// Reads the SMI port and command value, the host bridge ids, the clock mode and the power-cut
// count. The limits given to NumberSetting follow the field widths: FFFFh for the 16-bit port, FFh
// for the command byte.
bool ReadPlatform(const SIM_INI& sIni, SIM_SETTINGS* pSettings, std::string* psError) {
  uint64_t qwValue;
  if (!NumberSetting(sIni, "Smi", "Port", 0xFFFF, &qwValue, psError)) return false;
  pSettings->wSmiPort = static_cast<uint16_t>(qwValue);
  if (!NumberSetting(sIni, "Smi", "CommandValue", 0xFF, &qwValue, psError)) return false;
  pSettings->bySmiValue = static_cast<uint8_t>(qwValue);
  std::string sBridge = Setting(sIni, "Pci", "HostBridge");
  if (!ParseIdPair(sBridge, &pSettings->wHostBridgeVendor, &pSettings->wHostBridgeDevice)) {
    *psError = BadValue("Pci", "HostBridge", sBridge, "expected VENDOR:DEVICE such as 0x1D5A:0x0001");
    return false;
  }
  std::string sClock = Setting(sIni, "Clock", "Mode");
  // Any word other than these two is refused here, so further down a mode that is not "real" can
  // only be "virtual".
  if (!SimEqualsNoCase(sClock, "virtual") && !SimEqualsNoCase(sClock, "real")) {
    *psError = BadValue("Clock", "Mode", sClock, "expected virtual or real");
    return false;
  }
  pSettings->bRealClock = SimEqualsNoCase(sClock, "real");
  if (!NumberSetting(sIni, "Faults", "PowerCutAfterFlashWrites", UINT32_MAX, &qwValue, psError)) return false;
  pSettings->dwPowerCutAfterFlashWrites = static_cast<uint32_t>(qwValue);
  return true;
}

// machine.ini as a person reads it: each known key with its meaning above it.
std::string FormatWithComments(const SIM_INI& sIni) {
  std::string sText = "; A simulated machine for kavrit. Sections and keys compare without regard to case.\n";
  for (const SIM_INI_SECTION& sSection : sIni.asSections) {
    sText += "\n[" + sSection.sName + "]\n";
    for (const auto& sEntry : sSection.asEntries) {
      // An open section may hold keys the table does not know; those are written without a comment
      // line above them.
      const SIM_KEY_INFO* pInfo = FindKnownKey(sSection.sName, sEntry.first);
      if (pInfo) sText += std::string("; ") + pInfo->pcComment + "\n";
      // Each entry goes through SimIniFormat as an ini of its own, so it is written by the same
      // rules as any other ini. The text up to the first newline is then cut off, because the
      // section header already stands above and would otherwise be repeated for every key.
      SIM_INI sOne{{{sSection.sName, {sEntry}}}};
      std::string sLine = SimIniFormat(sOne);
      sText += sLine.substr(sLine.find('\n') + 1);
    }
  }
  return sText;
}

}  // namespace

// Hands out the table itself and not a copy, so pointers to its entries remain valid while the
// program runs.
const std::vector<SIM_KEY_INFO>& SimKnownKeys() { return g_asKnownKeys; }

// An open section takes keys that are not in the table. SimBuildMachineIni asks this only after
// the table lookup has failed, so the listed [Faults] keys are still recognized as known ones.
bool SimIsOpenSection(const std::string& sSection) { return SimEqualsNoCase(sSection, "Faults"); }

// Puts in every default first and then the overrides in the order given, so an override lands on a
// key that already exists unless it is a new one in an open section. *psText is written only when
// all overrides are accepted and the settings check passes; otherwise *psError says why.
bool SimBuildMachineIni(const std::vector<std::string>& asOverrides, std::string* psText, std::string* psError) {
  SIM_INI sIni;
  for (const SIM_KEY_INFO& sInfo : g_asKnownKeys) SimIniSet(&sIni, sInfo.pcSection, sInfo.pcKey, sInfo.pcDefault);
  for (const std::string& sOverride : asOverrides) {
    std::string sSection, sKey, sValue;
    if (!SplitOverride(sOverride, &sSection, &sKey, &sValue)) {
      *psError = "\"" + sOverride + "\": expected section.key=value";
      return false;
    }
    const SIM_KEY_INFO* pInfo = FindKnownKey(sSection, sKey);
    // In a closed section a misspelled key such as "Flash.Sise=4M" stops the build instead of
    // being written and then having no effect.
    if (!pInfo && !SimIsOpenSection(sSection)) {
      *psError = "\"" + sOverride + "\": no such machine.ini key";
      return false;
    }
    // Only a key from outside the table needs this test, since it goes into the file as the user
    // typed it.
    if (!pInfo && !IsPlainKeyName(sKey)) {
      *psError = "\"" + sOverride + "\": a key name is letters, digits and '_'";
      return false;
    }
    // A known key is stored under the table's spelling: "flash.size=8M" becomes Size in [Flash].
    // An unknown one keeps the spelling it was given.
    SimIniSet(&sIni, pInfo ? pInfo->pcSection : sSection, pInfo ? pInfo->pcKey : sKey, sValue);
  }
  // sCheck is thrown away; the call is made for its verdict alone. It covers just the keys the
  // three readers look at, so a value such as [Ec] Size goes into the text unexamined at this
  // point.
  SIM_SETTINGS sCheck;
  if (!SimSettingsFromIni(sIni, &sCheck, psError)) return false;
  *psText = FormatWithComments(sIni);
  return true;
}

// Works on a zeroed local object and moves it out at the end, so on failure *pSettings keeps what
// it held before. The readers run in a fixed order and stop at the first error, so *psError
// describes one problem at a time.
bool SimSettingsFromIni(const SIM_INI& sIni, SIM_SETTINGS* pSettings, std::string* psError) {
  SIM_SETTINGS sSettings{};
  if (!ReadIdentity(sIni, &sSettings, psError) || !ReadFlash(sIni, &sSettings, psError) ||
      !ReadPlatform(sIni, &sSettings, psError)) {
    return false;
  }
  // The whole ini is kept beside the decoded fields, because most keys of the table have no field
  // filled in here and can be looked up only in their text form.
  sSettings.sIni = sIni;
  *pSettings = std::move(sSettings);
  return true;
}

// A read error is passed on as SimReadWholeFile reports it, while a parse or value error gets the
// path put in front. SIM_MAX_INI_BYTES is the size limit handed to the read.
bool SimLoadSettings(const std::string& sDir, SIM_SETTINGS* pSettings, std::string* psError) {
  std::string sPath = sDir + "/machine.ini";
  std::vector<uint8_t> abyText;
  if (!SimReadWholeFile(sPath, SIM_MAX_INI_BYTES, &abyText, psError)) return false;
  SIM_INI sIni;
  std::string sWhy;
  // Both steps share sWhy; the settings check runs only after the parse has succeeded, so the
  // message comes from the step that failed.
  if (!SimIniParse(std::string(abyText.begin(), abyText.end()), &sIni, &sWhy) ||
      !SimSettingsFromIni(sIni, pSettings, &sWhy)) {
    *psError = sPath + ": " + sWhy;
    return false;
  }
  return true;
}

// Collects the runs in a local list, so *pasRuns changes only when the whole text is good. It
// checks each run by itself; whether they add up to the part size is left to ReadFlash.
bool SimParseBlockMap(const std::string& sText, std::vector<SIM_BLOCK_RUN>* pasRuns, std::string* psError) {
  std::vector<SIM_BLOCK_RUN> asRuns;
  size_t nPos = 0;
  // The "<=" gives an empty last run its turn: in "16x4K," the position after the comma is 6,
  // equal to the length, so an empty run is seen and refused. Empty text fails the same way.
  // Without a trailing comma the position ends one past the length: "16x4K,63x64K" goes 0, 6, 13
  // and stops at length 12.
  while (nPos <= sText.size()) {
    size_t nComma = sText.find(',', nPos);
    if (nComma == std::string::npos) nComma = sText.size();
    std::string sRun = sText.substr(nPos, nComma - nPos);
    nPos = nComma + 1;
    // The first x separates count from size, so a count cannot carry a 0x prefix: "0x10x4K" splits
    // into "0" and "10x4K" and is refused.
    size_t nX = sRun.find_first_of("xX");
    uint64_t qwCount, qwSize;
    if (nX == std::string::npos || !SimParseNumber(sRun.substr(0, nX), &qwCount) ||
        !SimParseSize(sRun.substr(nX + 1), &qwSize)) {
      *psError = "run \"" + sRun + "\" is not COUNTxSIZE";
      return false;
    }
    // The firmware describes a block in 256-byte units and a run's count in 16 bits.
    if (qwCount == 0 || qwCount > 0xFFFF || qwSize == 0 || qwSize % 256 != 0 || qwSize > 0xFFFF * 256) {
      *psError = "run \"" + sRun + "\" needs 1 to 65535 blocks of a multiple of 256 bytes";
      return false;
    }
    // The limits just checked make both casts lossless: the count is at most 65535 and the size at
    // most 16776960.
    asRuns.push_back({static_cast<uint32_t>(qwCount), static_cast<uint32_t>(qwSize)});
  }
  *pasRuns = std::move(asRuns);
  return true;
}

// Writes the runs in the notation SimParseBlockMap reads, with a comma before each run but the
// first. An empty list gives empty text, which that parser does not accept.
std::string SimFormatBlockMap(const std::vector<SIM_BLOCK_RUN>& asRuns) {
  std::string sText;
  for (const SIM_BLOCK_RUN& sRun : asRuns) {
    if (!sText.empty()) sText += ",";
    sText += std::to_string(sRun.dwCount) + "x" + SimFormatSize(sRun.dwSize);
  }
  return sText;
}

// Undoes the packing of ParseDosVersion: 070Ah prints as "7.10". The minor part needs its two
// digits, because 0701h printed as "7.1" would read back as 7.10. The longest possible result,
// "255.255", fits the buffer easily.
std::string SimFormatDosVersion(uint16_t wVersion) {
  char acText[16];
  std::snprintf(acText, sizeof(acText), "%u.%02u", static_cast<unsigned>(wVersion >> 8), static_cast<unsigned>(wVersion & 0xFF));
  return acText;
}
