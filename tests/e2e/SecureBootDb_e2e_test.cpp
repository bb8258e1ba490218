// Secure boot and the image security database "db" as an update meets them:
// the real program on a machine made by the machine tool, "db" holding real
// EFI signature lists with X.509 certificates made by openssl and efitools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/E2eRun.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/VariableStore.h"

namespace {

// Each test fills a simulated machine's flash with the old image, seeds its variable store as
// text, updates to the new image and compares both the flash and the store with what they should
// hold. The certificates are generated on the spot, and the GUID bytes in the store lines come
// from Python, so a test is skipped where these tools are missing. MakeMachine has to come before
// the store is seeded, since it chooses the directory that Machine(), Flash() and StoreText()
// refer to.
constexpr const char* DB_GUID = "D719B2CB-3D3A-4596-A3BC-DAD00E67656F";
constexpr const char* GLOBAL_GUID = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";
constexpr const char* OPENSSL = "/usr/bin/openssl";
constexpr const char* CERT_TO_SIG_LIST = "/usr/bin/cert-to-efi-sig-list";
constexpr uint32_t NV_OLD = 0x10000, NV_LAST = 0x20000, NV_SIZE = 0x2000;
// In an EFI_SIGNATURE_LIST the 32-bit list size follows the 16-byte signature type GUID.
constexpr size_t LIST_SIZE_AT = 16;

using e2e::RUN;

class SecureBootDbEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so no store line is ever built from
    // an empty GUID.
    if (PythonGuidBytesLe(DB_GUID).empty()) GTEST_SKIP() << "python3 is not available for the GUID reference";
    Build("old.bin", "random:1", "1.00.00");
    Build("new.bin", "random:2", "1.00.01");
    m_sOld = ReadWholeFile(m_sWork.File("old.bin"));
    m_sNew = ReadWholeFile(m_sWork.File("new.bin"));
    Settings("");
  }

  void Build(const std::string& sName, const char* pcPattern, const char* pcVersion) {
    PROGRAM_RESULT s = RunProgram(KAVRIT_IMAGE_BUILDER, {m_sWork.File(sName), "--kind", "bvdt", "--size", "4M",
                                                         "--pattern", pcPattern, "--product", "KAVRIT-SIM",
                                                         "--version", pcVersion});
    // A failed ASSERT returns from this helper only, not from its caller. When that happens during
    // SetUp, GoogleTest leaves out the test body.
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
  }

  void Settings(const std::string& sExtra) {
    WriteWholeFile(m_sWork.File("platform.ini"), "[Log_file]\nFlag=1\n" + sExtra);
  }

  void MakeMachine(std::vector<std::string> asKeys = {}) {
    // Counting up first gives each call its own directory, so a loop over cases never sees the
    // store or flash of the case before. The flash is written after the create step so that the
    // run starts from m_sOld, which the comparisons rely on.
    ++m_iMachine;
    asKeys.insert(asKeys.begin(), {"create", Machine()});
    PROGRAM_RESULT s = RunProgram(KAVRIT_MACHINE_TOOL, asKeys);
    ASSERT_EQ(s.iExitStatus, 0) << s.sStderr;
    WriteWholeFile(Machine() + "/flash.bin", m_sOld);
  }

  RUN Run(const std::vector<std::string>& asArgs) { return e2e::RunOnMachine(m_sWork, Machine(), asArgs); }

  // An EFI signature list holding one self-signed X.509 certificate of that
  // common name; empty when the tools are missing.
  std::string SignatureList(const std::string& sCommonName, const std::string& sBase) {
    // The result is also empty when a tool is present but fails; callers skip the test in both
    // cases.
    if (access(OPENSSL, X_OK) != 0 || access(CERT_TO_SIG_LIST, X_OK) != 0) return "";
    const std::string sKey = m_sWork.File(sBase + ".key"), sCert = m_sWork.File(sBase + ".crt");
    const std::string sList = m_sWork.File(sBase + ".esl");
    PROGRAM_RESULT s = RunProgram(OPENSSL, {"req", "-new", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                            "/CN=" + sCommonName + "/", "-keyout", sKey, "-out", sCert, "-days", "30"});
    if (s.iExitStatus != 0) return "";
    s = RunProgram(CERT_TO_SIG_LIST, {"-g", "11111111-2222-3333-4444-555555555555", sCert, sList});
    return s.iExitStatus == 0 ? ReadWholeFile(sList) : "";
  }

  std::string StoreText() const { return ReadWholeFile(Machine() + "/variables.txt"); }
  std::string Flash() const { return ReadWholeFile(Machine() + "/flash.bin"); }
  std::string Machine() const { return m_sWork.File("machine" + std::to_string(m_iMachine)); }

  TempDir m_sWork;
  std::string m_sOld, m_sNew;
  int m_iMachine = 0;
};

