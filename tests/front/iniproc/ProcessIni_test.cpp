// The settings of a run put together: which of an option and a setting wins,
// the message overrides, the log and the multi-image path.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "front/ArgParse.h"
#include "base/ArgValue.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/CommFunc.h"
#include "front/MultiImage.h"
#include "base/ReturnCode.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "base/iniproc/PlatformIni.h"
#include "front/iniproc/ProcessIni.h"
#include "support/ConsoleScreen.h"
#include "support/TempDir.h"

namespace {

// Works on the process-wide argument and settings records, because ProcessIni and the message
// functions share them. Only the settings text belongs to the fixture.
class ProcessIniTest : public ConsoleScreenTest {
 protected:
  void SetUp() override {
    ConsoleScreenTest::SetUp();
    ResetReturnCode();
    InitArgRecord(nullptr, &g_sArgValue);
    // Also writes defaults into the argument record, so it has to follow InitArgRecord.
    InitDefaultSettings(&g_sArgValue, &g_sIniValue);
    // msg_eng.ini is looked up by appending its name to this directory, hence the closing slash.
    // Each test thus sees only the message file it wrote itself.
    ZYRStrCpy(g_pcIniDir, sizeof(g_pcIniDir), (m_sRoot + "/").c_str());
  }
  void TearDown() override {
    FreeMemAndNull(&m_pcIniText);
    FreeMemAndNull(&g_pcMessageIniBuf);
    // The size goes to 0 together with the freed buffer, so the next test does not find a length
    // without a text.
    g_dwMessageIniSize = 0;
    g_pcIniDir[0] = '\0';
    ResetReturnCode();
    ConsoleScreenTest::TearDown();
  }

  // A first token that is no option names the image, as the parser takes it.
  void Options(const std::vector<std::string>& asTokens) {
    for (const std::string& sToken : asTokens) {
      if (sToken[0] != '-') {
        ZYRStrCpy(g_sArgValue.acFileName, sizeof(g_sArgValue.acFileName), sToken.c_str());
        continue;
      }
      // A failed assertion leaves only this helper. The calling test records the failure and
      // carries on.
      ASSERT_TRUE(ParseArg(sToken.c_str(), ARG_MODE_COMMAND_LINE, &g_sArgValue, &g_sArgValue.sEdtArgument,
                           &g_sVariableGuid, g_pcEraseVariableFile, g_pcIniDir))
          << sToken;
    }
  }

  // The settings text on the heap, as phase 1 leaves it.
  bool Process(const std::string& sIni) {
    // Frees the text of an earlier call, so a test may run several passes.
    FreeMemAndNull(&m_pcIniText);
    m_dwIniSize = static_cast<DWORD>(sIni.size());
    // Asks for at least one byte, so an empty text does not depend on what an allocation of size 0
    // returns.
    m_pcIniText = static_cast<char*>(ZYRMalloc(m_dwIniSize == 0 ? 1 : m_dwIniSize));
    ZYRCopyMem(m_pcIniText, sIni.data(), m_dwIniSize);
    // An empty text reaches ProcessIni as a null pointer with size 0, the form of a run without
    // settings.
    if (m_dwIniSize == 0) FreeMemAndNull(&m_pcIniText);
    return ProcessIni(true, &g_sArgValue, &g_sIniValue, &m_pcIniText, &m_dwIniSize, &g_pcMessageIniBuf,
                      &g_dwMessageIniSize, g_sMessageTable, g_szCaptionTable, 0, false);
  }

