// Regions the host may not write, met by every writer of the real program on
// a simulated machine: the platform's region map (locked types, access 0, a
// descriptor without the write right) or the firmware alone ([Flash] MeLocked)
// keeps them; a locked ME region is skipped without a word, a locked BIOS
// region fails the update, and a region option for a region the platform
// lacks is refused before anything is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/E2eRun.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

constexpr uint32_t PART_SIZE = 0x400000;
constexpr uint32_t ROM_BASE = 0xFFC00000;
constexpr uint32_t BLOCK = 0x1000;
// The image builder's default descriptor: ME from 4K up to half the part, BIOS the upper half.
constexpr uint32_t ME_OFFSET = 0x1000;
constexpr uint32_t ME_SIZE = PART_SIZE / 2 - ME_OFFSET;
constexpr uint32_t BIOS_OFFSET = PART_SIZE / 2;
constexpr int EXIT_CONDITION_CHECK_FAILED = 42;
constexpr const char* MODEL = "KAVRIT-SIM";
constexpr const char* ME_LOCK_LINE = "State = ME lock (skip write rom)";
// Blocks a new image changes: one in the descriptor, two in the ME region, two in the BIOS region.
const std::vector<uint32_t> CHANGED = {0x0800, 0x2000, 0x100000, 0x300000, 0x3F0000};

using e2e::Count;
using e2e::RUN;

class LockedRegionsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { Settings(""); }

  void Settings(const std::string& sText) {
    WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n" + sText);
  }

  void Build(const std::string& sName, std::vector<std::string> asArgs) {
    asArgs.insert(asArgs.begin(), m_sWork.File(sName));
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  // old.bin and new.bin: descriptor images of the same contents (new.bin with
  // the CHANGED blocks and a newer version), the old one's descriptor made
  // with the arguments given.
  void BuildDescriptorImages(const std::vector<std::string>& asOldDescriptor = {}) {
    BuildVersioned("old", asOldDescriptor, "1.00.00", false);
    BuildVersioned("new", {}, "1.00.01", true);
  }

  // The same without a descriptor, for a part that has none.
  void BuildFlatImages() {
    for (const char* pcVersion : {"1.00.00", "1.00.01"}) {
      Build("image.bin", {"--kind", "bvdt", "--size", "4M", "--pattern", "random:7", "--product", MODEL, "--version",
                          pcVersion});
      (std::string(pcVersion) == "1.00.00" ? m_sOld : m_sNew) = ReadWholeFile(m_sWork.File("image.bin"));
    }
    for (uint32_t dwOffset : CHANGED) m_sNew.replace(dwOffset, 8, "CHANGED!");
    WriteWholeFile(m_sWork.File("new.bin"), m_sNew);
  }

  void BuildVersioned(const std::string& sName, std::vector<std::string> asDescriptor, const std::string& sVersion,
                      bool bChange) {
    asDescriptor.insert(asDescriptor.begin(), {"--kind", "descriptor", "--size", "4M", "--pattern", "random:7"});
    Build(sName + "-desc.bin", asDescriptor);
    if (bChange) {
      std::string s = ReadWholeFile(m_sWork.File(sName + "-desc.bin"));
      for (uint32_t dwOffset : CHANGED) s.replace(dwOffset, 8, "CHANGED!");
      WriteWholeFile(m_sWork.File(sName + "-desc.bin"), s);
    }
    Build(sName + ".bin",
          {"--kind", "bvdt", "--from", m_sWork.File(sName + "-desc.bin"), "--product", MODEL, "--version", sVersion});
    (bChange ? m_sNew : m_sOld) = ReadWholeFile(m_sWork.File(sName + ".bin"));
  }

  // A fresh machine with the given keys, holding old.bin.
  void MakeMachine(std::vector<std::string> asKeys) {
    ++m_iMachine;
    asKeys.insert(asKeys.begin(), {"create", Machine(), "reservedbuffer.enabled=0"});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    WriteWholeFile(Machine() + "/flash.bin", m_sOld);
  }

  RUN Run(const std::vector<std::string>& asArgs) { return e2e::RunOnMachine(m_sWork, Machine(), asArgs); }

  std::string Machine() const { return m_sWork.File("machine" + std::to_string(m_iMachine)); }
  std::string Flash() const { return ReadWholeFile(Machine() + "/flash.bin"); }
  std::string FirmwareState() const { return ReadWholeFile(Machine() + "/firmware.state"); }

  // The new image with [dwFrom, dwTo) as the old one holds it.
  std::string NewKeeping(uint32_t dwFrom, uint32_t dwTo) const {
    std::string s = m_sNew;
    s.replace(dwFrom, dwTo - dwFrom, m_sOld.substr(dwFrom, dwTo - dwFrom));
    return s;
  }

  bool AskedForTheReboot() const { return FirmwareState().find("CompleteAction=2\n") != std::string::npos; }

  TempDir m_sWork;
  std::string m_sOld, m_sNew;
  int m_iMachine = 0;
};

