// Command lines the parser accepts, and the option record they leave.
#include <cstring>
#include <functional>

#include "front/ArgParse_fixture.h"

namespace {

// One accepted command line and the check of what it left. Checks that ignore their parameter look
// at globals instead, because some options write to settings outside the record.
struct ACCEPTED_LINE {
  std::vector<std::string> asArgs;
  std::function<void(const ARG_VALUE&)> fnCheck;
};

// Must be defined before the table that uses it. At 128 characters it is one longer than the
// longest "-opw:" value that is kept. Unlike the options that refuse such a value, "-opw:" accepts
// the line and leaves the password empty.
const std::string LONG_PASSWORD(128, 'p');

// Each entry becomes its own test on a record cleared by SetUp. Where flags are added up, the sum
// equals the number of flags, so one that stays 0 fails the check, though the failure doesn't say
// which. Order can matter: "-Q" after "-SW" leaves bSwOption at 0, while "-SW" after "-Q" sets it.
const ACCEPTED_LINE g_asAcceptedLines[] = {
    // Introducers and letter case.
    {{"/ALL"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bFlashAll, 1);
       // The first argument could also be a file path, but a known option behind a slash is taken
       // as the option, so no file name is stored.
       EXPECT_STREQ(a.acFileName, "");
     }},
    {{"-all"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.bFlashAll, 1); }},
    {{"-ALL"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.bFlashAll, 1); }},
    {{"-Wipeclean"},
     [](const ARG_VALUE& a) {
       // One option sets three flags, so code that tests bFlashAll also reacts to a wipe.
       EXPECT_EQ(a.bWipeClean, 1);
       EXPECT_EQ(a.bFlashAll, 1);
       EXPECT_EQ(a.bSkipSecureBootProtectNv, 1);
     }},
    // The first argument: file names keep case and separators; absolute paths.
    {{"Image.Bin", "-bios"},
     [](const ARG_VALUE& a) {
       // The first argument has no introducer, so it is the file name and keeps its case.
       EXPECT_STREQ(a.acFileName, "Image.Bin");
       EXPECT_EQ(a.bFlashBiosRegion, 1);
     }},
    {{"/home/user/Rom Files/New.BIN", "/gbe"},
     [](const ARG_VALUE& a) {
       // A leading slash doesn't make this an option: the text matches none, so it is kept as a
       // path, blanks and case included.
       EXPECT_STREQ(a.acFileName, "/home/user/Rom Files/New.BIN");
       EXPECT_EQ(a.bFlashGbeRegion, 1);
     }},
    {{"/r5/x.rom", "-me"}, [](const ARG_VALUE& a) { EXPECT_STREQ(a.acFileName, "/r5/x.rom"); }},
    {{"/image.bin", "-pdr"}, [](const ARG_VALUE& a) { EXPECT_STREQ(a.acFileName, "/image.bin"); }},
    {{"/r5", "-desc"},
     [](const ARG_VALUE& a) {
       // "/r5" alone is the option that preserves SMBIOS type 5. With more path behind it, as in
       // "/r5/x.rom", the same start is a file name.
       EXPECT_STREQ(a.acFileName, "");
       EXPECT_EQ(a.abyPreserveSmbiosType[5], 1);
       EXPECT_EQ(a.bFlashDescRegion, 1);
     }},
    {{"SecureBootMode", "-rv"},
     [](const ARG_VALUE& a) {
       // The file name member doubles as the variable name when a variable option follows.
       EXPECT_STREQ(a.acFileName, "SecureBootMode");
       EXPECT_EQ(a.bReadVariable, 1);
     }},
    // Help and the whole-word groups.
    {{"-?"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.bShowHelp, 1); }},
    {{"/H"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.bShowHelp, 1); }},
    {{"-z"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bShowApHelp, 1);
       EXPECT_EQ(a.bHasOption, 1);
     }},
    {{"-acb", "-ab"},
     [](const ARG_VALUE& a) {
       // "-acb" must match as a whole word. Read as "-ac" with something behind it, it would set
       // bCheckAc, which has to stay 0 here.
       EXPECT_EQ(a.bCheckBattery, 1);
       EXPECT_EQ(a.bCheckAc, 0);
     }},
    {{"-ac", "-acb"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bCheckBattery, 1);
       EXPECT_EQ(a.bCheckAc, 1);
     }},
    {{"-BEEP"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bBeep, 1);
       // Frequency 0 means that no number was given; the beep itself is still requested, with or
       // without the colon.
       EXPECT_EQ(a.dwBeepFrequency, 0u);
     }},
    {{"-BEEP:"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bBeep, 1);
       EXPECT_EQ(a.dwBeepFrequency, 0u);
     }},
    {{"-beep:440"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.dwBeepFrequency, 440u); }},
    {{"-b", "-fm", "-fv", "-fd", "-fe", "-fl", "-fp", "-fn", "-ft:FE"},
     [](const ARG_VALUE& a) {
       // Nine options mark nine slots, and the array is indexed by the type value itself. Slot 06
       // lies between marked ones and shows that neighbours stay clear.
       for (int iType : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0F, 0x10, 0xFE}) {
         EXPECT_EQ(a.abyForceFlashType[iType], 1) << iType;
       }
       EXPECT_EQ(a.abyForceFlashType[0x06], 0);
     }},
    {{"-p"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.abyForceFlashType[0x03], 1); }},
    {{"-cm"},
     [](const ARG_VALUE& a) {
       // The bare word clears CMOS. With a colon and a file name the same word selects an ME flash
       // instead, as the next entry shows.
       EXPECT_EQ(a.bClearCmos, 1);
       EXPECT_EQ(a.bClearCmosAfterFlash, 1);
     }},
    {{"-cm:/opt/me/ME.bin"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bFlashCalpellaMe, 1);
       // The version check stays on here; the "-CMS:" form is the one that turns it off.
       EXPECT_EQ(a.bMeNoVersionCheck, 0);
       EXPECT_STREQ(a.acArgFileName, "/opt/me/ME.bin");
     }},
    {{"-CMS:me.bin"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.bMeNoVersionCheck, 1); }},
    {{"-cr", "-cw", "-c"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.bReadCmos + a.bWriteCmos + a.bClearCmos, 3); }},
    {{"-cs:1"},
     [](const ARG_VALUE&) {
       // The ROM choice goes to the global ini settings, not to the record, so InitArgRecord
       // doesn't undo it.
       EXPECT_EQ(g_sIniValue.sSelectFlashRom.bEnable, 1);
       EXPECT_EQ(g_sIniValue.sSelectFlashRom.iSelectNumber, 1);
     }},
    {{"-amddual"}, [](const ARG_VALUE&) { EXPECT_EQ(g_sIniValue.sSelectFlashRom.bAmdDualRom, 1); }},
    {{"-dam", "-dc", "-di", "-df"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bDisableAcMessage + a.bDisableCompare + a.bDisableIdDisplay + a.bDirectFlash, 4);
     }},
    {{"-db"}, [](const ARG_VALUE&) { EXPECT_EQ(g_bLogFileFlag, 1); }},
    {{"-d"},
     [](const ARG_VALUE& a) {
       // The option leaves a flag in the record and also switches the global debug mode, which
       // TearDown turns off again. A later "-nd" on the same line switches it back as well.
       EXPECT_EQ(a.bDebugOption, 1);
       EXPECT_EQ(IsDebugMode(), 1);
     }},
    {{"-d", "-nd"}, [](const ARG_VALUE&) { EXPECT_EQ(IsDebugMode(), 0); }},
    {{"-e:10,2000,FFFF0000"},
     [](const ARG_VALUE& a) {
       // The three fields are hexadecimal and come in the order offset, size, address, so "10" is
       // 16.
       EXPECT_EQ(a.bUpdateBlock, 1);
       EXPECT_EQ(a.dwUpdateOffset, 0x10u);
       EXPECT_EQ(a.dwUpdateSize, 0x2000u);
       EXPECT_EQ(a.dwUpdateAddress, 0xFFFF0000u);
     }},
    {{"-e:,,5"},
     [](const ARG_VALUE& a) {
       // An empty field counts as 0 and keeps its place, so 5 lands in the address and not in the
       // offset.
       EXPECT_EQ(a.dwUpdateOffset + a.dwUpdateSize, 0u);
       EXPECT_EQ(a.dwUpdateAddress, 5u);
     }},
    {{"-e", "-ec", "-ecb", "-ecp", "-ecbp", "-ecr", "-ecc", "-ecv", "-eob", "-esp", "-ep"},
     [](const ARG_VALUE& a) {
       // Eleven options are parsed and ten flags are added up, so this shows that ten different
       // flags are set, not which option sets which.
       EXPECT_EQ(a.bFlashEcWithBios + a.bFlashEc + a.bFlashEcPercentage + a.bFlashEcBiosPercentage + a.bReadNonShareEc +
                     a.bCompareEc + a.bVerifyEc + a.bEcBiosOnly + a.bSecureFlashViaEsp + a.bPauseOnError,
                 10);
     }},
    {{"-ec:EC.BIN"},
     [](const ARG_VALUE& a) {
       // With a file name, "-ec" sets a flag of its own and keeps the name's case.
       EXPECT_EQ(a.bFlashEcFile, 1);
       EXPECT_STREQ(a.acEcArgument, "EC.BIN");
     }},
    {{"-et:1,2,3,4"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bExtraDataType, 1);
       EXPECT_EQ(a.bEtsOption, 0);
       // Types 2 and 3 are dropped from the list, so the count is 2 and the remaining values 1 and
       // 4 move together.
       EXPECT_EQ(a.iExtraDataTypeCount, 2);
       EXPECT_EQ(a.aiExtraDataType[0], 1);
       EXPECT_EQ(a.aiExtraDataType[1], 4);
     }},
    {{"-etsX:C"},
     [](const ARG_VALUE& a) {
       // The "-ets" form fills the same list and is told apart by this flag. Its values are
       // hexadecimal too: C is 12.
       EXPECT_EQ(a.bEtsOption, 1);
       EXPECT_EQ(a.aiExtraDataType[0], 12);
     }},
    {{"-EDT4F:logo.jpg", "-edt5s:text", "-edtcdw:0x12345678"},
     [](const ARG_VALUE& a) {
       const EDT_ARGUMENT& e = a.sEdtArgument;
       // Must hold before the entries are read, because slots beyond the count have no value text.
       // The digit after "-edt" is a hexadecimal type and the letters after it give the format:
       // "f" is 1, "s" is 2 and "dw" is 4, so "-edtcdw" is type 12 with format 4.
       ASSERT_EQ(e.iCount, 3);
       EXPECT_EQ(e.abyType[0], 4);
       EXPECT_EQ(e.abyFormat[0], 1);
       EXPECT_STREQ(e.apcValue[0], "logo.jpg");
       EXPECT_EQ(e.abyType[1], 5);
       EXPECT_EQ(e.abyFormat[1], 2);
       EXPECT_STREQ(e.apcValue[1], "text");
       EXPECT_EQ(e.abyType[2], 12);
       EXPECT_EQ(e.abyFormat[2], 4);
     }},
    {{"-edt9w:\"0x1234\""}, [](const ARG_VALUE& a) { EXPECT_STREQ(a.sEdtArgument.apcValue[0], "0x1234"); }},
    {{"-ev", "-file:/tmp/Erase List.txt"},
     [](const ARG_VALUE& a) {
       // Two flags are needed: one for erasing, one for taking the names from a file. The path
       // itself goes to a separate buffer that Parse hands in.
       EXPECT_EQ(a.bEraseVariable, 1);
       EXPECT_EQ(a.bEraseVariableFromFile, 1);
     }},
    {{"-fcr:0", "-FCR:255"},
     [](const ARG_VALUE& a) {
       // Region 255 is a valid value and equals the 0xFF that marks an unused slot. The number of
       // regions must therefore come from the count, not from a search for the marker.
       EXPECT_EQ(g_iChipsetRegionArgCount, 2);
       EXPECT_EQ(a.abyChipsetRegion[0], 0);
       EXPECT_EQ(a.abyChipsetRegion[1], 255);
       EXPECT_EQ(a.abyChipsetRegion[2], 0xFF);
     }},
    {{"-ff"},
     [](const ARG_VALUE& a) {
       // Forcing the flash this way also turns off the model check, as "-x" does.
       EXPECT_EQ(a.bFlatForceFlash, 1);
       EXPECT_EQ(a.bSkipModelCheck, 1);
     }},
    {{"-factory"},
     [](const ARG_VALUE& a) { EXPECT_EQ(a.bFactory + a.bNoPause + a.bNoRebootOem + a.bFlashNvStorage, 4); }},
    {{"-forceit", "-forcetype"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.bForceIt + a.bForceType, 2); }},
    {{"-g", "-gu:ABC", "-lf", "-iv"},
     [](const ARG_VALUE& a) {
       // Bare "-g" saves the current BIOS, whereas "-g:" with a value reads a GUID. The prefix
       // alone doesn't decide the meaning.
       EXPECT_EQ(a.bSaveCurrentBios + a.bCompareGuid + a.bLoadFdFromFloppy + a.bShowOvrixVersion, 4);
       EXPECT_STREQ(a.acGuidArg, "ABC");
     }},
    {{"-lg:8BE4DF61"},
     [](const ARG_VALUE& a) {
       // The text lands in the same member that "-gu:" fills, but no comparison is requested.
       EXPECT_STREQ(a.acGuidArg, "8BE4DF61");
       EXPECT_EQ(a.bCompareGuid, 0);
     }},
    {{"-mc", "-me", "-mfg"},
     [](const ARG_VALUE& a) { EXPECT_EQ(a.bSkipModelCheck + a.bFlashMeRegion + a.bMfgOption, 3); }},
    {{"-n"},
     [](const ARG_VALUE& a) {
       // Both flags are set, so code that reads either one sees the request.
       EXPECT_EQ(a.bNoReboot, 1);
       EXPECT_EQ(a.bNoRebootAfterFlash, 1);
     }},
    {{"-NOCONFIRMED", "-nopause", "-nv"},
     [](const ARG_VALUE& a) { EXPECT_EQ(a.bNoConfirm + a.bNoPause + a.bUpdateNvStorage, 3); }},
    {{"-noreboot"},
     [](const ARG_VALUE& a) {
       // This word does more than its text says: it also sets the flag that "-nv" sets.
       EXPECT_EQ(a.bNoRebootOem, 1);
       EXPECT_EQ(a.bUpdateNvStorage, 1);
     }},
    {{"-nosysrq"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.bHasOption, 1); }},
    {{"-o", "-oab:text"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bSaveCurrentBios, 1);
       EXPECT_EQ(a.iOaMode, 1);
       EXPECT_STREQ(a.acOaArg, "text");
     }},
    {{"-oad:1-2-3-FF"},
     [](const ARG_VALUE& a) {
       // Exactly four hexadecimal numbers make the value valid, and FF fills the last byte with
       // 255.
       EXPECT_EQ(a.iOaMode, 3);
       EXPECT_EQ(a.bOaDashValid, 1);
       EXPECT_EQ(a.abyOaDashValue[3], 0xFF);
     }},
    {{"-OAD:1-2-3"},
     [](const ARG_VALUE& a) {
       // With three numbers the line is still accepted, but neither the mode nor the valid flag is
       // set. A caller has to look at them, since Parse reports success.
       EXPECT_EQ(a.iOaMode, 0);
       EXPECT_EQ(a.bOaDashValid, 0);
     }},
    {{"-opw:Secret Pass"}, [](const ARG_VALUE& a) { EXPECT_STREQ(a.acOvrixPassword, "Secret Pass"); }},
    {{"-OPW:"}, [](const ARG_VALUE& a) { EXPECT_STREQ(a.acOvrixPassword, ""); }},
    {{"-opw:" + LONG_PASSWORD}, [](const ARG_VALUE& a) { EXPECT_STREQ(a.acOvrixPassword, ""); }},
    {{"-opw:" + std::string(127, 'q')}, [](const ARG_VALUE& a) { EXPECT_EQ(strlen(a.acOvrixPassword), 127u); }},
    {{"-pass:oem", "-PWD:fw"},
     [](const ARG_VALUE& a) {
       // The two password options have separate members, so giving both loses neither.
       EXPECT_STREQ(a.acPassArg, "oem");
       EXPECT_STREQ(a.acPwdArg, "fw");
     }},
    {{"-pbi:1F"},
     [](const ARG_VALUE& a) {
       // The type is hexadecimal, so 1F is 31.
       EXPECT_EQ(a.bFlashProtectRegion, 1);
       EXPECT_EQ(a.dwProtectRegionType, 0x1Fu);
     }},
    {{"-sp:0x0a", "-pbi:0"},
     [](const ARG_VALUE& a) {
       // A "0x" prefix is allowed before digits. Type 0 is a valid choice for "-pbi:", so the
       // flag, not a nonzero type, tells that a region was requested.
       EXPECT_EQ(a.abyFlashRomMapType[0x0A], 1);
       EXPECT_EQ(a.bFlashProtectRegion, 1);
       EXPECT_EQ(a.dwProtectRegionType, 0u);
     }},
    {{"-pi", "-pq", "-pr", "-prm", "-ppriv"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bDumpBvdtProtectMap + a.bQueryProtectMap + a.bQueryRegionMap + a.bPrivateRegionMovement +
                     a.bPrivateProtection,
                 5);
     }},
    {{"-pmca:Model/X1"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bPlatformModelCheck, 1);
       // Slashes in a model name become backslashes, whereas file names keep their separators.
       EXPECT_STREQ(a.acPlatformModelName, "Model\\X1");
     }},
    {{"-ps"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.byFlashPartType, 1); }},
    {{"-pn"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.byFlashPartType, 2); }},
    {{"-q", "-r", "-R7"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bQuiet + a.bRebootAfterFlash, 2);
       // This flag is set although slot 7 is marked and slot 6 is not. The slots, not the flag,
       // tell which types are kept.
       EXPECT_EQ(a.bPreserveAllSmbios, 1);
       EXPECT_EQ(a.abyPreserveSmbiosType[7], 1);
       EXPECT_EQ(a.abyPreserveSmbiosType[6], 0);
     }},
    {{"-RA"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bPreserveAllSmbios, 1);
       // The first and the last slot stand for the whole range of 256 types.
       EXPECT_EQ(a.abyPreserveSmbiosType[0] + a.abyPreserveSmbiosType[255], 2);
     }},
    {{"-r255"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.abyPreserveSmbiosType[255], 1); }},
    {{"-rb:\"Saved Var.bin\""},
     [](const ARG_VALUE& a) {
       // The surrounding quotes are removed while the blank inside them stays.
       EXPECT_EQ(a.bReadVariableToFile, 1);
       EXPECT_STREQ(a.acArgFileName, "Saved Var.bin");
     }},
    {{"-rh", "-rm", "-rmp", "-rva", "-ret2dos", "-rebrand", "-reboot"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bReadHdcpKey + a.bRmOption + a.bShowAllRomMap + a.bPreserveVariableRegion + a.bRet2Dos + a.bRebrand +
                     a.bRebootAfterFlash,
                 7);
     }},
    {{"-RT:3,64"},
     [](const ARG_VALUE&) {
       EXPECT_EQ(g_iSmiErrorRetry, 3);
       // The numbers are hexadecimal, so "64" gives a delay of 100.
       EXPECT_EQ(g_iSmiErrorRetryDelay, 100);
     }},
    {{"-rt:0"},
     [](const ARG_VALUE&) {
       // A retry count of 0 is raised to 1, and a delay left out becomes 0 rather than the
       // default.
       EXPECT_EQ(g_iSmiErrorRetry, 1);
       EXPECT_EQ(g_iSmiErrorRetryDelay, 0);
     }},
    {{"-vrt:12"}, [](const ARG_VALUE&) { EXPECT_EQ(g_iVerifyErrorRetry, 12); }},
    {{"-s"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.bShutdown + a.bShutdownArg + a.bShutdownAfterFlash, 3); }},
    {{"-sb", "-sc", "-sdt", "-skipsbp", "-src", "-ssb"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bShowNewBiosId + a.bShowCurrentBiosId + a.bShowBuildDateTime + a.bSkipSecureBootProtectionCheck +
                     a.bSkipRegionCheck + a.bSkipSecureBootProtectNv,
                 6);
     }},
    {{"-se:SN123"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bCompareSerialNumber, 1);
       EXPECT_STREQ(a.acSerialNumber, "SN123");
     }},
    {{"-spn", "-spo", "-spv", "-SP:FE"},
     [](const ARG_VALUE& a) {
       // "-spn", "-spo" and "-spv" are words of their own, while "-SP:" takes a hexadecimal type
       // and marks its slot as well as the flag.
       EXPECT_EQ(a.bFlashNvStorage + a.bFlashOemData + a.bFlashVariableArea + a.bFlashRomMapType, 4);
       EXPECT_EQ(a.abyFlashRomMapType[0xFE], 1);
     }},
    {{"-base:1", "-size:2"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.dwBaseArg + a.dwSizeArg, 0u); }},
    {{"-SW", "-Q"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.bSwOption, 0); }},
    {{"-Q", "-SW"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.bSwOption, 1); }},
    {{"-u", "-ufc", "-unvs"},
     [](const ARG_VALUE& a) { EXPECT_EQ(a.bConfirm + a.bUpdateFactoryCopy + a.bUpdateNvStorage, 3); }},
    {{"-uu:\"0123-4567\""},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bCompareUuid, 1);
       // The UUID is stored in the member that "-wv:" also uses for its text, so the two share one
       // place.
       EXPECT_STREQ(a.acVariableArg, "0123-4567");
     }},
    {{"-v"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bVerify, 1);
       EXPECT_EQ(a.bVerifyFile, 1);
     }},
    {{"OemVar", "-wv:hello world"},
     [](const ARG_VALUE& a) {
       // The first argument names the variable and the text after the colon is its value, blanks
       // included.
       EXPECT_EQ(a.bWriteVariable, 1);
       EXPECT_STREQ(a.acVariableArg, "hello world");
     }},
    {{"-wu:x", "-wb:/tmp/v.bin", "-wh"},
     [](const ARG_VALUE& a) {
       EXPECT_EQ(a.bWriteVariableUnicode + a.bWriteVariableFromFile + a.bWriteHdcpKey, 3);
       EXPECT_STREQ(a.acArgFileName, "/tmp/v.bin");
     }},
    {{"-x"}, [](const ARG_VALUE& a) { EXPECT_EQ(a.bSkipModelCheck, 1); }},
    {{"img.bin", "-oemcus", "cusABC"},
     [](const ARG_VALUE& a) {
       // The custom word is the next argument, not text behind a colon, so the option has to come
       // directly before it. A "cus" word that comes first is refused as a misplaced name.
       EXPECT_EQ(a.bOemCustom, 1);
       EXPECT_STREQ(a.acOemCustomWord, "cusABC");
     }},
};

