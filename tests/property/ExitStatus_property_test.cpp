// The whole program under random draws: a machine (part size and block map,
// buffer mode, locks, private areas, password, faults), an image of one of the
// builder's kinds and an option line, run as a user runs them. Whatever the
// draw, the exit status must tell the truth about the machine afterwards:
//  - exit 0 after an update: every asked byte outside the kept areas is the
//    image's, nothing else changed; exit 0 after a read: no machine file changed;
//  - a failure leaves the flash as it was, or a rerun without the fault
//    finishes the update;
//  - a locked block never changes; no sanitizer report, no hang, no secret shown.
// The expectations are computed here from the draw alone, never from the
// program's code. PROPERTY_SEED picks the draws, RUNS how many, PROPERTY_DRAW
// runs one draw only, PROPERTY_KNOWN=1 runs the excluded draws too and lists
// those that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

constexpr uint32_t K4 = 0x1000;
constexpr uint32_t K64 = 0x10000;
constexpr int SHARDS = 8;
constexpr int DEFAULT_RUNS = 400;
constexpr const char* TIME_LIMIT_SECONDS = "30";
constexpr int EXIT_TIMED_OUT = 124;  // what timeout(1) answers
const std::string SESSION_SECRET = "Qz7-sessionPw";
const std::string WRONG_SECRET = "Qz7-wrongPw";
const std::string TYPED_SECRET = "Qz7-typedPw";  // the firmware password, typed at its prompt
constexpr uint32_t ME_FILE_BYTES = 0x100000;

enum class BUFFER { SESSION, RESERVED, DOS };
enum class LOCK { NONE, ME_RANGE, ME_REGION, BIOS_REGION };
enum class PRIVATE { NONE, ALIGNED, UNALIGNED };
enum class PASSWORD { NONE, GIVEN, WRONG, MISSING, TYPED };
enum class FAULT { NONE, READ_BACK_ONCE, READ_BACK_ALWAYS, POWER_CUT, WRITE_FAILS, READ_FAILS, MAP_FAILS };
enum class IMAGE { BVDT, DESCRIPTOR, KTS, KTS_BAD_CRC, PFAT, SHORT };
enum class OPTION {
  NONE,
  DC,
  DF,
  BIOS,
  ME,
  E,
  E_NOT_HEX,
  DF_E,
  PBI,
  SPN,
  SPV,
  SPN_SPV,
  WH,
  CM,
  SAVE,
  SHOW_PR,
  SHOW_PQ,
  SHOW_RMP,
  SHOW_SC,
  SAVE_HDCP,
  SAVE_CMOS
};

const char* const BUFFER_NAMES[] = {"session", "reserved", "dos"};
const char* const LOCK_NAMES[] = {"none", "me-range", "me-region", "bios-region"};
const char* const PRIVATE_NAMES[] = {"none", "aligned", "unaligned"};
const char* const PASSWORD_NAMES[] = {"none", "given", "wrong", "missing", "typed"};
const char* const FAULT_NAMES[] = {"none",        "read-back-once", "read-back-always", "power-cut",
                                   "write-fails", "read-fails",     "map-fails"};
const char* const IMAGE_NAMES[] = {"bvdt", "descriptor", "kts", "kts-bad-crc", "pfat", "short"};
const char* const OPTION_NAMES[] = {
    "none",      "-DC", "-DF",  "-BIOS", "-ME", "-E:", "-E:not-hex", "-DF -E:", "-PBI:", "-SPN", "-SPV",
    "-SPN -SPV", "-WH", "-CM:", "-O",    "-PR", "-PQ", "-RMP",       "-SC",     "-RH",   "-CR"};
constexpr uint32_t HDCP_KEY_BYTES = 446;

struct RANGE {
  uint32_t dwFrom, dwTo;  // part offsets, [from, to)
};

bool Overlaps(const RANGE& a, const RANGE& b) { return a.dwFrom < b.dwTo && b.dwFrom < a.dwTo; }
bool Empty(const RANGE& a) { return a.dwFrom >= a.dwTo; }

struct DRAW {
  uint64_t qwSeed = 0;
  uint32_t dwPartSize = 0;
  uint32_t dwBigBlock = 0;     // 4 KB blocks for the first 64 KB, blocks of this size after; 0: all 4 KB
  bool bOldInterface = false;  // 15h.03h instead of 18h.08h
  bool bNoWindow = false;      // the part does not show in its window: reads go through 14h
  bool bNoCompare = false;     // the firmware asks for every block to be written without the compare
  BUFFER eBuffer = BUFFER::SESSION;
  LOCK eLock = LOCK::NONE;
  PRIVATE ePrivate = PRIVATE::NONE;
  PASSWORD ePassword = PASSWORD::NONE;
  FAULT eFault = FAULT::NONE;
  IMAGE eImage = IMAGE::BVDT;
  OPTION eOption = OPTION::NONE;
  // What the draw placed where.
  RANGE sPrivate{0, 0};
  RANGE sPrivate2{0, 0};  // a second private area, at the part's first or last blocks
  RANGE sLockRange{0, 0};
  RANGE sArea{0, 0};                 // the -SPN/-SPV/-PBI: area, or the -E: piece
  RANGE sArea2{0, 0};                // the -SPV area of -SPN -SPV; empty when the map lacks it
  uint32_t dwPayloadSize = 0;        // -PBI:
  uint32_t dwFaultAt = 0;            // a changed block's offset, or the write count
  std::vector<uint32_t> adwChanged;  // offsets the new image changes

  bool IsRead() const { return eOption >= OPTION::SAVE; }
  bool IsRegionOption() const { return eOption == OPTION::BIOS || eOption == OPTION::ME; }
  bool IsPiece() const { return eOption == OPTION::E || eOption == OPTION::DF_E; }
  // A line the program cannot carry out whole, so that exit 0 would be a lie.
  bool CannotBeDone() const { return eOption == OPTION::E_NOT_HEX || (eOption == OPTION::SPN_SPV && Empty(sArea2)); }
  bool HasDescriptor() const { return eImage == IMAGE::DESCRIPTOR; }
  uint32_t Base() const { return static_cast<uint32_t>(0x100000000ull - dwPartSize); }

