// The real program with -PBI:TYPE: the file's payload lands in the ROM-map
// area of that type and only the area's blocks are written; a payload larger
// than the area, an area outside the part, an empty or missing file, and on a
// TORVEX platform an OEM Binary payload that is no sound firmware volume or a
// wrong firmware password, write nothing and say why.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "e2e/E2eRun.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/VariableStore.h"

namespace {

constexpr uint32_t ROM_BASE = 0xFFC00000;  // the 4 MB part of the default machine, 4 KB blocks
// The area begins half a block in. FFF10800h to FFF127FFh fills block FFF11000h and takes half of
// FFF10000h and half of FFF12000h, so the flash comparison also covers old bytes that share a
// written block with the area.
constexpr uint32_t AREA_ADDRESS = 0xFFF10800;
constexpr uint32_t AREA_SIZE = 0x2000;
constexpr const char* FILE_SYSTEM_GUID = "7A9354D9-0468-444A-81CE-0BF617D890DF";
constexpr const char* RIGHT_PASSWORD = "Torvex-1";
const std::string TORVEX = "identity.VendorId=0x0303";

std::string Area(const char* pcType, uint32_t dwAddress, uint32_t dwSize) {
  char ac[64];
  std::snprintf(ac, sizeof(ac), "rommap.regions=%s:0x%X:0x%X", pcType, dwAddress, dwSize);
  return ac;
}

// Repeatable filler. 131 is odd, so i * 131 alone would repeat every 256 bytes; adding i >> 8
// makes neighbouring pages differ, and data landing 100h off is noticed. With seed 3, byte 0 is
// 15h and byte 100h is 16h.
std::string Bytes(uint32_t dwSize, uint32_t dwSeed) {
  std::string s(dwSize, '\0');
  for (uint32_t i = 0; i < dwSize; ++i) s[i] = static_cast<char>((i * 131 + dwSeed * 7 + (i >> 8)) & 0xFF);
  return s;
}

void PutLe16(std::string* ps, size_t uAt, uint32_t dwValue) {
  (*ps)[uAt] = static_cast<char>(dwValue & 0xFF);
  (*ps)[uAt + 1] = static_cast<char>((dwValue >> 8) & 0xFF);
}

// Adds little-endian 16-bit words and keeps the low 16 bits. An odd last byte is left out, and s
// must hold at least dwLength bytes.
uint32_t HeaderWordSum(const std::string& s, uint32_t dwLength) {
  uint32_t dwSum = 0;
  for (uint32_t i = 0; i + 1 < dwLength; i += 2) {
    dwSum += static_cast<uint8_t>(s[i]) | static_cast<uint8_t>(s[i + 1]) << 8;
  }
  return dwSum & 0xFFFF;
}

// Each flaw spoils one property of an otherwise sound volume, so a refusal can be tied to that
// property.
enum FV_FLAW { FV_SOUND, FV_BAD_CHECKSUM, FV_NO_GUID, FV_HEADER_PAST_PAYLOAD };

// A firmware volume of dwSize bytes: zero vector, the file system GUID (in the
// byte order Python's uuid gives), length, "_FVH", a 48h-byte header whose
// 16-bit words sum to 0 (the volume header's rule), then data.
std::string FirmwareVolume(const std::string& sGuidLe, uint32_t dwSize, FV_FLAW eFlaw) {
  std::string s = Bytes(dwSize, 5);
  const uint32_t dwHeader = 0x48;
  s.replace(0, 0x10, std::string(0x10, '\0'));
  s.replace(0x10, 0x10, eFlaw == FV_NO_GUID ? std::string(0x10, '\x11') : sGuidLe);
  s.replace(0x20, 8, std::string(8, '\0'));
  // Only the low two bytes of the length are set here; the rest stay zero from the line above.
  // dwSize must therefore be below 10000h, as 1800h is.
  PutLe16(&s, 0x20, dwSize);
  s.replace(0x28, 4, "_FVH");
  // The flawed length is two bytes past the payload, 1802h for a volume of 1800h. The checksum
  // below still covers the real 48h bytes, so the stated length alone is wrong.
  PutLe16(&s, 0x30, eFlaw == FV_HEADER_PAST_PAYLOAD ? dwSize + 2 : dwHeader);
  // The field still holds filler from Bytes and lies inside the summed header, so it has to be
  // zero before the sum is taken.
  PutLe16(&s, 0x32, 0);
  // The mask matters when the sum is already 0: 10000h - 0 does not fit the field and has to
  // become 0.
  const uint32_t dwChecksum = (0x10000 - HeaderWordSum(s, dwHeader)) & 0xFFFF;
  // Flipping the lowest bit of both checksum bytes changes the sum by 1 and by 100h, up or down,
  // which can never cancel to 0.
  PutLe16(&s, 0x32, eFlaw == FV_BAD_CHECKSUM ? dwChecksum ^ 0x0101 : dwChecksum);
  if (eFlaw != FV_BAD_CHECKSUM) {
    EXPECT_EQ(HeaderWordSum(s, dwHeader), 0u);
  }
  return s;
}

class ProtectAreaFromFileEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, {m_sWork.File("old.bin"), "--kind", "bvdt", "--size", "4M",
                                                         "--pattern", "random:1", "--product", "KAVRIT-SIM",
                                                         "--version", "1.00.00"});
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    m_sOld = ReadWholeFile(m_sWork.File("old.bin"));
    WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n");
  }

  // A fresh machine for each case, so that no case sees another's writes.
  void MakeMachine(const std::vector<std::string>& asSettings) {
    // The name has to be set before Machine() is used below. The counter gives each call its own
    // directory within the test.
    m_sMachine = m_sWork.File("machine" + std::to_string(++m_iMachines));
    std::vector<std::string> asCreate = {"create", Machine()};
    asCreate.insert(asCreate.end(), asSettings.begin(), asSettings.end());
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asCreate);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    // Done after the tool has created the machine, so that the flash holds exactly m_sOld, the
    // content the later comparisons start from.
    WriteWholeFile(Machine() + "/flash.bin", m_sOld);
  }

  e2e::RUN Run(const std::string& sPayload, const std::vector<std::string>& asOptions) {
    WriteWholeFile(m_sWork.File("area.bin"), sPayload);
    std::vector<std::string> asArgs = {"area.bin"};
    asArgs.insert(asArgs.end(), asOptions.begin(), asOptions.end());
    return e2e::RunOnMachine(m_sWork, Machine(), asArgs);
  }

  // The old flash with the area holding the payload and erased bytes after it.
  std::string WithArea(const std::string& sPayload) const {
    std::string s = m_sOld;
    // The payload must not be larger than the area, or the unsigned subtraction wraps. A payload
    // of 1388h bytes is followed by C78h bytes of FFh.
    std::string sArea = sPayload + std::string(AREA_SIZE - sPayload.size(), '\xFF');
    s.replace(AREA_ADDRESS - ROM_BASE, AREA_SIZE, sArea);
    return s;
  }

  void ExpectAreaWritten(const e2e::RUN& sRun, const std::string& sPayload) {
    EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 4 MB strings on a failure.
    EXPECT_TRUE(ReadWholeFile(Machine() + "/flash.bin") == WithArea(sPayload)) << "more or less than the area written";
    // The 4 KB blocks the area touches, and no other.
    EXPECT_EQ(e2e::WrittenBlocks(sRun.sLog), (std::set<uint32_t>{0xFFF10000, 0xFFF11000, 0xFFF12000}));
  }

  // The log and the flash are both checked: rewriting a block with its old bytes would leave the
  // flash equal and show only as a logged call.
  void ExpectNothingWritten(const e2e::RUN& sRun, int iExitStatus, const std::string& sShown) {
    EXPECT_EQ(sRun.sResult.iExitStatus, iExitStatus) << sRun.sResult.sStdout;
    EXPECT_NE(sRun.sResult.sStdout.find(sShown), std::string::npos) << sRun.sResult.sStdout;
    EXPECT_EQ(e2e::Count(sRun.sLog, "OVRIX 15h"), 0u) << "a block was written";
    EXPECT_TRUE(ReadWholeFile(Machine() + "/flash.bin") == m_sOld);
  }

  const std::string& Machine() const { return m_sMachine; }

  TempDir m_sWork;
  std::string m_sMachine;
  int m_iMachines = 0;
  std::string m_sOld;
};

