// The password operations in-process, against the simulated firmware and a
// scripted keyboard: how a typed line is read, what the 43h record carries,
// what a failing call reports, and that no copy of a password is left in the
// option record or in physical memory once a check is over.
#include "engine/firmware/PasswordCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "SimMemory.h"
#include "engine/firmware/FwPhaseFixture.h"
#include "engine/firmware/PasswordInput.h"
#include "engine/firmware/PasswordPrompt.h"
#include "base/LogFile.h"

namespace {

struct LINE_CASE {
  const char* pcName;
  std::string sKeys;
  std::vector<std::string> asLines;  // what each read gives, until the input ends
};

using PasswordLine = SimTestMachine;

TEST_F(PasswordLine, KeysBecomeOneBoundedLineAndTheInputsEndIsTold) {
  Open();
  const std::string sLong(255, 'x');
  const std::vector<LINE_CASE> asCases = {
      {"a line", "abc\r", {"abc"}},
      {"a line feed ends it too", "a\nb\r", {"a", "b"}},
      {"an empty line", "\r", {""}},
      {"backspace and delete take back", "ab\x7f" "c\x08" "d\r", {"ad"}},
      {"other control keys are ignored", "a\x01\tb\x1b\r", {"ab"}},
      {"the rest of a long line is dropped", std::string(300, 'x') + "\rnext\r", {sLong, "next"}},
      {"a backspace past the cut takes back a dropped key", sLong + "yz\x7f\x7f\x7f\r", {sLong.substr(1)}},
      {"a line ended by the end of input", "tail", {"tail"}},
      {"no input", "", {}},
  };
  for (const LINE_CASE& s : asCases) {
    SCOPED_TRACE(s.pcName);
    SimResetMachine();  // forgets the keys of the case before
    Reopen();
    SimScriptKeys(s.sKeys);
    for (const std::string& sLine : s.asLines) {
      char acLine[PASSWORD_TEXT_SIZE];
      ASSERT_EQ(ReadPasswordLine(acLine, sizeof(acLine)), PASSWORD_LINE_READ);
      EXPECT_EQ(std::string(acLine), sLine);
    }
    char acLine[PASSWORD_TEXT_SIZE] = "left";
    EXPECT_EQ(ReadPasswordLine(acLine, sizeof(acLine)), PASSWORD_LINE_END_OF_INPUT);
    EXPECT_EQ(acLine[0], '\0');
  }
}

class PasswordCheckTest : public FwPhaseTest {
 protected:
  // The 43h records the firmware saw, as they stood when it was called.
  void RecordFirmwareCalls() {
    SimFirmwareOverride(0x43, [this](SIM_SMI_CALL& sCall) {
      std::vector<uint8_t> aby(PASSWORD_RECORD_SIZE);
      SimPhysRead(sCall.pRegs->dwEcx, aby.data(), PASSWORD_RECORD_SIZE);
      m_aabyRecords.push_back(aby);
      m_adwAddresses.push_back(sCall.pRegs->dwEcx);
      return false;  // and on to the firmware's own handler
    });
  }

  static bool IsZeroAt(uint32_t dwAddress, uint32_t dwLength) {
    std::vector<uint8_t> aby(dwLength, 0xAA);
    return SimPhysRead(dwAddress, aby.data(), dwLength) &&
           std::all_of(aby.begin(), aby.end(), [](uint8_t by) { return by == 0; });
  }