  std::string Describe() const {
    std::ostringstream s;
    s << "part=" << (dwPartSize >> 10)
      << "K blocks=" << (dwBigBlock != 0 ? "4K+" + std::to_string(dwBigBlock >> 10) + "K" : "4K")
      << (bNoWindow ? " window=none" : "") << (bNoCompare ? " compare=none" : "")
      << " buffer=" << BUFFER_NAMES[int(eBuffer)] << " lock=" << LOCK_NAMES[int(eLock)]
      << " private=" << PRIVATE_NAMES[int(ePrivate)] << " password=" << PASSWORD_NAMES[int(ePassword)]
      << (bOldInterface ? " interface=old" : "") << " fault=" << FAULT_NAMES[int(eFault)]
      << " image=" << IMAGE_NAMES[int(eImage)] << " option=" << OPTION_NAMES[int(eOption)];
    for (const auto& [pcName, sRange] :
         {std::pair{"private", sPrivate}, std::pair{"private2", sPrivate2}, std::pair{"locked", sLockRange},
          std::pair{"area", sArea}, std::pair{"area2", sArea2}}) {
      if (sRange.dwFrom < sRange.dwTo)
        s << " " << pcName << "=" << std::hex << sRange.dwFrom << "-" << sRange.dwTo << std::dec;
    }
    return s.str();
  }
};

std::string Hex(uint32_t dw) {
  char ac[16];
  std::snprintf(ac, sizeof(ac), "0x%X", dw);
  return ac;
}

std::string HexBare(uint32_t dw) {
  char ac[16];
  std::snprintf(ac, sizeof(ac), "%X", dw);
  return ac;
}

// Faults not mended yet: draws of these kinds are left out until the mends
// land (PROPERTY_KNOWN=1 runs them and lists the failures). Drop a line once
// its mend is in. None stands open now.
struct EXCLUSION {
  const char* pcName;
  const char* pcReason;
  std::function<bool(const DRAW&)> fnHits;
};

bool Locked(const DRAW& d) { return d.eLock != LOCK::NONE; }

const std::vector<EXCLUSION>& Exclusions() {
  static const std::vector<EXCLUSION> as = {};
  return as;
}

std::vector<const EXCLUSION*> ExclusionsHit(const DRAW& d) {
  std::vector<const EXCLUSION*> ap;
  for (const EXCLUSION& s : Exclusions()) {
    if (s.fnHits(d)) ap.push_back(&s);
  }
  return ap;
}

template <typename T>
T Pick(std::mt19937_64& r, std::initializer_list<T> as) {
  std::uniform_int_distribution<size_t> d(0, as.size() - 1);
  return *(as.begin() + d(r));
}

uint32_t Uniform(std::mt19937_64& r, uint32_t dwFrom, uint32_t dwTo) {  // [from, to]
  return std::uniform_int_distribution<uint32_t>(dwFrom, dwTo)(r);
}

// A 4 KB-aligned range of 1-4 blocks in the part, below its last 64 KB (where
// the version table lies) and above its first 4 KB (the descriptor).
RANGE SomeBlocks(std::mt19937_64& r, const DRAW& d) {
  const uint32_t dwFrom = Uniform(r, 1, d.dwPartSize / K4 - 20) * K4;
  return {dwFrom, dwFrom + Uniform(r, 1, 4) * K4};
}

DRAW Draw(uint64_t qwSeed) {
  std::mt19937_64 r(qwSeed);
  DRAW d;
  d.qwSeed = qwSeed;
  d.eImage = Pick(r, {IMAGE::BVDT, IMAGE::BVDT, IMAGE::DESCRIPTOR, IMAGE::DESCRIPTOR, IMAGE::KTS, IMAGE::KTS_BAD_CRC,
                      IMAGE::PFAT, IMAGE::SHORT});
  d.dwPartSize = Pick(r, {0x80000u, 0xC0000u, 0x100000u, 0x200000u});
  d.dwBigBlock = d.dwPartSize >= 0x100000 && Uniform(r, 0, 3) == 0 ? Pick(r, {0x8000u, K64}) : 0;
  d.bNoWindow = Uniform(r, 0, 5) == 0;
  d.bNoCompare = Uniform(r, 0, 5) == 0;
  d.eBuffer = Pick(r, {BUFFER::SESSION, BUFFER::SESSION, BUFFER::RESERVED, BUFFER::DOS});
  if (d.eImage == IMAGE::PFAT) {
    d.eOption = OPTION::NONE;
  } else if (d.eImage == IMAGE::KTS || d.eImage == IMAGE::KTS_BAD_CRC) {
    d.eOption = Pick(r, {OPTION::NONE, OPTION::DC, OPTION::E});
  } else {
    d.eOption = Pick(
        r, {OPTION::NONE,     OPTION::NONE,      OPTION::DC,        OPTION::DF,       OPTION::BIOS,    OPTION::ME,
            OPTION::E,        OPTION::E_NOT_HEX, OPTION::DF_E,      OPTION::PBI,      OPTION::SPN,     OPTION::SPV,
            OPTION::SPN_SPV,  OPTION::WH,        OPTION::CM,        OPTION::SAVE,     OPTION::SHOW_PR, OPTION::SHOW_PQ,
            OPTION::SHOW_RMP, OPTION::SHOW_SC,   OPTION::SAVE_HDCP, OPTION::SAVE_CMOS});
  }
  if (d.eOption == OPTION::DF && Uniform(r, 0, 3) != 0) d.eBuffer = BUFFER::DOS;
  d.ePassword = Uniform(r, 0, 2) == 0 ? Pick(r, {PASSWORD::GIVEN, PASSWORD::WRONG, PASSWORD::MISSING, PASSWORD::TYPED})
                                      : PASSWORD::NONE;
  d.bOldInterface = d.eOption == OPTION::CM && Uniform(r, 0, 3) == 0;
  // Only the session carries the password.
  if (d.ePassword != PASSWORD::NONE && d.ePassword != PASSWORD::TYPED && d.eBuffer == BUFFER::RESERVED) {
    d.eBuffer = BUFFER::SESSION;
  }
  d.eLock = d.HasDescriptor() ? Pick(r, {LOCK::NONE, LOCK::ME_RANGE, LOCK::ME_REGION, LOCK::BIOS_REGION})
                              : Pick(r, {LOCK::NONE, LOCK::NONE, LOCK::ME_RANGE});
  if (d.eLock == LOCK::ME_RANGE) d.sLockRange = SomeBlocks(r, d);
  if (d.dwBigBlock != 0 && d.eLock == LOCK::ME_RANGE) {
    // A lock on a big block covers the whole block.
    d.sLockRange.dwFrom = std::max(K64, d.sLockRange.dwFrom / d.dwBigBlock * d.dwBigBlock);
    d.sLockRange.dwTo = d.sLockRange.dwFrom + d.dwBigBlock;
  }
  d.ePrivate = Pick(r, {PRIVATE::NONE, PRIVATE::NONE, PRIVATE::ALIGNED, PRIVATE::UNALIGNED});
  if (d.ePrivate != PRIVATE::NONE) {
    d.sPrivate = SomeBlocks(r, d);
    if (d.ePrivate == PRIVATE::UNALIGNED) d.sPrivate = {d.sPrivate.dwFrom + 0x800, d.sPrivate.dwTo - 0x400};
    // The edges of the part: its first block (below the descriptor's end on
    // a descriptor part, so not there) or the block before the version table.
    if (Uniform(r, 0, 2) == 0) {
      d.sPrivate2 = d.HasDescriptor() || Uniform(r, 0, 1) == 0 ? RANGE{d.dwPartSize - 0x12000, d.dwPartSize - 0x11000}
                                                               : RANGE{0x100, K4};
      if (Overlaps(d.sPrivate2, d.sPrivate)) d.sPrivate2 = {0, 0};
    }
  }
  d.eFault = Uniform(r, 0, 2) == 0 ? Pick(r, {FAULT::READ_BACK_ONCE, FAULT::READ_BACK_ALWAYS, FAULT::POWER_CUT,
                                              FAULT::WRITE_FAILS, FAULT::READ_FAILS, FAULT::MAP_FAILS})
                                   : FAULT::NONE;
  // The blocks the new image changes, and one inside each kept area so that
  // keeping it is put to the test.
  const int nChanges = static_cast<int>(Uniform(r, 1, 6));
  for (int i = 0; i < nChanges; ++i)
    d.adwChanged.push_back(Uniform(r, 1, d.dwPartSize / K4 - 20) * K4 + Uniform(r, 0, 0xF00));
  if (!Empty(d.sPrivate)) d.adwChanged.push_back(d.sPrivate.dwFrom + 0x10);
  if (!Empty(d.sPrivate2)) d.adwChanged.push_back(d.sPrivate2.dwFrom + 0x10);
  if (!Empty(d.sLockRange)) d.adwChanged.push_back(d.sLockRange.dwFrom + 0x20);
  switch (d.eOption) {
    case OPTION::E:
    case OPTION::E_NOT_HEX:
    case OPTION::DF_E: {
      const RANGE s = SomeBlocks(r, d);
      d.sArea = Uniform(r, 0, 3) == 0 ? RANGE{d.dwPartSize - (s.dwTo - s.dwFrom), d.dwPartSize} : s;
      d.adwChanged.push_back(d.sArea.dwFrom + 0x30);
      break;
    }
    case OPTION::SPN:
    case OPTION::SPV:
    case OPTION::SPN_SPV:
    case OPTION::PBI: {
      const RANGE s = SomeBlocks(r, d);
      d.sArea = {s.dwFrom + Uniform(r, 0, 1) * 0x800, s.dwTo};
      if (d.eOption == OPTION::SPN_SPV && Uniform(r, 0, 1) == 0) {
        const RANGE s2 = SomeBlocks(r, d);
        if (!Overlaps(s2, d.sArea)) d.sArea2 = s2;
        d.adwChanged.push_back(d.sArea2.dwFrom + 0x50);
      }
      d.dwPayloadSize = std::max<uint32_t>(1, (d.sArea.dwTo - d.sArea.dwFrom) - Uniform(r, 0, 1) * 0x321);
      d.adwChanged.push_back(d.sArea.dwFrom + 0x40);
      break;
    }
    default:
      break;
  }
  d.dwFaultAt = d.eFault == FAULT::POWER_CUT || d.eFault == FAULT::WRITE_FAILS ? Uniform(r, 1, 3)
                : d.eFault == FAULT::READ_FAILS                                ? Uniform(r, 1, 40)
                                                                               : 0;
  return d;
}

