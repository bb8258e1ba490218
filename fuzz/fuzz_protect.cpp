// Protected-area and private tables of an image (the "$OVRIX" list of its
// version table), their comparison, the "$DMI" SMBIOS search, and the -PI
// dump of an image file against the current flash contents.
#include <unistd.h>

#include <cstdio>

#include "FuzzMachine.h"
#include "engine/flash/PreserveRegion.h"
#include "engine/image/VersionTable.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"

namespace {

// Passes when an end row lies within the first PRIVATE_PROTECT_ROWS rows; rows after it are not
// looked at. Without one, a walk that stops only at the end row would run off the array.
void CheckTable(const BVDT_PROTECT_ENTRY* ps) {
  bool bEnded = false;
  for (int i = 0; i < PRIVATE_PROTECT_ROWS && !bEnded; i++) bEnded = ps[i].byType == PROTECT_ENTRY_END;
  FUZZ_CHECK(bEnded);
}

// Set once at start-up; each input then overwrites the same file.
std::string g_sImagePath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzOpenMachine({"flash.size=1M"});
  g_sImagePath = FuzzScratchRoot() + "/image.bin";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzForgetOutput();
  g_bLogFileFlag = 0;
  ResetReturnCode();
  FuzzInput sIn(pbyData, nSize);
  // The first byte picks the split in steps of 64, so 2 makes the first 128 bytes the current
  // flash and the rest the new image. The clamp below leaves the new image empty when the input is
  // shorter than that.
  const size_t nSplit = sIn.Byte() * 64u;
  const std::vector<uint8_t> aby = sIn.Rest();
  const std::vector<uint8_t> abyNew(aby.begin() + static_cast<long>(std::min(nSplit, aby.size())), aby.end());
  const std::vector<uint8_t> abyCurrent(aby.begin(), aby.begin() + static_cast<long>(std::min(nSplit, aby.size())));

  BVDT_PROTECT_ENTRY asCurrent[PRIVATE_PROTECT_ROWS], asNew[PRIVATE_PROTECT_ROWS], asOther[PRIVATE_PROTECT_ROWS];
  const bool bCurrent = ParseProtectTable(abyCurrent.data(), static_cast<DWORD>(abyCurrent.size()), asCurrent, 1);
  const bool bNew = ParseProtectTable(abyNew.data(), static_cast<DWORD>(abyNew.size()), asNew, 1);
  // The rows are checked only when the parse reports success; a refused table promises nothing.
  if (ParseProtectTable(abyNew.data(), static_cast<DWORD>(abyNew.size()), asOther, 0)) CheckTable(asOther);
  if (bCurrent) CheckTable(asCurrent);
  if (bNew) CheckTable(asNew);
  if (bCurrent && bNew) {
    const int iResult = CompareProtectTables(asCurrent, asNew);
    FUZZ_CHECK(iResult >= -2 && iResult <= 1);
    // Equality must hold for whatever rows the parser accepted.
    FUZZ_CHECK(CompareProtectTables(asNew, asNew) == 0);
  }

  static BYTE abySave[SMBIOS_SAVE_SIZE];
  const int iFound = FindSmbiosTable(abySave, sizeof(abySave), abyNew.data(), static_cast<DWORD>(abyNew.size()));
  FUZZ_CHECK(iFound == SMBIOS_AREA_NOT_FOUND || iFound == SMBIOS_AREA_FOUND || iFound == SMBIOS_AREA_BAD);
  // The end offset is inclusive, hence strictly below the image size.
  if (iFound == SMBIOS_AREA_FOUND) FUZZ_CHECK(g_dwSmbiosStart <= g_dwSmbiosEnd && g_dwSmbiosEnd < abyNew.size());
  // A second search with only 16 bytes of room exercises the size limit on the copy; its result
  // does not matter.
  BYTE abyTiny[16];
  FindSmbiosTable(abyTiny, sizeof(abyTiny), abyNew.data(), static_cast<DWORD>(abyNew.size()));
  // Both searches may leave offsets in these globals, so they are cleared before the dump and the
  // next input.
  g_dwSmbiosStart = g_dwSmbiosEnd = 0;

  // The dump reads the image from its file, as -PI does.
  FILE* pFile = std::fopen(g_sImagePath.c_str(), "wb");
  if (pFile == nullptr) std::abort();
  std::fwrite(abyNew.data(), 1, abyNew.size(), pFile);
  std::fclose(pFile);
  // An empty current part goes in as a null pointer with size 0.
  DumpBvdtProtectMap(g_sImagePath.c_str(), abyCurrent.empty() ? nullptr : abyCurrent.data(),
                     static_cast<DWORD>(abyCurrent.size()));
  ResetReturnCode();
  return 0;
}
