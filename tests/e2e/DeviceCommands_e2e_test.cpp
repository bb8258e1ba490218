// The commands that read or write what the platform keeps beside the flash
// (CMOS, the HDCP key, the OEM data area, the firmware's maps), run as a user
// runs them. None of them may touch the flash.
#include <sys/stat.h>

#include <string>

#include "e2e/CommandRun.h"

namespace {

// Process exit codes, written as plain numbers: a code renumbered in the program makes these tests
// fail.
constexpr int EXIT_FILE_ERROR = 3;
constexpr int EXIT_BAD_ID_FORMAT = 10;
constexpr int EXIT_READ_ROM_FAILED = 11;
constexpr int EXIT_OEM_AREA_NOT_FOUND = 13;
constexpr int EXIT_OVRIX_FAILED = 16;
constexpr int EXIT_BAD_ARGUMENT = 20;
constexpr int EXIT_HDCP_READ_FAILED = 29;
constexpr int EXIT_HDCP_VERIFY_FAILED = 31;
constexpr size_t CMOS_BYTES = 256;
constexpr size_t HDCP_KEY_BYTES = 446;

// Byte i is i * 7 + iSeed modulo 256, so seed 3 starts 3, 10, 17. Any 256 bytes in a row are all
// different, and two seeds below 256 that differ give different bytes at every position, so a
// shifted, partial or missing copy shows up in a comparison.
std::string Pattern(size_t nLength, int iSeed) {
  std::string s(nLength, '\0');
  for (size_t i = 0; i < nLength; i++) s[i] = static_cast<char>((i * 7 + static_cast<size_t>(iSeed)) & 0xFF);
  return s;
}

std::string Hex(const std::string& sBytes) {
  static const char acDigits[] = "0123456789ABCDEF";
  std::string s;
  // Taken as unsigned so that a byte of 80h or more does not become a negative index: A7h gives
  // "A7".
  for (unsigned char c : sBytes) {
    s += acDigits[c >> 4];
    s += acDigits[c & 0xF];
  }
  return s;
}

class DeviceCommandsEndToEnd : public CommandEndToEnd {
 protected:
  // Cmos and StoredKey read the machine's own files, so a check does not depend on what the
  // program reports.
  std::string Cmos() const { return ReadWholeFile(Machine() + "/cmos.bin"); }
  std::string StoredKey() const { return ReadWholeFile(Machine() + "/hdcp.bin"); }
  static mode_t ModeOf(const std::string& sPath) {
    struct stat s;
    // A missing file gives 0, which cannot pass for 0600. The mask drops the file type bits.
    return stat(sPath.c_str(), &s) == 0 ? (s.st_mode & 0777) : 0;
  }
};

// The CMOS file is the first bank (ports 70h/71h) then the second (72h/73h),
// the same order as the machine's cmos.bin.
TEST_F(DeviceCommandsEndToEnd, CmosIsSavedAndRestoredBankByBank) {
  MakeMachine();
  const std::string sSeeded = Pattern(CMOS_BYTES, 3);
  // Has to follow MakeMachine, which moves Machine() on to a new directory.
  WriteWholeFile(Machine() + "/cmos.bin", sSeeded);
  COMMAND_RUN s = Run({"cmos.sav", "-CR"});
  EXPECT_EQ(s.iExit, 0) << s.sScreen;
  EXPECT_TRUE(Shows(s.sScreen, "Read CMOS data success")) << s.sScreen;
  EXPECT_TRUE(ReadWholeFile(File("cmos.sav")) == sSeeded);

  // Seed 91 differs from seed 3 in every byte, so a bank left unwritten would be noticed.
  const std::string sRestore = Pattern(CMOS_BYTES, 91);
  WriteWholeFile(File("restore.sav"), sRestore);
  s = Run({"restore.sav", "-CW"});
  EXPECT_EQ(s.iExit, 0) << s.sScreen;
  EXPECT_TRUE(Shows(s.sScreen, "Write CMOS data success")) << s.sScreen;
  EXPECT_TRUE(Cmos() == sRestore);
  EXPECT_TRUE(Flash() == m_sFlashBefore);

  // With both asked only the read runs.
  s = Run({"both.sav", "-CR", "-CW"});
  EXPECT_EQ(s.iExit, 0) << s.sScreen;
  // both.sav does not exist before this run, so its content can only come from the read. It equals
  // sRestore because the run before put that into the CMOS.
  EXPECT_TRUE(ReadWholeFile(File("both.sav")) == sRestore);
  EXPECT_FALSE(Shows(s.sScreen, "Write CMOS Start"));
}

struct CMOS_REFUSAL {
  const char* pcName;
  std::vector<std::string> asArgs;
  int iExit;
  const char* pcShown;
};

TEST_F(DeviceCommandsEndToEnd, ABadCmosFileChangesNothing) {
  MakeMachine();
  const std::string sSeeded = Pattern(CMOS_BYTES, 5);
  WriteWholeFile(Machine() + "/cmos.bin", sSeeded);
  WriteWholeFile(File("short.sav"), Pattern(CMOS_BYTES - 1, 9));
  const std::vector<CMOS_REFUSAL> asCases = {
      {"a file one byte short", {"short.sav", "-CW"}, EXIT_FILE_ERROR, "Read file failed.  (path=\"short.sav\")"},
      {"a missing file", {"missing.sav", "-CW"}, EXIT_FILE_ERROR, "Open file failed.  (path=\"missing.sav\")"},
      {"no file name", {"-CR"}, EXIT_BAD_ARGUMENT, "Please enter the file name."},
  };
  // One machine serves every case: each must leave the CMOS as seeded, which is also the starting
  // state of the next.
  for (const CMOS_REFUSAL& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    COMMAND_RUN s = Run(sCase.asArgs);
    EXPECT_EQ(s.iExit, sCase.iExit) << s.sScreen;
    EXPECT_TRUE(Shows(s.sScreen, sCase.pcShown)) << s.sScreen;
    // The common tail of the read and the write success messages, so one check rules out both.
    EXPECT_FALSE(Shows(s.sScreen, "data success")) << s.sScreen;
    EXPECT_FALSE(Shows(s.sLog, "CMOS Write")) << "a CMOS byte was written";
    EXPECT_TRUE(Cmos() == sSeeded);
  }
}

// The key is a secret: its file only its owner may read, even one that was
// there before, and no byte run of it on the screen or in the log.
TEST_F(DeviceCommandsEndToEnd, TheHdcpKeyIsSavedPrivately) {
  MakeMachine();
  const std::string sKey = Pattern(HDCP_KEY_BYTES, 17);
  WriteWholeFile(Machine() + "/hdcp.bin", sKey);
  WriteWholeFile(File("key.bin"), "old");
  // The mode is set explicitly because the umask decides what a newly written file gets. The run
  // must then tighten 0644 to 0600 as well as replace the content.
  ASSERT_EQ(chmod(File("key.bin").c_str(), 0644), 0);
  COMMAND_RUN s = Run({"key.bin", "-RH"});
  EXPECT_EQ(s.iExit, 0) << s.sScreen;
  EXPECT_TRUE(Shows(s.sScreen, "Save HDCP key success!")) << s.sScreen;
  EXPECT_TRUE(ReadWholeFile(File("key.bin")) == sKey);
  EXPECT_EQ(ModeOf(File("key.bin")), 0600u);
  // Looks for the key both as raw bytes and as unseparated upper-case hex. The six bytes from
  // offset 100 would show as CDD4DBE2E9F0.
  for (const std::string& sText : {s.sScreen, s.sLog}) {
    EXPECT_FALSE(Shows(sText, sKey.substr(100, 12)));
    EXPECT_FALSE(Shows(sText, Hex(sKey.substr(100, 6))));
  }
  // The line break right after the name shows that nothing follows it on that log line.
  EXPECT_TRUE(Shows(s.sLog, "HDCP Read\n"));

  s = Run({"new-key.bin", "-RH"});
  EXPECT_EQ(ModeOf(File("new-key.bin")), 0600u);
  EXPECT_TRUE(Flash() == m_sFlashBefore);
}

struct HDCP_WRITE_CASE {
  const char* pcName;
  std::vector<std::string> asMachine;
  size_t nFileBytes;
  int iExit;
  const char* pcShown;
  bool bStored;  // the store holds the file's first 446 bytes afterwards
};

// The last two cases fail after the write. A store that alters the key ends in the verify error
// and does not match the file, while a failed read-back leaves the right key stored although the
// run reports an error.
TEST_F(DeviceCommandsEndToEnd, TheHdcpKeyIsWrittenAndReadBack) {
  const std::vector<HDCP_WRITE_CASE> asCases = {
      {"a key file", {}, HDCP_KEY_BYTES, 0, "Write HDCP key success", true},
      {"a longer file gives its first 446 bytes", {}, HDCP_KEY_BYTES + 50, 0, "Write HDCP key success", true},
      {"a short file, refused before the firmware", {}, HDCP_KEY_BYTES - 1, EXIT_FILE_ERROR,
       "Read file failed.  (path=\"key.bin\")", false},
      {"a store that keeps the key otherwise", {"faults.HdcpStoreDiffers=1"}, HDCP_KEY_BYTES,
       EXIT_HDCP_VERIFY_FAILED, "Verify HDCP key fail", false},
      {"a read-back that fails", {"faults.HdcpReadFail=0x24"}, HDCP_KEY_BYTES, EXIT_HDCP_READ_FAILED,
       "OVRIX failed.  (53h)", true},
  };
  for (const HDCP_WRITE_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    // Each case needs its own machine: the files share one pattern, so a key stored by an earlier
    // case would make a later write look successful.
    MakeMachine(sCase.asMachine);
    const std::string sFile = Pattern(sCase.nFileBytes, 33);
    WriteWholeFile(File("key.bin"), sFile);
    COMMAND_RUN s = Run({"key.bin", "-WH"});
    EXPECT_EQ(s.iExit, sCase.iExit) << s.sScreen;
    EXPECT_TRUE(Shows(s.sScreen, sCase.pcShown)) << s.sScreen;
    EXPECT_EQ(StoredKey() == sFile.substr(0, HDCP_KEY_BYTES), sCase.bStored);
    // A file of 445 bytes must be turned down before the write call reaches the log.
    if (sCase.nFileBytes < HDCP_KEY_BYTES) {
      EXPECT_FALSE(Shows(s.sLog, "HDCP Write")) << s.sLog;
    }
    EXPECT_FALSE(Shows(s.sLog, sFile.substr(200, 12)));
    EXPECT_TRUE(Flash() == m_sFlashBefore);
  }
}

// The OEM data area: serial number at 0 (10 bytes), GUID at 152 (8), UUID at
// 160 (16), in the ROM-map region of type 10.
class OemDataAreaEndToEnd : public DeviceCommandsEndToEnd {
 protected:
  // The flash is 4 MB and its window ends at 4 GB, so it starts at FFC00000h and the region at
  // FFC10000h lies 10000h into flash.bin.
  static constexpr size_t AREA_OFFSET = 0x10000;
  void MakeOemMachine(const char* pcSize) {
    MakeMachine({std::string("rommap.regions=10:0xFFC10000:") + pcSize});
    // The expected values come from this machine's random flash bytes, so they must be taken after
    // MakeMachine. In hex they are 20, 16 and 32 digits long.
    m_sSerial = Hex(m_sFlashBefore.substr(AREA_OFFSET, 10));
    m_sGuid = Hex(m_sFlashBefore.substr(AREA_OFFSET + 152, 8));
    m_sUuid = Hex(m_sFlashBefore.substr(AREA_OFFSET + 160, 16));
  }
  static std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  static std::string Changed(std::string s) {
    // Alters the last digit only, 7 to 0 or 0 to 1, so the value stays well-formed and fails in
    // the compare, not in the format check.
    s.back() = s.back() == '0' ? '1' : '0';
    return s;
  }
  std::string m_sSerial, m_sGuid, m_sUuid;
};

TEST_F(OemDataAreaEndToEnd, MatchingValuesAreConfirmedGuidFirst) {
  MakeOemMachine("0x1000");
  COMMAND_RUN s = Run({"-UU:" + Lower(m_sUuid), "-SE:" + m_sSerial, "-GU:" + m_sGuid});
  EXPECT_EQ(s.iExit, 0) << s.sScreen;
  const size_t nGuid = s.sScreen.find("Compare GUID O.K");
  const size_t nSerial = s.sScreen.find("Compare serial number O.K");
  const size_t nUuid = s.sScreen.find("Compare UUID O.K");
  ASSERT_NE(nGuid, std::string::npos) << s.sScreen;
  ASSERT_NE(nSerial, std::string::npos) << s.sScreen;
  ASSERT_NE(nUuid, std::string::npos) << s.sScreen;
  EXPECT_LT(nGuid, nSerial);
  EXPECT_LT(nSerial, nUuid);
  EXPECT_FALSE(Shows(s.sScreen, "Error:")) << s.sScreen;
  EXPECT_TRUE(Flash() == m_sFlashBefore);
}

TEST_F(OemDataAreaEndToEnd, AMismatchShowsBothValuesAndRecordsNoCode) {
  MakeOemMachine("0x1000");
  // The serial number matches, which shows that a failed GUID compare does not keep the next one
  // from running.
  COMMAND_RUN s = Run({"-GU:" + Changed(m_sGuid), "-SE:" + m_sSerial});
  EXPECT_EQ(s.iExit, 0) << s.sScreen;
  EXPECT_TRUE(Shows(s.sScreen, "Compare GUID failed.")) << s.sScreen;
  EXPECT_TRUE(Shows(s.sScreen, "Input  : " + Changed(m_sGuid))) << s.sScreen;
  EXPECT_TRUE(Shows(s.sScreen, "Current: " + m_sGuid)) << s.sScreen;
  EXPECT_TRUE(Shows(s.sScreen, "Compare serial number O.K")) << s.sScreen;
}

struct OEM_REFUSAL {
  const char* pcName;
  const char* pcRegionSize;
  std::string sOption;
  int iExit;
  const char* pcShown;
};

// The first three values break the format by one character each. The last is well-formed, but the
// UUID ends at 160 + 16 = 176 (B0h) and the region is only A8h bytes long, 8 too few.
TEST_F(OemDataAreaEndToEnd, BadInputsAndAShortAreaCompareNothing) {
  const std::vector<OEM_REFUSAL> asCases = {
      {"a serial number of 19 characters", "0x1000", "-SE:" + std::string(19, 'A'), EXIT_BAD_ID_FORMAT,
       "Serial number data length must be 10"},
      {"a GUID that is not hexadecimal", "0x1000", "-GU:0123456789ABCDEG", EXIT_BAD_ID_FORMAT,
       "GUID data length must be 8"},
      {"a UUID of 31 characters", "0x1000", "-UU:" + std::string(31, '0'), EXIT_BAD_ID_FORMAT,
       "Uuid data length must be 32"},
      // The UUID would lie past the region's end, in whatever follows it.
      {"an area too small for the UUID", "0xA8", "-UU:" + std::string(32, '0'), EXIT_OEM_AREA_NOT_FOUND,
       "OEM data area not found in current BIOS"},
  };
  for (const OEM_REFUSAL& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    MakeOemMachine(sCase.pcRegionSize);
    COMMAND_RUN s = Run({sCase.sOption});
    EXPECT_EQ(s.iExit, sCase.iExit) << s.sScreen;
    EXPECT_TRUE(Shows(s.sScreen, sCase.pcShown)) << s.sScreen;
    // Success and mismatch lines both begin with this word, so its absence means no compare was
    // reported.
    EXPECT_FALSE(Shows(s.sScreen, "Compare ")) << s.sScreen;
  }
  // An area in a block the chipset keeps locked cannot be read.
  MakeMachine({"rommap.regions=10:0xFFC10000:0x1000", "flash.melocked=0x10000:0x1000"});
  // Twenty zeros are a valid serial number, so the run gets past the format check and fails on the
  // locked block at flash offset 10000h.
  COMMAND_RUN s = Run({"-SE:" + std::string(20, '0')});
  EXPECT_EQ(s.iExit, EXIT_READ_ROM_FAILED) << s.sScreen;
  EXPECT_TRUE(Shows(s.sScreen, "Read ROM failed.")) << s.sScreen;
  EXPECT_FALSE(Shows(s.sScreen, "Compare ")) << s.sScreen;
  // No OEM Binary region at all.
  MakeMachine();
  s = Run({"-SE:" + std::string(20, '0')});
  EXPECT_EQ(s.iExit, EXIT_OEM_AREA_NOT_FOUND) << s.sScreen;
  EXPECT_TRUE(Shows(s.sScreen, "OEM data area not found in current BIOS")) << s.sScreen;
}

// The whole ROM map command counts as done either way, but a firmware that
// could not give the map does not end the run as a success.
TEST_F(DeviceCommandsEndToEnd, TheWholeRomMapShowsItsRecordsOrItsFailure) {
  // Types are decimal in the machine's setting but hexadecimal on the screen: 22 is shown as 16.
  MakeMachine({"rommap.wholemap=6:0xFFC20000:0x2000,22:0xFFC30000:0x1000"});
  COMMAND_RUN s = Run({"-RMP"});
  EXPECT_EQ(s.iExit, 0) << s.sScreen;
  EXPECT_TRUE(Shows(s.sScreen, " Type: 06, Size: 00002000, StartAddr: 0xFFC20000")) << s.sScreen;
  EXPECT_TRUE(Shows(s.sScreen, " Type: 16, Size: 00001000, StartAddr: 0xFFC30000")) << s.sScreen;

  MakeMachine({"faults.Smi1Eh=0x24"});
  s = Run({"-RMP"});
  EXPECT_EQ(s.iExit, EXIT_OVRIX_FAILED) << s.sScreen;
  EXPECT_TRUE(Shows(s.sScreen, "    SMI_GetWholeRomMap Not Support")) << s.sScreen;
  // Compares the second machine only, since MakeMachine renewed both the flash path and the saved
  // contents.
  EXPECT_TRUE(Flash() == m_sFlashBefore);
}

}  // namespace
