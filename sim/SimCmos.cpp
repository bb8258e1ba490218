/*
 * Keeps one in-memory image of both CMOS banks, which the port devices and the direct calls share
 * through the same get and set functions. Attach fills the image from the file before it adds the
 * ports, so the first port read already sees the stored bytes. A write to an index port selects a
 * cell, and later accesses to the data port use that selection. A set that changes a byte rewrites
 * the file at once, so detach only has to clear memory.
 */
#include "SimCmos.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "SimMachine.h"
#include "SimPorts.h"
#include "SimStateFile.h"

namespace {

uint8_t g_abyCmos[SIM_CMOS_FILE_BYTES];
uint8_t g_abyIndex[2];

std::string CmosPath(const std::string& sDir) { return sDir + "/cmos.bin"; }

bool Persist() {
  std::string sError;
  if (SimReplaceFileAtomically(CmosPath(SimMachineDirectory()), g_abyCmos, sizeof(g_abyCmos), &sError)) return true;
  std::fprintf(stderr, "kavrit: simulated machine: CMOS not saved: %s\n", sError.c_str());
  return false;
}

// Bit 7 of the index port is the NMI mask on a real chipset, not part of the index.
void AddBank(unsigned uBank, uint16_t wIndexPort) {
  SimAddPortDevice(
      wIndexPort, 2,
      [uBank, wIndexPort](uint16_t wPort, int) -> uint32_t {
        return wPort == wIndexPort ? g_abyIndex[uBank] : SimCmosGet(uBank, g_abyIndex[uBank]);
      },
      [uBank, wIndexPort](uint16_t wPort, uint32_t dwValue, int) {
        if (wPort == wIndexPort) {
          // Writing 8Fh selects cell 0Fh, and reading the index port back gives 0Fh.
          g_abyIndex[uBank] = static_cast<uint8_t>(dwValue & 0x7F);
        } else {
          SimCmosSet(uBank, g_abyIndex[uBank], static_cast<uint8_t>(dwValue));
        }
      });
}

}  // namespace

bool SimCmosCreateFile(const std::string& sDir, std::string* psError) {
  uint8_t abyFresh[SIM_CMOS_FILE_BYTES] = {};
  return SimReplaceFileAtomically(CmosPath(sDir), abyFresh, sizeof(abyFresh), psError);
}

uint8_t SimCmosGet(unsigned uBank, uint8_t byIndex) {
  if (uBank > 1) return 0xFF;
  // Bank 1, index 0Fh is byte 128 + 15 = 143 of the image.
  return g_abyCmos[uBank * SIM_CMOS_BANK_BYTES + (byIndex & 0x7F)];
}

bool SimCmosSet(unsigned uBank, uint8_t byIndex, uint8_t byValue) {
  if (uBank > 1) return false;
  uint8_t& byCell = g_abyCmos[uBank * SIM_CMOS_BANK_BYTES + (byIndex & 0x7F)];
  // Storing the value already there skips the rewrite of the file.
  if (byCell == byValue) return true;
  byCell = byValue;
  return Persist();
}

bool SimCmosAttach(std::string* psError) {
  std::string sPath = CmosPath(SimMachineDirectory());
  if (!SimFileExists(sPath) && !SimCmosCreateFile(SimMachineDirectory(), psError)) return false;
  std::vector<uint8_t> abyData;
  if (!SimReadWholeFile(sPath, SIM_CMOS_FILE_BYTES, &abyData, psError)) return false;
  // The copy below moves as many bytes as were read, so a short file would leave part of the image
  // unset.
  if (abyData.size() != SIM_CMOS_FILE_BYTES) {
    *psError = sPath + " is not " + std::to_string(SIM_CMOS_FILE_BYTES) + " bytes";
    return false;
  }
  std::copy(abyData.begin(), abyData.end(), g_abyCmos);
  AddBank(0, 0x70);
  AddBank(1, 0x72);
  return true;
}

void SimCmosDetach() {
  std::fill(std::begin(g_abyCmos), std::end(g_abyCmos), 0);
  g_abyIndex[0] = g_abyIndex[1] = 0;
}
