// msg_eng.ini overrides: the message text loaded over the built-in rows, then
// every message shown with arguments of the built-in text's kinds. The loader
// promises that a row in use takes exactly the built-in row's arguments.
#include "FuzzMachine.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"

namespace {

bool TakesTexts(const char* pcBuiltIn) { return std::strstr(pcBuiltIn, "%s") != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzOpenMachine({});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzForgetOutput();
  g_bLogFileFlag = 0;
  std::vector<char> acText(pbyData, pbyData + nSize);
  g_bMessageIniLoaded = 0;
  LoadMessageIni(acText.empty() ? nullptr : acText.data(), static_cast<DWORD>(acText.size()), g_sIniValue.asMessage,
                 g_sMessageTable, g_sIniValue.acCaption, g_szCaptionTable);
  g_bMessageIniLoaded = 1;

  for (DWORD i = 0; i < g_dwMessageCount; i++) {
    const int iMessage = static_cast<int>(i);
    const char* pcText = GetMessageText(iMessage);
    FUZZ_CHECK(pcText != nullptr);
    FUZZ_CHECK(std::memchr(pcText, '\0', INI_TEXT_MAX) != nullptr);
    // The built-in text itself (the battery message's placeholders are no format), or a matching one.
    FUZZ_CHECK(std::strcmp(pcText, g_sMessageTable[i].acText) == 0 ||
               FormatConversionsMatch(g_sMessageTable[i].acText, pcText));
    const char* pcCaption = GetMessageCaption(iMessage);
    if (pcCaption != nullptr) FUZZ_CHECK(std::memchr(pcCaption, '\0', INI_TEXT_MAX) != nullptr);
    if (iMessage == MessageNumber::MESSAGE_DC_NOT_ENOUGH) {
      ShowBatteryLifeMessage(20, 10);
    } else if (TakesTexts(g_sMessageTable[i].acText)) {
      ShowMessage(iMessage, " (detail)", "one", "two", "three", "four");
    } else {
      // The widest built-in row (a GUID compare) takes 32 bytes, twice.
      ShowMessage(iMessage, " (detail)", 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u,
                  18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 26u, 27u, 28u, 29u, 30u, 31u, 32u, 33u, 34u, 35u, 36u, 37u,
                  38u, 39u, 40u, 41u, 42u, 43u, 44u, 45u, 46u, 47u, 48u, 49u, 50u, 51u, 52u, 53u, 54u, 55u, 56u, 57u,
                  58u, 59u, 60u, 61u, 62u, 63u, 64u, 65u, 66u);
    }
    SimClearScreenText();
  }
  g_bMessageIniLoaded = 0;
  return 0;
}
