// Function 10h as the program uses it: the version gate, the answer fields,
// the "$CMDFILT" block and the extra options of "vendor.opt".
#include "engine/firmware/FirmwareIdentity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/CommFunc.h"
#include "SimFirmware.h"
#include "engine/firmware/FwPhaseFixture.h"
#include "support/TempDir.h"

namespace {

// Lays out the block as the signature (8 bytes), the total length (4 bytes) and the bitmap from
// offset 12. Whatever would pass the end of the answer is left out, so a case can place the block
// too near the end. The signature itself must fit.
std::vector<BYTE> AnswerWithFilter(DWORD dwAt, DWORD dwTotal, const std::vector<BYTE>& abyBitmap) {
  std::vector<BYTE> aby(OVRIX_SUPPORT_BUFFER_SIZE, 0);
  std::memcpy(aby.data() + dwAt, "$CMDFILT", 8);
  if (dwAt + 12 <= aby.size()) std::memcpy(aby.data() + dwAt + 8, &dwTotal, 4);
  for (size_t i = 0; i < abyBitmap.size() && dwAt + 12 + i < aby.size(); ++i) aby[dwAt + 12 + i] = abyBitmap[i];
  return aby;
}

TEST(CommandFilterBlock, OnlyABlockWholeInsideTheAnswerIsTaken) {
  struct CASE {
    const char* pcName;
    DWORD dwAt;
    DWORD dwTotal;
    bool bAccepted;
    DWORD dwLength;
  };
  // The total counts the 12 byte head, so 15 means three bitmap bytes. The answer is 512 bytes
  // long: 500 + 12 just fits and 500 + 13 does not. In 32 bits 16 + FFFFFFF8h would wrap to 8 and
  // look small, so the sum cannot be trusted as a bounds check.
  const CASE asCases[] = {
      {"three bitmap bytes", 16, 15, true, 3},
      {"head only: empty bitmap", 16, 12, true, 0},
      {"total below the head", 16, 11, false, 0},
      {"total zero", 16, 0, false, 0},
      {"runs one byte past the answer", 500, 13, false, 0},
      {"ends exactly at the answer's end", 500, 12, true, 0},
      {"signature too near the end for the length", 502, 12, false, 0},
      {"huge total (would wrap)", 16, 0xFFFFFFF8u, false, 0},
  };
  for (const CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    std::vector<BYTE> aby = AnswerWithFilter(sCase.dwAt, sCase.dwTotal, {0x01, 0x80, 0x7F});
    DWORD dwLength = 99;
    // Neither start value is a possible result, so both outputs must be written even when the
    // block is refused. The old pointer is no allocation and must be overwritten, not freed.
    BYTE* pbyTable = reinterpret_cast<BYTE*>(1);
    EXPECT_EQ(ExtractCommandFilter(aby.data(), static_cast<DWORD>(aby.size()), &dwLength, &pbyTable), sCase.bAccepted);
    EXPECT_EQ(dwLength, sCase.dwLength);
    if (sCase.dwLength == 3) {
      ASSERT_NE(pbyTable, nullptr);
      EXPECT_EQ(std::vector<BYTE>(pbyTable, pbyTable + 3), (std::vector<BYTE>{0x01, 0x80, 0x7F}));
    } else {
      // An accepted block with an empty bitmap also gives a null table, so a null table alone does
      // not mean a refusal.
      EXPECT_EQ(pbyTable, nullptr);
    }
    FreeMemAndNull(&pbyTable);
  }
  std::vector<BYTE> abyNone(OVRIX_SUPPORT_BUFFER_SIZE, 0);
  DWORD dwLength = 7;
  BYTE* pbyTable = nullptr;
  // An answer without the signature is success with no filter, unlike a block that is present but
  // malformed.
  EXPECT_TRUE(ExtractCommandFilter(abyNone.data(), OVRIX_SUPPORT_BUFFER_SIZE, &dwLength, &pbyTable));
  EXPECT_EQ(dwLength, 0u);
  EXPECT_EQ(pbyTable, nullptr);
}

TEST(ToolIdRecord, IsTheNineteenByteRequest) {
  BYTE aby[TOOL_ID_RECORD_SIZE + 1] = {};
  // A guard byte behind the record, to show that nothing is written past the nineteenth byte.
  aby[TOOL_ID_RECORD_SIZE] = 0xAA;
  BuildToolIdRecord(aby);
  // The literal is split after \x00 because 1, 6 and a are hex digits and would be read as part of
  // the escape. The parts are 4, 2, 12 and 1 bytes long.
  EXPECT_EQ(std::memcmp(aby,
                        "$VER\x01\x00"
                        "16a$OVRIX204\xFF",
                        TOOL_ID_RECORD_SIZE),
            0);
  EXPECT_EQ(aby[TOOL_ID_RECORD_SIZE], 0xAA);
  BuildToolIdRecord(nullptr);
}

class IdentityTest : public FwPhaseTest {};

TEST_F(IdentityTest, InterfaceVersionGate) {
  struct CASE {
    const char* pcVersion;
    int iVersionInfo;
    int iResult;
  };
  // 1504h is the lowest version let through. 1410h is refused although its low byte is above 04h,
  // so the low byte alone does not decide. VersionInfo=1 lets even 1503h pass.
  const CASE asCases[] = {
      {"0x1503", 0, OVRIX_SUPPORT_NOT_SUPPORTED}, {"0x1504", 0, OVRIX_SUPPORT_OK}, {"0x1600", 0, OVRIX_SUPPORT_OK},
      {"0x1410", 0, OVRIX_SUPPORT_NOT_SUPPORTED}, {"0x1503", 1, OVRIX_SUPPORT_OK},
  };
  for (const CASE& sCase : asCases) {
    SCOPED_TRACE(std::string(sCase.pcVersion) + " VersionInfo=" + std::to_string(sCase.iVersionInfo));
    ResetRunRecords();
    Start({std::string("identity.InterfaceVersion=") + sCase.pcVersion});
    g_sIniValue.sUi.iVersionInfo = sCase.iVersionInfo;
    OVRIX_SUPPORT_INFO sInfo = {};
    EXPECT_EQ(Identify(&sInfo), sCase.iResult);
    EXPECT_EQ(GetReturnCode(), sCase.iResult == OVRIX_SUPPORT_OK ? RETURN_CODE_NOT_SET : 4);
    // The caller owns the filter table that Identify hands out and has to free it.
    FreeMemAndNull(&sInfo.pbyFilterTable);
  }
}

// Both [AC_Adapter] checks off (the defaults here): the version is still
// recorded, so -IV and the anti-theft query see it.
TEST_F(IdentityTest, VersionRecordedWhateverThePowerSettings) {
  Start({"identity.InterfaceVersion=0x1805", "identity.VendorId=0x1234", "identity.Flags=0x11223344",
         "identity.Flags2=0x55667788", "identity.AcPresent=1", "identity.BatteryLife=77"});
  OVRIX_SUPPORT_INFO sInfo = {};
  ASSERT_EQ(Identify(&sInfo), OVRIX_SUPPORT_OK);
  EXPECT_EQ(g_sArgValue.dwOvrixVersion, 0x1805u);
  EXPECT_EQ(g_sArgValue.bNewOvrixVersion, 1);
  EXPECT_EQ(GetVendorId(), 0x1234);
  EXPECT_EQ(sInfo.dwFlags, 0x11223344u);
  EXPECT_EQ(sInfo.dwFlags2, 0x55667788u);
  EXPECT_EQ(sInfo.byAcAdapter, 1);
  EXPECT_EQ(sInfo.byBatteryLife, 77);
  EXPECT_EQ(sInfo.pbyFilterTable, nullptr);
  EXPECT_EQ(sInfo.dwFilterLength, 0u);

  ResetRunRecords();
  // One below the 1805h of the first half: the version is still recorded, but the flag for the new
  // interface is off.
  Start({"identity.InterfaceVersion=0x1804"});
  ASSERT_EQ(Identify(&sInfo), OVRIX_SUPPORT_OK);
  EXPECT_EQ(g_sArgValue.dwOvrixVersion, 0x1804u);
  EXPECT_EQ(g_sArgValue.bNewOvrixVersion, 0);
}

TEST_F(IdentityTest, FailedCallStopsUnlessVersionInfoLetsItPassWithZeroFields) {
  // The vendor ID and filter are set on the machine so that taking anything from the failed call
  // would show in the checks.
  Start({"faults.Smi10h=0x24", "identity.VendorId=0x1234", "identity.CmdFilter=01"});
  OVRIX_SUPPORT_INFO sInfo = {};
  EXPECT_EQ(Identify(&sInfo), OVRIX_SUPPORT_CALL_FAILED);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
  EXPECT_NE(SimScreenText().find("(10h)"), std::string::npos) << SimScreenText();
  EXPECT_EQ(sInfo.pbyFilterTable, nullptr);

  ResetRunRecords();
  Start({"faults.Smi10h=0x24", "identity.VendorId=0x1234", "identity.CmdFilter=01"});
  // With VersionInfo the same failed call counts as OK: no code is recorded and the fields stay
  // zero.
  g_sIniValue.sUi.iVersionInfo = 1;
  sInfo = {};
  EXPECT_EQ(Identify(&sInfo), OVRIX_SUPPORT_OK);
  // The buffer still held the request: nothing of it is taken as an answer.
  EXPECT_EQ(GetVendorId(), 0);
  EXPECT_EQ(sInfo.pbyFilterTable, nullptr);
  EXPECT_EQ(sInfo.dwFlags, 0u);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
}

TEST_F(IdentityTest, NoSupportByteIsRefusedWithCode41) {
  Start({"identity.Support=0"});
  OVRIX_SUPPORT_INFO sInfo = {};
  EXPECT_EQ(Identify(&sInfo), OVRIX_SUPPORT_NOT_SUPPORTED);
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SUPPORTED);
  EXPECT_NE(SimScreenText().find("cannot support this version"), std::string::npos) << SimScreenText();
}

