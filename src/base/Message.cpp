#include "base/Message.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "base/CommFunc.h"
#include "base/Console.h"
#include "base/LogFile.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "base/iniproc/IniReader.h"

BYTE g_bMessageIniLoaded = 0;

using namespace MessageNumber;

namespace {

constexpr const char* BATTERY_BOUND_PLACEHOLDER = "%BatteryBound%";
constexpr const char* BATTERY_LIFE_PLACEHOLDER = "%ActualBatteryLife%";
constexpr const char* TITLE_STRING_TABLE_SECTION = "TitleStringTable";
// "Title" and then the caption number in hexadecimal.
constexpr size_t TITLE_PREFIX_LENGTH = 5;
// Widths and precisions of more digits than this would let a settings text ask
// for output of any size.
constexpr int MAX_FIELD_DIGITS = 4;

bool IsBuiltInNumber(int iMessage) { return iMessage >= 0 && iMessage < static_cast<int>(g_dwMessageCount); }
bool IsWorkingNumber(int iMessage) { return iMessage >= 0 && iMessage < MESSAGE_INI_ROW_COUNT; }

// ---- Conversions of a format text -------------------------------------------------

struct FORMAT_CONVERSION {
  std::string sLength;
  char cConversion;
  bool bStarWidth;
  bool bStarPrecision;
  bool operator==(const FORMAT_CONVERSION&) const = default;
};

bool IsIn(char c, const char* pcSet) { return c != '\0' && ZYRStrChr(pcSet, c) != nullptr; }

// A run of at most MAX_FIELD_DIGITS digits, or "*"; false for a longer run.
bool SkipFieldNumber(const char*& p, bool* pbStar) {
  if (*p == '*') {
    *pbStar = true;
    ++p;
    return true;
  }
  int iDigits = 0;
  while (*p >= '0' && *p <= '9') {
    ++p;
    if (++iDigits > MAX_FIELD_DIGITS) return false;
  }
  return true;
}

// The conversions of a format text in order; false when one cannot be read
// (a "%" at the end, an unknown conversion, a positional argument).
bool ReadConversions(const char* pcFormat, std::vector<FORMAT_CONVERSION>* pvOut) {
  for (const char* p = pcFormat; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    FORMAT_CONVERSION sConv{"", '\0', false, false};
    while (IsIn(*p, "-+ #0")) ++p;
    if (!SkipFieldNumber(p, &sConv.bStarWidth)) return false;
    if (*p == '.') {
      ++p;
      if (!SkipFieldNumber(p, &sConv.bStarPrecision)) return false;
    }
    while (IsIn(*p, "hlLjzt") && sConv.sLength.size() < 2) sConv.sLength += *p++;
    if (!IsIn(*p, "diouxXcspeEfFgGaAn")) return false;
    sConv.cConversion = *p;
    pvOut->push_back(sConv);
  }
  return true;
}

// A copy of the text with the two placeholders of message 196 replaced. The
// numbers are shorter than the placeholders, so the copy always fits.
std::string FillPlaceholders(const char* pcText, const char* pcBound, const char* pcLife) {
  char acText[INI_TEXT_MAX] = {};
  ZYRStrCpy(acText, sizeof(acText), pcText);
  ReplaceSubString(acText, sizeof(acText), BATTERY_BOUND_PLACEHOLDER, pcBound, true);
  ReplaceSubString(acText, sizeof(acText), BATTERY_LIFE_PLACEHOLDER, pcLife, true);
  return acText;
}

// Message 196's placeholders are not conversions: they are filled in before
// the text is used as a format, so they are left out of the comparison.
std::string ComparableText(int iMessage, const char* pcText) {
  if (iMessage != MESSAGE_DC_NOT_ENOUGH) return pcText;
  return FillPlaceholders(pcText, "", "");
}

// ---- Formatting and printing ------------------------------------------------------


std::string FormatWithoutArguments(const char* pcFormat, ...) {
  va_list args;
  va_start(args, pcFormat);
  std::string sText = ZYRFormatString(pcFormat, args);
  va_end(args);
  return sText;
}

// Message 196 with its placeholders filled. The result is used as a format, so
// it must hold no conversion at all; an override that would (its "%" signs
// run into the numbers) gives way to the built-in text filled the same way.
std::string FillBatteryPlaceholders(const char* pcText, const std::string& sBound, const std::string& sLife) {
  std::string sFilled = FillPlaceholders(pcText, sBound.c_str(), sLife.c_str());
  if (FormatConversionsMatch("", sFilled.c_str())) return sFilled;
  LogPrint(__func__, "Message %d: text does not fit its placeholders, built-in text used\r\n", MESSAGE_DC_NOT_ENOUGH);
  return FillPlaceholders(g_sMessageTable[MESSAGE_DC_NOT_ENOUGH].acText, sBound.c_str(), sLife.c_str());
}

// The message's format text: the catalogue text, or for message 196 the
// catalogue text with its placeholders filled.
std::string MessageFormatText(int iMessage) {
  const char* pcText = GetMessageText(iMessage);
  if (pcText == nullptr) return std::string();
  if (iMessage == MESSAGE_DC_NOT_ENOUGH) return FillBatteryPlaceholders(pcText, "", "");
  return pcText;
}

// Text, one blank, detail: callers' details begin with a blank of their own.
std::string FormatMessageLine(const std::string& sText, const char* pcDetail, va_list args) {
  std::string sFormat = sText + " " + (pcDetail != nullptr ? pcDetail : "");
  return ZYRFormatString(sFormat.c_str(), args);
}

const char* CaptionOrEmpty(int iMessage) {
  const char* pcCaption = GetMessageCaption(iMessage);
  return pcCaption != nullptr ? pcCaption : "";
}

void PrintByType(int iMessage, const std::string& sLine) {
  switch (GetMessageType(iMessage)) {
    case MESSAGE_TYPE_ERROR:
      ZYRPrintf("%s: %s\n", CaptionOrEmpty(iMessage), sLine.c_str());
      break;
    case MESSAGE_TYPE_PLAIN:
      ZYRPrintf("%s\n", sLine.c_str());
      break;
    default:
      PrintCentered("%s", CaptionOrEmpty(iMessage));
      PrintCentered("%s", sLine.c_str());
      break;
  }
}

// ---- msg_eng.ini ------------------------------------------------------------------

enum class MESSAGE_VALUE { RAW, TEXT };

// The one place the message text is read: a value of a section and key as the
// settings reader finds it (into INI_TEXT_MAX bytes), never recorded in the
// passing data. TEXT values (Message, captions) lose blanks and one pair of
// quotes, and "\n" becomes CR LF.
bool ReadMessageIniValue(const char* pcSection, const char* pcKey, MESSAGE_VALUE eKind, char* pcValue,
                         const char* pcMessageIni, DWORD dwSize) {
  static_assert(INI_VALUE_BUFFER_SIZE <= INI_TEXT_MAX, "a value must fit the working copy");
  if (!IniGetString(pcSection, pcKey, pcValue, pcMessageIni, dwSize, false)) return false;
  if (eKind == MESSAGE_VALUE::TEXT) {
    TrimBlanksAndQuotes(pcValue);
    ConvertEscapedNewline(pcValue);
  }
  return true;
}

// The caption number of a Title value ("Title002" names caption 2): the
// hexadecimal number after its first five characters, read as the program reads
// hexadecimal text. False when there is no caption of that number.
bool ParseTitleCaption(const char* pcTitle, int* piCaption) {
  if (ZYRStrLen(pcTitle) < TITLE_PREFIX_LENGTH) return false;
  const char* p = pcTitle + TITLE_PREFIX_LENGTH;
  while (*p == ' ' || *p == '\t') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  int iValue = 0;
  for (; HexStringDigit(*p) >= 0; ++p) {
    iValue = iValue * 16 + HexStringDigit(*p);
    if (iValue >= CAPTION_COUNT) return false;
  }
  *piCaption = iValue;
  return true;
}

void LoadMessageRow(int iRow, const char* pcMessageIni, DWORD dwSize, MESSAGE_INI_ENTRY* psWorking,
                    const MESSAGE_ENTRY* psBuiltIn) {
  char acValue[INI_TEXT_MAX] = {};
  const char* pcSection = psBuiltIn->acKey;

  psWorking->iType = psBuiltIn->iType;
  if (ReadMessageIniValue(pcSection, "Type", MESSAGE_VALUE::RAW, acValue, pcMessageIni, dwSize)) psWorking->iType = ZYRAtoi(acValue);

  ZYRStrCpy(psWorking->acText, sizeof(psWorking->acText), psBuiltIn->acText);
  if (ReadMessageIniValue(pcSection, "Message", MESSAGE_VALUE::TEXT, acValue, pcMessageIni, dwSize)) {
    if (FormatConversionsMatch(ComparableText(iRow, psBuiltIn->acText).c_str(), ComparableText(iRow, acValue).c_str())) {
      ZYRStrCpy(psWorking->acText, sizeof(psWorking->acText), acValue);
    } else {
      LogPrint(__func__, "Message %d [%s]: Message value refused, its conversions differ from the built-in text's\r\n",
               iRow, pcSection);
    }
  }

  psWorking->iCaption = psBuiltIn->iCaption;
  if (ReadMessageIniValue(pcSection, "Title", MESSAGE_VALUE::RAW, acValue, pcMessageIni, dwSize)) {
    int iCaption = 0;
    if (ParseTitleCaption(acValue, &iCaption)) {
      psWorking->iCaption = iCaption;
    } else {
      LogPrint(__func__, "Message %d [%s]: Title value names no caption, built-in caption kept\r\n", iRow, pcSection);
    }
  }
}

void LoadCaption(int iCaption, const char* pcMessageIni, DWORD dwSize, char* pcWorking, const char* pcBuiltIn) {
  char acKey[16] = {};
  char acValue[INI_TEXT_MAX] = {};
  ZYRSprintf(acKey, sizeof(acKey), "Title%03X", iCaption);
  if (ReadMessageIniValue(TITLE_STRING_TABLE_SECTION, acKey, MESSAGE_VALUE::TEXT, acValue, pcMessageIni, dwSize)) {
    ZYRStrCpy(pcWorking, INI_TEXT_MAX, acValue);
  } else {
    ZYRStrCpy(pcWorking, INI_TEXT_MAX, pcBuiltIn);
  }
}

}  // namespace

