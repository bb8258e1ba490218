// What the firmware was handed, call by call, for the functions whose input
// tests look at (19h to 1Fh, 44h, 45h, 4Dh): kept in memory and, with [Record]
// Calls = 1, written once to calls.txt in the machine directory when the
// machine closes or the process ends, never once per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One line: the function as two hex digits, a blank, then the call's own text.
void SimRecordCall(uint8_t byFunction, const std::string& sText);
// The lines of this process, oldest first (none unless [Record] Calls = 1).
const std::vector<std::string>& SimRecordedCalls();
// The lines of a function in calls.txt of a machine directory, without the
// function prefix.
std::vector<std::string> SimReadRecordedCalls(const std::string& sDir, uint8_t byFunction);

std::string SimHexBytes(const uint8_t* pby, size_t nLength);

constexpr size_t SIM_RECORDED_CALLS_MAX = 1u << 20;
constexpr const char* SIM_RECORD_FILE = "calls.txt";