// The unit an update keeps or writes whole around a byte: its erase block, or
// the PFAT record's 16 KB.
RANGE BlockAround(const DRAW& d, uint32_t dwOffset) {
  uint32_t dwUnit = d.dwBigBlock != 0 && dwOffset >= K64 ? d.dwBigBlock : K4;
  if (d.eImage == IMAGE::PFAT) dwUnit = std::max<uint32_t>(dwUnit, 0x4000);
  const uint32_t dwFrom = dwOffset / dwUnit * dwUnit;
  return {dwFrom, dwFrom + dwUnit};
}

RANGE Widened(const DRAW& d, const RANGE& s) {
  return {BlockAround(d, s.dwFrom).dwFrom, BlockAround(d, s.dwTo - 1).dwTo};
}

// What a byte of the part must hold after a successful update.
enum BYTE_RULE : uint8_t { KEEP, WRITE, EITHER };

class PropertyRun : public ::testing::Test {
 protected:
  struct OUTCOME {
    int iExit;
    std::string sOut, sErr, sLog;
  };

  // The draw's images, machine and option line, in this test's directory.
  void Prepare(const DRAW& d) {
    const std::string sBase = m_pWork->File("base.bin");
    if (d.HasDescriptor()) {
      Build(sBase, {"--kind", "descriptor", "--size", Hex(d.dwPartSize), "--pattern",
                    "random:" + std::to_string(d.qwSeed % 100000)});
    } else {
      Build(sBase, {"--size", Hex(d.dwPartSize), "--pattern", "random:" + std::to_string(d.qwSeed % 100000)});
    }
    Build(m_pWork->File("old.bin"),
          {"--kind", "bvdt", "--from", sBase, "--product", "KAVRIT-SIM", "--version", "1.00.00"});
    Build(m_pWork->File("new.bin"),
          {"--kind", "bvdt", "--from", sBase, "--product", "KAVRIT-SIM", "--version", "1.00.01"});
    m_sOld = ReadWholeFile(m_pWork->File("old.bin"));
    m_sNew = ReadWholeFile(m_pWork->File("new.bin"));
    const size_t nTable = m_sNew.find("$BVDT");
    if (m_sOld.size() != d.dwPartSize || nTable == std::string::npos) {
      m_sPrepareError += "the images are not as drawn\n";
      return;
    }
    for (uint32_t dwAt : d.adwChanged) {
      if (dwAt < K4 || (dwAt + 16 > nTable && dwAt < nTable + 0x400)) continue;
      m_sNew.replace(dwAt, 16, "CHANGED-BY-DRAW!");
    }
    WriteWholeFile(m_pWork->File("new.bin"), m_sNew);
    m_sImageFile = "new.bin";
    switch (d.eImage) {
      case IMAGE::KTS:
        Build(m_pWork->File("new.kts"), {"--kind", "kts", "--from", m_pWork->File("new.bin")});
        m_sImageFile = "new.kts";
        break;
      case IMAGE::KTS_BAD_CRC:
        Build(m_pWork->File("new.kts"), {"--kind", "kts", "--from", m_pWork->File("new.bin"), "--bad-crc", "a"});
        m_sImageFile = "new.kts";
        break;
      case IMAGE::PFAT:
        Build(m_pWork->File("new.pfat"), {"--kind", "pfat", "--from", m_pWork->File("new.bin"), "--block-size", "16K"});
        m_sImageFile = "new.pfat";
        break;
      case IMAGE::SHORT:
        WriteWholeFile(m_pWork->File("short.bin"), m_sNew.substr(0, d.dwPartSize / 2));
        m_sImageFile = "short.bin";
        break;
      default:
        break;
    }
    if (d.eOption == OPTION::PBI) {
      m_sPayload = m_sNew.substr(d.sArea.dwFrom, d.dwPayloadSize);
      std::reverse(m_sPayload.begin(), m_sPayload.end());
      WriteWholeFile(m_pWork->File("area.bin"), m_sPayload);
    }
    m_sKey = m_sNew.substr(K4, HDCP_KEY_BYTES);
    WriteWholeFile(m_pWork->File("key.bin"), m_sKey);
    if (d.eOption == OPTION::CM) {
      m_sMe = m_sNew.substr(0, std::min<uint32_t>(d.dwPartSize, ME_FILE_BYTES));
      m_sMe.resize(ME_FILE_BYTES, '\x5A');
      std::reverse(m_sMe.begin(), m_sMe.end());
      WriteWholeFile(m_pWork->File("me.bin"), m_sMe);
    }
    WriteWholeFile(m_pWork->File("platform.ini"),
                   std::string("[Log_file]\nFlag=1\n") +
                       (d.ePassword == PASSWORD::TYPED ? "[PasswordCheck]\nPasswordCheckEnable=1\n" : ""));
    m_asKeys = MachineKeys(d);
    MakeMachine(m_pWork->File("machine"), m_asKeys, m_sOld);
  }