// Each table entry runs on the fixture's freshly reset globals.
class ArgParseAcceptTest : public ArgParseTest, public ::testing::WithParamInterface<ACCEPTED_LINE> {};

TEST_P(ArgParseAcceptTest, SetsTheRecord) {
  const ACCEPTED_LINE& sLine = GetParam();
  // Stops here on a refused line, because a half-filled record would produce misleading failures
  // in fnCheck.
  ASSERT_TRUE(Parse(sLine.asArgs)) << TakeScreen();
  // Parsing can succeed and still record a code, as with a missing model list, so a true result
  // alone isn't enough.
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
  sLine.fnCheck(g_sArgValue);
}

// The index makes names unique where entries differ only in case or punctuation, such as "-BEEP"
// and "-BEEP:".
INSTANTIATE_TEST_SUITE_P(Lines, ArgParseAcceptTest, ::testing::ValuesIn(g_asAcceptedLines),
                         [](const ::testing::TestParamInfo<ACCEPTED_LINE>& sInfo) {
                           return ArgCaseName(sInfo.param.asArgs, sInfo.index);
                         });

TEST_F(ArgParseTest, NoArgumentsAcceptsAndLeavesTheRecordClear) {
  EXPECT_TRUE(Parse({}));
  EXPECT_EQ(g_sArgValue.bHasOption, 0);
  EXPECT_STREQ(m_acArgvOut, "");
}

