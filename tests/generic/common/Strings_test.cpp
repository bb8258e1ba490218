/*
 * Pins down the string helpers by feeding them short literals and comparing exact results:
 * widening and narrowing between 8-bit and 16-bit text, number and hex parsing, in-place tidying,
 * and conversion of text to typed bytes. Output buffers are often prefilled or given spare room,
 * so a write beyond the promised length shows up. Buffers that a helper allocates are handed back
 * through ZYRFree, in the test itself or in Raw. The last test fills and clears a record of
 * function pointers to these helpers.
 */
#include "generic/common/Strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

// Copies a fixed count and does not stop at a NUL, so the terminator and the untouched element
// behind it can be compared too. The source must have nChars readable elements.
std::vector<CHAR16> Wide(const CHAR16* pw, size_t nChars) { return std::vector<CHAR16>(pw, pw + nChars); }

struct RAW_RESULT {
  int iStatus;
  std::vector<BYTE> abyData;
};

// Moves the allocated output into a vector and frees it, so table rows compare by value. When no
// buffer comes back the vector stays empty, which is what the failing rows expect.
RAW_RESULT Raw(DWORD dwType, const char* pcText) {
  DWORD dwSize = 0;
  BYTE* pbyData = nullptr;
  RAW_RESULT sResult{StringToRaw(dwType, pcText, &dwSize, &pbyData), {}};
  if (pbyData != nullptr) {
    sResult.abyData.assign(pbyData, pbyData + dwSize);
    ZYRFree(pbyData);
  }
  return sResult;
}

}  // namespace

TEST(StringsTest, AsciiToUcs2NWidensExactlyNBytesWithZeroExtension) {
  CHAR16 awOut[8];
  // Elements nobody writes keep reading 0xABAB. The return value counts the NUL, 5 + 1 = 6, so the
  // seventh element must still hold the fill.
  std::memset(awOut, 0xAB, sizeof(awOut));
  EXPECT_EQ(AsciiToUcs2N("Setup", 5, awOut), 6u);
  EXPECT_EQ(Wide(awOut, 7), (std::vector<CHAR16>{0x53, 0x65, 0x74, 0x75, 0x70, 0x0000, 0xABAB}));

  // The text need not end within n: only n bytes are read, then the NUL.
  EXPECT_EQ(AsciiToUcs2N("SetupMode", 3, awOut), 4u);
  EXPECT_EQ(Wide(awOut, 4), (std::vector<CHAR16>{0x53, 0x65, 0x74, 0}));

  // Where char is signed, 0xE9 is negative, and a plain widening would give 0xFFE9.
  EXPECT_EQ(AsciiToUcs2N("\xE9", 1, awOut), 2u);
  EXPECT_EQ(awOut[0], 0x00E9);

  std::memset(awOut, 0xAB, sizeof(awOut));
  // A count of zero still writes the terminator and reports it.
  EXPECT_EQ(AsciiToUcs2N("x", 0, awOut), 1u);
  EXPECT_EQ(Wide(awOut, 2), (std::vector<CHAR16>{0, 0xABAB}));
}

TEST(StringsTest, AsciiToUcs2AllocAndSizes) {
  EXPECT_EQ(AsciiToUcs2Alloc(nullptr), nullptr);
  CHAR16* pw = AsciiToUcs2Alloc("\xE9\x80z");
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(Wide(pw, 4), (std::vector<CHAR16>{0x00E9, 0x0080, 0x007A, 0}));
  EXPECT_EQ(Ucs2StrLen(pw), 3u);
  // The length counts characters, the size counts bytes with the terminator: (3 + 1) * 2 = 8.
  EXPECT_EQ(Ucs2StrSize(pw), 8u);
  ZYRFree(pw);

  const CHAR16 awEmpty[] = {0};
  EXPECT_EQ(Ucs2StrSize(awEmpty), 2u);
  // Null is measured like an empty string: two bytes for the terminator, length 0.
  EXPECT_EQ(Ucs2StrSize(nullptr), 2u);
  EXPECT_EQ(Ucs2StrLen(nullptr), 0u);
}

