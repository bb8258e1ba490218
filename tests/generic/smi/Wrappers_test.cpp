// The core wrappers against the simulated firmware: what they send, what they
// give back, and what they refuse without an SMI.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SimFlash.h"
#include "engine/firmware/FwFuncFixture.h"
#include "generic/smi/smi_func.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

const GUID TEST_GUID = {0xA5C059A1, 0x94E4, 0x4AA7, {0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72}};

// Widens byte by byte and adds the NUL, so "Hello" gives 6 units or 12 bytes. Meant for ASCII
// text, since no decoding takes place.
std::vector<CHAR16> Wide(const char* pcText) {
  std::vector<CHAR16> aw;
  for (const char* pc = pcText; *pc; pc++) aw.push_back(static_cast<CHAR16>(*pc));
  aw.push_back(0);
  return aw;
}

using WrapperTest = FwFuncTest;

// A caller that does not know the size asks with 1, takes the size, asks again.
namespace {

// A file that cannot be opened gives an empty string, so the searches in the text then fail
// instead of the read itself.
std::string ReadText(const std::string& sPath) {
  std::ifstream sFile(sPath);
  std::stringstream sText;
  sText << sFile.rdbuf();
  return sText.str();
}

}  // namespace

TEST_F(WrapperTest, VariableWrittenThenReadInTwoSteps) {
  OpenFresh();
  std::vector<CHAR16> awName = Wide("Hello");
  std::vector<BYTE> abyData(40);
  // The values wrap from FFh to 00h at index 16; all 40 differ, so a shifted or shortened copy
  // shows.
  for (size_t i = 0; i < abyData.size(); i++) abyData[i] = static_cast<BYTE>(0xF0 + i);
  ASSERT_EQ(ZYRWriteVariable(awName.data(), &TEST_GUID, 7, 40, abyData.data()), 0);
  // Name block: GUID, five characters and the NUL (28 bytes) for a write.
  ASSERT_EQ(CallsOf(0x01).size(), 1u);
  // EDI minus ESI is the length of the name block: 16 bytes of GUID plus 6 x 2 bytes of text.
  EXPECT_EQ(CallsOf(0x01)[0].sRegsIn.dwEdi - CallsOf(0x01)[0].sRegsIn.dwEsi, 28u);

  // The size claims one byte and one real byte stands behind it. The refusal may change the size
  // only; the data byte and the attributes must keep their start values.
  DWORD dwSize = 1, dwAttributes = 0;
  BYTE byOne = 0xAA;
  EXPECT_EQ(ZYRReadVariable(awName.data(), &TEST_GUID, &dwAttributes, &dwSize, &byOne), OVRIX_OB_LEN_TOO_SMALL);
  EXPECT_EQ(dwSize, 40u);
  EXPECT_EQ(byOne, 0xAA);
  EXPECT_EQ(dwAttributes, 0u);
  // Two zero bytes more in the name block of a read.
  EXPECT_EQ(CallsOf(0x00)[0].sRegsIn.dwEdi - CallsOf(0x00)[0].sRegsIn.dwEsi, 30u);

  std::vector<BYTE> abyBack(40);
  // dwSize still holds the 40 from the refused call, which is now the true room in the buffer.
  EXPECT_EQ(ZYRReadVariable(awName.data(), &TEST_GUID, &dwAttributes, &dwSize, abyBack.data()), 0);
  EXPECT_EQ(abyBack, abyData);
  EXPECT_EQ(dwAttributes, 7u);

  // A NULL data pointer with the matching size gives back nothing.
  DWORD dwUntouched = 0x55;
  EXPECT_EQ(ZYRReadVariable(awName.data(), &TEST_GUID, &dwUntouched, &dwSize, nullptr), 0);
  EXPECT_EQ(dwUntouched, 0x55u);

  // The store outlives the run.
  Reopen();
  // The buffer is cleared so that a match can only come from this read. It also shows that the
  // attributes pointer may be null.
  dwSize = 40;
  std::fill(abyBack.begin(), abyBack.end(), 0);
  EXPECT_EQ(ZYRReadVariable(awName.data(), &TEST_GUID, nullptr, &dwSize, abyBack.data()), 0);
  EXPECT_EQ(abyBack, abyData);
  std::vector<CHAR16> awOther = Wide("Other");
  EXPECT_EQ(ZYRReadVariable(awOther.data(), &TEST_GUID, nullptr, &dwSize, abyBack.data()), VATS_VAR_NOT_FOUND);
}

