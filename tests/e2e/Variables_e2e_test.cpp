// The variable commands as a user runs them: the real program on a machine
// made by the machine tool, the variable named by the first argument. What
// lands in the firmware's store is checked byte for byte, its GUIDs against
// Python's uuid; the screen, the exit status and the flash say the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/E2eRun.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/VariableStore.h"

namespace {

constexpr const char* SYSTEM_GUID = "E656EF12-1AE1-41B6-8402-839BA59C58E1";
constexpr const char* POST_GUID = "2E419023-259B-4440-BC3D-BD9EA1E1BFDA";
constexpr const char* SETUP_GUID = "A04A27F4-DF00-4D42-B552-39511302113D";
constexpr const char* OWN_GUID = "DDA13833-C342-4EAE-B5C9-C2D7D613DBB8";

struct RUN {
  PROGRAM_RESULT sResult;
  std::string sLog;
};

class VariablesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (PythonGuidBytesLe(SYSTEM_GUID).empty()) GTEST_SKIP() << "python3 is not available for the GUID reference";
    WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n");
    MakeMachine();
  }

  void MakeMachine(std::vector<std::string> asKeys = {}) {
    ++m_iMachine;
    asKeys.insert(asKeys.begin(), {"create", Machine()});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  RUN Run(const std::vector<std::string>& asArgs) {
    std::remove(m_sWork.File("BrenoxFlash.Log").c_str());
    RUN sRun;
    sRun.sResult = RunProgram(KAVRIT_EXE, asArgs, {{"KAVRIT_MACHINE", Machine()}}, m_sWork.Path());
    sRun.sLog = ReadWholeFile(m_sWork.File("BrenoxFlash.Log"));
    return sRun;
  }

  void Seed(const std::string& sLines) { WriteWholeFile(Machine() + "/variables.txt", sLines); }
  std::string StoreText() const { return ReadWholeFile(Machine() + "/variables.txt"); }
  std::vector<STORED_VARIABLE> Store() const { return ParseStore(StoreText()); }
  std::string Machine() const { return m_sWork.File("machine" + std::to_string(m_iMachine)); }

  TempDir m_sWork;
  int m_iMachine = 0;
};

struct WRITE_CASE {
  std::vector<std::string> asArgs;
  const char* pcGuid;
  std::string sData;
  const char* pcShown;
};

TEST_F(VariablesEndToEnd, WritesLandUnderTheirGuidInFirmwareByteOrder) {
  std::string sFileData(600, '\x5A');
  sFileData[0] = '\0';  // the size limit counts the bytes before the first zero
  WriteWholeFile(m_sWork.File("setup.bin"), sFileData);
  const std::vector<WRITE_CASE> asCases = {
      {{"Version", "-WV:1.2.3"}, POST_GUID, std::string("1.2.3\0", 6), "Variable write data: 1.2.3"},
      {{"SystemProductName", "-WU:AB"}, SYSTEM_GUID, std::string("A\0B\0\0\0", 6), "Variable write data: AB"},
      {{"Setup", "-WB:setup.bin"}, SETUP_GUID, sFileData, "Variable name: Setup"},
      {{"Uuid", "-WV:00112233445566778899aabbccddeeff"},
       SYSTEM_GUID,
       std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16),
       "Variable name: Uuid"},
      {{"MyVar", "-WV:x", std::string("-LG:") + OWN_GUID}, OWN_GUID, std::string("x\0", 2), "Variable name: MyVar"},
      {{"MyVar", "-WV:x"}, SYSTEM_GUID, std::string("x\0", 2), "Warning: MyVar GUID not found. Use default"},
  };
  for (const WRITE_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.asArgs[0] + " " + sCase.asArgs[1]);
    MakeMachine();
    RUN sRun = Run(sCase.asArgs);
    ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
    EXPECT_NE(sRun.sResult.sStdout.find(sCase.pcShown), std::string::npos) << sRun.sResult.sStdout;
    const std::vector<STORED_VARIABLE> asStore = Store();
    ASSERT_EQ(asStore.size(), 1u) << StoreText();
    EXPECT_EQ(asStore[0].sName, sCase.asArgs[0]);
    EXPECT_EQ(asStore[0].sGuidHex, PythonGuidBytesLe(sCase.pcGuid));
    EXPECT_EQ(asStore[0].dwAttributes, 7u);
    EXPECT_TRUE(asStore[0].sData == sCase.sData) << HexOf(asStore[0].sData);
  }
}

