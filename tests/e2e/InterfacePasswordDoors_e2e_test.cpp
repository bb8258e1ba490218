// With an interface password set, every function that changes the machine is
// refused unless the run gave the password: the real program on a machine
// with [Session] Password, once without -OPW: (nothing is kept, the screen
// says access is prohibited, the run fails) and once with it (the change lands).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/E2eRun.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/VariableStore.h"

namespace {

constexpr const char* PASSWORD = "s3cret";
constexpr const char* PROHIBITED = "Access prohibited.";
constexpr const char* DOS_MODE = "reservedbuffer.enabled=0";
constexpr const char* EC_ME_INTERFACE = "identity.InterfaceVersion=0x1808";
constexpr uint64_t OEM_IMAGE_BUFFER = 0x20123000;

class InterfacePasswordDoors : public ::testing::Test {
 protected:
  void SetUp() override {
    Build({m_sWork.File("bios.bin"), "--kind", "bvdt", "--size", "4M", "--pattern", "random:5", "--product",
           "KAVRIT-SIM", "--version", "1.00.01"});
    Build({m_sWork.File("secure.bin"), "--kind", "secure", "--from", m_sWork.File("bios.bin"), "--efi-driver",
           "1.0.0"});
    WriteWholeFile(m_sWork.File("key.bin"), Bytes(446, 3));
    WriteWholeFile(m_sWork.File("ec.bin"), Bytes(0x10000, 4));
    WriteWholeFile(m_sWork.File("me.bin"), Bytes(0x10000, 5));
    WriteWholeFile(m_sWork.File("logo.bin"), Bytes(1000, 6));
  }

  static std::string Bytes(size_t nSize, unsigned uSeed) {
    std::string s(nSize, '\0');
    for (size_t i = 0; i < nSize; i++) s[i] = static_cast<char>((i * 31 + uSeed * 17 + (i >> 8)) & 0xFF);
    return s;
  }

  static void Build(const std::vector<std::string>& asArgs) {
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  void MakeMachine(std::vector<std::string> asKeys) {
    ++m_iMachine;
    asKeys.insert(asKeys.begin(),
                  {"create", Machine(), "platform.Version=1.00.00", std::string("session.Password=") + PASSWORD});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  std::string Machine() const { return m_sWork.File("machine" + std::to_string(m_iMachine)); }
  std::string MachineFile(const std::string& sName) const { return ReadWholeFile(Machine() + "/" + sName); }

  TempDir m_sWork;
  int m_iMachine = 0;
};

struct DOOR_CASE {
  const char* pcName;
  std::vector<std::string> asKeys;
  std::string sSettings;  // platform.ini after the log switch
  std::vector<std::string> asArgs;
  int iRefusedExit;
  const char* pcStateFile;     // what the door keeps in the machine directory
  std::string sExpectedState;  // its contents once the password was given; empty: any
  bool bFlashIsImage;          // the flash starts as bios.bin, so only the door itself can change anything
};

TEST_F(InterfacePasswordDoors, EachWriteIsRefusedWithoutThePasswordAndKeptWithIt) {
  const std::string sEc = ReadWholeFile(m_sWork.File("ec.bin"));
  const std::vector<DOOR_CASE> asCases = {
      {"the HDCP key", {}, "", {"key.bin", "-WH"}, 30, "hdcp.bin", ReadWholeFile(m_sWork.File("key.bin")), false},
      {"a variable", {}, "", {"MyVar", "-WV:x"}, 16, "variables.txt", "", false},
      {"the EC part",
       {DOS_MODE, EC_ME_INTERFACE, "ec.size=64K"},
       "[UpdateEC]\nFlag=1\nEC_Path=ec.bin\n",
       {"ec.bin", "-EC"},
       6,
       "ec.bin",
       sEc,
       false},
      {"the ME area", {DOS_MODE, EC_ME_INTERFACE}, "", {"bios.bin", "-CM:me.bin"}, 16, "me.bin", "", true},
      {"extra data", {"extradata.enable=1"}, "", {"-EDT4F:logo.bin"}, 16, "extradata-04.bin",
       ReadWholeFile(m_sWork.File("logo.bin")), false},
      {"a capsule", {"capsule.supported=1"}, "", {"secure.bin"}, 16, "capsule.bin", "", false},
      {"an OEM secure image", {"oemsecure.supported=1"}, "", {"secure.bin"}, 16, "capsule.bin", "", false},
      {"the direct writer", {DOS_MODE}, "", {"bios.bin", "-DF"}, 17, "flash.bin", ReadWholeFile(m_sWork.File("bios.bin")),
       false},
  };
  for (const DOOR_CASE& sCase : asCases) {
    for (bool bWithPassword : {false, true}) {
      SCOPED_TRACE(std::string(sCase.pcName) + (bWithPassword ? " with the password" : " without the password"));
      MakeMachine(sCase.asKeys);
      if (sCase.bFlashIsImage) WriteWholeFile(Machine() + "/flash.bin", ReadWholeFile(m_sWork.File("bios.bin")));
      if (std::string(sCase.pcName) == "an OEM secure image") {
        std::string sData(16, '\0');
        for (int i = 0; i < 8; ++i) sData[4 + i] = static_cast<char>(OEM_IMAGE_BUFFER >> (8 * i));
        WriteWholeFile(Machine() + "/variables.txt",
                       StoreLine("bbf22a38ffffcdabaaeecce099338877", "SecureFlashInfo", 7, sData));
      }
      WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n" + sCase.sSettings);
      const std::string sBefore = MachineFile(sCase.pcStateFile);
      const std::string sFlashBefore = MachineFile("flash.bin");
      std::vector<std::string> asArgs = sCase.asArgs;
      if (bWithPassword) asArgs.push_back(std::string("-OPW:") + PASSWORD);
      e2e::RUN sRun = e2e::RunOnMachine(m_sWork, Machine(), asArgs);
      const std::string& sScreen = sRun.sResult.sStdout;
      if (bWithPassword) {
        EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sScreen;
        EXPECT_EQ(sScreen.find(PROHIBITED), std::string::npos) << sScreen;
        const std::string sAfter = MachineFile(sCase.pcStateFile);
        EXPECT_NE(sAfter, sBefore);
        if (!sCase.sExpectedState.empty()) {
          EXPECT_TRUE(sAfter.compare(0, sCase.sExpectedState.size(), sCase.sExpectedState) == 0);
        }
        continue;
      }
      EXPECT_EQ(sRun.sResult.iExitStatus, sCase.iRefusedExit) << sScreen;
      EXPECT_NE(sScreen.find(PROHIBITED), std::string::npos) << sScreen;
      EXPECT_TRUE(MachineFile(sCase.pcStateFile) == sBefore) << sCase.pcStateFile << " changed";
      EXPECT_TRUE(MachineFile("flash.bin") == sFlashBefore);
      EXPECT_EQ(MachineFile("firmware.state").find("CompleteCount=1"), std::string::npos);
    }
  }
}

}  // namespace