  char* m_pcIniText = nullptr;
  DWORD m_dwIniSize = 0;
};

struct MERGE_CASE {
  const char* pcName;
  std::string sIni;
  std::vector<std::string> asOptions;
  // Takes no arguments; the rows look at the globals through S and A.
  std::function<void()> fnCheck;
};

// References to the global objects themselves, so they stay valid when the test assigns a fresh
// INI_VALUE between rows.
const INI_VALUE& S = g_sIniValue;
const ARG_VALUE& A = g_sArgValue;

std::vector<MERGE_CASE> MergeCases() {
  return {
      {"OptionSetsRegionTheFileLeftOff", "[Region]\r\nBIOS=0\r\n", {"-bios"}, [] { EXPECT_EQ(S.sRegion.iBios, 1); }},
      {"FileRegionStaysWithoutOption", "[Region]\r\nBIOS=1\r\n", {}, [] { EXPECT_EQ(S.sRegion.iBios, 1); }},
      {"AcOptionSwitchesTheFileCheckOff", "[AC_Adapter]\r\nFlag=1\r\n", {"-ab"},
       [] { EXPECT_EQ(S.sAcAdapter.iFlag, 0); }},
      {"AcCheckNeverOnAgainstTheFile", "[AC_Adapter]\r\nFlag=0\r\nBatteryCheck=0\r\n", {"-acb"},
       [] {
         EXPECT_EQ(S.sAcAdapter.iFlag, 0);
         // The two checks merge differently. With -acb the AC check stays off because the file
         // says 0, while the battery check goes on although the file says 0 there too.
         EXPECT_EQ(S.sAcAdapter.iBatteryCheck, 1);
       }},
      {"BatteryCheckNeverOffAgainstTheFile", "[AC_Adapter]\r\nBatteryCheck=1\r\n", {},
       [] { EXPECT_EQ(S.sAcAdapter.iBatteryCheck, 1); }},
      {"ShutdownWinsOverNoReboot", "[FlashComplete]\r\nAction=2\r\n", {"-n", "-s"},
       [] {
         EXPECT_EQ(S.sFlashComplete.cAction, 1);
         EXPECT_EQ(S.sFlashSecureBiosOverride.bEnableFlashSecureBiosOverride, 1);
         // The override numbers its actions the other way round: no reboot is 0 and becomes 3,
         // shutdown is 1 and becomes 2, reboot is 2 and becomes 1.
         EXPECT_EQ(S.sFlashSecureBiosOverride.iAction, 2);
       }},
      {"NoRebootOverridesTheFileAction", "[FlashComplete]\r\nAction=2\r\n", {"-n"},
       [] {
         EXPECT_EQ(S.sFlashComplete.cAction, 0);
         EXPECT_EQ(S.sFlashSecureBiosOverride.iAction, 3);
       }},
      {"RebootGivesOverrideActionOne", "", {"-r"},
       [] {
         EXPECT_EQ(S.sFlashComplete.cAction, 2);
         EXPECT_EQ(S.sFlashSecureBiosOverride.iAction, 1);
       }},
      {"EcTakesTheImageName", "", {"a.rom", "-ec"},
       [] {
         // With -ec the image named on the command line also serves as the EC file.
         EXPECT_STREQ(S.sUpdateEc.acEcPath, "a.rom");
         EXPECT_EQ(S.sUpdateEc.iEcOnly, 1);
         EXPECT_EQ(S.sUpdateEc.iFlag, 1);
       }},
      {"FirstEcOptionDecides", "", {"-ecp", "-ecbp"},
       [] {
         // -ecp comes first and sets the progress bar; the later -ecbp does not take over.
         EXPECT_EQ(S.sUpdateEc.bProgressBar, 1);
         EXPECT_EQ(S.sUpdateEc.iEcOnly, 0);
       }},
      {"PreserveTypesFromTheFile", "[PreserveDmiData]\r\nFlag=2\r\nPreserveType0=1\r\nPreserveType1=0\r\n", {},
       [] {
         EXPECT_EQ(A.bPreserveAllSmbios, 1);
         // The value of a key is the type number, not a switch: PreserveType0=1 marks type 1.
         // PreserveType1=0 marks nothing, so entry 0 stays 0.
         for (int i = 0; i < ARG_SMBIOS_TYPE_COUNT; ++i) EXPECT_EQ(A.abyPreserveSmbiosType[i], i == 1 ? 1 : 0) << i;
       }},
      {"PreserveTypeOutsideTheTableIsIgnored",
       "[PreserveDmiData]\r\nFlag=2\r\nPreserveType0=256\r\nPreserveType1=-3\r\nPreserveType2=255\r\n", {},
       [] {
         // Numbers outside the table are skipped, not cut to a byte: 256 would otherwise mark
         // entry 0 and -3 entry 253.
         for (int i = 0; i < ARG_SMBIOS_TYPE_COUNT; ++i) EXPECT_EQ(A.abyPreserveSmbiosType[i], i == 255 ? 1 : 0);
       }},
      {"PreserveOptionKeepsTheFileOut", "[PreserveDmiData]\r\nFlag=1\r\n", {"-r17"},
       [] {
         // Once an option has chosen type 17, the file's Flag=1 adds no further types.
         for (int i = 0; i < ARG_SMBIOS_TYPE_COUNT; ++i) EXPECT_EQ(A.abyPreserveSmbiosType[i], i == 17 ? 1 : 0);
       }},
      {"AreaOptionLimitsToSecureData", "", {"-spn"},
       [] {
         EXPECT_EQ(S.sForceFlash.aiType[0x06], 1);
         EXPECT_EQ(S.sSecurityFlashFactoryUpdate.bUpdateNvStorage, 1);
         EXPECT_EQ(S.bFlashSecureDataOnly, 1);
       }},
      {"ForcedTypeFeReachesTheLastEntry", "", {"-ft:fe"}, [] { EXPECT_EQ(S.sForceFlash.aiType[0xFE], 1); }},
      {"ImageNameOverridesFdFile", "[FDFile]\r\nFileName=file.rom\r\n", {"arg.rom"},
       [] { EXPECT_STREQ(S.sFdFile.acFileName, "arg.rom"); }},
      {"ChipsetRegionsJoinTheOptionAndTheExtrasDrop",
       "[Region]\r\nChipsetRegion#00=9\r\nChipsetRegion#01=3\r\nChipsetRegion#02=4\r\n",
       {"-fcr:5", "-fcr:6", "-fcr:7", "-fcr:8", "-fcr:16", "-fcr:17", "-fcr:18", "-fcr:19"},
       [] {
         // The eight option regions come first, then the file's 9 and 3 fill the last two of ten
         // places. The file's 4 finds no room.
         const BYTE abyExpected[ARG_CHIPSET_REGION_MAX] = {5, 6, 7, 8, 16, 17, 18, 19, 9, 3};
         for (int i = 0; i < ARG_CHIPSET_REGION_MAX; ++i) EXPECT_EQ(A.abyChipsetRegion[i], abyExpected[i]) << i;
       }},
      // Reserved for platform.ini: the file's value replaces the option's.
      {"VerifyRetryCountComesFromTheFile", "[Others]\r\nVerifyErrorRetry=7\r\n", {"-vrt:9"},
       [] { EXPECT_EQ(g_iVerifyErrorRetry, 7); }},
      {"RetryDelayComesFromTheFile", "[Others]\r\nSMIErrorRetryDelay=250\r\n", {"-rt:4,20"},
       [] {
         // -rt:4,20 asks for 4 retries and a delay of 20. The file replaces only the delay.
         EXPECT_EQ(g_iSmiErrorRetryDelay, 250);
         EXPECT_EQ(g_iSmiErrorRetry, 4);  // survives: no SMIErrorRetry key
       }},
      {"LogSwitchComesFromTheFile", "[Log_file]\r\nFlag=0\r\n", {"-db"}, [] { EXPECT_EQ(g_bLogFileFlag, 0); }},
  };
}

TEST_F(ProcessIniTest, OptionAndSettingMerge) {
  for (const MERGE_CASE& sCase : MergeCases()) {
    SCOPED_TRACE(sCase.pcName);
    // All rows run inside one test, so SetUp does not come between them. Log state and both
    // records are put back here, or options of one row would leak into the next.
    ResetLogState();
    InitArgRecord(nullptr, &g_sArgValue);
    g_sIniValue = INI_VALUE{};
    InitDefaultSettings(&g_sArgValue, &g_sIniValue);
    Options(sCase.asOptions);
    // A failure here ends the whole loop, so later rows are not run.
    ASSERT_TRUE(Process(sCase.sIni));
    sCase.fnCheck();
  }
}

TEST_F(ProcessIniTest, MessageIniReplacesTheTextARunShows) {
  WriteWholeFile(m_sRoot + "/msg_eng.ini", "[MESSAGE_PURE_DOS]\r\nMessage=Plain DOS only, please.\r\n");
  ASSERT_TRUE(Process(""));
  // Discards what the run has printed so far, so that the next look at the screen shows only the
  // message.
  TakeScreen();
  ShowMessage(MessageNumber::MESSAGE_PURE_DOS, "");
  EXPECT_NE(TakeScreen().find("Plain DOS only, please."), std::string::npos);
}

TEST_F(ProcessIniTest, MessageIniReplacesAPackagesText) {
  std::string sPackage = "[MESSAGE_PURE_DOS]\r\nMessage=From the package.\r\n";
  g_dwMessageIniSize = static_cast<DWORD>(sPackage.size());
  // Must come from the heap, since TearDown releases this buffer with FreeMemAndNull.
  g_pcMessageIniBuf = static_cast<char*>(ZYRMalloc(g_dwMessageIniSize));
  ZYRCopyMem(g_pcMessageIniBuf, sPackage.data(), g_dwMessageIniSize);
  // No msg_eng.ini exists yet, so the text of the package is used. The second run below finds the
  // file, and the file wins.
  ASSERT_TRUE(Process(""));
  EXPECT_STREQ(GetMessageText(MessageNumber::MESSAGE_PURE_DOS), "From the package.");

  WriteWholeFile(m_sRoot + "/msg_eng.ini", "[MESSAGE_PURE_DOS]\r\nMessage=From msg_eng.ini.\r\n");
  ASSERT_TRUE(Process(""));
  EXPECT_STREQ(GetMessageText(MessageNumber::MESSAGE_PURE_DOS), "From msg_eng.ini.");
}

TEST_F(ProcessIniTest, MissingMessageIniIsOnlyLogged) {
  std::string sLog = m_sRoot + "/run.log";
  ASSERT_TRUE(Process("[Log_file]\r\nFlag=1\r\nFileName=" + sLog + "\r\n"));
  CloseLogFile();
  std::string sText = ReadWholeFile(sLog);
  EXPECT_NE(sText.find("Load " + m_sRoot + "/msg_eng.ini failed. App will use default messages\r\n"),
            std::string::npos);
  EXPECT_STREQ(GetMessageText(MessageNumber::MESSAGE_PURE_DOS), g_sMessageTable[16].acText);
  // Set although no file was found, so it tells that the loading step was done, not that texts
  // were replaced.
  EXPECT_EQ(g_bMessageIniLoaded, 1);
}

TEST_F(ProcessIniTest, ASecondPassKeepsTheOpenLog) {
  std::string sLog = m_sRoot + "/run.log";
  std::string sIni = "[Log_file]\r\nFlag=1\r\nFileName=" + sLog + "\r\n";
  ASSERT_TRUE(Process(sIni));
  LogPrint("test", "first pass line\n");
  // Names the same log file again. Opening it anew and emptying it would lose the line written
  // between the passes.
  ASSERT_TRUE(Process(sIni));
  CloseLogFile();
  EXPECT_NE(ReadWholeFile(sLog).find("first pass line\n"), std::string::npos);
}

TEST_F(ProcessIniTest, UnwritableLogShowsMessage21AndGoesOn) {
  // The directory does not exist, so the log cannot be created. ProcessIni must still return true,
  // as a run can do without its log.
  ASSERT_TRUE(Process("[Log_file]\r\nFlag=1\r\nFileName=" + m_sRoot + "/no/such/dir/x.log\r\n"));
  EXPECT_NE(TakeScreen().find(g_sMessageTable[MessageNumber::MESSAGE_ERROR_OUT].acText), std::string::npos);
}

}  // namespace