TEST_F(IdentityTest, FilterBitmapReachesTheSupportInfo) {
  // The 00h in the middle checks that the bitmap goes by its length and does not end at a zero
  // byte.
  Start({"identity.CmdFilter=01 80 7F 00 FF"});
  OVRIX_SUPPORT_INFO sInfo = {};
  ASSERT_EQ(Identify(&sInfo), OVRIX_SUPPORT_OK);
  ASSERT_EQ(sInfo.dwFilterLength, 5u);
  ASSERT_NE(sInfo.pbyFilterTable, nullptr);
  EXPECT_EQ(std::vector<BYTE>(sInfo.pbyFilterTable, sInfo.pbyFilterTable + 5),
            (std::vector<BYTE>{0x01, 0x80, 0x7F, 0x00, 0xFF}));
  FreeMemAndNull(&sInfo.pbyFilterTable);
}

TEST_F(IdentityTest, MalformedFilterBlockFailsTheStep) {
  // 11 is below the 12 byte head and 600 is more than the whole 512 byte answer. Either one fails
  // the whole identification; the filter is not just dropped.
  for (const char* pcTotal : {"identity.CmdFilterLength=11", "identity.CmdFilterLength=600"}) {
    SCOPED_TRACE(pcTotal);
    ResetRunRecords();
    Start({"identity.CmdFilter=01", pcTotal});
    OVRIX_SUPPORT_INFO sInfo = {};
    EXPECT_EQ(Identify(&sInfo), OVRIX_SUPPORT_CALL_FAILED);
    EXPECT_EQ(sInfo.pbyFilterTable, nullptr);
    EXPECT_EQ(sInfo.dwFilterLength, 0u);
    EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
  }
}

