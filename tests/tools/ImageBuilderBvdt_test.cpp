// kavrit-imgbuild --kind bvdt: the block's bytes where the firmware format
// puts them, and refusals of descriptions it cannot build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Runs the image builder as a separate program and compares the bytes of the file it writes with
// the version-table layout. Run puts the arguments together and leaves the exit status to the
// test, while Image also expects success and hands back the whole output file. Each run in a test
// writes the same out.bin, so an image needed later must be renamed before the next run. Refusals
// are judged by exit status and the text on stderr.
class ImageBuilderBvdtTest : public ::testing::Test {
 protected:
  // The output path comes first because the program takes its first argument as OUT and reads the
  // rest as pairs. The kind can be changed so that a test can make an input image of another kind.
  PROGRAM_RESULT Run(const std::vector<std::string>& asOptions, const std::string& sKind = "bvdt") {
    std::vector<std::string> asArgs = {m_sDir.File("out.bin"), "--kind", sKind};
    asArgs.insert(asArgs.end(), asOptions.begin(), asOptions.end());
    return RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
  }
  // EXPECT is used because ASSERT cannot return from a function that gives back a value. After a
  // failed build the test goes on, so callers check the size with ASSERT before they index into
  // the string.
  std::string Image(const std::vector<std::string>& asOptions) {
    PROGRAM_RESULT sResult = Run(asOptions);
    EXPECT_EQ(sResult.iExitStatus, 0) << sResult.sStderr;
    return ReadWholeFile(m_sDir.File("out.bin"));
  }
  TempDir m_sDir;
};

TEST_F(ImageBuilderBvdtTest, FixedFieldsAndTagsStandAtTheirOffsets) {
  std::string s = Image({"--size", "128K", "--date", "24/12/31", "--time", "09:08:07", "--version", "V1",
                         "--product", "P1", "--ccb", "C1", "--ovrix", "0xFE:0x12345678:0x1000:2", "--msc-ver",
                         "0x076C", "--rdate", "25/01/02"});
  ASSERT_EQ(s.size(), 128u * 1024);
  const size_t nAt = s.size() - 0x10000;  // the default place
  EXPECT_EQ(s.substr(nAt, 6), "$BVDT$");
  // The slice starts after the date's own '$', which the check above covers, and ends with the
  // time's '$' at offset 9.
  EXPECT_EQ(s.substr(nAt + 6, 4), std::string("\x24\x12\x31$", 4));
  EXPECT_EQ(s.substr(nAt + 10, 4), std::string("\x09\x08\x07$", 4));
  // The explicit length keeps the NUL in the expected string; without it the literal would end at
  // the first NUL and the terminator would go unchecked.
  EXPECT_EQ(s.substr(nAt + 14, 3), std::string("V1\0", 3));
  EXPECT_EQ(s.substr(nAt + 38, 4), std::string("$P1\0", 4));
  EXPECT_EQ(s.substr(nAt + 64, 4), std::string("$C1\0", 4));
  // The tags are packed without gaps: 6 tag bytes, one 10-byte entry and the 10-byte end entry
  // take 96 to 122, the 12 bytes of $_MSC_VER 122 to 134, and the 9 of $RDATE 134 to 143.
  EXPECT_EQ(s.substr(nAt + 96, 6 + 10 + 10),
            std::string("$OVRIX\xFE\x78\x56\x34\x12\x00\x10\x00\x00\x02", 16) + std::string(10, '\xFF'));
  EXPECT_EQ(s.substr(nAt + 122, 12), std::string("$_MSC_VER=\x6C\x07", 12));
  EXPECT_EQ(s.substr(nAt + 134, 9), std::string("$RDATE\x25\x01\x02", 9));
  EXPECT_EQ(s.substr(nAt + 143, 10), "$ENDOFBVDT");
  EXPECT_EQ(s[0], '\xFF');
}