// ---- Interfaces -------------------------------------------------------------------

bool FormatConversionsMatch(const char* pcReference, const char* pcCandidate) {
  std::vector<FORMAT_CONVERSION> vReference;
  std::vector<FORMAT_CONVERSION> vCandidate;
  if (pcReference == nullptr || pcCandidate == nullptr) return false;
  if (!ReadConversions(pcReference, &vReference) || !ReadConversions(pcCandidate, &vCandidate)) return false;
  return vReference == vCandidate;
}

void ConvertEscapedNewline(char* pcText) {
  if (pcText == nullptr) return;
  for (char* p = pcText; p[0] != '\0'; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      p[0] = '\r';
      p[1] = '\n';
      ++p;
    }
  }
}

const char* GetMessageText(int iMessage) {
  if (g_bMessageIniLoaded) return IsWorkingNumber(iMessage) ? g_sIniValue.asMessage[iMessage].acText : nullptr;
  return IsBuiltInNumber(iMessage) ? g_sMessageTable[iMessage].acText : nullptr;
}

int GetMessageType(int iMessage) {
  if (g_bMessageIniLoaded) return IsWorkingNumber(iMessage) ? g_sIniValue.asMessage[iMessage].iType : 0;
  return IsBuiltInNumber(iMessage) ? g_sMessageTable[iMessage].iType : 0;
}