TEST_F(ArgParseTest, InitClearsTheRecordAndMarksChipsetSlotsUnused) {
  g_sArgValue.bFlashAll = 1;
  void* apBuffers[EXTRA_DATA_BUFFER_COUNT];
  // Any non-null pointer will do here; it makes the clearing visible.
  for (void*& p : apBuffers) p = &apBuffers;
  InitArgRecord(apBuffers, &g_sArgValue);
  for (void* p : apBuffers) EXPECT_EQ(p, nullptr);
  EXPECT_EQ(g_sArgValue.bFlashAll, 0);
  // Unused slots can't be 0, because region 0 is a valid argument.
  for (BYTE by : g_sArgValue.abyChipsetRegion) EXPECT_EQ(by, 0xFF);
}

TEST_F(ArgParseTest, IniFolderGetsASeparatorAndEmptyMeansTheCurrentDirectory) {
  ASSERT_TRUE(Parse({"-I:tools"}));
  EXPECT_STREQ(m_acIniDir, "tools/");
  ASSERT_TRUE(Parse({"-i:/etc/kavrit/"}));
  // A folder that already ends in a separator doesn't get a second one.
  EXPECT_STREQ(m_acIniDir, "/etc/kavrit/");
  ASSERT_TRUE(Parse({"-i:"}));
  // The buffer still held the previous folder, so this also shows that an empty value overwrites
  // it.
  EXPECT_STREQ(m_acIniDir, "");
}