// Overwrites the size field in little-endian order, so 27 becomes the bytes 1B 00 00 00. The list
// is taken by value and the caller's copy stays intact. It must be at least 20 bytes long, as the
// length is not checked.
std::string WithListSize(std::string sList, uint32_t dwSize) {
  for (size_t i = 0; i < 4; i++) sList[LIST_SIZE_AT + i] = static_cast<char>(dwSize >> (8 * i));
  return sList;
}

struct DB_CASE {
  const char* pcName;
  std::string sDb;
  bool bReplaced;
};

TEST_F(SecureBootDbEndToEnd, OnlyADatabaseHoldingTheQaCertificateIsReplaced) {
  const std::string sQa = SignatureList("QA Certificate.", "qa");
  const std::string sOther = SignatureList("Platform Signing", "other");
  const std::string sNewDb = SignatureList("Production Signing", "production");
  if (sQa.empty() || sOther.empty() || sNewDb.empty()) GTEST_SKIP() << "openssl and efitools are not available";
  // The common name has to appear as plain bytes in the list. Otherwise the cases that expect no
  // replacement would pass without proving anything.
  ASSERT_NE(sQa.find("QA Certificate."), std::string::npos);
  WriteWholeFile(m_sWork.File("db.esl"), sNewDb);
  Settings("[Others]\nUpdateVariableDB=1\nFileNameForUpdateVariableDB=db.esl\n");
  const uint32_t dwQaSize = static_cast<uint32_t>(sQa.size());
  // The first case needs a walk that goes on past a list without the certificate. A size of 27 is
  // one less than the 28-byte list header, and dwQaSize + 1 ends one byte after the data. Adding
  // 0xFFFFFFF0 to a 32-bit offset wraps: 28 would become 12. In that last case an intact QA list
  // follows the broken one and must still not count.
  const std::vector<DB_CASE> asCases = {
      {"the QA list after another", sOther + sQa, true},
      {"no QA certificate", sOther + sOther, false},
      {"a list of size 0", WithListSize(sQa, 0), false},
      {"a list under its header", WithListSize(sQa, 27), false},
      {"a list past the data", WithListSize(sQa, dwQaSize + 1), false},
      {"a list past the data before the QA list", WithListSize(sOther, 0xFFFFFFF0u) + sQa, false},
  };
  for (const DB_CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    MakeMachine();
    const std::string sSeed = StoreLine(PythonGuidBytesLe(DB_GUID), "db", 0x27, sCase.sDb);
    WriteWholeFile(Machine() + "/variables.txt", sSeed);
    RUN sRun = Run({"new.bin"});
    ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
    // The flash is updated in every case; whether "db" qualifies decides only what happens to the
    // variable.
    EXPECT_TRUE(Flash() == m_sNew);
    const std::vector<STORED_VARIABLE> asStore = ParseStore(StoreText());
    // Exactly one variable means that the new data took the place of the old under the same GUID,
    // not that a second "db" was added beside it.
    ASSERT_EQ(asStore.size(), 1u) << StoreText();
    EXPECT_EQ(asStore[0].sGuidHex, PythonGuidBytesLe(DB_GUID));
    EXPECT_EQ(asStore[0].dwAttributes, 0x27u);
    EXPECT_TRUE(asStore[0].sData == (sCase.bReplaced ? sNewDb : sCase.sDb));
  }
}

