// The board words of function 19h, the model check pieces of 1Bh and the
// anti-theft flag of 1Ch, on a simulated machine that records its calls.
#include "engine/firmware/BoardOem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SimFirmware.h"
#include "SimFirmwareRecord.h"
#include "engine/firmware/FwPhaseFixture.h"
#include "engine/flash/FlashLayout.h"
#include "engine/image/ImageLoad.h"
#include "front/kavrit.h"

namespace {

struct POP_CASE {
  const char* pcName;
  std::vector<BYTE> abyAnswer;
  std::vector<int> aiWords;
};

// Goes through std::string because the answers hold zero bytes inside. The callers give the
// length, as a plain literal would end at the first zero.
std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }

TEST(OemCustomOutput, AnswerWordsAreReadUpToTheEndByteAnEmptyOrUnknownWord) {
  // The numbers stand for the answer words: 0 is SERVER, 1 WQX, 2 MFG and 3 COMMERCIAL. In "MFG,
  // empty, WQX" the result is only {2}, since reading ends at the empty word and WQX is never
  // reached.
  const std::vector<POP_CASE> asCases = {
      {"two known words", Bytes(std::string("WQX\0MFG\0\xFF", 9)), {1, 2}},
      {"all four", Bytes(std::string("SERVER\0WQX\0MFG\0COMMERCIAL\0\xFF", 27)), {0, 1, 2, 3}},
      {"an unknown word stops", Bytes(std::string("SERV\0MFG\0\xFF", 10)), {}},
      {"nothing but the end byte", {0xFF}, {}},
      {"an empty word stops", Bytes(std::string("MFG\0\0WQX\0\xFF", 10)), {2}},
      {"a word without its zero byte", Bytes("MFG"), {}},
  };
  for (const POP_CASE& s : asCases) {
    SCOPED_TRACE(s.pcName);
    DWORD dwAt = 0;
    int iWord = -1;
    std::vector<int> aiWords;
    // Each call takes one word and moves dwAt past it. The loop relies on a false result at the
    // end byte, at an empty or unknown word, and where the buffer ends before the word's zero
    // byte.
    while (OemCustomOutputPopCmd(s.abyAnswer.data(), static_cast<DWORD>(s.abyAnswer.size()), &dwAt, &iWord)) {
      aiWords.push_back(iWord);
    }
    EXPECT_EQ(aiWords, s.aiWords);
  }
}

TEST(OemCustomInput, WordsAndTheEndByteNeverRunPastTheBuffer) {
  BYTE aby[8] = {};
  int iUsed = 0;
  OemCustomInputPushCmd(aby, sizeof(aby), &iUsed, 2);  // "MFG"
  EXPECT_EQ(iUsed, 4);
  // Request words have their own numbering: 0 is ECCMD here but SERVER in an answer. With its zero
  // byte it needs 6 bytes after the 4 used, 10 in a buffer of 8, so nothing is written and iUsed
  // stays at 4.
  OemCustomInputPushCmd(aby, sizeof(aby), &iUsed, 0);  // "ECCMD" no longer fits
  EXPECT_EQ(iUsed, 4);
  OemCustomInputEnd(aby, sizeof(aby), &iUsed);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(aby), 5), std::string("MFG\0\xFF", 5));
  // The length is all or nothing: 98 + 5 passes 100 and gives 0, not the 2 bytes that would fit,
  // while 90 + 5 fits and gives 5.
  EXPECT_EQ(OemCustomCopyLength(98, 100, 5), 0u);
  EXPECT_EQ(OemCustomCopyLength(90, 100, 5), 5u);
}

class BoardOemTest : public FwPhaseTest {
 protected:
  // The image buffer belongs to a test's local vector, which is gone by now, so the global pointer
  // must not keep pointing at it.
  void TearDown() override {
    g_pbyNewImgBuf = m_pbySavedNewImage;
    g_dwFlashPartSize = m_dwSavedPartSize;
    g_dwRomBaseAddr = m_dwSavedBase;
    g_dwEcSize = 0;
    FwPhaseTest::TearDown();
  }

  // Gives the recorded calls of one function without their head, two hex digits and a blank, for
  // example "19 MFG,ECCMD" as "MFG,ECCMD".
  std::vector<std::string> Recorded(uint8_t byFunction) {
    char acHead[4];
    std::snprintf(acHead, sizeof(acHead), "%02X ", byFunction);
    std::vector<std::string> as;
    for (const std::string& s : SimRecordedCalls()) {
      if (s.compare(0, 3, acHead) == 0) as.push_back(s.substr(3));
    }
    return as;
  }

  // These initializers run when the fixture is constructed, before a test body can change the
  // globals.
  BYTE* m_pbySavedNewImage = g_pbyNewImgBuf;
  DWORD m_dwSavedPartSize = g_dwFlashPartSize;
  DWORD m_dwSavedBase = g_dwRomBaseAddr;
};