  std::vector<std::string> MachineKeys(const DRAW& d) const {
    std::vector<std::string> as = {"flash.size=" + Hex(d.dwPartSize), "platform.Version=0.99.00"};
    if (d.dwBigBlock != 0) {
      as.push_back("flash.BlockMap=16x4K," + std::to_string((d.dwPartSize - K64) / d.dwBigBlock) + "x" +
                   std::to_string(d.dwBigBlock >> 10) + "K");
    }
    if (d.bNoWindow) as.push_back("flash.Window=0");
    // The model and version checks as by default, and every block written without the compare first.
    if (d.bNoCompare) as.push_back("platform.ModelCheck=0x43");
    if (d.eBuffer == BUFFER::RESERVED) as.push_back("session.Enabled=0");
    if (d.eBuffer == BUFFER::DOS) as.push_back("reservedbuffer.enabled=0");
    if (d.eLock == LOCK::ME_RANGE) {
      as.push_back("flash.MeLocked=" + Hex(d.sLockRange.dwFrom) + ":" + Hex(d.sLockRange.dwTo - d.sLockRange.dwFrom));
    }
    if (d.eLock == LOCK::ME_REGION) as.push_back("rommap.LockedRegions=me");
    if (d.eLock == LOCK::BIOS_REGION) as.push_back("rommap.LockedRegions=bios");
    if (d.ePrivate != PRIVATE::NONE) {
      as.push_back("rommap.Private=" + Hex(d.Base() + d.sPrivate.dwFrom) + ":" +
                   Hex(d.sPrivate.dwTo - d.sPrivate.dwFrom) +
                   (Empty(d.sPrivate2)
                        ? std::string()
                        : "," + Hex(d.Base() + d.sPrivate2.dwFrom) + ":" + Hex(d.sPrivate2.dwTo - d.sPrivate2.dwFrom)));
    }
    const std::string sArea = Hex(d.Base() + d.sArea.dwFrom) + ":" + Hex(d.sArea.dwTo - d.sArea.dwFrom);
    if (d.eOption == OPTION::SPN) as.push_back("rommap.WholeMap=6:" + sArea);
    if (d.eOption == OPTION::SPV) as.push_back("rommap.WholeMap=2:" + sArea);
    if (d.eOption == OPTION::SPN_SPV) {
      as.push_back("rommap.WholeMap=6:" + sArea +
                   (Empty(d.sArea2)
                        ? std::string()
                        : ",2:" + Hex(d.Base() + d.sArea2.dwFrom) + ":" + Hex(d.sArea2.dwTo - d.sArea2.dwFrom)));
    }
    if (d.eOption == OPTION::PBI) as.push_back("rommap.Regions=0x20:" + sArea);
    if (d.ePassword == PASSWORD::TYPED) {
      as.push_back("biospassword.Password=" + TYPED_SECRET);
    } else if (d.ePassword != PASSWORD::NONE) {
      as.push_back("session.Password=" + SESSION_SECRET);
    }
    if (d.eOption == OPTION::CM)
      as.push_back(std::string("identity.InterfaceVersion=") + (d.bOldInterface ? "0x1503" : "0x1808"));
    if (d.eImage == IMAGE::PFAT) as.push_back("pfat.Enable=1");
    switch (d.eFault) {
      case FAULT::READ_BACK_ONCE:
        as.push_back("faults.ReadBackDiffer=" + Hex(FaultBlock(d)) + "*1");
        break;
      case FAULT::READ_BACK_ALWAYS:
        as.push_back("faults.ReadBackDiffer=" + Hex(FaultBlock(d)));
        break;
      case FAULT::POWER_CUT:
        as.push_back("faults.PowerCutAfterFlashWrites=" + std::to_string(d.dwFaultAt));
        break;
      case FAULT::WRITE_FAILS:
        as.push_back("faults.Smi15h=0x25@" + std::to_string(d.dwFaultAt));
        break;
      case FAULT::READ_FAILS:
        as.push_back("faults.Smi14h=0x25@" + std::to_string(d.dwFaultAt));
        break;
      case FAULT::MAP_FAILS:
        as.push_back("faults.Smi12h=0x25");
        break;
      case FAULT::NONE:
        break;
    }
    return as;
  }

  // The block of the first change the options ask to write, where a read-back fault bites.
  uint32_t FaultBlock(const DRAW& d) const {
    const std::vector<BYTE_RULE> ab = Rules(d);
    for (uint32_t dwAt : d.adwChanged) {
      if (dwAt < d.dwPartSize && ab[dwAt] == WRITE) return BlockAround(d, dwAt).dwFrom;
    }
    return BlockAround(d, d.adwChanged.front()).dwFrom;
  }

  // The tools' complaints gather in m_sPrepareError: a draw they refuse is a
  // fault of this test, reported as such.
  void Build(const std::string& sOut, std::vector<std::string> asArgs) {
    asArgs.insert(asArgs.begin(), sOut);
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    if (s.iExitStatus != 0) m_sPrepareError += "image builder: " + s.sStderr;
  }

