// The -EDT command as a user runs it: each item reaches the firmware in
// pieces (41h announces, 42h carries), and what the firmware keeps is
// exactly the item's data; a refusal ends the list with the items before it sent.
#include <filesystem>

#include "WriterFixture.h"

namespace {

using namespace writer_e2e;

constexpr int EXIT_OVRIX_FAILED = 16;
constexpr int EXIT_SIZE_ERROR = 36;
constexpr int EXIT_UPDATE_DATA_FAILED = 39;
constexpr int EXIT_NOT_SUPPORTED = 41;

class ExtraDataEndToEnd : public WriterEndToEnd {};

TEST_F(ExtraDataEndToEnd, ItemsOfEachFormatReachTheFirmwareInPieces) {
  std::string sFile(0x10001, '\0');
  for (size_t i = 0; i < sFile.size(); ++i) sFile[i] = static_cast<char>(i * 7 + 3);
  WriteWholeFile(m_sWork.File("logo.bin"), sFile);
  MakeMachine({DOS_MODE, "extradata.Enable=1"});
  RUN sRun = Run({"-EDT4F:logo.bin", "-EDT5S:AB", "-EDT9W:0x1234", "-EDTCDW:0x12345678"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_NE(sRun.sResult.sStdout.find("Update complete!"), std::string::npos);
  EXPECT_TRUE(MachineFile("extradata-04.bin") == sFile);
  EXPECT_EQ(MachineFile("extradata-05.bin"), std::string("A\0B\0", 4));
  EXPECT_EQ(MachineFile("extradata-09.bin"), "\x34\x12");
  EXPECT_EQ(MachineFile("extradata-0C.bin"), "\x78\x56\x34\x12");
  const std::vector<std::string> asExpected = {"TYPE=04 CH=00 CL=EF SIZE=65536", "TYPE=04 CH=01 CL=00 SIZE=1",
                                               "TYPE=05 CH=00 CL=00 SIZE=4", "TYPE=09 CH=00 CL=00 SIZE=2",
                                               "TYPE=0C CH=00 CL=00 SIZE=4"};
  EXPECT_EQ(Calls("42"), asExpected);
  EXPECT_EQ(Calls("41").size(), 4u);
}

TEST_F(ExtraDataEndToEnd, RefusalsEndTheListWithTheItemsBeforeItSent) {
  // One byte more than 255 pieces of 64 KB can carry; sparse, so cheap.
  {
    std::ofstream sOut(m_sWork.File("huge.bin"), std::ios::binary);
  }
  std::filesystem::resize_file(m_sWork.File("huge.bin"), 255ull * 0x10000 + 1);
  const struct {
    const char* pcName;
    std::vector<std::string> asArgs;
    const char* pcTypes;
    const char* pcMessage;
    int iExit;
    std::vector<std::string> asWrites;
  } aCases[] = {
      {"more than 255 pieces", {"-EDT4S:A", "-EDT5F:huge.bin"}, "", "larger than 255 pieces", EXIT_SIZE_ERROR,
       {"TYPE=04 CH=00 CL=00 SIZE=2"}},
      {"a type the firmware does not take", {"-EDT4S:A", "-EDT6S:B"}, "4:1K", "Type not support", EXIT_NOT_SUPPORTED,
       {"TYPE=04 CH=00 CL=00 SIZE=2"}},
      // The firmware refuses the piece; it is tried as often as any call (5 times by default).
      {"a part smaller than the data", {"-EDT4S:ABC"}, "4:4", "(42h)", EXIT_OVRIX_FAILED,
       std::vector<std::string>(5, "TYPE=00 CH=00 CL=00 SIZE=6")},
      {"a file that is not there", {"-EDT4S:A", "-EDT5F:missing.bin"}, "", "Update data failed",
       EXIT_UPDATE_DATA_FAILED, {"TYPE=04 CH=00 CL=00 SIZE=2"}},
  };
  for (const auto& sCase : aCases) {
    SCOPED_TRACE(sCase.pcName);
    MakeMachine({DOS_MODE, "extradata.Enable=1", std::string("extradata.Types=") + sCase.pcTypes});
    RUN sRun = Run(sCase.asArgs);
    EXPECT_EQ(sRun.sResult.iExitStatus, sCase.iExit) << sRun.sResult.sStdout;
    EXPECT_NE(sRun.sResult.sStdout.find(sCase.pcMessage), std::string::npos) << sRun.sResult.sStdout;
    EXPECT_NE(sRun.sResult.sStdout.find("Update data failed"), std::string::npos);
    EXPECT_EQ(Calls("42"), sCase.asWrites);
  }
}

}  // namespace