// A typo in the GUID must not write the variable of the GUID it nearly reads as.
TEST_F(VariablesEndToEnd, AGuidWithANonHexCharacterIsRefusedAndNothingIsWritten) {
  for (const char* pcGuid : {"1234567G-1234-4EAE-B5C9-C2D7D613DBB8", "DDA13833-C342-4EAE-B5C9-C2D7D613DBBX"}) {
    SCOPED_TRACE(pcGuid);
    MakeMachine();
    RUN sRun = Run({"MyVar", "-WV:x", std::string("-LG:") + pcGuid});
    EXPECT_EQ(sRun.sResult.iExitStatus, 10) << sRun.sResult.sStdout;
    EXPECT_NE(sRun.sResult.sStdout.find("Error: GUID argument format incorrect."), std::string::npos)
        << sRun.sResult.sStdout;
    EXPECT_TRUE(Store().empty()) << StoreText();
  }
}

TEST_F(VariablesEndToEnd, EraseRemovesOnlyTheNamedVariable) {
  Seed(StoreLine(PythonGuidBytesLe(POST_GUID), "Version", 7, std::string("1\0", 2)) +
       StoreLine(PythonGuidBytesLe(OWN_GUID), "Version", 7, std::string("2\0", 2)) +
       StoreLine(PythonGuidBytesLe(SETUP_GUID), "Setup", 3, "abc"));
  RUN sRun = Run({"Version", "-EV"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_NE(sRun.sResult.sStdout.find("Variable is erased"), std::string::npos);
  sRun = Run({"Setup", std::string("-EVG:") + SETUP_GUID});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  const std::vector<STORED_VARIABLE> asStore = Store();
  ASSERT_EQ(asStore.size(), 1u) << StoreText();
  EXPECT_EQ(asStore[0].sGuidHex, PythonGuidBytesLe(OWN_GUID));
}

struct READ_CASE {
  const char* pcName;
  std::string sData;
  std::string sShown;  // the whole data line
};

TEST_F(VariablesEndToEnd, ReadShowsTheDataWithinItsSizeAndSavesIt) {
  const std::string sLong(8192, 'A');  // no terminator anywhere
  const std::vector<READ_CASE> asCases = {
      {"Version", std::string("1.00\0", 5), "Variable read data: 1.00\n"},
      {"SystemProductName", std::string("A\0B\0\0\0", 6), "Variable read data: AB\n"},
      {"Uuid", std::string("\x00\x01\x0a\x10\xff\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0", 16),
       "Variable read data: 01A10FF2030405060708090A0B0C0\n"},
      {"SLP", sLong, "Variable read data: " + sLong + "\n"},
  };
  for (const READ_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    MakeMachine();
    const char* pcGuid = std::string(sCase.pcName) == "Version" || std::string(sCase.pcName) == "SLP" ? POST_GUID
                                                                                                      : SYSTEM_GUID;
    Seed(StoreLine(PythonGuidBytesLe(pcGuid), sCase.pcName, 7, sCase.sData));
    std::remove(m_sWork.File("out.bin").c_str());
    RUN sRun = Run({sCase.pcName, "-RV", "-RB:out.bin"});
    ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
    EXPECT_NE(sRun.sResult.sStdout.find(std::string("Variable name: ") + sCase.pcName + "\n"), std::string::npos);
    EXPECT_NE(sRun.sResult.sStdout.find(sCase.sShown), std::string::npos) << sRun.sResult.sStdout.substr(0, 2000);
    EXPECT_TRUE(ReadWholeFile(m_sWork.File("out.bin")) == sCase.sData);
  }
}

TEST_F(VariablesEndToEnd, AVariableLargerThanTheReadBufferIsRefused) {
  Seed(StoreLine(PythonGuidBytesLe(POST_GUID), "SLP", 7, std::string(8193, 'A')));
  RUN sRun = Run({"SLP", "-RB:out.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 16) << sRun.sResult.sStdout;
  EXPECT_NE(sRun.sResult.sStdout.find("OVRIX failed.  (00h)"), std::string::npos) << sRun.sResult.sStdout;
  EXPECT_FALSE(FileExists(m_sWork.File("out.bin")));
}

// A save that cannot be completed fails as an unopened file does; a device
// named as the file is left where it is.
TEST_F(VariablesEndToEnd, AReadThatCannotBeSavedFails) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full to fill";
  Seed(StoreLine(PythonGuidBytesLe(POST_GUID), "SLP", 7, std::string(100, 'A')));
  RUN sRun = Run({"SLP", "-RB:/dev/full"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 3) << sRun.sResult.sStdout;
  EXPECT_NE(sRun.sResult.sStdout.find("Open file failed.  (path=\"/dev/full\")"), std::string::npos)
      << sRun.sResult.sStdout;
  EXPECT_TRUE(FileExists("/dev/full"));
}

struct SIZE_CHANGE_CASE {
  std::vector<std::string> asMachine;
  int iExit;
  const char* pcShown;
};

// A read whose size the caller does not know asks twice; a variable that
// changed size in between must not be handed out as if it were read.
TEST_F(VariablesEndToEnd, TheTwoStepReadRefusesAVariableThatChangedSize) {
  const std::string sData(300, 'v');
  const std::vector<SIZE_CHANGE_CASE> asCases = {
      {{}, 0, "Variable read data: " },
      {{"variables.TooSmallAnswer=00h"}, 0, "Variable read data: "},
      {{"variables.GrowAfterTooSmall=4"}, 16, "Internal Error 2\n"},
      {{"variables.TooSmallAnswer=00h", "variables.GrowAfterTooSmall=4"}, 16, "Internal Error B1\n"},
  };
  for (const SIZE_CHANGE_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.asMachine.empty() ? "plain" : sCase.asMachine.back());
    MakeMachine(sCase.asMachine);
    Seed(StoreLine(PythonGuidBytesLe(POST_GUID), "SLP", 7, sData));
    RUN sRun = Run({"SLP", "-RV"});
    EXPECT_EQ(sRun.sResult.iExitStatus, sCase.iExit) << sRun.sResult.sStdout;
    EXPECT_NE(sRun.sResult.sStdout.find(sCase.pcShown), std::string::npos) << sRun.sResult.sStdout;
    const bool bShown = sRun.sResult.sStdout.find("Variable read data: " + sData + "\n") != std::string::npos;
    EXPECT_EQ(bShown, sCase.iExit == 0);
  }
}

struct REFUSAL_CASE {
  std::vector<std::string> asArgs;
  int iExit;
  const char* pcShown;
};

TEST_F(VariablesEndToEnd, RefusedWritesLeaveTheStoreAsItWas) {
  const std::string sSeed = StoreLine(PythonGuidBytesLe(POST_GUID), "Version", 7, std::string("1\0", 2)) +
                            StoreLine(PythonGuidBytesLe(SETUP_GUID), "Setup", 7, "s");
  WriteWholeFile(m_sWork.File("empty.bin"), "");
  const std::vector<REFUSAL_CASE> asCases = {
      {{"Version", "-WV:" + std::string(64, '9')}, 45, "Input variable data length must smaller than 40."},
      {{"Version", "-WV:" + std::string(63, '9')}, 0, "Variable write data: 999"},
      {{"Uuid", "-WV:" + std::string(31, 'a')}, 10, "Uuid data length must be 32"},
      {{"Uuid", "-WV:" + std::string(31, 'a') + "g"}, 10, "Uuid data length must be 32"},
      {{"Uuid", "-WU:" + std::string(32, 'a')}, 22, "Uuid must use with /WV"},
      {{"Version", "-WV:"}, 22, "Bad variable data"},
      {{"", "-RV"}, 23, "Bad variable name"},
      {{"Setup", "-WB:none.bin"}, 3, "Open file failed."},
      {{"Setup", "-WB:empty.bin"}, 22, "Bad variable data"},
  };
  for (const REFUSAL_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.asArgs.back().substr(0, 40));
    MakeMachine();
    Seed(sSeed);
    RUN sRun = Run(sCase.asArgs);
    EXPECT_EQ(sRun.sResult.iExitStatus, sCase.iExit) << sRun.sResult.sStdout;
    EXPECT_NE(sRun.sResult.sStdout.find(sCase.pcShown), std::string::npos) << sRun.sResult.sStdout;
    if (sCase.iExit != 0) {
      EXPECT_EQ(StoreText(), sSeed);
    }
  }
}

// -FILE: erases before the update, which then goes on. Each line stands on
// its own: CR LF line ends, empty lines, a line too long and a GUID text too
// long for its field must not erase anything they do not name.
TEST_F(VariablesEndToEnd, AFileListErasesEachLineOnItsOwnAndTheUpdateGoesOn) {
  for (const char* pcImage : {"old.bin", "new.bin"}) {
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER,
                                  {m_sWork.File(pcImage), "--kind", "bvdt", "--size", "4M", "--pattern",
                                   pcImage[0] == 'o' ? "random:1" : "random:2", "--product", "KAVRIT-SIM",
                                   "--version", pcImage[0] == 'o' ? "1.00.00" : "1.00.01"});
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }
  WriteWholeFile(Machine() + "/flash.bin", ReadWholeFile(m_sWork.File("old.bin")));
  const std::string sTail = "B";
  Seed(StoreLine(PythonGuidBytesLe(SETUP_GUID), "Setup", 7, "s") + StoreLine(PythonGuidBytesLe(SYSTEM_GUID), "A", 7, "a") +
       StoreLine(PythonGuidBytesLe(SYSTEM_GUID), "B", 7, "b") + StoreLine(PythonGuidBytesLe(OWN_GUID), "C", 7, "c"));
  WriteWholeFile(m_sWork.File("erase.txt"), std::string("Setup,") + SETUP_GUID + "\r\n\r\n\nA\r\n" +
                                                std::string(256, 'X') + sTail + "\n" + "C," + OWN_GUID +
                                                std::string(100, '0') + "\n");
  RUN sRun = Run({"new.bin", "-FILE:erase.txt"});
  const std::string& sScreen = sRun.sResult.sStdout;
  // The refused lines leave the list undone: the run says so with code 23.
  ASSERT_EQ(sRun.sResult.iExitStatus, 23) << sScreen;
  EXPECT_NE(sScreen.find("Erase Setup was successful."), std::string::npos) << sScreen;
  EXPECT_NE(sScreen.find("Warning: A GUID not found. Use default " + std::string(SYSTEM_GUID) + "\n\n\nErase A is success."),
            std::string::npos)
      << sScreen;
  EXPECT_NE(sScreen.find("Erase failed  (line longer than 256 characters)"), std::string::npos) << sScreen;
  EXPECT_NE(sScreen.find("Erase failed  (C)"), std::string::npos) << sScreen;
  EXPECT_EQ(sScreen.find("Bad variable name"), std::string::npos) << sScreen;
  const std::vector<STORED_VARIABLE> asStore = Store();
  ASSERT_EQ(asStore.size(), 2u) << StoreText();
  EXPECT_EQ(asStore[0].sName, "B");
  EXPECT_EQ(asStore[1].sName, "C");
  EXPECT_TRUE(ReadWholeFile(Machine() + "/flash.bin") == ReadWholeFile(m_sWork.File("new.bin")));
}

// A line is read by its true length: one over the limit or holding a NUL is
// refused whole, neither the text before the NUL nor the bytes past the limit
// become names, and the line after it is still read as a line.
TEST_F(VariablesEndToEnd, AFileListLineOverTheLimitOrWithANulNamesNothing) {
  PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, {m_sWork.File("new.bin"), "--kind", "bvdt", "--size", "4M",
                                                       "--pattern", "random:2", "--product", "KAVRIT-SIM", "--version",
                                                       "1.00.01"});
  ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  const std::string sGuid = PythonGuidBytesLe(SYSTEM_GUID);
  Seed(StoreLine(sGuid, "Alpha", 7, "a") + StoreLine(sGuid, "BBBBBBBBBB", 7, "b") + StoreLine(sGuid, "Beta", 7, "c") +
       StoreLine(sGuid, "Gamma", 7, "d") + StoreLine(sGuid, "Delta", 7, "e"));
  std::string sLong = std::string("Alpha") + '\0' + std::string(252, 'x') + "BBBBBBBBBB";  // 268, the tail past 258
  std::string sLonger = std::string(270, 'y') + '\0' + std::string(20, 'z');                // 291, a NUL at 270
  std::string sShort = std::string("Gamma") + '\0' + "zz";
  WriteWholeFile(m_sWork.File("erase.txt"), sLong + "\n" + sLonger + "\nBeta\n" + sShort + "\r\nDelta");
  RUN sRun = Run({"new.bin", "-FILE:erase.txt"});
  const std::string& sScreen = sRun.sResult.sStdout;
  // The refused lines leave the list undone: the run says so with code 23.
  ASSERT_EQ(sRun.sResult.iExitStatus, 23) << sScreen;
  EXPECT_EQ(e2e::Count(sScreen, "Erase failed  (line longer than 256 characters)"), 2u) << sScreen;
  EXPECT_NE(sScreen.find("Erase failed  (line holds a NUL character)"), std::string::npos) << sScreen;
  EXPECT_NE(sScreen.find("Erase Beta is success."), std::string::npos) << sScreen;
  EXPECT_NE(sScreen.find("Erase Delta is success."), std::string::npos) << sScreen;
  const std::vector<STORED_VARIABLE> asStore = Store();
  ASSERT_EQ(asStore.size(), 3u) << StoreText();
  EXPECT_EQ(asStore[0].sName, "Alpha");
  EXPECT_EQ(asStore[1].sName, "BBBBBBBBBB");
  EXPECT_EQ(asStore[2].sName, "Gamma");
}