TEST_F(ArgParseTest, EraseFileAndVariableGuidGoToTheirBuffers) {
  // The quotes around the GUID are removed before it is read.
  ASSERT_TRUE(Parse({"-file:/tmp/Erase List.txt", "-evg:\"8BE4DF61-93CA-11D2-AA0D-00E098032B8C\""}));
  EXPECT_STREQ(m_acEraseFile, "/tmp/Erase List.txt");
  EXPECT_EQ(g_sArgValue.bEraseVariableGuid, 1);
  EXPECT_EQ(m_sGuid.Data1, 0x8BE4DF61u);
  EXPECT_EQ(m_sGuid.Data2, 0x93CA);
  // The last byte proves that the text was read to its end.
  EXPECT_EQ(m_sGuid.Data4[7], 0x8C);
  ASSERT_TRUE(Parse({"-g:12345678-1234-5678-9ABC-DEF012345678"}));
  // "-g:" writes to the same GUID buffer as "-evg:", replacing the earlier value.
  EXPECT_EQ(m_sGuid.Data1, 0x12345678u);
}

TEST_F(ArgParseTest, JoinedLineHoldsTheOptionTokensAndTheTokenListKeepsEachArgumentWhole) {
  ASSERT_TRUE(Parse({"image.bin", "-all", "-wv:two words", "/N"}));
  // The file name is left out of the joined line, and the blank in "two words" looks like a
  // separator there. Code that needs the argument boundaries has to use the token list.
  EXPECT_STREQ(m_acArgvOut, "-all -wv:two words /N");
  ASSERT_EQ(GetArgTokenCount(), 3);
  EXPECT_STREQ(GetArgToken(0), "-all");
  EXPECT_STREQ(GetArgToken(1), "-wv:two words");
  EXPECT_STREQ(GetArgToken(2), "/N");
  // An index equal to the count gives null, not an empty text.
  EXPECT_EQ(GetArgToken(3), nullptr);
}

