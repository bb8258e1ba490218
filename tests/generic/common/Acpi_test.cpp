// The ACPI tables of the simulated firmware found, walked and searched.
#include <string>
#include <vector>

#include "SimAcpi.h"
#include "generic/common/Acpi.h"
#include "generic/stdlib/dos/DosBrenoxDpmi.h"
#include "sim/SimTestMachine.h"

namespace {

// Besides building on the simulated machine, this fixture checks every test for leaks: whatever
// the ACPI code opened through DPMI must be closed again when the test ends.
class AcpiTest : public SimTestMachine {
 protected:
  void TearDown() override {
    // Both counts are read before the base class tears the machine down. A test that gets a table
    // record back therefore has to hand it to FreeACPITables first, and a failed InitACPITables
    // has to clean up after itself.
    EXPECT_EQ(DpmiOpenMappingCount(), 0u);
    EXPECT_EQ(DpmiOpenDescriptorCount(), 0u);
    SimTestMachine::TearDown();
  }

  // Reads the signatures by index from 0 up to the count, so comparing the result checks the order
  // of the tables as well as which ones were found.
  static std::vector<std::string> Signatures(const ACPI_INFO* pInfo) {
    std::vector<std::string> as;
    for (int i = 0; i < GetAcpiTableCount(pInfo); i++) as.push_back(GetAcpiTableSignature(pInfo, i));
    return as;
  }
};

using STRINGS = std::vector<std::string>;

}  // namespace

TEST_F(AcpiTest, RootTableEntriesFollowedByTheFacsAndDsdtOfTheFacp) {
  // One simulated machine per case: the settings it is built with, whether its XSDT or its RSDT is
  // to be used, and the signatures expected in index order.
  struct CASE {
    const char* pcWhat;
    STRINGS asSettings;
    bool bXsdt;
    STRINGS asTables;
  } asCases[] = {
      {"revision 2 with XSDT", {"acpi.ovri=1"}, true, {"FACP", "FACS", "DSDT", "OVRI"}},
      {"revision 0: RSDT, though bytes 24-31 are not 0", {"acpi.revision=0"}, false, {"FACP", "FACS", "DSDT"}},
      {"no XSDT", {"acpi.xsdt=0"}, false, {"FACP", "FACS", "DSDT"}},
      {"ACPI 1.0 FACP of 116 bytes", {"acpi.facplength=116"}, true, {"FACP", "FACS", "DSDT"}},
      {"DSDT unreadable: its slot goes to the next entry", {"acpi.dsdt=0", "acpi.ovri=1"}, true, {"FACP", "FACS", "OVRI"}},
  };
  int iMachine = 0;
  for (const CASE& c : asCases) {
    // The test builds several machines, so each gets its own directory: m0, m1 and so on.
    std::string sDir = m_sRoot + "/m" + std::to_string(iMachine++), sError;
    ASSERT_TRUE(SimCreateMachine(sDir, c.asSettings, &sError)) << sError;
    ASSERT_TRUE(SimOpenMachine(sDir, &sError)) << sError;
    ACPI_INFO* pInfo = InitACPITables();
    ASSERT_NE(pInfo, nullptr) << c.pcWhat;
    EXPECT_EQ(pInfo->dwRsdpAddress, SimAcpiTableAddress("RSD PTR ")) << c.pcWhat;
    // Exactly one of the two root table pointers may be set. Code that walks the entries can tell
    // from it which of the two tables it has.
    EXPECT_EQ(pInfo->pbyXsdt != nullptr, c.bXsdt) << c.pcWhat;
    EXPECT_EQ(pInfo->pbyRsdt != nullptr, !c.bXsdt) << c.pcWhat;
    EXPECT_EQ(Signatures(pInfo), c.asTables) << c.pcWhat;
    // Index 1 is the FACS in all these cases. It has no entry of its own in the root table, so its
    // address has to come out of the FACP.
    EXPECT_EQ(GetAcpiTableAddress(pInfo, 1), SimAcpiTableAddress(c.asTables[1])) << c.pcWhat;
    FreeACPITables(pInfo);
  }
}

TEST_F(AcpiTest, UnreadableFacsOrMissingRootPointerGivesNoTables) {
  // OVRI is present in each case, so the -1 below comes from the failed setup and not from a
  // missing OVRI table. Compare the unreadable DSDT above, which costs one slot while the rest of
  // the list survives.
  for (const char* pcSetting : {"acpi.facs=0", "acpi.rsdp=0", "acpi.badchecksum=RSDP"}) {
    std::string sDir = m_sRoot + "/" + pcSetting, sError;
    ASSERT_TRUE(SimCreateMachine(sDir, {pcSetting, "acpi.ovri=1"}, &sError)) << sError;
    ASSERT_TRUE(SimOpenMachine(sDir, &sError)) << sError;
    EXPECT_EQ(InitACPITables(), nullptr) << pcSetting;
    // Recognisable start values show that a failed search leaves the caller's address alone.
    DWORD dwAddress = 0x1234, dwSize = 0x5678;
    EXPECT_EQ(GetReservedMemAcpi(&dwAddress, &dwSize), -1) << pcSetting;
    EXPECT_EQ(dwAddress, 0x1234u);
  }
}

