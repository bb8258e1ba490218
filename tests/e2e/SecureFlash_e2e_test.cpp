// Signed images as a user flashes them: the real program hands the image to
// the simulated firmware, which keeps what it received in capsule.bin. What
// counts is that those bytes are exactly the file's, the after-flash action the
// firmware was asked for, the flash part left alone, the screen, the files on
// the ESP and the exit status.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// A plain BIOS image is built and wrapped as a signed one, a simulated machine is created, the
// program runs against it, and the machine's files show what the firmware received and which
// completion it was asked for. The tests take two ways into the firmware: the capsule function,
// through memory or the ESP, and the OEM function, which also needs a variable naming the
// firmware's image buffer. MakeMachine comes first in each scenario, because it picks the
// directory used by the later steps and takes the flash contents for comparison.
constexpr uint32_t PIECE = 0x10000;
constexpr const char* FAILED_TO_RUN = "Failed to run Secure Flash.";

struct RUN {
  PROGRAM_RESULT sResult;
  std::string sLog;
};

// This is a plain substring search. Where a state line is looked up with its newline, the newline
// closes the number: "CompleteCount=1\n" does not match a count of 10.
bool Has(const std::string& sText, const std::string& sPart) { return sText.find(sPart) != std::string::npos; }

std::string Hex(const std::string& sBytes) {
  std::string s;
  char ac[3];
  // The unsigned type matters: as a negative char, 0xBB would be widened to ffffffbb and cut to
  // "ff" by the three-byte buffer.
  for (unsigned char c : sBytes) {
    std::snprintf(ac, sizeof(ac), "%02x", c);
    s += ac;
  }
  return s;
}

// SetUp leaves platform.ini out on purpose of the tests that depend on its absence: a test that
// does not call Settings runs with the image's own settings or with none.
class SecureFlashEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plain image must exist before MakeSecure, which reads it through --from.
    Build({m_sWork.File("bios.bin"), "--kind", "bvdt", "--size", "4M", "--pattern", "random:3", "--product",
           "KAVRIT-SIM", "--version", "1.00.01"});
    MakeSecure("secure.bin", {});
  }

  static void Build(const std::vector<std::string>& asArgs) {
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, asArgs);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  // The BIOS image wrapped as a signed image with its EFI driver tag.
  void MakeSecure(const std::string& sName, std::vector<std::string> asMore) {
    // Extra options go at the end. Calling this again with the same name builds that image anew,
    // which is how a test gives secure.bin its own settings.
    std::vector<std::string> asArgs = {m_sWork.File(sName), "--kind", "secure", "--from", m_sWork.File("bios.bin"),
                                       "--efi-driver", "1.0.0"};
    asArgs.insert(asArgs.end(), asMore.begin(), asMore.end());
    Build(asArgs);
  }

  void MakeMachine(std::vector<std::string> asKeys) {
    ++m_iMachine;
    asKeys.insert(asKeys.begin(), {"create", Machine(), "platform.Version=1.00.00"});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    // The contents are taken after the create step and before any run, so FlashUnchanged compares
    // a machine with its own starting state. Each further call moves on to a new directory and
    // replaces the copy.
    m_sFlashBefore = MachineFile("flash.bin");
  }

  // The log section is written every time because many checks read the log. One test also looks
  // for exactly this text among the variables, so a change here has to be made there too.
  void Settings(const std::string& sText) { WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n" + sText); }

  RUN Run(const std::vector<std::string>& asArgs) { return RunAs(KAVRIT_EXE, asArgs); }

  RUN RunAs(const std::string& sProgram, const std::vector<std::string>& asArgs) {
    // The log lies in the work directory, which all runs of a test share. It is removed first so
    // that a run that writes no log is not judged by the log of the run before.
    std::remove(m_sWork.File("BrenoxFlash.Log").c_str());
    RUN sRun;
    sRun.sResult = RunProgram(sProgram, asArgs, {{"KAVRIT_MACHINE", Machine()}}, m_sWork.Path());
    sRun.sLog = ReadWholeFile(m_sWork.File("BrenoxFlash.Log"));
    return sRun;
  }

  std::string Machine() const { return m_sWork.File("machine" + std::to_string(m_iMachine)); }
  std::string MachineFile(const std::string& sName) const { return ReadWholeFile(Machine() + "/" + sName); }
  std::string Image(const std::string& sName = "secure.bin") const { return ReadWholeFile(m_sWork.File(sName)); }
  bool FlashUnchanged() const { return MachineFile("flash.bin") == m_sFlashBefore; }
  // The file's mere presence means the firmware accepted an image, so this check needs a machine
  // that has not taken one in an earlier run.
  bool CapsuleKept() const { return FileExists(Machine() + "/capsule.bin"); }

  // The after-flash action of the one completion call the run made.
  void ExpectOneCompletion(int iAction) const {
    const std::string sState = MachineFile("firmware.state");
    EXPECT_TRUE(Has(sState, "CompleteCount=1\n")) << sState;
    EXPECT_TRUE(Has(sState, "CompleteAction=" + std::to_string(iAction) + "\n")) << sState;
  }

  // Rounds up, so a partly filled last piece counts: 0x400000 bytes make 64 pieces and 0x400001
  // bytes make 65.
  static uint32_t PiecesOf(size_t nSize) { return static_cast<uint32_t>((nSize + PIECE - 1) / PIECE); }

  TempDir m_sWork;
  int m_iMachine = 0;
  std::string m_sFlashBefore;
};

