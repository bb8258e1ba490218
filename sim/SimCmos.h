// CMOS: two banks of 128 bytes behind index/data ports 70h/71h and 72h/73h,
// kept in cmos.bin (bank 0, then bank 1), replaced whole on every change.
#pragma once

#include <cstdint>
#include <string>

constexpr unsigned SIM_CMOS_BANK_BYTES = 128;
constexpr unsigned SIM_CMOS_FILE_BYTES = 2 * SIM_CMOS_BANK_BYTES;

// For the firmware parts (the CMOS functions read and write bytes directly).
uint8_t SimCmosGet(unsigned uBank, uint8_t byIndex);
bool SimCmosSet(unsigned uBank, uint8_t byIndex, uint8_t byValue);

bool SimCmosCreateFile(const std::string& sDir, std::string* psError);
