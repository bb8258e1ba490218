// Both call paths against the simulated machine: what the firmware saw in its
// registers, what went to the POST port, and the waits on the virtual clock.
#include <cstring>

#include "SimSmi.h"
#include "generic/smi/dos/SmiCall.h"
#include "generic/smi/dos/SmiPort.h"
#include "sim/SimTestMachine.h"

namespace {

constexpr uint8_t DEFAULT_VALUE = 0xEF;

// A firmware that answers every function on the default port and value with
// AL 00h and marks the registers it gives back.
void InstallAnsweringFirmware() {
  SimRegisterSmiHandler({0xB2, DEFAULT_VALUE, std::nullopt, std::nullopt}, [](SIM_SMI_CALL& sCall) {
    MACHINE_SMI_REGS* p = sCall.pRegs;
    p->dwEax = 0xAB000000u | (p->dwEax & 0x0000FF00u);  // AL 00h, AH kept, upper half marked
    p->dwEcx = 0xC1C2C3C4u;
    p->dwEsi = 0x51515151u;
    p->dwEdi = 0xD1D1D1D1u;
    return true;
  });
}

const MACHINE_SMI_REGS& LastSmiIn() { return SimSmiLog().back().sRegsIn; }

class SmiCallTest : public SimTestMachine {
 protected:
  void SetUp() override {
    SimTestMachine::SetUp();
    SetSmiCmdPort(SMI_DEFAULT_PORT);
    SetSmiCmdValue(SMI_DEFAULT_VALUE);
    Open();
    InstallAnsweringFirmware();
    SimClearPortLogs();
    SimClearWaits();
  }

  // Puts known values in the processor's registers, as an earlier SMI would.
  void LeaveInProcessor(DWORD dwValue) {
    SMI_REGISTERS sRegs = {dwValue, dwValue, dwValue, (dwValue & 0xFFFF0000u) | 0xB2u,
                           (dwValue & 0xFFFF0000u) | 0x7F00u | DEFAULT_VALUE, dwValue};
    SmiRegisterCall(&sRegs);
    SimClearSmiLog();
  }
};

}  // namespace

TEST_F(SmiCallTest, StubLoadsOnlyItsRegistersAndLeavesTheRestAsTheProcessorHeldThem) {
  LeaveInProcessor(0x99887766u);
  ASSERT_EQ(OvrixSmi13h(0x1000, 0x2000, 0x5A), OVRIX_SUCCESS);
  const MACHINE_SMI_REGS& s = LastSmiIn();
  EXPECT_EQ(s.dwEsi, 0x1000u);
  EXPECT_EQ(s.dwEdi, 0x2000u);
  // CL alone was loaded: the upper bytes of ECX are the processor's.
  EXPECT_EQ(s.dwEcx, (0xC1C2C3C4u & 0xFFFFFF00u) | 0x5A);
  EXPECT_EQ(s.dwEbx, OVRIX_SIGNATURE);
  EXPECT_EQ(s.dwEax & 0xFFFFu, 0x13EFu);
  EXPECT_EQ(s.dwEdx & 0xFFFFu, 0xB2u);
  EXPECT_EQ(SimPostCodes(), std::vector<uint8_t>{0x63});
  EXPECT_EQ(SimWaits(), std::vector<uint32_t>{10000});
}

TEST_F(SmiCallTest, WriteStubCarriesTheForceFlagInTheUpperHalfOfEdx) {
  ASSERT_EQ(OvrixSmi15h(0x3000, 0x1000, 0x4000, 1), OVRIX_SUCCESS);
  EXPECT_EQ(LastSmiIn().dwEdx, 0x000100B2u);
  EXPECT_EQ(LastSmiIn().dwEcx, 0x1000u);
  EXPECT_EQ(SimPostCodes(), std::vector<uint8_t>{0x65});
}

TEST_F(SmiCallTest, FlashSettingsStubPostsTheStatusByteItself) {
  SimRegisterSmiHandler({0xB2, DEFAULT_VALUE, std::nullopt, 0x44}, [](SIM_SMI_CALL& sCall) {
    sCall.pRegs->dwEax = (sCall.pRegs->dwEax & 0xFFFFFF00u) | 0x2C;
    return true;
  });
  EXPECT_EQ(OvrixSmi44h(0x100, 0x200), 0x2C);
  EXPECT_EQ(SimPostCodes(), std::vector<uint8_t>{0x2C});
}

TEST_F(SmiCallTest, ThreeStubsDoNotWaitAndWriteNoPostCode) {
  DWORD dwEcx = 7, dwEdi = 0, dwEsi = 0;
  BYTE byCl = 0;
  OvrixSmi46h(1, 2, &dwEcx);
  OvrixSmi4Dh(3, &dwEcx, &dwEdi, &dwEsi);
  OvrixSmi51h(4, 5, 6, &byCl);
  EXPECT_TRUE(SimWaits().empty());
  EXPECT_TRUE(SimPostCodes().empty());
  EXPECT_EQ(SimSmiLog().size(), 3u);
}