  void MakeMachine(const std::string& sDir, std::vector<std::string> asKeys, const std::string& sFlash) {
    std::filesystem::remove_all(sDir);
    asKeys.insert(asKeys.begin(), {"create", sDir});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    if (s.iExitStatus != 0) m_sPrepareError += "machine tool: " + s.sStderr;
    WriteWholeFile(sDir + "/flash.bin", sFlash);
  }

  std::vector<std::string> OptionLine(const DRAW& d) const {
    std::vector<std::string> as;
    switch (d.eOption) {
      case OPTION::NONE:
        as = {m_sImageFile};
        break;
      case OPTION::DC:
        as = {m_sImageFile, "-DC"};
        break;
      case OPTION::DF:
        as = {m_sImageFile, "-DF"};
        break;
      case OPTION::BIOS:
        as = {m_sImageFile, "-BIOS"};
        break;
      case OPTION::ME:
        as = {m_sImageFile, "-ME"};
        break;
      case OPTION::E:
        as = {m_sImageFile, "-E:" + HexBare(d.sArea.dwFrom) + "," + HexBare(d.sArea.dwTo - d.sArea.dwFrom) + "," +
                                HexBare(d.Base() + d.sArea.dwFrom)};
        break;
      case OPTION::E_NOT_HEX:
        as = {m_sImageFile, "-E:" + HexBare(d.sArea.dwFrom) + "," + HexBare(d.sArea.dwTo - d.sArea.dwFrom) + "G," +
                                HexBare(d.Base() + d.sArea.dwFrom)};
        break;
      case OPTION::DF_E:
        as = {m_sImageFile, "-DF",
              "-E:" + HexBare(d.sArea.dwFrom) + "," + HexBare(d.sArea.dwTo - d.sArea.dwFrom) + "," +
                  HexBare(d.Base() + d.sArea.dwFrom)};
        break;
      case OPTION::SPN_SPV:
        as = {m_sImageFile, "-SPN", "-SPV"};
        break;
      case OPTION::WH:
        as = {"key.bin", "-WH"};
        break;
      case OPTION::CM:
        as = {m_sImageFile, "-CM:me.bin"};
        break;
      case OPTION::PBI:
        as = {"area.bin", "-PBI:20"};
        break;
      case OPTION::SPN:
        as = {m_sImageFile, "-SPN"};
        break;
      case OPTION::SPV:
        as = {m_sImageFile, "-SPV"};
        break;
      case OPTION::SAVE:
        as = {"saved.bin", "-O"};
        break;
      case OPTION::SHOW_PR:
        as = {"-PR"};
        break;
      case OPTION::SHOW_PQ:
        as = {"-PQ"};
        break;
      case OPTION::SHOW_RMP:
        as = {"-RMP"};
        break;
      case OPTION::SHOW_SC:
        as = {"-SC"};
        break;
      case OPTION::SAVE_HDCP:
        as = {"saved-key.bin", "-RH"};
        break;
      case OPTION::SAVE_CMOS:
        as = {"saved-cmos.bin", "-CR"};
        break;
    }
    if (d.ePassword == PASSWORD::GIVEN) as.push_back("-OPW:" + SESSION_SECRET);
    if (d.ePassword == PASSWORD::WRONG) as.push_back("-OPW:" + WRONG_SECRET);
    return as;
  }

  OUTCOME RunOn(const std::string& sMachine, const std::vector<std::string>& asLine, const std::string& sKeys) const {
    std::remove(m_pWork->File("BrenoxFlash.Log").c_str());
    std::vector<std::string> asArgs = {"-k", "5", TIME_LIMIT_SECONDS, KAVRIT_EXE};
    asArgs.insert(asArgs.end(), asLine.begin(), asLine.end());
    PROGRAM_RESULT s = RunProgram("/usr/bin/timeout", asArgs, {{"KAVRIT_MACHINE", sMachine}}, m_pWork->Path(), sKeys);
    return {s.iExitStatus, s.sStdout, s.sStderr, ReadWholeFile(m_pWork->File("BrenoxFlash.Log"))};
  }

  std::string Keys(const DRAW& d) const { return d.ePassword == PASSWORD::TYPED ? TYPED_SECRET + "\n" : ""; }

  // The region a region option names: the image builder's default layout
  // with a descriptor; without one the part is one BIOS region and has no ME.
  RANGE Region(const DRAW& d, OPTION e) const {
    const uint32_t dwHalf = d.dwPartSize / 2;
    if (!d.HasDescriptor()) return e == OPTION::ME ? RANGE{0, 0} : RANGE{0, d.dwPartSize};
    return e == OPTION::ME ? RANGE{K4, dwHalf} : RANGE{dwHalf, d.dwPartSize};
  }

  // A region option that cannot do what it asks: its region is missing or locked whole.
  bool RegionUnwritable(const DRAW& d) const {
    if (!d.IsRegionOption()) return false;
    const RANGE sRegion = Region(d, d.eOption);
    const RANGE sLocked = LockedRange(d);
    return Empty(sRegion) || (sRegion.dwFrom >= sLocked.dwFrom && sRegion.dwTo <= sLocked.dwTo);
  }

  // What a piece, a region or an area option asks for, block by block.
  static bool IsPartialRequest(const DRAW& d) {
    return d.IsRegionOption() || d.IsPiece() || d.eOption == OPTION::PBI || d.eOption == OPTION::SPN ||
           d.eOption == OPTION::SPV || d.eOption == OPTION::SPN_SPV;
  }

  // A lock over blocks the line asks to write that the program only meets
  // while it writes: one that only the firmware's answers show over the BIOS
  // region, or any lock over what a partial request asks for. Where the image
  // changes them, they stay old and the run must fail after writing the rest;
  // where it does not, a program that cannot read them may fail the same way,
  // or find them equal and end 0.
  bool LockOverAsked(const DRAW& d, bool bOnlyWhereChanged) const {
    const bool bPartial = IsPartialRequest(d);
    if (!bPartial && (d.eLock != LOCK::ME_RANGE || !d.HasDescriptor())) return false;
    const RANGE sLocked = LockedRange(d);
    if (Empty(sLocked)) return false;
    const RANGE sBios = bPartial ? RANGE{0, d.dwPartSize} : Region(d, OPTION::BIOS);
    const std::string sSource = Source(d);
    for (const RANGE& sAsked : {Asked(d), d.eOption == OPTION::SPN_SPV ? d.sArea2 : RANGE{0, 0}}) {
      const uint32_t dwFrom = std::max({sLocked.dwFrom, sBios.dwFrom, sAsked.dwFrom});
      const uint32_t dwTo = std::min({sLocked.dwTo, sBios.dwTo, sAsked.dwTo});
      if (dwFrom >= dwTo) continue;
      if (!bOnlyWhereChanged || sSource.compare(dwFrom, dwTo - dwFrom, m_sOld, dwFrom, dwTo - dwFrom) != 0) return true;
    }
    return false;
  }
  bool LockKeepsAskedBlocks(const DRAW& d) const { return LockOverAsked(d, true); }