const char* GetMessageCaption(int iMessage) {
  if (g_bMessageIniLoaded) {
    if (!IsWorkingNumber(iMessage)) return nullptr;
    int iCaption = g_sIniValue.asMessage[iMessage].iCaption;
    return iCaption >= 0 && iCaption < CAPTION_COUNT ? g_sIniValue.acCaption[iCaption] : nullptr;
  }
  if (!IsBuiltInNumber(iMessage)) return nullptr;
  int iCaption = g_sMessageTable[iMessage].iCaption;
  return iCaption >= 0 && iCaption < CAPTION_COUNT ? g_szCaptionTable[iCaption] : nullptr;
}

void ShowMessage(int iMessage, const char* pcDetail, ...) {
  va_list args;
  va_start(args, pcDetail);
  std::string sLine = FormatMessageLine(MessageFormatText(iMessage), pcDetail, args);
  va_end(args);
  PrintByType(iMessage, sLine);
}

void PrintTypedMessage(int iMessage, const char* pcText) {
  const char* pcShown = pcText != nullptr ? pcText : "";
  switch (GetMessageType(iMessage)) {
    case MESSAGE_TYPE_WARNING:
      ZYRPrintf("Warnning: %s\n", pcShown);
      break;
    case MESSAGE_TYPE_ERROR:
      ZYRPrintf("Error: %s\n", pcShown);
      break;
    default:
      PrintCentered("%s", pcShown);
      break;
  }
}