TEST_F(ArgParseTest, VariableOptionsNameTheVariableByTheFirstArgument) {
  struct CASE {
    std::vector<std::string> asArgs;
    bool bPackage;
    const char* pcName;
  };
  // Without a package, a slash or dash at the start doesn't keep the first argument from being the
  // name once a variable option is on the line. "-rv" by itself is thus both the option and the
  // name.
  const CASE aCases[] = {
      {{"Setup/Var", "-rv"}, false, "Setup/Var"},
      {{"-rv"}, false, "-rv"},  // an option as first argument is the name all the same
      {{"/r5", "-ev"}, false, "/r5"},
      {{"-wv:abc", "-n"}, true, "-wv:abc"},  // in a package the first argument replaces "No File."
      {{"-opw:secret", "-rv"}, false, ""},  // a password is never taken as a name
      {{"-all", "-n"}, true, "No File."},  // no variable option: nothing taken
  };
  for (const CASE& c : aCases) {
    SCOPED_TRACE(c.asArgs[0]);
    // Needed in each round: Parse doesn't clear the record, so a name from one case could pass for
    // the result of the next.
    InitArgRecord(nullptr, &g_sArgValue);
    // The package line is passed for the package cases alone; the others get null.
    ASSERT_TRUE(Parse(c.asArgs, c.bPackage, c.bPackage ? "-n" : nullptr));
    EXPECT_STREQ(g_sArgValue.acFileName, c.pcName);
  }
}