TEST_F(WrapperTest, NextVariableNameGrowsToTheSizeTheFirmwareNames) {
  OpenFresh();
  std::vector<CHAR16> awName = Wide("BootOrder");
  BYTE byData = 1;
  ASSERT_EQ(ZYRWriteVariable(awName.data(), &TEST_GUID, 7, 1, &byData), 0);
  // An empty name with a zero GUID asks for the first variable. The refused call must leave both
  // alone, or the second call would start from another place. The size needed is 20: nine
  // characters and the NUL, two bytes each.
  CHAR16 awBuffer[32] = {};
  GUID sGuid = {};
  DWORD dwSize = 2;
  EXPECT_EQ(ZYRGetNextVariableName(&dwSize, awBuffer, &sGuid), OVRIX_OB_LEN_TOO_SMALL);
  EXPECT_EQ(dwSize, 20u);
  EXPECT_EQ(ZYRGetNextVariableName(&dwSize, awBuffer, &sGuid), 0);
  EXPECT_EQ(std::memcmp(awBuffer, awName.data(), 20), 0);
  EXPECT_EQ(std::memcmp(&sGuid, &TEST_GUID, sizeof(GUID)), 0);
  EXPECT_EQ(ZYRGetNextVariableName(nullptr, awBuffer, &sGuid), STATUS_NULL_PARAMETER);
}

TEST_F(WrapperTest, FlashPartInfoReservesTheMinimumMapAreaAndGivesBackTheSizeAsked) {
  OpenFresh({"flash.size=4M", "flash.blockmap=16x4K,63x64K"});
  BYTE abyDevice[FLASH_DEVICE_RECORD_SIZE] = {};
  BYTE abyMap[64];
  // The filler differs from the zeros expected in the map, so those have to be written by the
  // call.
  std::memset(abyMap, 0xCC, sizeof(abyMap));
  EXPECT_EQ(ZYRGetBiosRomInfo(abyDevice, abyMap, sizeof(abyMap), 0x5A), 0);
  const SIM_SMI_RECORD s = CallsOf(0x13).at(0);
  // The map area starts directly behind the device record, so the distance between the two
  // pointers is the record size.
  EXPECT_EQ(s.sRegsIn.dwEsi - s.sRegsIn.dwEdi, FLASH_DEVICE_RECORD_SIZE);
  EXPECT_EQ(s.sRegsIn.dwEcx, 0x5Au);
  EXPECT_EQ(abyDevice[0], 6);  // 4 MB
  // Each entry is a block size in units of 256 bytes and a block count, both little-endian words:
  // 0010h x 256 is 4K, 16 times, and 0100h x 256 is 64K, 63 times. Together 64K + 4032K gives the
  // 4M of the part.
  const BYTE abyExpected[] = {0x10, 0, 16, 0, 0x00, 0x01, 63, 0, 0xFF, 0xFF, 0, 0};  // ended by FFFFh
  EXPECT_EQ(std::memcmp(abyMap, abyExpected, sizeof(abyExpected)), 0);
  EXPECT_EQ(ZYRGetBiosRomInfo(nullptr, abyMap, sizeof(abyMap), 0), STATUS_NULL_PARAMETER);
  // The count is still one, so the null pointer was refused before an SMI was raised.
  EXPECT_EQ(CallsOf(0x13).size(), 1u);
}

