// The image security database "db" as the firmware hands it over: the search
// for a certificate text inside its X.509 signature lists, and the update that
// replaces a database holding the test certificate by the file the settings
// name. A text reported found is really inside "db", and an update that says
// it wrote left "db" holding exactly the file.
#include <algorithm>
#include <cstdio>

#include "FuzzMachine.h"
#include "engine/commands/CertificateDb.h"
#include "engine/firmware/FirmwareVariables.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/ReturnCode.h"
#include "base/iniproc/PlatformIni.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrRuntime.h"
#include "variable/VariableByName.h"

namespace {

constexpr GUID IMAGE_SECURITY_DB = {0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};
constexpr DWORD DB_ATTRIBUTES = 0x27;
std::string g_sNewDbPath;

bool Contains(const std::vector<uint8_t>& aby, const std::string& sText) {
  const std::vector<uint8_t> abyText(sText.begin(), sText.end());
  return !abyText.empty() && std::search(aby.begin(), aby.end(), abyText.begin(), abyText.end()) != aby.end();
}

std::vector<uint8_t> ReadDb() {
  DWORD dwSize = 0;
  BYTE* pby = nullptr;
  if (ReadVariableByAsciiName("db", &IMAGE_SECURITY_DB, nullptr, &dwSize, &pby) != 0) return {};
  std::vector<uint8_t> aby(pby, pby + dwSize);
  ZYRFree(pby);
  return aby;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzOpenMachine({"flash.size=1M"});
  g_sNewDbPath = FuzzScratchRoot() + "/new_db.bin";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
  FuzzStartQuietRun();
  FuzzInput sIn(pbyData, nSize);
  // The text looked for, the replacement file, then "db" itself.
  const std::string sText = sIn.Line(64);
  const size_t nFile = sIn.Byte();
  std::vector<uint8_t> abyDb = sIn.Rest();
  const std::vector<uint8_t> abyFile(abyDb.begin(), abyDb.begin() + static_cast<long>(std::min(nFile, abyDb.size())));
  abyDb.erase(abyDb.begin(), abyDb.begin() + static_cast<long>(abyFile.size()));
  // An empty write would erase "db": an unreadable one is a case of its own.
  if (!abyDb.empty()) {
    FUZZ_CHECK(SMI_VariableWriteWithGuid("db", &IMAGE_SECURITY_DB, DB_ATTRIBUTES, abyDb.data(),
                                         static_cast<DWORD>(abyDb.size()), false));
  } else {
    SMI_VariableWriteWithGuid("db", &IMAGE_SECURITY_DB, DB_ATTRIBUTES, nullptr, 0, false);
  }

  BYTE bFound = 0x55;
  const int iRead = FindDbCertificate(sText.c_str(), &bFound);
  FUZZ_CHECK(iRead == (abyDb.empty() ? 0 : 1));
  FUZZ_CHECK(bFound == 0 || bFound == 1);
  if (bFound) FUZZ_CHECK(Contains(abyDb, sText));

  FILE* pFile = std::fopen(g_sNewDbPath.c_str(), "wb");
  if (pFile == nullptr) std::abort();
  std::fwrite(abyFile.data(), 1, abyFile.size(), pFile);
  std::fclose(pFile);
  BoundedStrCopy(g_sIniValue.sOthers.acFileNameForUpdateVariableDb, g_sNewDbPath.c_str(),
                 sizeof(g_sIniValue.sOthers.acFileNameForUpdateVariableDb));
  const int iUpdate = UpdateDbFromFile();
  FUZZ_CHECK(iUpdate == DB_UPDATE_NOTHING_TO_DO || iUpdate == DB_UPDATE_WRITTEN || iUpdate == DB_UPDATE_FAILED);
  if (iUpdate == DB_UPDATE_NOTHING_TO_DO) FUZZ_CHECK(ReadDb() == abyDb);
  if (iUpdate == DB_UPDATE_WRITTEN) {
    FUZZ_CHECK(Contains(abyDb, "QA Certificate."));
    FUZZ_CHECK(ReadDb() == abyFile);
  }
  ResetReturnCode();
  return 0;
}
