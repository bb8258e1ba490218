// The capsule as a file on the EFI system partition. DOS paths ("\EFI\...",
// or relative as CapsuleDir is) name places on the current drive, whose root
// the host gives; "\" becomes the host's separator.
#include <string>

#include "engine/flash/SecureCapsule.h"
#include "base/Console.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

using namespace MessageNumber;

constexpr DWORD DRIVE_ROOT_SIZE = 1024;
constexpr const char* EFI_DIRECTORY = "\\EFI";
constexpr const char* CAPSULE_DIRECTORY = "\\EFI\\Brenox";

// The host path of a DOS path on the current drive; false when the drive has
// no root the host can name.
bool HostPathOf(const char* pcDosPath, std::string* psHost) {
  char acRoot[DRIVE_ROOT_SIZE] = {};
  if (!ZYRGetDriveRoot(acRoot, sizeof(acRoot))) return false;
  std::string sPath = pcDosPath;
  for (char& c : sPath) {
    if (c == '\\') c = '/';
  }
  while (!sPath.empty() && sPath[0] == '/') sPath.erase(0, 1);
  *psHost = std::string(acRoot) + "/" + sPath;
  return true;
}

bool WriteWhole(FILE* pFile, const BYTE* pbyData, DWORD dwSize) {
  if (dwSize != 0 && ZYRFwrite(pbyData, 1, dwSize, pFile) != dwSize) return false;
  return ZYRFflush(pFile) == 0;
}

}  // namespace

bool WriteBufferToESP(const BYTE* pbyData, DWORD dwSize, const char* pcPath) {
  LogEnterFunction(__func__, "");
  std::string sEfi, sCapsuleDir, sFile;
  if (!HostPathOf(EFI_DIRECTORY, &sEfi) || !HostPathOf(CAPSULE_DIRECTORY, &sCapsuleDir) ||
      !HostPathOf(pcPath, &sFile) || !ZYRIsDirectory(sEfi.c_str())) {
    LogLeaveFunction(__func__, " (no \\EFI on the drive)");
    return false;
  }
  if (!ZYRIsDirectory(sCapsuleDir.c_str()) && ZYRMakeDirectory(sCapsuleDir.c_str()) < 0) {
    WaitAnyKey("-extrfd failed(mkdir failed)");
    LogLeaveFunction(__func__, "mkdir fail");
    return false;
  }
  FILE* pFile = ZYRFopen(sFile.c_str(), "wb");
  if (pFile == nullptr) {
    LogPrint(__func__, "Open ESP file (%s) failed\n", pcPath);
    ShowMessage(MESSAGE_OPEN_FILE_FAILED, " (path=\"%s\")", pcPath);
    LogLeaveFunction(__func__, " (open failed)");
    return false;
  }
  const bool bWritten = WriteWhole(pFile, pbyData, dwSize);
  const bool bClosed = ZYRFclose(pFile) == 0;
  if (!bWritten || !bClosed) {
    // A cut capsule on the partition would be taken for the image at the next start.
    ZYRRemove(sFile.c_str());
    LogLeaveFunction(__func__, " (short write: file removed)");
    return false;
  }
  LogLeaveFunction(__func__, "");
  return true;
}
