#include "base/iniproc/PlatformIni.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "support/TempDir.h"

namespace {

class PlatformIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    ResetPlatformIniPassingData();
    g_iSmiErrorRetry = SMI_ERROR_RETRY_DEFAULT;
    g_iSmiErrorRetryDelay = SMI_ERROR_RETRY_DELAY_DEFAULT;
    g_iVerifyErrorRetry = VERIFY_ERROR_RETRY_DEFAULT;
    InitDefaultSettings(&m_sArg, m_pIni.get());
  }
  void TearDown() override {
    ResetLogState();
    ResetPlatformIniPassingData();
  }

  // Both readers over one text, as a settings load runs them.
  INI_VALUE& Read(const std::string& sText, bool bFirstPass = true) {
    ReadPlatformIniSettings(bFirstPass, m_pIni.get(), sText.data(), static_cast<DWORD>(sText.size()));
    ReadForceFlashAndRegionSettings(false, m_pIni.get(), sText.data(), static_cast<DWORD>(sText.size()));
    return *m_pIni;
  }

  ARG_VALUE m_sArg{};
  std::unique_ptr<INI_VALUE> m_pIni = std::make_unique<INI_VALUE>();
};

TEST_F(PlatformIniTest, WithoutSettingsEveryFieldKeepsItsDefault) {
  g_iVerifyErrorRetry = 9;  // as an option would have set them
  g_iSmiErrorRetryDelay = 250;
  g_iSmiErrorRetry = 7;
  ReadPlatformIniSettings(true, m_pIni.get(), nullptr, 0);
  ReadForceFlashAndRegionSettings(false, m_pIni.get(), nullptr, 0);
  const INI_VALUE& s = *m_pIni;

  EXPECT_EQ(s.sAcAdapter.iFlag, 1);
  EXPECT_EQ(s.sAcAdapter.iBatteryBound, 20);
  EXPECT_EQ(s.sPlatformCheck.iFlag, 3);
  EXPECT_EQ(s.sBiosVersionCheck.iFlag, 2);
  EXPECT_EQ(s.sFlashComplete.cAction, 2);
  EXPECT_EQ(s.sUpdateEc.iEcVerifyErrorRetry, 3);
  EXPECT_EQ(s.sAutoWakeup.iInterval, 120);
  EXPECT_STREQ(s.sSecureUpdate.acCapsuleDir, "EFI\\Brenox");
  EXPECT_EQ(s.sSecureUpdate.iPhysicalMemoryAllocateFailRetryTimes, 3);
  EXPECT_EQ(s.sSecureUpdate.iPhysicalMemoryAllocateFailRetryDelay, 500);
  for (BYTE byRegion : s.sRegion.abyChipsetRegion) EXPECT_EQ(byRegion, 0xFF);
  EXPECT_STREQ(s.sFdFile.acFileName, "");
  EXPECT_EQ(s.sCommonFlash.bSectionExists, 0);
  EXPECT_EQ(s.sLogFile.adwCmosOffset[0], 0u);
  EXPECT_EQ(s.sLogFile.adwCmosOffset[1], 0u);

  // No return-code key: the classes keep their built-in values.
  EXPECT_EQ(s.sReturnErrorCode.dwKeysPresent, 0u);
  EXPECT_EQ(s.sReturnCodeDefinition.dwKeysPresent, 0u);
  EXPECT_EQ(s.sReturnErrorCode.iWriteRomFail, 0);

  EXPECT_EQ(g_bLogFileFlag, 0) << "no [Log_file] Flag: no log";
  EXPECT_EQ(g_iVerifyErrorRetry, 3) << "the first pass replaces the option's verify count";
  EXPECT_EQ(g_iSmiErrorRetryDelay, 100) << "and its delay";
  EXPECT_EQ(g_iSmiErrorRetry, 7) << "but keeps its retry count";

  EXPECT_EQ(m_sArg.bCheckAc, 1);
  EXPECT_EQ(m_sArg.bCheckBattery, 0);
  EXPECT_EQ(m_sArg.bPlatformVersionFromIni, 0);
  EXPECT_EQ(m_sArg.byReservedDefault3, 3);
}

// One case per reading rule; each starts from the defaults.
struct RULE_CASE {
  const char* pcName;
  const char* pcText;
  std::function<void(const INI_VALUE&)> fnCheck;
};