TEST_F(ArgParseTest, PackageModeTakesThePackageLineFirstAndEveryArgumentAsAnOption) {
  // The uneven blanks show that the package line is split into words and joined again with single
  // blanks. "-writehdrfile" is accepted here and refused outside package mode.
  ASSERT_TRUE(Parse({"-n"}, true, "  -all   -writehdrfile "));
  // No argument is taken as a file in package mode, so this fixed text fills the member.
  EXPECT_STREQ(g_sArgValue.acFileName, "No File.");
  EXPECT_STREQ(m_acArgvOut, "-all -writehdrfile -n");
  EXPECT_EQ(g_sArgValue.bFlashAll, 1);
  EXPECT_EQ(g_sArgValue.bWriteHdrFile, 1);
  EXPECT_EQ(g_sArgValue.bNoReboot, 1);
}

TEST_F(ArgParseTest, VendorOptModeSkipsBareWordsWithoutCountingThem) {
  // The word returns true without raising the option flag. On a command line a bare word at this
  // point would be refused.
  EXPECT_TRUE(ParseArg("word", ARG_MODE_VENDOR_OPT, &g_sArgValue, &g_sArgValue.sEdtArgument, &m_sGuid, m_acEraseFile,
                       m_acIniDir));
  EXPECT_EQ(g_sArgValue.bHasOption, 0);
  // A null token is accepted as nothing to do.
  EXPECT_TRUE(ParseArg(nullptr, ARG_MODE_COMMAND_LINE, &g_sArgValue, &g_sArgValue.sEdtArgument, &m_sGuid, m_acEraseFile,
                       m_acIniDir));
  EXPECT_TRUE(ParseArg("-all", ARG_MODE_VENDOR_OPT, &g_sArgValue, &g_sArgValue.sEdtArgument, &m_sGuid, m_acEraseFile,
                       m_acIniDir));
  EXPECT_EQ(g_sArgValue.bFlashAll, 1);
}