TEST_F(ProtectAreaFromFileEndToEnd, ThePayloadLandsInTheAreaAndOnlyItsBlocksAreWritten) {
  struct CASE {
    const char* pcName;
    uint32_t dwPayloadSize;
  };
  for (const CASE& c : {CASE{"smaller than the area", 0x1388}, CASE{"exactly the area", AREA_SIZE}}) {
    SCOPED_TRACE(c.pcName);
    MakeMachine({Area("0x20", AREA_ADDRESS, AREA_SIZE)});
    const std::string sPayload = Bytes(c.dwPayloadSize, 3);
    // The option's type is hexadecimal without a prefix: 20 selects the area mapped as 0x20.
    e2e::RUN sRun = Run(sPayload, {"-PBI:20"});
    ExpectAreaWritten(sRun, sPayload);
    char acLine[96];
    std::snprintf(acLine, sizeof(acLine), "File Name: area.bin, File Size: 0x%X, Address: 0x%X, Size: 0x%X",
                  c.dwPayloadSize, AREA_ADDRESS, AREA_SIZE);
    EXPECT_NE(sRun.sLog.find(acLine), std::string::npos) << sRun.sLog;
  }
}

TEST_F(ProtectAreaFromFileEndToEnd, APayloadOrAreaThatDoesNotFitWritesNothing) {
  struct CASE {
    const char* pcName;
    std::string sArea;
    uint32_t dwPayloadSize;
    int iExitStatus;
    const char* pcShown;
  };
  // The two misplaced areas get a payload of 100h bytes, far below their size, so only their
  // position can be the reason for refusal. The first has its upper half inside the part and is
  // still refused; the end of the second, FFFFF000h + 2000h, wraps to 1000h in 32 bits.
  const std::vector<CASE> asCases = {
      {"one byte larger than the area", Area("0x20", AREA_ADDRESS, AREA_SIZE), AREA_SIZE + 1, 4,
       "Size of Profile binary file is larger than Profile region size."},
      {"area below the part", Area("0x20", ROM_BASE - 0x1000, 0x2000), 0x100, 39, "This area cannot update."},
      {"area past 4 GB", Area("0x20", 0xFFFFF000, 0x2000), 0x100, 39, "This area cannot update."},
      {"empty file", Area("0x20", AREA_ADDRESS, AREA_SIZE), 0, 3, "Open file failed.  (path=\"area.bin\")"},
  };
  for (const CASE& c : asCases) {
    SCOPED_TRACE(c.pcName);
    MakeMachine({c.sArea});
    ExpectNothingWritten(Run(Bytes(c.dwPayloadSize, 4), {"-PBI:20"}), c.iExitStatus, c.pcShown);
  }
}