class PlatformIniRuleTest : public PlatformIniTest, public ::testing::WithParamInterface<RULE_CASE> {};

TEST_P(PlatformIniRuleTest, ReadsAsTheRuleSays) {
  const RULE_CASE& sCase = GetParam();
  sCase.fnCheck(Read(sCase.pcText));
}

const RULE_CASE RULE_CASES[] = {
    {"TextKeepsBlanksInside", "[Platform_Check]\nPlatformName1=ABC 12\nPlatformName20=LAST\nPlatformName21=X\n",
     [](const INI_VALUE& s) {
       EXPECT_STREQ(s.sPlatformCheck.aacPlatformName[0], "ABC 12");
       EXPECT_STREQ(s.sPlatformCheck.aacPlatformName[19], "LAST");
     }},
    {"TextOfFdFile", "[FDFile]\nFileName=bios.rom\n",
     [](const INI_VALUE& s) { EXPECT_STREQ(s.sFdFile.acFileName, "bios.rom"); }},
    {"IntDecimal", "[AC_Adapter]\nFlag=0\nBatteryBound=35\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sAcAdapter.iFlag, 0);
       EXPECT_EQ(s.sAcAdapter.iBatteryBound, 35);
     }},
    {"IntOfLettersIsZeroNotTheDefault", "[Platform_Check]\nFlag=abc\n",
     [](const INI_VALUE& s) { EXPECT_EQ(s.sPlatformCheck.iFlag, 0); }},
    {"IntOutOfRangeSaturates", "[AC_Adapter]\nBatteryBound=99999999999\nBatteryCheck=-99999999999\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sAcAdapter.iBatteryBound, INT_MAX);
       EXPECT_EQ(s.sAcAdapter.iBatteryCheck, INT_MIN);
     }},
    {"HexWithAndWithoutPrefix", "[UpdateBlock]\nFileOffset=0x1000\nFlashSize=2000\nPhysicalAddress=FFF00000\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sUpdateBlock.dwFileOffset, 0x1000u);
       EXPECT_EQ(s.sUpdateBlock.dwFlashSize, 0x2000u);
       EXPECT_EQ(s.sUpdateBlock.dwPhysicalAddress, 0xFFF00000u);
     }},
    {"FlagIsOneTakesOnlyOne", "[FlashComplete]\nPause=2\n[UpdateEC]\nEC_Compare=1\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sFlashComplete.bPause, 0);
       EXPECT_EQ(s.sUpdateEc.bEcCompare, 1);
     }},
    {"FlagTakesAnythingButZero", "[Others]\nErrorPause=2\n[DirectFlash]\nEnable=-1\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sOthers.bErrorPause, 1);
       EXPECT_EQ(s.sDirectFlash.bEnable, 1);
     }},
    {"ByteKeepsTheLowEightBits", "[Region]\nChipsetRegion#00=6\nChipsetRegion#09=260\nChipsetRegion#10=7\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sRegion.abyChipsetRegion[0], 6);
       EXPECT_EQ(s.sRegion.abyChipsetRegion[9], 4);
       EXPECT_EQ(s.sRegion.abyChipsetRegion[1], 0xFF);
     }},
    {"LevelAboveFourIsFour", "[Log_file]\nLevel=9\n", [](const INI_VALUE& s) { EXPECT_EQ(s.sLogFile.iLevel, 4); }},
    {"CodeDropsATrailingComma", "[FlashComplete]\nAction=1,\n",
     [](const INI_VALUE& s) { EXPECT_EQ(s.sFlashComplete.cAction, 1); }},
    {"CodeOfOnlyACommaKeepsTheDefault", "[FlashComplete]\nAction=,\n",
     [](const INI_VALUE& s) { EXPECT_EQ(s.sFlashComplete.cAction, 2); }},
    {"CodeReadsTheNumberBeforeTheComma", "[FlashComplete]\nAction=0,reboot later\n",
     [](const INI_VALUE& s) { EXPECT_EQ(s.sFlashComplete.cAction, 0); }},
    {"ReturnCodeKeysMarkTheirPresence",
     "[ReturnErrorCode]\nFileNotFound=0\nWriteROMFail=77\n"
     "[ReturnCodeDefinition]\nRETURN_NEED_REBOOT=9\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sReturnErrorCode.dwKeysPresent, (1u << 0) | (1u << 4));
       EXPECT_EQ(s.sReturnErrorCode.iWriteRomFail, 77);
       EXPECT_EQ(s.sReturnCodeDefinition.dwKeysPresent, 1u << 4);
       EXPECT_EQ(s.sReturnCodeDefinition.iReturnNeedReboot, 9);
     }},
    {"HexPairReadsBothHalves", "[Log_file]\nCMOS_OFFSET=70,0x71\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sLogFile.adwCmosOffset[0], 0x70u);
       EXPECT_EQ(s.sLogFile.adwCmosOffset[1], 0x71u);
     }},
    {"HexPairSentinelLeavesItsHalf", "[Log_file]\nCMOS_OFFSET=5A5A5A5A,10\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sLogFile.adwCmosOffset[0], 0u);
       EXPECT_EQ(s.sLogFile.adwCmosOffset[1], 0x10u);
     }},
    {"HexPairWithoutSecondHalf", "[Log_file]\nCMOS_OFFSET=20\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sLogFile.adwCmosOffset[0], 0x20u);
       EXPECT_EQ(s.sLogFile.adwCmosOffset[1], 0u);
     }},
    {"TextPairSplitsAtTheFirstComma",
     "[PermitFlashVersion]\nSingleVersion=1.05,Too old, update first\nMultiVersion3=2.0,B\nMultiVersion4=3.0\n",
     [](const INI_VALUE& s) {
       EXPECT_STREQ(s.sPermitFlashVersion.acSingleVersion, "1.05");
       EXPECT_STREQ(s.sPermitFlashVersion.acSingleVersionMessage, "Too old, update first");
       EXPECT_STREQ(s.sPermitFlashVersion.aacMultiVersion[2], "2.0");
       EXPECT_STREQ(s.sPermitFlashVersion.aacMultiVersionMessage[2], "B");
       EXPECT_STREQ(s.sPermitFlashVersion.aacMultiVersion[3], "") << "no comma: both left";
     }},
    {"DataTypeListKeepsKnownTypes", "[UpdateExtraData]\nDataType=1,2,3,4,12,13,0\n",
     [](const INI_VALUE& s) {
       EXPECT_STREQ(s.sUpdateExtraData.acDataType, "1,2,3,4,12,13,0");
       ASSERT_EQ(s.sUpdateExtraData.iDataTypeCount, 3);
       EXPECT_EQ(s.sUpdateExtraData.aiDataType[0], 1);
       EXPECT_EQ(s.sUpdateExtraData.aiDataType[1], 4);
       EXPECT_EQ(s.sUpdateExtraData.aiDataType[2], 12);
     }},
    {"DataTypeListStopsWhenFull", "[UpdateExtraData]\nDataType=4,5,6,7,8,9,10,11,12,1,4,5\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sUpdateExtraData.iDataTypeCount, INI_EXTRA_DATA_TYPE_MAX);
       EXPECT_EQ(s.sUpdateExtraData.aiDataType[9], 1);
     }},
    {"ExtraDataErrorTextsUseBothNumbers", "[UpdateExtraData]\ntype1errorcodeA0=first\ntypeBerrorcodeAF=last\n",
     [](const INI_VALUE& s) {
       EXPECT_STREQ(s.sUpdateExtraData.aaacErrorCode[0][0], "first");
       EXPECT_STREQ(s.sUpdateExtraData.aaacErrorCode[10][15], "last");
     }},
    {"CommonFlashTextsAreNumberedInHex", "[CommonFlash]\nErrorMsg03=three\nErrorMsg13=nineteen\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sCommonFlash.bSectionExists, 1);
       EXPECT_STREQ(s.sCommonFlash.aacErrorMsg[3], "three");
       EXPECT_STREQ(s.sCommonFlash.aacErrorMsg[0x13], "nineteen");
     }},
    {"MultiFdReadsNumbers00To99", "[MULTI_FD]\nFlag=1\nFD#00=zero\nFD#99=last\nFD#100=none\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sMultiFd.bFlag, 1);
       EXPECT_STREQ(s.sMultiFd.aacFd[0], "zero");
       EXPECT_STREQ(s.sMultiFd.aacFd[99], "last");
     }},
    {"ListedKeysFillTheirOwnFields",
     "[UI]\nConfirm=1\nSilent=1\nShowCustomizeMessageOnConfirmDialogOnly=5\n"
     "[VARIABLE]\nSLP2P=8\n[OAReturnCode]\nOtherError=6\n[Region]\nPlatform_Data=1\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sUi.iConfirm, 1);
       EXPECT_EQ(s.sUi.iSilent, 1);
       EXPECT_EQ(s.sUi.iReserved, 0);
       EXPECT_EQ(s.sUi.iShowCustomizeMessageOnConfirmDialogOnly, 5);
       EXPECT_EQ(s.sVariable.iSlp2p, 8);
       EXPECT_EQ(s.sOaReturnCode.iOtherError, 6);
       EXPECT_EQ(s.sRegion.iPlatformData, 1);
     }},
    {"NamedForceFlashKeysDecideTheirTypes", "[ForceFlash]\nType#00=1\nType#06=1\nLogo=1\nType#05=0\nOEM_NVS=1\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sForceFlash.aiType[0x00], 0) << "Type#00 without BB_PEI has no effect";
       EXPECT_EQ(s.sForceFlash.aiType[0x06], 1);
       EXPECT_EQ(s.sForceFlash.aiType[0x05], 1);
       EXPECT_EQ(s.sForceFlash.aiType[0x10], 1);
     }},
    {"ForceFlashTypesReachFDhButFEhHasNoKey", "[ForceFlash]\nType#FD=1\nType#FE=1\nALL=1\nALP=1\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sForceFlash.aiType[0xFD], 1);
       EXPECT_EQ(s.sForceFlash.aiType[0xFE], 0);
       EXPECT_EQ(s.sForceFlash.iAll, 1);
       EXPECT_EQ(s.sForceFlash.bAlp, 1);
     }},
    {"DelayEnableIsAByte", "[Delay]\nEnable=256\nSecond=4\n",
     [](const INI_VALUE& s) {
       EXPECT_EQ(s.sDelay.bEnable, 0);
       EXPECT_EQ(s.sDelay.iSecond, 4);
     }},
};

