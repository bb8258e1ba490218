// A small reader for machine.ini: [Section] lines, "Key = Value" lines, full-line
// comments (';' or '#'). Section and key names compare without regard to case;
// a value may be wrapped in double quotes to keep leading or trailing spaces.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SIM_INI_SECTION {
  std::string sName;
  std::vector<std::pair<std::string, std::string>> asEntries;
};

struct SIM_INI {
  std::vector<SIM_INI_SECTION> asSections;
};

// False with a message naming the line when a line is neither a section, an
// entry, a comment nor blank.
bool SimIniParse(const std::string& sText, SIM_INI* pIni, std::string* psError);

// The value of the first entry of that name in the first section of that name.
const std::string* SimIniFind(const SIM_INI& sIni, const std::string& sSection, const std::string& sKey);

// Replaces the value, or appends the entry (and the section) when missing.
void SimIniSet(SIM_INI* pIni, const std::string& sSection, const std::string& sKey, const std::string& sValue);

std::string SimIniFormat(const SIM_INI& sIni);

bool SimEqualsNoCase(const std::string& sA, const std::string& sB);

// Numbers: decimal, 0x-prefixed hex, or hex with a trailing 'h' (B2h).
bool SimParseNumber(const std::string& sText, uint64_t* pqwValue);
// Sizes: a number with an optional K or M suffix (4M, 64K, 0x1000).
bool SimParseSize(const std::string& sText, uint64_t* pqwBytes);
std::string SimFormatSize(uint64_t qwBytes);