  RANGE LockedRange(const DRAW& d) const {
    switch (d.eLock) {
      case LOCK::ME_RANGE:
        return d.sLockRange;
      case LOCK::ME_REGION:
        return Region(d, OPTION::ME);
      case LOCK::BIOS_REGION:
        return Region(d, OPTION::BIOS);
      case LOCK::NONE:
        break;
    }
    return {0, 0};
  }

  // The bytes the option line asks to write.
  RANGE Asked(const DRAW& d) const {
    switch (d.eOption) {
      case OPTION::BIOS:
      case OPTION::ME:
        return Region(d, d.eOption);
      case OPTION::E:
      case OPTION::DF_E:
      case OPTION::PBI:
      case OPTION::SPN:
      case OPTION::SPV:
      case OPTION::SPN_SPV:
        return d.sArea;
      case OPTION::E_NOT_HEX:
      case OPTION::WH:
        return {0, 0};
      default:
        return {0, d.dwPartSize};
    }
  }

  // Per byte: kept as it was, written from the image, or (a unit shared
  // with a private area, which a writer may keep or write whole) either.
  std::vector<BYTE_RULE> Rules(const DRAW& d) const {
    std::vector<BYTE_RULE> ab(d.dwPartSize, KEEP);
    const RANGE sAsked = Asked(d);
    std::fill(ab.begin() + sAsked.dwFrom, ab.begin() + sAsked.dwTo, WRITE);
    if (d.eOption == OPTION::SPN_SPV) std::fill(ab.begin() + d.sArea2.dwFrom, ab.begin() + d.sArea2.dwTo, WRITE);
    for (const RANGE& sPrivate : {d.sPrivate, d.sPrivate2}) {
      if (Empty(sPrivate)) continue;
      const RANGE sUnit = Widened(d, sPrivate);
      for (uint32_t i = sUnit.dwFrom; i < sUnit.dwTo; ++i) {
        if (ab[i] == WRITE) ab[i] = EITHER;
      }
      std::fill(ab.begin() + sPrivate.dwFrom, ab.begin() + sPrivate.dwTo, KEEP);
    }
    const RANGE sLocked = LockedRange(d);
    if (!Empty(sLocked)) {
      const RANGE sUnit = Widened(d, sLocked);
      std::fill(ab.begin() + sUnit.dwFrom, ab.begin() + sUnit.dwTo, KEEP);
    }
    return ab;
  }

  // What the asked bytes are to hold: the image, or -PBI:'s payload padded with FFh.
  std::string Source(const DRAW& d) const {
    if (d.eOption != OPTION::PBI) return m_sNew;
    std::string s = m_sOld;
    std::string sArea = m_sPayload + std::string(d.sArea.dwTo - d.sArea.dwFrom - m_sPayload.size(), '\xFF');
    s.replace(d.sArea.dwFrom, sArea.size(), sArea);
    return s;
  }

  // Where the flash breaks the rules, as text; empty when it keeps them.
  std::string UpdateFaults(const DRAW& d, const std::string& sFlash) const {
    if (sFlash.size() != d.dwPartSize) return "the flash is " + std::to_string(sFlash.size()) + " bytes";
    const std::vector<BYTE_RULE> ab = Rules(d);
    const std::string sSource = Source(d);
    std::ostringstream s;
    int nShown = 0;
    for (uint32_t i = 0; i < d.dwPartSize && nShown < 4; ++i) {
      const bool bOld = sFlash[i] == m_sOld[i];
      const bool bNew = sFlash[i] == sSource[i];
      const bool bGood = ab[i] == KEEP ? bOld : ab[i] == WRITE ? bNew : (bOld || bNew);
      if (bGood) continue;
      s << "  offset " << Hex(i) << (ab[i] == KEEP ? " changed but is to be kept" : " is not the image's") << "\n";
      ++nShown;
      i = BlockAround(d, i).dwTo - 1;  // one line per block
    }
    return s.str();
  }

  std::string LockFaults(const DRAW& d, const std::string& sFlash) const {
    const RANGE sLocked = LockedRange(d);
    if (Empty(sLocked)) return "";
    const RANGE sUnit = Widened(d, sLocked);
    if (sFlash.compare(sUnit.dwFrom, sUnit.dwTo - sUnit.dwFrom, m_sOld, sUnit.dwFrom, sUnit.dwTo - sUnit.dwFrom) != 0) {
      return "a locked block changed\n";
    }
    return "";
  }

  static std::map<std::string, std::string> MachineFiles(const std::string& sDir) {
    std::map<std::string, std::string> m;
    for (const auto& sEntry : std::filesystem::directory_iterator(sDir)) {
      m[sEntry.path().filename().string()] = ReadWholeFile(sEntry.path().string());
    }
    return m;
  }

  static std::string ChangedFiles(const std::map<std::string, std::string>& mBefore,
                                  const std::map<std::string, std::string>& mAfter) {
    std::string sWhy;
    for (const auto& [sName, sContents] : mAfter) {
      // The firmware's record of the calls it took (every run ends with a
      // completion call, which a read makes with no action), not contents.
      if (sName == "firmware.state") continue;
      auto it = mBefore.find(sName);
      if (it == mBefore.end() || it->second != sContents) sWhy += "a command that reads changed " + sName + "\n";
    }
    for (const auto& [sName, sContents] : mBefore) {
      if (mAfter.count(sName) == 0) sWhy += "a command that reads removed " + sName + "\n";
    }
    return sWhy;
  }

