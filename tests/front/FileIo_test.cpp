#include "base/FileIoBrick.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/CommFunc.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "Sim.h"
#include "support/TempDir.h"

namespace {

class FileIoTest : public ::testing::Test {
 protected:
  // The settings are cleared before the log is opened, so it gets its default name, the one Log()
  // reads. Members are constructed before SetUp runs, so the temporary directory already exists at
  // this point.
  void SetUp() override {
    ResetLogState();
    ResetReturnCode();
    g_sIniValue = INI_VALUE{};
    ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
    SimStartScreenCapture();
    SimClearScreenText();
  }
  void TearDown() override {
    SimStopScreenCapture();
    SimClearScreenText();
    ResetLogState();
    ResetReturnCode();
  }
  std::string Log() {
    // Log lines may still be in the stream's buffer, so they are flushed before the file is read
    // from disk.
    fflush(g_pLogFile);
    return ReadWholeFile(LOG_DEFAULT_FILE_NAME);
  }
  // Loads and checks that a failure leaves the out parameters as they were.
  bool Load(const std::string& sPath, BYTE byFlags) {
    // The pointer is aimed at a member byte that no loader could return, and the size at an
    // unlikely value, so any write to either on failure is noticed.
    m_pbyBuffer = reinterpret_cast<BYTE*>(&m_bySentinel);
    m_dwSize = 0xABCD;
    bool bLoaded = LoadFileToBufferEx(sPath.c_str(), &m_pbyBuffer, &m_dwSize, byFlags);
    if (!bLoaded) {
      EXPECT_EQ(m_pbyBuffer, reinterpret_cast<BYTE*>(&m_bySentinel));
      EXPECT_EQ(m_dwSize, 0xABCDu);
    }
    return bLoaded;
  }
  static std::string Screen() { return SimScreenText(); }
  static bool ShownOnce(const std::string& sText) {
    size_t nAt = Screen().find(sText);
    // The second search starts one character after the first hit, so a repeated report fails the
    // check as well as a missing one.
    return nAt != std::string::npos && Screen().find(sText, nAt + 1) == std::string::npos;
  }
  std::string Loaded() const { return std::string(reinterpret_cast<const char*>(m_pbyBuffer), m_dwSize); }
  // To be called after a successful load. After a failed one the pointer still refers to the
  // sentinel member, which is not heap memory.
  void FreeLoaded() { FreeMemAndNull(&m_pbyBuffer); }

  TempDir m_sDir{true};
  BYTE m_bySentinel = 0;
  BYTE* m_pbyBuffer = nullptr;
  DWORD m_dwSize = 0;
};

TEST_F(FileIoTest, MissingFileWithoutReportIsSilent) {
  EXPECT_FALSE(Load("absent.ini", 0));
  // Asking for the success message alone must not turn on the failure report.
  EXPECT_FALSE(Load("absent.ini", LOAD_FILE_ANNOUNCE_SUCCESS));
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Screen(), "");
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

TEST_F(FileIoTest, MissingFileReportedRecordsFileNotFound) {
  EXPECT_FALSE(Load("absent.rom", LOAD_FILE_REPORT_FAILURE));
  EXPECT_EQ(Log(), "file not found (absent.rom)\n");
  EXPECT_TRUE(ShownOnce(" (path=\"absent.rom\")\n")) << Screen();
  EXPECT_EQ(GetReturnCode(), GetConfiguredReturnCode(ERROR_CLASS_FILE_NOT_FOUND));
}

TEST_F(FileIoTest, EmptyFileIsRefusedAndLoggedWhateverTheFlags) {
  WriteWholeFile("empty.ini", "");
  // The four values cover each combination of the two load flags. The flags decide just the screen
  // message; the log gets its line all four times.
  for (BYTE byFlags : {0, 1, 2, 3}) {
    ResetReturnCode();
    SimClearScreenText();
    EXPECT_FALSE(Load("empty.ini", byFlags));
    EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);  // no error class for an empty file
    if (byFlags & LOAD_FILE_REPORT_FAILURE) {
      EXPECT_TRUE(ShownOnce("  (empty.ini)\n")) << Screen();
    } else {
      EXPECT_EQ(Screen(), "");
    }
  }
  EXPECT_EQ(Log(), "file length is zero\nfile length is zero\nfile length is zero\nfile length is zero\n");
}