  std::vector<std::vector<uint8_t>> m_aabyRecords;
  std::vector<uint32_t> m_adwAddresses;
};

TEST_F(PasswordCheckTest, TheRecordCarriesAtMost255CharactersAndAnEmptyTextAsZeros) {
  Start({"biospassword.Password=right"});
  RecordFirmwareCalls();
  BYTE byStatus = 9;
  ASSERT_EQ(SMI_CheckPasswordByBios(PASSWORD_ACTION_COMPARE, nullptr, &byStatus), 1);
  EXPECT_EQ(byStatus, 1);  // wrong, another try allowed
  ASSERT_EQ(SMI_CheckPasswordByBios(PASSWORD_ACTION_COMPARE, std::string(300, 'k').c_str(), &byStatus), 1);
  ASSERT_EQ(SMI_CheckPasswordByBios(PASSWORD_ACTION_QUERY, "right", &byStatus), 1);
  EXPECT_EQ(byStatus, 1);  // a password is set

  ASSERT_EQ(m_aabyRecords.size(), 3u);
  for (const std::vector<uint8_t>& aby : m_aabyRecords) {
    EXPECT_EQ(std::string(aby.begin(), aby.begin() + 8), "$PASSWDI");
    EXPECT_EQ(aby[8] | aby[9] << 8 | aby[10] << 16 | aby[11] << 24, 269);
  }
  EXPECT_EQ(m_aabyRecords[0][12], PASSWORD_ACTION_COMPARE);
  EXPECT_EQ(std::vector<uint8_t>(m_aabyRecords[0].begin() + 13, m_aabyRecords[0].end()), std::vector<uint8_t>(256, 0));
  EXPECT_EQ(std::string(m_aabyRecords[1].begin() + 13, m_aabyRecords[1].end() - 1), std::string(255, 'k'));
  EXPECT_EQ(m_aabyRecords[1][268], 0);
  // A query sends no text, whatever it is given.
  EXPECT_EQ(m_aabyRecords[2][12], PASSWORD_ACTION_QUERY);
  EXPECT_EQ(m_aabyRecords[2][13], 0);
}

TEST_F(PasswordCheckTest, AFailingCallIsReportedOnceAndRefusesTheCheck) {
  Start({"biospassword.Password=right", "faults.Smi43h=0x25"});
  EXPECT_FALSE(CheckPassword());
  EXPECT_NE(SimScreenText().find("Error: OVRIX failed.  (43h)\n"), std::string::npos) << SimScreenText();
  EXPECT_EQ(GetReturnCode(), 16);
  EXPECT_EQ(SimFirmwareCallCount(0x43), 1u);  // no retry
  EXPECT_EQ(LastLeaveNoteOf("CheckPassword"), "Call SMI_CheckPasswordByBios fail");
}

TEST_F(PasswordCheckTest, ARightPasswordIsCheckedOnceAndNoCopyOfItIsLeft) {
  Start({"biospassword.Password=right-one"});
  RecordFirmwareCalls();
  SimScriptKeys("wrong-one\rright-one\r");
  std::strcpy(g_sArgValue.acPassArg, "oem-text");
  ASSERT_TRUE(CheckPassword());
  EXPECT_EQ(g_sArgValue.bPasswordChecked, 1);
  EXPECT_EQ(m_adwAddresses.size(), 3u);
  // A second check asks the firmware whether one is set, and nothing more.
  ASSERT_TRUE(CheckPassword());
  EXPECT_EQ(m_adwAddresses.size(), 4u);
  EXPECT_EQ(LastLeaveNoteOf("CheckPassword"), "Password was checked and passed");
  for (uint32_t dwAddress : m_adwAddresses) EXPECT_TRUE(IsZeroAt(dwAddress, PASSWORD_RECORD_SIZE));
  EXPECT_EQ(SimScreenText().find("right-one"), std::string::npos);

  // -PWD: and pass: are gone once their checks are over, whatever they decided.
  std::strcpy(g_sArgValue.acPwdArg, "given-one");
  g_sArgValue.bPasswordChecked = 0;
  EXPECT_FALSE(CheckPassword());
  EXPECT_EQ(OemQuendaCheckPassword(), 1);  // not a QUENDA platform
  EXPECT_EQ(std::string(g_sArgValue.acPwdArg, sizeof(g_sArgValue.acPwdArg)), std::string(ARG_PWD_SIZE, '\0'));
  EXPECT_EQ(std::string(g_sArgValue.acPassArg, sizeof(g_sArgValue.acPassArg)),
            std::string(ARG_SHORT_TEXT_SIZE, '\0'));
}

}  // namespace
