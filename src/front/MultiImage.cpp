#include "front/MultiImage.h"

#include <cstring>
#include <vector>

#include "engine/firmware/PlatformModel.h"
#include "base/CommFunc.h"
#include "base/LogFile.h"
#include "base/iniproc/IniReader.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "generic/sys/dos/DosBrenoxOS.h"

namespace {

// Four hex digits at most, so a parsed port fits a WORD and the narrowing in GetIoConditionFields
// keeps it whole.
constexpr int IO_PORT_CHARS = 4;
constexpr int HEX_VALUE_CHARS = 8;
constexpr int PCI_BYTE_CHARS = 2;
constexpr DWORD PLATFORM_TEXT_SIZE = 1024;

// Only the field is folded to upper case, so pcWord has to be given in capitals: "pci" matches
// "PCI", but nothing would match "Pci".
bool IsWord(const std::string& sField, const char* pcWord) {
  const size_t nLength = std::strlen(pcWord);
  if (sField.size() != nLength) return false;
  for (size_t i = 0; i < nLength; ++i) {
    char c = sField[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != pcWord[i]) return false;
  }
  return true;
}

// The field is consumed even when its text is rejected, so a caller cannot read it again another
// way. The result is compared with 1 because the failure codes are negative and would count as
// true.
bool TakeHex(std::string* psRecord, const char* pcDelimiter, int iMost, DWORD* pdwOut) {
  std::string sField;
  return GetRecordField(psRecord, pcDelimiter, &sField, MULTI_FD_FIELD_MAX) && ParseHexField(sField, iMost, pdwOut) == 1;
}

bool TakeHexByte(std::string* psRecord, const char* pcDelimiter, BYTE* pbyOut) {
  std::string sField;
  return GetRecordField(psRecord, pcDelimiter, &sField, MULTI_FD_FIELD_MAX) &&
         ParseHexByteField(sField, PCI_BYTE_CHARS, pbyOut) == 1;
}

// Reads port, mask and value in that order. "80,FF,12" gives port 0x80, width 1, mask 0xFF and
// value 0x12. Writing the mask as "00FF" keeps its number but makes the access two bytes wide, so
// leading zeros matter.
bool GetIoConditionFields(std::string* psRecord, const char* pcDelimiter, WORD* pwPort, DWORD* pdwMask,
                          BYTE* pbyWidth, DWORD* pdwValue) {
  DWORD dwPort = 0;
  if (!TakeHex(psRecord, pcDelimiter, IO_PORT_CHARS, &dwPort)) return false;
  *pwPort = static_cast<WORD>(dwPort);
  std::string sMask;
  if (!GetRecordField(psRecord, pcDelimiter, &sMask, MULTI_FD_FIELD_MAX)) return false;
  // The mask's length in characters gives the access width.
  if (sMask.size() != 2 && sMask.size() != 4 && sMask.size() != 8) return false;
  *pbyWidth = static_cast<BYTE>(sMask.size() / 2);
  // No length limit is needed here, since the mask has already been held to 2, 4 or 8 characters.
  if (ParseHexField(sMask, 0, pdwMask) != 1) return false;
  return TakeHex(psRecord, pcDelimiter, HEX_VALUE_CHARS, pdwValue);
}

bool GetPciAddressFields(std::string* psRecord, const char* pcDelimiter, BYTE* pbyBus, BYTE* pbyDevice,
                         BYTE* pbyFunction) {
  // The && chain fixes the field order as bus, device, function and stops at the first bad one,
  // leaving the later outputs untouched.
  return TakeHexByte(psRecord, pcDelimiter, pbyBus) && TakeHexByte(psRecord, pcDelimiter, pbyDevice) &&
         TakeHexByte(psRecord, pcDelimiter, pbyFunction);
}

bool GetPciRegisterFields(std::string* psRecord, const char* pcDelimiter, BYTE* pbyRegister, DWORD* pdwMask,
                          DWORD* pdwValue) {
  return TakeHexByte(psRecord, pcDelimiter, pbyRegister) &&
         TakeHex(psRecord, pcDelimiter, HEX_VALUE_CHARS, pdwMask) &&
         TakeHex(psRecord, pcDelimiter, HEX_VALUE_CHARS, pdwValue);
}

bool GetMemoryConditionFields(std::string* psRecord, const char* pcDelimiter, DWORD* pdwAddress, DWORD* pdwMask,
                              DWORD* pdwValue) {
  return TakeHex(psRecord, pcDelimiter, HEX_VALUE_CHARS, pdwAddress) &&
         TakeHex(psRecord, pcDelimiter, HEX_VALUE_CHARS, pdwMask) &&
         TakeHex(psRecord, pcDelimiter, HEX_VALUE_CHARS, pdwValue);
}

// Folds both sides, unlike IsWord, because neither the model text from the platform nor the one in
// the record has a fixed case.
bool CaseBlindEqual(const char* pcA, const std::string& sB) {
  if (std::strlen(pcA) != sB.size()) return false;
  for (size_t i = 0; i < sB.size(); ++i) {
    auto Upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (Upper(pcA[i]) != Upper(sB[i])) return false;
  }
  return true;
}

// The kind and its condition; true when the record's condition holds.
bool ConditionHolds(std::string* psRecord) {
  std::string sKind;
  if (!GetRecordField(psRecord, ",", &sKind, MULTI_FD_FIELD_MAX)) return false;
  if (IsWord(sKind, "MPCIIO")) {
    DWORD dwCount = 0;
    // The count is hexadecimal, so "0A" means ten items. Zero is refused because the loop below
    // would then test nothing and the record would hold on every board.
    if (!TakeHex(psRecord, ",", 0, &dwCount) || dwCount == 0) return false;
    for (DWORD i = 0; i < dwCount; ++i) {
      std::string sItem;
      // Commas separate the items and dashes separate the fields inside one, as in
      // "MPCIIO,2,PCI-0-1F-0-0-FFFF-8086,IO-80-FF-12,name". All items must hold; the first that
      // fails ends the test with the rest unread, which is harmless as the record is then dropped.
      if (!GetRecordField(psRecord, ",", &sItem, MULTI_FD_FIELD_MAX) || !CheckMultiItem(sItem)) return false;
    }
    return true;
  }
  if (IsWord(sKind, "IO")) return CheckIoCondition(psRecord, ",");
  if (IsWord(sKind, "PCI")) return CheckPciCondition(psRecord, ",");
  if (IsWord(sKind, "ID")) return CheckIdCondition(psRecord, ",");
  if (IsWord(sKind, "OS")) return CheckOsCondition(psRecord, ",");
  if (IsWord(sKind, "MEMORY")) return CheckMemoryCondition(psRecord, ",");
  return false;
}

int GetImageNameField(std::string* psRecord, std::string* psName) {
  psName->clear();
  return GetRecordField(psRecord, ",", psName, MULTI_FD_NAME_MAX) ? 1 : -1;
}

// Skips two fields, the first being the one GetImageNameField would return. From
// "OS,64,a.fd,x,b.ini" the image evaluator takes "a.fd" and this one "b.ini". An empty name is no
// match here.
int GetPlatformIniNameField(std::string* psRecord, std::string* psName) {
  std::string sDropped;
  for (int i = 0; i < 2; ++i) {
    if (!GetRecordField(psRecord, ",", &sDropped, MULTI_FD_FIELD_MAX)) return -1;
  }
  psName->clear();
  if (!GetRecordField(psRecord, ",", psName, MULTI_FD_NAME_MAX) || psName->empty()) return -1;
  return 0;
}

using EVALUATOR = int (*)(const std::string&, std::string*);

// Writes pcName only on a match; 33 bytes hold the longest name with its terminator. Records are
// indexed by their own number, so the array needs rows up to MULTI_FD_RECORD_LAST and row 0 is not
// read.
bool Select(const char* pcFunction, const char (*paacRecords)[INI_TEXT_MAX], EVALUATOR pfnEvaluate, char* pcName,
            DWORD dwNameSize) {
  LogEnterFunction(pcFunction, "");
  bool bMatched = false;
  for (int n = MULTI_FD_RECORD_FIRST; n <= MULTI_FD_RECORD_LAST && !bMatched; ++n) {
    if (paacRecords[n][0] == '\0') continue;
    // Trimming works in place and the records are const, so a copy is needed. The extra zeroed
    // byte keeps the text terminated even when a record fills its whole row.
    char acWork[INI_TEXT_MAX + 1] = {};
    ZYRCopyMem(acWork, paacRecords[n], INI_TEXT_MAX);
    TrimBlanksAndQuotes(acWork);
    std::string sName;
    // The evaluators report success as 1 or 0, so the test is for a non-negative result and not
    // for a particular value.
    if (pfnEvaluate(acWork, &sName) >= 0) {
      BoundedStrCopy(pcName, sName.c_str(), dwNameSize);
      bMatched = true;
    }
  }
  LogLeaveFunction(pcFunction, "");
  return bMatched;
}

}  // namespace