// --- The capsule function (48h) ---------------------------------------------------

struct ROUTE_CASE {
  const char* pcName;
  std::vector<std::string> asMachine;
  bool bOnePiecePerCall;  // the reserved-buffer route
  int iAction;            // from the mode the firmware answered
};

class CapsuleRouteEndToEnd : public SecureFlashEndToEnd, public ::testing::WithParamInterface<ROUTE_CASE> {};

TEST_P(CapsuleRouteEndToEnd, TheFirmwareReceivesExactlyTheFileAndAsksForTheAction) {
  const ROUTE_CASE& s = GetParam();
  std::vector<std::string> asKeys = {"capsule.supported=1"};
  asKeys.insert(asKeys.end(), s.asMachine.begin(), s.asMachine.end());
  MakeMachine(asKeys);
  Settings("");
  RUN sRun = Run({"secure.bin"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
  const std::string sImage = Image();
  EXPECT_TRUE(MachineFile("capsule.bin") == sImage) << "the firmware got other bytes than the file's";
  const uint32_t dwPieces = PiecesOf(sImage.size());
  const std::string sState = MachineFile("capsule.state");
  EXPECT_TRUE(Has(sState, "Route=memory\n")) << sState;
  EXPECT_TRUE(Has(sState, "Pieces=" + std::to_string(dwPieces) + "\n")) << sState;
  // Through the reserved buffer each call carries one piece, so an image of 65 pieces takes 65
  // calls. On the other routes a single call covers all the pieces.
  EXPECT_TRUE(Has(sState, "Calls=" + std::to_string(s.bOnePiecePerCall ? dwPieces : 1) + "\n")) << sState;
  ExpectOneCompletion(s.iAction);
  EXPECT_TRUE(FlashUnchanged()) << "the firmware, not the program, updates the part";
  // The settings the firmware is handed after the capsule.
  EXPECT_TRUE(Has(MachineFile("variables.txt"), Hex("[Log_file]\nFlag=1\n")));
}

// A call per piece is expected just where the reserved buffer is left on, with or without a
// session. The cases also run through the firmware's modes: 2 ends in power off, 3 in nothing, and
// 7 or no mode given in a reboot.
INSTANTIATE_TEST_SUITE_P(
    BufferModes, CapsuleRouteEndToEnd,
    ::testing::Values(
        ROUTE_CASE{"DosMemoryPowerOff", {"session.enabled=0", "reservedbuffer.enabled=0", "capsule.mode=2"}, false, 1},
        ROUTE_CASE{"OvriTableNothing",
                   {"session.enabled=0", "reservedbuffer.enabled=0", "acpi.ovri=1", "capsule.mode=3"},
                   false,
                   0},
        ROUTE_CASE{"ReservedBufferReboot", {"session.enabled=0", "capsule.mode=7"}, true, 2},
        ROUTE_CASE{"SessionReboot", {}, true, 2},
        // A session without the reserved buffer: the pieces come from the host.
        ROUTE_CASE{"SessionWithoutReservedBuffer", {"reservedbuffer.enabled=0", "capsule.mode=2"}, false, 1}),
    [](const ::testing::TestParamInfo<ROUTE_CASE>& s) { return std::string(s.param.pcName); });

TEST_F(SecureFlashEndToEnd, TheCapsuleTravelsAsTovcapOnTheEsp) {
  MakeMachine({"capsule.supported=1", "capsule.esp=1", "esp.root=esp"});
  // The EFI directory has to be there beforehand, as on a real ESP; the program adds only its own
  // Brenox directory below it. Without EFI the write is refused, which one of the refusal cases
  // checks.
  std::filesystem::create_directories(Machine() + "/esp/EFI");
  Settings("");
  RUN sRun = Run({"secure.bin", "-ESP"});
  ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_TRUE(ReadWholeFile(Machine() + "/esp/EFI/Brenox/tovcap.bin") == Image());
  EXPECT_TRUE(MachineFile("capsule.bin") == Image());
  EXPECT_TRUE(Has(MachineFile("capsule.state"), "Route=esp\n"));
  EXPECT_TRUE(Has(sRun.sLog, "Platform support via ESP.")) << sRun.sLog;
  ExpectOneCompletion(2);
}

struct REFUSAL_CASE {
  const char* pcName;
  std::vector<std::string> asMachine;
  const char* pcSettings;
  std::vector<std::string> asArgs;
  const char* pcShown;
  int iExit;
};

class CapsuleRefusalEndToEnd : public SecureFlashEndToEnd, public ::testing::WithParamInterface<REFUSAL_CASE> {};

TEST_P(CapsuleRefusalEndToEnd, NothingReachesTheFirmwareAndTheRunSaysWhy) {
  const REFUSAL_CASE& s = GetParam();
  std::vector<std::string> asKeys = {"capsule.supported=1", "esp.root=esp"};
  asKeys.insert(asKeys.end(), s.asMachine.begin(), s.asMachine.end());
  MakeMachine(asKeys);
  // The ESP root is created without an EFI directory. The case that offers the ESP route depends
  // on this to fail at the write, and not at the check for support.
  std::filesystem::create_directories(Machine() + "/esp");
  Settings(s.pcSettings);
  std::vector<std::string> asArgs = {"secure.bin"};
  asArgs.insert(asArgs.end(), s.asArgs.begin(), s.asArgs.end());
  RUN sRun = Run(asArgs);
  EXPECT_EQ(sRun.sResult.iExitStatus, s.iExit) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, s.pcShown)) << sRun.sResult.sStdout;
  EXPECT_FALSE(Has(sRun.sResult.sStdout, "Open file failed")) << "nothing was tried under another name";
  EXPECT_FALSE(CapsuleKept());
  EXPECT_TRUE(FlashUnchanged());
  EXPECT_FALSE(Has(MachineFile("firmware.state"), "CompleteAction=2")) << "no reboot after a refusal";
}