INSTANTIATE_TEST_SUITE_P(Rules, PlatformIniRuleTest, ::testing::ValuesIn(RULE_CASES),
                         [](const ::testing::TestParamInfo<RULE_CASE>& sInfo) { return sInfo.param.pcName; });

TEST_F(PlatformIniTest, IniGetCodeForms) {
  const std::string sText = "[S]\nA=1\nB=1,\nC=,\nD=3,9\nE= 7\nF=x\nG=,5\n";
  const char* pc = sText.data();
  const DWORD dw = static_cast<DWORD>(sText.size());
  EXPECT_EQ(IniGetCode("S", "A", -1, pc, dw, false), 1);
  EXPECT_EQ(IniGetCode("S", "B", -1, pc, dw, false), 1);
  EXPECT_EQ(IniGetCode("S", "C", -1, pc, dw, false), -1);
  EXPECT_EQ(IniGetCode("S", "D", -1, pc, dw, false), 3);
  EXPECT_EQ(IniGetCode("S", "E", -1, pc, dw, false), 7);
  EXPECT_EQ(IniGetCode("S", "F", -1, pc, dw, false), 0);
  EXPECT_EQ(IniGetCode("S", "G", -1, pc, dw, false), 0);
  EXPECT_EQ(IniGetCode("S", "Missing", -1, pc, dw, false), -1);
}