struct WRITER {
  const char* pcName;
  std::vector<std::string> asArgs;
  const char* pcSettings;  // platform.ini lines after [Log_file]
};

const std::vector<WRITER> ALL_WRITERS = {
    {"normal", {"new.bin"}, ""},
    {"normal, -DC", {"new.bin", "-DC"}, ""},
    {"direct", {"new.bin", "-DF"}, ""},
    {"direct, -DC", {"new.bin", "-DF", "-DC"}, ""},
    {"direct and no compare by platform.ini", {"new.bin"}, "[DirectFlash]\nEnable=1\n[Others]\nDisableCompare=1\n"},
};

// Whether the platform's map or the firmware alone keeps the ME region, and
// whether the compare reads it or not, every writer leaves it as it is, writes
// the rest and ends as a normal update.
TEST_F(LockedRegionsEndToEnd, EveryWriterLeavesALockedMeRegionAsItIsAndSucceeds) {
  struct LOCK {
    const char* pcName;
    std::vector<std::string> asOldDescriptor;
    std::vector<std::string> asMachine;
  };
  const std::vector<LOCK> asLocks = {
      {"[RomMap] LockedRegions", {}, {"rommap.LockedRegions=me"}},
      {"access 0 in [RomMap] PlatformRegions",
       {},
       {"rommap.PlatformRegions=0:0:0x1000,2:0x1000:0x1FF000:0,1:0x200000:0x200000"}},
      {"a descriptor without the write right", {"--access", "me=r"}, {}},
      {"[Flash] MeLocked", {}, {"flash.MeLocked=0x1000:0x1FF000"}},
  };
  for (const LOCK& sLock : asLocks) {
    BuildDescriptorImages(sLock.asOldDescriptor);
    for (const WRITER& sWriter : ALL_WRITERS) {
      SCOPED_TRACE(std::string(sLock.pcName) + ", " + sWriter.pcName);
      Settings(sWriter.pcSettings);
      MakeMachine(sLock.asMachine);
      RUN sRun = Run(sWriter.asArgs);
      EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
      EXPECT_TRUE(Flash() == NewKeeping(ME_OFFSET, ME_OFFSET + ME_SIZE)) << "the ME region or another block is wrong";
      EXPECT_EQ(Count(sRun.sLog, ME_LOCK_LINE), ME_SIZE / BLOCK);
      EXPECT_TRUE(AskedForTheReboot());
    }
  }
}