  // The machine's contents besides the flash: only -WH writes one (the HDCP
  // store), and only when it ends 0.
  std::string OtherContentFaults(const DRAW& d, const std::map<std::string, std::string>& mBefore,
                                 const std::map<std::string, std::string>& mAfter, bool bFailed = false) const {
    std::string sWhy;
    for (const char* pc : {"hdcp.bin", "cmos.bin", "ec.bin", "me.bin", "variables.txt", "capsule.bin"}) {
      auto itBefore = mBefore.find(pc);
      auto itAfter = mAfter.find(pc);
      const std::string sBefore = itBefore == mBefore.end() ? "" : itBefore->second;
      const std::string sAfter = itAfter == mAfter.end() ? "" : itAfter->second;
      if (!bFailed && d.eOption == OPTION::WH && std::string(pc) == "hdcp.bin") {
        if (sAfter != m_sKey) sWhy += "exit 0 after -WH but the HDCP store does not hold the key\n";
      } else if (d.eOption == OPTION::CM && std::string(pc) == "me.bin") {
        // The ME is written block by block: a failure may leave part of it.
        if (!bFailed && sAfter != m_sMe) sWhy += "exit 0 after -CM: but the ME does not hold the file\n";
      } else if (sAfter != sBefore) {
        sWhy += std::string(bFailed ? "a failed run changed " : "an update changed ") + pc + "\n";
      }
    }
    return sWhy;
  }

  static std::string OutputFaults(const OUTCOME& s) {
    std::string sWhy;
    if (s.iExit == EXIT_TIMED_OUT) sWhy += "the run did not end within the time limit\n";
    if (s.iExit == -1) sWhy += "the run ended by a signal\n";
    for (const char* pc : {"Sanitizer", "runtime error:"}) {
      if (s.sErr.find(pc) != std::string::npos) sWhy += std::string("a sanitizer report on standard error\n");
    }
    for (const std::string& sSecret : {SESSION_SECRET, WRONG_SECRET, TYPED_SECRET}) {
      for (const std::string* ps : {&s.sOut, &s.sErr, &s.sLog}) {
        if (ps->find(sSecret) != std::string::npos) sWhy += "a password shows in the output or the log\n";
      }
    }
    return sWhy;
  }

  // Runs one draw and says what it broke; empty when it broke nothing.
  std::string Violations(const DRAW& d) {
    m_pWork = std::make_unique<TempDir>();
    m_sPrepareError.clear();
    Prepare(d);
    if (!m_sPrepareError.empty()) return "the draw could not be prepared: " + m_sPrepareError;
    const std::string sMachine = m_pWork->File("machine");
    const auto mBefore = MachineFiles(sMachine);
    const std::vector<std::string> asLine = OptionLine(d);
    const OUTCOME s = RunOn(sMachine, asLine, Keys(d));
    std::string sWhy = OutputFaults(s);
    const std::string sFlash = ReadWholeFile(sMachine + "/flash.bin");
    sWhy += LockFaults(d, sFlash);
    if (d.IsRead()) {
      if (s.iExit == 0) sWhy += ChangedFiles(mBefore, MachineFiles(sMachine));
      const std::string sState = ReadWholeFile(sMachine + "/firmware.state");
      if (sState.find("CompleteAction=") != std::string::npos &&
          sState.find("CompleteAction=0\n") == std::string::npos) {
        sWhy += "a command that reads asked the firmware for an after-flash action\n";
      }
      if (sFlash != m_sOld) sWhy += "a command that reads changed the flash\n";
      // What is saved is the part as it stands (a lock would hide some of it).
      if (s.iExit == 0 && d.eOption == OPTION::SAVE && !Locked(d) &&
          ReadWholeFile(m_pWork->File("saved.bin")) != m_sOld) {
        sWhy += "exit 0 after -O but the saved file is not the part\n";
      }
    } else if (s.iExit == 0) {
      sWhy += UpdateFaults(d, sFlash);
      if (d.CannotBeDone()) sWhy += "exit 0 though the line asks for what cannot be done\n";
      sWhy += OtherContentFaults(d, mBefore, MachineFiles(sMachine));
      if (RegionUnwritable(d)) sWhy += "exit 0 though the region asked for is missing or locked whole\n";
      if (LockKeepsAskedBlocks(d)) sWhy += "exit 0 though locked blocks it asked for were left as they were\n";
    } else {
      sWhy += OtherContentFaults(d, mBefore, MachineFiles(sMachine), /*bFailed=*/true);
      if (sFlash != m_sOld) sWhy += Rerun(d, sFlash, asLine, s.iExit);
    }
    if (sWhy.empty()) return "";
    std::ostringstream sReport;
    sReport << "exit " << s.iExit << ", line:";
    for (const std::string& sArg : asLine) sReport << " " << sArg;
    sReport << "\n"
            << sWhy << "--- screen (tail):\n"
            << s.sOut.substr(s.sOut.size() > 1500 ? s.sOut.size() - 1500 : 0) << "--- stderr:\n"
            << s.sErr.substr(0, 1500);
    return sReport.str();
  }

  // A failed run that changed the flash: the same line on the same flash,
  // without the fault, must finish the update (all but what a lock keeps
  // in the BIOS region, which no rerun can mend and which fails every run).
  std::string Rerun(const DRAW& d, const std::string& sFlash, const std::vector<std::string>& asLine, int iExit) {
    std::vector<std::string> asKeys;
    for (const std::string& sKey : m_asKeys) {
      if (sKey.rfind("faults.", 0) != 0) asKeys.push_back(sKey);
    }
    const std::string sMachine = m_pWork->File("rerun");
    MakeMachine(sMachine, asKeys, sFlash);
    const OUTCOME s = RunOn(sMachine, asLine, Keys(d));
    std::string sWhy = OutputFaults(s);
    const std::string sAfter = ReadWholeFile(sMachine + "/flash.bin");
    sWhy += LockFaults(d, sAfter);
    if (LockOverAsked(d, false)) {
      if (s.iExit == 0 && LockKeepsAskedBlocks(d)) {
        sWhy += "a rerun ended 0 though locked blocks it asked for were left as they were\n";
      }
      sWhy += UpdateFaults(d, sAfter);
    } else if (s.iExit != 0) {
      sWhy += "exit " + std::to_string(iExit) + " left the flash changed and a rerun without the fault ended " +
              std::to_string(s.iExit) + "\n";
    } else {
      sWhy += UpdateFaults(d, sAfter);
    }
    return sWhy;
  }

  // With PROPERTY_KEEP=DIR a failing draw's files stay in DIR/NAME.
  void KeepWork(const std::string& sName) const {
    const char* pcKeep = std::getenv("PROPERTY_KEEP");
    if (pcKeep == nullptr || *pcKeep == '\0') return;
    std::error_code ec;
    std::filesystem::copy(m_pWork->Path(), std::string(pcKeep) + "/" + sName, std::filesystem::copy_options::recursive,
                          ec);
  }

  std::unique_ptr<TempDir> m_pWork;
  std::string m_sOld, m_sNew, m_sPayload, m_sImageFile, m_sKey, m_sMe;
  std::vector<std::string> m_asKeys;
  std::string m_sPrepareError;
};

class ExitStatusProperty : public PropertyRun, public ::testing::WithParamInterface<int> {};