// The exit status alone does not tell the causes apart: 46 stands for a small buffer as well as
// for a missing ESP route, and 16 for a refused capsule as well as for a failed ESP write. Each
// case therefore names the message it expects too.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CapsuleRefusalEndToEnd,
    ::testing::Values(
        // 83h names 64 KB: after the command part the window is short of a whole piece.
        REFUSAL_CASE{"PieceLargerThanTheWindow",
                     {"session.enabled=0", "reservedbuffer.size=64K"},
                     "",
                     {},
                     "The BIOS secure buffer's size is too small",
                     46},
        REFUSAL_CASE{"NoPhysicalPiece",
                     {"session.enabled=0", "reservedbuffer.enabled=0", "faults.PhysAllocFail=3"},
                     "",
                     {},
                     "Allocate Physical Memory failed.  (48h)",
                     43},
        REFUSAL_CASE{"FirmwareRefusesTheCapsule",
                     {"session.enabled=0", "reservedbuffer.enabled=0", "faults.Smi48h=0x25"},
                     "",
                     {},
                     "OVRIX failed.  (48h)",
                     16},
        REFUSAL_CASE{"EspAskedButNotOffered", {}, "", {"-ESP"}, "not support passing capsule via ESP", 46},
        REFUSAL_CASE{"EspWithoutEfiDirectory", {"capsule.esp=1"}, "", {"-ESP"}, "Write Buffer to ESP failed.  (48h)", 16}),
    [](const ::testing::TestParamInfo<REFUSAL_CASE>& s) { return std::string(s.param.pcName); });

