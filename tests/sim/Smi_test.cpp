#include <cstring>

#include "SimSmi.h"
#include "SimTestMachine.h"

namespace {

constexpr uint32_t SIGNATURE_ZYR = SimSignatureHighFirst("$ZYR");
constexpr uint32_t SIGNATURE_PDR = SimSignatureLowFirst("$PDR");

MACHINE_SMI_REGS Loaded(uint8_t byAl, uint8_t byAh, uint32_t dwEbx) {
  return {0x1111, 0x2222, 0x3333, 0x00B2, uint32_t{byAh} << 8 | byAl, dwEbx};
}

bool SameRegs(const MACHINE_SMI_REGS& sA, const MACHINE_SMI_REGS& sB) { return std::memcmp(&sA, &sB, sizeof(sA)) == 0; }

// Each handler answers with its own mark in ECX.
SIM_SMI_HANDLER Marking(uint32_t dwMark) {
  return [dwMark](SIM_SMI_CALL& sCall) {
    sCall.pRegs->dwEcx = dwMark;
    return true;
  };
}

}  // namespace

using SmiTest = SimTestMachine;

TEST_F(SmiTest, AnSmiNoHandlerTakesLeavesEveryRegisterAsLoaded) {
  Open();
  SimRegisterSmiHandler({0xB2, 0xE2, SIGNATURE_ZYR, 0x10}, Marking(1));
  MACHINE_SMI_REGS sRegs = Loaded(0xE2, 0x7E, SIGNATURE_ZYR);  // a function no firmware part answers
  const MACHINE_SMI_REGS sLoaded = sRegs;
  MachineSmi(0xB2, 0xE2, &sRegs);
  EXPECT_TRUE(SameRegs(sRegs, sLoaded));
  ASSERT_EQ(SimSmiLog().size(), 1u);
  EXPECT_FALSE(SimSmiLog()[0].bTaken);
  EXPECT_EQ(SimSmiLog()[0].byValue, 0xE2);
  EXPECT_TRUE(SameRegs(SimSmiLog()[0].sRegsIn, sLoaded));
}

// Door command bytes collide with function numbers: AL=53h with "$PDR" is the
// HDCP door, never function 53h of the interface.
TEST_F(SmiTest, HandlerIsChosenByPortThenAlThenSignatureBeforeAh) {
  Open({"hdcp.present=0"});  // the test registers its own "$PDR" door
  SimRegisterSmiHandler({0xB2, 0xE2, std::nullopt, 0x7D}, Marking(1));        // function 7Dh, any token
  SimRegisterSmiHandler({0xB2, 0xE2, SIGNATURE_ZYR, std::nullopt}, Marking(2));  // any function with "$ZYR"
  SimRegisterSmiHandler({0xB2, 0x53, SIGNATURE_PDR, std::nullopt}, Marking(3));  // the HDCP door
  SimRegisterSmiHandler({0xB2, 0xE2, std::nullopt, std::nullopt}, Marking(4));
  SimRegisterSmiHandler({0x60, 0xE2, std::nullopt, std::nullopt}, Marking(5));
  struct CASE {
    uint16_t wPort;
    uint8_t byAl, byAh;
    uint32_t dwEbx, dwExpectedMark;
  } asCases[] = {
      {0xB2, 0xE2, 0x7D, SIGNATURE_ZYR, 2},  // the signature outranks the function number
      {0xB2, 0xE2, 0x7D, 0xCAFE0001, 1},     // a session token: the function number decides
      {0xB2, 0xE2, 0x10, 0xCAFE0001, 4},
      {0xB2, 0x53, 0x53, SIGNATURE_PDR, 3},
      {0xB2, 0x53, 0x53, SIGNATURE_ZYR, 0x3333},  // AL 53h without "$PDR": nobody
      {0x60, 0xE2, 0x7D, SIGNATURE_ZYR, 5},
      {0x61, 0xE2, 0x7D, SIGNATURE_ZYR, 0x3333},
  };
  for (const CASE& sCase : asCases) {
    MACHINE_SMI_REGS sRegs = Loaded(sCase.byAl, sCase.byAh, sCase.dwEbx);
    MachineSmi(sCase.wPort, sCase.byAl, &sRegs);
    EXPECT_EQ(sRegs.dwEcx, sCase.dwExpectedMark) << std::hex << "port " << sCase.wPort << " AL " << int{sCase.byAl}
                                                 << " AH " << int{sCase.byAh} << " EBX " << sCase.dwEbx;
  }
}

TEST_F(SmiTest, ADecliningHandlerPassesTheLoadedRegistersToTheNext) {
  Open();
  SimRegisterSmiHandler({0xB2, 0xE2, SIGNATURE_ZYR, std::nullopt}, [](SIM_SMI_CALL& sCall) {
    sCall.pRegs->dwEsi = 0xBAD;  // scribbles, then declines
    return false;
  });
  uint32_t dwSeenEsi = 0;
  SimRegisterSmiHandler({0xB2, 0xE2, std::nullopt, std::nullopt}, [&dwSeenEsi](SIM_SMI_CALL& sCall) {
    dwSeenEsi = sCall.pRegs->dwEsi;
    return true;
  });
  MACHINE_SMI_REGS sRegs = Loaded(0xE2, 0x7E, SIGNATURE_ZYR);  // a function no firmware part answers
  MachineSmi(0xB2, 0xE2, &sRegs);
  EXPECT_EQ(dwSeenEsi, 0x1111u);
  EXPECT_TRUE(SimSmiLog().back().bTaken);
}

TEST_F(SmiTest, OutToTheSmiPortIsAnSmiWithOnlyAlLoaded) {
  Open({"smi.port=0x60"});
  MACHINE_SMI_REGS sSeen{};
  SimRegisterSmiHandler({0x60, 0x74, std::nullopt, std::nullopt}, [&sSeen](SIM_SMI_CALL& sCall) {
    sSeen = *sCall.pRegs;
    return true;
  });
  MachinePortOut(0xB2, 0x74, 1);  // not this machine's SMI port
  EXPECT_TRUE(SimSmiLog().empty());
  MachinePortOut(0x60, 0x74, 1);
  ASSERT_EQ(SimSmiLog().size(), 1u);
  EXPECT_TRUE(SimSmiLog()[0].bTaken);
  MACHINE_SMI_REGS sExpected{};
  sExpected.dwEax = 0x74;
  EXPECT_TRUE(SameRegs(sSeen, sExpected));
}