TEST_F(ArgParseTest, ModelListFileIsReadAtOnceAndAMissingOneLetsParsingGoOn) {
  WriteWholeFile("Platform.DOS", "PlatformName1=X1\n");
  ASSERT_TRUE(Parse({"-pmcaf:", "-all"}));
  EXPECT_EQ(g_sArgValue.bPlatformModelCheckFile, 1);
  EXPECT_STREQ(g_sArgValue.acPlatformModelName, "Platform.DOS");
  // Stops the test before the next check would read through a null head.
  ASSERT_NE(g_pPlatformNameList, nullptr);
  EXPECT_STREQ(g_pPlatformNameList->acName, "X1");
  // The list is global; without this, the null check after the second parse would see the old
  // node.
  FreePlatformNameList();
  // Drops the text shown so far, so the later search sees just the output of the second parse.
  TakeScreen();

  // The parse succeeds and "-bios" still takes effect, but the return code is set. Success and an
  // unset code are two separate facts.
  ASSERT_TRUE(Parse({"-pmcaf:/no/such/models.txt", "-bios"}));
  EXPECT_EQ(g_sArgValue.bFlashBiosRegion, 1);
  EXPECT_EQ(g_pPlatformNameList, nullptr);
  EXPECT_EQ(GetReturnCode(), GetConfiguredReturnCode(ERROR_CLASS_FILE_NOT_FOUND));
  EXPECT_NE(TakeScreen().find("Open file failed.  (path=\"/no/such/models.txt\")"), std::string::npos);
}

// The firmware's function 54h is not reachable in this build: both commands end
// the run with the failure code, and nothing after them is parsed.
TEST_F(ArgParseTest, RomIndexCommandsEndTheRunWithTheFirmwareVerdict) {
  // The default machine has one ROM, the current one being 0; it refuses an index it lacks.
  ASSERT_TRUE(Parse({"-CSGETX", "-all"}));
  // Parse returns true here, so a caller has to ask for the exit request as well, or it would go
  // on with a record that is incomplete.
  EXPECT_TRUE(ArgExitRequested());
  EXPECT_EQ(g_sArgValue.bFlashAll, 0);
  // Reading the ROM index succeeds on this machine and ends the run with 0; it is the unknown
  // index 7 below that gives the failure code.
  EXPECT_EQ(GetReturnCode(), 0);
  EXPECT_NE(TakeScreen().find("iNumOfROMs = 1, iCurrROM = 0"), std::string::npos);

  // Clears the 0 recorded by the first command, so the next code is known to come from the second.
  ResetReturnCode();
  ASSERT_TRUE(Parse({"-csset:7"}));
  EXPECT_TRUE(ArgExitRequested());
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
  EXPECT_NE(TakeScreen().find("cs = 7"), std::string::npos);

  ASSERT_TRUE(Parse({"-all"}));
  // The exit request belongs to one parse and is withdrawn by the next.
  EXPECT_FALSE(ArgExitRequested());
}

