// Password values never reach the log, error.out, the trace or the argument
// vector once parsed; the lines that mention them show "-opw:***".
#include "front/ArgParse_fixture.h"

namespace {

// These are the texts the tests search for, and they must match the values in SecretLine. If just
// one side changed, the searches would find nothing and pass without testing anything.
const char* const SECRETS[] = {"Opw-Secret-1", "Pwd-Secret-2", "Pass-Secret-3"};

std::vector<std::string> SecretLine() {
  return {"image.bin", "-OPW:Opw-Secret-1", "/pwd:Pwd-Secret-2", "-Pass:Pass-Secret-3", "-all"};
}

// pcWhere serves to name the place in the failure message.
void ExpectNoSecret(const std::string& sText, const char* pcWhere) {
  for (const char* pcSecret : SECRETS) {
    EXPECT_EQ(sText.find(pcSecret), std::string::npos) << pcSecret << " in " << pcWhere;
  }
}

TEST_F(ArgParseTest, PasswordsAreMaskedInTheLogTheErrorFileAndTheTrace) {
  // The log and error file modes have to be on before Parse, since the argument lines are written
  // while it runs.
  g_bErrorOutMode = 1;
  g_bLogFileFlag = 1;
  ASSERT_TRUE(OpenLogFile(true, true, &g_pLogFile));
  SetDebugMode(1);
  ASSERT_TRUE(Parse(SecretLine()));
  // Closed before it is read back, so that buffered text has reached the file.
  CloseLogFile();

  // Masking concerns output: the record keeps the real values with their case.
  EXPECT_STREQ(g_sArgValue.acOvrixPassword, "Opw-Secret-1");
  EXPECT_STREQ(g_sArgValue.acPwdArg, "Pwd-Secret-2");
  EXPECT_STREQ(g_sArgValue.acPassArg, "Pass-Secret-3");

  std::string sErrorOut = ReadWholeFile(ERROR_OUT_FILE_NAME);
  // The keyword is lowered, the introducer is kept, and three stars stand for a value of whatever
  // length.
  EXPECT_NE(sErrorOut.find("[all argument] - (-opw:*** /pwd:*** -pass:*** -all)"), std::string::npos) << sErrorOut;
  ExpectNoSecret(sErrorOut, "error.out");
  ExpectNoSecret(ReadWholeFile(LOG_DEFAULT_FILE_NAME), "the log");
  std::string sScreen = TakeScreen();
  EXPECT_NE(sScreen.find("pcArgvBuf=-opw:*** /pwd:*** -pass:*** -all"), std::string::npos) << sScreen;
  ExpectNoSecret(sScreen, "the screen");
  ExpectNoSecret(m_acArgvOut, "the option line");
  for (int i = 0; i < GetArgTokenCount(); ++i) ExpectNoSecret(GetArgToken(i), "the token list");
}

TEST_F(ArgParseTest, PasswordValuesInTheArgumentVectorAreOverwritten) {
  ASSERT_TRUE(Parse(SecretLine()));
  std::string sArgv;
  for (size_t n = 0; n < m_aacArgv.size(); ++n) sArgv += Argv(n) + " ";
  ExpectNoSecret(sArgv, "argv");
  EXPECT_EQ(Argv(1), "image.bin");
  // Here the value is overwritten in place: twelve stars for twelve characters, with the keyword's
  // case untouched.
  EXPECT_EQ(Argv(2), "-OPW:************");
  EXPECT_EQ(Argv(5), "-all");
}

TEST_F(ArgParseTest, ARefusedPasswordTokenIsShownMasked) {
  std::string sLong = "-pass:" + std::string(70, 'Z');
  EXPECT_FALSE(Parse({sLong}));
  std::string sScreen = TakeScreen();
  EXPECT_NE(sScreen.find("Invalid command.  (-pass:***)"), std::string::npos) << sScreen;
  EXPECT_EQ(sScreen.find("ZZZZ"), std::string::npos);
  // The argument vector is wiped even though the token was refused.
  EXPECT_EQ(Argv(1).find("ZZZZ"), std::string::npos);
}

TEST(ArgMask, OnlyPasswordValuesAreMasked) {
  char acOut[64];
  MaskArgToken("-OPW:abc", acOut, sizeof(acOut));
  EXPECT_STREQ(acOut, "-opw:***");
  MaskArgToken("/PWD:", acOut, sizeof(acOut));
  EXPECT_STREQ(acOut, "/pwd:***");
  // The introducer is optional, but the colon is not: "-opwx" passes through unchanged.
  MaskArgToken("pass:bare", acOut, sizeof(acOut));
  EXPECT_STREQ(acOut, "pass:***");
  MaskArgToken("-opwx", acOut, sizeof(acOut));
  EXPECT_STREQ(acOut, "-opwx");
  // A size of 3 leaves two characters and the terminator.
  MaskArgToken("-all", acOut, 3);
  EXPECT_STREQ(acOut, "-a");
  EXPECT_TRUE(IsPasswordToken("-Pass:x"));
  EXPECT_FALSE(IsPasswordToken("-passx"));
}

}  // namespace