TEST_F(FileIoTest, LoadsExactlyTheFile) {
  // The sizes are a single byte and values on, just past and well beyond a 4096-byte boundary. The
  // contents include zero bytes, so a loader that treated the file as text would fail.
  for (size_t nSize : {1u, 4096u, 4097u, 10000u}) {
    std::string sContents(nSize, '\0');
    for (size_t i = 0; i < nSize; ++i) sContents[i] = static_cast<char>(i * 7);
    WriteWholeFile("image.bin", sContents);
    SimClearScreenText();
    ASSERT_TRUE(Load("image.bin", LOAD_FILE_REPORT_FAILURE | LOAD_FILE_ANNOUNCE_SUCCESS)) << nSize;
    EXPECT_TRUE(ShownOnce(" (path=\"image.bin\")\n")) << Screen();
    EXPECT_EQ(m_dwSize, nSize);
    EXPECT_EQ(Loaded(), sContents);
    FreeLoaded();
  }
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

// An offered load serves the next load of the same unchanged file; a file
// changed in any way since (rewritten in place with the same size, replaced)
// is read again, and a load of another file leaves the offer.
TEST_F(FileIoTest, AnOfferedLoadServesOnlyTheSameUnchangedFile) {
  const std::string sFirst(5000, 'a');
  const std::string sSecond(5000, 'b');
  struct {
    const char* pcName;
    void (*pfnChange)(const std::string& sNew);
    bool bUnchanged;
  } aCases[] = {
      {"unchanged", [](const std::string&) {}, true},
      {"rewritten in place",
       [](const std::string& sNew) {
         WriteWholeFile("image.bin", sNew);
         // A clock of coarse ticks could give the rewrite the old time; a later edit has a later one.
         struct stat sStat;
         ASSERT_EQ(stat("image.bin", &sStat), 0);
         struct timespec asTimes[2] = {sStat.st_atim, sStat.st_mtim};
         asTimes[1].tv_sec += 1;
         ASSERT_EQ(utimensat(AT_FDCWD, "image.bin", asTimes, 0), 0);
       },
       false},
      {"replaced", [](const std::string& sNew) {
         WriteWholeFile("image.new", sNew);
         ASSERT_EQ(std::rename("image.new", "image.bin"), 0);
       }, false},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.pcName);
    WriteWholeFile("image.bin", sFirst);
    WriteWholeFile("other.bin", "other");
    ASSERT_TRUE(Load("image.bin", 0));
    OfferLoadedFile(m_pbyBuffer);
    c.pfnChange(sSecond);
    ASSERT_TRUE(Load("other.bin", 0));
    EXPECT_EQ(Loaded(), "other");
    FreeLoaded();
    ASSERT_TRUE(Load("image.bin", 0));
    EXPECT_EQ(Loaded(), c.bUnchanged ? sFirst : sSecond);
    FreeLoaded();
  }
  // A buffer this loader did not hand out is freed, never served. The last
  // load's buffer stays alive meanwhile, so the foreign one cannot reuse its
  // address whatever the allocator did before.
  ASSERT_TRUE(Load("image.bin", 0));
  BYTE* pbyForeign = static_cast<BYTE*>(ZYRMalloc(5000));
  std::memset(pbyForeign, 'x', 5000);
  OfferLoadedFile(pbyForeign);
  FreeLoaded();
  ASSERT_TRUE(Load("image.bin", 0));
  EXPECT_EQ(Loaded(), sSecond);
  FreeLoaded();
}