TEST_F(SmiCallTest, StubsGiveBackOnlyTheirOutputs) {
  BYTE byAh = 0, byCh = 0, byCl = 0;
  ASSERT_EQ(OvrixSmi10h(0x5000, &byAh, &byCh, &byCl), OVRIX_SUCCESS);
  EXPECT_EQ(byAh, 0x10);  // the handler kept AH
  EXPECT_EQ(byCh, 0xC3);
  EXPECT_EQ(byCl, 0xC4);
  EXPECT_EQ(LastSmiIn().dwEcx, 0u);
  EXPECT_EQ(LastSmiIn().dwEsi, 0u);
  EXPECT_EQ(SimPostCodes(), std::vector<uint8_t>{0x60});

  // 4Ch gives back CL as the low byte of the ECX that was given in.
  DWORD dwEcx = 0;
  ASSERT_EQ(OvrixSmi4Ch(1, 0x11223344u, 2, &dwEcx, &byAh), OVRIX_SUCCESS);
  EXPECT_EQ(dwEcx, 0x112233C4u);

  // 4Dh takes ECX in and gives ECX, EDI and ESI back.
  DWORD dwEdi = 0, dwEsi = 0;
  dwEcx = 0x42;
  ASSERT_EQ(OvrixSmi4Dh(0x77, &dwEcx, &dwEdi, &dwEsi), OVRIX_SUCCESS);
  EXPECT_EQ(LastSmiIn().dwEcx, 0x42u);
  EXPECT_EQ(LastSmiIn().dwEdi, 0x77u);
  EXPECT_EQ(dwEcx, 0xC1C2C3C4u);
  EXPECT_EQ(dwEdi, 0xD1D1D1D1u);
  EXPECT_EQ(dwEsi, 0x51515151u);
}

TEST_F(SmiCallTest, StubsGoToTheFoundPortWithTheFoundValue) {
  SimRegisterSmiHandler({0x6A, 0x33, std::nullopt, std::nullopt}, [](SIM_SMI_CALL& sCall) {
    sCall.pRegs->dwEax &= 0xFFFFFF00u;
    return true;
  });
  SetSmiCmdPort(0x6A);
  SetSmiCmdValue(0x0133);  // only the low byte goes out
  EXPECT_EQ(OvrixSmi1Fh(5), OVRIX_SUCCESS);
  EXPECT_EQ(SimSmiLog().back().wPort, 0x6A);
  EXPECT_EQ(SimSmiLog().back().byValue, 0x33);
  EXPECT_TRUE(SimSmiLog().back().bTaken);
}

TEST_F(SmiCallTest, RegisterPathLoadsAllSixAndLeavesTheImageAsItFoundIt) {
  OvrixSmi22h(0x1234, 0x5678, nullptr);  // leaves its inputs and outputs in the image
  const SMI_REGISTER_IMAGE sBefore = g_sSmiRegs;
  SimClearPortLogs();
  SimClearWaits();

  SMI_REGISTERS sRegs = {};
  sRegs.dwEax = 0x1000u | DEFAULT_VALUE;
  sRegs.dwEbx = OVRIX_SIGNATURE;
  sRegs.dwEdx = 0xB2;
  sRegs.dwEsi = 0xA;
  sRegs.dwEdi = 0xB;
  sRegs.dwEcx = 0xC;
  EXPECT_EQ(SmiRegisterCallWithAuth(&sRegs) & 0xFF, OVRIX_SUCCESS);
  const MACHINE_SMI_REGS& s = LastSmiIn();
  EXPECT_EQ(s.dwEsi, 0xAu);
  EXPECT_EQ(s.dwEdi, 0xBu);
  EXPECT_EQ(s.dwEcx, 0xCu);
  EXPECT_EQ(s.dwEdx, 0xB2u);
  EXPECT_EQ(s.dwEbx, OVRIX_SIGNATURE);
  EXPECT_EQ(sRegs.dwEcx, 0xC1C2C3C4u);  // the record holds the firmware's registers
  EXPECT_EQ(sRegs.dwEsi, 0x51515151u);
  EXPECT_EQ(std::memcmp(&g_sSmiRegs, &sBefore, sizeof(sBefore)), 0);
  EXPECT_TRUE(SimPostCodes().empty());
  EXPECT_TRUE(SimWaits().empty());

  // A door's own signature goes out unchanged.
  sRegs = {0, 0, 0, 0xB2, 0x8300u | DEFAULT_VALUE, 0x12345678u};
  SmiRegisterCall(&sRegs);
  EXPECT_EQ(LastSmiIn().dwEbx, 0x12345678u);
}
