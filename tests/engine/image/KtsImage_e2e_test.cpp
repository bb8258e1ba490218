// KTS images through the real program: a wrapped image with good CRC values
// flashes its payload, one whose header or CRC values are wrong is refused
// before anything is written, with the checksum message and its code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/ZlibReference.h"

namespace {

constexpr int EXIT_CHECKSUM_ERROR = 35;
constexpr const char* CHECKSUM_MESSAGE = "Checksum error.  (KTS image)";

uint32_t Le32At(const std::string& s, size_t n) {
  uint32_t dw = 0;
  for (int i = 3; i >= 0; --i) dw = dw << 8 | static_cast<uint8_t>(s[n + i]);
  return dw;
}

class KtsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, {"create", m_sWork.File("machine"), "flash.size=1M",
                                                        "platform.version=1.10"});
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    m_sFlashBefore = Flash();
    Build({m_sWork.File("payload.bin"), "--kind", "bvdt", "--size", "1M", "--pattern", "random:3", "--product",
           "KAVRIT-SIM", "--version", "1.20"});
    m_sPayload = ReadWholeFile(m_sWork.File("payload.bin"));
    WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n");
  }

  void Build(const std::vector<std::string>& asArgs) {
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  // The payload file wrapped with the given builder arguments.
  std::string Wrap(const std::string& sPayload, std::vector<std::string> asArgs) {
    asArgs.insert(asArgs.begin(), {m_sWork.File("image.kts"), "--kind", "kts", "--from", m_sWork.File(sPayload)});
    Build(asArgs);
    return "image.kts";
  }

  PROGRAM_RESULT Run(const std::string& sImage) {
    return RunProgram(KAVRIT_EXE, {sImage}, {{"KAVRIT_MACHINE", m_sWork.File("machine")}}, m_sWork.Path(), "y\n");
  }

  std::string Flash() const { return ReadWholeFile(m_sWork.File("machine/flash.bin")); }
  std::string Log() const { return ReadWholeFile(m_sWork.File("BrenoxFlash.Log")); }

  TempDir m_sWork;
  std::string m_sFlashBefore, m_sPayload;
};

// The builder's two CRC values are zlib's crc32 without its final complement,
// over the spans the header names; so the program's own check is tested
// against an outside reference, not against itself.
TEST_F(KtsEndToEnd, BuilderCrcValuesMatchZlib) {
  const std::string sFile = ReadWholeFile(m_sWork.File(Wrap("payload.bin", {"--bis", "0x30"})));
  const long lEnd = static_cast<long>(sFile.size()) - 8;
  uint32_t dwCrcA = 0, dwCrcB = 0;
  if (!ZlibCrc32OfFile(m_sWork.File("image.kts"), 0x20, lEnd, &dwCrcA)) GTEST_SKIP() << "python3 is not installed";
  ASSERT_TRUE(ZlibCrc32OfFile(m_sWork.File("image.kts"), 0, lEnd + 4, &dwCrcB));
  EXPECT_EQ(Le32At(sFile, lEnd), dwCrcA ^ 0xFFFFFFFFu);
  EXPECT_EQ(Le32At(sFile, lEnd + 4), dwCrcB ^ 0xFFFFFFFFu);
}

TEST_F(KtsEndToEnd, WrappedImageFlashesItsPayload) {
  for (const std::vector<std::string>& asWrap :
       {std::vector<std::string>{}, {"--bis", "0x30"}, {"--length-field", "0x120"}}) {
    SCOPED_TRACE(asWrap.empty() ? "plain header" : asWrap[0]);
    WriteWholeFile(m_sWork.File("machine/flash.bin"), m_sFlashBefore);
    PROGRAM_RESULT s = Run(Wrap("payload.bin", asWrap));
    EXPECT_EQ(s.iExitStatus, 0) << s.sStdout;
    EXPECT_TRUE(Flash() == m_sPayload);
    EXPECT_NE(Log().find("VerifyBios"), std::string::npos);
  }
}

// Only whole 512 KB units could be flashed: a payload with more (or less)
// is refused whole rather than flashed short.
TEST_F(KtsEndToEnd, APayloadOfNoWholeNumberOfUnitsIsRefusedBeforeAnyWrite) {
  WriteWholeFile(m_sWork.File("long.bin"), m_sPayload + std::string(100, '\x5A'));
  WriteWholeFile(m_sWork.File("short.bin"), m_sPayload.substr(0, 0x96000));
  for (const char* pcPayload : {"long.bin", "short.bin"}) {
    SCOPED_TRACE(pcPayload);
    PROGRAM_RESULT s = Run(Wrap(pcPayload, {}));
    EXPECT_EQ(s.iExitStatus, 4) << s.sStdout;
    EXPECT_NE(s.sStdout.find("Size does not match."), std::string::npos) << s.sStdout;
    EXPECT_EQ(Log().find("OVRIX 15h"), std::string::npos);
    EXPECT_TRUE(Flash() == m_sFlashBefore);
  }
}

TEST_F(KtsEndToEnd, BrokenImagesAreRefusedBeforeAnyWrite) {
  const std::vector<std::vector<std::string>> aasWraps = {
      {"--bad-crc", "a"}, {"--bad-crc", "b"}, {"--bis", "0x30", "--bad-crc", "a"},
      // Shorter than its header and CRC values, and a "$BIS" block past the end.
      {"--truncate", "0x24"}, {"--bis", "0x40", "--truncate", "0x24"}, {"--bis", "0x40", "--truncate", "0x50"}};
  for (const std::vector<std::string>& asWrap : aasWraps) {
    std::string sName;
    for (const std::string& sArg : asWrap) sName += sArg + " ";
    SCOPED_TRACE(sName);
    PROGRAM_RESULT s = Run(Wrap("payload.bin", asWrap));
    EXPECT_EQ(s.iExitStatus, EXIT_CHECKSUM_ERROR) << s.sStdout;
    EXPECT_NE(s.sStdout.find(CHECKSUM_MESSAGE), std::string::npos) << s.sStdout;
    EXPECT_NE(Log().find("HDR CRC fail"), std::string::npos) << Log();
    EXPECT_TRUE(Flash() == m_sFlashBefore);
  }
}

}  // namespace