TEST_F(ArgParseTest, ErrorFileOptionDeletesAnOldErrorFile) {
  // Old content is planted first so that its absence afterwards means something.
  WriteWholeFile(ERROR_OUT_FILE_NAME, "old\n");
  ASSERT_TRUE(Parse({"-dbp"}));
  EXPECT_EQ(g_bErrorOutMode, 1);
  EXPECT_EQ(ReadWholeFile(ERROR_OUT_FILE_NAME).find("old"), std::string::npos);
}

TEST(ArgValueReaders, NumbersListsAndEdtForms) {
  int iValue = -1;
  // A missing value counts as success with 0, which overwrites the -1 set above.
  EXPECT_TRUE(GetArgNum("-vrt", &iValue));
  EXPECT_EQ(iValue, 0);
  EXPECT_TRUE(GetArgNum("-vrt:-5x", &iValue));
  // Reading is decimal and stops at the first character that isn't a digit.
  EXPECT_EQ(iValue, -5);
  // This is one more than the largest 32-bit int, so it is reported as a failure instead of
  // wrapping round.
  EXPECT_FALSE(GetArgNum("-vrt:2147483648", &iValue));

  char acList[] = "1,,A\t\r\n10";
  int aiValues[3] = {0};
  // Empty fields are skipped, and a tab or line end separates values like a comma. The list
  // therefore gives 1, A and 10, read as 1, 10 and 16. In "-e:", by contrast, an empty field keeps
  // its place.
  EXPECT_EQ(GetArgMultiNumber(acList, aiValues, 3), 3);
  EXPECT_EQ(aiValues[1], 10);
  EXPECT_EQ(aiValues[2], 16);
  char acLong[] = "1,2,3,4";
  // Four values for three places give -1, not a shortened list.
  EXPECT_EQ(GetArgMultiNumber(acLong, aiValues, 3), -1);

  BYTE abyDash[4] = {0};
  EXPECT_FALSE(ParseDashNumbers("1-2-3-4-5", abyDash));
  // Each number has to fit in a byte, which 333 in hexadecimal doesn't. Five numbers are refused
  // just like three.
  EXPECT_FALSE(ParseDashNumbers("1-2-333-4", abyDash));

  BYTE byType = 0;
  BYTE byFormat = 0;
  // Type B is 11 and "w" is format 3.
  EXPECT_TRUE(ParseAccessSpec("-edtBw:1", &byType, &byFormat));
  EXPECT_EQ(byType, 11);
  EXPECT_EQ(byFormat, 3);
  // Anything left between the format letters and the colon makes the form invalid.
  EXPECT_FALSE(ParseAccessSpec("-edt4dwx:1", &byType, &byFormat));
  EXPECT_FALSE(ParseAccessSpec("-edt", &byType, &byFormat));
}

// An update block's fields are hexadecimal or nothing: a mistyped one never
// stands in as 0 (offset 0, or the whole file).
TEST(ArgValueReaders, UpdateBlockFieldsMustBeHexadecimal) {
  DWORD adwValues[3] = {1, 1, 1};
  EXPECT_TRUE(GetArgInCSV("0x10,2000,ffff0000", adwValues));
  EXPECT_EQ(adwValues[0], 0x10u);
  EXPECT_EQ(adwValues[1], 0x2000u);
  EXPECT_EQ(adwValues[2], 0xFFFF0000u);
  EXPECT_TRUE(GetArgInCSV("10", adwValues));
  EXPECT_EQ(adwValues[0] + adwValues[2], 0x10u);
  for (const char* pcText : {"zz,1000,FFC00000", "-1,0,FFC00000", "0,zz,FFC00000", "0,0,FFC0000G", "0x,0,1",
                             "0,0,100000000", "0,0,1,2", "1 ,0,1"}) {
    EXPECT_FALSE(GetArgInCSV(pcText, adwValues)) << pcText;
  }
}

}  // namespace

namespace {

TEST_F(ArgParseTest, TheLoggedLineIsWholeWhileTheFiltersCopyStaysInItsBuffer) {
  g_bLogFileFlag = 1;
  ASSERT_TRUE(OpenLogFile(true, false, &g_pLogFile));
  // With its prefix this token has 604 characters, more than the output buffer can hold.
  std::string sLong = "-wv:" + std::string(600, 'v');
  ASSERT_TRUE(Parse({"Var", sLong, "-n"}));
  CloseLogFile();
  std::string sLog = ReadWholeFile(LOG_DEFAULT_FILE_NAME);
  EXPECT_NE(sLog.find("[all argument] - (" + sLong + " -n)\n"), std::string::npos);
  EXPECT_NE(sLog.find("[File/Variable name Argument] - (Var)\n"), std::string::npos);
  // The buffer is filled up to its last byte and still terminated, so the trailing "-n" is missing
  // from this copy. The log line and the token list don't depend on it and keep the full text.
  EXPECT_EQ(strlen(m_acArgvOut), ARG_LINE_OUT_SIZE - 1);
  EXPECT_STREQ(GetArgToken(0), sLong.c_str());
}

}  // namespace
