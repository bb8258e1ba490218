// The settings reader: section and key names come from the input as well as
// the text, so lookups of every shape run over every shape of text.
#include <cstdio>

#include "FuzzMachine.h"
#include "base/iniproc/IniReader.h"
#include "base/iniproc/PlatformIni.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzInput sIn(pbyData, nSize);
  const std::string sSection = sIn.Line(64);
  const std::string sKey = sIn.Line(64);
  const std::vector<uint8_t> abyText = sIn.Rest();
  // Exactly the text's bytes on the heap: a read past them is caught.
  std::vector<char> acText(abyText.begin(), abyText.end());
  const char* pcText = acText.empty() ? "" : acText.data();
  const DWORD dwSize = static_cast<DWORD>(acText.size());

  static char acValue[INI_VALUE_BUFFER_SIZE];
  if (IniGetString(sSection.c_str(), sKey.c_str(), acValue, pcText, dwSize, false)) {
    FUZZ_CHECK(std::memchr(acValue, '\0', sizeof(acValue)) != nullptr);
  }
  char acSmall[8];
  if (IniGetStringN(sSection.c_str(), sKey.c_str(), acSmall, sizeof(acSmall), pcText, dwSize, false)) {
    FUZZ_CHECK(std::memchr(acSmall, '\0', sizeof(acSmall)) != nullptr);
  }
  IniGetInt(sSection.c_str(), sKey.c_str(), -1, pcText, dwSize, false);
  IniGetHex(sSection.c_str(), sKey.c_str(), 0, pcText, dwSize, false);
  IniSectionExists(sSection.c_str(), pcText, dwSize);
  IniGetCode(sSection.c_str(), sKey.c_str(), 7, pcText, dwSize, false);
  DWORD dwSecond = 0;
  IniGetHexPair(sSection.c_str(), sKey.c_str(), 0, &dwSecond, pcText, dwSize, false);
  static char acFirst[INI_TEXT_MAX], acPair[INI_TEXT_MAX], acList[INI_TEXT_MAX];
  IniGetStringPair(sSection.c_str(), sKey.c_str(), acFirst, acPair, pcText, dwSize, false);
  int aiList[INI_EXTRA_DATA_TYPE_MAX] = {};
  int iCount = 0;
  IniGetDataTypeList(sSection.c_str(), sKey.c_str(), acList, &iCount, aiList, pcText, dwSize, false);
  FUZZ_CHECK(iCount >= 0 && iCount <= INI_EXTRA_DATA_TYPE_MAX);
  // Recording keeps every value in fixed buffers: they must never overflow.
  IniGetString(sSection.c_str(), sKey.c_str(), acValue, pcText, dwSize, true);
  ResetPlatformIniPassingData();

  // Line by line as the reader walks it.
  static char acLine[INI_LINE_BUFFER_SIZE];
  DWORD dwAt = 0;
  while (dwAt < dwSize) {
    DWORD dwConsumed = 0;
    int iResult = IniGetLine(pcText + dwAt, dwSize - dwAt, acLine, sizeof(acLine), &dwConsumed);
    FUZZ_CHECK(dwConsumed <= dwSize - dwAt);
    if (dwConsumed == 0) break;
    dwAt += dwConsumed;
    if (iResult == INI_LINE_TOO_LONG) continue;
    DWORD dwLength = static_cast<DWORD>(std::strlen(acLine));
    IniTrimLine(acLine, dwLength);
    IniGetSectionName(acLine, static_cast<DWORD>(std::strlen(acLine)));
    if (iResult == INI_LINE_LAST) break;
  }
  return 0;
}