TEST_F(BoardOemTest, TheRequestCarriesTheAskedWordsAndTheAnswerSetsTheBoardFlags) {
  Start({"board.Words=WQX,MFG", "record.Calls=1"});
  g_sArgValue.bMfgOption = 1;
  g_sIniValue.sUpdateEc.iFlag = 1;
  DetectSpecialBoardType(&g_sArgValue);
  EXPECT_EQ(Recorded(0x19), std::vector<std::string>{"MFG,ECCMD"});
  EXPECT_EQ(g_sArgValue.bBoardWqx, 1);
  EXPECT_EQ(g_sArgValue.bBoardMfg, 1);
  EXPECT_EQ(g_sArgValue.bBoardServer + g_sArgValue.bBoardCommercial, 0);
}

// The echoed answer is the request itself, which holds MFG because of the option. So the MFG flag
// is set although the machine's own words name SERVER.
TEST_F(BoardOemTest, AFirmwareThatEchoesTheRequestNamesTheMfgBoardAndAFailureIsSilent) {
  Start({"board.WordsEcho=1", "board.Words=SERVER", "record.Calls=1"});
  g_sArgValue.bMfgOption = 1;
  DetectSpecialBoardType(&g_sArgValue);
  EXPECT_EQ(g_sArgValue.bBoardMfg, 1);
  EXPECT_EQ(g_sArgValue.bBoardServer, 0);

  // Cleared so that the flags of the first half cannot be mistaken for a result of the failed
  // call.
  g_sArgValue = ARG_VALUE{};
  const int iCodeBefore = GetReturnCode();
  SimFirmwareFail(0x19, 0x25, -1);
  DetectSpecialBoardType(&g_sArgValue);
  EXPECT_EQ(g_sArgValue.bBoardMfg + g_sArgValue.bBoardServer, 0);
  EXPECT_EQ(SimScreenText(), "");
  EXPECT_EQ(GetReturnCode(), iCodeBefore);
}

TEST_F(BoardOemTest, ModelCheckPiecesSendTheEcImageFirstAndImageAddressesFromThePartBase) {
  Start({"board.ModelCheckAnswer=0x25", "record.Calls=1"});
  g_iSmiErrorRetry = 1;
  std::vector<BYTE> abyImage(0x3000);
  // Each 4 KB piece gets its own fill byte: 0, 1 and 2.
  for (size_t i = 0; i < abyImage.size(); ++i) abyImage[i] = static_cast<BYTE>(i >> 12);
  g_pbyNewImgBuf = abyImage.data();
  g_dwFlashPartSize = 0x3000;
  // The base plus 3000h is exactly 4 GB, so the last piece starts at FFFFF000h.
  g_dwRomBaseAddr = 0xFFFFD000u;
  g_sIniValue.sUpdateEc.iFlag = 1;
  g_dwEcSize = 0x1800;  // one whole piece; the rest is no piece
  EXPECT_EQ(SMI_SkipModelCheckVerify(), -1);
  const std::vector<std::string> asCalls = Recorded(0x1B);
  // One call for the EC image and three for the 3000h bytes of the new image. The remaining 800h
  // bytes of the EC image make no call, and the EC piece carries address 0.
  ASSERT_EQ(asCalls.size(), 4u);
  EXPECT_EQ(asCalls[0].substr(0, 14), "4096 00000000 ");
  EXPECT_EQ(asCalls[1].substr(0, 14), "4096 FFFFD000 ");
  EXPECT_EQ(asCalls[3].substr(0, 14), "4096 FFFFF000 ");
  EXPECT_EQ(GetReturnCode(), 16);
  EXPECT_NE(SimScreenText().find("(1Bh)"), std::string::npos) << SimScreenText();
}

TEST_F(BoardOemTest, AValidAllowedAntiTheftStateSetsTheFlagTheModelChecksRead) {
  struct ATP_CASE {
    BYTE byState;
    int iResult;
    BYTE bAtpFlag;
  };
  // A refused state comes back as its own value, 81h or C3h, and leaves the flag clear. The
  // accepted ones give 1, with the flag set for 80h and C7h but not for 00h.
  for (const ATP_CASE& s : {ATP_CASE{0x00, 1, 0}, ATP_CASE{0x80, 1, 1}, ATP_CASE{0xC7, 1, 1},
                            ATP_CASE{0x81, 0x81, 0}, ATP_CASE{0xC3, 0xC3, 0}}) {
    SCOPED_TRACE(int{s.byState});
    Start({"board.AntiTheft=" + std::to_string(s.byState)});
    // Cleared for each state, since an earlier one may have set it.
    g_sArgValue.bAtpFlag = 0;
    EXPECT_EQ(SMI_IsATpSupport(), s.iResult);
    EXPECT_EQ(g_sArgValue.bAtpFlag, s.bAtpFlag);
    OvrixRelease();
  }
}

}  // namespace
