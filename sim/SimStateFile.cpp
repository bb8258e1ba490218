/*
 * Replaces and reads small files in one step each, so a reader finds the old content or the new,
 * not a part. A replacement is written to a temporary file beside the target, named with the
 * process id, and then renamed over it. A run that dies in between leaves that file behind, and
 * the cleanup finds it by its name and deletes it once the process is gone.
 */
#include "SimStateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Reads errno, so nothing that may change errno can run between the failed call and this one.
std::string Failure(const std::string& sWhat, const std::string& sPath) {
  return sWhat + " " + sPath + ": " + std::strerror(errno);
}

// A write may take fewer bytes than asked, so the loop goes on from where it stopped.
bool WriteAll(int iFd, const uint8_t* pbyData, size_t nLength) {
  while (nLength > 0) {
    ssize_t nDone = write(iFd, pbyData, nLength);
    if (nDone < 0 && errno == EINTR) continue;
    if (nDone <= 0) return false;
    pbyData += nDone;
    nLength -= static_cast<size_t>(nDone);
  }
  return true;
}

constexpr char TEMP_MARK[] = ".new-";

// The temporary file shares the target's directory because rename cannot cross file systems.
std::string TempPathFor(const std::string& sPath) { return sPath + TEMP_MARK + std::to_string(getpid()); }

// The process id a temporary file name ends with, or 0.
pid_t TempFileOwner(const std::string& sName) {
  size_t nMark = sName.rfind(TEMP_MARK);
  if (nMark == std::string::npos) return 0;
  // sizeof counts the closing NUL, hence the - 1: "cmos.new-1234" leaves "1234".
  std::string sPid = sName.substr(nMark + sizeof(TEMP_MARK) - 1);
  // Nine digits at most keep atoi within an int.
  if (sPid.empty() || sPid.size() > 9 || sPid.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<pid_t>(std::atoi(sPid.c_str()));
}

}  // namespace

void SimRemoveStaleTempFiles(const std::string& sDir) {
  std::error_code sCode;
  for (const auto& sEntry : std::filesystem::directory_iterator(sDir, sCode)) {
    pid_t iOwner = TempFileOwner(sEntry.path().filename().string());
    // Signal 0 only tests for the process. EPERM means it exists under another user, so ESRCH
    // alone allows the removal.
    if (iOwner > 0 && kill(iOwner, 0) != 0 && errno == ESRCH) std::filesystem::remove(sEntry.path(), sCode);
  }
}

bool SimReplaceFileAtomically(const std::string& sPath, const void* pData, size_t nLength, std::string* psError) {
  std::string sTemp = TempPathFor(sPath);
  int iFd = open(sTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (iFd < 0) {
    *psError = Failure("cannot create", sTemp);
    return false;
  }
  // The rename alone makes the replacement whole against a run that ends at
  // any moment, which is the machine's power cut; syncing to the host's disk
  // would only guard against the host itself failing, at a cost per call.
  bool bWritten = WriteAll(iFd, static_cast<const uint8_t*>(pData), nLength);
  if (!bWritten) *psError = Failure("cannot write", sTemp);
  close(iFd);
  if (bWritten && rename(sTemp.c_str(), sPath.c_str()) != 0) {
    *psError = Failure("cannot rename onto", sPath);
    bWritten = false;
  }
  if (!bWritten) {
    unlink(sTemp.c_str());
    return false;
  }
  return true;
}

bool SimReadWholeFile(const std::string& sPath, size_t nMaxBytes, std::vector<uint8_t>* pabyData, std::string* psError) {
  int iFd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (iFd < 0) {
    *psError = Failure("cannot open", sPath);
    return false;
  }
  struct stat sStat;
  // The size is tested before the buffer is allocated from it.
  if (fstat(iFd, &sStat) != 0 || !S_ISREG(sStat.st_mode) || static_cast<uint64_t>(sStat.st_size) > nMaxBytes) {
    *psError = sPath + ": not a regular file of at most " + std::to_string(nMaxBytes) + " bytes";
    close(iFd);
    return false;
  }
  std::vector<uint8_t> abyData(static_cast<size_t>(sStat.st_size));
  size_t nDone = 0;
  while (nDone < abyData.size()) {
    ssize_t nRead = read(iFd, abyData.data() + nDone, abyData.size() - nDone);
    if (nRead < 0 && errno == EINTR) continue;
    // End of file here means the file shrank after fstat; the length test below refuses it.
    if (nRead <= 0) break;
    nDone += static_cast<size_t>(nRead);
  }
  close(iFd);
  if (nDone != abyData.size()) {
    *psError = Failure("cannot read", sPath);
    return false;
  }
  *pabyData = std::move(abyData);
  return true;
}

bool SimFileExists(const std::string& sPath) {
  struct stat sStat;
  return stat(sPath.c_str(), &sStat) == 0;
}

bool SimMakeDirectories(const std::string& sPath, std::string* psError) {
  // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b".
  for (size_t nSlash = sPath.find('/', 1); ; nSlash = sPath.find('/', nSlash + 1)) {
    std::string sPart = sPath.substr(0, nSlash);
    if (!sPart.empty() && mkdir(sPart.c_str(), 0755) != 0 && errno != EEXIST) {
      *psError = Failure("cannot create directory", sPart);
      return false;
    }
    if (nSlash == std::string::npos) return true;
  }
}