uint64_t EnvNumber(const char* pcName, uint64_t qwDefault) {
  const char* pc = std::getenv(pcName);
  return pc != nullptr && *pc != '\0' ? std::strtoull(pc, nullptr, 0) : qwDefault;
}

uint64_t DrawSeed(uint64_t qwSeed, uint64_t qwIndex) {
  std::seed_seq s{static_cast<uint32_t>(qwSeed), static_cast<uint32_t>(qwSeed >> 32), static_cast<uint32_t>(qwIndex)};
  uint64_t aqw[1];
  s.generate(reinterpret_cast<uint32_t*>(aqw), reinterpret_cast<uint32_t*>(aqw) + 2);
  return aqw[0];
}

TEST_P(ExitStatusProperty, NeverLies) {
  const uint64_t qwSeed = EnvNumber("PROPERTY_SEED", 20270104);
  // One draw alone (in its own shard), or the first RUNS draws.
  const bool bOnly = std::getenv("PROPERTY_DRAW") != nullptr;
  const uint64_t qwOnly = EnvNumber("PROPERTY_DRAW", 0);
  const uint64_t nRuns = bOnly ? qwOnly + 1 : EnvNumber("RUNS", DEFAULT_RUNS);
  const bool bKnown = EnvNumber("PROPERTY_KNOWN", 0) != 0;
  int nRan = 0, nExcluded = 0;
  for (uint64_t i = static_cast<uint64_t>(GetParam()); i < nRuns; i += SHARDS) {
    if (bOnly && i != qwOnly) continue;
    const DRAW d = Draw(DrawSeed(qwSeed, i));
    const std::vector<const EXCLUSION*> apHits = ExclusionsHit(d);
    if (!apHits.empty() && !bKnown) {
      ++nExcluded;
      continue;
    }
    ++nRan;
    const std::string sWhy = Violations(d);
    if (sWhy.empty()) continue;
    std::string sHits;
    for (const EXCLUSION* p : apHits) sHits += std::string(" ") + p->pcName;
    const std::string sHead =
        "draw " + std::to_string(i) + " of PROPERTY_SEED=" + std::to_string(qwSeed) + " (" + d.Describe() + ")";
    KeepWork("draw-" + std::to_string(qwSeed) + "-" + std::to_string(i));
    if (!apHits.empty()) {
      std::printf("known fault%s: %s\n%s\n", sHits.c_str(), sHead.c_str(), sWhy.c_str());
      continue;
    }
    ADD_FAILURE() << sHead << "\n" << sWhy;
  }
  RecordProperty("draws", nRan);
  RecordProperty("excluded", nExcluded);
}

INSTANTIATE_TEST_SUITE_P(Shards, ExitStatusProperty, ::testing::Range(0, SHARDS));

// Draws the random test found faulty, kept by name. One that an exclusion
// still hits waits for its mend and runs once the exclusion is dropped.
struct NAMED_DRAW {
  const char* pcName;
  DRAW sDraw;
};

const std::vector<NAMED_DRAW>& NamedDraws() {
  static const std::vector<NAMED_DRAW> as = {
      // -ME on a part without a descriptor wrote nothing, showed 100% and ended 0.
      {"MeOptionWithoutAnMeRegion",
       DRAW{.qwSeed = 3, .dwPartSize = 0x80000, .eOption = OPTION::ME, .adwChanged = {0x5000, 0x60000}}},
      // With 64 KB blocks the reserved buffer mode (no session) failed at the
      // first 64 KB block after writing the 4 KB ones, and so did a rerun.
      {"ReservedBufferWithBigBlocks", DRAW{.qwSeed = 3,
                                           .dwPartSize = 0x100000,
                                           .dwBigBlock = K64,
                                           .eBuffer = BUFFER::RESERVED,
                                           .adwChanged = {0x5000, 0x60000}}},
      // A PFAT record into a range only the firmware's answers lock (status
      // 8) failed the update after the blocks before it, and every rerun.
      {"PfatOverAFirmwareLock", DRAW{.qwSeed = 3,
                                     .dwPartSize = 0x80000,
                                     .eBuffer = BUFFER::DOS,
                                     .eLock = LOCK::ME_RANGE,
                                     .eImage = IMAGE::PFAT,
                                     .sLockRange = {0x55000, 0x59000},
                                     .adwChanged = {0x5000, 0x55020, 0x60000}}},
      // An -E: piece from the ME into a BIOS region the map locks wrote its ME
      // blocks, then failed on the BIOS ones, and every rerun the same way.
      {"PieceIntoALockedBiosRegion", DRAW{.qwSeed = 3,
                                          .dwPartSize = 0x80000,
                                          .eLock = LOCK::BIOS_REGION,
                                          .eImage = IMAGE::DESCRIPTOR,
                                          .eOption = OPTION::E,
                                          .sArea = {0x3E000, 0x42000},
                                          .adwChanged = {0x3E010, 0x41010}}},
      // -PBI: and -SPN over part of a block that only the firmware's answers
      // lock, in the BIOS region: the block was left out silently and the run
      // ended 0.
      {"AreaInAFirmwareLockedBiosBlock", Draw(DrawSeed(1002, 20313))},
      {"SpnAreaInAFirmwareLockedBiosBlock", Draw(DrawSeed(1004, 16050))},
      // An -E: piece whose 64 KB update block reached into a locked block was
      // refused whole by the firmware and the run ended 0, the piece unwritten.
      {"PieceBlockReachingIntoALock", Draw(DrawSeed(1001, 20010))},
      // -CM: in the session buffer mode wrote the BIOS, then failed at the
      // first 64 KB ME block, and so did a rerun.
      {"MeUpdateInTheSessionBufferMode",
       DRAW{.qwSeed = 3, .dwPartSize = 0x80000, .eOption = OPTION::CM, .adwChanged = {0x5000, 0x60000}}},
  };
  return as;
}

class NamedDrawProperty : public PropertyRun {};

TEST_F(NamedDrawProperty, KeepTheirPromises) {
  for (const NAMED_DRAW& s : NamedDraws()) {
    const bool bExcluded = !ExclusionsHit(s.sDraw).empty();
    if (bExcluded && EnvNumber("PROPERTY_KNOWN", 0) == 0) continue;
    const std::string sWhy = Violations(s.sDraw);
    if (bExcluded) {
      if (!sWhy.empty()) std::printf("known fault: %s (%s)\n%s\n", s.pcName, s.sDraw.Describe().c_str(), sWhy.c_str());
      continue;
    }
    EXPECT_EQ(sWhy, "") << s.pcName << " (" << s.sDraw.Describe() << ")";
  }
}

}  // namespace
