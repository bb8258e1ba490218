// The flash part: its contents live in flash.bin, written in place one block
// per firmware write, so a run killed at any moment leaves each block either
// old or new, as a real part would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SimSettings.h"

struct SIM_FLASH_BLOCK {
  uint32_t dwOffset;
  uint32_t dwSize;
};

uint32_t SimFlashSize();
// Every block of the part in address order, from the block map of machine.ini.
const std::vector<SIM_FLASH_BLOCK>& SimFlashBlocks();
// The index of the block that starts at the offset, or -1.
int SimFlashBlockStartingAt(uint32_t dwOffset);

// False when the range does not lie within the part.
bool SimFlashRead(uint32_t dwOffset, void* pBuffer, uint32_t dwLength);
// What the memory window below 4 GB shows at the offset: the contents, or
// all FFh when [Flash] Window is 0 (a window the chipset does not decode).
void SimFlashWindowRead(uint32_t dwOffset, void* pBuffer, uint32_t dwLength);
// Writes one whole block (dwLength must be the block's size) in place. The
// power-cut fault ends the process right after the write it names.
bool SimFlashWriteBlock(uint32_t dwIndex, const void* pData, uint32_t dwLength);

// --- What the firmware's flash functions were asked (in-process, for tests) ---

struct SIM_FLASH_CALL {
  uint8_t byFunction;   // 14h or 15h
  uint32_t dwAddress;   // EDI as given
  uint32_t dwSize;      // ECX
  uint16_t wForce;      // 15h: EDX bits 16-31
  uint8_t byAnswer;     // AL as answered
  bool bAfterHookPoint2;  // the interface call just before it was 1Fh with hook id 2
};
// Every 14h and 15h call since the machine opened, oldest first.
const std::vector<SIM_FLASH_CALL>& SimFlashCalls();
void SimClearFlashCalls();

// A fresh flash.bin, erased (all FFh).
bool SimFlashCreateFile(const std::string& sDir, const SIM_SETTINGS& sSettings, std::string* psError);

// The exit status of a run ended by the power-cut fault.
constexpr int SIM_EXIT_POWER_CUT = 137;