bool CheckIoCondition(std::string* psRecord, const char* pcDelimiter) {
  WORD wPort = 0;
  DWORD dwMask = 0, dwValue = 0, dwRead = 0;
  BYTE byWidth = 0;
  // All fields are parsed before the port is read, so a malformed record causes no hardware
  // access.
  if (!GetIoConditionFields(psRecord, pcDelimiter, &wPort, &dwMask, &byWidth, &dwValue)) return false;
  ReadIoValue(wPort, byWidth, &dwRead);
  // The value is not masked, so it must lie within the mask: with mask 0F and value 12 the left
  // side is at most 0F and the condition can never hold.
  return (dwRead & dwMask) == dwValue;
}

bool CheckPciCondition(std::string* psRecord, const char* pcDelimiter) {
  BYTE byBus = 0, byDevice = 0, byFunction = 0, byRegister = 0;
  DWORD dwMask = 0, dwValue = 0, dwRead = 0;
  if (!GetPciAddressFields(psRecord, pcDelimiter, &byBus, &byDevice, &byFunction)) return false;
  if (!GetPciRegisterFields(psRecord, pcDelimiter, &byRegister, &dwMask, &dwValue)) return false;
  ReadPciValue(byBus, byDevice, byFunction, byRegister, &dwRead);
  // The read is a whole dword and the mask picks the part that counts: 0x12348086 under mask
  // 0000FFFF leaves 0x8086, which is what the value field must then say.
  return (dwRead & dwMask) == dwValue;
}

