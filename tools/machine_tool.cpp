// kavrit-machine: makes a simulated machine directory, shows its state, and
// compares its flash with an image file or with another machine.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "Sim.h"
#include "SimCmos.h"
#include "SimCrc32.h"
#include "SimMachineLock.h"
#include "SimSettings.h"
#include "SimStateFile.h"

namespace {

// Each run picks one of three commands, works on directories of files and hands back the exit
// status as a return value passed straight up to main. Showing and comparing first load settings,
// flash and CMOS into one MACHINE_STATE, which the printing and comparing functions then only
// read. Creating and showing also open the machine through the simulator, so a directory that
// merely parses is still refused. Both flash walks follow the block map from the settings, keeping
// a running byte offset, and they rely on the size checks made at load time and before a
// comparison.
constexpr int EXIT_SAME = 0;
constexpr int EXIT_DIFFERENT = 1;
constexpr int EXIT_TROUBLE = 2;

// Once LoadState has succeeded, abyFlash holds exactly sSettings.dwFlashSize bytes and abyCmos
// exactly SIM_CMOS_FILE_BYTES. The functions below index both without further checks.
struct MACHINE_STATE {
  SIM_SETTINGS sSettings;
  std::vector<uint8_t> abyFlash;
  std::vector<uint8_t> abyCmos;
};

int Usage() {
  std::fprintf(stderr,
               "usage: kavrit-machine create DIR [section.key=value ...]\n"
               "       kavrit-machine show DIR\n"
               "       kavrit-machine compare DIR IMAGE-FILE\n"
               "       kavrit-machine compare DIR1 DIR2\n"
               "compare exits 0 when equal, 1 when different, 2 on error.\n");
  // Status 2 rather than 1, so a script running compare can tell a mistyped command from a real
  // difference.
  return EXIT_TROUBLE;
}

int Fail(const std::string& sWhy) {
  std::fprintf(stderr, "kavrit-machine: %s\n", sWhy.c_str());
  return EXIT_TROUBLE;
}

bool IsDirectory(const std::string& sPath) {
  struct stat sStat;
  // stat follows symbolic links, so a link to a directory counts as one. A path that does not
  // exist gives false, not an error.
  return stat(sPath.c_str(), &sStat) == 0 && S_ISDIR(sStat.st_mode);
}

// Settings come first because the flash size they give is what flash.bin is checked against. On
// failure pState may be partly filled and must not be used.
bool LoadState(const std::string& sDir, MACHINE_STATE* pState, std::string* psError) {
  if (!SimLoadSettings(sDir, &pState->sSettings, psError)) return false;
  if (!SimReadWholeFile(sDir + "/flash.bin", SIM_FLASH_MAX_SIZE, &pState->abyFlash, psError) ||
      !SimReadWholeFile(sDir + "/cmos.bin", SIM_CMOS_FILE_BYTES, &pState->abyCmos, psError)) {
    return false;
  }
  // The block walks take their offsets from the settings but read from this buffer, so the two
  // sizes have to agree before anything else runs.
  if (pState->abyFlash.size() != pState->sSettings.dwFlashSize) {
    *psError = sDir + "/flash.bin is not the " + std::to_string(pState->sSettings.dwFlashSize) + " bytes of machine.ini";
    return false;
  }
  // A short cmos.bin is filled up with zeros, so the fixed-range loops in ShowCmos and CompareCmos
  // stay inside the buffer. Missing bytes therefore show, and compare, as 00.
  pState->abyCmos.resize(SIM_CMOS_FILE_BYTES, 0);
  return true;
}

// The machine opened as the program opens it, every part of it reading and
// checking its own keys: what the tool accepts, the program accepts.
bool OpensAsTheProgramDoes(const std::string& sDir, std::string* psError) {
  const bool bOpened = SimOpenMachine(sDir, psError);
  // The close runs whether or not the open succeeded, which is why the result is saved first.
  SimCloseMachine();
  return bOpened;
}

std::vector<std::filesystem::path> DirectoryEntries(const std::string& sDir) {
  std::vector<std::filesystem::path> asEntries;
  std::error_code sCode;
  // With the error code overload, a directory that cannot be opened gives an empty list instead of
  // an exception. Create depends on this when the target does not exist yet.
  for (const auto& sEntry : std::filesystem::directory_iterator(sDir, sCode)) asEntries.push_back(sEntry.path());
  return asEntries;
}

// Takes away what a refused create made, and nothing that was there before.
void RemoveMadeEntries(const std::string& sDir, bool bDirectoryExisted,
                       const std::vector<std::filesystem::path>& asBefore) {
  std::error_code sCode;
  if (!bDirectoryExisted) {
    std::filesystem::remove_all(sDir, sCode);
    return;
  }
  // The entries are collected in full before the first removal, so the directory is not changed
  // while being iterated. Both lists build their paths from the same sDir, which lets a plain path
  // comparison match them.
  for (const std::filesystem::path& sPath : DirectoryEntries(sDir)) {
    if (std::find(asBefore.begin(), asBefore.end(), sPath) == asBefore.end()) std::filesystem::remove_all(sPath, sCode);
  }
}

// The lock of a machine in use: the tool reads and makes machines only when no
// run holds them, and keeps the lock until it ends.
bool LockMachine(const std::string& sDir, std::string* psError) {
  return !IsDirectory(sDir) || SimLockMachineDirectory(sDir, psError);
}

int Create(const std::string& sDir, const std::vector<std::string>& asSettings) {
  std::string sError;
  if (!LockMachine(sDir, &sError)) return Fail(sError);
  const bool bDirectoryExisted = IsDirectory(sDir);
  const std::vector<std::filesystem::path> asBefore = DirectoryEntries(sDir);
  if (!SimCreateMachine(sDir, asSettings, &sError)) return Fail(sError);
  if (!OpensAsTheProgramDoes(sDir, &sError)) {
    RemoveMadeEntries(sDir, bDirectoryExisted, asBefore);
    return Fail(sError);
  }
  std::printf("created machine %s\n", sDir.c_str());
  return EXIT_SAME;
}

void ShowSettings(const std::string& sDir, const SIM_SETTINGS& sSettings) {
  std::printf("Machine        %s\n", sDir.c_str());
  std::printf("Name           %s\n", sSettings.sName.c_str());
  std::printf("DOS version    %s\n", SimFormatDosVersion(sSettings.wDosVersion).c_str());
  // The precision stops printing after 12 characters, the length of a CPUID vendor string, so the
  // array needs no terminating NUL.
  std::printf("CPU            vendor \"%.12s\", max leaf 0x%X, signature 0x%08X\n", sSettings.acCpuVendor,
              sSettings.dwCpuMaxLeaf, sSettings.dwCpuSignature);
  std::printf("SMI            port 0x%X, command value 0x%02X\n", sSettings.wSmiPort, sSettings.bySmiValue);
  std::printf("Host bridge    0x%04X:0x%04X\n", sSettings.wHostBridgeVendor, sSettings.wHostBridgeDevice);
  std::printf("Clock          %s\n", sSettings.bRealClock ? "real" : "virtual");
  bool bAnyFault = false;
  for (const SIM_INI_SECTION& sSection : sSettings.sIni.asSections) {
    if (!SimEqualsNoCase(sSection.sName, "Faults")) continue;
    for (const auto& sEntry : sSection.asEntries) {
      // The test is on the text, not on a number: "0" and an empty value count as off, while "00"
      // would be listed as a fault.
      if (sEntry.second == "0" || sEntry.second.empty()) continue;
      std::printf("Fault          %s = %s\n", sEntry.first.c_str(), sEntry.second.c_str());
      bAnyFault = true;
    }
  }
  if (!bAnyFault) std::printf("Faults         none\n");
}

size_t CountErasedBlocks(const MACHINE_STATE& sState) {
  size_t nErased = 0;
  size_t nOffset = 0;
  for (const SIM_BLOCK_RUN& sRun : sState.sSettings.asBlockMap) {
    // nOffset is not reset between runs. With 8 blocks of 0x2000 followed by blocks of 0x10000,
    // the second run starts at 0x10000.
    for (uint32_t i = 0; i < sRun.dwCount; i++, nOffset += sRun.dwSize) {
      const uint8_t* pbyBlock = sState.abyFlash.data() + nOffset;
      bool bErased = true;
      // An erased flash byte reads FFh; the scan leaves the block at the first byte that is
      // anything else.
      for (uint32_t j = 0; j < sRun.dwSize && bErased; j++) bErased = pbyBlock[j] == 0xFF;
      nErased += bErased ? 1 : 0;
    }
  }
  return nErased;
}

void ShowFlash(const MACHINE_STATE& sState) {
  size_t nBlocks = 0;
  for (const SIM_BLOCK_RUN& sRun : sState.sSettings.asBlockMap) nBlocks += sRun.dwCount;
  std::printf("Flash          %s (%u bytes), %zu blocks: %s\n", SimFormatSize(sState.sSettings.dwFlashSize).c_str(),
              sState.sSettings.dwFlashSize, nBlocks, SimFormatBlockMap(sState.sSettings.asBlockMap).c_str());
  std::printf("Flash CRC32    0x%08X, %zu of %zu blocks erased\n", SimCrc32(sState.abyFlash.data(), sState.abyFlash.size()),
              CountErasedBlocks(sState), nBlocks);
}

void ShowCmos(const MACHINE_STATE& sState) {
  for (unsigned uBank = 0; uBank < 2; uBank++) {
    std::printf("CMOS bank %u\n", uBank);
    for (unsigned uRow = 0; uRow < SIM_CMOS_BANK_BYTES; uRow += 16) {
      std::printf("  %02X:", uRow);
      // The banks lie one after the other in the file, so byte 12h of bank 1 is at
      // SIM_CMOS_BANK_BYTES + 12h.
      for (unsigned i = 0; i < 16; i++) std::printf(" %02X", sState.abyCmos[uBank * SIM_CMOS_BANK_BYTES + uRow + i]);
      std::printf("\n");
    }
  }
}

// Files later firmware parts keep beside the core's (variables and the like).
void ShowOtherStateFiles(const std::string& sDir) {
  std::error_code sCode;
  for (const auto& sEntry : std::filesystem::directory_iterator(sDir, sCode)) {
    std::string sName = sEntry.path().filename().string();
    // The three core files are already covered by the other output; subdirectories and other
    // non-regular entries are passed over.
    if (sName == "machine.ini" || sName == "flash.bin" || sName == "cmos.bin" || !sEntry.is_regular_file()) continue;
    std::printf("State file     %s (%ju bytes)\n", sName.c_str(), static_cast<uintmax_t>(sEntry.file_size(sCode)));
  }
}

int Show(const std::string& sDir) {
  MACHINE_STATE sState;
  std::string sError;
  if (!LockMachine(sDir, &sError)) return Fail(sError);
  if (!LoadState(sDir, &sState, &sError) || !OpensAsTheProgramDoes(sDir, &sError)) return Fail(sError);
  ShowSettings(sDir, sState.sSettings);
  ShowFlash(sState);
  ShowOtherStateFiles(sDir);
  ShowCmos(sState);
  return EXIT_SAME;
}

// Lists each block of the first machine's map whose bytes differ.
size_t CompareFlash(const MACHINE_STATE& sState, const std::vector<uint8_t>& abyOther, const std::string& sOtherName) {
  size_t nDiffering = 0, nBlocks = 0, nOffset = 0;
  for (const SIM_BLOCK_RUN& sRun : sState.sSettings.asBlockMap) {
    for (uint32_t i = 0; i < sRun.dwCount; i++, nOffset += sRun.dwSize, nBlocks++) {
      // The continue still runs the loop's increments, so offset and block number stay right after
      // matching blocks.
      if (std::memcmp(sState.abyFlash.data() + nOffset, abyOther.data() + nOffset, sRun.dwSize) == 0) continue;
      std::printf("block %zu at 0x%08zX (%s) differs\n", nBlocks, nOffset, SimFormatSize(sRun.dwSize).c_str());
      nDiffering++;
    }
  }
  if (nDiffering == 0) {
    std::printf("flash matches %s\n", sOtherName.c_str());
  } else {
    std::printf("%zu of %zu flash blocks differ from %s\n", nDiffering, nBlocks, sOtherName.c_str());
  }
  return nDiffering;
}

size_t CompareCmos(const MACHINE_STATE& sA, const MACHINE_STATE& sB) {
  size_t nDiffering = 0;
  for (unsigned i = 0; i < SIM_CMOS_FILE_BYTES; i++) {
    if (sA.abyCmos[i] == sB.abyCmos[i]) continue;
    std::printf("CMOS bank %u byte 0x%02X: %02X vs %02X\n", i / SIM_CMOS_BANK_BYTES, i % SIM_CMOS_BANK_BYTES, sA.abyCmos[i],
                sB.abyCmos[i]);
    nDiffering++;
  }
  return nDiffering;
}

int CompareWithImage(const MACHINE_STATE& sState, const std::string& sFile) {
  struct stat sStat;
  if (stat(sFile.c_str(), &sStat) != 0) return Fail("cannot open " + sFile + ": " + std::strerror(errno));
  // Checking the size before reading lets the message name both sizes, and it keeps CompareFlash
  // within the image.
  if (static_cast<uint64_t>(sStat.st_size) != sState.abyFlash.size()) {
    return Fail(sFile + " is " + std::to_string(sStat.st_size) + " bytes, the flash part " +
                std::to_string(sState.abyFlash.size()));
  }
  std::vector<uint8_t> abyImage;
  std::string sError;
  if (!SimReadWholeFile(sFile, sState.abyFlash.size(), &abyImage, &sError)) return Fail(sError);
  return CompareFlash(sState, abyImage, sFile) == 0 ? EXIT_SAME : EXIT_DIFFERENT;
}

int CompareWithMachine(const MACHINE_STATE& sState, const std::string& sOtherDir) {
  MACHINE_STATE sOther;
  std::string sError;
  if (!LockMachine(sOtherDir, &sError) || !LoadState(sOtherDir, &sOther, &sError)) return Fail(sError);
  if (sOther.abyFlash.size() != sState.abyFlash.size()) {
    return Fail("the flash parts differ in size: " + std::to_string(sState.abyFlash.size()) + " and " +
                std::to_string(sOther.abyFlash.size()) + " bytes");
  }
  size_t nDiffering = CompareFlash(sState, sOther.abyFlash, sOtherDir) + CompareCmos(sState, sOther);
  return nDiffering == 0 ? EXIT_SAME : EXIT_DIFFERENT;
}

int Compare(const std::string& sDir, const std::string& sOther) {
  MACHINE_STATE sState;
  std::string sError;
  if (!LockMachine(sDir, &sError)) return Fail(sError);
  if (!LoadState(sDir, &sState, &sError)) return Fail(sError);
  return IsDirectory(sOther) ? CompareWithMachine(sState, sOther) : CompareWithImage(sState, sOther);
}

}  // namespace

int main(int iArgc, char** ppcArgv) {
  if (iArgc < 3) return Usage();
  std::string sCommand = ppcArgv[1];
  std::string sDir = ppcArgv[2];
  // With no settings given, both pointers are equal and the vector is empty.
  if (sCommand == "create") return Create(sDir, std::vector<std::string>(ppcArgv + 3, ppcArgv + iArgc));
  // show and compare require an exact argument count; a surplus argument falls through to the
  // usage text instead of being ignored.
  if (sCommand == "show" && iArgc == 3) return Show(sDir);
  if (sCommand == "compare" && iArgc == 4) return Compare(sDir, ppcArgv[3]);
  return Usage();
}