TEST_F(PlatformIniTest, ConfiguredReturnCodeReachesItsClass) {
  const std::string sText = "[ReturnErrorCode]\nWriteROMFail=0\n[ReturnCodeDefinition]\nRETURN_SUCCESSFUL=5,\n";
  ReadPlatformIniSettings(true, &g_sIniValue, sText.data(), static_cast<DWORD>(sText.size()));
  int iValue = -1;
  EXPECT_TRUE(IniReturnCodeForClass(ERROR_CLASS_WRITE_ROM_FAIL, &iValue));
  EXPECT_EQ(iValue, 0) << "a configured 0 is a value, not an absent key";
  EXPECT_TRUE(IniReturnCodeForClass(RETURN_SUCCESSFUL, &iValue));
  EXPECT_EQ(iValue, 5);
  EXPECT_FALSE(IniReturnCodeForClass(ERROR_CLASS_FILE_NOT_FOUND, &iValue));
  g_sIniValue.sReturnErrorCode = INI_RETURN_ERROR_CODE{};
  g_sIniValue.sReturnCodeDefinition = INI_RETURN_CODE_DEFINITION{};
}

// The retry globals of the first pass, from the option values 9 / 9 / 250.
struct RETRY_CASE {
  const char* pcText;
  int iVerifyRetry;
  int iRetryDelay;
  int iSmiRetry;
};

