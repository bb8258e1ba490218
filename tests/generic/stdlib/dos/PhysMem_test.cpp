// Physical memory through the conventional selector and per-access mappings,
// against the simulated machine's memory.
#include <cstring>
#include <vector>

#include "MachineConst.h"
#include "Sim.h"
#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/smi/dos/HwDoors.h"
#include "generic/stdlib/dos/DosBrenoxCustomize.h"
#include "generic/stdlib/dos/DosBrenoxDpmi.h"
#include "sim/SimTestMachine.h"

namespace {

class PhysMemTest : public SimTestMachine {
 protected:
  void SetUp() override {
    SimTestMachine::SetUp();
    // Clears the call counts and refusals of earlier tests before the machine is opened.
    DpmiResetHost();
    Open();
  }
  void TearDown() override {
    // The leak checks come before the reset, which would otherwise wipe the counts they read.
    EXPECT_EQ(DpmiOpenMappingCount(), 0u) << "a mapping was left open";
    EXPECT_EQ(DpmiOpenDescriptorCount(), 0u) << "a descriptor was left allocated";
    DpmiResetHost();
    SimTestMachine::TearDown();
  }

  // Starts 3, 10, 17 and so on; as 7 is odd, 256 bytes in a row all differ before the pattern
  // repeats.
  static std::vector<BYTE> Pattern(DWORD dwSize) {
    std::vector<BYTE> aby(dwSize);
    for (DWORD i = 0; i < dwSize; i++) aby[i] = static_cast<BYTE>(i * 7 + 3);
    return aby;
  }
};

}  // namespace

// Every case writes, reads back and then looks at the machine's memory directly. For 0xF0000 with
// 0x20000 bytes, the first 0x10000 go through the conventional selector and the other 0x10000
// through the mapping.
TEST_F(PhysMemTest, RangesBelowAcrossAndAboveOneMegabyteUseOneMappingAtMost) {
  struct CASE {
    DWORD dwAddress, dwSize, dwMappings;
  } asCases[] = {
      {0xE0000, 0x20000, 0},     // ends exactly at 1 MB: conventional selector only
      {0xF0000, 0x20000, 1},     // crosses: one mapping of the part from 1 MB
      {0x100000, 0x1000, 1},     // starts at 1 MB
      {0x7F000000, 0x100, 1},
      {0x9000, 0, 0},            // nothing to touch
  };
  for (const CASE& c : asCases) {
    std::vector<BYTE> abyOut = Pattern(c.dwSize);
    DWORD dwMapsBefore = DpmiCallCount(DPMI_MAP);
    ASSERT_TRUE(ZYRWritePhyMem(c.dwAddress, 0, abyOut.data(), c.dwSize)) << std::hex << c.dwAddress;
    std::vector<BYTE> abyIn(c.dwSize, 0);
    ASSERT_TRUE(ZYRReadPhyMem(c.dwAddress, 0, abyIn.data(), c.dwSize));
    EXPECT_EQ(abyIn, abyOut) << std::hex << c.dwAddress;
    // Doubled because the count spans one write and one read, each making its own mapping.
    EXPECT_EQ(DpmiCallCount(DPMI_MAP) - dwMapsBefore, 2 * c.dwMappings) << std::hex << c.dwAddress;
    // A write and a read that share the same wrong address would still agree, so the bytes are
    // also fetched without the wrappers.
    std::vector<BYTE> abyDirect(c.dwSize, 0);
    ASSERT_TRUE(MachineReadPhys(c.dwAddress, abyDirect.data(), c.dwSize));
    EXPECT_EQ(abyDirect, abyOut) << "the bytes landed elsewhere";
  }
}

TEST_F(PhysMemTest, RangeRunningPastFourGigabytesIsRefusedNotWrapped) {
  BYTE abyLow[16] = {};
  ASSERT_TRUE(MachineWritePhys(0, abyLow, sizeof(abyLow)));
  BYTE abyData[32];
  for (BYTE& by : abyData) by = 0x5A;
  // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, so a wrapped write would put 5Ah into the first 16 bytes
  // of memory.
  EXPECT_FALSE(ZYRWritePhyMem(0xFFFFFFF0u, 0, abyData, sizeof(abyData)));
  EXPECT_FALSE(ZYRReadPhyMem(0xFFFFFFF0u, 0, abyData, 0x20));
  // Starts with EEh so that the 0 checked below has to come from memory.
  BYTE abyBack[16] = {0xEE};
  ASSERT_TRUE(MachineReadPhys(0, abyBack, sizeof(abyBack)));
  EXPECT_EQ(abyBack[0], 0) << "the write wrapped into low memory";
  // The flash window's last byte, ending exactly at 4 GB, is reachable.
  BYTE byTop = 0;
  EXPECT_TRUE(ZYRReadPhyMem(0xFFFFFFFFu, 0, &byTop, 1));
  EXPECT_EQ(byTop, 0xFF);
}

