// The firmware calls no flow reaches, each against the simulated firmware:
// the blocks they lay out, what they give back, and how they read the
// firmware's answers.
#include "generic/smi/smi_func_nocaller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "MachineIf.h"
#include "SimAcpi.h"
#include "SimFirmwareMisc.h"
#include "engine/firmware/FwFuncFixture.h"
#include "generic/smi/smi.h"
#include "generic/smi/smi_func.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"

namespace {

// Joins four bytes, lowest first: 78 56 34 12 gives 0x12345678. Each byte is widened before its
// shift, and at() throws on a block that is too short instead of reading past it.
DWORD Le32At(const std::vector<uint8_t>& aby, size_t n) {
  return DWORD{aby.at(n)} | DWORD{aby.at(n + 1)} << 8 | DWORD{aby.at(n + 2)} << 16 | DWORD{aby.at(n + 3)} << 24;
}
WORD Le16At(const std::vector<uint8_t>& aby, size_t n) { return static_cast<WORD>(aby.at(n) | aby.at(n + 1) << 8); }

// A callback list of the entries, as the variable layer builds it.
std::vector<BYTE> CallbackList(const std::vector<std::pair<WORD, std::string>>& asEntries) {
  // The list opens with four bytes, of which only the first is used, for the entry count; it is a
  // single byte, so a list can hold at most 255 entries. Each entry follows as the id with its low
  // byte first, the name and a NUL.
  std::vector<BYTE> aby(4, 0);
  aby[0] = static_cast<BYTE>(asEntries.size());
  for (const auto& [wId, sName] : asEntries) {
    aby.push_back(static_cast<BYTE>(wId));
    aby.push_back(static_cast<BYTE>(wId >> 8));
    aby.insert(aby.end(), sName.begin(), sName.end());
    aby.push_back(0);
  }
  return aby;
}

class NoCallerTest : public FwFuncTest {
 protected:
  // At least one call must have been recorded, since back() on an empty log is undefined. Ask
  // again after each wrapper call, because the newest entry changes.
  const SIM_MISC_CALL& LastCall() const { return SimMiscCalls().back(); }
};

TEST_F(NoCallerTest, CallbackListSizeCountsIdNameAndNul) {
  const std::vector<BYTE> abyList = CallbackList({{0x10, "Setup"}, {0x11, "Ab"}});
  DWORD dwSize = 0;
  EXPECT_EQ(GetCallbackListSize(abyList.data(), &dwSize), 0);
  // Four header bytes, then 2 + 5 + 1 for "Setup" and 2 + 2 + 1 for "Ab": 4 + 8 + 5 = 17.
  EXPECT_EQ(dwSize, 17u);
  EXPECT_EQ(dwSize, abyList.size());
  EXPECT_EQ(GetCallbackListSize(nullptr, &dwSize), -1);
}

// The walk goes from the last result to the first: a 2 is remembered, any
// other non-zero status fails and keeps the data from coming back.
TEST_F(NoCallerTest, CallbackResultsWalkedFromTheLastEntry) {
  OpenFresh();
  const std::vector<BYTE> abyList = CallbackList({{0x21, "A"}, {0x22, "Bb"}, {0x23, "Ccc"}});
  const std::vector<BYTE> abyData = {0x10, 0x20, 0x30, 0x40, 0x50};
  // Statuses stand in list order but are read backwards. With {0, 2, 0} the walk meets 0,
  // remembers the 2, meets 0 and returns 2 with the data copied. With {0, 5, 2} it remembers the
  // 2, then the 5 overrides it with -1 and the caller's data stays as it was.
  struct CASE {
    std::vector<uint16_t> awStatuses;
    int iWalk;
    bool bCopiedBack;
  } const asCases[] = {
      {{0, 2, 0}, 2, true},
      {{0, 5, 2}, -1, false},
      {{0, 0, 0}, 0, true},
      {{7}, -1, false},
      // More results than the list has entries: the count is held to the list.
      {{0, 0, 0, 9, 9, 9}, 0, true},
  };
  for (const CASE& c : asCases) {
    SCOPED_TRACE(testing::Message() << c.awStatuses.size() << " results, walk " << c.iWalk);
    SimMiscScriptCallbackStatuses(c.awStatuses);
    // Every row needs its own copy, because a successful call overwrites the record in place.
    std::vector<BYTE> abyRecord = abyData;
    EXPECT_EQ(ZYROVRIXCallbackID(abyList.data(), abyRecord.data(), 5), c.iWalk);
    const SIM_MISC_CALL& s = LastCall();
    EXPECT_EQ(s.sService, "52h");
    EXPECT_EQ(s.sRegs.dwEbx, OVRIX_SIGNATURE);
    // Only distances between the register addresses are checked, so the test does not depend on
    // where the buffer lands in memory.
    EXPECT_EQ(s.sRegs.dwEdi - s.sRegs.dwEsi, 5u);            // the record, then the list
    EXPECT_EQ(s.sRegs.dwEcx - s.sRegs.dwEdi, abyList.size());  // then the result area
    // The recorded buffer still shows the original bytes, as it was sent, not the inverted data
    // that comes back.
    EXPECT_EQ(std::vector<BYTE>(s.abyBuffer.begin(), s.abyBuffer.begin() + 5), abyData);
    // Inverting 0x10 gives 0xEF. When the walk failed, the caller must still see 0x10.
    EXPECT_EQ(std::vector<BYTE>(s.abyBuffer.begin() + 5, s.abyBuffer.end()), abyList);
    // The firmware gives the data back inverted.
    EXPECT_EQ(abyRecord[0], c.bCopiedBack ? 0xEF : 0x10);

    std::vector<BYTE> abyOther = abyData;
    // This call reports the firmware's own status, so it returns 0 even in the rows whose walk
    // fails. The data is still held back in those rows, so a caller cannot tell from the return
    // value alone.
    EXPECT_EQ(ZYRCallbackID(abyList.data(), abyOther.data(), 5, 0x1234A5), 0);
    EXPECT_EQ(LastCall().sService, "$WOB");
    EXPECT_EQ(LastCall().sRegs.dwEax, 0x1234A5u);
    EXPECT_EQ(abyOther[4], c.bCopiedBack ? 0xAF : 0x50);
  }
}

TEST_F(NoCallerTest, CallbackNotTakenIsNotDone) {
  OpenFresh();
  TempDir sDir;
  const std::string sLog = sDir.File("msg.log");
  EnableMsgLog(sLog.c_str());
  const std::vector<BYTE> abyList = CallbackList({{1, "Setup"}});
  BYTE abyRecord[4] = {1, 2, 3, 4};
  // Unscripted, the firmware answers EFh and writes no result.
  EXPECT_EQ(ZYROVRIXCallbackID(abyList.data(), abyRecord, 4), -1);
  EXPECT_EQ(ZYRCallbackID(abyList.data(), abyRecord, 4, 0x77), 0xEF);
  EXPECT_EQ(abyRecord[0], 1);
  EXPECT_EQ(ZYRCallbackID(abyList.data(), nullptr, 0, 0x77), 0xEF);  // no data: the list comes first
  // A record of zero bytes takes no room, so the list starts at the very address where the record
  // would.
  EXPECT_EQ(LastCall().sRegs.dwEdi, LastCall().sRegs.dwEsi);
  SimFirmwareFail(0x52, 0x03, 1);
  EXPECT_EQ(ZYROVRIXCallbackID(abyList.data(), abyRecord, 4), -1);
  // The log is compared as a whole and read before the two null-list calls below, so a message
  // from those would not be part of the comparison.
  std::ifstream sFile(sLog);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(sFile), {}),
            "OVRIX 52h invalid parameter.\nThere may be something wrong.\n");
  EXPECT_EQ(ZYROVRIXCallbackID(nullptr, abyRecord, 4), -1);
  EXPECT_EQ(ZYRCallbackID(nullptr, abyRecord, 4, 0), -1);
}

