// The firmware image helpers: the region table and the whole-part reader and
// writer against the simulated firmware, then the byte, text and number
// routines against the values they are known to give.
#include "generic/common/CommonFunc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SimFlash.h"
#include "engine/flash/FlashFixture.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

class FirmwareImageTest : public FlashTest {};

TEST_F(FirmwareImageTest, RegionOfTheTableOrNone) {
  // The fields used here are type, offset and size. The types stand in the order 0, 3, 1, so
  // asking for 1 must find the third entry by its type; taking the entry at index 1 would give
  // offset 0x1000.
  OpenFresh({"flash.size=8M", "rommap.regiontable=0:0:0x1000,3:0x1000:0x1000,1:0x200000:0x600000:0x0F"});
  DWORD dwOffset = 7, dwSize = 7;
  ASSERT_EQ(GetBiosRomRegion(1, &dwOffset, &dwSize), 0);
  EXPECT_EQ(dwOffset, 0x200000u);
  EXPECT_EQ(dwSize, 0x600000u);
  EXPECT_EQ(GetBiosRomRegion(2, &dwOffset, &dwSize), -1);
  EXPECT_EQ(dwOffset, 0x200000u);  // untouched

  // A second machine in the same test: the first is reset and its directory removed, so OpenFresh
  // does not meet the old files.
  SimResetMachine();
  std::filesystem::remove_all(m_sDir);
  OpenFresh({"rommap.regiontable=none"});
  EXPECT_EQ(GetBiosRomRegion(1, &dwOffset, &dwSize), -1);
  // A failing firmware call gives the same -1 as a missing table or an absent type. Callers cannot
  // tell these cases apart by the result.
  SimFirmwareFail(0x17, 0x24, -1);
  EXPECT_EQ(GetBiosRomRegion(1, &dwOffset, &dwSize), -1);
}

TEST_F(FirmwareImageTest, CompletionRecordIsAcceptedAnyNumberOfTimes) {
  OpenFresh();
  EXPECT_EQ(NotifyFlashComplete(0, 0, 0), 0);
  EXPECT_EQ(NotifyFlashComplete(0, 0, 0), 0);
  const SIM_FIRMWARE_STATE sState = SimFirmwareState();
  EXPECT_EQ(sState.dwCompleteCount, 2u);
  EXPECT_EQ(sState.byCompleteAction, 0);
  EXPECT_EQ(sState.byClearCmos, 0);
}