TEST_F(FileIoTest, TextBufferOverload) {
  WriteWholeFile("platform.ini", "[UI]\nSilent=1\n");
  char* pcText = nullptr;
  DWORD dwSize = 0;
  ASSERT_TRUE(LoadFileToBufferEx("platform.ini", &pcText, &dwSize, 0));
  EXPECT_EQ(Screen(), "");
  EXPECT_EQ(std::string(pcText, dwSize), "[UI]\nSilent=1\n");
  FreeMemAndNull(&pcText);
}

// A file that opens but cannot be read whole is not returned as loaded.
TEST_F(FileIoTest, UnreadableFileIsNotLoaded) {
  // A directory can be opened for reading on Linux, but reading from it fails, which reaches the
  // error path after a successful open.
  ASSERT_EQ(mkdir("folder", 0755), 0);
  EXPECT_FALSE(Load("folder", 0));
  EXPECT_EQ(Screen(), "");
  EXPECT_FALSE(Load("folder", LOAD_FILE_REPORT_FAILURE));
  EXPECT_TRUE(ShownOnce(" (path=\"folder\")\n")) << Screen();
  EXPECT_NE(Log().find("(folder)"), std::string::npos);
}

TEST_F(FileIoTest, WriteCreatesAppendsAndReplaces) {
  const BYTE abyOne[] = {'o', 'n', 'e'};
  const BYTE abyTwo[] = {'t', 'w', 'o'};
  // The last argument chooses between appending, with false, and replacing, with true. Both create
  // a missing file, but not a missing directory.
  EXPECT_TRUE(WriteBufferToFile("out.bin", abyOne, sizeof(abyOne), false));
  EXPECT_EQ(ReadWholeFile("out.bin"), "one");
  EXPECT_TRUE(WriteBufferToFile("out.bin", abyTwo, sizeof(abyTwo), false));
  EXPECT_EQ(ReadWholeFile("out.bin"), "onetwo");
  EXPECT_TRUE(WriteBufferToFile("out.bin", abyTwo, sizeof(abyTwo), true));
  EXPECT_EQ(ReadWholeFile("out.bin"), "two");
  EXPECT_FALSE(WriteBufferToFile("no-such-dir/out.bin", abyOne, sizeof(abyOne), true));
}

TEST_F(FileIoTest, FailedWriteIsReportedAndKeepsTheCopySource) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Writes to /dev/full fail for lack of space. The data is large so that it is unlikely to fit
  // whole in a stream buffer.
  std::string sData(100000, 'd');
  EXPECT_FALSE(WriteBufferToFile("/dev/full", reinterpret_cast<const BYTE*>(sData.data()),
                                 static_cast<DWORD>(sData.size()), true));
  WriteWholeFile("source.bin", sData);
  // The destination comes first, then the source. Although deletion is requested, the source must
  // survive because the copy did not succeed.
  EXPECT_FALSE(CopyFileEx("/dev/full", "source.bin", true));
  EXPECT_EQ(ReadWholeFile("source.bin"), sData);
}

TEST_F(FileIoTest, CopyAppendsAndDeletesTheSourceAfterwards) {
  WriteWholeFile("dest.bin", "head-");
  WriteWholeFile("source.bin", "body");
  EXPECT_TRUE(CopyFileEx("dest.bin", "source.bin", false));
  EXPECT_EQ(ReadWholeFile("dest.bin"), "head-body");
  EXPECT_TRUE(FileExists("source.bin"));
  EXPECT_TRUE(CopyFileEx("dest.bin", "source.bin", true));
  EXPECT_EQ(ReadWholeFile("dest.bin"), "head-bodybody");
  EXPECT_FALSE(FileExists("source.bin"));
  // The previous copy deleted the source, so this one fails with the file-not-found class.
  EXPECT_FALSE(CopyFileEx("dest.bin", "source.bin", true));
  EXPECT_EQ(GetReturnCode(), GetConfiguredReturnCode(ERROR_CLASS_FILE_NOT_FOUND));
}

}  // namespace
