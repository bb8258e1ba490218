/*
 * Turns ini text into an ordered list of sections and entries and back, and reads the numbers and
 * sizes such values hold. Parsing goes line by line; lookups and changes then scan the list in
 * order, ignoring case, and act on the first match. The parsers fill their result only on success,
 * so a caller's value survives a failed call. Formatting quotes values that trimming or unquoting
 * could change at the next parse.
 */
#include "SimIni.h"

#include <cctype>
#include <cstring>

namespace {

std::string Trim(const std::string& sText) {
  size_t nStart = sText.find_first_not_of(" \t\r\n");
  if (nStart == std::string::npos) return "";
  size_t nEnd = sText.find_last_not_of(" \t\r\n");
  return sText.substr(nStart, nEnd - nStart + 1);
}

// Just one outer pair goes, with no escapes: ""a"" becomes "a", quotes included. The length check
// keeps a lone quote from counting as both ends.
std::string Unquote(const std::string& sValue) {
  if (sValue.size() >= 2 && sValue.front() == '"' && sValue.back() == '"') return sValue.substr(1, sValue.size() - 2);
  return sValue;
}

SIM_INI_SECTION* FindSection(SIM_INI* pIni, const std::string& sName) {
  for (SIM_INI_SECTION& sSection : pIni->asSections) {
    if (SimEqualsNoCase(sSection.sName, sName)) return &sSection;
  }
  return nullptr;
}

bool ParseDigits(const std::string& sDigits, unsigned uBase, uint64_t* pqwValue) {
  // 20 characters is the length of the largest 64-bit decimal number; leading zeros count towards
  // it, in hex too.
  if (sDigits.empty() || sDigits.size() > 20) return false;
  uint64_t qwValue = 0;
  for (char c : sDigits) {
    unsigned uDigit;
    if (c >= '0' && c <= '9') {
      uDigit = static_cast<unsigned>(c - '0');
    } else if (uBase == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      uDigit = static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    } else {
      return false;
    }
    // Checks before multiplying, so the value cannot wrap. With 1844674407370955161 read so far in
    // decimal, a next digit 5 gives exactly UINT64_MAX and passes, while 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (uDigit >= uBase || qwValue > (UINT64_MAX - uDigit) / uBase) return false;
    qwValue = qwValue * uBase + uDigit;
  }
  *pqwValue = qwValue;
  return true;
}

}  // namespace

bool SimEqualsNoCase(const std::string& sA, const std::string& sB) {
  if (sA.size() != sB.size()) return false;
  for (size_t i = 0; i < sA.size(); i++) {
    if (std::tolower(static_cast<unsigned char>(sA[i])) != std::tolower(static_cast<unsigned char>(sB[i]))) return false;
  }
  return true;
}

bool SimIniParse(const std::string& sText, SIM_INI* pIni, std::string* psError) {
  SIM_INI sIni;
  SIM_INI_SECTION* pCurrent = nullptr;
  size_t nPos = 0;
  // The <= lets text that ends in a line feed have one last, empty line, which is skipped. At the
  // end of the text nPos becomes size + 1, which stops the loop.
  for (unsigned uLine = 1; nPos <= sText.size(); uLine++) {
    size_t nEnd = sText.find('\n', nPos);
    if (nEnd == std::string::npos) nEnd = sText.size();
    std::string sLine = Trim(sText.substr(nPos, nEnd - nPos));
    nPos = nEnd + 1;
    if (sLine.empty() || sLine[0] == ';' || sLine[0] == '#') continue;
    if (sLine.front() == '[' && sLine.back() == ']') {
      std::string sName = Trim(sLine.substr(1, sLine.size() - 2));
      // A repeated section continues the first one, because SimIniFind looks no further than the
      // first section of that name.
      pCurrent = FindSection(&sIni, sName);
      if (!pCurrent) {
        sIni.asSections.push_back({sName, {}});
        // Taken after the push_back, which may move the sections and leave older pointers
        // dangling.
        pCurrent = &sIni.asSections.back();
      }
      continue;
    }
    size_t nEq = sLine.find('=');
    if (nEq == std::string::npos || !pCurrent || Trim(sLine.substr(0, nEq)).empty()) {
      *psError = "line " + std::to_string(uLine) + ": expected [Section] or Key = Value";
      return false;
    }
    // Splits at the first '=', so a value may contain more of them. Trimming comes before
    // unquoting; the other way round, blanks kept inside quotes would be lost.
    pCurrent->asEntries.emplace_back(Trim(sLine.substr(0, nEq)), Unquote(Trim(sLine.substr(nEq + 1))));
  }
  *pIni = std::move(sIni);
  return true;
}