TEST_F(SecureBootDbEndToEnd, AReplacementThatCannotBeLoadedStopsBeforeTheFlash) {
  const std::string sQa = SignatureList("QA Certificate.", "qa");
  if (sQa.empty()) GTEST_SKIP() << "openssl and efitools are not available";
  Settings("[Others]\nUpdateVariableDB=1\nFileNameForUpdateVariableDB=missing.esl\n");
  MakeMachine();
  const std::string sSeed = StoreLine(PythonGuidBytesLe(DB_GUID), "db", 0x27, sQa);
  WriteWholeFile(Machine() + "/variables.txt", sSeed);
  RUN sRun = Run({"new.bin"});
  // The load failure's own code (file not found) is recorded first.
  EXPECT_EQ(sRun.sResult.iExitStatus, 3) << sRun.sResult.sStdout;
  EXPECT_NE(sRun.sResult.sStdout.find("Open file failed.  (path=\"missing.esl\")"), std::string::npos);
  EXPECT_NE(sRun.sResult.sStdout.find("Update Variable \"db\" failed."), std::string::npos) << sRun.sResult.sStdout;
  EXPECT_TRUE(Flash() == m_sOld);
  EXPECT_EQ(StoreText(), sSeed);
}

// "SetupMode" marks a secure-boot platform whatever GUID the command line
// gives the variable commands; the last NV storage record names the range kept.
TEST_F(SecureBootDbEndToEnd, ASecureBootPlatformKeepsTheLastNvStorageItNames) {
  const std::string sSetupMode = StoreLine(PythonGuidBytesLe(GLOBAL_GUID), "SetupMode", 7, std::string(1, '\0'));
  for (bool bOtherGuid : {false, true}) {
    SCOPED_TRACE(bOtherGuid ? "-LG: given" : "no -LG:");
    // The 4 MB part ends at 4 GB and so starts at 0xFFC00000: address 0xFFC10000 is NV_OLD and
    // 0xFFC20000 is NV_LAST. A record of another type stands between the two, so the search may
    // not stop at the first match or at the first other record.
    MakeMachine({"rommap.WholeMap=6:0xFFC10000:0x2000,22:0xFFC30000:0x1000,6:0xFFC20000:0x2000"});
    WriteWholeFile(Machine() + "/variables.txt", sSetupMode);
    std::vector<std::string> asArgs = {"new.bin"};
    if (bOtherGuid) asArgs.push_back("-LG:DDA13833-C342-4EAE-B5C9-C2D7D613DBB8");
    RUN sRun = Run(asArgs);
    ASSERT_EQ(sRun.sResult.iExitStatus, 0) << sRun.sResult.sStdout;
    const std::string sFlash = Flash();
    EXPECT_TRUE(sFlash.substr(NV_LAST, NV_SIZE) == m_sOld.substr(NV_LAST, NV_SIZE)) << "the NV storage was written";
    EXPECT_TRUE(sFlash.substr(NV_OLD, NV_SIZE) == m_sNew.substr(NV_OLD, NV_SIZE));
    // With the check above, these two cover the rest of the part: all bytes outside 0x20000 to
    // 0x21FFF are new, including the first NV record's range.
    EXPECT_TRUE(sFlash.substr(0, NV_LAST) == m_sNew.substr(0, NV_LAST));
    EXPECT_TRUE(sFlash.substr(NV_LAST + NV_SIZE) == m_sNew.substr(NV_LAST + NV_SIZE));
  }
}

}  // namespace
