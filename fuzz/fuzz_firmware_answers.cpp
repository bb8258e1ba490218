// The firmware's answers as the firmware hands them over: the "$CMDFILT"
// block of a 10h answer, the "$EXTINFO" items of 11h, and the record lists
// of 12h (private areas, ROM map in both forms), 1Eh (whole ROM map) and 17h
// (region maps), the last three written by a stand-in firmware function into
// the buffers the program offers, exactly as the input gives them.
#include "FuzzMachine.h"
#include "SimFirmware.h"
#include "SimMemory.h"
#include "engine/firmware/FirmwareIdentity.h"
#include "engine/firmware/PlatformModel.h"
#include "engine/flash/FlashLayout.h"
#include "engine/flash/PreserveRegion.h"
#include "engine/flash/ProtectArea.h"
#include "engine/image/RegionMap.h"
#include "base/ArgValue.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "front/kavrit.h"
#include "base/iniproc/PlatformIni.h"

namespace {

constexpr uint8_t FN_PROTECT_MAP = 0x12;
constexpr uint8_t FN_REGION_MAPS = 0x17;
constexpr uint8_t FN_WHOLE_ROM_MAP = 0x1E;

// What the stand-in functions answer for the current input.
std::vector<uint8_t> g_abyFirst, g_abySecond;

// Copies the smaller of the answer and dwArea, so a long input cannot run past the buffer the
// program offered. A short one changes only its own length: 10 bytes leave the rest of the area as
// the program had it, and an empty answer leaves all of it.
void WriteAnswer(uint32_t dwAddress, const std::vector<uint8_t>& aby, uint32_t dwArea) {
  SimPhysWrite(dwAddress, aby.data(), static_cast<uint32_t>(aby.size() < dwArea ? aby.size() : dwArea));
}

// Taken before the simulated firmware's own handlers, which are made to step aside.
void RegisterStandIns() {
  for (uint8_t byFunction : {FN_PROTECT_MAP, FN_REGION_MAPS, FN_WHOLE_ROM_MAP}) SimFirmwareUnhandled(byFunction);
  // The three registrations below share this base and differ only in oAh, which is set anew before
  // each one.
  const SIM_SMI_MATCH sBase = {SimSmiPort(), SimSmiCommandValue(), SIM_SIGNATURE_ZYR, std::nullopt};
  SIM_SMI_MATCH sMatch = sBase;
  sMatch.oAh = FN_PROTECT_MAP;
  // The handlers are registered once per process but read g_abyFirst and g_abySecond when called,
  // so each input only has to fill these globals before it calls the program. This one fills two
  // buffers, the first at ESI and the second at EDI; the other two write to EDI alone.
  SimRegisterSmiHandler(sMatch, [](SIM_SMI_CALL& sCall) {
    WriteAnswer(sCall.pRegs->dwEsi, g_abyFirst, PROTECT_LIST_AREA_SIZE);
    WriteAnswer(sCall.pRegs->dwEdi, g_abySecond, PROTECT_LIST_AREA_SIZE);
    SimSetAl(sCall.pRegs, SIM_ANSWER_SUCCESS);
    return true;
  });
  sMatch.oAh = FN_WHOLE_ROM_MAP;
  SimRegisterSmiHandler(sMatch, [](SIM_SMI_CALL& sCall) {
    WriteAnswer(sCall.pRegs->dwEdi, g_abyFirst, WHOLE_ROM_MAP_AREA_SIZE);
    SimSetAl(sCall.pRegs, SIM_ANSWER_SUCCESS);
    return true;
  });
  sMatch.oAh = FN_REGION_MAPS;
  SimRegisterSmiHandler(sMatch, [](SIM_SMI_CALL& sCall) {
    WriteAnswer(sCall.pRegs->dwEdi, g_abyFirst, EXTERNAL_ROM_MAP_OUTPUT_SIZE);
    SimSetAl(sCall.pRegs, SIM_ANSWER_SUCCESS);
    return true;
  });
}

// Runs before and after the calls in ProtectMap, since the results are globals that would
// otherwise carry one input's ranges into the next. The private rows start with 0xFF in their
// first field, so zeroing them would not give the same state.
void ResetProtectState() {
  g_sProtectRangeTable = {};
  g_dwProtectRangeCount = 0;
  g_sOemBinaryRegion = {};
  g_sSpecialRegion = {};
  g_bSpecialRegion = 0;
  for (int i = 0; i < PRIVATE_PROTECT_ROWS; i++) g_asPlatformPrivateProtect[i] = {0xFF, 0, 0, 0};
  std::memset(g_asSecureData, 0, sizeof(g_asSecureData));
}

void CommandFilter(FuzzInput* pIn) {
  const DWORD dwAnswerSize = pIn->Byte() % 2 == 0 ? OVRIX_SUPPORT_BUFFER_SIZE : POWER_STATUS_BUFFER_SIZE;
  std::vector<uint8_t> aby = pIn->Rest();
  // Pads with zeroes or cuts, so the block holds exactly the dwAnswerSize bytes the extractor is
  // told of, whichever of the two sizes was picked.
  aby.resize(dwAnswerSize, 0);
  DWORD dwLength = 0;
  BYTE* pbyTable = nullptr;
  if (ExtractCommandFilter(aby.data(), dwAnswerSize, &dwLength, &pbyTable)) {
    FUZZ_CHECK(dwLength == 0 || pbyTable != nullptr);
    FUZZ_CHECK(dwLength <= dwAnswerSize);
  }
  // Freed whether or not the call succeeded; pbyTable starts as null, which free accepts.
  std::free(pbyTable);
}

void ExtInfo(FuzzInput* pIn) {
  const bool bFirstOnly = pIn->Byte() % 2 == 0;
  std::vector<uint8_t> aby = pIn->Rest();
  aby.resize(PLATFORM_EXT_BUFFER_SIZE, 0);
  char acBuild[PLATFORM_BUILD_SIZE];
  // Starts as a string that fills the whole buffer, so the check below fails only if the call
  // overwrote the last NUL and left no other.
  std::memset(acBuild, 'x', sizeof(acBuild));
  acBuild[sizeof(acBuild) - 1] = '\0';
  if (GetExtInfoBuildText(aby.data(), bFirstOnly, acBuild)) {
    FUZZ_CHECK(std::memchr(acBuild, '\0', sizeof(acBuild)) != nullptr);
  }
}

// The first byte gives five options, one per bit: 0x05 sets bRmOption and bQueryProtectMap. The
// second is the region type, the third says where the rest is split between the two answers.
void ProtectMap(FuzzInput* pIn) {
  const uint8_t byFlags = pIn->Byte();
  g_sArgValue = ARG_VALUE{};
  g_sArgValue.bRmOption = byFlags & 1;
  g_sArgValue.bPrivateProtection = (byFlags >> 1) & 1;
  g_sArgValue.bQueryProtectMap = (byFlags >> 2) & 1;
  g_sArgValue.bPreserveVariableRegion = (byFlags >> 3) & 1;
  g_sArgValue.bFlashProtectRegion = (byFlags >> 4) & 1;
  g_sArgValue.dwProtectRegionType = pIn->Byte();
  // Counts in steps of 16 and is held to what is left: with 40 bytes, a split byte of 2 gives 32
  // and 8, and a split byte of 3 gives 40 and an empty second answer.
  const size_t nSplit = pIn->Byte() * 16u;
  std::vector<uint8_t> aby = pIn->Rest();
  g_abyFirst.assign(aby.begin(), aby.begin() + static_cast<long>(std::min(nSplit, aby.size())));
  g_abySecond.assign(aby.begin() + static_cast<long>(std::min(nSplit, aby.size())), aby.end());
  ResetProtectState();
  DWORD dwStart = 0, dwSize = 0;
  const int iResult = SMI_GetPlatformProtectMap1(&dwStart, &dwSize, g_asPlatformPrivateProtect, &g_sProtectRangeTable,
                                                 &g_sOemBinaryRegion, &g_bSpecialRegion, &g_sArgValue,
                                                 &g_sSpecialRegion, &g_dwProtectRangeCount);
  FUZZ_CHECK(iResult == PROTECT_MAP_OK || iResult == PROTECT_MAP_NOT_FOUND || iResult == PROTECT_MAP_NO_SUCH_TYPE);
  FUZZ_CHECK(std::memchr(g_sSpecialRegion.acName, '\0', sizeof(g_sSpecialRegion.acName)) != nullptr);
  BYTE abyTypes[256];
  SMI_GetPlatformProtectMap2(abyTypes);
  ResetProtectState();
}

void WholeRomMap(FuzzInput* pIn) {
  g_sArgValue = ARG_VALUE{};
  // From 1 to 256 entries, so the array is never empty.
  const DWORD dwCapacity = 1 + pIn->Byte();
  g_abyFirst = pIn->Rest();
  std::vector<WHOLE_ROM_MAP_ENTRY> as(dwCapacity);
  if (SMI_GetWholeRomMap(as.data(), dwCapacity)) {
    bool bEnded = false;
    // A reader that walks the map until the end type must meet one inside the array, even when the
    // answer had none or the capacity was too small for it.
    for (const WHOLE_ROM_MAP_ENTRY& s : as) bEnded = bEnded || s.byType == REGION_TYPE_END;
    FUZZ_CHECK(bEnded);
  }
  GetSecureDataMap();
  std::memset(g_asSecureData, 0, sizeof(g_asSecureData));
}

void RegionMaps(FuzzInput* pIn) {
  g_abyFirst = pIn->Rest();
  EXTERNAL_ROM_MAP sPlatform{}, sImage{};
  if (SMI_GetExternalRomMap(&sPlatform, &sImage, nullptr, 0)) {
    isSameRegionMap(&sImage, &sPlatform);
    // Runs two indexes past the maximum, so the lookup's own bound is tried as well. The entries
    // are not looked at; the calls themselves are the test.
    for (DWORD i = 0; i < EXTERNAL_REGION_MAX_ENTRIES + 2; i++) {
      EXTERNAL_REGION_ENTRY sEntry;
      GetExternalRegionEntry(&sPlatform, i, &sEntry);
      GetExternalRegionEntry(&sImage, i, &sEntry);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzOpenMachine({"flash.size=1M"});
  RegisterStandIns();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzStartQuietRun();
  FuzzInput sIn(pbyData, nSize);
  switch (sIn.Byte() % 5) {
    case 0: CommandFilter(&sIn); break;
    case 1: ExtInfo(&sIn); break;
    case 2: ProtectMap(&sIn); break;
    case 3: WholeRomMap(&sIn); break;
    default: RegionMaps(&sIn); break;
  }
  g_sArgValue = ARG_VALUE{};
  ResetReturnCode();
  return 0;
}
