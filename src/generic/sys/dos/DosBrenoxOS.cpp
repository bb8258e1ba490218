#include "generic/sys/dos/DosBrenoxOS.h"

#include <cstring>
#include <string>

#include "generic/stdlib/dos/DebugSwitch.h"
#include "generic/stdlib/dos/DosBrenoxMem.h"
#include "generic/stdlib/dos/ZyrHeapText.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr int AUTORUN_OK = 0;
constexpr int AUTORUN_WRITE_FAILED = 177;
constexpr int AUTORUN_NO_DIRECTORY = 192;
constexpr int AUTORUN_CWD_MAX = 80;

// The current directory as a drive part ("D:\") and a directory part ("TOOLS\FLASH").
bool SplitCurrentDirectory(std::string* psDrive, std::string* psDirectory) {
  char* pcCwd = ZYRGetCwd(nullptr, AUTORUN_CWD_MAX + 1);
  if (pcCwd == nullptr) return false;
  std::string sCwd(pcCwd);
  ZYRFree(pcCwd);
  size_t nColon = sCwd.find(':');
  if (nColon == std::string::npos) return false;
  // The drive part takes the character after the colon too: "D:\TOOLS\FLASH" has its colon at 1
  // and splits at 3. A bare "D:" splits at 2 and leaves the directory empty.
  size_t nDriveEnd = nColon + 2 <= sCwd.size() ? nColon + 2 : sCwd.size();
  *psDrive = sCwd.substr(0, nDriveEnd);
  *psDirectory = sCwd.substr(nDriveEnd);
  return true;
}

}  // namespace

int ZYRGetOsBitWidth() { return 16; }

// Only the drive part is used, so from "C:\TOOLS" the result is "C:\autoexec.bat".
int GetAutoRunFilePath(bool bBackup, char* pcOut, DWORD dwOutSize) {
  std::string sDrive;
  std::string sDirectory;
  if (!SplitCurrentDirectory(&sDrive, &sDirectory)) return AUTORUN_NO_DIRECTORY;
  std::string sPath = sDrive + (bBackup ? "autoexec.bak" : "autoexec.bat");
  ZYRStrCpy(pcOut, dwOutSize, sPath.c_str());
  return AUTORUN_OK;
}

int WriteAutoRunFile(const char* pcPath, const char* pcCommand) {
  std::string sDrive;
  std::string sDirectory;
  if (!SplitCurrentDirectory(&sDrive, &sDirectory)) return AUTORUN_NO_DIRECTORY;
  for (char& c : sDirectory) {
    if (c == '/') c = '\\';
  }
  if (ZYRFileExists(pcPath)) ZYRRemove(pcPath);
  FILE* pFile = ZYRFopen(pcPath, "w+");
  if (pFile == nullptr) return AUTORUN_WRITE_FAILED;
  // Dropping the last character turns "D:\" into "D:", a line that switches the drive; cd alone
  // would not leave the start-up drive.
  ZYRFprintf(pFile, "%s\ncd %s\n", sDrive.substr(0, sDrive.size() - 1).c_str(), sDirectory.c_str());
  ZYRFputs(pcCommand, pFile);
  ZYRFclose(pFile);
  return AUTORUN_OK;
}

int ZYRAutoRunEnable(const char* pcBatchFile, const char* pcCommand, bool) {
  char acBatch[AUTORUN_CWD_MAX + 16] = {0};
  char acBackup[AUTORUN_CWD_MAX + 16] = {0};
  if (pcBatchFile != nullptr) {
    ZYRStrCpy(acBatch, sizeof(acBatch), pcBatchFile);
  } else if (GetAutoRunFilePath(false, acBatch, sizeof(acBatch)) != AUTORUN_OK) {
    return -1;
  }
  // The backup path comes from the current drive even when the caller names its own batch file.
  if (GetAutoRunFilePath(true, acBackup, sizeof(acBackup)) != AUTORUN_OK) return -1;
  // An existing backup is the user's original start-up file: never replace it.
  if (ZYRFileExists(acBatch) && !ZYRFileExists(acBackup)) ZYRRename(acBatch, acBackup);
  if (WriteAutoRunFile(acBatch, pcCommand) == AUTORUN_OK) return 0;
  if (IsDebugMode()) TRACE_NAMED("Error: Set AutoRunFile Failed.\n");
  return -1;
}

// Returns 0 on every path, so the result does not tell whether anything was restored.
int ZYRAutoRunDisable(const char* pcBatchFile) {
  char acBatch[AUTORUN_CWD_MAX + 16] = {0};
  char acBackup[AUTORUN_CWD_MAX + 16] = {0};
  if (pcBatchFile != nullptr) {
    ZYRStrCpy(acBatch, sizeof(acBatch), pcBatchFile);
  } else if (GetAutoRunFilePath(false, acBatch, sizeof(acBatch)) != AUTORUN_OK) {
    return 0;
  }
  if (GetAutoRunFilePath(true, acBackup, sizeof(acBackup)) != AUTORUN_OK) return 0;
  // Without a backup there is nothing to put back, and the batch file stays.
  if (!ZYRFileExists(acBackup)) return 0;
  // The batch file must go first: a DOS rename does not replace an existing file.
  if (ZYRFileExists(acBatch)) ZYRRemove(acBatch);
  ZYRRename(acBackup, acBatch);
  return 0;
}