void ShowAcNotConnectMessage() {
  ShowInMessageBand([] { ShowMessage(MESSAGE_AC_NOT_CONNECT, ""); });
}

void ShowAcAndDcNotConnectMessage() {
  ShowInMessageBand([] { ShowMessage(MESSAGE_AC_AND_DC_NOT_CONNECT, ""); });
}

void ShowDcNotConnectMessage() {
  ShowInMessageBand([] { ShowMessage(MESSAGE_DC_NOT_CONNECT, ""); });
}

void ShowDcNotEnoughMessage(BYTE byBatteryBound, BYTE byActualBatteryLife) {
  ShowInMessageBand([=] { ShowBatteryLifeMessage(byBatteryBound, byActualBatteryLife); });
}

void ShowMessageWithSeverity(int iMessage, const char* pcDetail, ...) {
  va_list args;
  va_start(args, pcDetail);
  std::string sLine = FormatMessageLine(MessageFormatText(iMessage), pcDetail, args);
  va_end(args);
  PrintTypedMessage(iMessage, sLine.c_str());
}

void ShowBatteryLifeMessage(BYTE byBatteryBound, BYTE byActualBatteryLife) {
  const char* pcText = GetMessageText(MESSAGE_DC_NOT_ENOUGH);
  std::string sText = FillBatteryPlaceholders(pcText != nullptr ? pcText : "", std::to_string(byBatteryBound),
                                              std::to_string(byActualBatteryLife));
  PrintByType(MESSAGE_DC_NOT_ENOUGH, FormatWithoutArguments((sText + " ").c_str()));
}

void LoadMessageIni(const char* pcMessageIni, DWORD dwSize, MESSAGE_INI_ENTRY* psWorkingRows,
                    const MESSAGE_ENTRY* psBuiltInRows, char (*pacWorkingCaptions)[INI_TEXT_MAX],
                    const char (*pacBuiltInCaptions)[CAPTION_TEXT_SIZE]) {
  if (psWorkingRows == nullptr || psBuiltInRows == nullptr || pacWorkingCaptions == nullptr ||
      pacBuiltInCaptions == nullptr) {
    return;
  }
  if (pcMessageIni == nullptr) dwSize = 0;
  for (int iRow = 0; iRow < static_cast<int>(g_dwMessageCount); ++iRow) {
    LoadMessageRow(iRow, pcMessageIni, dwSize, &psWorkingRows[iRow], &psBuiltInRows[iRow]);
  }
  for (int iCaption = 0; iCaption < CAPTION_COUNT; ++iCaption) {
    LoadCaption(iCaption, pcMessageIni, dwSize, pacWorkingCaptions[iCaption], pacBuiltInCaptions[iCaption]);
  }
}
