/*
 * Checks how machine.ini is written, read and refused, and how a program finds its machine when
 * none has been opened for it. Some faults stop SimCreateMachine itself, others appear only when
 * SimOpenMachine lets the firmware parts read their keys, and in both cases the error text has to
 * point at the cause. Tests that depend on the environment, or in which the run ends itself, work
 * in a child process with stderr sent to a file.
 */
#include <fcntl.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "SimMachine.h"
#include "SimTestMachine.h"

using SettingsTest = SimTestMachine;

namespace {

std::string ReadText(const std::string& sPath) {
  std::ifstream sFile(sPath);
  std::stringstream sText;
  sText << sFile.rdbuf();
  return sText.str();
}

}  // namespace

TEST_F(SettingsTest, DosVersionAndCpuidComeFromMachineIni) {
  Open({"dos.version=5.50", "cpu.vendor=OtherMakerAB"});
  // The major version is in the high byte and the minor in the low one: 50 is 0x32, and the
  // default 0x070A is 7.10.
  EXPECT_EQ(MachineDosVersion(), 0x0532);
  uint32_t adwRegs[4];
  MachineCpuid(0, adwRegs);
  char acVendor[13] = {};
  std::memcpy(acVendor, &adwRegs[1], 4);
  // CPUID leaf 0 spreads the vendor name over EBX, EDX and ECX in that order, hence elements 1, 3
  // and 2.
  std::memcpy(acVendor + 4, &adwRegs[3], 4);
  std::memcpy(acVendor + 8, &adwRegs[2], 4);
  EXPECT_STREQ(acVendor, "OtherMakerAB");
  // The open machine is let go before its directory is removed; the next Open then makes a new one
  // with default settings.
  SimResetMachine();
  std::filesystem::remove_all(m_sDir);
  Open();
  EXPECT_EQ(MachineDosVersion(), 0x070A);
}

TEST_F(SettingsTest, HandWrittenIniIsReadWithoutRegardToCase) {
  std::filesystem::create_directories(m_sDir);
  // The map adds up to the size: 1 * 4096 + 16 * 256 = 8192. Only machine.ini is written here, so
  // flash.bin has to come from opening the machine.
  std::ofstream(m_sDir + "/machine.ini") << "; by hand\n[FLASH]\nsize = 8K\nBLOCKMAP=1x4k,16x256\n[smi]\nPORT = 60h\n";
  Reopen();
  EXPECT_EQ(SimMachineSettings().dwFlashSize, 8192u);
  EXPECT_EQ(SimMachineSettings().asBlockMap.size(), 2u);
  EXPECT_EQ(SimMachineSettings().wSmiPort, 0x60);
  EXPECT_EQ(std::filesystem::file_size(m_sDir + "/flash.bin"), 8192u);
  // A key that is not in the file gives the caller's fallback.
  EXPECT_EQ(SimMachineSetting("faults", "PowerCutAfterFlashWrites", "none"), "none");
}

TEST_F(SettingsTest, BadSettingsAreRefusedWithTheirKey) {
  struct CASE {
    const char* pcSetting;
    const char* pcMessagePart;
  } asCases[] = {
      {"flash.size=5000", "[Flash] Size"},
      {"flash.size=128M", "[Flash] Size"},
      {"flash.blockmap=2x4K", "add up to"},
      {"flash.blockmap=1024x4K,x", "COUNTxSIZE"},
      {"flash.size=8K", "add up to"},  // the default map is not recomputed for an explicit one below
      {"dos.version=seven", "[Dos] Version"},
      {"cpu.vendor=Short", "12 characters"},
      {"smi.port=0x10000", "[Smi] Port"},
      {"clock.mode=fast", "[Clock] Mode"},
      {"flash.size", "section.key=value"},
      {"machine.colour=red", "no such"},
  };
  for (const CASE& sCase : asCases) {
    std::vector<std::string> asSettings = {sCase.pcSetting};
    // 8K alone would get a default map that fits; the explicit 4x4K adds up to 16K and brings
    // about the mismatch.
    if (std::string(sCase.pcSetting) == "flash.size=8K") asSettings.push_back("flash.blockmap=4x4K");
    std::string sError;
    EXPECT_FALSE(SimCreateMachine(m_sDir, asSettings, &sError)) << sCase.pcSetting;
    EXPECT_NE(sError.find(sCase.pcMessagePart), std::string::npos) << sCase.pcSetting << ": " << sError;
    // A refused create leaves no machine.ini, which also lets the next case use the same
    // directory.
    EXPECT_FALSE(std::filesystem::exists(m_sDir + "/machine.ini"));
  }
}

