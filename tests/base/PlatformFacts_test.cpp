// Facts about the machine and the image: plain DOS, the vendor id, secure and
// ME-only images, the ACPI OEM id, and physical memory through the host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/LogFile.h"
#include "base/Message.h"
#include "base/PlatformFacts.h"
#include "engine/image/BiosOnlyImage.h"
#include "generic/stdlib/dos/DosBrenoxDpmi.h"
#include "sim/SimTestMachine.h"
#include "support/TempDir.h"

namespace {

class PlatformFactsTest : public SimTestMachine {
 protected:
  void SetUp() override {
    SimTestMachine::SetUp();
    ResetPlatformFacts();
    DpmiResetHost();
  }
  void TearDown() override {
    ResetPlatformFacts();
    DpmiResetHost();
    SimTestMachine::TearDown();
  }
};

const BYTE SECURE_SIGNATURE[] = {'$',  'Y',  'R',  'M',  0x33, 0x38, 0xA1, 0xDD, 0x42, 0xC3,
                                 0xAE, 0x4E, 0xB5, 0xC9, 0xC2, 0xD7, 0xD6, 0x13, 0xDB, 0xB8};

void Put(std::vector<BYTE>* pabyImage, size_t nOffset, const void* pData, size_t nLength) {
  if (pabyImage->size() < nOffset + nLength) pabyImage->resize(nOffset + nLength, 0);
  std::memcpy(pabyImage->data() + nOffset, pData, nLength);
}

// A section header with its size 20 bytes after the signature.
void PutSection(std::vector<BYTE>* pabyImage, size_t nOffset, const char* pcSignature, DWORD dwSize) {
  Put(pabyImage, nOffset, pcSignature, 16);
  BYTE abySize[4] = {BYTE(dwSize), BYTE(dwSize >> 8), BYTE(dwSize >> 16), BYTE(dwSize >> 24)};
  Put(pabyImage, nOffset + 20, abySize, 4);
}

TEST_F(PlatformFactsTest, OnlyTheDosBoxIsNotPlainDos) {
  const std::vector<std::pair<std::string, bool>> asCases = {{"5.50", false}, {"5.00", true}, {"7.10", true}};
  for (const auto& [sVersion, bPure] : asCases) {
    SCOPED_TRACE(sVersion);
    SimResetMachine();
    std::filesystem::remove_all(m_sDir);
    Open({"dos.version=" + sVersion});
    EXPECT_EQ(IsPureDos(), bPure);
  }
}

TEST_F(PlatformFactsTest, VendorIdIsTheDefaultUntilSet) {
  EXPECT_EQ(GetVendorId(), 0x1656);
  EXPECT_TRUE(IsVendorId(0x1656));
  EXPECT_FALSE(IsVendorId(VENDOR_ID_TORVEX));
  SetVendorId(VENDOR_ID_TORVEX);
  EXPECT_TRUE(IsVendorId(VENDOR_ID_TORVEX));
  const WORD awIds[] = {VENDOR_ID_KELM, VENDOR_ID_QUENDA, VENDOR_ID_TORVEX, VENDOR_ID_OEM4, VENDOR_ID_OEM5};
  for (size_t i = 0; i < std::size(awIds); ++i) {
    for (size_t j = i + 1; j < std::size(awIds); ++j) EXPECT_NE(awIds[i], awIds[j]);
  }
}

TEST_F(PlatformFactsTest, SecureFlashModeNeedsBothTheImageAndTheFirmware) {
  EXPECT_FALSE(IsSecureFlashMode());
  g_bSecureImage = 1;
  EXPECT_FALSE(IsSecureFlashMode());
  SetSecureFlashSupported(1);
  EXPECT_TRUE(IsSecureFlashMode());
}

struct SECURE_CASE {
  const char* pcName;
  std::vector<BYTE> abyImage;
  bool bSecure;
  BYTE bMeOnly;
  int iPosition;
};

std::vector<SECURE_CASE> SecureCases() {
  std::vector<SECURE_CASE> asCases;
  {
    std::vector<BYTE> ab(0x40, 0);
    Put(&ab, 0x10, SECURE_SIGNATURE, sizeof(SECURE_SIGNATURE));
    PutSection(&ab, 0x100, "$_ZUPACK_BIOSIMG", 0);
    PutSection(&ab, 0x200, "$_ZUPACK_ME_IMG_", 0x1000);
    asCases.push_back({"EmptyBiosAndAnMeImageIsMeOnly", ab, true, 1, 0x200});
  }
  {
    std::vector<BYTE> ab(0x40, 0);
    Put(&ab, 0x10, SECURE_SIGNATURE, sizeof(SECURE_SIGNATURE));
    PutSection(&ab, 0x100, "$_ZUPACK_BIOSIMG", 0x800);
    PutSection(&ab, 0x200, "$_ZUPACK_ME_IMG_", 0x1000);
    asCases.push_back({"ABiosImageIsNotMeOnly", ab, true, 0, 0x100});
  }
  {
    std::vector<BYTE> ab(0x40, 0);
    PutSection(&ab, 0x100, "$_ZUPACK_BIOSIMG", 0x800);
    asCases.push_back({"NoSignatureNoSecureImage", ab, false, 0, 0x7777});
  }
  {
    // The size field would end 2 bytes past the image.
    std::vector<BYTE> ab(0x40, 0);
    Put(&ab, 0x10, SECURE_SIGNATURE, sizeof(SECURE_SIGNATURE));
    Put(&ab, 0x100, "$_ZUPACK_BIOSIMG", 16);
    ab.resize(0x100 + 22);
    asCases.push_back({"ATruncatedSectionIsAbsent", ab, true, 0, -1});
  }
  return asCases;
}

TEST_F(PlatformFactsTest, SecureImageKinds) {
  for (const SECURE_CASE& sCase : SecureCases()) {
    SCOPED_TRACE(sCase.pcName);
    BYTE bMeOnly = 0;
    int iPosition = 0x7777;
    EXPECT_EQ(IsSecureImageCheck(sCase.abyImage.data(), static_cast<DWORD>(sCase.abyImage.size()), &bMeOnly,
                                 &iPosition),
              sCase.bSecure);
    EXPECT_EQ(bMeOnly, sCase.bMeOnly);
    EXPECT_EQ(iPosition, sCase.iPosition);
  }
}

TEST_F(PlatformFactsTest, CheckSecureImageReadsTheFileAndTheDriverName) {
  Open();
  std::vector<BYTE> ab(0x40, 0);
  Put(&ab, 0x10, SECURE_SIGNATURE, sizeof(SECURE_SIGNATURE));
  PutSection(&ab, 0x100, "$_ZUPACK_BIOSIMG", 0x10);
  std::string sDriver = "I#EFI#DRV_ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // longer than the name buffer
  Put(&ab, 0x300, sDriver.data(), sDriver.size());
  std::string sPath = m_sRoot + "/secure.bin";
  WriteWholeFile(sPath, std::string(ab.begin(), ab.end()));

  EXPECT_TRUE(CheckSecureImage(sPath.c_str(), &g_bEfiDrvFound, g_acEfiDrvName, &g_bSecureImage, nullptr, 0,
                               &g_bMeOnlyImage));
  EXPECT_EQ(g_bSecureImage, 1);
  EXPECT_EQ(g_bEfiDrvFound, 1);
  EXPECT_STREQ(g_acEfiDrvName, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(g_bMeOnlyImage, 0);

  EXPECT_FALSE(CheckSecureImage((m_sRoot + "/missing.bin").c_str(), &g_bEfiDrvFound, g_acEfiDrvName,
                                &g_bSecureImage, nullptr, 0, &g_bMeOnlyImage));
  EXPECT_EQ(g_bSecureImage, 0);
}

TEST_F(PlatformFactsTest, NoImageIsBiosOnlyWithoutThePlatformRegionMap) {
  Open();
  std::string sPath = m_sRoot + "/plain.bin";
  WriteWholeFile(sPath, std::string(0x1000, '\xAA'));
  EXPECT_FALSE(CheckBiosOnlyImage(sPath.c_str(), nullptr, 0));
  EXPECT_FALSE(IsBiosOnlyImage());
}

void WriteRsdp(DWORD dwAddress, const char* pcOemId) {
  char acRsdp[20] = "RSD PTR ";
  std::memcpy(acRsdp + 9, pcOemId, 6);
  ASSERT_TRUE(MachineWritePhys(dwAddress, acRsdp, sizeof(acRsdp)));
}

TEST_F(PlatformFactsTest, SpecialOemIdOfTheRootPointer) {
  const std::vector<std::pair<std::vector<std::string>, bool>> asCases = {
      {{}, false},
      {{"acpi.oemid=TORVEX"}, true},
      // Below F0000h the search does not look.
      {{"acpi.oemid=TORVEX", "acpi.rsdpaddress=0xE0100"}, false},
  };
  for (const auto& [asSettings, bSpecial] : asCases) {
    SCOPED_TRACE(asSettings.empty() ? "default" : asSettings.back());
    SimResetMachine();
    std::filesystem::remove_all(m_sDir);
    Open(asSettings);
    EXPECT_EQ(IsSpecialAcpiOemId(), bSpecial);
  }
}

TEST_F(PlatformFactsTest, SpecialOemIdAtAnyBytePositionAndTheFirstPointerDecides) {
  Open({"acpi.rsdp=0"});
  EXPECT_FALSE(IsSpecialAcpiOemId());
  WriteRsdp(0xF1233, "TORVEX");
  EXPECT_TRUE(IsSpecialAcpiOemId());
  WriteRsdp(0xF0101, "OTHER ");
  EXPECT_FALSE(IsSpecialAcpiOemId());
}

TEST_F(PlatformFactsTest, AccessAcrossOneMegabyteSplitsBetweenSelectorAndMapping) {
  Open();
  BYTE abyWritten[32];
  for (int i = 0; i < 32; ++i) abyWritten[i] = static_cast<BYTE>(0x40 + i);
  ASSERT_TRUE(AccessPhysicalMemory(false, 0xFFFF0, abyWritten, sizeof(abyWritten)));
  EXPECT_EQ(DpmiCallCount(DPMI_MAP), 1u);
  BYTE abyRead[32] = {0};
  ASSERT_TRUE(AccessPhysicalMemory(true, 0xFFFF0, abyRead, sizeof(abyRead)));
  EXPECT_EQ(std::memcmp(abyRead, abyWritten, sizeof(abyRead)), 0);
  BYTE abyHigh[16] = {0};
  ASSERT_TRUE(MachineReadPhys(0x100000, abyHigh, sizeof(abyHigh)));
  EXPECT_EQ(std::memcmp(abyHigh, abyWritten + 16, sizeof(abyHigh)), 0);
  EXPECT_EQ(DpmiOpenMappingCount(), 0u);
  EXPECT_EQ(DpmiOpenDescriptorCount(), 0u);
}

TEST_F(PlatformFactsTest, AccessFailsWithMessage5WhenTheHostRefuses) {
  Open();
  SimStartScreenCapture();
  BYTE abyRead[4] = {0};
  DpmiRefuseNext(DPMI_ALLOC_DESCRIPTOR, 1);
  EXPECT_FALSE(AccessPhysicalMemory(true, 0x200000, abyRead, sizeof(abyRead)));
  EXPECT_FALSE(AccessPhysicalMemory(true, 0xFFFFFFFE, abyRead, sizeof(abyRead)));
  SimStopScreenCapture();
  std::string sText = g_sMessageTable[MessageNumber::MESSAGE_ALLOC_PHY_MEM_FAILED].acText;
  std::string sScreen = SimScreenText();
  size_t nFirst = sScreen.find(sText);
  ASSERT_NE(nFirst, std::string::npos) << sScreen;
  EXPECT_NE(sScreen.find(sText, nFirst + 1), std::string::npos) << sScreen;
  EXPECT_EQ(DpmiOpenMappingCount(), 0u);
}

TEST_F(PlatformFactsTest, MapPhysicalAddressStartsAtTheFourMegabyteBoundary) {
  Open();
  const char acMarker[] = "marker";
  ASSERT_TRUE(MachineWritePhys(0x00C01000, acMarker, sizeof(acMarker)));
  BYTE* pbyMapped = MapPhysicalAddress(0x00C01000, 0x2000);
  ASSERT_NE(pbyMapped, nullptr);
  EXPECT_EQ(std::memcmp(pbyMapped, acMarker, sizeof(acMarker)), 0);
  // The window reaches back to the 4 MB boundary: 1000h bytes before the address.
  pbyMapped[-0x1000] = 0x5A;
  pbyMapped[0x0FFF] = 0xA5;
  ASSERT_TRUE(FlushPhysicalAddressMap(pbyMapped));
  BYTE byValue = 0;
  ASSERT_TRUE(MachineReadPhys(0x00C00000, &byValue, 1));
  EXPECT_EQ(byValue, 0x5A);
  ASSERT_TRUE(MachineReadPhys(0x00C01FFF, &byValue, 1));
  EXPECT_EQ(byValue, 0xA5);

  // 20 MB from FFC00000h would cross 4 GB.
  EXPECT_EQ(MapPhysicalAddress(0xFFC01000, 0x1400000), nullptr);
  DpmiRefuseNext(DPMI_MAP, 1);
  EXPECT_EQ(MapPhysicalAddress(0x00C01000, 0x2000), nullptr);
}

TEST_F(PlatformFactsTest, ProbeSmi74WritesTheStatusPortAndTheCommand) {
  Open();
  SimClearPortLogs();
  ProbeSwSmi74();
  const std::vector<SIM_PORT_ACCESS>& asLog = SimPortLog();
  ASSERT_GE(asLog.size(), 3u);
  EXPECT_EQ(asLog[0].wPort, 0xB3);
  EXPECT_FALSE(asLog[0].bIn);
  EXPECT_EQ(asLog[0].dwValue, 0xFFu);
  EXPECT_EQ(asLog[1].dwValue, 0x74u);
  EXPECT_TRUE(asLog.back().bIn);
  EXPECT_EQ(asLog.back().wPort, 0xB3);
}

}  // namespace