TEST_F(ImageBuilderBvdtTest, BrokenFormsAndPlacement) {
  // Truncation to 30 bytes happens before placement, so "end" puts the '$' at 1024 - 30 = 994. The
  // cut also removes the end tag, which would start at offset 96.
  std::string s = Image({"--size", "1K", "--at", "end", "--no-marker", "time", "--no-nul", "version", "--truncate",
                         "30"});
  ASSERT_EQ(s.size(), 1024u);
  EXPECT_EQ(s.substr(1024 - 30, 5), "$BVDT");
  EXPECT_EQ(s[1024 - 30 + 9], '\0');                 // the time's marker left out
  EXPECT_EQ(s.substr(1024 - 30 + 14, 5), std::string("1.00\0", 5));  // the filler, no terminator written
  EXPECT_EQ(s.find("$ENDOFBVDT"), std::string::npos);
  // The program turns \x00 into a NUL itself, since a command-line argument cannot carry one.
  s = Image({"--size", "1K", "--at", "0", "--poke", "512:$BVDT\\x00", "--end", "no"});
  EXPECT_EQ(s.substr(512, 6), std::string("$BVDT\0", 6));
  EXPECT_EQ(s.find("$ENDOFBVDT"), std::string::npos);
}

TEST_F(ImageBuilderBvdtTest, VersionTableOverAnotherImage) {
  ASSERT_EQ(Run({"--size", "64K", "--regions", "desc=0+4K,bios=4K+60K"}, "descriptor").iExitStatus, 0);
  std::string sDescriptorImage = ReadWholeFile(m_sDir.File("out.bin"));
  // Renamed so that the second run reads one file and writes another.
  std::rename(m_sDir.File("out.bin").c_str(), m_sDir.File("desc.bin").c_str());
  std::string s = Image({"--from", m_sDir.File("desc.bin"), "--at", "0x8000"});
  ASSERT_EQ(s.size(), sDescriptorImage.size());
  EXPECT_EQ(s.substr(0, 0x100), sDescriptorImage.substr(0, 0x100));
  EXPECT_EQ(s.substr(0x8000, 5), "$BVDT");
}

TEST_F(ImageBuilderBvdtTest, RefusedDescriptions) {
  const std::vector<std::vector<std::string>> aaCases = {
      {},                                                        // no size
      {"--size", "1K", "--ovrix", "1:2:3"},                      // an entry of three fields
      {"--size", "1K", "--ovrix", "0x100:0:0:0"},                // a type beyond a byte
      {"--size", "1K", "--truncate", "5000"},                    // more than the block
      {"--size", "1K", "--at", "1000"},                          // no room for the block
      {"--size", "64", "--version", "x"},                        // an image smaller than the block
      {"--size", "1K", "--date", "24/13"},                       // two numbers
      {"--size", "1K", "--time", "100:00:00"},                   // not 0-99
      {"--size", "1K", "--version", "bad\\q"},                   // an unknown escape
      {"--size", "1K", "--msc-ver", "70000"},
      {"--size", "1K", "--fill", "0x"},                          // a prefix without digits
      {"--size", "1K", "--pattern", "random:18446744073709551616"},  // a seed beyond 64 bits
      {"--size", "1K", "--poke", "2000:x"},
      {"--size", "1K", "--from", "x.bin"},                       // --from takes no size
      {"--from", "/nonexistent/x.bin"},
      {"--size", "1K", "--regions", "bios=0+4K"},                // an option of another kind
  };
  for (const auto& asCase : aaCases) {
    PROGRAM_RESULT sResult = Run(asCase);
    // The first case has no options, and back() on an empty vector is undefined.
    EXPECT_EQ(sResult.iExitStatus, 2) << (asCase.empty() ? "" : asCase.back());
    // Usage also exits with 2, but its text has no colon after the program name, so this prefix
    // shows that a specific reason was given.
    EXPECT_NE(sResult.sStderr.find("kavrit-imgbuild: "), std::string::npos);
  }
}

TEST_F(ImageBuilderBvdtTest, UsageNamesTheNewKindsAndTheirOptions) {
  PROGRAM_RESULT sResult = RunProgram(KAVRIT_IMAGE_BUILDER, {});
  EXPECT_EQ(sResult.iExitStatus, 2);
  for (const char* pcText : {"bvdt", "--ovrix", "--no-nul", "--truncate", "descriptor", "--regions", "--access",
                             "--signature-at"}) {
    EXPECT_NE(sResult.sStderr.find(pcText), std::string::npos) << pcText;
  }
}

}  // namespace