// The firmware parts read their own keys when the machine opens: a value out of
// its field's range refuses the machine rather than being cut to fit.
TEST_F(SettingsTest, FirmwareKeysOutOfRangeRefuseTheMachineOnOpen) {
  struct CASE {
    const char* pcSetting;
    const char* pcMessagePart;
  } asCases[] = {
      {"rommap.regiontable=1:0:0x1000:0x100", "[RomMap] RegionTable"},  // an access beyond a byte
      {"rommap.platformregions=0xFF:0:0x1000", "[RomMap] PlatformRegions"},  // the end marker as a type
      {"rommap.private=0:0x1000:0:0", "[RomMap] Private"},               // four fields untyped
      {"rommap.regions=1:0x100000000:0x1000", "[RomMap] Regions"},       // an address beyond 32 bits
      {"reservedbuffer.size=9M", "[ReservedBuffer] Size"},
      {"session.levels=0x100", "[Session] Levels"},
  };
  for (const CASE& sCase : asCases) {
    std::string sError;
    // SimCreateMachine accepts these values and only opening refuses them, whereas the tool's
    // create command refuses such a value itself.
    ASSERT_TRUE(SimCreateMachine(m_sDir, {sCase.pcSetting}, &sError)) << sCase.pcSetting << ": " << sError;
    EXPECT_FALSE(SimOpenMachine(m_sDir, &sError)) << sCase.pcSetting;
    EXPECT_NE(sError.find(sCase.pcMessagePart), std::string::npos) << sCase.pcSetting << ": " << sError;
    SimResetMachine();
    std::filesystem::remove_all(m_sDir);
  }
  std::string sError;
  // 0xFF is the largest access value that fits a byte, right below the 0x100 refused above.
  ASSERT_TRUE(SimCreateMachine(m_sDir, {"rommap.regiontable=1:0:0x1000:0xFF"}, &sError)) << sError;
  EXPECT_TRUE(SimOpenMachine(m_sDir, &sError)) << sError;
}

// The default machine: made under XDG_STATE_HOME (or ~/.local/state) on the
// first machine call, named by one line on stderr, stdout untouched.
TEST_F(SettingsTest, DefaultMachineIsCreatedOnFirstUseAndNamedOnStderr) {
  struct CASE {
    const char* pcXdgStateHome;
    std::string sExpectedDir;
  } asCases[] = {
      {"xdg", m_sRoot + "/xdg/kavrit/machine"},
      {nullptr, m_sRoot + "/home/.local/state/kavrit/machine"},
  };
  for (const CASE& sCase : asCases) {
    std::string sErr = m_sRoot + "/stderr.txt";
    // The child keeps the changed environment, the redirected stderr and the opened default
    // machine out of the test process.
    int iStatus = RunInChild([&] {
      unsetenv("KAVRIT_MACHINE");
      setenv("HOME", (m_sRoot + "/home").c_str(), 1);
      // With no XDG_STATE_HOME the directory must come from HOME.
      if (sCase.pcXdgStateHome) {
        setenv("XDG_STATE_HOME", (m_sRoot + "/" + sCase.pcXdgStateHome).c_str(), 1);
      } else {
        unsetenv("XDG_STATE_HOME");
      }
      // stderr is redirected before the first machine call, since that call creates the machine
      // and prints the line. O_TRUNC drops the line of the previous case.
      int iFd = open(sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(iFd, STDERR_FILENO);
      // Two machine calls are made, yet the parent expects a single line: only the first may
      // announce the machine.
      bool bRight = MachineDosVersion() == 0x070A && MachinePortIn(0x80, 1) == 0xFF;
      _exit(bRight ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 0);
    EXPECT_TRUE(std::filesystem::exists(sCase.sExpectedDir + "/machine.ini"));
    EXPECT_TRUE(std::filesystem::exists(sCase.sExpectedDir + "/flash.bin"));
    std::string sLine = ReadText(sErr);
    EXPECT_EQ(std::count(sLine.begin(), sLine.end(), '\n'), 1) << sLine;
    EXPECT_NE(sLine.find(sCase.sExpectedDir), std::string::npos) << sLine;
  }
}

TEST_F(SettingsTest, KavritMachineWithoutMachineIniEndsTheRunWithAHint) {
  std::string sErr = m_sRoot + "/stderr.txt";
  std::filesystem::create_directories(m_sDir);
  int iStatus = RunInChild([&] {
    setenv("KAVRIT_MACHINE", m_sDir.c_str(), 1);
    int iFd = open(sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(iFd, STDERR_FILENO);
    // This call has to end the process; reaching the exit with 0 would mean that the run went on
    // without a machine.
    MachineDosVersion();
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(iStatus));
  EXPECT_EQ(WEXITSTATUS(iStatus), SIM_EXIT_NO_MACHINE);
  EXPECT_NE(ReadText(sErr).find("kavrit-machine create"), std::string::npos);
  // A directory named by the variable is not filled with a default machine.
  EXPECT_FALSE(std::filesystem::exists(m_sDir + "/machine.ini"));
}

// What create writes reads back as it was given: a value with a tab or a
// carriage return at an end keeps it, and a fault key that machine.ini would
// read back as a section or a comment is refused.
TEST_F(SettingsTest, MachineIniWrittenByCreateReadsBackAsGiven) {
  // Blanks, tabs and quotes at the ends are what reading an ini line could strip, so each name
  // puts one of them there.
  for (const std::string sName : {"\tTabbed", "Tabbed\t", "Returned\r", " spaced ", "\"quoted\""}) {
    std::filesystem::remove_all(m_sDir);
    std::string sError;
    ASSERT_TRUE(SimCreateMachine(m_sDir, {"machine.name=" + sName}, &sError)) << sError;
    // The settings are loaded from the file without opening the machine, so only writing and
    // reading are tested.
    SIM_SETTINGS sSettings;
    ASSERT_TRUE(SimLoadSettings(m_sDir, &sSettings, &sError)) << sError;
    EXPECT_EQ(sSettings.sName, sName);
  }
  // A leading bracket would start a section and a leading semicolon or hash a comment; a space
  // inside the name is refused as well.
  for (const char* pcSetting : {"faults.[x=y]", "faults.;x=1", "faults.#x=1", "faults.a b=1"}) {
    std::filesystem::remove_all(m_sDir);
    std::string sError;
    EXPECT_FALSE(SimCreateMachine(m_sDir, {pcSetting}, &sError)) << pcSetting;
    EXPECT_NE(sError.find("key name"), std::string::npos) << sError;
  }
}