TEST(StringsTest, StrToLowerUnderscoreTouchesOnlyAsciiLettersAndWhiteSpace) {
  char acText[] = "ABC DEF\tMiXeD\x80\xC9";
  StrToLowerUnderscore(acText);
  // Bytes above 0x7F must come through unchanged, whatever letter a code page assigns to them.
  EXPECT_STREQ(acText, "abc_def_mixed\x80\xC9");
  StrToLowerUnderscore(nullptr);
}

TEST(StringsTest, NarrowingReplacesNonAsciiWhereAsked) {
  const CHAR16 awText[] = {'A', 0x00E9, 0x0141, 'z', 0};
  char acOut[8];
  EXPECT_EQ(Ucs2ToAsciiN(awText, 4, acOut), 5u);
  EXPECT_STREQ(acOut, "A??z");
  EXPECT_EQ(Ucs2ToAsciiNEx(awText, 4, acOut, '#'), 5u);
  EXPECT_STREQ(acOut, "A##z");
  // acOut still holds "A##z" here, so the empty string proves that a null source terminates the
  // output even though 0 is returned.
  EXPECT_EQ(Ucs2ToAsciiN(nullptr, 4, acOut), 0u);
  EXPECT_STREQ(acOut, "");

  char* pc = Ucs2ToAsciiAlloc(awText);  // low bytes
  ASSERT_NE(pc, nullptr);
  // 0x0141 loses its high byte and becomes 0x41, an ordinary 'A'; no replacement character is used
  // on this path.
  EXPECT_STREQ(pc, "A\xE9\x41z");
  ZYRFree(pc);
}

TEST(StringsTest, BoundedCopiesNeverPassTheDestination) {
  const CHAR16 awText[] = {'a', 'b', 'c', 'd', 0};
  CHAR16 awOut[3] = {0xFFFF, 0xFFFF, 0xFFFF};
  // The limit counts elements including the terminator, so 3 leaves room for two characters.
  Ucs2StrCpy(awOut, awText, 3);
  EXPECT_EQ(Wide(awOut, 3), (std::vector<CHAR16>{'a', 'b', 0}));
  char acOut[3];
  Ucs2ToAsciiCopy(awText, acOut, sizeof(acOut));
  EXPECT_STREQ(acOut, "ab");
  CHAR16* pwEnd = AsciiToUcs2Write("wxyz", awOut, 3);
  // The returned pointer stands on the NUL, not behind it, so a following write can continue the
  // text from there.
  EXPECT_EQ(pwEnd, awOut + 2);
  EXPECT_EQ(Wide(awOut, 3), (std::vector<CHAR16>{'w', 'x', 0}));
}

TEST(StringsTest, Ucs2Compare) {
  const CHAR16 awA[] = {'a', 'b', 0};
  const CHAR16 awB[] = {'a', 'c', 0};
  EXPECT_EQ(Ucs2StrCmp(awA, awA), 0);
  EXPECT_EQ(Ucs2StrCmp(nullptr, awA), -1);
  EXPECT_EQ(Ucs2StrCmp(awA, nullptr), 1);
  // The result is the difference of the first unequal units, here -1, and not just a sign.
  EXPECT_EQ(Ucs2StrCmp(awA, awB), 'b' - 'c');
  const CHAR16 awBlank[] = {' ', 0};
  const CHAR16 awWideBlank[] = {0x3000, 0};
  EXPECT_TRUE(IsUcs2Blank(awBlank));
  EXPECT_FALSE(IsUcs2Blank(awWideBlank));
}