// The OEM completion variable is written after a whole-BIOS update, under its
// GUID, with the two action words the settings give.
TEST_F(VariablesEndToEnd, TheOemCompletionVariableFollowsAWholeUpdate) {
  PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, {m_sWork.File("new.bin"), "--kind", "bvdt", "--size", "4M",
                                                       "--pattern", "random:2", "--product", "KAVRIT-SIM", "--version",
                                                       "1.00.01"});
  ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  WriteWholeFile(m_sWork.File("platform.ini"),
                 "[Log_file]\nFlag=1\n[OemCompleteAction]\nEnable=1\nAction0=11223344\nAction1=5\n[ForceFlash]\nALL=1\n");
  RUN sRun = Run({"new.bin"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_TRUE(ReadWholeFile(Machine() + "/flash.bin") == ReadWholeFile(m_sWork.File("new.bin")));
  const std::vector<STORED_VARIABLE> asStore = Store();
  const STORED_VARIABLE* pStored = FindStored(asStore, "OemCompleteAction");
  ASSERT_NE(pStored, nullptr) << StoreText();
  EXPECT_EQ(pStored->sGuidHex, PythonGuidBytesLe("48C220BC-3C17-4e31-8A8C-F4F4F1433AF3"));
  EXPECT_EQ(HexOf(pStored->sData), "4433221105000000");
}

}  // namespace
