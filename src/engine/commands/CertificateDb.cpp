#include "engine/commands/CertificateDb.h"

#include "engine/firmware/FirmwareVariables.h"
#include "base/FileIoBrick.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "variable/VariableByName.h"

namespace {

constexpr GUID IMAGE_SECURITY_DB_GUID = {0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};
constexpr GUID CERT_X509_GUID = {0xA5C059A1, 0x94E4, 0x4AA7, {0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72}};
// The 16-byte type GUID plus three 4-byte sizes: 16 + 3 * 4 = 28.
constexpr DWORD SIGNATURE_LIST_HEADER_SIZE = 28;
constexpr DWORD SIGNATURE_LIST_SIZE_FIELD = 16;
// Non-volatile, boot service, runtime, time-based authenticated write.
constexpr DWORD DB_WRITE_ATTRIBUTES = 0x27;
constexpr const char* QA_CERTIFICATE_TEXT = "QA Certificate.";

// The length test comes first, so an empty or overlong text gives false. With 20 bytes of data and
// a 15-byte text, offsets 0 to 5 are tried.
bool ContainsText(const BYTE* pbyData, DWORD dwSize, const char* pcText) {
  const DWORD dwText = static_cast<DWORD>(ZYRStrLen(pcText));
  if (dwText == 0 || dwText > dwSize) return false;
  for (DWORD i = 0; i + dwText <= dwSize; i++) {
    if (ZYRCompareMem(pbyData + i, pcText, dwText) == 0) return true;
  }
  return false;
}

// Walks the data for X.509 signature lists; each list's size is checked
// against its header and the data before its bytes are searched.
bool FindInX509Lists(const BYTE* pbyData, DWORD dwSize, const char* pcText) {
  DWORD i = 0;
  while (i + sizeof(GUID) <= dwSize) {
    if (ZYRCompareMem(pbyData + i, &CERT_X509_GUID, sizeof(GUID)) != 0) {
      i++;
      continue;
    }
    // The loop guarantees only the 16 GUID bytes; with 40 bytes of data and a match at 20, the 20
    // left cannot hold a header.
    if (dwSize - i < SIGNATURE_LIST_HEADER_SIZE) return false;
    const DWORD dwList = ReadLe32(pbyData + i + SIGNATURE_LIST_SIZE_FIELD);
    // Comparing with the remainder avoids an i + dwList that could wrap. The lower bound keeps the
    // subtraction below from going negative and makes every step at least 28 bytes.
    if (dwList < SIGNATURE_LIST_HEADER_SIZE || dwList > dwSize - i) {
      LogPrint(__func__, "Signature list at %X has size %X: scan ended\n", i, dwList);
      return false;
    }
    if (ContainsText(pbyData + i + SIGNATURE_LIST_HEADER_SIZE, dwList - SIGNATURE_LIST_HEADER_SIZE, pcText)) {
      return true;
    }
    i += dwList;
  }
  return false;
}

}  // namespace

int FindDbCertificate(const char* pcText, BYTE* pbFound) {
  *pbFound = 0;
  DWORD dwSize = 0;
  BYTE* pbyDb = nullptr;
  // A nonzero status leaves *pbFound at 0, so callers must test the result before trusting the
  // flag.
  if (ReadVariableByAsciiName("db", &IMAGE_SECURITY_DB_GUID, nullptr, &dwSize, &pbyDb) != 0) return 0;
  *pbFound = FindInX509Lists(pbyDb, dwSize, pcText) ? 1 : 0;
  ZYRFree(pbyDb);
  return 1;
}

int UpdateDbFromFile() {
  LogEnterFunction(__func__, "");
  BYTE bFound = 0;
  if (FindDbCertificate(QA_CERTIFICATE_TEXT, &bFound) == 0) {
    LogLeaveFunction(__func__, " (Read db failed)");
    return DB_UPDATE_FAILED;
  }
  if (!bFound) {
    LogLeaveFunction(__func__, " (QA Certificate. not found)");
    return DB_UPDATE_NOTHING_TO_DO;
  }
  BYTE* pbyFile = nullptr;
  DWORD dwFileSize = 0;
  if (!LoadFileToBuffer(g_sIniValue.sOthers.acFileNameForUpdateVariableDb, &pbyFile, &dwFileSize)) {
    LogLeaveFunction(__func__, " (Load file failed)");
    return DB_UPDATE_FAILED;
  }
  const bool bWritten =
      SMI_VariableWriteWithGuid("db", &IMAGE_SECURITY_DB_GUID, DB_WRITE_ATTRIBUTES, pbyFile, dwFileSize, false);
  ZYRFree(pbyFile);
  LogLeaveFunction(__func__, bWritten ? "" : " (Write db failed)");
  return bWritten ? DB_UPDATE_WRITTEN : DB_UPDATE_FAILED;
}