TEST_F(ProtectAreaFromFileEndToEnd, AMissingFileIsNamedAndNothingWritten) {
  MakeMachine({Area("0x20", AREA_ADDRESS, AREA_SIZE)});
  // Calls RunOnMachine directly because Run would first create area.bin; missing.bin is never
  // written.
  ExpectNothingWritten(e2e::RunOnMachine(m_sWork, Machine(), {"missing.bin", "-PBI:20"}), 3,
                       "Open file failed.  (path=\"missing.bin\")");
}

class TorvexOemBinaryEndToEnd : public ProtectAreaFromFileEndToEnd {
 protected:
  void SetUp() override {
    ProtectAreaFromFileEndToEnd::SetUp();
    // bytes_le stores the first three GUID fields low byte first, so 7A9354D9 becomes D9 54 93 7A.
    // Taking it from Python keeps the expected order independent of the code under test.
    m_sGuidLe = Unhex(PythonGuidBytesLe(FILE_SYSTEM_GUID));
    // Any length other than 16 means there is no usable reference. Skipping in SetUp keeps the
    // test body from running with a malformed GUID.
    if (m_sGuidLe.size() != 16) GTEST_SKIP() << "python3 is not available for the GUID reference";
  }

  void MakeTorvex() {
    MakeMachine({TORVEX, Area("0x0A", AREA_ADDRESS, AREA_SIZE), std::string("biospassword.Password=") + RIGHT_PASSWORD});
  }

  std::string m_sGuidLe;
};

TEST_F(TorvexOemBinaryEndToEnd, ASoundFirmwareVolumeWithThePasswordIsWritten) {
  MakeTorvex();
  const std::string sVolume = FirmwareVolume(m_sGuidLe, 0x1800, FV_SOUND);
  // The type is given as A here and as 0A in the refusal test; both have to select the area mapped
  // as 0x0A.
  e2e::RUN sRun = Run(sVolume, {"-PBI:A", std::string("-PWD:") + RIGHT_PASSWORD});
  ExpectAreaWritten(sRun, sVolume);
  EXPECT_NE(sRun.sLog.find("Old checksum: 0x"), std::string::npos) << sRun.sLog;
  EXPECT_EQ(sRun.sLog.find(RIGHT_PASSWORD), std::string::npos) << "the password reached the log";
}

TEST_F(TorvexOemBinaryEndToEnd, ABrokenVolumeOrAWrongPasswordWritesNothing) {
  struct CASE {
    const char* pcName;
    FV_FLAW eFlaw;
    std::string sPassword;
    int iExitStatus;
    const char* pcShown;
  };
  // The three broken volumes come with the right password and the wrong password comes with a
  // sound volume, so each case has one cause for its refusal. All volumes are 1800h bytes and fit
  // the area, which rules out the size message.
  const std::vector<CASE> asCases = {
      {"checksum wrong", FV_BAD_CHECKSUM, RIGHT_PASSWORD, 4, "Checksum error."},
      {"header longer than the payload", FV_HEADER_PAST_PAYLOAD, RIGHT_PASSWORD, 4, "Checksum error."},
      {"no file system GUID", FV_NO_GUID, RIGHT_PASSWORD, 4,
       "System BIOS is not BrenoxZYR and Profile region cannot be updated."},
      {"wrong password", FV_SOUND, "wrong", 44, "Incorrect password."},
  };
  for (const CASE& c : asCases) {
    SCOPED_TRACE(c.pcName);
    MakeTorvex();
    ExpectNothingWritten(Run(FirmwareVolume(m_sGuidLe, 0x1800, c.eFlaw), {"-PBI:0A", "-PWD:" + c.sPassword}),
                         c.iExitStatus, c.pcShown);
  }
}

}  // namespace