// A disk that fills up part-way: the cut file is removed, so the firmware never
// finds a capsule that is not the image.
TEST_F(SecureFlashEndToEnd, AShortEspWriteLeavesNoPartialTovcap) {
  MakeMachine({"capsule.supported=1", "capsule.esp=1", "esp.root=esp"});
  std::filesystem::create_directories(Machine() + "/esp/EFI");
  Settings("");
  // A file size limit of 2 MB (512-byte blocks), the signal that would end the program ignored.
  RUN sRun = RunAs("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 4096; exec \"$0\" \"$@\"", KAVRIT_EXE, "secure.bin",
                               "-ESP"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 16) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, "Write Buffer to ESP failed.  (48h)")) << sRun.sResult.sStdout;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, FAILED_TO_RUN));
  // The clean-up removes the cut file only; the directory made for it stays.
  EXPECT_TRUE(std::filesystem::is_directory(Machine() + "/esp/EFI/Brenox"));
  EXPECT_FALSE(FileExists(Machine() + "/esp/EFI/Brenox/tovcap.bin"));
  EXPECT_FALSE(CapsuleKept());
}

TEST_F(SecureFlashEndToEnd, ACapsuleOver128MegabytesIsRefused) {
  MakeMachine({"capsule.supported=1"});
  Settings("");
  // Zeros after the image's sections: the file, not its sections, is the capsule.
  std::filesystem::resize_file(m_sWork.File("secure.bin"), 0x8000001);
  RUN sRun = Run({"secure.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 45) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, "Data is too large to write.")) << sRun.sResult.sStdout;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, FAILED_TO_RUN));
  EXPECT_FALSE(CapsuleKept());
  EXPECT_TRUE(FlashUnchanged());
}

// A platform that takes only capsules refuses a plain image before any write.
TEST_F(SecureFlashEndToEnd, APlainImageOnACapsulePlatformIsRefused) {
  MakeMachine({"capsule.supported=1"});
  Settings("");
  RUN sRun = Run({"bios.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 41) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, "The image to be updated is not a secure BIOS.")) << sRun.sResult.sStdout;
  EXPECT_TRUE(FlashUnchanged());
  EXPECT_FALSE(CapsuleKept());
}

// --- The image's own settings -------------------------------------------------------

// Without platform.ini the image's settings count. They ask the override to
// power off whatever the firmware wants; a firmware whose permission bitmap
// forbids the override has its own mode (reboot) kept.
TEST_F(SecureFlashEndToEnd, TheImagesOwnSettingsAreJudgedByThePermissionBitmap) {
  // Action=2 in these settings asks for power off and arrives as completion action 1, whereas
  // completion action 2 is a reboot. The two numberings must not be mixed up when a case is added.
  WriteWholeFile(m_sWork.File("image.ini"),
                 "[Log_file]\nFlag=1\n[FlashSecureBIOSOverride]\nEnableFlashSecureBiosOverride=1\nAction=2\n");
  MakeSecure("secure.bin", {"--ini", m_sWork.File("image.ini")});
  struct FILTER_CASE {
    const char* pcFilter;
    int iAction;
  };
  // The second bitmap has a single bit clear, 0x10 in its last byte, and that is enough to forbid
  // the override: the firmware's own mode then decides, and the expected action changes from 1 to
  // 2.
  for (const FILTER_CASE& s : {FILTER_CASE{"identity.CmdFilter=", 1},
                               FILTER_CASE{"identity.CmdFilter=FF FF FF FF FF FF FF EF", 2}}) {
    SCOPED_TRACE(s.pcFilter);
    MakeMachine({"capsule.supported=1", "capsule.mode=0", s.pcFilter});
    RUN sRun = Run({"secure.bin"});
    ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
    EXPECT_TRUE(Has(sRun.sLog, "RunSecureCapsuleFlash")) << "the image's settings opened the log";
    ExpectOneCompletion(s.iAction);
    EXPECT_TRUE(MachineFile("capsule.bin") == Image());
  }
}

// SetUp builds secure.bin without --ini and nothing here writes platform.ini, so no settings can
// be found in either place.
TEST_F(SecureFlashEndToEnd, ASecureImageWithoutSettingsNeedsPlatformIni) {
  MakeMachine({"capsule.supported=1"});
  RUN sRun = Run({"secure.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 47) << sRun.sResult.sStdout;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, "Prepare secure ini fail.")) << sRun.sResult.sStdout;
  EXPECT_FALSE(CapsuleKept());
}

// --- The OEM secure function (4Ch) ---------------------------------------------------

constexpr uint64_t FIRMWARE_IMAGE_BUFFER = 0x20123000;  // off the 4 MB boundary
// The after-flash action the ordinary writer asks for.
constexpr int ACTION_REBOOT = 2;

class OemSecureEndToEnd : public SecureFlashEndToEnd {
 protected:
  // "SecureFlashInfo" as the firmware publishes it: the buffer's address at bytes 4 to 11.
  void PublishImageBuffer(uint64_t qwAddress, size_t nSize = 16) {
    std::string sData(nSize, '\0');
    for (size_t i = 0; i < 8 && 4 + i < nSize; ++i) sData[4 + i] = static_cast<char>(qwAddress >> (8 * i));
    std::string sName;
    // Each character gets a zero byte after it, which makes the name UTF-16LE. The zero must be
    // added as a char, since appending the literal "\0" would add nothing.
    for (char c : std::string("SecureFlashInfo")) sName += std::string(1, c) + '\0';
    const std::string sGuid = "\xbb\xf2\x2a\x38\xff\xff\xcd\xab\xaa\xee\xcc\xe0\x99\x33\x88\x77";
    WriteWholeFile(Machine() + "/variables.txt", Hex(sGuid) + " " + Hex(sName) + " 00000007 " + Hex(sData) + "\n");
  }

  void MakeOemMachine(std::vector<std::string> asKeys) {
    asKeys.insert(asKeys.begin(), "oemsecure.supported=1");
    MakeMachine(asKeys);
  }
};

TEST_F(OemSecureEndToEnd, TheImageIsValidatedThenWrittenAndTheFirmwareModeHonoured) {
  struct MODE_CASE {
    std::vector<std::string> asArgs;
    int iAction;
  };
  for (const MODE_CASE& s : {MODE_CASE{{}, 1}, MODE_CASE{{"-ret2dos"}, 0}}) {
    // Each case gets a new machine, so the completion count and the kept capsule come from this
    // run alone. Both cases use the same firmware mode, which shows that -ret2dos turns power off
    // into no action.
    MakeOemMachine({"oemsecure.mode=2"});
    PublishImageBuffer(FIRMWARE_IMAGE_BUFFER);
    Settings("");
    std::vector<std::string> asArgs = {"secure.bin"};
    asArgs.insert(asArgs.end(), s.asArgs.begin(), s.asArgs.end());
    RUN sRun = Run(asArgs);
    ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
    EXPECT_TRUE(Has(sRun.sResult.sStdout, "Flash complete!")) << sRun.sResult.sStdout;
    EXPECT_TRUE(MachineFile("capsule.bin") == Image());
    EXPECT_TRUE(Has(MachineFile("capsule.state"), "Route=oem\n"));
    EXPECT_TRUE(Has(sRun.sLog, "OEM secure flash mode.")) << sRun.sLog;
    ExpectOneCompletion(s.iAction);
    EXPECT_TRUE(FlashUnchanged());
  }
}

// After either secure hand-off the firmware updates the part and its EC and
// holds the after-flash request: the run neither writes the EC itself nor
// sends a second completion call that would cancel the request.
TEST_F(OemSecureEndToEnd, AfterASecureHandOffTheRunOnlyEnds) {
  Settings("[UpdateEC]\nFlag=1\n");
  MakeMachine({"capsule.supported=1"});
  RUN sRun = Run({"secure.bin", "-dbp"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_FALSE(Has(sRun.sResult.sStdout, "EC Update")) << sRun.sResult.sStdout;
  ExpectOneCompletion(2);

  MakeOemMachine({"oemsecure.mode=2"});
  PublishImageBuffer(FIRMWARE_IMAGE_BUFFER);
  sRun = Run({"secure.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
  EXPECT_FALSE(Has(sRun.sResult.sStdout, "EC Update")) << sRun.sResult.sStdout;
  ExpectOneCompletion(1);
}

struct OEM_REFUSAL_CASE {
  const char* pcName;
  std::vector<std::string> asMachine;
  uint64_t qwAddress;  // 0: no "SecureFlashInfo" at all
  size_t nInfoSize;
  const char* pcShown;
  int iExit;
};

class OemSecureRefusalEndToEnd : public OemSecureEndToEnd, public ::testing::WithParamInterface<OEM_REFUSAL_CASE> {};

TEST_P(OemSecureRefusalEndToEnd, NothingIsWrittenAndTheRunNeverEndsAsASuccess) {
  const OEM_REFUSAL_CASE& s = GetParam();
  MakeOemMachine(s.asMachine);
  // The size decides whether the variable exists, not the address: the case with the buffer at
  // zero publishes 16 bytes that hold address 0.
  if (s.nInfoSize != 0) PublishImageBuffer(s.qwAddress, s.nInfoSize);
  Settings("");
  RUN sRun = Run({"secure.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, s.iExit) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, s.pcShown)) << sRun.sResult.sStdout;
  EXPECT_FALSE(CapsuleKept());
  EXPECT_TRUE(FlashUnchanged());
}

// The address ends at byte 11, so 11 bytes are one too few. The missing and the short variable
// show the same message and differ in exit status, 16 against 46. Address 0x100000000 is the first
// that does not fit in 32 bits; cut to 32 bits it would be 0.
INSTANTIATE_TEST_SUITE_P(
    Refusals, OemSecureRefusalEndToEnd,
    ::testing::Values(
        OEM_REFUSAL_CASE{"DeniedForThisHardware", {"oemsecure.deny=1"}, FIRMWARE_IMAGE_BUFFER, 16,
                         "does not support the current hardware configuration", 46},
        OEM_REFUSAL_CASE{"SignatureRefused", {"oemsecure.validateah=0"}, FIRMWARE_IMAGE_BUFFER, 16,
                         "digital signature failed authentication", 21},
        OEM_REFUSAL_CASE{"WriteReportedBad", {"oemsecure.writeah=0"}, FIRMWARE_IMAGE_BUFFER, 16,
                         "Secure update failed.", 46},
        OEM_REFUSAL_CASE{"NoSecureFlashInfo", {}, 0, 0, "Read variable error", 16},
        OEM_REFUSAL_CASE{"SecureFlashInfoTooShort", {}, FIRMWARE_IMAGE_BUFFER, 11, "Read variable error", 46},
        OEM_REFUSAL_CASE{"ImageBufferAtZero", {}, 0, 16, "Mapping error", 46},
        OEM_REFUSAL_CASE{"ImageBufferAbove4Gb", {}, 0x100000000ull, 16, "Mapping error", 46}),
    [](const ::testing::TestParamInfo<OEM_REFUSAL_CASE>& s) { return std::string(s.param.pcName); });

// The firmware's buffer is the 20 MB from the 4 MB boundary below its address:
// an image that does not fit after the address is refused, not copied past it.
TEST_F(OemSecureEndToEnd, AnImageLargerThanTheFirmwaresBufferIsRefused) {
  MakeOemMachine({});
  PublishImageBuffer(FIRMWARE_IMAGE_BUFFER);
  Settings("");
  // The boundary below 0x20123000 is 0x20000000, so 0x123000 of the 0x1400000 bytes lie before the
  // address. That leaves room for 0x12DD000 bytes, and the file is made one byte longer.
  std::filesystem::resize_file(m_sWork.File("secure.bin"), 0x1400000 - 0x123000 + 1);
  RUN sRun = Run({"secure.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 46) << sRun.sResult.sStdout << sRun.sLog;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, "The BIOS secure buffer's size is too small")) << sRun.sResult.sStdout;
  EXPECT_TRUE(Has(sRun.sResult.sStdout, "Some error occur during calling secure flash interface."));
  EXPECT_FALSE(CapsuleKept());
}

// A refused signature that the firmware lets the ordinary writers take over:
// the BIOS section is written block by block, and the run ends as that
// writer's does: a success that asks for the reboot.
TEST_F(OemSecureEndToEnd, ARefusedValidationMayGoOnWithTheOrdinaryWriter) {
  MakeOemMachine({"oemsecure.validateah=0x02"});
  PublishImageBuffer(FIRMWARE_IMAGE_BUFFER);
  Settings("");
  RUN sRun = Run({"secure.bin"});
  EXPECT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout << sRun.sLog;
  ExpectOneCompletion(ACTION_REBOOT);
  EXPECT_TRUE(Has(sRun.sResult.sStdout, "digital signature failed authentication")) << sRun.sResult.sStdout;
  EXPECT_TRUE(Has(sRun.sLog, "Validation fail, continue to flash.")) << sRun.sLog;
  EXPECT_TRUE(MachineFile("flash.bin") == Image("bios.bin"));
  EXPECT_FALSE(CapsuleKept());
}

}  // namespace