class PlatformIniRetryTest : public PlatformIniTest, public ::testing::WithParamInterface<RETRY_CASE> {};

TEST_P(PlatformIniRetryTest, FirstPassSetsTheRetryGlobals) {
  const RETRY_CASE& sCase = GetParam();
  g_iVerifyErrorRetry = 9;
  g_iSmiErrorRetry = 9;
  g_iSmiErrorRetryDelay = 250;
  Read(std::string("[Others]\n") + sCase.pcText);
  EXPECT_EQ(g_iVerifyErrorRetry, sCase.iVerifyRetry);
  EXPECT_EQ(g_iSmiErrorRetryDelay, sCase.iRetryDelay);
  EXPECT_EQ(g_iSmiErrorRetry, sCase.iSmiRetry);
}

INSTANTIATE_TEST_SUITE_P(Retry, PlatformIniRetryTest,
                         ::testing::Values(RETRY_CASE{"ErrorRetry=4\nVerifyErrorRetry=7\n", 4, 100, 9},
                                           RETRY_CASE{"ErrorRetry=1\nVerifyErrorRetry=7\n", 7, 100, 9},
                                           RETRY_CASE{"VerifyErrorRetry=0\n", 1, 100, 9},
                                           RETRY_CASE{"ErrorRetryDelay=250\nSMIErrorRetryDelay=50\n", 3, 250, 9},
                                           RETRY_CASE{"ErrorRetryDelay=100\nSMIErrorRetryDelay=50\n", 3, 50, 9},
                                           RETRY_CASE{"ErrorRetryDelay=-5\n", 3, 250, 9},
                                           RETRY_CASE{"SMIErrorRetry=2\n", 3, 100, 2},
                                           RETRY_CASE{"SMIErrorRetry=0\n", 3, 100, 0}));

TEST_F(PlatformIniTest, LaterPassKeepsWhatItsTextLacks) {
  Read(
      "[Others]\nVerifyErrorRetry=6\nSMIErrorRetryDelay=40\n[MULTI_FD]\nFlag=1\nFD#01=first\n"
      "[UI]\nSilent=1\n[Log_file]\nFlag=1\n");
  ASSERT_EQ(g_bLogFileFlag, 1);
  Read("[Others]\nErrorRetry=8\nErrorRetryDelay=300\n[MULTI_FD]\nFlag=0\nFD#01=second\n[Log_file]\nFlag=0\n", false);
  EXPECT_EQ(g_iVerifyErrorRetry, 6) << "ErrorRetry counts only in the first pass";
  EXPECT_EQ(g_iSmiErrorRetryDelay, 40);
  EXPECT_EQ(m_pIni->sMultiFd.bFlag, 1) << "[MULTI_FD] is read in the first pass only";
  EXPECT_STREQ(m_pIni->sMultiFd.aacFd[1], "first");
  EXPECT_EQ(m_pIni->sUi.iSilent, 1);
  EXPECT_EQ(g_bLogFileFlag, 0) << "the log switch follows every pass";
}

TEST_F(PlatformIniTest, GuardedSectionsAreReadOnlyWhileTheirEnableIsZero) {
  m_pIni->sSelectFlashRom.bEnable = 1;  // the option chose a flash part
  m_pIni->sSelectFlashRom.iSelectNumber = 1;
  m_pIni->sNmiWatchDog.iReserved = 42;
  Read(
      "[SelectFlashRom]\nEnable=1\nSelectNumber=2\nAmdDualROM=1\n"
      "[NmiWatchDog]\nEnable=1\nValue=30\n[Delay]\nEnable=1\nSecond=5\n");
  EXPECT_EQ(m_pIni->sSelectFlashRom.iSelectNumber, 1);
  EXPECT_EQ(m_pIni->sSelectFlashRom.bAmdDualRom, 0);
  EXPECT_EQ(m_pIni->sNmiWatchDog.bEnable, 1);
  EXPECT_EQ(m_pIni->sNmiWatchDog.iValue, 30) << "Enable is read first, the rest of its section still follows";
  EXPECT_EQ(m_pIni->sNmiWatchDog.iReserved, 0);
  EXPECT_EQ(m_pIni->sDelay.iSecond, 5);

  // Now every Enable is set: a second pass reads none of the three sections.
  Read("[NmiWatchDog]\nValue=31\n[Delay]\nSecond=6\n", false);
  EXPECT_EQ(m_pIni->sNmiWatchDog.iValue, 30);
  EXPECT_EQ(m_pIni->sDelay.iSecond, 5);
}