TEST(StringsTest, NumberParsers) {
  // A 0x prefix or a trailing h in either case selects hex; otherwise the digits are decimal, so
  // "0042" is 42 and not octal.
  struct CASE {
    const char* pcText;
    int iStatus;
    DWORD dwValue;
  } asCases[] = {
      {"  0042", 0, 42}, {"12a", 1, 0}, {"0x1F", 0, 0x1F}, {"\t 1fh", 0, 0x1F}, {"0x", -1, 0}, {"FFH", 0, 0xFF},
  };
  for (const CASE& sCase : asCases) {
    DWORD dwValue = 0;
    int iStatus = NumStrToU32(sCase.pcText, &dwValue);
    // Only zero against non-zero is compared, so the 1 and -1 in the table both just mean failure.
    EXPECT_EQ(iStatus != 0, sCase.iStatus != 0) << sCase.pcText;
    if (sCase.iStatus == 0) {
      EXPECT_EQ(dwValue, sCase.dwValue) << sCase.pcText;
    }
  }
  QWORD qwValue = 0;
  EXPECT_EQ(DecStrToU64("18446744073709551615", &qwValue), 0);
  EXPECT_EQ(qwValue, ~QWORD{0});
  // One above the largest 64-bit value gives 177, while the hex parser answers a seventeenth digit
  // with -1.
  EXPECT_EQ(DecStrToU64("18446744073709551616", &qwValue), 177);
  EXPECT_EQ(HexStrToU64("FFFFFFFFFFFFFFFF", &qwValue), 0);
  EXPECT_EQ(HexStrToU64("1FFFFFFFFFFFFFFFF", &qwValue), -1);
  DWORD dwValue = 0;
  EXPECT_EQ(HexStrToU32("   ", &dwValue), -1);
  // The leading minus is the sign; the second one ends the number.
  EXPECT_EQ(DecStrNToInt("-123-4", 10), -123);
  EXPECT_EQ(DecStrNToInt("98765", 3), 987);
  // The 'g' still takes up a digit position with value 0: 1 * 256 + 0 * 16 + 2 = 0x102.
  EXPECT_EQ(HexStrNToU32("1g2", 3), 0x102u);
  EXPECT_EQ(HexStrToU32Lenient("  00ab-cd"), 0xABu);
  EXPECT_EQ(DottedStrToU32("1.2.3.4"), 0x01020304u);
}

TEST(StringsTest, HexByteConversions) {
  const BYTE abyData[] = {0x01, 0xAB};
  DWORD dwCount = 2;
  char* pcHex = BytesToHexStr(abyData, &dwCount);
  ASSERT_NE(pcHex, nullptr);
  EXPECT_STREQ(pcHex, "01ab");
  // The count goes in as bytes and comes back as text size with the NUL: 2 * 2 + 1 = 5.
  EXPECT_EQ(dwCount, 5u);
  ZYRFree(pcHex);

  dwCount = 4;
  BYTE* pbyBytes = HexStrToBytesAlloc("01aB", &dwCount);
  ASSERT_NE(pbyBytes, nullptr);
  EXPECT_EQ(dwCount, 2u);
  EXPECT_EQ(pbyBytes[1], 0xAB);
  ZYRFree(pbyBytes);
  dwCount = 4;
  EXPECT_EQ(HexStrToBytesAlloc("01a", &dwCount), nullptr);  // the text must end at the count
  EXPECT_EQ(dwCount, 0u);
  dwCount = 4;
  EXPECT_EQ(HexStrToBytesAlloc("01zz", &dwCount), nullptr);

  BYTE abyOut[2] = {0, 0};
  HexStrToBytesN("ABC", 3, abyOut);
  EXPECT_EQ(abyOut[0], 0xAB);
  // An odd last digit lands in the high half of its byte, with the low half zero.
  EXPECT_EQ(abyOut[1], 0xC0);
}