TEST_F(NoCallerTest, CallbackWalkTracesTheNoWriteAndTheFailingId) {
  OpenFresh();
  TempDir sCwd(true);
  SetDebugMode(1);
  // The statuses belong to ids 0x31, 0x32 and 0x33. Walking backwards, 0x33 with its 2 gives the
  // "do NOT write" message before 0x32 with its 5 gives the failure, so the order of the two texts
  // shows the direction of the walk.
  SimMiscScriptCallbackStatuses({0, 5, 2});
  const std::vector<BYTE> abyList = CallbackList({{0x31, "A"}, {0x32, "B"}, {0x33, "C"}});
  BYTE byData = 0;
  EXPECT_EQ(ZYROVRIXCallbackID(abyList.data(), &byData, 1), -1);
  // Switched off before the assertions, because a failing ASSERT leaves the test at once and would
  // leave debug mode on for later tests.
  SetDebugMode(0);
  const std::string sScreen = SimScreenText();
  const size_t nNoWrite = sScreen.find("Callback is success but do NOT write variable");
  const size_t nFailed = sScreen.find("The result of callback function is failed, and the callbackID is 0x32.");
  ASSERT_NE(nNoWrite, std::string::npos) << sScreen;
  ASSERT_NE(nFailed, std::string::npos) << sScreen;
  EXPECT_LT(nNoWrite, nFailed);
}