TEST_F(PlatformIniTest, OverlongLineIsPassedOverAndLaterKeysStillCount) {
  std::string sLong(2000, 'N');
  std::string sFits(INI_TEXT_MAX - 40, 'F');
  Read("[Platform_Check]\nPlatformName1=" + sLong + "\nPlatformName2=" + sFits + "\nFlag=1\n");
  EXPECT_STREQ(m_pIni->sPlatformCheck.aacPlatformName[0], "");
  EXPECT_EQ(std::string(m_pIni->sPlatformCheck.aacPlatformName[1]), sFits);
  EXPECT_EQ(m_pIni->sPlatformCheck.iFlag, 1);
}

TEST_F(PlatformIniTest, RecordedValuesAreLoggedAndOthersAreNot) {
  TempDir sDir(true);
  ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  Read(
      "[Version]\nVersion=1.2\n[FlashComplete]\nPause=1\nAction=1,\n[Log_file]\nFlag=1\n"
      "[SecureUpdate]\nCapsuleDir=EFI\\X\n[ForceFlash]\nBB_PEI=1\n");
  CloseLogFile();
  std::string sLog = ReadWholeFile(LOG_DEFAULT_FILE_NAME);
  EXPECT_NE(sLog.find("Section: Version, Key: Version, Value: 1.2\n"), std::string::npos) << sLog;
  EXPECT_NE(sLog.find("Section: FlashComplete, Key: Action, Value: 1,\n"), std::string::npos) << sLog;
  EXPECT_NE(sLog.find("Section: ForceFlash, Key: BB_PEI, Value: 1\n"), std::string::npos) << sLog;
  EXPECT_EQ(sLog.find("Pause"), std::string::npos) << "[FlashComplete] Pause is not recorded";
  EXPECT_EQ(sLog.find("CapsuleDir"), std::string::npos) << "[SecureUpdate] is not recorded";
  EXPECT_EQ(std::string(g_acIniPassingSections).rfind("[Version][FlashComplete]", 0), 0u);
  EXPECT_EQ(std::string(g_acIniPassingValues).rfind("[1.2][1,]", 0), 0u);
}

TEST_F(PlatformIniTest, FullPassingDataStopsTakingEntriesButTheLogGoesOn) {
  TempDir sDir(true);
  ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  std::string sText = "[Log_file]\nFlag=1\n[MULTI_FD]\n";
  std::string sValue(200, 'v');
  for (int i = 0; i < 100; ++i) {
    sText += "FD#" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "=" + sValue + "\n";
  }
  Read(sText);
  CloseLogFile();
  size_t nValues = strnlen(g_acIniPassingValues, INI_PASSING_DATA_SIZE);
  EXPECT_LT(nValues, INI_PASSING_DATA_SIZE);
  EXPECT_EQ((nValues - 3) % (sValue.size() + 2), 0u) << "only whole entries after \"[1]\"";
  EXPECT_STREQ(m_pIni->sMultiFd.aacFd[99], sValue.c_str());
  std::string sLog = ReadWholeFile(LOG_DEFAULT_FILE_NAME);
  EXPECT_NE(sLog.find("Key: FD#99, Value: " + sValue), std::string::npos);
}

TEST_F(PlatformIniTest, SettingsFileOnDiskIsReadLikeText) {
  TempDir sDir;
  WriteWholeFile(sDir.File("platform.ini"),
                 "; settings of one family\r\n[AC_Adapter]\r\nFlag=0\r\nBatteryCheck=1\r\n"
                 "[UI]\r\nSilent=1\r\n[FDFile]\r\nFileName=/srv/images/Model X.rom\r\n");
  std::string sText = ReadWholeFile(sDir.File("platform.ini"));
  Read(sText);
  EXPECT_EQ(m_pIni->sAcAdapter.iFlag, 0);
  EXPECT_EQ(m_pIni->sAcAdapter.iBatteryCheck, 1);
  EXPECT_EQ(m_pIni->sUi.iSilent, 1);
  EXPECT_STREQ(m_pIni->sFdFile.acFileName, "/srv/images/Model X.rom");
}

}  // namespace
