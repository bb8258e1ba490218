// Single packages as a user runs them: the program file with the update
// appended (made by the package builder from the built program), run on a
// machine made by the machine tool. What counts is the flash, the files
// written, the screen, the log and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Builds flash images, appends them with settings to the built program, runs the result on a
// simulated machine and compares what is left with what was there before. In the fixture, SetUp
// makes the images and the machine, Package turns images and settings into a program file, and Run
// starts it and collects the log. These steps share one scratch folder, so a package, its settings
// files and its output find each other by relative name. The flash contents saved in SetUp serve
// both as proof that nothing was written and as the source of the preserved private area. The last
// test works without a package.
constexpr uint32_t PRIVATE_OFFSET = 0x10000;
// Must describe the same range as rommap.Private in SetUp. A 1M flash mapped from 0xFFF00000 puts
// 0xFFF10000 at offset 0x10000, and the area is 0x2000 bytes long.
constexpr uint32_t PRIVATE_SIZE = 0x2000;
// These statuses hold while the settings give no [ReturnErrorCode] values; the packages built here
// carry none.
constexpr int EXIT_INVALID_COMMAND = 19;
constexpr int EXIT_PACKAGE_ERROR = 24;
constexpr int EXIT_NOT_HDR_BIOS = 38;
// Z is neither the first image nor the first record, so a run that just takes the first of either
// fails the tests. The second record is in lower case while the images carry KAVRIT-SIM, so the
// match has to ignore case.
constexpr const char* MULTI_FD_Z = "[MULTI_FD]\nFlag=1\nFD#01=ID,OTHER-BOARD,Y,,y.ini\nFD#02=ID,kavrit-sim,Z,,z.ini\n";

struct RUN {
  PROGRAM_RESULT sResult;
  std::string sLog;
};

class SinglePackageEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first letter's character code seeds the pattern, "random:88" for X and "random:89" for
    // Y, so the four images differ and the flash shows which one was written.
    for (const char* pcName : {"old", "X", "Y", "Z"}) {
      Build(std::string(pcName) + ".bin", {"--kind", "bvdt", "--size", "1M", "--pattern",
                                          std::string("random:") + std::to_string(pcName[0]), "--product",
                                          "KAVRIT-SIM", "--version", "1.00.00"});
    }
    m_sOld = ReadWholeFile(m_sWork.File("old.bin"));
    // The machine reports version 0.99.00, below the 1.00.00 of the images, so an update counts as
    // a newer version.
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, {"create", Machine(), "flash.size=1M",
                                                        "rommap.Private=0xFFF10000:0x2000",
                                                        "platform.Version=0.99.00"});
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    // Has to follow the create call, which makes the machine's folder; from here on the flash
    // equals m_sOld.
    WriteWholeFile(Machine() + "/flash.bin", m_sOld);
  }

  // The output path goes in front as the builder's first argument. A failed ASSERT here returns
  // from this helper alone, so a test body that called it carries on.
  void Build(const std::string& sName, std::vector<std::string> asArgs) {
    asArgs.insert(asArgs.begin(), m_sWork.File(sName));
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  // A package of the built program; the settings text is written first.
  void Package(const std::string& sSettings, std::vector<std::string> asArgs, const std::string& sOut = "pkg") {
    // The log section comes first and is in each package, because Run reads the log afterwards;
    // sSettings must therefore begin with a section header of its own.
    WriteWholeFile(m_sWork.File("pkg.ini"), "[Log_file]\nFlag=1\n" + sSettings);
    // The platform.ini a multi-image record names, read from the current folder.
    WriteWholeFile(m_sWork.File("z.ini"), "[Log_file]\nFlag=1\n");
    asArgs.insert(asArgs.begin(), {m_sWork.File(sOut), "--program", KAVRIT_EXE, "--ini", m_sWork.File("pkg.ini")});
    PROGRAM_RESULT s = RunProgram(KAVRIT_PACKAGE_BUILDER, asArgs);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  // Images and models are paired by position, so both lists keep the order X, Y, Z. The suffix
  // ".kts" selects the wrapped files, which the test must have built before.
  std::vector<std::string> ThreeImages(const std::string& sSuffix = ".bin") const {
    return {"--images", m_sWork.File("X" + sSuffix) + "," + m_sWork.File("Y" + sSuffix) + "," + m_sWork.File("Z" + sSuffix),
            "--models", "X,Y,Z"};
  }

  RUN Run(const std::vector<std::string>& asArgs, const std::string& sProgram = "pkg") {
    // Tests call Run more than once in the same folder; without this, a run that writes no log
    // would hand back the previous run's text.
    std::remove(m_sWork.File("BrenoxFlash.Log").c_str());
    RUN sRun;
    // The working folder stays the scratch folder even when sProgram lies in a subfolder, so
    // relative names such as "out" or "z.ini" resolve there.
    sRun.sResult = RunProgram(m_sWork.File(sProgram), asArgs, {{"KAVRIT_MACHINE", Machine()}}, m_sWork.Path());
    sRun.sLog = ReadWholeFile(m_sWork.File("BrenoxFlash.Log"));
    return sRun;
  }

  // What an update with this image leaves: the image, the private area as it was.
  std::string Expected(const std::string& sImageFile) const {
    std::string s = ReadWholeFile(m_sWork.File(sImageFile));
    // Source and target pieces have the same length, so the image keeps its size and just bytes
    // 0x10000 to 0x11FFF come from the old flash.
    s.replace(PRIVATE_OFFSET, PRIVATE_SIZE, m_sOld.substr(PRIVATE_OFFSET, PRIVATE_SIZE));
    return s;
  }

  // Reads the file again on each call, so the value is the state after the latest run.
  std::string Flash() const { return ReadWholeFile(Machine() + "/flash.bin"); }
  std::string Machine() const { return m_sWork.File("machine"); }

  TempDir m_sWork;
  std::string m_sOld;
};

TEST_F(SinglePackageEndToEnd, TheImageOfThisModelIsFlashedWithThePackagesSettings) {
  // Beside the program but not read in package mode: it would choose X.
  WriteWholeFile(m_sWork.File("platform.ini"), "[MULTI_FD]\nFlag=1\nFD#01=ID,KAVRIT-SIM,X,,x.ini\n");
  Package(MULTI_FD_Z, ThreeImages());
  RUN s = Run({});
  EXPECT_EQ(s.sResult.iExitStatus, 0) << s.sResult.sStdout;
  // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of binary data into
  // the report.
  EXPECT_TRUE(Flash() == Expected("Z.bin"));
  // The first 4K lies below the private area, so it comes from the flashed image alone and rules
  // out the choice made by platform.ini.
  EXPECT_NE(Flash().substr(0, 0x1000), ReadWholeFile(m_sWork.File("X.bin")).substr(0, 0x1000));
  EXPECT_NE(s.sLog.find("PrepareSinglePackageImage"), std::string::npos);
}

TEST_F(SinglePackageEndToEnd, WithoutAMultiImageModelTheFirstImageIsFlashed) {
  Package("", {"--images", m_sWork.File("X.bin"), "--models", "X"});
  RUN s = Run({});
  EXPECT_EQ(s.sResult.iExitStatus, 0) << s.sResult.sStdout;
  EXPECT_TRUE(Flash() == Expected("X.bin"));
  // The package's [Log_file] Flag made the log.
  EXPECT_NE(s.sLog.find("PrepareSinglePackageImage"), std::string::npos);
  // Without a model list at all the same.
  WriteWholeFile(Machine() + "/flash.bin", m_sOld);
  // Uses Y after the flash was put back to the old contents, so neither the first run's result nor
  // its package can satisfy the check.
  Package("", {"--images", m_sWork.File("Y.bin"), "--no-ext", "yes"});
  s = Run({});
  EXPECT_EQ(s.sResult.iExitStatus, 0) << s.sResult.sStdout;
  EXPECT_TRUE(Flash() == Expected("Y.bin"));
}

TEST_F(SinglePackageEndToEnd, TheCommandLineAndTheAllowedArgumentsComeFromThePackage) {
  Package("", {"--images", m_sWork.File("X.bin"), "--models", "X", "--cmdline", "-bios -opw:secret", "--allowed",
               "-n -ALL -opw:other"});
  struct {
    std::vector<std::string> asArgs;
    const char* pcShown;
  } aCases[] = {
      {{"-me"}, "Invalid command.  (-me)"},
      {{"-all", "-BIOS"}, "(-BIOS)"},
      {{"-opw:typed"}, "(-opw:***)"},
  };
  for (const auto& c : aCases) {
    RUN s = Run(c.asArgs);
    EXPECT_EQ(s.sResult.iExitStatus, EXIT_INVALID_COMMAND) << c.pcShown;
    EXPECT_NE(s.sResult.sStdout.find(c.pcShown), std::string::npos) << s.sResult.sStdout;
    EXPECT_NE(s.sResult.sStdout.find("Option : -bios -opw:***"), std::string::npos) << s.sResult.sStdout;
    EXPECT_EQ((s.sResult.sStdout + s.sLog).find("secret"), std::string::npos);
    EXPECT_EQ((s.sResult.sStdout + s.sLog).find("typed"), std::string::npos);
    EXPECT_TRUE(Flash() == m_sOld);
  }
  // An allowed word, in any case, goes on: as far as the package's -bios,
  // which this machine, whose part has no BIOS region, refuses.
  RUN s = Run({"-N"});
  EXPECT_EQ(s.sResult.sStdout.find("Invalid command."), std::string::npos) << s.sResult.sStdout;
  EXPECT_NE(s.sResult.sStdout.find("Current region not found. (BIOS)"), std::string::npos) << s.sResult.sStdout;
  EXPECT_NE(s.sResult.iExitStatus, 0);
  EXPECT_TRUE(Flash() == m_sOld);
}

TEST_F(SinglePackageEndToEnd, ThePackagesMessagesGiveWayToAMessageFileBesideIt) {
  WriteWholeFile(m_sWork.File("pkg.msg"), "[MESSAGE_SINGLE_PACKAGE_EXTRACT]\r\nMessage=No image fits this board.\r\n");
  // Count 0 and no multi-image model: no image is chosen.
  std::vector<std::string> asArgs = ThreeImages();
  asArgs.insert(asArgs.end(), {"--count", "0", "--msg", m_sWork.File("pkg.msg")});
  Package("", asArgs);
  RUN s = Run({});
  EXPECT_EQ(s.sResult.iExitStatus, EXIT_PACKAGE_ERROR);
  EXPECT_NE(s.sResult.sStdout.find("No image fits this board."), std::string::npos) << s.sResult.sStdout;
  // The package is not rebuilt, so the changed text can come from this file alone. It defines the
  // same message section as the one inside the package.
  WriteWholeFile(m_sWork.File("msg_eng.ini"), "[MESSAGE_SINGLE_PACKAGE_EXTRACT]\r\nMessage=From beside it.\r\n");
  s = Run({});
  EXPECT_NE(s.sResult.sStdout.find("From beside it."), std::string::npos) << s.sResult.sStdout;
}

TEST_F(SinglePackageEndToEnd, MalformedPackagesAreRefusedAndNothingIsWritten) {
  // The length is given because the text holds zero bytes: built from a plain C string, it would
  // stop before the first of them.
  WriteWholeFile(m_sWork.File("short.kts"), std::string("$KTS\x20\0\0\0", 8));
  // Each row damages one field of an otherwise good package. Bad main image or settings ranges
  // give "Invalid Package.", while bad numbered images and counts give the extraction message. In
  // the numbered row, 0xFFFFFF00 plus the 1M image size would wrap to 0xFFF00 in 32 bits and look
  // in range, so the range check has to withstand overflow.
  struct {
    const char* pcName;
    std::vector<std::string> asArgs;
    const char* pcMessage;
  } aCases[] = {
      {"image offset past the end", {"--offset", "rom=0x7FFFFFF0"}, "Invalid Package."},
      {"image size past the end", {"--size", "rom=0xFFFFFFFF"}, "Invalid Package."},
      {"settings past the end", {"--size", "ini=0x10000000"}, "Invalid Package."},
      {"numbered image past the end", {"--offset", "2=0xFFFFFF00"}, "Extracting the image in single package failed."},
      {"count 0", {"--count", "0"}, "Extracting the image in single package failed."},
      {"count 150 without the model", {"--count", "150"}, "Extracting the image in single package failed."},
  };
  for (const auto& c : aCases) {
    std::vector<std::string> asArgs = ThreeImages();
    // The row's name also selects the settings below: a name starting with "count" gets no
    // multi-image records. Renaming a row can therefore change what it tests.
    asArgs.insert(asArgs.end(), c.asArgs.begin(), c.asArgs.end());
    // Count 150 would find Z among the first 99 images: no multi-image model here.
    Package(std::string(c.pcName).find("count") == 0 ? "" : MULTI_FD_Z, asArgs);
    RUN s = Run({});
    EXPECT_EQ(s.sResult.iExitStatus, EXIT_PACKAGE_ERROR) << c.pcName << "\n" << s.sResult.sStdout;
    EXPECT_NE(s.sResult.sStdout.find(c.pcMessage), std::string::npos) << c.pcName << "\n" << s.sResult.sStdout;
    EXPECT_TRUE(Flash() == m_sOld) << c.pcName;
  }
  // A "$KTS" entry too short for its own header.
  Package(MULTI_FD_Z, {"--images", m_sWork.File("X.bin") + "," + m_sWork.File("Y.bin") + "," + m_sWork.File("short.kts"),
                       "--models", "X,Y,Z"});
  // X and Y are good and the records choose Z, so the refusal comes from the short entry itself.
  RUN s = Run({});
  EXPECT_EQ(s.sResult.iExitStatus, EXIT_PACKAGE_ERROR) << s.sResult.sStdout;
  EXPECT_NE(s.sResult.sStdout.find("Extracting the image in single package failed."), std::string::npos);
  EXPECT_TRUE(Flash() == m_sOld);
}

TEST_F(SinglePackageEndToEnd, ExtractionWritesEachImageAsStored) {
  Build("Z.kts", {"--kind", "kts", "--from", m_sWork.File("Z.bin")});
  // Z goes in wrapped, so that the comparison with Z.kts below shows the header is kept on
  // extraction instead of being stripped as it is for flashing.
  Package("", {"--images", m_sWork.File("X.bin") + "," + m_sWork.File("Y.bin") + "," + m_sWork.File("Z.kts"),
               "--models", "X,Y,Z"});
  // The folder "out" does not exist yet, so the run has to create it. The files take the model
  // names, without an extension.
  RUN s = Run({"-extrfd", "out"}, "pkg");
  EXPECT_EQ(s.sResult.iExitStatus, 0) << s.sResult.sStdout;
  EXPECT_TRUE(ReadWholeFile(m_sWork.File("out/X")) == ReadWholeFile(m_sWork.File("X.bin")));
  EXPECT_TRUE(ReadWholeFile(m_sWork.File("out/Y")) == ReadWholeFile(m_sWork.File("Y.bin")));
  EXPECT_TRUE(ReadWholeFile(m_sWork.File("out/Z")) == ReadWholeFile(m_sWork.File("Z.kts")));
  EXPECT_TRUE(Flash() == m_sOld);
  // An absolute folder is used as given; the option is taken even where the allowed list lacks it.
  s = Run({"/extrfd", m_sWork.File("abs")});
  EXPECT_EQ(s.sResult.iExitStatus, 0) << s.sResult.sStdout;
  EXPECT_TRUE(FileExists(m_sWork.File("abs/Y")));
}

TEST_F(SinglePackageEndToEnd, ExtractionRefusesNamesThatAreNoPlainFileNames) {
  // Made beforehand so that a missing folder cannot be the cause of the refusal.
  mkdir(m_sWork.File("out").c_str(), 0777);
  // The doubled backslash passes the characters \x01 to the builder, not a control byte.
  for (const char* pcModel : {"../escape", "sub/name", "a:b", "bad\\x01name", "..", "."}) {
    Package("", {"--images", m_sWork.File("X.bin") + "," + m_sWork.File("Y.bin"), "--models",
                 std::string("X,") + pcModel});
    RUN s = Run({"-extrfd", "out"});
    EXPECT_EQ(s.sResult.iExitStatus, EXIT_PACKAGE_ERROR) << pcModel;
    EXPECT_NE(s.sResult.sStdout.find("-extrfd failed(create rom file failed)"), std::string::npos) << pcModel;
    EXPECT_NE(s.sResult.sStdout.find("is not a plain file name"), std::string::npos) << pcModel;
    // From "out", the name "../escape" would land here, in the scratch folder itself.
    EXPECT_FALSE(FileExists(m_sWork.File("escape")));
  }
  // Outside a package the option fails as well, never as a success.
  PROGRAM_RESULT s = RunProgram(KAVRIT_EXE, {"-extrfd", "plain"}, {{"KAVRIT_MACHINE", Machine()}}, m_sWork.Path());
  EXPECT_EQ(s.iExitStatus, EXIT_PACKAGE_ERROR);
  EXPECT_NE(s.sStdout.find("-extrfd failed(ext_package signature not found)"), std::string::npos) << s.sStdout;
}

TEST_F(SinglePackageEndToEnd, HeaderFileTakesThePackagesNameWithItsLastExtensionChanged) {
  Build("Z.kts", {"--kind", "kts", "--from", m_sWork.File("Z.bin")});
  // The folder name has a dot and the package name has none. Cutting the whole path at its last
  // dot would give "fw.hdr", which is checked for below; the right result is "fw.d/flash.hdr".
  mkdir(m_sWork.File("fw.d").c_str(), 0777);
  Package(MULTI_FD_Z,
          {"--images", m_sWork.File("X.bin") + "," + m_sWork.File("Y.bin") + "," + m_sWork.File("Z.kts"), "--models",
           "X,Y,Z", "--cmdline", "-writehdrfile"},
          "fw.d/flash");
  RUN s = Run({}, "fw.d/flash");
  EXPECT_EQ(s.sResult.iExitStatus, 0) << s.sResult.sStdout;
  EXPECT_NE(s.sResult.sStdout.find("File save success!"), std::string::npos);
  // The chosen image, with its header, beside the package.
  EXPECT_TRUE(ReadWholeFile(m_sWork.File("fw.d/flash.hdr")) == ReadWholeFile(m_sWork.File("Z.kts")));
  EXPECT_FALSE(FileExists(m_sWork.File("fw.hdr")));
  EXPECT_TRUE(Flash() == m_sOld);

  // Here the file name does have an extension: "PROG.EXE" becomes "PROG.hdr", with the stem's case
  // kept.
  Package("", {"--images", m_sWork.File("Z.kts"), "--models", "Z", "--cmdline", "-writehdrfile"}, "PROG.EXE");
  s = Run({}, "PROG.EXE");
  EXPECT_EQ(s.sResult.iExitStatus, 0) << s.sResult.sStdout;
  EXPECT_TRUE(FileExists(m_sWork.File("PROG.hdr")));

  // An image without the header cannot be exported.
  Package("", {"--images", m_sWork.File("X.bin"), "--models", "X", "--cmdline", "-writehdrfile"});
  s = Run({});
  EXPECT_EQ(s.sResult.iExitStatus, EXIT_NOT_HDR_BIOS) << s.sResult.sStdout;
  EXPECT_NE(s.sResult.sStdout.find("The BIOS in package is not a HDR BIOS."), std::string::npos);
  EXPECT_FALSE(FileExists(m_sWork.File("pkg.hdr")));
}

// "$KTS" entries: only the chosen model's checksums are checked.
TEST_F(SinglePackageEndToEnd, KtsEntriesOfOtherModelsDoNotStopTheRun) {
  for (const char* pcName : {"X", "Y", "Z"}) {
    Build(std::string(pcName) + ".kts", {"--kind", "kts", "--from", m_sWork.File(std::string(pcName) + ".bin")});
  }
  // X broken: another model's image is not looked at.
  std::string sBroken = ReadWholeFile(m_sWork.File("X.kts"));
  // XOR with 0xFF flips all bits, so the byte changes whatever its value was, for example 0x5A to
  // 0xA5.
  sBroken.back() = static_cast<char>(sBroken.back() ^ 0xFF);
  WriteWholeFile(m_sWork.File("X.kts"), sBroken);
  Package(MULTI_FD_Z, ThreeImages(".kts"));
  RUN s = Run({});
  EXPECT_EQ(s.sResult.iExitStatus, 0) << s.sResult.sStdout;
  // Equal to Z.bin and not to Z.kts: the header is removed before the flash is written.
  EXPECT_TRUE(Flash() == Expected("Z.bin"));
}

TEST_F(SinglePackageEndToEnd, AKtsEntryWithABrokenChecksumIsRefused) {
  for (const char* pcName : {"X", "Y", "Z"}) {
    Build(std::string(pcName) + ".kts", {"--kind", "kts", "--from", m_sWork.File(std::string(pcName) + ".bin")});
  }
  std::string sBroken = ReadWholeFile(m_sWork.File("Z.kts"));
  sBroken.back() = static_cast<char>(sBroken.back() ^ 0xFF);  // CRC-B
  WriteWholeFile(m_sWork.File("Z.kts"), sBroken);
  Package(MULTI_FD_Z, ThreeImages(".kts"));
  RUN s = Run({});
  // A status of its own, apart from EXIT_PACKAGE_ERROR: the entry could be taken out of the
  // package and failed on its checksum.
  EXPECT_EQ(s.sResult.iExitStatus, 35) << s.sResult.sStdout;
  EXPECT_NE(s.sResult.sStdout.find("Checksum error."), std::string::npos);
  EXPECT_TRUE(Flash() == m_sOld);
}

// Outside a package the records choose both the settings file of phase 1 and
// the image file of phase 3.
TEST(MultiImageEndToEnd, TheChosenPlatformIniAndImageAreTheOnesUsed) {
  TempDir sWork;
  for (const char* pcName : {"old", "a", "b"}) {
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER,
                                  {sWork.File(std::string(pcName) + ".bin"), "--kind", "bvdt", "--size", "1M", "--pattern",
                                   std::string("random:") + std::to_string(pcName[0]), "--product", "KAVRIT-SIM",
                                   "--version", "1.00.00"});
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }
  const std::string sMachine = sWork.File("machine");
  // Port 0x310 reads 0x5A. FD#01 wants 0x5B under mask 0xFF and fails; FD#02 wants 0x5A and
  // matches, which selects b.bin and b.ini. FD#03 names the a files again, so letting a later
  // record win would show.
  PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, {"create", sMachine, "flash.size=1M", "platform.Version=0.99.00",
                                                      "probes.ports=0x310:0x5A"});
  ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  WriteWholeFile(sMachine + "/flash.bin", ReadWholeFile(sWork.File("old.bin")));
  WriteWholeFile(sWork.File("platform.ini"),
                 "[MULTI_FD]\nFlag=1\nFD#01=IO,310,FF,5B,a.bin,,a.ini\nFD#02=IO,310,FF,5A,b.bin,,b.ini\n"
                 "FD#03=OS,16,a.bin,,a.ini\n");
  WriteWholeFile(sWork.File("b.ini"), "[UI]\n");
  s = RunProgram(KAVRIT_EXE, {}, {{"KAVRIT_MACHINE", sMachine}}, sWork.Path());
  EXPECT_EQ(s.iExitStatus, 0) << s.sStdout;
  // No private area is set up on this machine, so the whole flash must equal the image.
  EXPECT_TRUE(ReadWholeFile(sMachine + "/flash.bin") == ReadWholeFile(sWork.File("b.bin")));
  EXPECT_NE(s.sStdout.find("Read file successfully.  (path=\"b.ini\")"), std::string::npos) << s.sStdout;
  EXPECT_EQ(s.sStdout.find("a.ini"), std::string::npos);
}

}  // namespace