TEST(StringsTest, TextTidying) {
  char acPunct[] = "Done  .";
  StrTrimEndPunct(acPunct);
  EXPECT_STREQ(acPunct, "Done");
  char acOnly[] = "  !";
  StrTrimEndPunct(acOnly);
  EXPECT_STREQ(acOnly, "");
  char acMarks[] = "  a ?b?c?  ";
  StrTidyQuestionMarks(acMarks);
  EXPECT_STREQ(acMarks, "a b c");
  char acBlanks[] = "   x y  ";
  StrTrimBlanks(acBlanks);
  EXPECT_STREQ(acBlanks, "x y");

  char acTokens[] = "::a:b::c";
  EXPECT_STREQ(StrTokChar(acTokens, ':'), "a");
  // Null continues from the position kept by the previous call, so these calls depend on their
  // order. Empty tokens between separators are skipped.
  EXPECT_STREQ(StrTokChar(nullptr, ':'), "b");
  EXPECT_STREQ(StrTokChar(nullptr, ':'), "c");
  EXPECT_EQ(StrTokChar(nullptr, ':'), nullptr);

  char* pcReplaced = StrReplaceChar("a.b.c", '.', "::");
  ASSERT_NE(pcReplaced, nullptr);
  EXPECT_STREQ(pcReplaced, "a::b::c");
  ZYRFree(pcReplaced);
  const char* pcText = "abcabc";
  EXPECT_EQ(StrFindLast(pcText, "bc"), pcText + 4);
  EXPECT_EQ(StrIndexOfChar('c', pcText), 2);
  const char acMulti[] = "one\0two\0three";
  EXPECT_STREQ(MultiStrSkip(acMulti, 2), "three");
}

TEST(StringsTest, StringToRawTypes) {
  // Status 181 marks a number too large for its type and 178 text that does not parse, though a
  // list element of 256 also gives 178. Numbers wider than a byte are stored low byte first.
  struct CASE {
    DWORD dwType;
    const char* pcText;
    int iStatus;
    std::vector<BYTE> abyData;
  } asCases[] = {
      {TYPE_DATA_UINT8, "0x100", 181, {}},
      {TYPE_DATA_UINT8, "FFh", 0, {0xFF}},
      {TYPE_DATA_UINT16, "0x1234", 0, {0x34, 0x12}},
      {TYPE_DATA_UINT32, "4294967296", 181, {}},
      {TYPE_DATA_UINT64, "0x0102030405060708", 0, {8, 7, 6, 5, 4, 3, 2, 1}},
      {TYPE_DATA_UINT32, "12q", 178, {}},
      {TYPE_DATA_BYTE_LIST, "1,0x20 30h", 0, {0x01, 0x20, 0x30}},
      {TYPE_DATA_BYTE_LIST, "1, 256", 178, {}},
      {TYPE_DATA_BYTE_LIST, "0x0001", 178, {}},  // a token of more than 4 characters
      {TYPE_DATA_ASCII, "ab", 0, {'a', 'b', 0}},
      {TYPE_DATA_UCS2, "a\xE9", 0, {'a', 0, 0xE9, 0, 0, 0}},
      {TYPE_DATA_AMOUNT, "1", 179, {}},
  };
  for (const CASE& sCase : asCases) {
    RAW_RESULT sResult = Raw(sCase.dwType, sCase.pcText);
    EXPECT_EQ(sResult.iStatus, sCase.iStatus) << sCase.dwType << " " << sCase.pcText;
    EXPECT_EQ(sResult.abyData, sCase.abyData) << sCase.dwType << " " << sCase.pcText;
  }
  DWORD dwSize;
  BYTE* pbyData;
  EXPECT_EQ(StringToRaw(TYPE_DATA_UINT8, nullptr, &dwSize, &pbyData), 179);
}

TEST(StringsTest, ModuleRecordFillsAndClears) {
  STRS_MODULE sModule{};
  EXPECT_EQ(InitStrsModule(nullptr, nullptr), 202);
  ASSERT_EQ(InitStrsModule(nullptr, &sModule), 0);
  EXPECT_EQ(sModule.dwVersion, 1u);
  // Exactly eight bytes are compared, so the tag needs no terminator.
  EXPECT_EQ(std::string(sModule.acTag, 8), "STRS_MOD");
  EXPECT_EQ(sModule.pfnAsciiToUcs2Dup, &AsciiToUcs2Dup);
  EXPECT_EQ(sModule.pfnUcs2StrDup, &Ucs2StrDup);
  ASSERT_EQ(ClearStrsModule(&sModule), 0);
  EXPECT_EQ(sModule.dwVersion, 0u);
  EXPECT_EQ(sModule.pfnAsciiToUcs2Dup, nullptr);
  EXPECT_EQ(sModule.pfnUcs2StrDup, nullptr);
}
