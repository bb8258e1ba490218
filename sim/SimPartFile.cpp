#include "SimPartFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SimMachine.h"
#include "SimStateFile.h"

bool SimPartFile::Open(const std::string& sFileName, uint32_t dwSize, std::string* psError) {
  Close();
  m_sPath = SimStatePath(sFileName);
  m_abyContents.assign(dwSize, 0xFF);
  if (!SimFileExists(m_sPath)) return true;
  std::vector<uint8_t> abyStored;
  std::string sIgnored;
  // A file of another size belongs to another part: the part starts erased.
  if (!SimReadWholeFile(m_sPath, dwSize, &abyStored, &sIgnored) || abyStored.size() != dwSize) return true;
  m_abyContents = abyStored;
  m_iFd = open(m_sPath.c_str(), O_RDWR | O_CLOEXEC);
  if (m_iFd < 0) {
    *psError = "cannot open " + m_sPath + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void SimPartFile::Close() {
  if (m_iFd >= 0) close(m_iFd);
  m_iFd = -1;
  m_abyContents.clear();
}

// The file comes into being with the first write, so that a machine whose
// part is never written keeps no file for it.
bool SimPartFile::EnsureFile() {
  if (m_iFd >= 0) return true;
  std::string sError;
  if (!SimReplaceFileAtomically(m_sPath, m_abyContents.data(), m_abyContents.size(), &sError)) return false;
  m_iFd = open(m_sPath.c_str(), O_RDWR | O_CLOEXEC);
  return m_iFd >= 0;
}

bool SimPartFile::Write(uint32_t dwOffset, const uint8_t* pbyData, uint32_t dwLength) {
  if (dwOffset > Size() || dwLength > Size() - dwOffset || !EnsureFile()) return false;
  if (pwrite(m_iFd, pbyData, dwLength, dwOffset) != static_cast<ssize_t>(dwLength)) return false;
  std::memcpy(m_abyContents.data() + dwOffset, pbyData, dwLength);
  return true;
}
