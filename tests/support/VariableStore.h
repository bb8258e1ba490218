// The simulated firmware's variable store (variables.txt) as tests seed and
// read it, with GUIDs put in firmware byte order by Python's uuid (bytes_le),
// an independent reference for the program's own GUID tables and parser.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// The GUID text in firmware byte order as hex; empty when python3 is missing.
inline std::string PythonGuidBytesLe(const std::string& sGuid) {
  const std::string sCommand =
      "python3 -c 'import sys,uuid; print(uuid.UUID(sys.argv[1]).bytes_le.hex())' '" + sGuid + "' 2>/dev/null";
  FILE* pPipe = popen(sCommand.c_str(), "r");
  if (pPipe == nullptr) return "";
  char acLine[64] = {};
  if (fgets(acLine, sizeof(acLine), pPipe) == nullptr) acLine[0] = '\0';
  pclose(pPipe);
  std::string sHex = acLine;
  while (!sHex.empty() && (sHex.back() == '\n' || sHex.back() == '\r')) sHex.pop_back();
  return sHex;
}

inline std::string HexOf(const std::string& sBytes) {
  std::string sHex;
  char ac[3];
  for (unsigned char c : sBytes) {
    std::snprintf(ac, sizeof(ac), "%02x", c);
    sHex += ac;
  }
  return sHex.empty() ? "-" : sHex;
}

inline std::string Ucs2Of(const std::string& sName) {
  std::string s;
  for (char c : sName) {
    s += c;
    s += '\0';
  }
  return s;
}

struct STORED_VARIABLE {
  std::string sGuidHex;  // firmware byte order
  std::string sName;     // narrowed from UCS-2
  uint32_t dwAttributes;
  std::string sData;
};

// One line of variables.txt.
inline std::string StoreLine(const std::string& sGuidHex, const std::string& sName, uint32_t dwAttributes,
                             const std::string& sData) {
  char acAttributes[12];
  std::snprintf(acAttributes, sizeof(acAttributes), "%08x", dwAttributes);
  return sGuidHex + " " + HexOf(Ucs2Of(sName)) + " " + acAttributes + " " + HexOf(sData) + "\n";
}

inline std::string Unhex(const std::string& sHex) {
  std::string s;
  if (sHex == "-") return s;
  for (size_t i = 0; i + 1 < sHex.size(); i += 2) s += static_cast<char>(std::stoi(sHex.substr(i, 2), nullptr, 16));
  return s;
}

inline std::vector<STORED_VARIABLE> ParseStore(const std::string& sText) {
  std::vector<STORED_VARIABLE> as;
  std::stringstream sIn(sText);
  std::string sGuid, sName, sAttributes, sData;
  while (sIn >> sGuid >> sName >> sAttributes >> sData) {
    std::string sWide = Unhex(sName), sNarrow;
    for (size_t i = 0; i < sWide.size(); i += 2) sNarrow += sWide[i];
    as.push_back({sGuid, sNarrow, static_cast<uint32_t>(std::stoul(sAttributes, nullptr, 16)), Unhex(sData)});
  }
  return as;
}

// The stored variable of that name, or NULL.
inline const STORED_VARIABLE* FindStored(const std::vector<STORED_VARIABLE>& as, const std::string& sName) {
  for (const STORED_VARIABLE& s : as) {
    if (s.sName == sName) return &s;
  }
  return nullptr;
}
