// A scratch directory for one test, removed afterwards; optionally the current
// directory while it lives (the program writes its log and files there).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Owns the directory from construction to destruction, hence no copying: two owners would both
// remove it. An empty m_sPath means none was made, and a non-empty m_sPrevious means the current
// directory was changed and must be restored.
class TempDir {
 public:
  explicit TempDir(bool bEnter = false) {
    std::string sTemplate = (std::filesystem::temp_directory_path() / "kavrit-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    char* pcMade = mkdtemp(sTemplate.data());
    m_sPath = pcMade != nullptr ? pcMade : "";
    if (bEnter && !m_sPath.empty()) {
      m_sPrevious = std::filesystem::current_path().string();
      std::filesystem::current_path(m_sPath);
    }
  }
  ~TempDir() {
    std::error_code ec;
    // Goes back first, so the process is not left standing in a deleted directory.
    if (!m_sPrevious.empty()) std::filesystem::current_path(m_sPrevious, ec);
    if (!m_sPath.empty()) std::filesystem::remove_all(m_sPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return m_sPath; }
  std::string File(const std::string& sName) const { return m_sPath + "/" + sName; }

 private:
  std::string m_sPath;
  std::string m_sPrevious;
};

// A file that cannot be opened reads as an empty string.
inline std::string ReadWholeFile(const std::string& sPath) {
  std::ifstream in(sPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool FileExists(const std::string& sPath) { return std::filesystem::exists(sPath); }

// Replaces existing contents; binary mode keeps the bytes as given.
inline void WriteWholeFile(const std::string& sPath, const std::string& sContents) {
  std::ofstream out(sPath, std::ios::binary);
  out << sContents;
}
