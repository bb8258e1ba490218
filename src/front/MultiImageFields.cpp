// The field readers of the multi-image records and the hardware they read.
#include "base/CommFunc.h"
#include "base/LogFile.h"
#include "front/MultiImage.h"
#include "base/PlatformFacts.h"
#include "generic/smi/dos/HwDoors.h"

namespace {

// One past the last 32-bit address, which needs a 64-bit type to be held at all.
constexpr QWORD PHYS_ADDRESS_END = 0x100000000ull;

}  // namespace

// "IO,80,FF" yields "IO" and leaves "80,FF". Without a delimiter the whole rest becomes the field
// and the record ends up empty. Reading an empty record still succeeds with an empty field, so
// callers that need text must check for it.
bool GetRecordField(std::string* psRecord, const char* pcDelimiter, std::string* psField, size_t nMax) {
  const char cDelimiter = pcDelimiter != nullptr ? pcDelimiter[0] : '\0';
  const size_t nAt = cDelimiter != '\0' ? psRecord->find(cDelimiter) : std::string::npos;
  std::string sField;
  if (nAt == std::string::npos) {
    sField.swap(*psRecord);
    psRecord->clear();
  } else {
    sField = psRecord->substr(0, nAt);
    psRecord->erase(0, nAt + 1);
  }
  // The record has already been shortened at this point; only psField is left as it was.
  if (sField.size() > nMax) return false;
  psField->swap(sField);
  return true;
}

int ParseHexField(const std::string& sText, int iMost, DWORD* pdwOut) {
  if (sText.empty()) return -1;
  if (iMost > 0 && sText.size() > static_cast<size_t>(iMost)) return -2;
  *pdwOut = static_cast<DWORD>(HexStringToInt(sText.c_str()));
  return 1;
}

int ParseHexByteField(const std::string& sText, int iMost, BYTE* pbyOut) {
  DWORD dwValue = 0;
  const int iResult = ParseHexField(sText, iMost, &dwValue);
  if (iResult == 1) *pbyOut = static_cast<BYTE>(dwValue);
  return iResult;
}

bool ReadIoValue(WORD wPort, BYTE byWidth, DWORD* pdwValue) {
  LogEnterFunction(__func__, "");
  DWORD dwValue = 0;
  // The lowest port supplies the lowest byte: 0x34 at wPort and 0x12 at wPort + 1 give 0x1234.
  for (BYTE i = 0; i < byWidth; ++i) {
    dwValue |= DWORD{ReadIoByte(static_cast<WORD>(wPort + i))} << (8 * i);
  }
  *pdwValue = dwValue;
  LogLeaveFunction(__func__, "");
  return true;
}

bool ReadPciValue(BYTE byBus, BYTE byDevice, BYTE byFunction, BYTE byRegister, DWORD* pdwValue) {
  LogEnterFunction(__func__, "");
  *pdwValue = ReadPciConfigDword(byBus, byDevice, byFunction, byRegister);
  LogLeaveFunction(__func__, "");
  return true;
}

bool ReadPhysDword(DWORD dwAddress, DWORD* pdwValue) {
  // The sum is taken in 64 bits because it would wrap in 32. 0xFFFFFFFC + 4 equals the end and is
  // accepted, while 0xFFFFFFFD is refused.
  if (pdwValue == nullptr || QWORD{dwAddress} + sizeof(DWORD) > PHYS_ADDRESS_END) return false;
  BYTE abyValue[4] = {};
  if (!AccessPhysicalMemory(true, dwAddress, abyValue, sizeof(abyValue))) return false;
  *pdwValue = DWORD{abyValue[0]} | DWORD{abyValue[1]} << 8 | DWORD{abyValue[2]} << 16 | DWORD{abyValue[3]} << 24;
  return true;
}
