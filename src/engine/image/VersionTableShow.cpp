// The -IV and -PI displays.
#include "base/CommFunc.h"
#include "base/FileIoBrick.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "engine/image/VersionTable.h"
#include "base/RunBuffers.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr DWORD OVRIX_VERSION_TEXT_SIZE = 16;

// Only the value 1 silences the displays.
bool IsSilent() { return g_sIniValue.sUi.iSilent == 1; }

void ShowProtectList(const char* pcTitle, const BVDT_INFO& sInfo) {
  if (IsSilent()) return;
  ZYRPrintf("%s", pcTitle);
  ZYRPrintf("Type  Address    Size       Action\n");
  for (DWORD i = 0; i < sInfo.dwProtectCount; ++i) {
    const BVDT_PROTECT_ENTRY& sEntry = sInfo.asProtect[i];
    ZYRPrintf(" %02X   %08X   %08X     %02X\n", sEntry.byType, sEntry.dwAddress, sEntry.dwSize, sEntry.byAction);
  }
}

// The image file into a fresh g_pbyFileImgBuf.
bool LoadWholeFile(const char* pcPath, DWORD* pdwSize) {
  BYTE* pbyData = nullptr;
  if (pcPath == nullptr || !LoadFileToBufferEx(pcPath, &pbyData, pdwSize, 0)) return false;
  // The old buffer is given up only after the new file has loaded, so a failed load leaves it in
  // place.
  FreeMemAndNull(&g_pbyFileImgBuf);
  g_pbyFileImgBuf = pbyData;
  return true;
}

// The null test covers a flash that could not be read. False can also mean that a table was parsed
// but has no protect list; the record may then own texts, so callers must free it on both results.
bool ParseProtectList(const BYTE* pbyData, DWORD dwSize, BVDT_INFO* pInfo) {
  return pbyData != nullptr && GetBvdtInfoFromBuffer(pbyData, dwSize, pInfo) && pInfo->bHasProtectList;
}

}  // namespace

void FormatOvrixVersion(DWORD dwOvrixVersion, char* pcText, DWORD dwSize) {
  // 0x2009 gives "2.0.9"; bits 4 to 7 are not shown.
  ZYRSnprintf(pcText, dwSize, "%X.%X.%X", (dwOvrixVersion >> 12) & 0xF, (dwOvrixVersion >> 8) & 0xF,
              dwOvrixVersion & 0xF);
}

void ShowOVRIXVersion(const char* pcToolVersion, DWORD dwOvrixVersion, bool bFirmwareAnswered) {
  if (IsSilent()) return;
  const char* pcTool = pcToolVersion != nullptr ? pcToolVersion : "";
  // Without an answer dwOvrixVersion is not used, and only the tool's line is printed.
  if (!bFirmwareAnswered) {
    ZYRPrintf("Tool OVRIX version: %s\r\n", pcTool);
    return;
  }
  // The longest text is "F.F.F", 5 characters and a NUL, well within the 16 bytes.
  char acFirmware[OVRIX_VERSION_TEXT_SIZE];
  FormatOvrixVersion(dwOvrixVersion, acFirmware, sizeof(acFirmware));
  ZYRPrintf("Tool OVRIX version: %s\nBIOS OVRIX version: %s\n", pcTool, acFirmware);
}

bool DumpBvdtProtectMap(const char* pcPath, const BYTE* pbyCurrentFlash, DWORD dwCurrentLength) {
  LogEnterFunction(__func__, "");
  DWORD dwSize = 0;
  if (!LoadWholeFile(pcPath, &dwSize)) {
    LogLeaveFunction(__func__, " (File open fail)");
    return false;
  }
  BVDT_INFO sNew = {};
  if (!ParseProtectList(g_pbyFileImgBuf, dwSize, &sNew)) {
    // Needed on failure too, as the parse may have filled the record before the missing list was
    // noticed.
    FreeBvdtInfo(&sNew);
    LogLeaveFunction(__func__, " (new file signature not found)");
    return false;
  }
  ShowProtectList("New BIOS Protect area:\n", sNew);
  FreeBvdtInfo(&sNew);
  BVDT_INFO sCurrent = {};
  // A current flash without a list is only reported: once the new file's list has been shown the
  // function returns true.
  bool bFound = ParseProtectList(pbyCurrentFlash, dwCurrentLength, &sCurrent);
  if (bFound) {
    ShowProtectList("Current BIOS Protect area:\n", sCurrent);
  } else if (!IsSilent()) {
    ZYRPrintf("Current BIOS didn't find protect area\n");
  }
  FreeBvdtInfo(&sCurrent);
  LogLeaveFunction(__func__, bFound ? "" : " (current bios signature not found)");
  return true;
}