TEST_F(PhysMemTest, RefusedDescriptorLeavesTheBufferUntouchedAndSaysSoEvenWithoutDebug) {
  SetDebugMode(0);
  SimStartScreenCapture();
  std::vector<BYTE> abyBuffer(0x20000, 0xC3);
  DpmiRefuseNext(DPMI_ALLOC_DESCRIPTOR, 1);
  // The first 0x10000 bytes lie below 1 MB and need no mapping, yet not even they may arrive when
  // the upper part fails.
  EXPECT_FALSE(ZYRReadPhyMem(0xF0000, 0, abyBuffer.data(), 0x20000));
  EXPECT_EQ(abyBuffer[0], 0xC3);
  EXPECT_EQ(abyBuffer[0x1FFFF], 0xC3);
  EXPECT_NE(SimScreenText().find("Error: AllocateLDTDescriptor\n"), std::string::npos);
  SimStopScreenCapture();
}

TEST_F(PhysMemTest, EveryRefusedHostStepFailsTheAccessAndReleasesWhatWasMade) {
  // The address is above 1 MB, so the access passes through each of the four services. A refusal
  // at a later step has to undo the earlier ones.
  for (DPMI_SERVICE eService : {DPMI_MAP, DPMI_ALLOC_DESCRIPTOR, DPMI_SET_BASE, DPMI_SET_LIMIT}) {
    SimStartScreenCapture();
    BYTE abyBuffer[8] = {};
    DpmiRefuseNext(eService, 1);
    EXPECT_FALSE(ZYRReadPhyMem(0x200000, 0, abyBuffer, sizeof(abyBuffer))) << eService;
    EXPECT_EQ(DpmiOpenMappingCount(), 0u) << eService;
    EXPECT_EQ(DpmiOpenDescriptorCount(), 0u) << eService;
    SimStopScreenCapture();
    // The refusal was good for one call, so the same access now succeeds if nothing was left in a
    // bad state.
    EXPECT_TRUE(ZYRReadPhyMem(0x200000, 0, abyBuffer, sizeof(abyBuffer))) << "the next access works again";
  }
}

TEST_F(PhysMemTest, HeapCopyOfAPhysicalRange) {
  const BYTE abyText[] = "RSD PTR ";
  ASSERT_TRUE(MachineWritePhys(0x7F000010, abyText, 8));
  // A start value other than null shows that the pointer really is replaced.
  void* pCopy = reinterpret_cast<void*>(0x1);
  ASSERT_EQ(ZYRMapPhyMem(0x7F000010, &pCopy, 8), 0);
  EXPECT_EQ(std::string(static_cast<char*>(pCopy), 8), "RSD PTR ");
  EXPECT_EQ(ZYRUnmapPhyMem(pCopy), 0);
  EXPECT_EQ(ZYRUnmapPhyMem(nullptr), 0);

  // Holds a recognisable address, since a failed copy must leave the caller's pointer as it was.
  void* pKept = &pCopy;
  EXPECT_EQ(ZYRMapPhyMem(0xFFFFFFF0u, &pKept, 0x20), 177);
  EXPECT_EQ(pKept, static_cast<void*>(&pCopy)) << "the caller's pointer changed on failure";
}

TEST_F(PhysMemTest, CpuIdGivesTheVendorInTheRegistersAndAlwaysReturnsNotFound) {
  std::string sError;
  ASSERT_TRUE(SimCreateMachine(m_sRoot + "/amd", {"cpu.vendor=AuthenticAMD"}, &sError)) << sError;
  ASSERT_TRUE(SimOpenMachine(m_sRoot + "/amd", &sError)) << sError;
  DWORD adwRegs[4] = {};
  // The result is 16 even though the registers are filled in, so a caller has to look at the
  // registers and not at the result.
  EXPECT_EQ(ZYRCpuId(0, 0, 0, adwRegs), 16);
  char acVendor[13] = {};
  // The vendor text is spread over EBX, EDX and ECX in that order, hence the indexes 1, 3, 2.
  std::memcpy(acVendor, &adwRegs[1], 4);
  std::memcpy(acVendor + 4, &adwRegs[3], 4);
  std::memcpy(acVendor + 8, &adwRegs[2], 4);
  EXPECT_STREQ(acVendor, "AuthenticAMD");
  EXPECT_EQ(adwRegs[0], 0x16u);
}
