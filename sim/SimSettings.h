// machine.ini: the table of known keys with their defaults, and the machine's
// settings as the rest of the simulated machine reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SimIni.h"

struct SIM_BLOCK_RUN {
  uint32_t dwCount;
  uint32_t dwSize;
};

struct SIM_SETTINGS {
  std::string sName;
  uint16_t wDosVersion;        // major << 8 | minor
  char acCpuVendor[12];
  uint32_t dwCpuMaxLeaf;
  uint32_t dwCpuSignature;     // CPUID leaf 1 EAX
  uint32_t dwFlashSize;
  std::vector<SIM_BLOCK_RUN> asBlockMap;
  uint16_t wSmiPort;
  uint8_t bySmiValue;          // the command value the firmware publishes
  uint16_t wHostBridgeVendor;
  uint16_t wHostBridgeDevice;
  bool bRealClock;
  uint32_t dwPowerCutAfterFlashWrites;  // 0: never
  SIM_INI sIni;                // everything, for keys read by the firmware parts
};

// One known key. Sections marked open accept keys not in the table (faults,
// which each firmware part defines for itself).
struct SIM_KEY_INFO {
  const char* pcSection;
  const char* pcKey;
  const char* pcDefault;
  const char* pcComment;
};

const std::vector<SIM_KEY_INFO>& SimKnownKeys();
bool SimIsOpenSection(const std::string& sSection);

// The default machine.ini with "section.key=value" overrides applied.
bool SimBuildMachineIni(const std::vector<std::string>& asOverrides, std::string* psText, std::string* psError);

bool SimSettingsFromIni(const SIM_INI& sIni, SIM_SETTINGS* pSettings, std::string* psError);
bool SimLoadSettings(const std::string& sDir, SIM_SETTINGS* pSettings, std::string* psError);

bool SimParseBlockMap(const std::string& sText, std::vector<SIM_BLOCK_RUN>* pasRuns, std::string* psError);
std::string SimFormatBlockMap(const std::vector<SIM_BLOCK_RUN>& asRuns);
std::string SimFormatDosVersion(uint16_t wVersion);

constexpr uint32_t SIM_FLASH_MIN_SIZE = 4 * 1024;
constexpr uint32_t SIM_FLASH_MAX_SIZE = 64 * 1024 * 1024;
constexpr size_t SIM_MAX_INI_BYTES = 1024 * 1024;
