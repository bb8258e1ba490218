// Command lines the parser refuses: the message the user sees and the code.
#include "front/ArgParse_fixture.h"

namespace {

// One refused command line with the evidence it must leave. sShown is searched for as a substring,
// so the entries with very long values give just the start of the message.
struct REFUSED_LINE {
  std::vector<std::string> asArgs;
  std::string sShown;  // text that must be on the screen
  int iReturnCode;
};

// Must stay above the table: objects in one source file are initialized in order of definition,
// and the table's entries are built from this string. A value of 127 characters would still leave
// room for a terminator in 128 bytes; this one doesn't.
const std::string TEXT_128(128, 's');

// Many entries sit just past a limit. SMBIOS type 300 and region 256 don't fit in a byte,
// 100000000 is nine hex digits where 32 bits hold eight, and 99999999999 is too large for an int.
// "-rt:" takes at most two numbers, and the "-et:" line lists eleven. Type FF is refused although
// FE is accepted. In the line with "-bogus" the valid options around it don't help: one bad token
// refuses the whole line, and the message names that token.
const REFUSED_LINE g_asRefusedLines[] = {
    {{"-alL:"}, "Invalid command.  (-alL:)", RETURN_CODE_INVALID_COMMAND},
    {{"-allx"}, "Invalid command.  (-allx)", RETURN_CODE_INVALID_COMMAND},
    {{"-R300"}, "Invalid command.  (-R300)", RETURN_CODE_INVALID_COMMAND},
    {{"-RX"}, "Invalid command.  (-RX)", RETURN_CODE_INVALID_COMMAND},
    {{"-SP:FF"}, "Invalid command.  (-SP:FF)", RETURN_CODE_INVALID_COMMAND},
    {{"-FT:FF"}, "Invalid command.  (-FT:FF)", RETURN_CODE_INVALID_COMMAND},
    // An empty or mistyped type would read as type 0, the boot block.
    {{"-FT:"}, "Invalid command.  (-FT:)", RETURN_CODE_INVALID_COMMAND},
    {{"-SP:"}, "Invalid command.  (-SP:)", RETURN_CODE_INVALID_COMMAND},
    {{"-PBI:"}, "Invalid command.  (-PBI:)", RETURN_CODE_INVALID_COMMAND},
    {{"-ft:1G"}, "Invalid command.  (-ft:1G)", RETURN_CODE_INVALID_COMMAND},
    {{"-sp:0x"}, "Invalid command.  (-sp:0x)", RETURN_CODE_INVALID_COMMAND},
    {{"-sp: 6"}, "Invalid command.  (-sp: 6)", RETURN_CODE_INVALID_COMMAND},
    {{"-pbi:OEM"}, "Invalid command.  (-pbi:OEM)", RETURN_CODE_INVALID_COMMAND},
    {{"-pbi:100000000"}, "Invalid command.  (-pbi:100000000)", RETURN_CODE_INVALID_COMMAND},
    {{"-FCR:"}, "Invalid command.  (-FCR:)", RETURN_CODE_INVALID_COMMAND},
    {{"-FCR:256"}, "Invalid command.  (-FCR:256)", RETURN_CODE_INVALID_COMMAND},
    {{"-fcr:-1"}, "Invalid command.  (-fcr:-1)", RETURN_CODE_INVALID_COMMAND},
    {{"-EDTDF:x"}, "Invalid command.  (-EDTDF:x)", RETURN_CODE_INVALID_COMMAND},
    {{"-EDT4X:x"}, "Invalid command.  (-EDT4X:x)", RETURN_CODE_INVALID_COMMAND},
    {{"-edt4f"}, "Invalid command.  (-edt4f)", RETURN_CODE_INVALID_COMMAND},
    {{"-ets"}, "Invalid command.  (-ets)", RETURN_CODE_INVALID_COMMAND},
    {{"-csset:8"}, "Invalid command.  (-csset:8)", RETURN_CODE_INVALID_COMMAND},
    {{"-csset:-1"}, "Invalid command.  (-csset:-1)", RETURN_CODE_INVALID_COMMAND},
    {{"-vrt:99999999999"}, "Invalid command.  (-vrt:99999999999)", RETURN_CODE_INVALID_COMMAND},
    {{"-rt:1,2,3"}, "Invalid command.  (-rt:1,2,3)", RETURN_CODE_INVALID_COMMAND},
    {{"-J"}, "Invalid command.  (-J)", RETURN_CODE_INVALID_COMMAND},
    {{"-@"}, "Invalid command.  (-@)", RETURN_CODE_INVALID_COMMAND},
    {{"-["}, "Invalid command.  (-[)", RETURN_CODE_INVALID_COMMAND},
    {{"-"}, "Invalid command.  (-)", RETURN_CODE_INVALID_COMMAND},
    {{"-all", "-bogus", "-n"}, "Invalid command.  (-bogus)", RETURN_CODE_INVALID_COMMAND},
    // Bare words where options are due, "/" paths among them.
    {{"image.bin", "other.bin"}, "File name or variable name must put as first argument.", RETURN_CODE_BAD_ARGUMENT},
    {{"-all", "/tmp/x.bin"}, "File name or variable name must put as first argument.", RETURN_CODE_BAD_ARGUMENT},
    {{"-all", "/bogus"}, "File name or variable name must put as first argument.", RETURN_CODE_BAD_ARGUMENT},
    {{"img.bin", "cusABC", "-oemcus"},
     "File name or variable name must put as first argument.",
     RETURN_CODE_BAD_ARGUMENT},
    {{"-writehdrfile"}, "-writehdrfile only supported in one package mode.", RETURN_CODE_BAD_ARGUMENT},
    // The GUID reader records its own code first.
    {{"-evg:not-a-guid"}, "Variable GUID format is incorrect.", RETURN_CODE_BAD_ID_FORMAT},
    {{"-g:xyz"}, "GUID format is incorrect!", RETURN_CODE_BAD_ID_FORMAT},
    // Values longer than their member are refused, never cut.
    {{"-se:" + TEXT_128}, "Invalid command.  (-se:" + TEXT_128 + ")", RETURN_CODE_INVALID_COMMAND},
    {{"-cm:" + TEXT_128}, "Invalid command.", RETURN_CODE_INVALID_COMMAND},
    {{"-pmca:" + TEXT_128}, "Invalid command.", RETURN_CODE_INVALID_COMMAND},
    {{"-oemcus", "cus" + std::string(61, 'x')}, "Invalid command.", RETURN_CODE_INVALID_COMMAND},
    {{"-pwd:" + std::string(256, 'w')}, "Invalid command.  (-pwd:***)", RETURN_CODE_INVALID_COMMAND},
    {{"-wv:" + std::string(8196, 'v')}, "Invalid command.", RETURN_CODE_INVALID_COMMAND},
    {{"-edt4s:" + std::string(1024, 'e')}, "Invalid command.", RETURN_CODE_INVALID_COMMAND},
    {{"-i:" + std::string(1023, 'd')}, "Invalid command.", RETURN_CODE_INVALID_COMMAND},
    {{"-file:" + std::string(1024, 'f')}, "Invalid command.", RETURN_CODE_INVALID_COMMAND},
    {{std::string(1024, 'F')}, "Invalid command.", RETURN_CODE_INVALID_COMMAND},
    {{"-et:1,4,5,6,7,8,9,10,11,12,13"}, "Invalid command.", RETURN_CODE_INVALID_COMMAND},
};

// Inherits Parse and the resetting of the globals from ArgParseTest, and adds the table entry as
// the test parameter.
class ArgParseRefuseTest : public ArgParseTest, public ::testing::WithParamInterface<REFUSED_LINE> {};

TEST_P(ArgParseRefuseTest, ShowsTheMessageAndRecordsTheCode) {
  const REFUSED_LINE& sLine = GetParam();
  EXPECT_FALSE(Parse(sLine.asArgs));
  std::string sScreen = TakeScreen();
  // The failure text is cut to 2000 characters because some entries put thousands of characters on
  // the command line.
  EXPECT_NE(sScreen.find(sLine.sShown), std::string::npos) << sScreen.substr(0, 2000);
  EXPECT_EQ(GetReturnCode(), sLine.iReturnCode);
}

// The generator puts the index first in each name. Names must be unique, and "-@" and "-[" would
// both shrink to nothing once punctuation is dropped.
INSTANTIATE_TEST_SUITE_P(Lines, ArgParseRefuseTest, ::testing::ValuesIn(g_asRefusedLines),
                         [](const ::testing::TestParamInfo<REFUSED_LINE>& sInfo) {
                           return ArgCaseName(sInfo.param.asArgs, sInfo.index);
                         });

TEST_F(ArgParseTest, UnknownOptionShowsTheBannerFirst) {
  EXPECT_FALSE(Parse({"-nothing"}));
  std::string sScreen = TakeScreen();
  size_t nBanner = sScreen.find("Brenox ZYRQMT (Quill Module Tender) Version (RVN) 200.01.00.05");
  ASSERT_NE(nBanner, std::string::npos) << sScreen;
  EXPECT_LT(nBanner, sScreen.find("Invalid command.  (-nothing)"));
}

// The fixture's Parse doesn't clear the record, so these checks run against one record that SetUp
// prepared. A value stored by an earlier refused line would still be there.
TEST_F(ArgParseTest, RefusedValuesStoreNothing) {
  EXPECT_FALSE(Parse({"-se:" + TEXT_128}));
  EXPECT_STREQ(g_sArgValue.acSerialNumber, "");
  EXPECT_EQ(g_sArgValue.bCompareSerialNumber, 0);
  // 1FE cut to a byte would be FE, which is an accepted type, so the range has to be checked
  // before the value is narrowed.
  EXPECT_FALSE(Parse({"-SP:1FE"}));
  EXPECT_EQ(g_sArgValue.bFlashRomMapType, 0);
  EXPECT_FALSE(Parse({"-SP:"}));
  EXPECT_EQ(g_sArgValue.bFlashRomMapType, 0);
  // Slot 0 is the one an empty value would mark if it were read as zero.
  EXPECT_EQ(g_sArgValue.abyFlashRomMapType[0], 0);
  EXPECT_FALSE(Parse({"-PBI:x"}));
  EXPECT_EQ(g_sArgValue.bFlashProtectRegion, 0);
  EXPECT_FALSE(Parse({"-FT:"}));
  EXPECT_EQ(g_sArgValue.abyForceFlashType[0], 0);
  EXPECT_FALSE(Parse({"-rt:1,2,3"}));
  // The first two numbers are valid by themselves, yet the third makes the whole list void and the
  // retry count keeps its default.
  EXPECT_EQ(g_iSmiErrorRetry, SMI_ERROR_RETRY_DEFAULT);
}

TEST_F(ArgParseTest, FullListsRefuseTheNextEntry) {
  std::vector<std::string> asEdt;
  // Fills the list exactly to its limit, which must still be accepted.
  for (int i = 0; i < EDT_ARGUMENT_MAX; ++i) asEdt.push_back("-edt4s:v" + std::to_string(i));
  ASSERT_TRUE(Parse(asEdt));
  asEdt.push_back("-edt5s:tenth");
  // Releases the values of the first parse and sets the count to 0. Otherwise the second parse
  // would start with a full list and the refusal would not show that the last token is the one too
  // many.
  FreeEdtValues();
  EXPECT_FALSE(Parse(asEdt));
  EXPECT_EQ(g_sArgValue.sEdtArgument.iCount, EDT_ARGUMENT_MAX);
  // The refused entry must not disturb the values stored before it.
  EXPECT_STREQ(g_sArgValue.sEdtArgument.apcValue[8], "v8");

  std::vector<std::string> asRegions;
  // The "<=" gives one region more than fits. The values run from 0 to the maximum, so the refused
  // token is "-fcr:10" and the ten before it stay counted.
  for (int i = 0; i <= ARG_CHIPSET_REGION_MAX; ++i) asRegions.push_back("-fcr:" + std::to_string(i));
  EXPECT_FALSE(Parse(asRegions));
  EXPECT_EQ(g_iChipsetRegionArgCount, ARG_CHIPSET_REGION_MAX);
  EXPECT_NE(TakeScreen().find("Invalid command.  (-fcr:10)"), std::string::npos);
}

// The option flag is raised before the token is recognized, so it tells that something was given,
// not that it was valid.
TEST_F(ArgParseTest, AnUnknownTokenStillCountsAsAnOption) {
  EXPECT_FALSE(Parse({"-bogus"}));
  EXPECT_EQ(g_sArgValue.bHasOption, 1);
}

}  // namespace