TEST_F(WrapperTest, BlockWrittenInPlaceReadsBackThroughTheFirmwareAndTheWindow) {
  OpenFresh({"flash.size=64K"});
  // The flash window ends at 4 GB, so a 64K part begins at 0xFFFF0000 and address dwBase + 0x1000
  // is offset 0x1000 in the part.
  const DWORD dwBase = 0xFFFF0000u;
  std::vector<BYTE> abyBlock(4096);
  for (size_t i = 0; i < abyBlock.size(); i++) abyBlock[i] = static_cast<BYTE>(i * 7);
  EXPECT_EQ(ZYRWriteBiosRomToAddrForceWrite(abyBlock.data(), 4096, dwBase + 0x1000, 1), 0);
  // The last argument of the write travels in the upper half of EDX.
  EXPECT_EQ(CallsOf(0x15).at(0).sRegsIn.dwEdx >> 16, 1u);
  std::vector<BYTE> abyBack(4096);
  EXPECT_EQ(ZYRDumpBiosRomFromAddr(abyBack.data(), 4096, dwBase + 0x1000), 0);
  EXPECT_EQ(abyBack, abyBlock);
  std::vector<BYTE> abyStore(4096);
  ASSERT_TRUE(SimReadFlash(0x1000, abyStore.data(), 4096));
  EXPECT_EQ(abyStore, abyBlock);
  // The 4 KB in front of the written block must still be erased, which shows that the write kept
  // to its own range.
  ASSERT_TRUE(SimReadFlash(0, abyStore.data(), 4096));
  EXPECT_EQ(abyStore, std::vector<BYTE>(4096, 0xFF));
}

// Reads and writes map 2Ah differently: only the read reports a lock, the write gives the general
// 177. EFh passes through as 239, and 0 stays success.
TEST_F(WrapperTest, ReadAndWriteStatusesAreMapped) {
  OpenFresh({"flash.size=64K"});
  struct CASE {
    BYTE byAnswer;
    int iRead, iWrite;
  } asCases[] = {{0x2A, STATUS_LOCKED, 177}, {0x05, 177, 177}, {0xEF, 239, 239}, {0x00, 0, 0}};
  BYTE abyBlock[256] = {};
  for (const CASE& c : asCases) {
    // Each armed answer serves one call, so both functions are armed anew for every case.
    SimFirmwareFail(0x14, c.byAnswer, 1);
    SimFirmwareFail(0x15, c.byAnswer, 1);
    EXPECT_EQ(ZYRDumpBiosRomFromAddr(abyBlock, sizeof(abyBlock), 0xFFFF0000u), c.iRead) << int{c.byAnswer};
    EXPECT_EQ(ZYRWriteBiosRomToAddr(0xFFFF0000u, sizeof(abyBlock), abyBlock), c.iWrite) << int{c.byAnswer};
  }
}

