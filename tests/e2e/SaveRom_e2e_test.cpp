// -O and -G save what the flash holds: the whole part, or with [Region] BIOS
// only the BIOS region. A save that cannot be made whole leaves no file that
// looks like a good copy, and never touches the flash.
#include <sys/stat.h>

#include <sstream>
#include <string>

#include "e2e/CommandRun.h"

namespace {

constexpr int EXIT_READ_ROM_FAILED = 11;
constexpr int EXIT_OVRIX_FAILED = 16;
constexpr int EXIT_FLASH_PART_INFO_FAILED = 28;
constexpr int EXIT_FILE_ERROR = 3;
// 64 KB reads need a buffer larger than the session's command part: DOS memory.
const std::vector<std::string> DOS_MEMORY = {"session.enabled=0", "reservedbuffer.enabled=0"};

class SaveRomEndToEnd : public CommandEndToEnd {
 protected:
  std::vector<std::string> With(std::vector<std::string> asKeys, const std::vector<std::string>& asMore) {
    asKeys.insert(asKeys.end(), asMore.begin(), asMore.end());
    return asKeys;
  }
};

TEST_F(SaveRomEndToEnd, TheWholePartIsSavedByteForByte) {
  for (const char* pcOption : {"-O", "-G"}) {
    SCOPED_TRACE(pcOption);
    MakeMachine(With(DOS_MEMORY, {"flash.blockmap=16x4K,63x64K"}));
    COMMAND_RUN s = Run({"saved.bin", pcOption});
    EXPECT_EQ(s.iExit, 0) << s.sScreen;
    EXPECT_TRUE(Shows(s.sScreen, "Save ROM file saved.bin Complete!")) << s.sScreen;
    EXPECT_TRUE(ReadWholeFile(File("saved.bin")) == m_sFlashBefore) << "the file is not the flash";
    EXPECT_TRUE(Flash() == m_sFlashBefore);
    EXPECT_FALSE(Shows(s.sLog, "OVRIX 15h"));
  }
}

// A block the chipset keeps locked cannot be read: the copy holds zeros there
// and the user is told that part of it is not the flash.
TEST_F(SaveRomEndToEnd, ALockedMeBlockIsSavedAsZerosWithAWarning) {
  MakeMachine({"flash.melocked=0x10000:0x2000"});
  COMMAND_RUN s = Run({"saved.bin", "-O"});
  EXPECT_EQ(s.iExit, 0) << s.sScreen;
  EXPECT_TRUE(Shows(s.sScreen, "ME is locked. The ME region of the saved file is invalid.")) << s.sScreen;
  std::string sExpected = m_sFlashBefore;
  sExpected.replace(0x10000, 0x2000, 0x2000, '\0');
  EXPECT_TRUE(ReadWholeFile(File("saved.bin")) == sExpected);

  // The BIOS region alone, with a locked block inside it: the same warning.
  Settings("[Region]\nBIOS=1\n");
  MakeMachine({"flash.melocked=0x210000:0x1000", "rommap.regiontable=1:0x200000:0x200000"});
  s = Run({"bios.bin", "-O"});
  EXPECT_EQ(s.iExit, 0) << s.sScreen;
  EXPECT_TRUE(Shows(s.sScreen, "ME is locked. The ME region of the saved file is invalid.")) << s.sScreen;
  sExpected = m_sFlashBefore.substr(0x200000, 0x200000);
  sExpected.replace(0x10000, 0x1000, 0x1000, '\0');
  EXPECT_TRUE(ReadWholeFile(File("bios.bin")) == sExpected);
}

struct REGION_CASE {
  const char* pcName;
  const char* pcRegionTable;
  size_t nOffset, nSize;
  const char* pcFirstBlock;
};

TEST_F(SaveRomEndToEnd, TheBiosRegionAloneIsSavedFromItsFirstBlock) {
  Settings("[Region]\nBIOS=1\n");
  const std::vector<REGION_CASE> asCases = {
      {"whole 64 KB blocks", "0:0:0x1000,1:0x200000:0x200000", 0x200000, 0x200000, "Reading Block at FFE00000h"},
      {"a region that ends inside a block", "1:0x200000:0x1F8800", 0x200000, 0x1F8800, "Reading Block at FFE00000h"},
      {"a region at the part's start", "1:0:0x10000", 0, 0x10000, "Reading Block at FFC00000h"},
  };
  for (const REGION_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    MakeMachine(With(DOS_MEMORY, {"flash.blockmap=64x64K", "record.calls=1",
                                  std::string("rommap.regiontable=") + sCase.pcRegionTable}));
    COMMAND_RUN s = Run({"bios.bin", "-O"});
    EXPECT_EQ(s.iExit, 0) << s.sScreen;
    EXPECT_TRUE(Shows(s.sScreen, "Save BIOS region to file bios.bin Complete!")) << s.sScreen;
    EXPECT_TRUE(Shows(s.sScreen, sCase.pcFirstBlock)) << s.sScreen;
    EXPECT_TRUE(ReadWholeFile(File("bios.bin")) == m_sFlashBefore.substr(sCase.nOffset, sCase.nSize));
    EXPECT_TRUE(Flash() == m_sFlashBefore);
    // Hook point 1 when the interface is up, then 1, 2 and 0 round the read,
    // then the run's own end.
    std::string sHooks;
    std::istringstream sCalls(ReadWholeFile(Machine() + "/calls.txt"));
    for (std::string sLine; std::getline(sCalls, sLine);) {
      if (sLine.rfind("1F ", 0) == 0) sHooks += sLine.substr(3) + ",";
    }
    EXPECT_EQ(sHooks, "1,1,2,0,0,");
  }
}

struct FAILED_SAVE_CASE {
  const char* pcName;
  std::vector<std::string> asMachine;
  const char* pcSettings;
  int iExit;
  const char* pcShown;
};

// A save that fails leaves the file named as it was: a copy made earlier is
// not truncated by a read that then fails.
TEST_F(SaveRomEndToEnd, AFailedSaveLeavesTheFileAsItWas) {
  const std::vector<FAILED_SAVE_CASE> asCases = {
      {"whole part, every read fails", {"faults.Smi14h=0x24"}, "", EXIT_OVRIX_FAILED, "Read ROM failed."},
      {"BIOS region, every read fails",
       {"faults.Smi14h=0x24", "rommap.regiontable=1:0x200000:0x200000"},
       "[Region]\nBIOS=1\n",
       EXIT_OVRIX_FAILED,
       "Read ROM failed."},
      {"BIOS region off every block start",
       {"flash.blockmap=64x64K", "rommap.regiontable=1:0x201000:0x100000", "session.enabled=0",
        "reservedbuffer.enabled=0"},
       "[Region]\nBIOS=1\n",
       EXIT_READ_ROM_FAILED,
       "Error! BIOS region not found!"},
      // The read asks for 20 map entries; the region starts at the 25th.
      {"BIOS region past the map the read asks for",
       {"flash.blockmap=1x4K,1x8K,1x4K,1x8K,1x4K,1x8K,1x4K,1x8K,1x4K,1x8K,1x4K,1x8K,1x4K,1x8K,1x4K,1x8K,1x4K,1x8K,"
        "1x4K,1x8K,1x4K,1x8K,1x4K,1x8K,1x3952K",
        "rommap.regiontable=1:0x24000:0x3DC000"},
       "[Region]\nBIOS=1\n",
       EXIT_READ_ROM_FAILED,
       "Error! BIOS region not found!"},
      {"no part layout", {"faults.Smi13h=0x23"}, "", EXIT_FLASH_PART_INFO_FAILED,
       "Cannot get flash part information."},
  };
  for (const FAILED_SAVE_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    MakeMachine(sCase.asMachine);
    Settings(sCase.pcSettings);
    WriteWholeFile(File("saved.bin"), "an earlier copy");
    COMMAND_RUN s = Run({"saved.bin", "-O"});
    EXPECT_EQ(s.iExit, sCase.iExit) << s.sScreen;
    EXPECT_TRUE(Shows(s.sScreen, sCase.pcShown)) << s.sScreen;
    EXPECT_FALSE(Shows(s.sScreen, "Complete!")) << s.sScreen;
    EXPECT_EQ(ReadWholeFile(File("saved.bin")), "an earlier copy");
    EXPECT_TRUE(Flash() == m_sFlashBefore);
  }
}

// The layout is asked for before every command, but only the save reports
// its failure, in its own words: no firmware error and no code of its own.
TEST_F(SaveRomEndToEnd, AMissingLayoutIsReportedOnlyByTheSave) {
  MakeMachine({"faults.Smi13h=0x23"});
  COMMAND_RUN s = Run({"saved.bin", "-O"});
  EXPECT_EQ(s.iExit, EXIT_FLASH_PART_INFO_FAILED);
  EXPECT_FALSE(Shows(s.sScreen, "OVRIX failed.")) << s.sScreen;
  // The completion is sent with no after-flash action.
  EXPECT_TRUE(Shows(ReadWholeFile(Machine() + "/firmware.state"), "CompleteAction=0\n"));

  s = Run({"key.bin", "-RH"});
  EXPECT_EQ(s.iExit, 0) << s.sScreen;
  EXPECT_FALSE(Shows(s.sScreen, "OVRIX failed.")) << s.sScreen;
  EXPECT_EQ(ReadWholeFile(File("key.bin")).size(), 446u);
}

// A full disk shows as a short write or a failed close: the command fails
// without its success line. /dev/full stands for the disk; being no regular
// file, it is not removed.
TEST_F(SaveRomEndToEnd, AShortWriteFailsTheSave) {
  struct stat sBefore;
  ASSERT_EQ(stat("/dev/full", &sBefore), 0);
  Settings("");
  for (const char* pcSettings : {"", "[Region]\nBIOS=1\n"}) {
    SCOPED_TRACE(pcSettings);
    MakeMachine({"rommap.regiontable=1:0x200000:0x200000"});
    Settings(pcSettings);
    COMMAND_RUN s = Run({"/dev/full", "-O"});
    EXPECT_NE(s.iExit, 0);
    EXPECT_TRUE(Shows(s.sScreen, "Open file failed.  (path=\"/dev/full\")")) << s.sScreen;
    EXPECT_FALSE(Shows(s.sScreen, "Complete!")) << s.sScreen;
  }
  struct stat sAfter;
  ASSERT_EQ(stat("/dev/full", &sAfter), 0);
  EXPECT_TRUE(S_ISCHR(sAfter.st_mode));
}

// A file size limit stops the write half way: the part of the copy that was
// written must not stay behind as if it were the flash.
TEST_F(SaveRomEndToEnd, AWriteCutShortRemovesThePartialFile) {
  MakeMachine();
  Settings("");
  // 1024 blocks of 512 bytes: the log fits, the 4 MB copy does not.
  const std::string sScript = "trap '' XFSZ; ulimit -f 1024; exec \"$0\" \"$@\"";
  PROGRAM_RESULT s = RunProgram("/bin/sh", {"-c", sScript, KAVRIT_EXE, "saved.bin", "-O"},
                                {{"KAVRIT_MACHINE", Machine()}}, m_sWork.Path());
  EXPECT_EQ(s.iExitStatus, EXIT_FILE_ERROR) << s.sStdout;
  EXPECT_TRUE(Shows(s.sStdout, "Open file failed.  (path=\"saved.bin\")")) << s.sStdout;
  EXPECT_FALSE(Shows(s.sStdout, "Complete!")) << s.sStdout;
  EXPECT_FALSE(FileExists(File("saved.bin")));
  EXPECT_TRUE(Flash() == m_sFlashBefore);
}

}  // namespace