// The vendor ID 1656h is shared, so it becomes VENDOR_ID_TORVEX only when the ACPI OEM ID agrees.
// Without that it stays as the firmware gave it.
TEST_F(IdentityTest, TorvexRevisionNeedsTheAcpiOemId) {
  Start({"identity.VendorId=0x1656", "acpi.OemId=TORVEX"});
  OVRIX_SUPPORT_INFO sInfo = {};
  ASSERT_EQ(Identify(&sInfo), OVRIX_SUPPORT_OK);
  EXPECT_EQ(GetVendorId(), VENDOR_ID_TORVEX);

  ResetRunRecords();
  Start({"identity.VendorId=0x1656"});
  ASSERT_EQ(Identify(&sInfo), OVRIX_SUPPORT_OK);
  EXPECT_EQ(GetVendorId(), 0x1656);
}

class VendorOptTest : public FwPhaseTest {
 protected:
  TempDir m_sCwd{true};
};

TEST_F(VendorOptTest, WordsAreSplitAtBlanksOnlyAndTakenOnlyWhenAllowed) {
  struct CASE {
    const char* pcName;
    std::string sText;
    const char* pcFlags;
    BYTE bHasOption;
    int iResult;
    int iWords;
  };
  // The six blanks make the limit fall on a word's end: 6 + 113 * 9 is 1023, so no part of the
  // next word is read and refused.
  std::string sLong = std::string(6, ' ');
  for (int i = 0; i < 200; ++i) sLong += "-nopause ";  // 113 whole words fit in 1023 bytes
  // iWords counts the words kept, and a refused word is one of them. So "-nopause -nosuchoption
  // -forceit" gives 2, and the word behind the refused one is never reached.
  const CASE asCases[] = {
      {"two words, one blank", "-nopause -forceit", "0", 0, OVRIX_SUPPORT_OK, 2},
      {"blanks in a row", "  -nopause   -forceit  ", "0", 0, OVRIX_SUPPORT_OK, 2},
      {"a line end is no separator", "-nopause\r\n-forceit", "0", 0, OVRIX_SUPPORT_VENDOR_OPT_REFUSED, 1},
      {"flags bit 30: not read", "-nopause -forceit", "0x40000000", 0, OVRIX_SUPPORT_OK, 0},
      {"an option given: not read", "-nopause -forceit", "0", 1, OVRIX_SUPPORT_OK, 0},
      {"a refused word ends it", "-nopause -nosuchoption -forceit", "0", 0, OVRIX_SUPPORT_VENDOR_OPT_REFUSED, 2},
      {"only 1023 bytes are read", sLong, "0", 0, OVRIX_SUPPORT_OK, 113},
  };
  for (const CASE& sCase : asCases) {
    SCOPED_TRACE(sCase.pcName);
    ResetRunRecords();
    WriteWholeFile(m_sCwd.File("vendor.opt"), sCase.sText);
    Start({std::string("identity.Flags=") + sCase.pcFlags});
    g_sArgValue.bHasOption = sCase.bHasOption;
    OVRIX_SUPPORT_INFO sInfo = {};
    EXPECT_EQ(Identify(&sInfo), sCase.iResult);
    EXPECT_EQ(GetVendorOptionCount(), sCase.iWords);
    // The result is tested too, because the case with a refused word also keeps two words.
    if (sCase.iWords == 2 && sCase.iResult == OVRIX_SUPPORT_OK) {
      EXPECT_EQ(g_sArgValue.bNoPause, 1);
      EXPECT_EQ(g_sArgValue.bForceIt, 1);
    }
    if (sCase.iWords == 1) {
      // The line end stays inside the word, so the text is one unknown option and -forceit is not
      // applied.
      EXPECT_STREQ(GetVendorOption(0), "-nopause\r\n-forceit");
      EXPECT_EQ(g_sArgValue.bForceIt, 0);
    }
    if (sCase.iWords == 0) {
      // A file that is not read must leave the options alone, not just the word count.
      EXPECT_EQ(g_sArgValue.bNoPause, 0);
    }
  }
}