TEST_F(NoCallerTest, CallbackHeaderAndItsTwoRecords) {
  OpenFresh();
  std::vector<BYTE> aby(12, 0);
  // The header is laid over the front of a 12-byte block. The total size counts the header and the
  // bytes behind it, and the 0x99 in the last byte shows that the tail is sent along.
  auto* pHeader = reinterpret_cast<ZYR_SMI_CB_HDR*>(aby.data());
  pHeader->byType = 4;
  pHeader->dwResult = 0x55;
  pHeader->wTotalSize = 12;
  aby[11] = 0x99;
  EXPECT_EQ(ZYRSmiCallBack(pHeader), 239);  // unscripted: EFh
  const SIM_MISC_CALL& s = LastCall();
  EXPECT_EQ(s.sRegs.dwEdi - s.sRegs.dwEsi, 12u);
  EXPECT_EQ(s.sRegs.dwEcx - s.sRegs.dwEdi, 20u);
  // The caller's 12 bytes are followed by two records of 20 bytes each, at offsets 12 and 32: 12 +
  // 20 + 20 = 52.
  ASSERT_EQ(s.abyBuffer.size(), 52u);
  EXPECT_EQ(s.abyBuffer[11], 0x99);
  for (size_t nRecord : {12u, 32u}) {
    EXPECT_EQ(std::string(s.abyBuffer.begin() + nRecord, s.abyBuffer.begin() + nRecord + 4), "$TOQ");
    EXPECT_EQ(std::vector<BYTE>(s.abyBuffer.begin() + nRecord + 4, s.abyBuffer.begin() + nRecord + 20),
              std::vector<BYTE>(16, 0));
  }
  // 03h: not read back, though the firmware wrote its result.
  SimMiscScriptCallbackHeader(0x03, 2);
  // A firmware status of 03h reaches the caller as 239, the same as no answer, and the earlier
  // 0x55 must survive in the header.
  EXPECT_EQ(ZYRSmiCallBack(pHeader), 239);
  DWORD dwResult = pHeader->dwResult;  // the packed field is read by value
  EXPECT_EQ(dwResult, 0x55u);
  SimMiscScriptCallbackHeader(0x00, 2);
  EXPECT_EQ(ZYRSmiCallBack(pHeader), 0);
  dwResult = pHeader->dwResult;
  // The firmware's result 2 is translated before it is stored, so the header holds the mapped
  // value.
  EXPECT_EQ(dwResult, static_cast<DWORD>(OvrixMapCallbackResult(2)));
  // The three header fields set above already take seven bytes, so a total of 6 cannot even cover
  // the header and is refused.
  pHeader->wTotalSize = 6;
  EXPECT_EQ(ZYRSmiCallBack(pHeader), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(ZYRSmiCallBack(nullptr), STATUS_NULL_PARAMETER);
}

TEST_F(NoCallerTest, BootTypeRequestsAndWhatComesBack) {
  OpenFresh();
  // The five wrappers differ in the request number in ECX and in whether the buffer is copied
  // back. The getters use 1, 3 and 5, the setters 2 and 4.
  struct CASE {
    int (*pfnCall)(BYTE*);
    DWORD dwEcx;
    bool bGivesBack;
  } const asCases[] = {
      {ZYRSetBootTypeOrderInfo, 2, false}, {ZYRGetBootTypeOrderInfo, 1, true}, {ZYRSetCurrentBootTypeInfo, 4, false},
      {ZYRGetCurrentBootTypeInfo, 3, true}, {ZYRGetBootTypeName, 5, true},
  };
  // EFh, and the buffer filled all the same: the getters still copy it back.
  SimMiscScriptBootType(0xEF, 0xAB);
  for (const CASE& c : asCases) {
    SCOPED_TRACE(c.dwEcx);
    // The first four bytes give the length of the whole buffer, themselves included, low byte
    // first: 8 is the length field plus four bytes of payload.
    BYTE abyBuffer[8] = {8, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(c.pfnCall(abyBuffer), 0xEF);
    EXPECT_EQ(LastCall().sRegs.dwEcx, c.dwEcx);
    EXPECT_EQ(LastCall().sRegs.dwEsi, 0u);
    EXPECT_EQ(LastCall().abyBuffer, std::vector<uint8_t>({8, 0, 0, 0, 1, 2, 3, 4}));
    // The simulated fill shows only after a getter; a setter must leave the caller's payload byte
    // at 1.
    EXPECT_EQ(abyBuffer[4], c.bGivesBack ? 0xAB : 1);
  }
  // A length of 3 is smaller than the length field itself, so the request is refused.
  BYTE abyShort[4] = {3, 0, 0, 0};
  EXPECT_EQ(ZYRGetBootTypeName(abyShort), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(ZYRGetBootTypeName(nullptr), STATUS_NULL_PARAMETER);
}

TEST_F(NoCallerTest, CapsuleBlockCarriesTheRecordsBytesAtTheirOffsets) {
  OpenFresh();
  BYTE abyRecord[CAPSULE_BLOCK_RECORD_SIZE];
  // Each position gets its own value, so a byte copied to the wrong offset is noticed.
  for (DWORD i = 0; i < sizeof(abyRecord); i++) abyRecord[i] = static_cast<BYTE>(0xA0 + i);
  EXPECT_EQ(ZYRSecureCapsuleBlock(abyRecord, 0x1000), 239);
  const SIM_MISC_CALL& s = LastCall();
  EXPECT_EQ(s.sRegs.dwEcx, 0x1000u);
  EXPECT_EQ(s.sRegs.dwEdi, 0u);
  ASSERT_EQ(s.abyBuffer.size(), CAPSULE_BLOCK_SIZE);
  for (DWORD i = 0; i < CAPSULE_BLOCK_SIZE; i++) {
    // Bytes 0 to 3 and 8 to 23 are carried over at the same offsets. The gap at 4 to 7 and
    // everything from 24 on must be zero, even though the record has other values in the gap.
    const BYTE byExpected = (i < 4 || (i >= 8 && i < 24)) ? abyRecord[i] : 0;
    ASSERT_EQ(s.abyBuffer[i], byExpected) << i;
  }
  SimFirmwareFail(0x48, 0x00, 1);
  EXPECT_EQ(ZYRSecureCapsuleBlock(abyRecord, 0), 0);
  SimFirmwareFail(0x48, 0x25, 1);
  // A firmware status of 25h comes back translated to 177, whereas 00h above passes as 0 and an
  // unanswered call gives 239.
  EXPECT_EQ(ZYRSecureCapsuleBlock(abyRecord, 0), 177);
}

TEST_F(NoCallerTest, SmbiosInformationBlockAndItsAnswer) {
  OpenFresh();
  BYTE abyResult[DMI_INFO_RESULT_SIZE];
  // The fill shows that the eleven result bytes are cleared even when the call fails; otherwise
  // 0xCC would remain.
  std::memset(abyResult, 0xCC, sizeof(abyResult));
  EXPECT_EQ(ZYRSmiDumpDmiInfo(abyResult), 0xEF);
  EXPECT_EQ(std::vector<BYTE>(abyResult, abyResult + 11), std::vector<BYTE>(11, 0));
  const SIM_MISC_CALL& s = LastCall();
  EXPECT_EQ(s.sService, "$YRM 50h");
  EXPECT_EQ(s.sRegs.dwEax, 0x47u);
  EXPECT_EQ(s.sRegs.dwEbx, SMBIOS_SIGNATURE);
  EXPECT_EQ(s.sRegs.dwEcx, 0u);
  EXPECT_EQ(s.sRegs.dwEdi, s.sRegs.dwEsi + 70);
  ASSERT_EQ(s.abyBuffer.size(), 70u);
  // The block starts with six zero bytes and the function number at offset 6. Five pointers follow
  // from offset 8, each an absolute address made of ESI plus an offset. The fields they point to
  // lie eight bytes apart from 30 on, so the last ends at 62 + 8 = 70, the block's size.
  EXPECT_EQ(std::vector<uint8_t>(s.abyBuffer.begin(), s.abyBuffer.begin() + 6), std::vector<uint8_t>(6, 0));
  EXPECT_EQ(Le16At(s.abyBuffer, 6), 0x50);
  const DWORD adwFields[] = {30, 38, 46, 54, 62};
  for (int i = 0; i < 5; i++) EXPECT_EQ(Le32At(s.abyBuffer, 8 + 4 * i), s.sRegs.dwEsi + adwFields[i]);

  // Taken before the simulated tables are switched on, so the comparison below covers the effect
  // of the successful call.
  const WORD wLargestBefore = GetDmiMaxStructSize();
  SimMiscScriptSmbios();
  EXPECT_EQ(ZYRSmiDumpDmiInfo(abyResult), 0);
  const BYTE abyExpected[] = {SIM_SMBIOS_REVISION, SIM_SMBIOS_STRUCTURES, 0, SIM_SMBIOS_LARGEST, 0,
                              0x00, 0x10, 0x0F, 0x00, 0x21, 0x03};
  EXPECT_EQ(std::vector<BYTE>(abyResult, abyResult + 11), std::vector<BYTE>(abyExpected, abyExpected + 11));
  EXPECT_EQ(GetDmiMaxStructSize(), wLargestBefore);  // a smaller size never lowers it
  EXPECT_EQ(ZYRSmiDumpDmiInfo(nullptr), STATUS_NULL_PARAMETER);
}

TEST_F(NoCallerTest, SmbiosStructureCutToTheCallersBuffer) {
  OpenFresh();
  SimMiscScriptSmbios();
  BYTE abyStruct[20];
  std::memset(abyStruct, 0xCC, sizeof(abyStruct));
  // The buffer has 20 bytes but only 16 are offered, so byte 15 must be filled and byte 16 must
  // keep its 0xCC.
  EXPECT_EQ(ZYRSmiDumpDmiRawData(0x0011, abyStruct, 16), 0);
  EXPECT_EQ(abyStruct[0], 0x11);
  EXPECT_EQ(abyStruct[1], SIM_SMBIOS_LARGEST);
  EXPECT_EQ(abyStruct[15], 0x11);
  EXPECT_EQ(abyStruct[16], 0xCC);
  const SIM_MISC_CALL& s = LastCall();
  EXPECT_EQ(Le16At(s.abyBuffer, 6), 0x51);
  // Two pointers at offsets 8 and 12 lead to offsets 20 and 24 of the same block. The word at 20
  // carries the handle that was passed in.
  EXPECT_EQ(Le32At(s.abyBuffer, 8), s.sRegs.dwEsi + 20);
  EXPECT_EQ(Le32At(s.abyBuffer, 12), s.sRegs.dwEsi + 24);
  EXPECT_EQ(Le16At(s.abyBuffer, 20), 0x0011);

  BYTE abyData[DMI_MODIFY_DATA_SIZE];
  for (DWORD i = 0; i < sizeof(abyData); i++) abyData[i] = static_cast<BYTE>(i);
  EXPECT_EQ(ZYRSmiModifyDmi(abyData), 0);
  const SIM_MISC_CALL& m = LastCall();
  EXPECT_EQ(m.sRegs.dwEdi, 0u);
  // A 21-byte front part and the caller's data make up the block, so the data is 292 - 21 = 271
  // bytes long.
  ASSERT_EQ(m.abyBuffer.size(), 292u);
  EXPECT_EQ(Le16At(m.abyBuffer, 6), 0x52);
  EXPECT_EQ(Le32At(m.abyBuffer, 8), m.sRegs.dwEsi + 21);
  EXPECT_EQ(std::vector<BYTE>(m.abyBuffer.begin() + 21, m.abyBuffer.end()),
            std::vector<BYTE>(abyData, abyData + sizeof(abyData)));
}

TEST_F(NoCallerTest, SmbiosControlAndGpnvThroughTheSignatureDoor) {
  OpenFresh();
  EXPECT_EQ(ZYRSmbiosControlDefault(), 0xEF);
  SimMiscScriptSmbios();
  SMBIOS_CONTROL_REQUEST sRequest = {0, 1, 0};
  EXPECT_EQ(ZYRSmbios_Control(&sRequest), 0);
  EXPECT_EQ(sRequest.dwData, SIM_SMBIOS_CONTROL_DATA);
  const SIM_MISC_CALL& s = LastCall();
  // Only the low byte of EAX is compared, as that is where the command is expected.
  EXPECT_EQ(static_cast<BYTE>(s.sRegs.dwEax), SMBIOS_COMMAND);
  ASSERT_EQ(s.abyBuffer.size(), 23u);
  EXPECT_EQ(Le16At(s.abyBuffer, 6), 0x54);
  EXPECT_EQ(Le16At(s.abyBuffer, 8), 0);
  // The pointer leads to offset 19, and the block ends at 23, which leaves exactly four bytes for
  // the DWORD that comes back in dwData.
  EXPECT_EQ(Le32At(s.abyBuffer, 10), s.sRegs.dwEsi + 19);
  EXPECT_EQ(s.abyBuffer[14], 1);
  sRequest = {3, 2, 0};
  EXPECT_EQ(ZYRSmbios_Control(&sRequest), 0);
  EXPECT_EQ(Le32At(LastCall().abyBuffer, 10), 0u);  // no data pointer but for sub-function 0

  BYTE abyInfo[GPNV_INFO_RESULT_SIZE];
  EXPECT_EQ(ZYRDumpGpnvInfo(abyInfo), 0);
  const BYTE abyExpected[] = {0x00, 0x01, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0xF8, 0xFF};
  EXPECT_EQ(std::vector<BYTE>(abyInfo, abyInfo + 10), std::vector<BYTE>(abyExpected, abyExpected + 10));

  auto pRequest = std::make_unique<GPNV_REQUEST>();
  *pRequest = GPNV_REQUEST{};
  pRequest->wHandle = SIM_GPNV_HANDLE;
  pRequest->wDataSize = 8;
  pRequest->wSelector0 = 0x11;
  pRequest->wSelector1 = 0x22;
  EXPECT_EQ(ZYRDumpGpnvRawData(pRequest.get()), 0);
  EXPECT_EQ(pRequest->wLockWord, SIM_GPNV_LOCK_WORD);
  // The simulated store holds i ^ 0x5A, so the first byte reads 0x5A and the second 0x5B. Only the
  // eight bytes asked for may change.
  for (int i = 0; i < 8; i++) EXPECT_EQ(pRequest->abyData[i], i ^ 0x5A);
  EXPECT_EQ(pRequest->abyData[8], 0);  // data-size bytes only
  EXPECT_EQ(Le16At(LastCall().abyBuffer, 18), 0x11);
  EXPECT_EQ(Le16At(LastCall().abyBuffer, 20), 0x22);

  // A falling pattern replaces the store's initial contents, so a 255 at index 0 after the buffer
  // is cleared can only come from the data just written.
  for (int i = 0; i < 256; i++) pRequest->abyData[i] = static_cast<BYTE>(255 - i);
  pRequest->wDataSize = 256;
  // On a write the lock word comes from the caller and travels at offset 14, whereas the read
  // above filled it in.
  pRequest->wLockWord = 0x4321;
  EXPECT_EQ(ZYRSetGpnvLog(pRequest.get()), 0);
  EXPECT_EQ(Le16At(LastCall().abyBuffer, 14), 0x4321);
  std::memset(pRequest->abyData, 0, 256);
  EXPECT_EQ(ZYRDumpGpnvRawData(pRequest.get()), 0);
  EXPECT_EQ(pRequest->abyData[0], 255);
  EXPECT_EQ(pRequest->abyData[255], 0);

  // One byte above the maximum is refused for reading and writing alike.
  pRequest->wDataSize = GPNV_DATA_MAX + 1;
  EXPECT_EQ(ZYRDumpGpnvRawData(pRequest.get()), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(ZYRSetGpnvLog(pRequest.get()), STATUS_INVALID_PARAMETER);
  // The size is valid again, so the EFh below is due to the unknown handle.
  pRequest->wDataSize = 4;
  pRequest->wHandle = 9;
  EXPECT_EQ(ZYRDumpGpnvRawData(pRequest.get()), 0xEF);
}

// What the system controls wrote to the ports, in order.
std::vector<SIM_PORT_ACCESS> WritesTo(uint16_t wPort) {
  std::vector<SIM_PORT_ACCESS> as;
  for (const SIM_PORT_ACCESS& s : SimPortLog()) {
    // Reads of the same port are left out, so read-modify-write code does not disturb the counts.
    if (s.wPort == wPort && !s.bIn) as.push_back(s);
  }
  return as;
}

TEST_F(NoCallerTest, HardResetWritesTheResetControlPort) {
  OpenFresh();
  // Cleared after the machine is opened, so only the reset's own port traffic is counted.
  SimClearPortLogs();
  HardResetSystem();
  const std::vector<SIM_PORT_ACCESS> as = WritesTo(RESET_CONTROL_PORT);
  ASSERT_EQ(as.size(), 1u);
  EXPECT_EQ(as[0].dwValue, 0x06u);
  EXPECT_EQ(as[0].iWidth, 1);
}

// The sleep type field is replaced, not OR-ed into what was there.
TEST_F(NoCallerTest, SoftOffWritesTheSleepTypeThenSleepEnable) {
  // The sleep type sits in bits 10 to 12 and sleep enable in bit 13. Type 5 is 0x1400; with the
  // kept bit 0 that gives 0x1401, then 0x3401 with the enable bit. The old type 2 in 0x0801 must
  // go first: OR-ing 0x0800 with 0x1400 would give 0x1C00, which is type 7.
  struct CASE {
    std::vector<std::string> asSettings;
    WORD wBefore;
    std::vector<uint32_t> adwWritten;
  } const asCases[] = {
      {{}, 0x0801, {0x1401, 0x3401}},                 // _S5 is type 5; an old type 2 is cleared
      {{"acpi.s5=0"}, 0x0001, {0x1C01, 0x3C01}},      // no _S5: type 7
      {{"acpi.s5=0"}, 0x1C01, {0x1C01, 0x3C01}},
      {{"acpi.facplength=0"}, 0x0001, {}},            // no FACP: nothing written
      {{"acpi.facplength=60"}, 0x0001, {}},           // a FACP cut before PM1a_CNT_BLK
  };
  for (const CASE& c : asCases) {
    SCOPED_TRACE(c.asSettings.empty() ? "default" : c.asSettings[0]);
    SimResetMachine();
    // The previous row's machine directory is removed, so its settings cannot carry over into this
    // row.
    std::filesystem::remove_all(m_sDir);
    OpenFresh(c.asSettings);
    // Presets the register with the old value; the log is cleared right after, or this write would
    // be counted as one of the shutdown's.
    MachinePortOut(SIM_PM1A_CNT_PORT, c.wBefore, 2);
    SimClearPortLogs();
    ZYRShutdownSystem();
    std::vector<uint32_t> adwWritten;
    for (const SIM_PORT_ACCESS& s : WritesTo(SIM_PM1A_CNT_PORT)) {
      EXPECT_EQ(s.iWidth, 2);
      adwWritten.push_back(s.dwValue);
    }
    // An empty expected list demands that the port is not written at all.
    EXPECT_EQ(adwWritten, c.adwWritten);
  }
}

}  // namespace