// The result points into sIni and holds only until that is changed or destroyed. Null means
// missing; an entry with nothing after '=' gives an empty string instead.
const std::string* SimIniFind(const SIM_INI& sIni, const std::string& sSection, const std::string& sKey) {
  for (const SIM_INI_SECTION& sSec : sIni.asSections) {
    if (!SimEqualsNoCase(sSec.sName, sSection)) continue;
    for (const auto& sEntry : sSec.asEntries) {
      if (SimEqualsNoCase(sEntry.first, sKey)) return &sEntry.second;
    }
    return nullptr;
  }
  return nullptr;
}

void SimIniSet(SIM_INI* pIni, const std::string& sSection, const std::string& sKey, const std::string& sValue) {
  SIM_INI_SECTION* pSection = FindSection(pIni, sSection);
  if (!pSection) {
    pIni->asSections.push_back({sSection, {}});
    pSection = &pIni->asSections.back();
  }
  // With duplicate keys the first entry changes, the same one SimIniFind returns.
  for (auto& sEntry : pSection->asEntries) {
    if (SimEqualsNoCase(sEntry.first, sKey)) {
      sEntry.second = sValue;
      return;
    }
  }
  pSection->asEntries.emplace_back(sKey, sValue);
}

std::string SimIniFormat(const SIM_INI& sIni) {
  std::string sText;
  for (const SIM_INI_SECTION& sSection : sIni.asSections) {
    if (!sText.empty()) sText += "\n";
    sText += "[" + sSection.sName + "]\n";
    for (const auto& sEntry : sSection.asEntries) {
      const std::string& sValue = sEntry.second;
      // Any blank the reader trims (a tab too) and a leading quote survive only inside quotes.
      bool bQuote = !sValue.empty() && (std::strchr(" \t\r", sValue.front()) != nullptr ||
                                        std::strchr(" \t\r", sValue.back()) != nullptr || sValue.front() == '"');
      sText += sEntry.first + " = " + (bQuote ? "\"" + sValue + "\"" : sValue) + "\n";
    }
  }
  return sText;
}

// "10" gives 10, while "10h" and "0x10" give 16. Hex digits without either mark are refused, as is
// a bare "0x".
bool SimParseNumber(const std::string& sText, uint64_t* pqwValue) {
  std::string sValue = Trim(sText);
  if (sValue.size() > 2 && sValue[0] == '0' && (sValue[1] == 'x' || sValue[1] == 'X')) {
    return ParseDigits(sValue.substr(2), 16, pqwValue);
  }
  if (sValue.size() > 1 && (sValue.back() == 'h' || sValue.back() == 'H')) {
    return ParseDigits(sValue.substr(0, sValue.size() - 1), 16, pqwValue);
  }
  return ParseDigits(sValue, 10, pqwValue);
}

bool SimParseSize(const std::string& sText, uint64_t* pqwBytes) {
  std::string sValue = Trim(sText);
  uint64_t qwUnit = 1;
  if (!sValue.empty() && (sValue.back() == 'K' || sValue.back() == 'k')) qwUnit = 1024;
  if (!sValue.empty() && (sValue.back() == 'M' || sValue.back() == 'm')) qwUnit = 1024 * 1024;
  if (qwUnit != 1) sValue.pop_back();
  uint64_t qwCount;
  // The division tests for overflow before the multiplication. "64K" is 64 * 1024 = 65536, and a
  // suffix with no number before it fails as empty digits.
  if (!SimParseNumber(sValue, &qwCount) || qwCount > UINT64_MAX / qwUnit) return false;
  *pqwBytes = qwCount * qwUnit;
  return true;
}

// Picks the largest unit that divides evenly, so SimParseSize gets the exact count back: 1572864
// becomes "1536K", not "1.5M". Zero divides by every unit and is kept apart to print as plain "0".
std::string SimFormatSize(uint64_t qwBytes) {
  if (qwBytes != 0 && qwBytes % (1024 * 1024) == 0) return std::to_string(qwBytes / (1024 * 1024)) + "M";
  if (qwBytes != 0 && qwBytes % 1024 == 0) return std::to_string(qwBytes / 1024) + "K";
  return std::to_string(qwBytes);
}