// A PFAT block is not sent when it touches a locked region; the other blocks
// are. A locked BIOS region refuses the PFAT update as any full update.
TEST_F(LockedRegionsEndToEnd, APfatBlockThatTouchesALockedRegionIsNotSent) {
  BuildDescriptorImages();
  Build("pfat.bin", {"--kind", "pfat", "--from", m_sWork.File("new.bin"), "--block-size", "16K"});
  MakeMachine({"pfat.Enable=1", "rommap.PlatformRegions=0:0:0x1000,2:0x1000:0x1FF000", "rommap.LockedRegions=me"});
  RUN sRun = Run({"pfat.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  // The 16 KB blocks up to 200000h all touch the ME region, the first one the descriptor too.
  EXPECT_TRUE(Flash() == NewKeeping(0, ME_OFFSET + ME_SIZE));
  MakeMachine({"pfat.Enable=1", "rommap.LockedRegions=bios"});
  sRun = Run({"pfat.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_CONDITION_CHECK_FAILED) << sRun.sResult.sStdout;
  EXPECT_TRUE(Flash() == m_sOld);
}

// The writers of a part of the part: a piece that reaches into a region the
// platform's map locks is refused before any write. Locked blocks of what was
// asked that only the firmware (or, for -PBI:, the map) keeps are skipped, the
// rest is written, and the run fails, for the request was not carried out.
TEST_F(LockedRegionsEndToEnd, UpdateBlockModeAndAreaWritesNeverEndZeroWithLockedBlocksOfTheirPiece) {
  BuildDescriptorImages();
  struct CASE {
    const char* pcName;
    std::vector<std::string> asArgs;
    std::vector<std::string> asMachine;
    std::string sFile;
  };
  constexpr uint32_t FROM = BIOS_OFFSET - 0x4000, TO = BIOS_OFFSET + 0x4000;
  const std::string sArea = m_sNew.substr(FROM, TO - FROM);
  MakeMachine({"rommap.LockedRegions=me"});
  RUN sRefused = Run({"new.bin", "-E:1FC000,8000,FFDFC000"});
  EXPECT_EQ(sRefused.sResult.iExitStatus, EXIT_CONDITION_CHECK_FAILED) << sRefused.sResult.sStdout;
  EXPECT_TRUE(Flash() == m_sOld);
  const std::vector<CASE> asCases = {
      {"-E: with -DC", {"new.bin", "-E:1FC000,8000,FFDFC000", "-DC"}, {"flash.MeLocked=0x1000:0x1FF000"}, ""},
      {"-PBI:", {"area.bin", "-PBI:20"}, {"rommap.LockedRegions=me", "rommap.Regions=0x20:0xFFDFC000:0x8000"}, sArea},
  };
  for (const CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    if (!sCase.sFile.empty()) WriteWholeFile(m_sWork.File("area.bin"), sCase.sFile);
    MakeMachine(sCase.asMachine);
    RUN sRun = Run(sCase.asArgs);
    EXPECT_EQ(sRun.sResult.iExitStatus, 5) << sRun.sResult.sStdout << sRun.sLog;
    EXPECT_NE(sRun.sResult.sStdout.find("4 block(s) asked for are locked and were not written"), std::string::npos)
        << sRun.sResult.sStdout;
    std::string sExpected = m_sOld;
    sExpected.replace(BIOS_OFFSET, TO - BIOS_OFFSET, m_sNew.substr(BIOS_OFFSET, TO - BIOS_OFFSET));
    EXPECT_TRUE(Flash() == sExpected);
    EXPECT_EQ(Count(sRun.sLog, ME_LOCK_LINE), (BIOS_OFFSET - FROM) / BLOCK);
    EXPECT_FALSE(AskedForTheReboot());
  }
}

// A BIOS region the platform's map gives the host no right to write: a full
// update, by any writer, and -BIOS are refused before any write; -ME, which
// does not ask for it, goes on.
TEST_F(LockedRegionsEndToEnd, ABiosRegionThePlatformLocksIsRefusedBeforeAnyWrite) {
  struct LOCK {
    const char* pcName;
    std::vector<std::string> asOldDescriptor;
    std::vector<std::string> asMachine;
  };
  const std::vector<LOCK> asLocks = {
      {"a descriptor without the write right", {"--access", "bios=r"}, {}},
      {"[RomMap] LockedRegions", {}, {"rommap.LockedRegions=bios"}},
  };
  std::vector<WRITER> asWriters = ALL_WRITERS;
  asWriters.push_back({"-BIOS", {"new.bin", "-BIOS"}, ""});
  for (const LOCK& sLock : asLocks) {
    BuildDescriptorImages(sLock.asOldDescriptor);
    for (const WRITER& sWriter : asWriters) {
      SCOPED_TRACE(std::string(sLock.pcName) + ", " + sWriter.pcName);
      Settings(sWriter.pcSettings);
      MakeMachine(sLock.asMachine);
      RUN sRun = Run(sWriter.asArgs);
      EXPECT_EQ(sRun.sResult.iExitStatus, EXIT_CONDITION_CHECK_FAILED) << sRun.sResult.sStdout;
      EXPECT_NE(sRun.sResult.sStdout.find("Current BIOS region does not have full access rights. (BIOS)"),
                std::string::npos)
          << sRun.sResult.sStdout;
      EXPECT_TRUE(Flash() == m_sOld);
      EXPECT_EQ(Count(sRun.sLog, "OVRIX 15h") + Count(sRun.sLog, "OVRIX 51h"), 0u);
      EXPECT_FALSE(AskedForTheReboot());
    }
    SCOPED_TRACE(std::string(sLock.pcName) + ", -ME");
    Settings("");
    MakeMachine(sLock.asMachine);
    RUN sRun = Run({"new.bin", "-ME"});
    EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
    std::string sExpected = m_sOld;
    sExpected.replace(ME_OFFSET, ME_SIZE, m_sNew.substr(ME_OFFSET, ME_SIZE));
    EXPECT_TRUE(Flash() == sExpected);
  }
}

// BIOS blocks that only the firmware keeps (its 2Ah answers, the map saying
// nothing) leave the update undone: every writer writes what it can, then the
// run fails with the count and no reboot.
TEST_F(LockedRegionsEndToEnd, BiosBlocksTheFirmwareKeepsFailTheUpdate) {
  BuildDescriptorImages();
  constexpr uint32_t LOCKED = 0x300000, LOCKED_SIZE = 2 * BLOCK;
  for (const WRITER& sWriter : ALL_WRITERS) {
    SCOPED_TRACE(sWriter.pcName);
    Settings(sWriter.pcSettings);
    MakeMachine({"flash.MeLocked=0x300000:0x2000"});
    RUN sRun = Run(sWriter.asArgs);
    EXPECT_NE(sRun.sResult.iExitStatus, 0);
    EXPECT_NE(sRun.sResult.sStdout.find("2 block(s) of the BIOS region are locked and were not written"),
              std::string::npos)
        << sRun.sResult.sStdout;
    EXPECT_TRUE(Flash() == NewKeeping(LOCKED, LOCKED + LOCKED_SIZE));
    EXPECT_NE(FirmwareState().find("CompleteCount=1\n"), std::string::npos) << FirmwareState();
    EXPECT_FALSE(AskedForTheReboot());
  }
}

// A region option for a region the platform's map does not have would write
// nothing and call that an update.
TEST_F(LockedRegionsEndToEnd, ARegionOptionForARegionThePlatformLacksIsRefused) {
  struct CASE {
    const char* pcName;
    bool bDescriptor;
    std::vector<std::string> asMachine;
    const char* pcOption;
    const char* pcShown;
  };
  const std::vector<CASE> asCases = {
      {"-BIOS on a part without a descriptor", false, {}, "-BIOS", "Current region not found. (BIOS)"},
      {"-ME on a part without a descriptor", false, {}, "-ME", "Current region not found. (ME)"},
      {"-GBE on a part whose map has no GbE region", true, {}, "-GBE", "Current region not found. (GBE)"},
  };
  for (const CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    if (sCase.bDescriptor) {
      BuildDescriptorImages();
    } else {
      BuildFlatImages();
    }
    MakeMachine(sCase.asMachine);
    RUN sRun = Run({"new.bin", sCase.pcOption});
    EXPECT_NE(sRun.sResult.iExitStatus, 0);
    EXPECT_NE(sRun.sResult.sStdout.find(sCase.pcShown), std::string::npos) << sRun.sResult.sStdout;
    EXPECT_TRUE(Flash() == m_sOld);
    EXPECT_EQ(Count(sRun.sLog, "OVRIX 15h"), 0u);
    EXPECT_FALSE(AskedForTheReboot());
  }
}

}  // namespace