TEST_F(FirmwareImageTest, ReadBiosRomReadsTheRegionOrTheWholePart) {
  // The region runs from 0x10000 to 0x10000 + 0x18000 - 1 = 0x27FFF inside a part of 0x40000
  // bytes. The two marks below sit at its first bytes and on its very last one.
  OpenFresh({"flash.size=256K", "rommap.regiontable=1:0x10000:0x18000"});
  PutIntoFlashFile(0x10000, "region starts");
  PutIntoFlashFile(0x27FFF, "z");
  BYTE* pbyRom = nullptr;
  DWORD dwSize = 0;
  ASSERT_EQ(ReadBiosRom(&pbyRom, &dwSize), 0);
  EXPECT_EQ(dwSize, 0x18000u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pbyRom), 13), "region starts");
  EXPECT_EQ(pbyRom[0x17FFF], 'z');
  ZYRFree(pbyRom);
  // ReadBiosRom reports the hook points 1, 2 and 0 in this order and files one completion record
  // on its own, so its caller does not have to do either.
  const std::vector<uint32_t>& adwHooks = SimFirmwareState().adwHookPoints;
  EXPECT_EQ(adwHooks, (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(SimFirmwareState().dwCompleteCount, 1u);

  SimResetMachine();
  std::filesystem::remove_all(m_sDir);
  OpenFresh({"flash.size=256K", "rommap.regiontable=none"});
  ASSERT_EQ(ReadBiosRom(&pbyRom, &dwSize), 0);
  // Without a region table the whole part is read: 256K is 0x40000 bytes.
  EXPECT_EQ(dwSize, 0x40000u);
  ZYRFree(pbyRom);
}

TEST_F(FirmwareImageTest, ReadBiosRomRefusesAPartSizeOfZero) {
  // Together these settings make the part report a size of 0.
  OpenFresh({"flash.answersizecode=0xFF", "flash.answerexplicitsize=0"});
  // Neither output starts as zero, so the checks below prove that a refusal clears both the
  // pointer and the size.
  BYTE* pbyRom = reinterpret_cast<BYTE*>(1);
  DWORD dwSize = 5;
  EXPECT_EQ(ReadBiosRom(&pbyRom, &dwSize), COMMON_STATUS_OUT_OF_RANGE);
  EXPECT_EQ(pbyRom, nullptr);
  EXPECT_EQ(dwSize, 0u);
}

TEST_F(FirmwareImageTest, WriteBiosRomChangesOnlyTheRangeAndRefusesOnePastThePart) {
  OpenFresh({"flash.size=256K", "rommap.regiontable=1:0x20000:0x20000"});
  // The whole part is saved first, so that the loop can check every byte outside the written range
  // as well.
  const std::vector<uint8_t> abyBefore = FlashFile();
  const char acData[] = "across two blocks";
  // The offset counts from the region's start, so the data lands at 0x20000 + 0x0FF8 = 0x20FF8. It
  // is 18 bytes long with its final zero: 8 bytes go below the 4K boundary at 0x21000 and 10 above
  // it.
  ASSERT_EQ(WriteBiosRom(reinterpret_cast<const BYTE*>(acData), 0x0FF8, sizeof(acData)), 0);
  const std::vector<uint8_t> abyAfter = FlashFile();
  for (DWORD i = 0; i < abyAfter.size(); i++) {
    const bool bIn = i >= 0x20FF8 && i < 0x20FF8 + sizeof(acData);
    ASSERT_EQ(abyAfter[i], bIn ? static_cast<uint8_t>(acData[i - 0x20FF8]) : abyBefore[i]) << i;
  }
  const uint32_t dwWrites = SimFlashWriteCount();
  // The region ends at offset 0x20000. The first call starts 8 bytes before that with 18 bytes to
  // write; the second starts exactly on the end.
  EXPECT_EQ(WriteBiosRom(reinterpret_cast<const BYTE*>(acData), 0x1FFF8, sizeof(acData)), STATUS_GENERAL_FAILURE);
  EXPECT_EQ(WriteBiosRom(reinterpret_cast<const BYTE*>(acData), 0x20000, 4), STATUS_GENERAL_FAILURE);
  // An unchanged write count means that the range is checked before anything is written, so a
  // refused call leaves no half-written data.
  EXPECT_EQ(SimFlashWriteCount(), dwWrites);
}

TEST(CommonFuncSearch, SignaturePositionsForwardAndBackward) {
  std::vector<BYTE> aby(64, 0);
  std::memcpy(aby.data() + 32, "SIG", 3);
  const BYTE* pbyFound = nullptr;
  const BYTE* pbySig = reinterpret_cast<const BYTE*>("SIG");
  // With a step of 64 position 0 is the one place tried. A step of 16 tries 0, 16 and 32 and finds
  // the text, so the step has to match the alignment of what is searched for.
  EXPECT_FALSE(SearchSignatureInBuffer(aby.data(), 64, pbySig, 3, 64, false, &pbyFound));  // step = length
  ASSERT_TRUE(SearchSignatureInBuffer(aby.data(), 64, pbySig, 3, 16, false, &pbyFound));
  EXPECT_EQ(pbyFound, aby.data() + 32);
  pbyFound = nullptr;
  ASSERT_TRUE(SearchSignatureInBuffer(aby.data(), 64, pbySig, 3, 16, true, &pbyFound));
  EXPECT_EQ(pbyFound, aby.data() + 32);
  // Ending on the last byte: forward only.
  std::vector<BYTE> abyEnd(35, 0);
  // 32 + 3 = 35, so the signature ends together with the buffer.
  std::memcpy(abyEnd.data() + 32, "SIG", 3);
  EXPECT_TRUE(SearchSignatureInBuffer(abyEnd.data(), 35, pbySig, 3, 16, false, &pbyFound));
  EXPECT_FALSE(SearchSignatureInBuffer(abyEnd.data(), 35, pbySig, 3, 16, true, &pbyFound));
  // A signature longer than the buffer is refused, whichever way.
  const BYTE* pbyLong = reinterpret_cast<const BYTE*>("0123456789abcdefXYZ");
  EXPECT_FALSE(SearchSignatureInBuffer(aby.data(), 18, pbyLong, 19, 16, true, &pbyFound));
  EXPECT_FALSE(SearchSignatureInBuffer(aby.data(), 18, pbyLong, 19, 16, false, &pbyFound));

  DWORD dwOffset = 0;
  const BYTE* pbyText = reinterpret_cast<const BYTE*>("abcabdabcabe");
  // At position 0 the sixth letter differs, "d" against "e". As "d" does not occur in the pattern,
  // the search may jump its whole length of 6 and finds the match there.
  EXPECT_EQ(FindBytesHorspool(pbyText, 12, reinterpret_cast<const BYTE*>("abcabe"), 6, &dwOffset), 0);
  EXPECT_EQ(dwOffset, 6u);
  // 16 is the result for a pattern that is not there and, in the next call, for a text of 2 bytes
  // that is shorter than the pattern.
  EXPECT_EQ(FindBytesHorspool(pbyText, 12, reinterpret_cast<const BYTE*>("abx"), 3, &dwOffset), 16);
  EXPECT_EQ(FindBytesHorspool(pbyText, 2, reinterpret_cast<const BYTE*>("abx"), 3, &dwOffset), 16);
}

// A version block built here: "$BVDT$" at a multiple of 16, the version 14
// bytes and the product name 39 bytes after it, an "$RDATE" record further on.
std::vector<BYTE> VersionBlock(DWORD dwSize, DWORD dwRdateAt) {
  // The buffer starts as zeros, so text copied into it is followed by a zero as long as the buffer
  // goes on.
  std::vector<BYTE> aby(dwSize, 0);
  std::memcpy(aby.data() + 16, "$BVDT$", 6);
  std::memcpy(aby.data() + 16 + 14, "1.02.03", 8);
  std::memcpy(aby.data() + 16 + 39, "KAVRIT-SIM", 11);
  // Tag and body are written under separate conditions so that a record can be cut. With size 420
  // and the record at 400, the tag fits (406) but the 34-byte record does not (434).
  if (dwRdateAt + 6 <= dwSize) std::memcpy(aby.data() + dwRdateAt, "$RDATE", 6);
  if (dwRdateAt + 34 <= dwSize) {
    std::memcpy(aby.data() + dwRdateAt + 6, "ABC", 3);
    const DWORD dwValue = 0x20260101;
    // The record is laid out as 6 bytes of tag, 3 of text, a gap of 5, a 4-byte value at 14 and 16
    // data bytes from 18, which makes 34.
    std::memcpy(aby.data() + dwRdateAt + 14, &dwValue, 4);
    aby[dwRdateAt + 18] = 0x5A;
  }
  return aby;
}

TEST(CommonFuncVersionBlock, TextsAndTheDateRecordStayWithinTheBuffer) {
  std::vector<BYTE> aby = VersionBlock(512, 400);
  char* pcVersion = GetBiosVersionString(aby.data(), 512);
  ASSERT_NE(pcVersion, nullptr);
  EXPECT_STREQ(pcVersion, "1.02.03");
  ZYRFree(pcVersion);
  char* pcProduct = GetProductNameString(aby.data(), 512);
  ASSERT_NE(pcProduct, nullptr);
  EXPECT_STREQ(pcProduct, "KAVRIT-SIM");
  ZYRFree(pcProduct);
  // A name that runs to the end of the buffer is cut there.
  pcProduct = GetProductNameString(aby.data(), 16 + 39 + 4);
  ASSERT_NE(pcProduct, nullptr);
  EXPECT_STREQ(pcProduct, "KAVR");
  ZYRFree(pcProduct);

  // The text field is exactly three bytes with no final zero, which is why it is compared below
  // with an explicit length.
  char acText[3] = {};
  DWORD dwValue = 0;
  BYTE abyData[16] = {};
  IMAGE_BUFFER_INFO sInfo{aby.data(), 512};
  ASSERT_EQ(GetBvdtRdateRecord(&sInfo, acText, &dwValue, abyData), 0);
  EXPECT_EQ(std::string(acText, 3), "ABC");
  EXPECT_EQ(dwValue, 0x20260101u);
  EXPECT_EQ(abyData[0], 0x5A);
  // Asking for none of the three values is refused, even though the record exists.
  EXPECT_EQ(GetBvdtRdateRecord(&sInfo, nullptr, nullptr, nullptr), COMMON_STATUS_INVALID_PARAMETER);
  // The record cut by the buffer's end, and one behind the end marker.
  aby = VersionBlock(420, 400);
  sInfo = {aby.data(), 420};
  EXPECT_EQ(GetBvdtRdateRecord(&sInfo, acText, &dwValue, abyData), STATUS_NOT_FOUND);
  // This record is complete, 440 + 34 = 474 of 512 bytes, so the refusal can come only from the
  // end marker in front of it at 420.
  aby = VersionBlock(512, 440);
  std::memcpy(aby.data() + 420, "$ENDOFBVDT", 11);
  sInfo = {aby.data(), 512};
  EXPECT_EQ(GetBvdtRdateRecord(&sInfo, acText, &dwValue, abyData), STATUS_NOT_FOUND);
}

TEST(CommonFuncNumbers, KnownValues) {
  // The empty text has a hash of its own that is not 0.
  EXPECT_EQ(HashString64("", 0), 0xC71E44A00638F225ull);
  EXPECT_EQ(HashString64("abc", 0), 0x3DFB7495B9EFDBA1ull);
  // The generator keeps its state between calls, so the seed has to come directly before the two
  // draws. These are the first two values of the Microsoft C runtime's rand for seed 1.
  SeedRandom(1);
  EXPECT_EQ(NextRandom(), 41u);
  EXPECT_EQ(NextRandom(), 18467u);
  // 2000 is divisible by 400 and has a leap day; 1900 is divisible by 100 but not by 400 and has
  // none.
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_FALSE(IsValidDate(2024, 4, 31));
  EXPECT_FALSE(IsValidDate(2024, 13, 1));
  EXPECT_TRUE(IsValidTime(23, 59, 59));
  EXPECT_FALSE(IsValidTime(24, 0, 0));
  const BYTE aby[] = {1, 2, 3};
  // The checksum is what brings the sum to zero: 1 + 2 + 3 = 6, and 0x100 - 6 = 0xFA. The 16-bit
  // one does the same with words: 0x10000 - 0x1001 = 0xEFFF.
  EXPECT_EQ(CalcChecksum8(aby, 3), 0xFA);
  const WORD aw[] = {0x1000, 0x0001};
  EXPECT_EQ(CalcChecksum16(aw, 2), 0xEFFF);
  // Rounds up to the next multiple, 13 to 16; a value that is already a multiple, like 12 below,
  // stays as it is.
  EXPECT_EQ(AlignValueU64(13, 8), 16u);
  EXPECT_EQ(AlignValueU64To4(12), 12u);
}

TEST(CommonFuncText, UrlTextsAndPaths) {
  char acText[32] = "a%2Fb+c";
  // Works in place and takes upper-case hex digits. UrlEncode writes lower-case ones, so decoding
  // and encoding again need not give the same text.
  EXPECT_EQ(UrlDecode(acText), 2);
  EXPECT_STREQ(acText, "a/b c");
  std::strcpy(acText, "a b/c");
  EXPECT_EQ(UrlEncode(acText, sizeof(acText)), 2);
  EXPECT_STREQ(acText, "a+b%2fc");
  char acShort[8] = "a/b/c";
  // Each slash grows to three characters: 9 and the final zero make 10 bytes, more than the 8
  // there are. The size is checked before the text is touched.
  EXPECT_EQ(UrlEncode(acShort, sizeof(acShort)), -1);  // would not fit: left alone
  EXPECT_STREQ(acShort, "a/b/c");

  char acPath[12] = "";
  // The result is the new length, and no separator goes before the first component. The second
  // call adds one: 3 + 1 + 6 = 10.
  EXPECT_EQ(AppendPathComponent(acPath, sizeof(acPath), "EFI"), 3u);
  EXPECT_EQ(AppendPathComponent(acPath, sizeof(acPath), "Brenox"), 10u);
  EXPECT_STREQ(acPath, "EFI\\Brenox");
  // A separator and "x" would make 12 characters and a zero, 13 bytes in a buffer of 12. The old
  // length comes back, so a caller sees the failure by the length not having grown.
  EXPECT_EQ(AppendPathComponent(acPath, sizeof(acPath), "x"), 10u);  // no room
  char acLines[] = "one\r\ntwo\n";
  RemoveLineBreaks(acLines);
  EXPECT_STREQ(acLines, "onetwo");
  EXPECT_TRUE(HasUpperOrSpace("a b"));
  EXPECT_FALSE(HasUpperOrSpace("abc"));
  EXPECT_FALSE(HasUpperOrSpace(nullptr));
}

TEST(CommonFuncPe, HeaderChecks) {
  std::vector<BYTE> aby(512, 0);
  EXPECT_EQ(IsValidPeFormat(nullptr, 4), STATUS_NULL_PARAMETER);
  EXPECT_EQ(IsValidPeFormat(aby.data(), 0), COMMON_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(IsValidPeFormat(aby.data(), 512), STATUS_GENERAL_FAILURE);
  aby[0] = 'M';
  aby[1] = 'Z';
  // Bytes 60 to 63 of the DOS header hold the offset of the PE header, here 0x80. The signature is
  // not there yet, so the first check still fails.
  aby[60] = 0x80;
  EXPECT_EQ(IsValidPeFormat(aby.data(), 512), STATUS_GENERAL_FAILURE);
  std::memcpy(aby.data() + 0x80, "PE\0\0", 4);
  EXPECT_EQ(IsValidPeFormat(aby.data(), 512), 0);
  // One byte short of the 248 that the signature, file header and 32-bit optional header take up
  // together.
  EXPECT_EQ(IsValidPeFormat(aby.data(), 0x80 + 247), COMMON_STATUS_OUT_OF_RANGE);
  // 40 bytes end before byte 60, so the offset of the PE header must not even be read.
  EXPECT_EQ(IsValidPeFormat(aby.data(), 40), COMMON_STATUS_OUT_OF_RANGE);
}

// The free handler receives just the item, so its count has to be kept in a global.
int g_iItemsFreed = 0;
void CountFree(void*) { g_iItemsFreed++; }

TEST(CommonFuncData, StackAndArrayGrowAndKeepTheirSpareItemsZeroed) {
  STACK_INFO sStack{};
  ASSERT_EQ(InitStackInfo(&sStack), 1);
  // An empty stack answers 0xFF, which is also a value that can be pushed.
  EXPECT_EQ(PopStackInfo(&sStack), 0xFF);
  for (int i = 0; i < 40; i++) ASSERT_EQ(PushStackInfo(&sStack, static_cast<BYTE>(i)), 1);
  EXPECT_EQ(sStack.dwCapacity, 128u);
  // Peeking leaves the byte in place, so the pop that follows returns 39 again.
  EXPECT_EQ(PeekStackInfo(&sStack), 39);
  EXPECT_EQ(PopStackInfo(&sStack), 39);
  EXPECT_EQ(PopStackInfo(&sStack), 38);
  FreeStackInfo(&sStack);
  EXPECT_EQ(sStack.pbyBuffer, nullptr);

  DYN_ARRAY* pArray = nullptr;
  EXPECT_EQ(DynArrayCreate(&pArray, 0, 4, nullptr), -1);
  ASSERT_EQ(DynArrayCreate(&pArray, 2, sizeof(DWORD), CountFree), 0);
  // Append returns the index of the new item. Five items in an array made for two force it to
  // grow, and the calls take the address of the array pointer.
  for (DWORD i = 0; i < 5; i++) ASSERT_EQ(DynArrayAppend(&pArray, &i), static_cast<int>(i));
  EXPECT_EQ(DynArrayCount(&pArray), 5u);
  const DWORD* pdw = static_cast<const DWORD*>(DynArrayData(&pArray));
  EXPECT_EQ(pdw[4], 4u);
  EXPECT_EQ(pdw[5], 0u);  // the spare item
  const DWORD dwFar = 77;
  // Setting item 9 in an array of five raises the count to 10. The items skipped in between must
  // read as zero, as must the spare one behind the last.
  ASSERT_EQ(DynArraySet(&pArray, &dwFar, 9), 9);
  // The data pointer is fetched again because growing may have moved the items.
  pdw = static_cast<const DWORD*>(DynArrayData(&pArray));
  EXPECT_EQ(DynArrayCount(&pArray), 10u);
  EXPECT_EQ(pdw[9], 77u);
  EXPECT_EQ(pdw[7], 0u);
  EXPECT_EQ(pdw[10], 0u);
  // A negative index is handed back unchanged, so a result below zero means that nothing was
  // stored.
  EXPECT_EQ(DynArraySet(&pArray, &dwFar, -3), -3);
  EXPECT_EQ(DynArrayReserve(&pArray, 40), 0);
  EXPECT_EQ(DynArrayCapacity(&pArray), 40u);
  EXPECT_EQ(static_cast<const DWORD*>(DynArrayData(&pArray))[9], 77u);
  const DWORD adwItems[3] = {7, 8, 9};
  // Init replaces the old contents and makes room for all three items although the capacity asked
  // for is 2.
  ASSERT_EQ(DynArrayInit(&pArray, 2, sizeof(DWORD), 0, 3, adwItems), 0);
  EXPECT_EQ(DynArrayCount(&pArray), 3u);
  EXPECT_EQ(static_cast<const DWORD*>(DynArrayData(&pArray))[2], 9u);
  // Cleared just before the destroy so that its calls alone are counted. The three calls show that
  // the handler given to DynArrayCreate is still in force after DynArrayInit.
  g_iItemsFreed = 0;
  DynArrayDestroy(&pArray, true);
  EXPECT_EQ(g_iItemsFreed, 3);
  EXPECT_EQ(pArray, nullptr);
  EXPECT_EQ(DynArrayCount(&pArray), 0u);
}

TEST(CommonFuncFiles, WholeFilesAndTextWithoutCarriageReturns) {
  TempDir sDir(true);
  {
    FILE* pFile = std::fopen("t.txt", "wb");
    ASSERT_NE(pFile, nullptr);
    // Binary mode keeps the carriage returns in the file; the size of 6 below counts both of them.
    std::fputs("a\r\nb\r\n", pFile);
    std::fclose(pFile);
  }
  BYTE* pbyData = nullptr;
  DWORD dwSize = 0;
  ASSERT_EQ(ReadBinaryFile("t.txt", &pbyData, &dwSize), 0);
  EXPECT_EQ(dwSize, 6u);
  ZYRFree(pbyData);
  EXPECT_EQ(ReadBinaryFile("missing", &pbyData, &dwSize), COMMON_STATUS_OPEN_FAILED);
  EXPECT_EQ(ReadBinaryFile("t.txt", nullptr, &dwSize), STATUS_NULL_PARAMETER);
  char* pcText = nullptr;
  ASSERT_EQ(RemoveFile0x0cAppendTailString("t.txt", "tail", &pcText, &dwSize), 0);
  EXPECT_STREQ(pcText, "a\nb\ntail");
  // The size includes the final zero: "a\nb\n" is 4 bytes, "tail" 4 more, and the zero makes 9.
  EXPECT_EQ(dwSize, 9u);
  ZYRFree(pcText);
}

}  // namespace
