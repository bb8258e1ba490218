// Version comparison under a format mask: N compares a position as it stands,
// T without regard to case, X and '.' skip it; D at either end of the mask
// marks positions that do not count at all.
#include <string>

#include "base/LogFile.h"
#include "engine/image/VersionTable.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

// A refusal gives the same -1 as "behind"; only the log line tells them apart.
int Fail(const char* pcWhy) {
  LogLeaveFunction("ValidateBIOSVersion", pcWhy);
  return -1;
}

// Characters compare as signed 8-bit values.
int CompareAt(char cA, char cB) {
  // A byte of 0x80 or more is negative here and sorts before ASCII: 0xE9 is -23, below 'A' at 65.
  signed char scA = static_cast<signed char>(cA);
  signed char scB = static_cast<signed char>(cB);
  return scA > scB ? 1 : (scA < scB ? -1 : 0);
}

std::string KeepLast(const std::string& sText, size_t nCount) {
  return sText.size() > nCount ? sText.substr(sText.size() - nCount) : sText;
}

}  // namespace

// Texts are lined up with the mask at their right ends. With mask "DDNNND", "AB123C" and "AB124C"
// are cut to "123C" and "124C", the mask becomes "NNN", and 3 against 4 gives -1.
int ValidateBIOSVersion(const char* pcVersionA, const char* pcVersionB, const char* pcFormat) {
  LogEnterFunction(__func__, "");
  if (pcVersionA == nullptr || pcVersionB == nullptr || pcFormat == nullptr) return Fail(" (null point)");
  std::string sFormat = pcFormat;
  for (char& c : sFormat) c = static_cast<char>(ZYRToUpper(static_cast<unsigned char>(c)));
  std::string sA = pcVersionA;
  std::string sB = pcVersionB;
  if (sA.size() > sFormat.size() || sB.size() > sFormat.size()) return Fail(" (bigger than format) ");
  sFormat.erase(0, sFormat.find_first_not_of('D') == std::string::npos ? sFormat.size()
                                                                        : sFormat.find_first_not_of('D'));
  sA = KeepLast(sA, sFormat.size());
  sB = KeepLast(sB, sFormat.size());
  // The trailing D positions must go after the cut above: the texts still hold those characters,
  // and a mask shortened earlier would cut "AB123C" to "23C".
  size_t nLast = sFormat.find_last_not_of('D');
  sFormat.erase(nLast == std::string::npos ? 0 : nLast + 1);
  // A mask of D alone, or an empty one, answers 1.
  if (sFormat.empty()) {
    LogLeaveFunction(__func__, " (Don't care all field)");
    return 1;
  }
  if (sA.size() < sFormat.size() || sB.size() < sFormat.size()) return Fail(" (length too small) ");
  // Stays -1 when the mask holds only X and '.', and becomes 0 once a compared position agrees.
  int iResult = -1;
  for (size_t i = 0; i < sFormat.size(); ++i) {
    char cA = sA[i];
    char cB = sB[i];
    switch (sFormat[i]) {
      case 'T':
        cA = static_cast<char>(ZYRToUpper(static_cast<unsigned char>(cA)));
        cB = static_cast<char>(ZYRToUpper(static_cast<unsigned char>(cB)));
        [[fallthrough]];
      case 'N':
        iResult = CompareAt(cA, cB);
        if (iResult != 0) {
          LogLeaveFunction(__func__, "");
          return iResult;
        }
        break;
      case 'X':
      case '.':
        break;
      default:
        // A bad mask letter is noticed only when the loop reaches it; a difference before it has
        // already returned.
        return Fail(" (format not valid)");
    }
  }
  LogLeaveFunction(__func__, "");
  return iResult;
}