bool CheckMemoryCondition(std::string* psRecord, const char* pcDelimiter) {
  DWORD dwAddress = 0, dwMask = 0, dwValue = 0, dwRead = 0;
  if (!GetMemoryConditionFields(psRecord, pcDelimiter, &dwAddress, &dwMask, &dwValue)) return false;
  // A physical read can be refused or fail, and the condition then does not hold, instead of being
  // judged on a zero value.
  if (!ReadPhysDword(dwAddress, &dwRead)) return false;
  return (dwRead & dwMask) == dwValue;
}

bool CheckIdCondition(std::string* psRecord, const char* pcDelimiter) {
  std::string sModel;
  if (!GetRecordField(psRecord, pcDelimiter, &sModel, MULTI_FD_FIELD_MAX)) return false;
  // Zeroed: a skipped call ([FlatForceFlash]) leaves them as they are.
  std::vector<char> acModel(PLATFORM_TEXT_SIZE, 0), acVersion(PLATFORM_TEXT_SIZE, 0), acBuild(PLATFORM_TEXT_SIZE, 0);
  if (!SMI_GetPlatformInfoQuiet(acModel.data(), acVersion.data(), acBuild.data())) return false;
  UnicodeToAsciiInPlace(reinterpret_cast<BYTE*>(acModel.data()), PLATFORM_TEXT_SIZE);
  // Forces a terminator at the end of the buffer, so the strlen in CaseBlindEqual cannot run past
  // it.
  acModel[PLATFORM_TEXT_SIZE - 1] = '\0';
  return CaseBlindEqual(acModel.data(), sModel);
}

bool CheckOsCondition(std::string* psRecord, const char* pcDelimiter) {
  std::string sWidth;
  if (!GetRecordField(psRecord, pcDelimiter, &sWidth, MULTI_FD_FIELD_MAX)) return false;
  const int iWidth = ZYRGetOsBitWidth();
  // The field is compared as text, not as a number, so "064" matches no width.
  return (iWidth == 64 && sWidth == "64") || (iWidth == 32 && sWidth == "32") || (iWidth == 16 && sWidth == "16");
}

// Accepts port and PCI conditions only; another kind makes the item fail, and with it the whole
// MPCIIO record.
bool CheckMultiItem(const std::string& sItem) {
  std::string sRest = sItem, sKind;
  if (!GetRecordField(&sRest, "-", &sKind, MULTI_FD_FIELD_MAX)) return false;
  if (IsWord(sKind, "IO")) return CheckIoCondition(&sRest, "-");
  if (IsWord(sKind, "PCI")) return CheckPciCondition(&sRest, "-");
  return false;
}

int EvaluateMultiFdRecord(const std::string& sRecord, std::string* psName) {
  std::string sRest = sRecord;
  // A condition that holds has consumed its fields, which leaves sRest starting at the image name.
  if (!ConditionHolds(&sRest)) return -1;
  return GetImageNameField(&sRest, psName);
}

int EvaluateMultiFdIniRecord(const std::string& sRecord, std::string* psName) {
  std::string sRest = sRecord;
  if (!ConditionHolds(&sRest)) return -1;
  return GetPlatformIniNameField(&sRest, psName);
}

bool ParseIniMultiFd(const char (*paacRecords)[INI_TEXT_MAX], char* pcName, DWORD dwNameSize) {
  return Select(__func__, paacRecords, EvaluateMultiFdRecord, pcName, dwNameSize);
}

bool ParseIniMultiFdToGetPlatformIni(const char (*paacRecords)[INI_TEXT_MAX], char* pcName, DWORD dwNameSize) {
  return Select(__func__, paacRecords, EvaluateMultiFdIniRecord, pcName, dwNameSize);
}