TEST_F(AcpiTest, RootPointerWithABadChecksumIsSkippedAndTheSearchGoesOn) {
  Open();
  // 36 bytes is the whole revision 2 root pointer. The RSDT address starts at byte 16, so flipping
  // one bit there spoils the address and shifts the byte sum by 64, which cannot be 0 modulo 256.
  std::vector<BYTE> abyRsdp(36);
  ASSERT_TRUE(MachineReadPhys(SimAcpiTableAddress("RSD PTR "), abyRsdp.data(), 36));
  abyRsdp[16] ^= 0x40;  // a stale copy lower down: wrong sum, wrong RSDT
  // The address is a multiple of 16, where a root pointer may stand, so the search does meet this
  // copy.
  ASSERT_TRUE(MachineWritePhys(0xE0400, abyRsdp.data(), 36));
  ACPI_INFO* pInfo = InitACPITables();
  ASSERT_NE(pInfo, nullptr);
  EXPECT_EQ(pInfo->dwRsdpAddress, SimAcpiTableAddress("RSD PTR "));
  FreeACPITables(pInfo);
}

TEST_F(AcpiTest, XsdtAddressThatHoldsAnRsdtIsUsedAsAnRsdt) {
  Open();
  DWORD dwRsdt = SimAcpiTableAddress("RSDT");
  // The XSDT address starts at byte 24 of the root pointer; its low four bytes are replaced. That
  // lies outside the first 20 bytes, so the checksum over those still holds.
  ASSERT_TRUE(MachineWritePhys(SimAcpiTableAddress("RSD PTR ") + 24, &dwRsdt, 4));
  ACPI_INFO* pInfo = InitACPITables();
  ASSERT_NE(pInfo, nullptr);
  // Which pointer gets set follows from the signature found at the address, not from the field the
  // address was read from.
  EXPECT_NE(pInfo->pbyRsdt, nullptr);
  EXPECT_EQ(pInfo->pbyXsdt, nullptr);
  FreeACPITables(pInfo);
}

TEST_F(AcpiTest, OvriTableNamesTheBufferUnlessTruncated) {
  struct CASE {
    STRINGS asSettings;
    int iResult;
    // Has a meaning only where iResult is 0; the loop leaves the other cases before the size is
    // looked at.
    bool bSizeZero;
  } asCases[] = {
      {{"acpi.ovri=1"}, 0, false},
      {{"acpi.ovri=1", "acpi.ovribuffersize=0"}, 0, true},  // found; the buffer choice does not use it
      {{"acpi.ovri=1", "acpi.ovrilength=48"}, -1, false},   // too short to hold the address
      {{"acpi.ovri=0"}, -1, false},
  };
  int iMachine = 0;
  for (const CASE& c : asCases) {
    std::string sDir = m_sRoot + "/m" + std::to_string(iMachine++), sError;
    ASSERT_TRUE(SimCreateMachine(sDir, c.asSettings, &sError)) << sError;
    ASSERT_TRUE(SimOpenMachine(sDir, &sError)) << sError;
    DWORD dwAddress = 0, dwSize = 0;
    // iMachine has already been advanced here, so a failure message showing 1 belongs to the first
    // case, in directory m0.
    ASSERT_EQ(GetReservedMemAcpi(&dwAddress, &dwSize), c.iResult) << iMachine;
    if (c.iResult != 0) continue;
    EXPECT_EQ(dwAddress, SimAcpiOvriBufferAddress());
    EXPECT_EQ(dwSize, c.bSizeZero ? 0u : 0x10000u);
  }
}

TEST_F(AcpiTest, ChecksumsOfTheTablesAndTheSleepPackageOfTheDsdt) {
  // The FACP with the wrong sum must still be listed: InitACPITables does not drop it, and a
  // caller that cares has to run AcpiChecksum itself.
  Open({"acpi.badchecksum=FACP"});
  ACPI_INFO* pInfo = InitACPITables();
  ASSERT_NE(pInfo, nullptr);
  for (const char* pcSignature : {"FACP", "DSDT"}) {
    DWORD dwLength = 0;
    const BYTE* pbyTable = GetAcpiTableRawData(pInfo, pcSignature, &dwLength);
    ASSERT_NE(pbyTable, nullptr);
    EXPECT_EQ(AcpiChecksum(pbyTable, dwLength, ACPI_CHECKSUM_8BIT), std::string(pcSignature) != "FACP") << pcSignature;
  }
  EXPECT_TRUE(AcpiChecksum(pInfo->pbyRsdp, ACPI_RSDP_V2_SIZE, ACPI_CHECKSUM_8BIT));
  // Kind 3 is not the 8-bit sum, and the answer is false even though the root pointer was good
  // enough for InitACPITables to accept.
  EXPECT_FALSE(AcpiChecksum(pInfo->pbyRsdp, ACPI_RSDP_V1_SIZE, 3));
  DWORD dwLength = 0;
  const BYTE* pbyDsdt = GetAcpiTableRawData(pInfo, "DSDT", &dwLength);
  BYTE bySlpTyp = 0;
  EXPECT_TRUE(GetAcpiSleepTypeValue(pbyDsdt, dwLength, "_S5", &bySlpTyp));
  EXPECT_EQ(bySlpTyp, 5);
  // A missing sleep package also overwrites the output: the 5 left from _S5 becomes 0xFF, so an
  // old value cannot pass for the new one.
  EXPECT_FALSE(GetAcpiSleepTypeValue(pbyDsdt, dwLength, "_S4", &bySlpTyp));
  EXPECT_EQ(bySlpTyp, 0xFF);
  FreeACPITables(pInfo);
}