TEST_F(VendorOptTest, PasswordWordIsKeptMasked) {
  WriteWholeFile(m_sCwd.File("vendor.opt"), "-opw:Secret123");
  Start();
  OVRIX_SUPPORT_INFO sInfo = {};
  // The result is not checked, as only the stored form of the word matters here.
  Identify(&sInfo);
  ASSERT_EQ(GetVendorOptionCount(), 1);
  EXPECT_EQ(std::string(GetVendorOption(0)).find("Secret123"), std::string::npos) << GetVendorOption(0);
  // An index behind the last word gives null.
  EXPECT_EQ(GetVendorOption(1), nullptr);
}

class PowerStatusTest : public FwPhaseTest {};

TEST_F(PowerStatusTest, ReadingReportsWhatFailed) {
  BYTE bAc = 9, bBattery = 9, byLife = 9;
  // A charge of 101 is no percentage and is reported as no battery, while the byte itself is still
  // handed over as read.
  Start({"identity.AcPresent=1", "identity.BatteryLife=101"});
  ASSERT_TRUE(GetPowerStatus(&bAc, &bBattery, &byLife));
  EXPECT_EQ(bAc, 1);
  EXPECT_EQ(bBattery, 0);
  EXPECT_EQ(byLife, 101);

  ResetRunRecords();
  Start({"faults.Smi10h=0x24"});
  EXPECT_FALSE(GetPowerStatus(&bAc, &bBattery, &byLife));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_FAILED);
  EXPECT_NE(SimScreenText().find("(10h)"), std::string::npos);

  ResetRunRecords();
  Start({"identity.Support=0"});
  EXPECT_FALSE(GetPowerStatus(&bAc, &bBattery, &byLife));
  // Identify records RETURN_CODE_NOT_SUPPORTED for the same zero support byte; the power reading
  // has a code of its own.
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_OVRIX_NOT_SUPPORTED);

  ResetRunRecords();
  Start({"faults.Smi10h=0x24"});
  // The quiet reading fails on the same fault but leaves the return code and the screen untouched,
  // so its false result is the only sign of the failure.
  EXPECT_FALSE(ReadPowerStatusQuiet(&bAc, &bBattery, &byLife));
  EXPECT_EQ(GetReturnCode(), RETURN_CODE_NOT_SET);
  EXPECT_EQ(SimScreenText(), "");
}

}  // namespace