TEST_F(WrapperTest, CompletionRefusesBadArgumentsWithoutAnSmiAndRecordsTheAction) {
  OpenFresh();
  // The signature takes 8 bytes, the length field 4 and the last byte 1, which gives the 13 stored
  // as the length.
  BYTE abyRecord[FLASH_COMPLETE_RECORD_SIZE] = {'$', 'F', 'I', 'N', 'I', 'S', 'H', 'I', 13, 0, 0, 0, 0};
  // The numbers lie beyond the 2 and 3 refused next, yet the null status comes back, so the
  // pointer is checked first.
  EXPECT_EQ(ZYRFlashComplete(5, 9, nullptr), STATUS_NULL_PARAMETER);
  EXPECT_EQ(ZYRFlashComplete(2, 0, abyRecord), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(ZYRFlashComplete(0, 3, abyRecord), STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(SimSmiLog().empty());
  EXPECT_EQ(ZYRFlashComplete(1, 2, abyRecord), 0);
  // Reopening before the state is read shows that the completion record outlives the machine that
  // took it.
  Reopen();
  SIM_FIRMWARE_STATE sState = SimFirmwareState();
  EXPECT_EQ(sState.dwCompleteCount, 1u);
  EXPECT_EQ(sState.byCompleteAction, 2);
  EXPECT_EQ(sState.byClearCmos, 1);
}

TEST_F(WrapperTest, HookPointsAreRecordedAndAFailureMaps) {
  OpenFresh();
  EXPECT_EQ(ZYRNotifyHookPoint(1), 0);
  // The failure is used up by the next call. Point 0 therefore never reaches the recorded list,
  // while point 7 does.
  SimFirmwareFail(0x1F, 0x28, 1);
  EXPECT_EQ(ZYRNotifyHookPoint(0), STATUS_GENERAL_FAILURE);
  EXPECT_EQ(ZYRNotifyHookPoint(7), 0);
  EXPECT_EQ(SimFirmwareState().adwHookPoints, (std::vector<uint32_t>{1, 7}));
}

// Hook points cost no file write per call: the counts reach firmware.state
// when the machine closes (or the run ends), and add up across runs.
TEST_F(WrapperTest, HookPointCountsReachTheStateFileWhenTheMachineClosesAndAddUp) {
  OpenFresh();
  const std::string sState = m_sDir + "/firmware.state";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ZYRNotifyHookPoint(2), 0);
  EXPECT_EQ(ZYRNotifyHookPoint(7), 0);
  // This has to be checked before the machine closes, because closing is what writes the counts.
  EXPECT_FALSE(std::filesystem::exists(sState)) << "a file write per hook point";
  SimCloseMachine();
  std::string sText = ReadText(sState);
  // Entries are point:count pairs in order of the point. The newlines in the search text make sure
  // that the whole line matches.
  EXPECT_NE(sText.find("\nHookPoints=2:3,7:1\n"), std::string::npos) << sText;
  EXPECT_NE(sText.find("\nLastHookPoint=7\n"), std::string::npos) << sText;

  Reopen();
  EXPECT_EQ(ZYRNotifyHookPoint(2), 0);
  // Point 2 continues from the stored 3 to 4, and point 7 keeps its 1 although it was not notified
  // in this run.
  EXPECT_EQ(SimFirmwareState().mHookPointCounts, (std::map<uint32_t, uint32_t>{{2, 4}, {7, 1}}));
  SimCloseMachine();
  sText = ReadText(sState);
  EXPECT_NE(sText.find("\nHookPoints=2:4,7:1\nLastHookPoint=2\n"), std::string::npos) << sText;
}

TEST_F(WrapperTest, RomIndexFieldsAreThreeBitsAndALargerIndexIsRefused) {
  OpenFresh({"board.romcount=6"});
  EXPECT_EQ(ZYRSetBiosRomIdx(2), 0);
  // Bit 7 marks a request to set, and the low three bits carry the index: 80h + 2 is 82h.
  EXPECT_EQ(CallsOf(0x54).back().sRegsIn.dwEcx, 0x82u);
  EXPECT_EQ(ZYRSetBiosRomIdx(5), 0);
  BYTE byCount = 0, byCurrent = 0;
  EXPECT_EQ(ZYRGetBiosRomIdx(&byCount, &byCurrent), 0);
  // 65h splits into the count 6 in bits 4 to 6 and the current index 5 in bits 0 to 2.
  EXPECT_EQ(CallsOf(0x54).back().sRegsOut.dwEcx, 0x65u);
  EXPECT_EQ(byCount, 6);
  EXPECT_EQ(byCurrent, 5);
  SimClearSmiLog();
  EXPECT_EQ(ZYRSetBiosRomIdx(8), STATUS_INVALID_PARAMETER);
  // Cut to three bits this would pass as index 7 with the set bit already in place, so the whole
  // byte has to be checked.
  EXPECT_EQ(ZYRSetBiosRomIdx(0x87), STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(SimSmiLog().empty());
}

TEST_F(WrapperTest, RegionTableComesBackAsAHeapBlockWithTheBiosRegion) {
  OpenFresh({"flash.size=8M", "rommap.regiontable=0:0:0x1000:0x0B,1:0x200000:0x600000:0x0F"});
  BYTE* pbyTable = nullptr;
  DWORD dwSize = 0;
  ASSERT_EQ(ZYRGetBiosRegionTable(&pbyTable, &dwSize), 0);
  EXPECT_EQ(dwSize, REGION_TABLE_SIZE);
  const SIM_SMI_RECORD s = CallsOf(0x17).at(0);
  EXPECT_EQ(s.sRegsIn.dwEcx, 0x200u);
  // The request and the answer share one buffer of 200h bytes.
  EXPECT_EQ(s.sRegsIn.dwEsi, s.sRegsIn.dwEdi);
  ROM_REGION_ENTRY sEntry = {};
  EXPECT_TRUE(FindRomRegionEntry(pbyTable, ROM_REGION_TYPE_BIOS, &sEntry));
  EXPECT_EQ(DWORD{sEntry.dwOffset}, 0x200000u);  // a copy: the packed field is unaligned
  EXPECT_EQ(DWORD{sEntry.dwSize}, 0x600000u);
  EXPECT_FALSE(FindRomRegionEntry(pbyTable, 3, &sEntry));
  // The table belongs to the caller once the call succeeds, so it has to be freed here.
  ZYRFree(pbyTable);

  SimFirmwareFail(0x17, 0x05, 1);
  // Cleared first, so that a null afterwards shows that the failed call handed out no block.
  pbyTable = nullptr;
  EXPECT_EQ(ZYRGetBiosRegionTable(&pbyTable, &dwSize), STATUS_GENERAL_FAILURE);
  EXPECT_EQ(pbyTable, nullptr);
}

// The walk stops at FFh or after the 51st whole entry; bytes 510 and 511 are never an entry.
TEST(RegionTableWalk, EndsAtTheMarkerOrAfterTheLastWholeEntry) {
  std::vector<BYTE> abyTable(REGION_TABLE_SIZE, 0x07);
  // Only the type byte of each entry is set to 2; the 07h filler stays in the other fields, which
  // the walk must not take for types.
  for (DWORD i = 0; i < ROM_REGION_MAX_ENTRIES; i++) abyTable[i * ROM_REGION_ENTRY_SIZE] = 2;
  // Offset 510 is 51 x 10, where a 52nd entry would have its type, but only two bytes are left
  // there.
  abyTable[510] = ROM_REGION_TYPE_BIOS;
  EXPECT_FALSE(FindRomRegionEntry(abyTable.data(), ROM_REGION_TYPE_BIOS, nullptr));
  // Index 50 is the 51st and last whole entry, so it must still be found.
  abyTable[50 * ROM_REGION_ENTRY_SIZE] = ROM_REGION_TYPE_BIOS;
  EXPECT_TRUE(FindRomRegionEntry(abyTable.data(), ROM_REGION_TYPE_BIOS, nullptr));
  // An end marker at index 10 hides the match at index 50.
  abyTable[10 * ROM_REGION_ENTRY_SIZE] = ROM_REGION_END;
  EXPECT_FALSE(FindRomRegionEntry(abyTable.data(), ROM_REGION_TYPE_BIOS, nullptr));
}

TEST_F(WrapperTest, RequestLargerThanTheReservedBufferIsRefusedWithTheSizeAndNoSmi) {
  OpenFresh({"reservedbuffer.size=64K"});
  // The buffer kind has to be settled before the request. The log is cleared afterwards, so that
  // it can only hold calls made by the read.
  InitAcpiCmdBuf();
  ASSERT_EQ(GetSmiMemType(), SMI_MEM_RESERVED);
  SimClearSmiLog();
  std::vector<BYTE> abyBig(0x20000);
  // The request of 0x20000 is twice the 0x10000 bytes reserved.
  EXPECT_EQ(ZYRDumpBiosRomFromAddr(abyBig.data(), 0x20000, 0xFFC00000u), STATUS_OUT_OF_RESOURCES);
  EXPECT_TRUE(SimSmiLog().empty());
  EXPECT_NE(SimScreenText().find("Allocate physical memory with size 0x20000 failed! "), std::string::npos);
}

// The identity and platform answers as the firmware lays them out.
TEST_F(WrapperTest, IdentityPlatformAndBoardAnswers) {
  OpenFresh({"identity.interfaceversion=0x1503", "identity.vendorid=0x1656", "identity.cmdfilter=0F F0",
             "platform.modelname=MODEL-X", "platform.textwidth=16", "platform.build=B42", "platform.modelcheck=0x81",
             "platform.extendflags=1", "board.words=WQX,MFG"});
  BYTE abyRecord[512] = {'$', 'V', 'E', 'R', 0, 0, '1', '6', 'a', '$', 'O', 'V', 'R', 'I', 'X', '2', '0', '4', 0xFF};
  BYTE bySupport = 0, byMajor = 0, byMinor = 0;
  EXPECT_EQ(ZYRIsSupportOvrix(abyRecord, sizeof(abyRecord), &bySupport, &byMajor, &byMinor), 0);
  EXPECT_EQ(bySupport, 1);
  EXPECT_EQ(byMajor, 0x15);
  EXPECT_EQ(byMinor, 0x03);
  // The vendor id is written over bytes 11 and 12 of the request, low byte first: 56h, 16h.
  EXPECT_EQ(abyRecord[11] | abyRecord[12] << 8, 0x1656);
  // The filter block counts its own 14 bytes: 8 of signature, 4 of length and the 2 filter bytes.
  EXPECT_EQ(std::memcmp(abyRecord + 16, "$CMDFILT\x0E\0\0\0\x0F\xF0", 14), 0);
  EXPECT_EQ(ZYRIsSupportOvrix(abyRecord, 4, &bySupport, &byMajor, &byMinor), STATUS_INVALID_PARAMETER);

  BYTE abyInfo[PLATFORM_INFO_RECORD_SIZE] = {};
  // The caller states the room in the buffer itself: the bytes 0, 1, 0, 0 are 0x100, the 256 bytes
  // of the array.
  BYTE abyExt[256] = {'$', 'B', 'U', 'F', 'F', 'E', 'R', '_', 0, 1, 0, 0};
  BYTE byAh = 0;
  DWORD dwEcx = 0;
  EXPECT_EQ(ZYRGetPlatformInfoQMT(abyInfo, abyExt, sizeof(abyExt), &byAh, &dwEcx), 0);
  // Seven two-byte characters and a two-byte NUL make 16 bytes; the last of them is the terminator
  // of the literal.
  EXPECT_EQ(std::memcmp(abyInfo, "M\0O\0D\0E\0L\0-\0X\0\0", 16), 0);
  // The literal is split before 4 and 2 because a digit right after \0 would become part of the
  // octal escape.
  EXPECT_EQ(std::memcmp(abyExt, "$EXTINFO\x01\0\0\0\x02\x40\0\0\0B\0" "4\0" "2\0", 23), 0);
  EXPECT_EQ(byAh, 0x81);
  EXPECT_EQ(dwEcx, 1u);

  // The request is a list of NUL-terminated words closed by FFh. The answer comes back in the same
  // buffer and layout, so it needs room for more than was asked.
  BYTE abyWords[100] = {'M', 'F', 'G', 0, 0xFF};
  EXPECT_EQ(ZYRFlashOemOdmCustom1(abyWords, sizeof(abyWords)), 0);
  EXPECT_EQ(std::memcmp(abyWords, "WQX\0MFG\0\xFF", 9), 0);
  EXPECT_EQ(SimFirmwareBoardWordsAsked(), (std::vector<std::string>{"MFG"}));
}

// Without the firmware's $OVRIX value the tool asks 54h on B2h with EFh.
TEST_F(WrapperTest, RomSelectIsAnsweredOnTheDefaultPortAndValue) {
  OpenFresh({"board.romcount=2"});
  // Set after the machine is open, so that these values and not others are in force for the call.
  SetSmiCmdPort(SMI_DEFAULT_PORT);
  SetSmiCmdValue(SMI_DEFAULT_VALUE);
  // The current index starts at 9 so that the expected 0 has to come from the call.
  BYTE byCount = 0, byCurrent = 9;
  EXPECT_EQ(ZYRGetBiosRomIdx(&byCount, &byCurrent), 0);
  EXPECT_EQ(byCount, 2);
  EXPECT_EQ(byCurrent, 0);
}

TEST_F(WrapperTest, AnUnhandledCallKeepsTheCommandValueInAl) {
  OpenFresh();
  SimFirmwareUnhandled(0x1A);
  // AL carries the command value into the SMI. With nobody answering it is still there on return,
  // and the wrapper hands it back as the status.
  EXPECT_EQ(ZYRFlashOemOdmCustom2(1, 0), SimSmiCommandValue());
  EXPECT_FALSE(CallsOf(0x1A).at(0).bTaken);
}

}  // namespace
