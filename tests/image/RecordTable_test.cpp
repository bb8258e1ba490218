// Named record tables: growing by a step, finding a record by the name at its
// start, and the memory operations.
#include "image/RecordTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "generic/smi/SmiBuffer.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"

namespace {

// count records of dwSize bytes, record i filled with i + 1.
void* MakeArray(DWORD dwSize, DWORD dwCount) {
  BYTE* pby = static_cast<BYTE*>(ZYRMalloc(dwSize * dwCount));
  for (DWORD i = 0; i < dwCount; i++) std::memset(pby + i * dwSize, static_cast<int>(i + 1), dwSize);
  return pby;
}

TEST(RecordTableTest, GrowKeepsTheRecordsAndZeroesTheNewOnes) {
  void* pArray = MakeArray(12, 4);
  DWORD dwNewCount = 0;
  ASSERT_EQ(GrowRecordArray(12, 4, 4, &dwNewCount, &pArray), 0);
  EXPECT_EQ(dwNewCount, 8u);
  const BYTE* pby = static_cast<const BYTE*>(pArray);
  for (DWORD i = 0; i < 4 * 12; i++) ASSERT_EQ(pby[i], i / 12 + 1) << i;
  for (DWORD i = 4 * 12; i < 8 * 12; i++) ASSERT_EQ(pby[i], 0) << i;
  ZYRFree(pArray);
}

TEST(RecordTableTest, GrowRefusesBadCountsAndSizesAndLeavesTheArray) {
  struct CASE {
    DWORD dwRecordSize, dwCount, dwStep;
    int iResult;
  } const asCases[] = {
      {12, 6, 4, STATUS_INVALID_PARAMETER},        // not a multiple of the step
      {12, 0, 4, STATUS_INVALID_PARAMETER},        // no records
      {12, 4, 0, STATUS_INVALID_PARAMETER},        // a step of 0 (no division by zero)
      {0, 4, 4, STATUS_INVALID_PARAMETER},         // records of no size
      {2, 0x80000000, 0x80000000, STATUS_OUT_OF_RESOURCES},  // the size passes 32 bits
      {0x40000000, 4, 4, STATUS_OUT_OF_RESOURCES},
  };
  for (const CASE& c : asCases) {
    SCOPED_TRACE(testing::Message() << c.dwRecordSize << " x " << c.dwCount << " + " << c.dwStep);
    void* pArray = MakeArray(12, 6);
    void* const pBefore = pArray;
    DWORD dwNewCount = 99;
    EXPECT_EQ(GrowRecordArray(c.dwRecordSize, c.dwCount, c.dwStep, &dwNewCount, &pArray), c.iResult);
    EXPECT_EQ(dwNewCount, c.dwCount);
    EXPECT_EQ(pArray, pBefore);
    ZYRFree(pArray);
  }
  DWORD dwNewCount = 0;
  void* pNull = nullptr;
  EXPECT_EQ(GrowRecordArray(12, 4, 4, &dwNewCount, nullptr), STATUS_NULL_PARAMETER);
  EXPECT_EQ(GrowRecordArray(12, 4, 4, &dwNewCount, &pNull), STATUS_NULL_PARAMETER);
}

TEST(RecordTableTest, FindWalksSixteenByteRecordsAndNeverComparesPastTheEnd) {
  // Three 16-byte records named by their first bytes, then 8 bytes of a fourth.
  std::vector<BYTE> aby(56, 0);
  std::memcpy(&aby[0], "ALPHA", 5);
  std::memcpy(&aby[16], "BETA", 4);
  std::memcpy(&aby[32], "GAMMA", 5);
  std::memcpy(&aby[48], "DELTAXYZ", 8);
  struct CASE {
    const char* pcName;
    DWORD dwLength;
    DWORD dwArraySize;
    int iResult;
    DWORD dwOffset;
  } const asCases[] = {
      {"BETA", 4, 56, 0, 16},
      {"GAMMA", 5, 56, 0, 32},
      {"GAM", 3, 56, 0, 32},         // the first name-length bytes only
      {"DELTAXYZ", 8, 56, 0, 48},    // a last record shorter than 16 bytes, the name inside it
      {"DELTAXYZW", 9, 56, 177, 0},  // the comparison would run past the array
      {"GAMMA", 5, 34, 177, 0},      // the array ends inside the name
      {"ALPHA", 5, 0, 177, 0},       // an empty array
      {"OMEGA", 5, 56, 177, 0},
  };
  for (const CASE& c : asCases) {
    SCOPED_TRACE(c.pcName);
    const void* pRecord = nullptr;
    EXPECT_EQ(FindRecordByName(aby.data(), c.dwArraySize, c.pcName, c.dwLength, &pRecord), c.iResult);
    if (c.iResult == 0) {
      EXPECT_EQ(pRecord, aby.data() + c.dwOffset);
    }
  }
  EXPECT_EQ(FindRecordByName(aby.data(), 56, "BETA", 4, nullptr), STATUS_NULL_PARAMETER);
  const void* pRecord = nullptr;
  EXPECT_EQ(FindRecordByName(nullptr, 0, "BETA", 4, &pRecord), STATUS_GENERAL_FAILURE);
}

TEST(RecordTableTest, MemoryOperationsAndTheModuleRecord) {
  BYTE aby[4] = {1, 2, 3, 4};
  EXPECT_EQ(ZYRDuplicateMem(aby, 0), nullptr);
  EXPECT_EQ(ZYRDuplicateMem(nullptr, 4), nullptr);
  BYTE* pbyCopy = static_cast<BYTE*>(ZYRDuplicateMem(aby, 4));
  ASSERT_NE(pbyCopy, nullptr);
  EXPECT_EQ(std::memcmp(pbyCopy, aby, 4), 0);
  EXPECT_EQ(ZYRZeroMem(pbyCopy, 4), pbyCopy);
  EXPECT_EQ(pbyCopy[0] | pbyCopy[1] | pbyCopy[2] | pbyCopy[3], 0);
  ZYRFree(pbyCopy);
  EXPECT_EQ(ZYRZeroMem(nullptr, 4), nullptr);

  MEM_MODULE sModule = {};
  ASSERT_EQ(InitMemModule(nullptr, &sModule), 0);
  EXPECT_EQ(sModule.dwVersion, 1u);
  EXPECT_EQ(std::string(sModule.acTag, 8), "MEM__MOD");
  BYTE abyTo[4] = {};
  EXPECT_EQ(sModule.pfnCopy(aby, 4, abyTo), 0);
  EXPECT_EQ(std::memcmp(abyTo, aby, 4), 0);
  ASSERT_EQ(ClearMemModule(&sModule), 0);
  EXPECT_EQ(sModule.dwVersion, 0u);
  EXPECT_EQ(sModule.pfnFind, nullptr);
  EXPECT_EQ(InitMemModule(nullptr, nullptr), STATUS_NULL_PARAMETER);
  EXPECT_EQ(ClearMemModule(nullptr), STATUS_NULL_PARAMETER);
}

}  // namespace
